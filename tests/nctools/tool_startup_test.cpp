// The start of the NC tools on the headless screen: the command line, the
// configuration, EDITVIDEO and the facilities, each failure's return code
// and starter, and what the tool's own step finds open.
#include "nctools/tool_startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/filesel.h"
#include "langfile_builder.h"
#include "library_state.h"
#include "program_start.h"
#include "testdir.h"

namespace {

using testing_support::write_file;

// Two different values, so the module number read back after a start shows which of the pair was
// taken: machine type 0 expects 13, otherwise 23.
constexpr int16_t TURNING = 13, MILLING = 23;
const std::string DEVICES_OFF = "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\n";

// One start of the tool and what it must leave behind. The defaults describe a start that fails
// early: no starter, step not run, machine type still -1.
struct Case {
  const char* what;
  std::vector<std::string> args;
  // Both files get the same text, so a difference in machine type can only come from the name on
  // the command line. With nullopt neither file is written.
  std::optional<std::string> knf;  // dnc.knf and fnc.knf hold this
  bool language = true;            // tool.spr is there
  // Handed to the launcher: the return code and the starter's name; none
  // when the start went through.
  std::optional<int> code;
  // Expected as the second argument of the launcher. It is "lobby", as given on the command line,
  // up to a missing configuration file, and "lintnc" in the cases that fail later.
  const char* starter = "";
  // Also true for some failing starts: a missing EDITVIDEO ends the start before the step, while a
  // wrong value or a missing language file ends it only afterwards.
  bool step_ran = false;  // the tool's own step ran
  int16_t machine = -1;   // machine type afterwards
};

class ToolStartup : public testing_support::LibraryTest {
 protected:
  testing_support::TestDir dir_;
};

TEST_F(ToolStartup, CommandLineConfigurationAndFacilitiesInTheirOrder) {
  const std::string text = DEVICES_OFF + "EDITVIDEO = TEXT\n";
  const std::vector<Case> cases = {
      {"turning", {"tool", "lobby", "dnc.knf"}, text, true, std::nullopt, "", true, 0},
      {"milling", {"tool", "lobby", "fnc.knf"}, text, true, std::nullopt, "", true, 1},
      {"only a lower-case d is turning", {"tool", "lobby", "Dnc.knf"}, text, true, std::nullopt, "", true, 1},
      {"a video mode that begins with TEXT", {"tool", "lobby", "dnc.knf"}, DEVICES_OFF + "EDITVIDEO = TEXTMODUS\n",
       true, std::nullopt, "", true, 0},
      {"too few arguments", {"tool", "lobby"}, text, true, cnc::RC_START_FAILED, "lobby", false, -1},
      {"no configuration file", {"tool", "lobby", "dnc.knf"}, std::nullopt, true, cnc::RC_CONFIG, "lobby", false,
       0},
      {"no EDITVIDEO", {"tool", "lobby", "dnc.knf"}, DEVICES_OFF, true, cnc::RC_CONFIG, "lintnc", false, 0},
      {"EDITVIDEO not TEXT", {"tool", "lobby", "fnc.knf"}, DEVICES_OFF + "EDITVIDEO = GRAFIK\n", true,
       cnc::RC_VIDEO, "lintnc", true, 1},
      {"EDITVIDEO with TEXT later on", {"tool", "lobby", "dnc.knf"}, DEVICES_OFF + "EDITVIDEO = VGATEXT\n", true,
       cnc::RC_VIDEO, "lintnc", true, 0},
      {"EDITVIDEO text in lower case", {"tool", "lobby", "dnc.knf"}, DEVICES_OFF + "EDITVIDEO = text\n", true,
       cnc::RC_VIDEO, "lintnc", true, 0},
      {"no language file", {"tool", "lobby", "dnc.knf"}, text, false, cnc::RC_LANGUAGE, "lintnc", true, 0},
  };
  testing_support::LangFileBuilder language;
  language.group(1, testing_support::LangFileBuilder::GR).text(1, "Text");
  for (const Case& c : cases) {
    // Library state outlives a case. Without the reset, "too few arguments" could see the machine
    // type of the case before instead of -1.
    testing_support::reset_library();
    // The cases share one directory, so files left by an earlier case would let "no configuration
    // file" and "no language file" start normally.
    std::remove("dnc.knf");
    std::remove("fnc.knf");
    std::remove("tool.spr");
    if (c.knf) {
      write_file("dnc.knf", *c.knf);
      write_file("fnc.knf", *c.knf);
    }
    if (c.language) language.write("tool.spr");

    // Empty means the step never ran, which a plain 0 could not tell from a step that found
    // nothing open.
    std::optional<uint16_t> open_in_step;
    nc::ToolStart tool{TURNING, MILLING, "tool", {}, [&] { open_in_step = cnc::facility_state(); }};
    // Both values differ from the library defaults that the next test expects, so the checks below
    // fail if the profile is not passed on.
    tool.profile.field_charset = cnc::FieldCharset::plain;
    tool.profile.file_select_style = cnc::FileSelectStyle::keep_case;
    const auto out = testing_support::run_headless([&](int argc, char** argv) { nc::start_tool(argc, argv, tool); },
                                                   c.args, nullptr);

    // The profile is given first, with the NC tools' variant.
    EXPECT_EQ(cnc::startup_profile().variant, cnc::LibraryVariant::nc_tools) << c.what;
    EXPECT_EQ(cnc::field_charset(), cnc::FieldCharset::plain) << c.what;
    EXPECT_EQ(cnc::file_select_style(), cnc::FileSelectStyle::keep_case) << c.what;
    EXPECT_EQ(cnc::machine_type(), c.machine) << c.what;
    // The tool's step comes after the configuration alone.
    EXPECT_EQ(open_in_step.has_value(), c.step_ran) << c.what;
    if (open_in_step) {
      // Compared for equality, not by mask: a language, video or window facility opened too early
      // would fail here.
      EXPECT_EQ(*open_in_step, cnc::FAC_CONFIG) << c.what;
    }
    if (c.code) {
      // ASSERT because the next check dereferences the result; a failure here also ends the
      // remaining cases.
      ASSERT_TRUE(out.started) << c.what;
      EXPECT_EQ(out.started->argv, (std::vector<std::string>{"lobby", c.starter, std::to_string(*c.code)}))
          << c.what;
    } else {
      EXPECT_FALSE(out.started) << c.what;
      const uint16_t wanted = cnc::FAC_CONFIG | cnc::FAC_LANGUAGE | cnc::FAC_VIDEO | cnc::FAC_WINDOWS;
      EXPECT_EQ(cnc::facility_state() & wanted, wanted) << c.what;
      // Needs its own check, since the masked comparison above ignores additional bits.
      EXPECT_FALSE(cnc::facility_state() & cnc::FAC_FRAME) << c.what;
      EXPECT_EQ(cnc::current_module(), c.machine == 0 ? TURNING : MILLING) << c.what;
    }
  }
}

TEST_F(ToolStartup, WithoutAStepOfItsOwnTheToolStartsAlike) {
  write_file("fnc.knf", DEVICES_OFF + "EDITVIDEO = TEXT\n");
  testing_support::LangFileBuilder language;
  language.group(1, testing_support::LangFileBuilder::GR).text(1, "Text");
  language.write("tool.spr");
  // The empty step must be skipped, not called, and the start must still reach the module number
  // and the open video facility.
  const nc::ToolStart tool{TURNING, MILLING, "tool", {}, nullptr};
  const auto out = testing_support::run_headless([&](int argc, char** argv) { nc::start_tool(argc, argv, tool); },
                                                 {"tool", "lobby", "fnc.knf"}, nullptr);
  EXPECT_FALSE(out.started);
  EXPECT_EQ(cnc::current_module(), MILLING);
  EXPECT_TRUE(cnc::facility_state() & cnc::FAC_VIDEO);
  // The library's defaults stay where the tool gives none.
  EXPECT_EQ(cnc::field_charset(), cnc::FieldCharset::german);
  EXPECT_EQ(cnc::file_select_style(), cnc::FileSelectStyle::upper_case);
}

}  // namespace
