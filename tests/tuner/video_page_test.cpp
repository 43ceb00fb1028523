// The video page k12: its checks as a table, and the page run on the
// headless screen with the shipped mask and texts, a hardware component in
// a test directory and the host's video BIOS answers (a VGA unless a case
// says otherwise).
#include "video_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/graphics.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/screen.h"
#include "common/windows.h"
#include "host/testing.h"
#include "library_state.h"
#include "page_texts.h"
#include "program_keys.h"
#include "screen_mode.h"
#include "session.h"
#include "testdir.h"
#include "tuner_texts.h"
#include "video_texts.h"

namespace fs = std::filesystem;
using testing_support::Key;
using testing_support::Keys;
using testing_support::KeyScript;
using testing_support::OutOfKeys;
using testing_support::Picture;
using namespace tuner;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";
const fs::path MASK_SOURCES = fs::path(TEST_SOURCE_DIR) / "data" / "masken";
constexpr uint16_t ENTER = cnc::KEY_ENTER, ESC = cnc::KEY_ESCAPE, TAB = cnc::KEY_TAB, DEL = cnc::KEY_DELETE;

// Field 0 in a row means the fields are accepted; otherwise it is the number of the first field
// refused. A row with several bad fields therefore expects the lowest: "x", "zz", "7", "7" stops
// at field 1.
TEST(VideoChecks, InTheirOrder) {
  struct Case {
    // In the order letter, mode, measure, adjust. The letter is typed in either case.
    VideoFields fields;
    bool offer;
    int field;
    cnc::TextRef message;
    const char* adapter;
    const char* mode;  // as normalised
  };
  // Also fills the message column of the accepted rows, where it is not compared.
  const cnc::TextRef refused = TEXT_VALUE_REFUSED;
  // Two rows differ only in the offer: with "12", "0", "1" field 4 is refused while adjusting is
  // offered, and the same values pass when it is not. Accepted modes come back in capitals without
  // leading blanks, so "6a" expects "6A" and " 5F" expects "5F".
  const Case cases[] = {
      {{"V", "12", "1", "1"}, true, 0, refused, "VGA", "12"},
      {{"v", "", "0", "0"}, true, 0, refused, "VGA", ""},
      {{"s", "6a", "1", "0"}, true, 0, refused, "SVGA", "6A"},
      {{"y", " 5F", "1", "0"}, true, 0, refused, "YVGA", "5F"},
      {{"f", "", "1", "1"}, true, 0, refused, "F_OLIVET", ""},
      {{"x", "", "1", "1"}, true, 1, TEXT_UNKNOWN_ADAPTER, "", ""},
      {{"", "", "1", "1"}, true, 1, TEXT_UNKNOWN_ADAPTER, "", ""},
      {{"x", "zz", "7", "7"}, true, 1, TEXT_UNKNOWN_ADAPTER, "", ""},  // field 1 first
      {{"V", "0C", "1", "1"}, true, 2, TEXT_BAD_MODE, "VGA", "0C"},
      {{"V", "C", "1", "1"}, true, 2, TEXT_BAD_MODE, "VGA", "C"},
      {{"V", "1G", "1", "1"}, true, 2, TEXT_BAD_MODE, "VGA", "1G"},
      {{"V", "12", "2", "1"}, true, 3, refused, "VGA", "12"},
      {{"V", "12", "", "1"}, true, 3, refused, "VGA", "12"},
      {{"V", "12", "1", "2"}, true, 4, refused, "VGA", "12"},
      {{"V", "12", "0", "1"}, true, 4, TEXT_ADJUST_NEEDS_MEASURE, "VGA", "12"},
      {{"V", "12", "0", "1"}, false, 0, refused, "VGA", "12"},  // field 4 not offered
      {{"P", "", "1", "1"}, true, 4, refused, "PGA", ""},        // nothing to adjust on an untested adapter
      {{"P", "", "1", "0"}, true, 0, refused, "PGA", ""},
  };
  for (const Case& c : cases) {
    // A copy, because video_check rewrites the mode in place; f.mode is compared with the
    // normalised form below.
    VideoFields f = c.fields;
    SCOPED_TRACE("[" + f.letter + "][" + f.mode + "][" + f.measure + "][" + f.adjust + "] offer " +
                 std::to_string(c.offer));
    const VideoCheck check = video_check(f, c.offer);
    EXPECT_EQ(check.field, c.field);
    if (c.field != 0) {
      EXPECT_EQ(check.message.group, c.message.group);
      EXPECT_EQ(check.message.index, c.message.index);
    }
    // With field 1 refused there is no adapter to compare.
    if (c.field == 0 || c.field > 1) {
      EXPECT_EQ(check.adapter, c.adapter);
    }
    // A mode is compared only once field 2 has passed; what becomes of a refused one is left open
    // here.
    if (c.field == 0 || c.field > 2) {
      EXPECT_EQ(f.mode, c.mode);
    }
  }
  for (char letter : std::string("CEFHMOVcefhmov")) {
    EXPECT_TRUE(adapter_of_letter(letter)->tested) << letter;
  }
  // These three letters are known but not tested, so choosing one on the page brings up the
  // question that AnAdapterThatCannotBeTestedIsConfirmed answers.
  for (char letter : std::string("PSYpsy")) EXPECT_FALSE(adapter_of_letter(letter)->tested) << letter;
  EXPECT_FALSE(adapter_of_letter('A'));
}

// After the split the letter member holds the whole adapter name. Joining leaves the colon out
// when the mode is empty, so a plain "VGA" survives splitting and joining unchanged.
TEST(VideoChecks, GrafvideoSplitAndJoined) {
  EXPECT_EQ(video_fields("VGA:12").letter, "VGA");
  EXPECT_EQ(video_fields("VGA:12").mode, "12");
  EXPECT_EQ(video_fields("SVGA:6A:x").mode, "6A:x");  // after the first colon
  EXPECT_EQ(video_fields("HERC").mode, "");
  EXPECT_EQ(video_value("VGA", "12"), "VGA:12");
  EXPECT_EQ(video_value("VGA", ""), "VGA");
}

// ---- the page on the screen ---------------------------------------------------------

class VideoPageRun : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    session_reset();
    cnc::graphics_reset();
    cnc::graphics_register_drivers();
    fs::create_directory("masken");
    // Copied to the place that mask_directory names below, because the page loads its mask from
    // there.
    fs::copy_file(MASK_SOURCES / "k12.msk", "masken/k12.msk");
    ASSERT_EQ(cnc::language_open((DEMO_DIR / "tuner.spr").string()), cnc::LANG_OK);
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
    session().screen_mode = SCREEN_TEXT;
    context_.component_file = "test.khw";
    context_.mask_directory = "masken\\";
  }
  void TearDown() override {
    cnc::keyboard_set_key_source(nullptr);
    // The window goes while the library is still up; the base class resets the library further
    // down.
    cnc::window_destroy(context_.menu_window);
    session_reset();
    LibraryTest::TearDown();
    cnc::graphics_reset();
  }

  // Prepares one case and may be called again within a test: it rewrites the file, reopens it and
  // replaces the menu window. The turning_machine flag decides whether the page offers field 4,
  // the adjustment.
  void component(const std::string& lines, bool turning_machine) {
    testing_support::write_file("test.khw", lines);
    // Open afresh, as the page menu does: the store holds this file's keys.
    ASSERT_EQ(screen_mode_switch(session(), SCREEN_TEXT), SwitchResult::done);
    ASSERT_EQ(screen_mode_switch(session(), SCREEN_COMPONENT_OPEN, "test.khw"), SwitchResult::done);
    // Emptied first, since the cases of a test share one session: a name left from the case before
    // would keep field 4 on offer.
    session().list(Kind::turning_machine).names.clear();
    if (turning_machine) session().list(Kind::turning_machine).names.push_back("drehbank");
    cnc::window_destroy(context_.menu_window);
    context_.menu_window = cnc::window_create(20, 5, 60, 15, 15, 0, 0);
    // A marker text: the tests check that it is gone while the page runs and back afterwards.
    cnc::window_write(context_.menu_window, 2, 2, "PAGE MENU");
  }

  // True when the page ended without waiting for more keys.
  bool run(Keys keys) {
    std::unique_ptr<Page> page = make_video_page();
    EXPECT_TRUE(page->load());
    KeyScript script(std::move(keys));
    cnc::keyboard_set_key_source(script.source());
    bool ended = true;
    try {
      page->run(context_);
    } catch (const OutOfKeys&) {
      // The page asked for a key after the script had run out, so it did not end where the case
      // expects.
      ended = false;
    }
    // The source belongs to the local script, so it must be unhooked before the script goes out of
    // scope.
    cnc::keyboard_set_key_source(nullptr);
    pictures_ = script.take_pictures();
    // Keys left over mean that the page ended too early, which counts as a failure just as waiting
    // for more does.
    return ended && script.left() == 0;
  }

  // The screen at the last wait, for a failure's message.
  std::string last_screen() const {
    std::string out;
    if (pictures_.empty()) return out;
    for (int y = 0; y < host::VIDEO_ROWS; ++y) out += "\n" + pictures_.back().row(y);
    return out;
  }

  // Reads the file on the disk, not the open store, so that a test can check the two against each
  // other. A missing key gives "(missing)", which differs from an empty value.
  std::string file_value(const std::string& key) {
    std::vector<cnc::ConfigPair> pairs;
    EXPECT_TRUE(cnc::config_read_pairs("test.khw", pairs));
    for (const cnc::ConfigPair& p : pairs) {
      if (p.key == key) return p.value;
    }
    return "(missing)";
  }
  // Searches the pictures of the whole run, so a message that has since been cleared still counts.
  bool shown_on(cnc::TextRef t, int row) const {
    for (const Picture& p : pictures_) {
      if (p.row(row).find(cnc::language_text(t)) != std::string::npos) return true;
    }
    return false;
  }
  bool shown(cnc::TextRef t) const {
    for (const Picture& p : pictures_) {
      if (p.shows(cnc::language_text(t))) return true;
    }
    return false;
  }

  testing_support::TestDir dir_;
  PageContext context_;
  std::vector<Picture> pictures_;
};

// RATIO starts at 1.000000 so that a test can tell whether the measurement stored a new value.
std::string hardware(const std::string& grafvideo = "VGA") {
  return "SPREXT = spr\nGRAFVIDEO = " + grafvideo + "\nRATIO = 1.000000\nCNCPORT = 0\n";
}

TEST_F(VideoPageRun, EditsCheckAndSaveGrafvideo) {
  struct Case {
    const char* name;
    const char* grafvideo;
    bool offer;
    host::VideoBiosAnswers bios;
    Keys keys;
    const char* stored;                      // GRAFVIDEO in the file afterwards
    std::optional<cnc::TextRef> message;     // shown on row 22 on the way
  };
  host::VideoBiosAnswers vga;
  host::VideoBiosAnswers hercules;
  // With these answers the letter h is stored without a question;
  // AMismatchOffersTheDetectedAdapter shows the same letter on a VGA.
  hercules.state_information = false;
  hercules.rom_first = hercules.rom_second = 0;
  hercules.video_mode = 7;
  hercules.status_changes = 100;
  // A letter typed goes on to field 2 by itself, as every full field does.
  const Keys no_measure{TAB, '0', '0', ENTER};
  // After a refusal one key dismisses the message and editing resumes at the refused field. In the
  // 0C row Esc does so, two deletes empty the mode, and Enter stores "VGA"; in the unknown-letter
  // row 'x' dismisses it and 'c' replaces the letter.
  const Case cases[] = {
      {"v and 12 store VGA:12", "EGA", true, vga, Keys{'v', '1', '2', '0', '0', ENTER}, "VGA:12",
       std::nullopt},
      {"an empty mode stores the name alone", "VGA:12", true, vga,
       Keys{'v', DEL, DEL, TAB, '0', '0', ENTER}, "VGA", std::nullopt},
      {"0C is refused, Esc at the message edits again", "VGA:12", true, vga,
       Keys{'v', '0', 'C', '0', '0', ENTER, ESC, DEL, DEL, ENTER}, "VGA", TEXT_BAD_MODE},
      {"an unknown letter is refused", "VGA", true, vga, Keys{'x'} + no_measure + Keys{'x', 'c', ENTER}, "CGA",
       TEXT_UNKNOWN_ADAPTER},
      {"adjusting needs the measurement", "VGA", true, vga,
       Keys{TAB, TAB, '0', '1', ENTER, 'x', '0', ENTER}, "VGA", TEXT_ADJUST_NEEDS_MEASURE},
      {"without a turning machine three fields", "VGA", false, vga, Keys{'e', TAB, '0', ENTER}, "EGA",
       std::nullopt},
      {"a Hercules card passes for HERC", "VGA", true, hercules, Keys{'h'} + no_measure, "HERC", std::nullopt},
      {"Esc leaves the page unsaved", "VGA:12", true, vga, Keys{'c', ESC}, "VGA:12", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, or the Hercules answers would carry over into the case after it.
    host::video_bios_set(c.bios);
    component(hardware(c.grafvideo), c.offer);
    EXPECT_TRUE(run(c.keys)) << last_screen();
    EXPECT_EQ(file_value("GRAFVIDEO"), c.stored);
    // The open store must agree with the file, both after a save and after leaving with Esc.
    EXPECT_EQ(cnc::config_value("GRAFVIDEO"), c.stored);
    if (c.message) {
      EXPECT_TRUE(shown_on(*c.message, PAGE_MESSAGE_ROW));
      EXPECT_TRUE(shown_on(TEXT_ANY_KEY, PAGE_HINT_ROW));
    }
    EXPECT_EQ(file_value("RATIO"), "1.000000");  // no measurement
    // The page shows its mask and help; the page menu comes back after it.
    ASSERT_FALSE(pictures_.empty());
    EXPECT_TRUE(shown(cnc::TextRef{12, 1}));
    EXPECT_TRUE(shown_on(TEXT_PAGE_HELP, PAGE_MESSAGE_ROW));
    // This text belongs to the adjustment field, so it appears only when that field is offered.
    EXPECT_EQ(shown(cnc::TextRef{12, 5}), c.offer);
    EXPECT_FALSE(pictures_.front().shows("PAGE MENU"));
    // Taken now, after the page has ended, unlike the pictures kept from its waits.
    EXPECT_TRUE(Picture::take().shows("PAGE MENU"));
    EXPECT_TRUE(Picture::take().row_blank(PAGE_MESSAGE_ROW, 0, 79));
  }
}

TEST_F(VideoPageRun, AnAdapterThatCannotBeTestedIsConfirmed) {
  struct Case {
    const char* name;
    Keys keys;
    const char* stored;
  };
  // The Enter after the fields raises the question and the next key answers it. In the last row
  // field 4 is refused first: 'x' dismisses that message, '0' corrects the field, and only then
  // does the question come. "VGA" is the value that component() wrote, so it means nothing was
  // saved.
  const Case cases[] = {
      {"Enter keeps it", Keys{'s', '6', 'a', '0', '0', ENTER, ENTER}, "SVGA:6A"},
      {"any other key keeps it too", Keys{'y', TAB, '0', '0', ENTER, 'x'}, "YVGA"},
      {"Esc leaves the page", Keys{'p', TAB, '0', '0', ENTER, ESC}, "VGA"},
      {"no adjusting on it", Keys{'p', TAB, TAB, '1', ENTER, 'x', '0', ENTER, ESC}, "VGA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    component(hardware(), true);
    EXPECT_TRUE(run(c.keys)) << last_screen();
    EXPECT_EQ(file_value("GRAFVIDEO"), c.stored);
    EXPECT_TRUE(shown(TEXT_UNTESTED_1));
    EXPECT_TRUE(shown(TEXT_UNTESTED_3));
  }
}

TEST_F(VideoPageRun, AMismatchOffersTheDetectedAdapter) {
  struct Case {
    const char* name;
    uint16_t key;
    const char* stored;
  };
  const Case cases[] = {
      {"the continue key keeps HERC", cnc::KEY_CONT, "HERC:12"},
      {"Enter takes VGA", ENTER, "VGA:12"},
      {"Esc leaves the page", ESC, "EGA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EGA is neither the adapter typed nor the one detected, so the three outcomes can be told
    // apart. The typed mode 12 stays with whichever adapter is stored.
    component(hardware("EGA"), true);
    EXPECT_TRUE(run(Keys{'h', '1', '2', '0', '0', ENTER, c.key}));
    EXPECT_EQ(file_value("GRAFVIDEO"), c.stored);
    EXPECT_TRUE(shown(TEXT_MISMATCH_TITLE));
  }
}

TEST_F(VideoPageRun, AMissingKeyIsNamed) {
  component("SPREXT = spr\n", true);
  EXPECT_TRUE(run(Keys{'x'}));
  // One picture means one wait: the page shows the message, takes a key and ends without offering
  // its fields.
  ASSERT_EQ(pictures_.size(), 1u);
  std::string message = cnc::language_text(TEXT_COMPONENT_KEY);
  message.replace(message.find("%s"), 2, "test.khw");
  EXPECT_TRUE(pictures_[0].shows(message));
  // The page must not add the missing key by itself.
  EXPECT_EQ(file_value("GRAFVIDEO"), "(missing)");
}

TEST_F(VideoPageRun, TheMeasurementFollowsTheSave) {
  struct Case {
    const char* name;
    bool offer;
    Keys keys;
    const char* ratio;
    bool notice;  // the tool graphics adjustment's notice
  };
  // These 58 steps right and 33 up, confirmed with Enter, give the ratio 0.750000 expected below.
  const Keys square = Keys(58, Key(cnc::KEY_RIGHT)) + Keys(33, Key(cnc::KEY_UP));
  // Fields 3 and 4 start at 1, so 'v' and Enter alone ask for both steps. The first row tabs past
  // the mode and the measurement and puts 0 in field 4. The 'x' in the second row answers the
  // notice; Esc during the measurement leaves RATIO as it was.
  const Case cases[] = {
      {"measured, adjustment not asked", true, Keys{'v', TAB, TAB, '0', ENTER} + square + Keys{ENTER},
       "0.750000", false},
      {"measured, adjustment asked", true, Keys{'v', ENTER} + square + Keys{ENTER, 'x'}, "0.750000", true},
      {"measured without a turning machine", false, Keys{'v', ENTER} + square + Keys{ENTER}, "0.750000", false},
      {"Esc in the measurement", true, Keys{'v', ENTER, cnc::KEY_RIGHT, ESC}, "1.000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    component(hardware(), c.offer);
    EXPECT_TRUE(run(c.keys)) << last_screen();
    EXPECT_EQ(file_value("GRAFVIDEO"), "VGA");
    EXPECT_EQ(file_value("RATIO"), c.ratio);
    EXPECT_EQ(cnc::config_value("RATIO"), c.ratio);
    EXPECT_EQ(shown_on(TEXT_NOT_AVAILABLE, PAGE_MESSAGE_ROW), c.notice);
    // Even when the measurement is left with Esc, the page must return to the mode that
    // component() set, with the text driver active and the menu window visible.
    EXPECT_EQ(session().screen_mode, SCREEN_COMPONENT_OPEN);
    EXPECT_EQ(cnc::screen_driver_code(), cnc::SCREEN_DRIVER_TEXT);
    EXPECT_TRUE(Picture::take().shows("PAGE MENU"));
  }
}

}  // namespace
