// The tool book on the headless screen: an installation directory per test
// with the shipped masks and texts and a small tool file, keys from a key
// source that takes a picture of the screen each time the tool book waits,
// and the program replacement at the end caught before it happens.
#include "toolbook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/fields.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/recfile.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/tool.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/fault.h"
#include "host/file.h"
#include "host/video.h"
#include "fault_sweep.h"
#include "installed_text.h"
#include "library_state.h"
#include "program_keys.h"
#include "program_start.h"
#include "replace_under_way.h"
#include "screen_probe.h"
#include "testdir.h"

namespace fs = std::filesystem;
using cnc::ToolRecord;
using testing_support::Key;
using testing_support::keys;
using testing_support::read_file;
using testing_support::Started;
using testing_support::TestDir;
using testing_support::write_file;

namespace cnc {
// Tools in failure messages.
void PrintTo(const ToolRecord& t, std::ostream* os) {
  *os << "{" << t.kind << " \"" << t.name << "\" " << t.radius_code << " " << t.first_length << " "
      << t.second_length << " " << t.second_radius << " " << t.first_radius << "}";
}
}  // namespace cnc

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";
const fs::path DATA_DIR = fs::path(TEST_SOURCE_DIR) / "data";

// Where the masks put their fields on the screen.
constexpr int NUMBER_X = 50, NUMBER_Y = 7;
constexpr int FORM_X = 43;
constexpr int NAME_Y = 12, KIND_Y = 13, FIRST_LENGTH_Y = 14, SECOND_LENGTH_Y = 15;
constexpr int FIRST_DIAMETER_Y = 16, SECOND_DIAMETER_Y = 17;


// The screen when the tool book waited for a key, read as its masks lay it
// out.
struct Picture : testing_support::Picture {
  Picture(testing_support::Picture p) : testing_support::Picture(std::move(p)) {}  // NOLINT: a picture read so

  std::string number() const { return text(NUMBER_X, NUMBER_Y, 3); }
  std::string name() const { return text(FORM_X, NAME_Y, 28); }
  // The six form fields in screen order: name, kind, the lengths, the
  // diameters.
  std::vector<std::string> form() const {
    return {text(FORM_X, NAME_Y, 28),          text(FORM_X, KIND_Y, 2),
            text(FORM_X, FIRST_LENGTH_Y, 7),   text(FORM_X, SECOND_LENGTH_Y, 7),
            text(FORM_X, FIRST_DIAMETER_Y, 7), text(FORM_X, SECOND_DIAMETER_Y, 7)};
  }
};

constexpr uint16_t ENTER = cnc::KEY_ENTER, ESC = cnc::KEY_ESCAPE, TAB = cnc::KEY_TAB;
constexpr uint16_t BACK_TAB = cnc::KEY_BACK_TAB, UP = cnc::KEY_UP, DOWN = cnc::KEY_DOWN;

std::string pad(std::string text, size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// A tool by its measures as the form shows them: overall and cutting
// length, cutting and shank diameter.
ToolRecord tool(int16_t kind, const char* name, double first_length, double second_length,
                double first_diameter, double second_diameter) {
  ToolRecord t;
  t.kind = kind;
  t.name = name;
  t.first_length = first_length;
  t.second_length = second_length;
  t.first_radius = first_diameter / 2;
  t.second_radius = second_diameter / 2;
  t.radius_code = cnc::tool_radius_code(t);
  return t;
}

using Tools = std::map<std::string, ToolRecord>;

// The tools of the fixture's file (the zero and MAX tools come on top).
Tools standard_tools() {
  return {
      {"001", tool(3, "FRAESER A", 50, 20, 10, 10)},
      {"002", tool(4, "BOHRER B", 80, 40, 8, 8)},
      {"005", tool(3, "MESSERKOPF C", 60, 10, 50, 22)},
      {"010", tool(4, "SENKER D", 70, 10, 20, 10)},
  };
}

// The MAX tool the tools call for.
ToolRecord max_of(const Tools& tools) {
  ToolRecord m = cnc::tool_max_start();
  for (const auto& [key, t] : tools) {
    m.first_length = std::max(m.first_length, t.first_length);
    if (t.second_length < t.first_length) m.second_length = std::max(m.second_length, t.second_length);
    m.first_radius = std::max(m.first_radius, t.first_radius);
    m.second_radius = std::max(m.second_radius, t.second_radius);
  }
  return m;
}

// A tool file with the zero tool, the tools and the MAX tool, packed as
// the tool book leaves it.
void make_tool_file(const std::string& path, const Tools& tools, bool with_max = true) {
  fs::remove(path);
  {
    cnc::RecordFileHandle f(cnc::record_file_create(path));
    ASSERT_TRUE(f);
    ASSERT_EQ(cnc::tool_put(f.get(), cnc::TOOL_ZERO_KEY, cnc::tool_zero()), 0);
    for (const auto& [key, t] : tools) ASSERT_EQ(cnc::tool_put(f.get(), key, t), 0) << key;
    if (with_max) {
      ASSERT_EQ(cnc::tool_update_max(f.get()), 0);
    }
  }
  ASSERT_EQ(cnc::record_file_pack(path), 0);
}

// Every record of the file, read back through the library.
Tools read_tools(const std::string& path) {
  Tools out;
  cnc::RecordFileHandle f(cnc::record_file_open(path));
  EXPECT_TRUE(f) << path;
  if (!f) return out;
  for (int i = 0; i < cnc::record_file_count(f.get()); ++i) {
    std::string key;
    EXPECT_EQ(cnc::record_file_key_at(f.get(), i, key), 0);
    ToolRecord t;
    EXPECT_EQ(cnc::tool_get(f.get(), key, t), 0) << key;
    out[key] = t;
  }
  return out;
}

// The file's tools: the given ones, the zero tool and their MAX tool.
Tools with_own_records(const Tools& tools) {
  Tools all = tools;
  all["000"] = cnc::tool_zero();
  all["MAX"] = max_of(all);
  return all;
}

// The file holds nothing but its live records and index.
void expect_compact(const std::string& path) {
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 8u);
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])) |
                                     static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8; };
  const uint32_t index = u16(0) | static_cast<uint32_t>(u16(2)) << 16;
  EXPECT_EQ(u16(4), 0u) << "no deleted entries";
  EXPECT_EQ(bytes.size(), index + 29 * u16(6)) << "nothing after the index";
}

// What a run of the tool book ended with.
using Outcome = testing_support::HeadlessRun;

class ToolBook : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DEMO_DIR / "toolbook.spr", dir_.file("toolbook.spr"));
    configuration();
    fs::create_directory("masken");
    for (const char* m : {"wzdef.msk", "show.msk", "num.msk"}) fs::copy_file(DATA_DIR / m, fs::path("masken") / m);
    fs::create_directory("wz");
    make_tool_file(tool_file_, standard_tools());
  }
  void TearDown() override {
    reset();
  }

  // The milling configuration: no device, no keyboard hook (the keys come
  // from the key source).
  void configuration(const std::string& directories = "MASKDIR = masken\\\nWZDIR = wz\\\n") {
    write_file("fnc.knf", "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\n" + directories + "INFO = fraese fraes810 standard\n");
  }

  // Back to a fresh process.
  void reset() { testing_support::reset_library(); }

  Outcome run(std::vector<Key> keys) {
    reset();
    testing_support::KeyScript script(std::move(keys));
    const auto book = [](int argc, char** argv) { toolbook::run(argc, argv, false); };
    Outcome out = testing_support::run_headless(book, {"toolbook", "lobby", "0"}, script.source());
    host::fault_clear();
    const std::vector<testing_support::Picture> taken = script.take_pictures();
    pictures_.assign(taken.begin(), taken.end());
    return out;
  }

  // The run ended by starting the launcher with return code 0.
  void expect_back_in_launcher(const Outcome& out, const char* code = "0") {
    ASSERT_TRUE(out.started.has_value()) << (out.out_of_keys ? "waited for more keys" : "?");
    EXPECT_EQ(out.started->argv, (std::vector<std::string>{"lobby", "toolbook", code}));
  }

  std::string text(int16_t group, int16_t index) {
    return testing_support::language_file_text("toolbook.spr", group, index);
  }

  // The picture shows text group/index as a message line on row y.
  void expect_line(const Picture& p, int16_t group, int16_t index, int y) {
    const std::string t = text(group, index);
    EXPECT_EQ(p.text(3 + (74 - static_cast<int>(t.size())) / 2, y, static_cast<int>(t.size())), t)
        << "row " << y << " should show " << group << "/" << index << ": " << p.row(y);
  }

  // The form as it shows a tool (fields not being edited).
  static std::vector<std::string> form_of(const ToolRecord& t) {
    char kind[8];
    std::snprintf(kind, sizeof kind, "%02d", t.kind);
    auto measure = [](double v) {
      char b[32];
      std::snprintf(b, sizeof b, "%07.3f", v);
      return std::string(b);
    };
    return {pad(t.name, 28), kind, measure(t.first_length), measure(t.second_length),
            measure(2 * t.first_radius), measure(2 * t.second_radius)};
  }

  TestDir dir_;
  const std::string tool_file_ = "wz/fraeser.wzd";
  std::vector<Picture> pictures_;
};

// ---- start and end ----------------------------------------------------

TEST_F(ToolBook, MenuScreenAndItsKeys) {
  const std::string before = read_file(tool_file_);
  struct Case {
    std::vector<Key> keys;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {{'0'}, {"lobby", "toolbook", "0"}},
      {{'F'}, {"miller", "toolbook", "0"}},
      {{'f'}, {"miller", "toolbook", "0"}},
      // Keys that are no command do nothing.
      {{'5', '9', 'X', cnc::KEY_F1, ENTER, ESC, '0'}, {"lobby", "toolbook", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " after " + std::to_string(c.keys.size()) + " keys");
    Outcome out = run(c.keys);
    ASSERT_TRUE(out.started.has_value());
    EXPECT_EQ(out.started->argv, c.argv);
    ASSERT_EQ(pictures_.size(), c.keys.size());
    for (const Picture& p : pictures_) EXPECT_EQ(p.cells, pictures_[0].cells);
    EXPECT_EQ(cnc::facility_state() & ~cnc::FAC_RESERVED_01 & ~cnc::FAC_RESERVED_200, 0)
        << "everything is closed before the next program starts";
    EXPECT_EQ(read_file(tool_file_), before) << "a file without deleted records is left alone";
  }

  const Picture& menu = pictures_[0];
  expect_line(menu, 83, 6, 2);
  expect_line(menu, 83, 7, 5);
  EXPECT_TRUE(menu.row_blank(22));
  EXPECT_TRUE(menu.row_blank(23));
  for (int16_t i = 1; i <= 7; ++i) {
    EXPECT_NE(menu.row(i < 5 ? 7 + i : i == 5 ? 13 : i == 6 ? 15 : 17).find(text(84, i)), std::string::npos) << i;
  }
  EXPECT_EQ(menu.text(55, 17, 3), "< >");
  EXPECT_EQ(menu.cursor_x, 56);
  EXPECT_EQ(menu.cursor_y, 17);
  std::string banner = text(9, 1);
  banner.resize(80, ' ');
  EXPECT_EQ(menu.text(0, 0, 80), banner) << "the frame screen";
}

TEST_F(ToolBook, StartFailuresReturnToTheLauncher) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* code;
  };
  const Case cases[] = {
      {"menu mask missing", [] { fs::remove("masken/wzdef.msk"); }, "2"},
      {"form mask missing", [] { fs::remove("masken/show.msk"); }, "2"},
      {"number mask missing", [] { fs::remove("masken/num.msk"); }, "2"},
      {"mask file broken", [] { write_file("masken/num.msk", "1\n13\n20\n"); }, "2"},
      {"mask directory elsewhere", [this] { configuration("MASKDIR = nosuch\\\nWZDIR = wz\\\n"); }, "2"},
      {"tool file missing", [this] { fs::remove(tool_file_); }, "1"},
      {"tool file not a record file", [this] { write_file(tool_file_, "Nullwerkzeug\n"); }, "1"},
      {"configuration file missing", [] { fs::remove("fnc.knf"); }, "103"},
      {"language file missing", [] { fs::remove("toolbook.spr"); }, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    SetUp();
    c.prepare();
    Outcome out = run({'0'});
    // (argv[1] names the tool book only once start-up is through.)
    ASSERT_TRUE(out.started.has_value());
    EXPECT_EQ(out.started->name, "lobby");
    EXPECT_EQ(out.started->argv.at(2), c.code);
    EXPECT_TRUE(pictures_.empty()) << "no key is read";
  }
}

// Without MASKDIR and WZDIR the masks and the tool file are those of the
// current directory.
TEST_F(ToolBook, NoDirectoriesConfigured) {
  configuration("");
  for (const char* m : {"wzdef.msk", "show.msk", "num.msk"}) fs::rename(fs::path("masken") / m, m);
  fs::rename(tool_file_, "fraeser.wzd");
  Outcome out = run({'1', ESC, '0'});
  expect_back_in_launcher(out);
  ASSERT_EQ(pictures_.size(), 3u);
  EXPECT_EQ(pictures_[1].name(), pad("FRAESER A", 28));
}

// ---- browse -----------------------------------------------------------

TEST_F(ToolBook, BrowseStepsThroughTheToolsOnly) {
  const Tools tools = standard_tools();
  struct Step {
    std::vector<Key> keys;  // typed at the prompt; the last one ends its edit
    std::string number;     // shown afterwards
    std::optional<std::string> tool;  // the tool shown, none for an empty form
    bool absent_message = false;
  };
  const std::vector<Step> steps = {
      {{TAB}, "002", "002"},
      {{DOWN}, "005", "005"},
      {{ENTER}, "010", "010"},         // Enter on the same number: the next tool
      {{TAB}, "001", "001"},           // after the last tool the first, not MAX or 000
      {{UP}, "010", "010"},            // before the first the last
      {{BACK_TAB}, "005", "005"},
      {keys({"000", ENTER}), "000", "000"},  // the zero tool, when asked for
      {{TAB}, "001", "001"},
      {keys({"MAX", ENTER}), "MAX", "MAX"},
      {{DOWN}, "001", "001"},
      {keys({"003", ENTER}), "003", std::nullopt, true},  // not in the file: an empty form
      {{UP}, "002", "002"},            // the nearest tool below
      // A number typed replaces the one shown: "4" over "002" is 004.
      {keys({"4", ENTER}), "004", std::nullopt, true},
      {{TAB}, "005", "005"},           // the next tool above 004
      {keys({"402", ENTER}), "402", std::nullopt, true},
      {{TAB}, "001", "001"},           // nothing above 402 but MAX: round to the first
      {keys({"1", ENTER}), "002", "002"},  // "1" is 001 again: Enter steps on
  };
  std::vector<Key> all = {'1'};
  std::vector<size_t> ends;  // the picture taken after each step
  for (const Step& s : steps) {
    all.insert(all.end(), s.keys.begin(), s.keys.end());
    ends.push_back(all.size());
  }
  all.push_back(ESC);
  all.push_back('0');
  Outcome out = run(all);
  expect_back_in_launcher(out);
  ASSERT_EQ(pictures_.size(), all.size());

  const Tools on_disk = read_tools(tool_file_);
  const Picture& first = pictures_[1];
  EXPECT_EQ(first.number(), "001") << "the first tool after the zero tool";
  EXPECT_EQ(first.form(), form_of(tools.at("001")));
  expect_line(first, 81, 1, 22);
  expect_line(first, 83, 5, 23);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const Picture& p = pictures_[ends[i]];
    SCOPED_TRACE("step " + std::to_string(i) + " to " + s.number);
    EXPECT_EQ(p.number(), s.number);
    if (s.tool) {
      EXPECT_EQ(p.form(), form_of(on_disk.at(*s.tool)));
    } else {
      EXPECT_EQ(p.form(), (std::vector<std::string>{pad("", 28), "  ", pad("", 7), pad("", 7), pad("", 7), pad("", 7)}));
    }
    if (s.absent_message) {
      expect_line(p, 82, 8, 22);
    } else {
      EXPECT_TRUE(p.row_blank(22)) << p.row(22);
    }
    expect_line(p, 83, 5, 23);
  }
  // Esc: back to the menu.
  expect_line(pictures_.back(), 83, 7, 5);
  EXPECT_EQ(pictures_.back().text(55, 17, 3), "< >");
}

// A file that holds no tool besides the zero and the MAX tool is a file
// without tools: the browse shows the zero tool (or nothing when the file
// lacks it too), never the MAX tool, and stepping stays there.
TEST_F(ToolBook, BrowseOfAFileWithoutTools) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ToolRecord>> records;
    std::string number;             // shown in the prompt (being edited)
    std::optional<ToolRecord> tool;  // in the form, none for an empty form
  };
  const Case cases[] = {
      {"zero and MAX tool", {{"000", cnc::tool_zero()}, {"MAX", cnc::tool_max_start()}}, "000", cnc::tool_zero()},
      {"zero tool alone", {{"000", cnc::tool_zero()}}, "000", cnc::tool_zero()},
      {"MAX tool alone", {{"MAX", cnc::tool_max_start()}}, "___", std::nullopt},
      {"nothing", {}, "___", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tool_file_);
    {
      cnc::RecordFileHandle f(cnc::record_file_create(tool_file_));
      ASSERT_TRUE(f);
      for (const auto& [key, t] : c.records) ASSERT_EQ(cnc::tool_put(f.get(), key, t), 0) << key;
    }
    Outcome out = run({'1', TAB, UP, DOWN, ESC, '0'});
    expect_back_in_launcher(out);
    ASSERT_EQ(pictures_.size(), 6u);
    for (size_t i = 1; i <= 4; ++i) {
      SCOPED_TRACE("picture " + std::to_string(i));
      EXPECT_EQ(pictures_[i].number(), c.number);
      if (c.tool) {
        EXPECT_EQ(pictures_[i].form(), form_of(*c.tool));
      } else {
        EXPECT_EQ(pictures_[i].form(), (std::vector<std::string>{pad("", 28), "  ", pad("", 7), pad("", 7), pad("", 7), pad("", 7)}));
      }
    }
  }
}

// ---- add --------------------------------------------------------------

// The keys that fill the tool form after the name: kind, overall length,
// cutting length, cutting diameter, shank diameter. Each field is typed
// full, which moves on to the next one; after the last one the name field
// is next.
std::vector<Key> form_keys(const char* kind, const char* first_length, const char* second_length,
                           const char* first_diameter, const char* second_diameter) {
  return keys({TAB, kind, first_length, second_length, first_diameter, second_diameter});
}

TEST_F(ToolBook, AddAToolWithCorrections) {
  const std::vector<Key> k = keys({'2', "001", ENTER}) +      // in the file: asked again
                             keys({"020", ENTER, "NEU"}) +     // a free number, the name
                             form_keys("04", "080.000", "090.000", "012.000", "012.000") +
                             keys({ENTER}) +                   // the cutting length is too long
                             keys({"030.000", ENTER}) +        // corrected at its field
                             keys({' ', '0'});
  Outcome out = run(k);
  expect_back_in_launcher(out);
  ASSERT_EQ(pictures_.size(), k.size());

  // The prompt, then the number that is taken.
  const Picture& prompt = pictures_[1];
  expect_line(prompt, 81, 2, 5);
  expect_line(prompt, 2, 3, 23);
  EXPECT_EQ(prompt.number(), "___");
  const Picture& taken = pictures_[5];
  expect_line(taken, 82, 2, 22);
  expect_line(taken, 2, 2, 23);
  EXPECT_EQ(taken.number(), "001");
  // The form starts from the zero tool with an empty name, the message of
  // the number gone.
  const Picture& form = pictures_[9];
  EXPECT_EQ(form.name(), std::string(28, '_'));
  EXPECT_EQ(form.form()[1], "03");
  EXPECT_EQ(form.form()[2], "000.000");
  EXPECT_TRUE(form.row_blank(22)) << form.row(22);
  expect_line(form, 2, 3, 23);
  // The wrong value: its message, and the cursor in its field.
  const Picture& wrong = pictures_[k.size() - 10];
  expect_line(wrong, 82, 9, 22);
  EXPECT_EQ(wrong.cursor_x, FORM_X);
  EXPECT_EQ(wrong.cursor_y, SECOND_LENGTH_Y);
  EXPECT_EQ(wrong.form()[3], "090.000");
  // Stored.
  const Picture& done = pictures_[k.size() - 2];
  expect_line(done, 83, 1, 22);
  expect_line(done, 2, 1, 23);

  Tools expected = standard_tools();
  expected["020"] = tool(4, "NEU", 80, 30, 12, 12);
  EXPECT_EQ(read_tools(tool_file_), with_own_records(expected));
  expect_compact(tool_file_);
}

TEST_F(ToolBook, AddThatStoresNothing) {
  const std::string before = read_file(tool_file_);
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<std::pair<int16_t, int16_t>> messages;  // on row 22 after the number prompt, in order
  };
  const Case cases[] = {
      {"Esc at the prompt", keys({'2', ESC, '0'}), {}},
      {"numbers in the file", keys({'2', "005", ENTER, "000", ENTER, "MAX", ENTER, ESC, '0'}),
       {{82, 2}, {82, 2}, {82, 2}}},
      {"Esc in the form", keys({'2', "007", ENTER, "X"}) + form_keys("03", "050.000", "010.000", "010.000", "010.000") +
                              keys({ESC, '0'}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = run(c.keys);
    expect_back_in_launcher(out);
    size_t shown = 0;
    for (const auto& [group, index] : c.messages) {
      const std::string t = text(group, index);
      for (; shown < pictures_.size(); ++shown) {
        if (pictures_[shown].row(22).find(t) != std::string::npos) break;
      }
      EXPECT_LT(shown, pictures_.size()) << group << "/" << index;
      ++shown;
    }
    EXPECT_EQ(read_file(tool_file_), before);
  }
}

// Numbers typed the natural way are the numbers meant: the first digit
// typed at the start of the prompt or of a form field replaces what it
// shows.
TEST_F(ToolBook, NumbersAreTakenAsTyped) {
  Tools file = standard_tools();
  file["012"] = tool(3, "FRAESER E", 60, 25, 16, 16);
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::optional<std::string> browsed;  // the tool shown when Esc ends browsing
    Tools stored;                        // tools added or changed
  };
  const Case cases[] = {
      {"12 over 001 in the browse prompt", keys({'1', "12", ENTER, ESC, '0'}), "012", {}},
      // The empty number is 001, which is taken: the prompt shows 001.
      {"50 in Add, 80 into 000.000",
       keys({'2', ENTER, "50", ENTER, "NEU", TAB, "4", TAB, "80", TAB, "30", TAB, "12", TAB, "8", ENTER,
             ' ', '0'}),
       std::nullopt,
       {{"050", tool(4, "NEU", 80, 30, 12, 8)}}},
      {"80,5 over the overall length",
       keys({'3', "5", ENTER, TAB, TAB, "80,5", ENTER, ENTER, ' ', '0'}),
       std::nullopt,
       {{"005", tool(3, "MESSERKOPF C", 80.5, 10, 50, 22)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_tool_file(tool_file_, file);
    Outcome out = run(c.keys);
    expect_back_in_launcher(out);
    ASSERT_EQ(pictures_.size(), c.keys.size());
    if (c.browsed) {
      const Picture& p = pictures_[c.keys.size() - 2];
      EXPECT_EQ(p.number(), *c.browsed);
      EXPECT_EQ(p.form(), form_of(file.at(*c.browsed)));
    }
    Tools expected = file;
    for (const auto& [key, t] : c.stored) expected[key] = t;
    EXPECT_EQ(read_tools(tool_file_), with_own_records(expected));
  }
}

// Keys that arrive in one burst (pasted, or over a slow link) all land:
// the command, the number, every field of the form.
TEST_F(ToolBook, ABurstOfKeysFillsTheNumberAndTheForm) {
  const std::string burst = "2070\rABC\t04080\t030\t012\t008";
  Outcome out = run({Key(ENTER,
                         [&burst] {
                           for (char c : burst) cnc::key_put(static_cast<uint8_t>(c));
                         }),
                     ' ', '0'});
  expect_back_in_launcher(out);
  Tools expected = standard_tools();
  expected["070"] = tool(4, "ABC", 80, 30, 12, 8);
  EXPECT_EQ(read_tools(tool_file_), with_own_records(expected));
}

// A file without its MAX tool: "MAX" is still no number for a new tool.
TEST_F(ToolBook, AddRefusesTheMaxNumberEvenWhenItIsFree) {
  make_tool_file(tool_file_, standard_tools(), false);
  Outcome out = run(keys({'2', "MAX", ENTER, ESC, '0'}));
  expect_back_in_launcher(out);
  ASSERT_EQ(pictures_.size(), 7u);
  expect_line(pictures_[5], 82, 1, 22);
  EXPECT_EQ(read_tools(tool_file_).count("MAX"), 0u);
}

// The German letters end a field edit in the tool book; the edit goes on
// in the same field and the letter is not typed.
TEST_F(ToolBook, GermanLettersAreNotTyped) {
  const std::vector<Key> k = keys({'2', "030", ENTER, "N", 142, "U"}) +
                             form_keys("03", "050.000", "020.000", "010.000", "010.000") + keys({ENTER, ' ', '0'});
  Outcome out = run(k);
  expect_back_in_launcher(out);
  const Tools on_disk = read_tools(tool_file_);
  ASSERT_EQ(on_disk.count("030"), 1u);
  EXPECT_EQ(on_disk.at("030").name, "NU");
}

TEST_F(ToolBook, ToolFileThatCannotBeWritten) {
  const Tools before = read_tools(tool_file_);
  for (host::FaultOp op : {host::FaultOp::write, host::FaultOp::flush}) {
    SCOPED_TRACE(op == host::FaultOp::write ? "write" : "flush");
    const std::vector<Key> k = keys({'2', "030", ENTER, "NEU"}) +
                               form_keys("03", "050.000", "020.000", "010.000", "010.000") +
                               std::vector<Key>{Key(ENTER, [op] { host::fault_at(op, 1); })} + keys({' ', '0'});
    Outcome out = run(k);
    expect_back_in_launcher(out);
    ASSERT_EQ(pictures_.size(), k.size());
    expect_line(pictures_[k.size() - 2], 82, 11, 22);
    expect_line(pictures_[k.size() - 2], 2, 1, 23);
    EXPECT_EQ(read_tools(tool_file_), before);
  }
}

// A tool and the MAX tool reach the file in one commit: whichever write,
// flush or rename fails or stops the machine, from the key that stores the
// tool to the end of the program, the file holds the old tools with their
// MAX tool or the new tools with theirs, never the new tool beside the old
// MAX tool. A failure that keeps the old file is reported.
TEST_F(ToolBook, ToolAndMaxToolReachTheFileTogether) {
  const std::string start = read_file(tool_file_);
  const Tools old_tools = standard_tools();
  struct Case {
    const char* what;
    std::function<std::vector<Key>(std::function<void()> arm)> keys;  // arm: on the storing key
    Tools new_tools;
  };
  Tools added = old_tools, changed = old_tools, deleted = old_tools;
  added["030"] = tool(3, "NEU", 150, 20, 10, 10);  // raises the overall length
  changed["005"].first_length = 99.5;
  deleted.erase("005");                             // the largest cutting diameter goes
  const Case cases[] = {
      {"add",
       [](std::function<void()> arm) {
         return keys({'2', "030", ENTER, "NEU"}) + form_keys("03", "150.000", "020.000", "010.000", "010.000") +
                std::vector<Key>{Key(ENTER, arm)} + keys({' ', '0'});
       },
       added},
      {"change",
       [](std::function<void()> arm) {
         return keys({'3', "005", ENTER, TAB, TAB, "099,500", ENTER}) + std::vector<Key>{Key(ENTER, arm)} +
                keys({' ', '0'});
       },
       changed},
      {"delete",
       [](std::function<void()> arm) {
         return keys({'4', "005", ENTER}) + std::vector<Key>{Key(ENTER, arm)} + keys({' ', '0'});
       },
       deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tools before = with_own_records(old_tools), after = with_own_records(c.new_tools);
    testing_support::FaultSweep sweep;
    sweep.prepare = [&] { write_file(tool_file_, start); };
    sweep.run = [&](const std::function<void()>& arm) {
      Outcome out = run(c.keys(arm));
      return out.started ? 0 : 1;
    };
    sweep.check = [&](const testing_support::FaultStep& step, int result, bool ran_through) {
      const Tools now = read_tools(tool_file_);
      EXPECT_TRUE(now == before || now == after) << "a half change";
      if (ran_through) {
        EXPECT_EQ(now, after);
      }
      if (step.stopped) return;
      EXPECT_EQ(result, 0) << "the tool book went on to its end";
      // The picture after the storing key: the message of the outcome.
      const Picture& told = pictures_.at(pictures_.size() - 2);
      if (now == before) {
        expect_line(told, 82, 11, 22);
      } else {
        EXPECT_FALSE(told.row(22).find(text(82, 11)) != std::string::npos) << told.row(22);
      }
    };
    const std::vector<int> calls = testing_support::sweep_faults(sweep);
    std::printf("%s: %d writes, %d flushes, %d renames\n", c.what, calls[0], calls[1], calls[2]);
    EXPECT_GE(calls[0], 3) << "record, index and header written";
    EXPECT_GE(calls[1], 2) << "synced before and after the header";
  }
}

// ---- change -----------------------------------------------------------

TEST_F(ToolBook, ChangeATool) {
  // The overall length of 005 typed with a decimal comma, as a German user
  // types it.
  const std::vector<Key> k = keys({'3', "000", ENTER, "MAX", ENTER, "004", ENTER, "005", ENTER}) +
                             keys({TAB, TAB, "099,500", ENTER}) +  // to the overall length
                             keys({'X', ENTER, ' ', '0'});         // X does not answer the question
  Outcome out = run(k);
  expect_back_in_launcher(out);
  ASSERT_EQ(pictures_.size(), k.size());
  expect_line(pictures_[1], 81, 3, 5);
  expect_line(pictures_[5], 82, 1, 22);  // "the zero tool"
  expect_line(pictures_[5], 2, 2, 23);
  expect_line(pictures_[9], 82, 1, 22);  // "the MAX tool"
  expect_line(pictures_[13], 82, 8, 22);  // "not in the file"
  const Picture& form = pictures_[17];
  std::vector<std::string> shown = form_of(standard_tools().at("005"));
  shown[0] = pad("MESSERKOPF C", 28, '_');
  EXPECT_EQ(form.form(), shown);
  EXPECT_TRUE(form.row_blank(22));
  const Picture& question = pictures_[k.size() - 4];
  expect_line(question, 83, 2, 22);
  expect_line(question, 2, 2, 23);
  EXPECT_EQ(question.form()[2], "099.500") << "the form in its own format";
  expect_line(pictures_[k.size() - 3], 83, 2, 22);  // "still asking"
  expect_line(pictures_[k.size() - 2], 2, 5, 22);
  expect_line(pictures_[k.size() - 2], 2, 1, 23);

  Tools expected = standard_tools();
  expected["005"].first_length = 99.5;
  EXPECT_EQ(read_tools(tool_file_), with_own_records(expected));
  expect_compact(tool_file_);
}

TEST_F(ToolBook, ChangeThatStoresNothing) {
  const std::string before = read_file(tool_file_);
  const std::vector<Key> cases[] = {
      keys({'3', ESC, '0'}),
      keys({'3', "005", ENTER, TAB, TAB, "099.000", ESC, '0'}),          // Esc in the form
      keys({'3', "005", ENTER, TAB, TAB, "099.000", ENTER, ESC, '0'}),   // Esc at the question
  };
  for (const std::vector<Key>& k : cases) {
    SCOPED_TRACE(k.size());
    Outcome out = run(k);
    expect_back_in_launcher(out);
    EXPECT_EQ(read_file(tool_file_), before);
  }
}

// ---- delete -----------------------------------------------------------

TEST_F(ToolBook, DeleteATool) {
  const std::vector<Key> k = keys({'4', "MAX", ENTER, "005", ENTER, ENTER, ' ', '0'});
  Outcome out = run(k);
  expect_back_in_launcher(out);
  ASSERT_EQ(pictures_.size(), k.size());
  expect_line(pictures_[1], 81, 4, 5);
  expect_line(pictures_[5], 82, 1, 22);
  const Picture& question = pictures_[9];
  EXPECT_EQ(question.form(), form_of(standard_tools().at("005")));
  expect_line(question, 83, 3, 22);
  expect_line(question, 2, 2, 23);
  expect_line(pictures_[10], 83, 4, 22);
  expect_line(pictures_[10], 2, 1, 23);

  Tools expected = standard_tools();
  expected.erase("005");
  const Tools on_disk = read_tools(tool_file_);
  EXPECT_EQ(on_disk, with_own_records(expected));
  EXPECT_EQ(on_disk.at("MAX").first_radius, 10) << "the cutting diameter of 005 is no longer the largest";
  expect_compact(tool_file_);
}

TEST_F(ToolBook, DeleteAnsweredWithEsc) {
  const std::string before = read_file(tool_file_);
  Outcome out = run(keys({'4', "005", ENTER, ESC, '0'}));
  expect_back_in_launcher(out);
  EXPECT_EQ(read_file(tool_file_), before);
}

// ---- another tool book on the same file ---------------------------------

// Another tool book (another terminal, another workstation) changes the
// file while this one waits in a command: this one's change is made to the
// file as it is then, the other's stays, and a number that the other took
// or deleted meanwhile is reported.
TEST_F(ToolBook, AnotherToolBookChangesTheFileMeanwhile) {
  const ToolRecord mine = tool(3, "NEU", 150, 20, 10, 10);
  const ToolRecord theirs = tool(4, "ANDERER", 90, 30, 30, 12);
  auto other = [this](const std::function<void(cnc::RecordFile*)>& change) {
    return [this, change] {
      cnc::RecordFileHandle f(cnc::record_file_open(tool_file_));
      ASSERT_TRUE(f);
      change(f.get());
    };
  };
  auto add_701 = [](std::function<void()> meanwhile) {
    return keys({'2', "701", ENTER, "NEU"}) + form_keys("03", "150.000", "020.000", "010.000", "010.000") +
           std::vector<Key>{Key(ENTER, meanwhile)} + keys({' ', '0'});
  };
  int held = -1;
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::optional<Tools> tools;  // the file afterwards (none: unchanged)
    std::pair<int16_t, int16_t> message;
  };
  Tools both = standard_tools(), taken = standard_tools(), gone = standard_tools(), packed = standard_tools();
  both["701"] = mine;
  both["702"] = theirs;
  taken["701"] = theirs;
  gone.erase("005");
  packed.erase("010");
  packed["701"] = mine;
  const Case cases[] = {
      {"it adds another tool",
       add_701(other([&](cnc::RecordFile* f) {
         ASSERT_EQ(cnc::tool_put(f, "702", theirs), 0);
         ASSERT_EQ(cnc::tool_update_max(f), 0);
       })),
       both, {83, 1}},
      {"it adds the same number",
       add_701(other([&](cnc::RecordFile* f) {
         ASSERT_EQ(cnc::tool_put(f, "701", theirs), 0);
         ASSERT_EQ(cnc::tool_update_max(f), 0);
       })),
       taken, {82, 2}},
      {"it deletes the tool being changed",
       keys({'3', "005", ENTER, TAB, TAB, "099,500", ENTER}) +
           std::vector<Key>{Key(ENTER, other([&](cnc::RecordFile* f) {
             ASSERT_EQ(cnc::record_file_delete(f, "005"), 0);
             ASSERT_EQ(cnc::tool_update_max(f), 0);
           }))} +
           keys({' ', '0'}),
       gone, {82, 8}},
      {"it packs the file",
       add_701([&] {
         other([&](cnc::RecordFile* f) {
           ASSERT_EQ(cnc::record_file_delete(f, "010"), 0);
           ASSERT_EQ(cnc::tool_update_max(f), 0);
         })();
         ASSERT_EQ(cnc::record_file_pack(tool_file_), 0);
       }),
       packed, {83, 1}},
      {"it holds the lock too long",
       keys({'2', "701", ENTER, "NEU"}) + form_keys("03", "150.000", "020.000", "010.000", "010.000") +
           std::vector<Key>{Key(ENTER,
                                [&] {
                                  held = ::open(tool_file_.c_str(), O_RDWR | O_CLOEXEC);
                                  struct flock fl = {};
                                  fl.l_type = F_WRLCK;
                                  fl.l_whence = SEEK_SET;
                                  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);
                                  cnc::record_file_set_lock_wait(50);
                                }),
                            Key(' ', [&] { ::close(held); })} +
           keys({'0'}),
       std::nullopt, {82, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_tool_file(tool_file_, standard_tools());
    const std::string before = read_file(tool_file_);
    Outcome out = run(c.keys);
    expect_back_in_launcher(out);
    ASSERT_EQ(pictures_.size(), c.keys.size());
    expect_line(pictures_[c.keys.size() - 2], c.message.first, c.message.second, 22);
    if (c.tools) {
      EXPECT_EQ(read_tools(tool_file_), with_own_records(*c.tools));
    } else {
      EXPECT_EQ(read_file(tool_file_), before);
    }
  }
}

// ---- temporaries left behind ------------------------------------------------

// The hidden files beside the tool file.
std::vector<std::string> hidden_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A stop while the tool book packs its file at the end leaves the
// temporary copy beside the tool file; the next start of the tool book
// removes it. Files of other naming stay, and so does the temporary of a
// program that is still writing one.
TEST_F(ToolBook, StartRemovesTheTemporaryAStopLeftBehind) {
  {
    // The tool file has deleted entries, so that the end packs it.
    cnc::RecordFileHandle f(cnc::record_file_open(tool_file_));
    ASSERT_TRUE(f);
    ASSERT_EQ(cnc::record_file_delete(f.get(), "010"), 0);
  }
  const int stopped = testing_support::exit_status_of_child(
      [&] { run({Key('0', [] { host::fault_at(host::FaultOp::rename, 1, host::FaultAction::stop); })}); });
  ASSERT_EQ(stopped, 99) << "stopped at the rename of the pack";
  const std::vector<std::string> left = hidden_in("wz");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].substr(0, 13), ".fraeser.wzd.");
  EXPECT_EQ(left[0].size(), 19u);

  // Another program in the middle of writing a file beside it.
  const testing_support::ReplaceUnderWay writer("wz\\liste.txt", "half");
  ASSERT_TRUE(writer.started());
  const std::vector<std::string> others = {".fraeser.wzd.bak", ".fraeser.wzd.Ab12C_", "fraeser.wzd.Ab12Cd"};
  for (const std::string& name : others) write_file("wz/" + name, "not ours");
  std::vector<std::string> writing;
  for (const std::string& name : hidden_in("wz")) {
    if (name.rfind(".liste.txt.", 0) == 0) writing.push_back(name);
  }
  ASSERT_EQ(writing.size(), 1u);

  Outcome out = run({'0'});
  expect_back_in_launcher(out);
  std::vector<std::string> expected = {".fraeser.wzd.Ab12C_", ".fraeser.wzd.bak", writing[0]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hidden_in("wz"), expected);
  EXPECT_EQ(read_file("wz/fraeser.wzd.Ab12Cd"), "not ours");
}

// ---- parts ------------------------------------------------------------

class ToolBookParts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cnc::mask_load((DATA_DIR / "show.msk").string(), "sho"), 1);
    form_ = cnc::mask_find("sho");
  }
  void TearDown() override { cnc::mask_free_all(); }

  cnc::Mask form_ = nullptr;
};

TEST_F(ToolBookParts, ToolIntoTheFormAndBack) {
  const ToolRecord t = tool(4, "BOHRER", 12.5, 7.25, 10.2, 8);
  toolbook::tool_to_form(form_, t);
  std::string v;
  const std::pair<int, const char*> shown[] = {
      {toolbook::FIELD_NAME, "BOHRER"},           {toolbook::FIELD_SECOND_LENGTH, "007.250"},
      {toolbook::FIELD_FIRST_LENGTH, "012.500"},  {toolbook::FIELD_FIRST_DIAMETER, "010.200"},
      {toolbook::FIELD_SECOND_DIAMETER, "008.000"}, {toolbook::FIELD_KIND, "04"},
  };
  for (const auto& [field, text] : shown) {
    EXPECT_EQ(cnc::mask_get_value(form_, field, v), text) << field;
    EXPECT_EQ(cnc::mask_get_default(form_, field, v), text) << field;
  }
  ToolRecord back;
  toolbook::form_to_tool(form_, back);
  EXPECT_EQ(back, t);

  toolbook::clear_form(form_);
  for (int f = 1; f <= 6; ++f) EXPECT_EQ(cnc::mask_get_value(form_, f, v), "") << f;
}

TEST_F(ToolBookParts, FormIntoTheTool) {
  const ToolRecord base = tool(3, "ALT", 50, 20, 10, 10);
  struct Case {
    int field;
    const char* text;
    std::function<void(ToolRecord&)> expect;  // what changes against base
  };
  const Case cases[] = {
      {toolbook::FIELD_FIRST_LENGTH, "099,5", [](ToolRecord& t) { t.first_length = 99.5; }},
      {toolbook::FIELD_FIRST_LENGTH, "", [](ToolRecord&) {}},
      {toolbook::FIELD_FIRST_LENGTH, ".", [](ToolRecord&) {}},
      {toolbook::FIELD_SECOND_LENGTH, "12.", [](ToolRecord& t) { t.second_length = 12; }},
      {toolbook::FIELD_FIRST_DIAMETER, "10.001", [](ToolRecord& t) { t.first_radius = 5.0005; }},
      {toolbook::FIELD_FIRST_DIAMETER, "10.01", [](ToolRecord& t) {
         t.first_radius = 5.005;
         t.radius_code = 2;
       }},
      {toolbook::FIELD_SECOND_DIAMETER, "6", [](ToolRecord& t) {
         t.second_radius = 3;
         t.radius_code = 2;
       }},
      {toolbook::FIELD_KIND, "4", [](ToolRecord& t) { t.kind = 4; }},
      {toolbook::FIELD_KIND, "", [](ToolRecord&) {}},
      {toolbook::FIELD_NAME, "", [](ToolRecord& t) { t.name = ""; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " \"" + c.text + "\"");
    toolbook::tool_to_form(form_, base);
    cnc::mask_set_value(form_, c.field, std::string_view(c.text));
    ToolRecord t = base;
    t.name = "WIRD ERSETZT";
    toolbook::form_to_tool(form_, t);
    ToolRecord expected = base;
    c.expect(expected);
    EXPECT_EQ(t.name, expected.name);
    EXPECT_EQ(t.kind, expected.kind);
    EXPECT_EQ(t.radius_code, expected.radius_code);
    EXPECT_DOUBLE_EQ(t.first_length, expected.first_length);
    EXPECT_DOUBLE_EQ(t.second_length, expected.second_length);
    EXPECT_DOUBLE_EQ(t.first_radius, expected.first_radius);
    EXPECT_DOUBLE_EQ(t.second_radius, expected.second_radius);
  }
}

TEST(ToolBookNumbers, OnlyTheZeroAndTheMaxToolAreReserved) {
  for (const char* key : {"000", "MAX"}) EXPECT_TRUE(toolbook::number_reserved(key)) << key;
  for (const char* key : {"001", "040", "041", "101", "140", "214", "320", "321", "999"}) {
    EXPECT_FALSE(toolbook::number_reserved(key)) << key;
  }
}

TEST(ToolBookStepping, NextAndPreviousTool) {
  TestDir dir;
  struct Case {
    std::vector<std::string> tools;  // besides 000 and MAX
    std::string current;
    int direction;
    std::string expected;
  };
  const std::vector<std::string> four = {"001", "002", "005", "010"};
  const Case cases[] = {
      {four, "001", +1, "002"}, {four, "010", +1, "001"}, {four, "001", -1, "010"},
      {four, "005", -1, "002"}, {four, "003", +1, "005"}, {four, "003", -1, "002"},
      {four, "000", +1, "001"}, {four, "000", -1, "010"}, {four, "MAX", +1, "001"},
      {four, "MAX", -1, "010"}, {four, "500", +1, "001"}, {four, "500", -1, "010"},
      {{"007"}, "007", +1, "007"}, {{"007"}, "007", -1, "007"},
      {{}, "MAX", +1, "MAX"},   {{}, "000", -1, "000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current + (c.direction > 0 ? " next" : " previous") + " of " + std::to_string(c.tools.size()));
    Tools tools;
    for (const std::string& k : c.tools) tools[k] = tool(3, "T", 50, 20, 10, 10);
    make_tool_file("t.wzd", tools);
    cnc::RecordFileHandle f(cnc::record_file_open("t.wzd"));
    ASSERT_TRUE(f);
    EXPECT_EQ(toolbook::step_tool(f.get(), c.current, c.direction), c.expected);
  }
  // An empty file keeps what it is given.
  fs::remove("e.wzd");
  cnc::RecordFileHandle empty(cnc::record_file_create("e.wzd"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(toolbook::step_tool(empty.get(), "001", +1), "001");
}

}  // namespace
