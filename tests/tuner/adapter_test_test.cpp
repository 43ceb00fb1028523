// The adapter test of the video page: the detection over the answers of
// the video BIOS, the detected code from detection and choice, the names,
// and the window that offers the detected adapter.
#include "adapter_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/key_codes.h"
#include "common/language.h"
#include "common/screen.h"
#include "host/testing.h"
#include "library_state.h"
#include "program_keys.h"
#include "video_texts.h"

namespace fs = std::filesystem;
using host::VideoBiosAnswers;
using testing_support::KeyScript;
using testing_support::OutOfKeys;

namespace {

// TEST_BIN_DIR must come from the build. The window tests load tuner.spr from this directory, so a
// wrong path already ends them in SetUp, before a test body runs.
const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// With no state information service and no ROM signature, the detection is left with the video
// mode and the status port. The second argument says how often bit 7 of that port changes; the
// cases below put the limit between nine and ten.
VideoBiosAnswers no_ega_bios(uint8_t mode, int changes) {
  VideoBiosAnswers a;
  a.state_information = false;
  a.rom_first = 0xFF;
  a.rom_second = 0xFF;
  a.rom_vendor = "";
  a.video_mode = mode;
  a.status_changes = changes;
  return a;
}

// An EGA: a ROM with the signature, no state information service.
VideoBiosAnswers ega_bios(uint8_t information, uint8_t switches) {
  // The ROM bytes and the vendor keep their defaults, so these cases rely on the defaults of
  // VideoBiosAnswers describing a ROM that the EGA check accepts.
  VideoBiosAnswers a;
  a.state_information = false;
  a.ega_information = information;
  a.ega_switches = switches;
  return a;
}

// The display code is the one answer that differs from the default PC, so the result of a case can
// be put down to that code alone.
VideoBiosAnswers display_code(uint8_t code) {
  VideoBiosAnswers a;
  a.display_code = code;
  return a;
}

class AdapterDetection : public testing_support::LibraryTest {};

// The expected numbers are detection codes: 2 Hercules, 3 MCGA, 4 CGA, 5 EGA, 6 VGA, 0 nothing
// found. AdapterNames below ties them to their texts.
TEST_F(AdapterDetection, StepsOverTheBiosAnswers) {
  struct Case {
    const char* name;
    VideoBiosAnswers answers;
    int detected;
  };
  VideoBiosAnswers signature_only = ega_bios(0x60, 0x09);
  signature_only.rom_first = 0x00;  // 0xAA alone is enough
  // Switches 9 would give code 5 if the EGA answers were used. With another vendor they are not,
  // so the case goes on to mode 7 and ends at 0.
  VideoBiosAnswers not_ibm = ega_bios(0x60, 0x09);
  not_ibm.rom_vendor = "ATI";
  not_ibm.video_mode = 7;
  // The rows also fix which bits count. Switches 0xF8 stand for 8, so the upper four bits are
  // ignored. Information 0x62 has bit 1 set and wins over switches 9, which give 5 with
  // information 0x60.
  const Case cases[] = {
      {"the default PC: a VGA", VideoBiosAnswers{}, 6},
      {"display code 2", display_code(2), 4},
      {"display code 4", display_code(4), 5},
      {"display code 7", display_code(7), 3},
      {"display code 11", display_code(11), 3},
      {"display code 12", display_code(12), 3},
      {"display code 1, colour mode", display_code(1), 4},
      {"EGA, switches 9", ega_bios(0x60, 0x09), 5},
      {"EGA, switches 8", ega_bios(0x60, 0xF8), 4},
      {"EGA, information bit 1", ega_bios(0x62, 0x09), tuner::DETECTED_EGA_MONO},
      {"EGA, switches B", ega_bios(0x60, 0x0B), tuner::DETECTED_EGA_MONO},
      {"EGA, switches 3", ega_bios(0x60, 0x03), 4},  // nothing, then not mode 7
      {"EGA signature by its second byte", signature_only, 5},
      {"ROM not IBM, mode 7", not_ibm, 0},
      {"no EGA BIOS, mode 7, bit 7 still", no_ega_bios(7, 0), 0},
      {"no EGA BIOS, mode 7, bit 7 nine changes", no_ega_bios(7, 9), 0},
      {"no EGA BIOS, mode 7, bit 7 ten changes", no_ega_bios(7, 10), 2},
      {"no EGA BIOS, mode 3", no_ega_bios(3, 0), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::video_bios_set(c.answers);
    EXPECT_EQ(tuner::adapter_detect(), c.detected);
  }
  // An EGA on a monochrome display still looks for the Hercules card's retrace.
  VideoBiosAnswers mono = ega_bios(0x62, 0x09);
  // The same information and switches give DETECTED_EGA_MONO in the table. Twelve changes reach
  // the limit of ten, so the result becomes 2.
  mono.status_changes = 12;
  host::video_bios_set(mono);
  EXPECT_EQ(tuner::adapter_detect(), 2);
}

// A port that stays still costs one read for the starting value and 32768 more, 32769 together.
// With 50 changes on offer, the first read and ten changed ones make 11. The counts do not add up
// over the runs, so each is checked before the next answers are set.
TEST_F(AdapterDetection, ThePortIsReadOnceAndThenAtMost32768Times) {
  host::video_bios_set(no_ega_bios(7, 0));
  tuner::adapter_detect();
  EXPECT_EQ(host::video_status_reads(), 32769);
  host::video_bios_set(no_ega_bios(7, 50));
  tuner::adapter_detect();
  EXPECT_EQ(host::video_status_reads(), 11);  // stops at the tenth change
  host::video_bios_set(VideoBiosAnswers{});
  tuner::adapter_detect();
  EXPECT_EQ(host::video_status_reads(), 0);  // a VGA needs no look at the port
}

TEST(AdapterResult, FromDetectionAndChoice) {
  struct Case {
    int detected, chosen, result;
  };
  // The chosen code wins only where the detected adapter can stand in for it: 3 accepts 4, 5
  // accepts 4, and 6 accepts 3, 4 and 5. In the other rows the detected code stays, as in 5 with 2
  // giving 5, and DETECTED_EGA_MONO comes out as 0.
  const Case cases[] = {
      {2, 6, 2},  {4, 2, 4},  {3, 4, 4}, {3, 3, 3}, {3, 6, 3}, {5, 4, 4},  {5, 5, 5}, {5, 2, 5},
      {6, 3, 3},  {6, 4, 4},  {6, 5, 5}, {6, 6, 6}, {6, 2, 6}, {6, 10, 6}, {6, 12, 6},
      {0, 4, 0},  {tuner::DETECTED_EGA_MONO, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tuner::adapter_detected_code(c.detected, c.chosen), c.result)
        << "d " << c.detected << " c " << c.chosen;
  }
}

TEST(AdapterNames, DetectedAndLong) {
  // Codes 0 and 10 share the name of code 4. That is why the window can offer CGA although nothing
  // was found.
  const std::pair<int, const char*> detected[] = {{2, "HERCULES"}, {3, "MCGA"}, {5, "EGA"}, {6, "VGA"},
                                                  {0, "CGA"},      {4, "CGA"},  {10, "CGA"}};
  for (auto [code, name] : detected) EXPECT_EQ(tuner::adapter_detected_name(code), name) << code;
  // Names without an entry of their own, such as PGA, SVGA and the empty one, fall back to CGA.
  const std::pair<const char*, const char*> long_names[] = {
      {"F_OLIVET", "OLIVETTI-COLOR"}, {"HERC", "HERCULES"}, {"HERCULES", "HERCULES"},
      {"OLIVETTI", "OLIVETTI-MONOCHROM"}, {"EGA", "EGA"}, {"MCGA", "MCGA"}, {"VGA", "VGA"},
      {"CGA", "CGA"}, {"PGA", "CGA"}, {"SVGA", "CGA"}, {"", "CGA"},
  };
  for (auto [name, long_name] : long_names) EXPECT_EQ(tuner::adapter_long_name(name), long_name) << name;
}

TEST_F(AdapterDetection, VerdictForTheChosenAdapter) {
  struct Case {
    const char* name;
    VideoBiosAnswers answers;
    const char* chosen;
    bool passes;
    const char* offered;
  };
  // A verdict joins detection, choice and name. Detected 6 with a chosen EGA (5) gives 5 in the
  // table of AdapterResult, so it passes; detected 3 with a chosen VGA (6) stays 3 and fails.
  // Nothing found fails even for CGA, though the name offered is CGA as well.
  const Case cases[] = {
      {"VGA for EGA", display_code(8), "EGA", true, ""},
      {"VGA for MCGA", display_code(8), "MCGA", true, ""},
      {"VGA for CGA", display_code(8), "CGA", true, ""},
      {"VGA for VGA:12", display_code(8), "VGA:12", true, ""},
      {"VGA for HERC", display_code(8), "HERC", false, "VGA"},
      {"VGA for OLIVETTI", display_code(8), "OLIVETTI", false, "VGA"},
      {"MCGA for CGA", display_code(11), "CGA", true, ""},
      {"MCGA for VGA", display_code(11), "VGA", false, "MCGA"},
      {"nothing found for CGA", no_ega_bios(7, 0), "CGA", false, "CGA"},
      {"nothing found for HERC", no_ega_bios(7, 0), "HERC", false, "CGA"},
      {"Hercules for HERC", no_ega_bios(7, 10), "HERC", true, ""},
      {"Hercules for CGA", no_ega_bios(7, 10), "CGA", false, "HERCULES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::video_bios_set(c.answers);
    const tuner::AdapterVerdict v = tuner::adapter_verdict(c.chosen);
    EXPECT_EQ(v.passes, c.passes);
    // The offered name is compared only for a failed verdict; the empty strings in the passing
    // rows are never looked at.
    if (!c.passes) {
      EXPECT_EQ(v.detected_name, c.offered);
    }
  }
}

// ---- the window -------------------------------------------------------------------

class AdapterWindow : public testing_support::LibraryTest {
 protected:
  // The base class comes first, then the screen, then the texts. No BIOS answers are set here, so
  // the tests below start from those that LibraryTest leaves, which must detect a VGA.
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
    ASSERT_EQ(cnc::language_open((DEMO_DIR / "tuner.spr").string()), cnc::LANG_OK);
  }
  // Runs the adapter test on scripted keys. A window that asks for more keys than the script holds
  // ends with OutOfKeys instead of hanging. The result is then nullopt, the same as after Esc, so
  // callers must check waited_out to tell the two apart.
  std::optional<std::string> run(const char* chosen, testing_support::Keys keys, bool& waited_out) {
    KeyScript script(std::move(keys));
    cnc::keyboard_set_key_source(script.source());
    std::optional<std::string> result;
    waited_out = false;
    try {
      result = tuner::adapter_test(chosen);
    } catch (const OutOfKeys&) {
      waited_out = true;
    }
    // The script is local to this method, so the keyboard is detached from it on both ways out of
    // the try block.
    cnc::keyboard_set_key_source(nullptr);
    pictures_ = script.take_pictures();
    return result;
  }
  // The text must contain %s: without it find returns npos and replace throws out_of_range.
  static std::string filled(cnc::TextRef t, const std::string& name) {
    std::string s = cnc::language_text(t);
    s.replace(s.find("%s"), 2, name);
    return s;
  }
  std::vector<testing_support::Picture> pictures_;
};

TEST_F(AdapterWindow, KeysOfTheMismatchWindow) {
  struct Case {
    const char* name;
    testing_support::Keys keys;
    std::optional<std::string> result;
  };
  // The continue key returns the name as it was passed in, HERC, while the window shows the long
  // form HERCULES.
  const Case cases[] = {
      {"the continue key keeps the chosen adapter", {cnc::KEY_CONT}, "HERC"},
      {"Enter takes the detected one", {cnc::KEY_ENTER}, "VGA"},
      {"Esc cancels", {cnc::KEY_ESCAPE}, std::nullopt},
      {"other keys wait on", {'x', cnc::KEY_DOWN, cnc::KEY_ENTER}, "VGA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool waited_out = false;
    EXPECT_EQ(run("HERC", c.keys, waited_out), c.result);
    EXPECT_FALSE(waited_out);
    // This has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(pictures_.empty());
    const testing_support::Picture& p = pictures_.front();
    EXPECT_TRUE(p.shows(cnc::language_text(tuner::TEXT_MISMATCH_TITLE)));
    EXPECT_TRUE(p.shows(filled(tuner::TEXT_MISMATCH_CHOSEN, "HERCULES")));
    EXPECT_TRUE(p.shows(filled(tuner::TEXT_MISMATCH_KEEP, "HERCULES")));
    EXPECT_TRUE(p.shows(filled(tuner::TEXT_MISMATCH_TAKE, "VGA")));
    // Rows 6 to 19 centred on column 39: the frame's corners.
    int left = -1;
    // Finds the upper left corner, character 201, in the left half of the row. Columns centred on
    // 39 add up to 78, so a left edge at 10 would put the right one at 68.
    for (int x = 0; x < 40; ++x) {
      if (p.char_at(x, 6) == 201) {
        left = x;
        break;
      }
    }
    ASSERT_GE(left, 0) << p.row(6);
    EXPECT_EQ(p.char_at(78 - left, 6), 187);
    EXPECT_EQ(p.char_at(left, 19), 200);
  }
  // The window is gone afterwards.
  EXPECT_FALSE(testing_support::Picture::take().shows(cnc::language_text(tuner::TEXT_MISMATCH_TITLE)));
}

TEST_F(AdapterWindow, APassingAdapterShowsNoWindow) {
  bool waited_out = false;
  // The VGA stands in for the chosen EGA, so no key is asked for and an empty script is enough.
  EXPECT_EQ(run("EGA", {}, waited_out), "EGA");
  EXPECT_FALSE(waited_out);
  EXPECT_TRUE(pictures_.empty());
  host::video_bios_set(no_ega_bios(7, 0));
  // Nothing found (r 0) does not pass for a chosen CGA: the window offers CGA.
  EXPECT_EQ(run("CGA", {cnc::KEY_ENTER}, waited_out), "CGA");
  // Each run replaces pictures_, so this one picture belongs to the second run alone.
  EXPECT_EQ(pictures_.size(), 1u);
  EXPECT_TRUE(pictures_.front().shows(filled(tuner::TEXT_MISMATCH_TAKE, "CGA")));
}

}  // namespace
