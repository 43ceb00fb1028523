// The launcher on the headless screen: an installation directory per case,
// keys from a key source that also takes a picture of the screen each time
// the launcher waits, and the program replacement caught before it happens.
#include "lobby.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/testing.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/video.h"
#include "langfile_builder.h"
#include "library_state.h"
#include "program_keys.h"
#include "program_start.h"
#include "screen_probe.h"
#include "testdir.h"

namespace fs = std::filesystem;
using testing_support::Key;
using testing_support::LangFileBuilder;
using testing_support::Picture;
using testing_support::Started;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

// The launcher's language file as the demo installation ships it.
const std::string DEMO_LANGUAGE = std::string(TEST_BIN_DIR) + "/../demo/vuvizi.spr";

// fake_tablet_open returns this value. SetUp puts it back to 0, so a case that sets it to 1 does
// not pass the failure on to the next case.
int g_tablet_result = 0;

int fake_tablet_open(std::string_view, int, int) { return g_tablet_result; }

// What a run of the launcher ended with.
struct Outcome {
  std::optional<int> status;      // it returned
  std::optional<Started> started;  // it replaced itself
  bool out_of_keys = false;        // it waited for more keys
  std::string output;              // standard output
};

// Fills with blanks but also cuts: pad("DREHM", 8) gives five letters and three blanks, while a
// text longer than width keeps only its first width characters. That is what a comparison with a
// screen field needs.
std::string pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// n is unsigned, so a caller computing "width - t.size()" has to make sure first that the text is
// not longer than the width; otherwise the difference wraps to a huge count.
std::string dots(size_t n) { return std::string(n, '.'); }

// Some helpers build paths with dir_.file() and others use bare names such as "hw.khw", so the
// fixture depends on the directory of dir_ being the current one. Each run() starts from a reset
// library and replaces pictures_, so check one run's pictures before starting the next.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tablet_result = 0;
    // Each case starts with this one file in place. Cases about a missing language file have to
    // remove it themselves.
    install_language(DEMO_LANGUAGE, "vuvizi.spr");
  }
  void TearDown() override {
    reset();
  }

  // Back to a fresh process.
  void reset() { testing_support::reset_library(); }

  void install_language(const std::string& from, const std::string& as) {
    // Without overwrite_existing, copy_file throws when the target already exists, so a name could
    // be installed only once per directory.
    fs::copy_file(from, dir_.file(as), fs::copy_options::overwrite_existing);
  }

  // A configuration file with an INFO value.
  void family(const std::string& file, const std::string& info, const std::string& more = "") {
    // The extra lines go between the two fixed ones and must bring their own line end. The last
    // INFO word that matters names the hardware component without its extension: the third word
    // for the three machine families, the second for drafter.knf.
    write_file(file, "EDITVIDEO = TEXT\n" + more + "INFO = " + info + "\n");
  }

  // The hardware component: no device, no keyboard hook (the keys come from
  // the key source), unless told otherwise.
  void hardware(const std::string& name, const std::string& more = "") {
    // The extra lines come after the three ports set to 0. A case that needs another port value
    // writes the whole file itself instead of passing it here.
    write_file(name, "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\n" + more);
  }

  // All four families, one hardware component, the turning tool file.
  void full_installation() {
    family("dnc.knf", "DREHM DSTEU hw", "WZDIR = wz\\\n");
    family("fnc.knf", "FRAESM FSTEU hw");
    family("snc.knf", "SCHLM SSTEU hw");
    family("drafter.knf", "ZEICH hw");
    hardware("hw.khw");
    // create_directory does not fail when the directory is already there, so a test may call
    // full_installation again to restore what an earlier loop pass removed.
    fs::create_directory("wz");
    // The content does not matter: with this empty file the turning simulator starts, and without
    // the file the launcher shows its notice.
    write_file("wz/0WZ", "");
  }

  // The reset comes at the beginning and not at the end, so a test can still look at
  // cnc::facility_state() as the launcher left it. Exactly what ended the run is read from the
  // Outcome: a status, a caught module start, or keys running out.
  Outcome run(std::vector<Key> keys, std::vector<std::string> args = {"lobby"}) {
    reset();
    cnc::FacilityOps ops = testing_support::catching_module_starts();
    // Set after the catching operations are built, so only the tablet's opening differs from that
    // set.
    ops.tablet_open = fake_tablet_open;
    testing_support::KeyScript script(std::move(keys));
    const auto launcher = [](int argc, char** argv) { return lobby::run(argc, argv, false); };
    // Capturing has to start before the launcher runs and is ended by GetCapturedStdout below;
    // what the launcher prints then lands in Outcome::output and not in the test log.
    testing::internal::CaptureStdout();
    const testing_support::HeadlessRun ended =
        testing_support::run_headless(launcher, std::move(args), script.source(), ops);
    pictures_ = script.take_pictures();
    return Outcome{ended.status, ended.started, ended.out_of_keys, testing::internal::GetCapturedStdout()};
  }

  // A text of the language file the launcher uses in this directory.
  std::string text(int16_t group, int16_t index, const char* file = "vuvizi.spr") {
    // Opens and closes the language file around a single lookup, so expected texts come from the
    // same file the launcher reads and not from literals. The file must be in the directory at the
    // time of the call.
    EXPECT_EQ(cnc::language_open(file), cnc::LANG_OK);
    std::string t = cnc::language_text(group, index);
    cnc::language_close();
    return t;
  }

  // Column where a message line starts.
  static int centred(const std::string& t) { return 3 + (74 - static_cast<int>(t.size())) / 2; }

  // The picture shows text t as a message line on row y.
  void expect_message_line(const Picture& p, const std::string& t, int y) {
    // The start column follows from the length: 20 characters start at 3 + 54 / 2 = 30, and 21
    // characters at 3 + 53 / 2 = 29, because the division drops the half.
    EXPECT_EQ(p.text(centred(t), y, static_cast<int>(t.size())), t) << "row " << y << ": " << p.row(y);
  }

  // The picture shows the main menu (its prompt line).
  bool shows_main_menu(const Picture& p) {
    // Needs SetUpPrompt() first. With prompt_ still empty, zero characters would be compared and
    // the check would tell nothing.
    return p.text(14, 21, static_cast<int>(prompt_.size())) == prompt_;
  }

  // The test framework does not call this; a test that uses shows_main_menu does, while vuvizi.spr
  // is still in the directory.
  void SetUpPrompt() { prompt_ = text(1, 2); }

  TestDir dir_;
  // One picture per wait for a key, so pictures_[i] shows the screen before key i is taken, and
  // pictures_[0] is the first screen of the run.
  std::vector<Picture> pictures_;
  std::string prompt_;
};

// ---- the main menu ----------------------------------------------------

TEST_F(Launcher, MainMenuShowsTheConfiguredFamiliesAndEndsWithKeyZero) {
  full_installation();
  Outcome out = run({'0'});
  // An empty status does not equal 0, so this also fails when the launcher started a module or ran
  // out of keys. ASSERT stops the test before pictures_ is indexed.
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.output, "");
  // The two reserved bits are left out of the comparison; each other facility bit has to be
  // cleared.
  EXPECT_EQ(cnc::facility_state() & ~cnc::FAC_RESERVED_01 & ~cnc::FAC_RESERVED_200, 0)
      << "everything torn down at the end";
  ASSERT_EQ(pictures_.size(), 1u);
  const Picture& p = pictures_[0];

  // The menu window starts at (14, 3): headings, then one row per family.
  EXPECT_EQ(p.text(35, 3, 10), pad(text(130, 4), 10));
  EXPECT_EQ(p.text(47, 3, 10), pad(text(130, 5), 10));
  const char* machine[] = {"DREHM", "FRAESM", "SCHLM"};
  const char* control[] = {"DSTEU", "FSTEU", "SSTEU"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Rows 5, 7 and 9 for the three machine families; drawing input follows on row 11 and is
    // checked separately because it has a single INFO word, at column 39.
    const int y = 5 + 2 * i;
    EXPECT_EQ(p.text(14, y, 20), pad(text(130, static_cast<int16_t>(i)), 20));
    EXPECT_EQ(p.text(35, y, 8), pad(machine[i], 8));
    EXPECT_EQ(p.text(47, y, 8), pad(control[i], 8));
    EXPECT_EQ(p.attribute(35, y), 0x47) << "INFO words inverse: red background (white is grey as a background)";
    EXPECT_EQ(p.attribute(14, y), 0x0F);
    EXPECT_EQ(p.text(60, y, 4), "<" + std::to_string(i + 1) + "> ");
    EXPECT_EQ(p.attribute(60, y), 0x0F);
  }
  EXPECT_EQ(p.text(14, 11, 20), pad(text(130, 3), 20));
  EXPECT_EQ(p.text(39, 11, 8), pad("ZEICH", 8));
  EXPECT_EQ(p.attribute(39, 11), 0x47);
  EXPECT_EQ(p.text(60, 11, 3), "<4>");

  // Choices 5, 6, 7, the end and the prompt, with dots up to column 44.
  const std::pair<int16_t, int16_t> choices[] = {{61, 5}, {61, 3}, {61, 4}, {1, 1}, {1, 2}};
  const char* labels[] = {"<5>", "<6>", "<7>", "<0>", "< >"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int y = 13 + 2 * i;
    const std::string t = text(choices[i].first, choices[i].second);
    // Keeps 44 - t.size() in the next line from wrapping, and makes sure that at least one dot is
    // expected.
    ASSERT_LT(t.size(), 44u);
    // The parts always add up to 46 columns: a text of 20 gives 20 + 1 + 24 + 1. The key label
    // therefore starts at 14 + 46 = 60 whatever the text.
    EXPECT_EQ(p.text(14, y, 46), t + " " + dots(44 - t.size()) + " ");
    EXPECT_EQ(p.text(60, y, 4), std::string(labels[i]) + " ");
  }
  // The prompt's label "< >" starts at column 60, so 61 is the blank between the brackets, where
  // the choice is typed. Row 21 is the prompt row, 13 + 2 * 4.
  EXPECT_EQ(p.cursor_x, 14 + 47);
  EXPECT_EQ(p.cursor_y, 3 + 18);
}

TEST_F(Launcher, OnlyMillingConfigured) {
  SetUpPrompt();
  // Two INFO words make turning unavailable; the launcher's own
  // configuration is the one the milling file names, and its SPREXT picks
  // the language file.
  family("dnc.knf", "DREHM DSTEU");
  // The third word names the hardware component; the two words after it must not disturb that.
  family("fnc.knf", "FRAESM FSTEU fraeshw extra words");
  hardware("fraeshw.khw", "SPREXT = xyz\n");
  install_language(DEMO_LANGUAGE, "vuvizi.xyz");
  // With the default file gone, the run can only succeed if the launcher really opens vuvizi.xyz.
  fs::remove("vuvizi.spr");

  // Eight keys give eight pictures. The five ignored keys come first, so pictures 1 to 5 must
  // equal picture 0; '2' leads to picture 6 and the first '0' to picture 7.
  Outcome out = run({'1', '3', '4', '8', '9', '2', '0', '0'});
  ASSERT_EQ(out.status, 0);
  ASSERT_EQ(pictures_.size(), 8u);
  const std::string not_set_up = text(61, 1, "vuvizi.xyz");
  const Picture& menu = pictures_[0];
  EXPECT_EQ(menu.text(37, 5, 17), pad(not_set_up, 17)) << "turning";
  EXPECT_EQ(menu.text(35, 7, 6), "FRAESM");
  EXPECT_EQ(menu.text(37, 9, 17), pad(not_set_up, 17)) << "grinding";
  EXPECT_EQ(menu.text(37, 11, 17), pad(not_set_up, 17)) << "drawing";
  EXPECT_EQ(menu.text(60, 5, 4), "    ") << "no key label for a family that is not set up";
  EXPECT_EQ(menu.text(35, 3, 10), pad(text(130, 4, "vuvizi.xyz"), 10));
  // Keys 1, 3, 4 (families not set up), 8 and 9 do nothing.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(pictures_[static_cast<size_t>(i)].cells, menu.cells) << i;
  // Key 2 opens the milling sub-menu, 0 leaves it, 0 ends.
  expect_message_line(pictures_[6], text(64, 3, "vuvizi.xyz"), 2);
  EXPECT_EQ(pictures_[7].cells, menu.cells) << "the main menu again, as it was";
}

TEST_F(Launcher, NoHeadingsWhenOnlyDrawingInputIsConfigured) {
  family("drafter.knf", "ZEICH hw");
  hardware("hw.khw");
  Outcome out = run({'0'});
  ASSERT_EQ(out.status, 0);
  ASSERT_EQ(pictures_.size(), 1u);
  // Row 3 is where the headings for machine and control stand when a machine family is set up.
  EXPECT_TRUE(pictures_[0].row_blank(3, 14, 64));
  EXPECT_EQ(pictures_[0].text(39, 11, 5), "ZEICH");
}

// ---- return codes -----------------------------------------------------

TEST_F(Launcher, ReturnCodeMessages) {
  full_installation();
  SetUpPrompt();
  struct Case {
    const char* argument;
    std::optional<std::pair<int16_t, int16_t>> message;
  };
  // In these cases, codes up to 99 are looked up in group 60 by their own number, and codes from
  // 100 on in group 3 after subtracting 100, so "255" expects text 155. The literal "\x7f" "4" is
  // split because a hex escape would otherwise take the 4 as a further digit.
  const Case cases[] = {
      {"  4", {{60, 4}}},   {"7", {{60, 7}}},     {"15", {{60, 15}}}, {"99", {{60, 99}}},
      {"100", {{3, 0}}},    {"101", {{3, 1}}},    {"103", {{3, 3}}},  {"255", {{3, 155}}},
      {"12 trailing", {{60, 12}}},
      {"0", std::nullopt},  {"", std::nullopt},   {"abc", std::nullopt},
      {"\x7f" "4", std::nullopt}, {"-4", std::nullopt}, {"99999", std::nullopt},
      {" ", std::nullopt},
  };
  const std::string any_key = text(2, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("argument \"") + c.argument + "\"");
    // The same two keys serve both kinds of case: the space either dismisses the message or is
    // ignored by the menu, and '0' ends the run. Two pictures are expected either way.
    Outcome out = run({' ', '0'}, {"lobby", "lathe", c.argument});
    ASSERT_EQ(out.status, 0);
    if (c.message) {
      ASSERT_EQ(pictures_.size(), 2u);
      const std::string t = text(c.message->first, c.message->second);
      // Expected and shown text both come from the language file, so a placeholder for an absent
      // entry could match itself. This rejects one that says "undefined".
      EXPECT_EQ(t.find("undefined"), std::string::npos) << t;
      expect_message_line(pictures_[0], t, 22);
      expect_message_line(pictures_[0], any_key, 23);
      EXPECT_FALSE(shows_main_menu(pictures_[0]));
      EXPECT_TRUE(shows_main_menu(pictures_[1]));
    } else {
      // The first wait is the main menu: the space is ignored there.
      ASSERT_EQ(pictures_.size(), 2u);
      EXPECT_TRUE(shows_main_menu(pictures_[0]));
      EXPECT_EQ(pictures_[1].cells, pictures_[0].cells);
    }
  }
  // Without an argument nothing is shown either.
  Outcome out = run({'0'}, {"lobby", "lathe"});
  ASSERT_EQ(out.status, 0);
  // The number of pictures is not asserted here; at() throws on an empty vector, where operator[]
  // would be undefined behaviour.
  EXPECT_TRUE(shows_main_menu(pictures_.at(0)));
}

TEST_F(Launcher, TabletThatCannotBeOpened) {
  SetUpPrompt();
  full_installation();
  // Has to follow full_installation(), which writes the same file with TABLPORT = 0. The port set
  // to 1 makes the launcher try to open the tablet.
  write_file("hw.khw", "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 1\nTABLTREIBER = SUMMCR1212\nTABLDAT = tab.dat\n");
  g_tablet_result = 1;
  const std::string tablet = text(60, 7);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;  // shown before the menu, in order
  };
  // A failed tablet shows text 7 of group 60, the same text as return code 7, so that argument
  // adds no second message. Code 4 has its own text, which comes before the tablet's.
  const Case cases[] = {
      {{"lobby"}, {tablet}},
      {{"lobby", "tuner", "7"}, {tablet}},  // the tablet message is not shown twice
      {{"lobby", "tuner", "4"}, {text(60, 4), tablet}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "no argument");
    // One space to dismiss each message, then '0' for the menu, which makes one picture more than
    // there are messages.
    std::vector<Key> keys(c.messages.size(), Key(' '));
    keys.push_back('0');
    Outcome out = run(keys, c.args);
    ASSERT_EQ(out.status, 0);
    ASSERT_EQ(pictures_.size(), c.messages.size() + 1);
    for (size_t i = 0; i < c.messages.size(); ++i) expect_message_line(pictures_[i], c.messages[i], 22);
    EXPECT_TRUE(shows_main_menu(pictures_.back()));
  }
}

// ---- starting modules -------------------------------------------------

TEST_F(Launcher, EveryChoiceStartsItsModule) {
  full_installation();
  struct Case {
    std::vector<Key> keys;
    std::vector<std::string> argv;
  };
  // The started module gets its own name, the launcher's name and a third argument: "0", or the
  // family's configuration file for lintnc and examtag. Function keys must work like the digits.
  const Case cases[] = {
      {{'1', '1'}, {"lathe", "lobby", "0"}},
      {{'1', '2'}, {"turnjob", "lobby", "0"}},
      {{'1', '3'}, {"lintnc", "lobby", "dnc.knf"}},
      {{'1', '4'}, {"examtag", "lobby", "dnc.knf"}},
      {{'1', '5', '9', '2'}, {"turnjob", "lobby", "0"}},  // 5 and 9 do nothing there
      {{'2', '1'}, {"miller", "lobby", "0"}},
      {{'2', '2'}, {"milljob", "lobby", "0"}},
      {{'2', '3'}, {"lintnc", "lobby", "fnc.knf"}},
      {{'2', '4'}, {"examtag", "lobby", "fnc.knf"}},
      {{'2', '5'}, {"toolbook", "lobby", "0"}},
      {{cnc::KEY_F2, cnc::KEY_F5}, {"toolbook", "lobby", "0"}},
      {{'3', '1'}, {"grind", "lobby", "0"}},
      {{'3', '2'}, {"cycler", "lobby", "0"}},
      {{'3', '3'}, {"wheelbook", "lobby", "0"}},
      {{'4'}, {"tracer", "lobby", "0"}},
      {{'5'}, {"tuner", "lobby", "0"}},
      {{cnc::KEY_F5}, {"tuner", "lobby", "0"}},
      {{'6', '1'}, {"turnjob", "lobby", "0"}},
      {{'6', '2'}, {"milljob", "lobby", "0"}},
      {{'6', '3'}, {"cycler", "lobby", "0"}},
      {{'7'}, {"xtr"}},  // started without arguments
      {{'1', '0', '2', '1'}, {"miller", "lobby", "0"}},  // back from one sub-menu, into another
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " after " + std::to_string(c.keys.size()) + " keys");
    // The return code "0" shows no message, so the first key of the case already goes to the main
    // menu.
    Outcome out = run(c.keys, {"lobby", "miller", "0"});
    ASSERT_TRUE(out.started.has_value()) << (out.out_of_keys ? "waited for more keys" : "ended");
    EXPECT_EQ(out.started->name, c.argv[0]);
    EXPECT_EQ(out.started->argv, c.argv);
    EXPECT_EQ(pictures_.size(), c.keys.size()) << "started at the last key";
    // FAC_FRAME may still be set when a module takes over, unlike after a normal end, where the
    // main menu test requires it to be cleared.
    EXPECT_EQ(cnc::facility_state() & ~cnc::FAC_FRAME & ~cnc::FAC_RESERVED_01 & ~cnc::FAC_RESERVED_200, 0)
        << "the facilities are closed before the launcher is replaced";
  }
}

TEST_F(Launcher, ProcessSubMenuIgnoresTheAvailability) {
  family("drafter.knf", "ZEICH hw");
  hardware("hw.khw");
  // Keys 1 to 3 are ignored because no machine family is set up. Key 6 still opens its sub-menu,
  // and 3 there starts the grinding module although grinding is not configured.
  Outcome out = run({'1', '2', '3', '6', '3'});
  ASSERT_TRUE(out.started.has_value());
  EXPECT_EQ(out.started->argv, (std::vector<std::string>{"cycler", "lobby", "0"}));
  EXPECT_EQ(pictures_.size(), 5u);
}

TEST_F(Launcher, SubMenuLayout) {
  full_installation();
  struct Case {
    uint16_t key;
    int16_t group;
    int count;
    int16_t heading;
  };
  const Case cases[] = {{'1', 62, 4, 2}, {'2', 62, 5, 3}, {'3', 63, 3, 4}, {'6', 66, 3, 1}};
  const std::string end = text(1, 1), prompt = text(1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key - '0');
    Outcome out = run({c.key, '0', '0'});
    ASSERT_EQ(out.status, 0);
    ASSERT_EQ(pictures_.size(), 3u);
    const Picture& p = pictures_[1];
    expect_message_line(p, text(64, c.heading), 2);
    // The menu takes count + 4 rows: the choices, a blank, the end, a blank and the prompt.
    // Integer division puts top at 8 for three or four choices and at 7 for five.
    const int half = (c.count + 5) / 2;
    const int top = 12 - half;
    // Unlike in the main menu, the dots follow the text without a blank and fill 36 columns, so
    // the label field starts at 20 + 36 = 56.
    auto expect_row = [&](int row, const std::string& t, const std::string& label) {
      SCOPED_TRACE(row);
      ASSERT_LT(t.size(), 35u);
      EXPECT_EQ(p.text(20, top + row, 36), t + dots(36 - t.size()));
      EXPECT_EQ(p.text(56, top + row, 5), " " + label + " ");
    };
    for (int i = 0; i < c.count; ++i) {
      expect_row(i, text(c.group, static_cast<int16_t>(i + 1)), "<" + std::to_string(i + 1) + ">");
    }
    EXPECT_TRUE(p.row_blank(top + c.count, 20, 60));
    expect_row(c.count + 1, end, "<0>");
    EXPECT_TRUE(p.row_blank(top + c.count + 2, 20, 60));
    expect_row(c.count + 3, prompt, "< >");
    // The label field begins with a blank at 56 and "<" at 57, so the cursor stands at 58, between
    // the brackets.
    EXPECT_EQ(p.cursor_x, 20 + 38);
    EXPECT_EQ(p.cursor_y, top + c.count + 3);
    // The sub-menu hides the main menu; key 0 brings it back as it was.
    EXPECT_TRUE(p.row_blank(5, 3, 19)) << p.row(5);
    EXPECT_EQ(pictures_[2].cells, pictures_[0].cells);
  }
}

TEST_F(Launcher, TurningToolFileMissing) {
  full_installation();
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"file missing", [] { fs::remove("wz/0WZ"); }},
      {"WZDIR missing", [this] { family("dnc.knf", "DREHM DSTEU hw"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores what the previous case took away; prepare() then removes just one thing.
    full_installation();
    c.prepare();
    // The pictures are the main menu, the turning sub-menu, the notice, the sub-menu again after
    // the space, and the main menu again.
    Outcome out = run({'1', '1', ' ', '0', '0'});
    ASSERT_EQ(out.status, 0) << "the simulator is not started";
    ASSERT_EQ(pictures_.size(), 5u);
    const Picture& p = pictures_[2];
    // Text i of the notice on window row i + 2 (the window starts on screen
    // row 6); the rows above them inside the border stay blank.
    for (int i = 1; i <= 8; ++i) {
      SCOPED_TRACE(i);
      const std::string line = text(65, static_cast<int16_t>(i));
      // Searching for an empty string always succeeds, so an empty text needs its own check that
      // the row is blank.
      if (line.empty()) {
        EXPECT_TRUE(p.row_blank(6 + i + 2, 35, 44)) << p.row(6 + i + 2);
      } else {
        EXPECT_NE(p.row(6 + i + 2).find(line), std::string::npos) << p.row(6 + i + 2);
      }
    }
    EXPECT_TRUE(p.row_blank(7, 35, 44)) << p.row(7);
    EXPECT_TRUE(p.row_blank(8, 35, 44)) << p.row(8);
    EXPECT_EQ(p.text(39, 6, 1), "\xCD") << "double border";
    EXPECT_EQ(p.text(39, 17, 1), "\xCD") << "double border";
    EXPECT_EQ(p.attribute(39, 6), 0x0C);
    expect_message_line(p, text(2, 1), 23);
    EXPECT_EQ(p.cursor, host::CursorShape::hidden);
    // Back in the turning sub-menu, with the notice gone (the prompt row is
    // blanked in the screen's colours, so only the characters are the same).
    EXPECT_EQ(pictures_[3].characters(), pictures_[1].characters());
    EXPECT_EQ(pictures_[3].cursor, host::CursorShape::underline);
  }
}

TEST_F(Launcher, SubMenuWindowThatCannotBeMade) {
  full_installation();
  SetUpPrompt();
  // The allocation failure is tied to the key '1' and not armed before the run, because run()
  // resets the library first and the main menu must come up normally. The space then dismisses the
  // message.
  Outcome out = run({Key('1', [] { cnc::windows_fail_allocation_at(1); }), ' ', '0'});
  ASSERT_EQ(out.status, 0);
  ASSERT_EQ(pictures_.size(), 3u);
  expect_message_line(pictures_[1], text(60, 2), 22);
  // Back to the main menu, which is on the screen again.
  EXPECT_EQ(pictures_[2].cells, pictures_[0].cells);
}

// Texts at the limits of the dot leaders: a sub-menu text of 34 characters
// still gets dots, one of 35 does not; a main menu text of 44 characters
// leaves the key label alone.
TEST_F(Launcher, DotLeaderLimits) {
  full_installation();
  const std::string t34(34, 'a'), t35(35, 'b'), t44(44, 'c');
  LangFileBuilder b;
  b.group(1, LangFileBuilder::GR).text(1, "Ende").text(2, "Wahl");
  b.group(2, LangFileBuilder::GR).text(1, "Taste");
  b.group(61, LangFileBuilder::GR).text(1, "nicht da").text(3, "drei").text(4, "vier").text(5, t44);
  b.group(62, LangFileBuilder::GR).text(1, t34).text(2, t35).text(3, "x").text(4, std::string(60, 'd'));
  b.group(64, LangFileBuilder::GR).text(2, "Drehen");
  b.group(130, LangFileBuilder::GR).text(0, "D").text(1, "F").text(2, "S").text(3, "Z");
  // Replaces the demo language file that SetUp installed, so the launcher sees exactly these
  // texts.
  b.write("vuvizi.spr");
  Outcome out = run({'1', '0', '0'});
  ASSERT_EQ(out.status, 0);
  ASSERT_EQ(pictures_.size(), 3u);
  const Picture& menu = pictures_[0];
  // At 44 characters no dots are left, only the two blanks around them: 44 + 1 + 0 + 1 = 46, and
  // the label follows in its usual column.
  EXPECT_EQ(menu.text(14, 13, 49), t44 + "  <5>");
  const Picture& sub = pictures_[1];
  // 34 characters and two dots fill the 36 columns. With 35 characters, in the next row, the one
  // column left stays blank.
  EXPECT_EQ(sub.text(20, 8, 41), t34 + ".. <1> ");
  EXPECT_EQ(sub.text(20, 9, 41), t35 + "  <2> ");
  // The label is drawn over the long text: 37 characters cover columns 20 to 56, "<4>" takes 57 to
  // 59, and the text shows again at 60.
  EXPECT_EQ(sub.text(20, 11, 41), std::string(37, 'd') + "<4>d") << "cut at the window's edge";
}

// ---- the fatal end ----------------------------------------------------

TEST_F(Launcher, FatalEnd) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"empty directory", [] { fs::remove("vuvizi.spr"); }},
      {"no family", [this] {
         // A single INFO word is too few for turning, and the empty INFO of the next file leaves
         // drawing input out as well, so no family remains although hw.khw is there.
         family("dnc.knf", "ONE");
         family("drafter.knf", "");
         hardware("hw.khw");
       }},
      {"hardware component missing", [this] { family("fnc.knf", "A B nosuch"); }},
      {"hardware component unreadable", [this] {
         family("fnc.knf", "A B hw");
         write_file("hw.khw", "TASTPORT = 0\nno equals sign here\n");
       }},
      {"language file missing", [this] {
         full_installation();
         fs::remove("vuvizi.spr");
       }},
      {"language file of SPREXT missing", [this] {
         full_installation();
         // The extension now asks for vuvizi.eng. The installed vuvizi.spr must not be used in its
         // place.
         hardware("hw.khw", "SPREXT = eng\n");
       }},
      {"key translation file missing", [this] {
         full_installation();
         write_file("hw.khw", "CNCPORT = 0\nTASTPORT = 1\nKBDDATEI = nosuch\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the previous case, such as a complete set of families, could let the launcher
    // start and hide the failure this case is about.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    install_language(DEMO_LANGUAGE, "vuvizi.spr");
    c.prepare();
    // Return code 4 would normally show a message and wait for a key. Here the fatal end must come
    // first, so '0' is never asked for and no picture is taken.
    Outcome out = run({'0'}, {"lobby", "tuner", "4"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, lobby::FATAL_MESSAGE);
    EXPECT_TRUE(pictures_.empty()) << "no key is read";
    EXPECT_EQ(cnc::facility_state() & ~cnc::FAC_RESERVED_01 & ~cnc::FAC_RESERVED_200, 0);
  }
}

// ---- the frame screen -------------------------------------------------

TEST_F(Launcher, FrameBannersFromTheLanguageFileOrTheHardwareComponent) {
  struct Case {
    const char* name;
    std::string keys;  // lines of the hardware component
    std::string top, bottom;
  };
  // The 90 equals signs check that a line longer than the screen is cut to 80 columns. Byte 0x81
  // is the u umlaut in the DOS code page and must reach the screen unchanged; the escape ends
  // there because n is not a hex digit.
  const Case cases[] = {
      {"the language file's lines", "", text(9, 1), text(9, 2)},
      {"a school's own lines", "BANNER1 = Berufsschule M\x81nster\nBANNER2 = " + std::string(90, '=') + "\n",
       "Berufsschule M\x81nster", std::string(80, '=')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    full_installation();
    hardware("hw.khw", c.keys);
    Outcome out = run({'0'});
    ASSERT_EQ(out.status, 0);
    ASSERT_EQ(pictures_.size(), 1u);
    // The banners take the first and the last of the 25 rows; pad makes the comparison cover the
    // full width, so leftover characters after a short banner would show.
    EXPECT_EQ(pictures_[0].row(0), pad(c.top, 80));
    EXPECT_EQ(pictures_[0].row(24), pad(c.bottom, 80));
  }
}

// ---- parts ------------------------------------------------------------

TEST(LauncherParts, ReturnCodeParsing) {
  // Leading white space and a plus sign are accepted, and reading stops at the first other
  // character, so "8x" is 8 but "x8" is nothing. Zero, negative numbers, values above 32767 and a
  // null argument all give no code.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"  4", 4}, {"\t7", 7}, {"+12", 12}, {"101", 101}, {"32767", 32767}, {"8x", 8},
      {nullptr, std::nullopt}, {"", std::nullopt}, {"0", std::nullopt}, {"000", std::nullopt},
      {"-1", std::nullopt}, {"32768", std::nullopt}, {"x8", std::nullopt}, {"\x7f" "12", std::nullopt},
      {"+", std::nullopt}, {"   ", std::nullopt},
  };
  for (const auto& [argument, code] : cases) {
    SCOPED_TRACE(argument ? argument : "(null)");
    EXPECT_EQ(lobby::parse_return_code(argument), code);
  }
}

}  // namespace
