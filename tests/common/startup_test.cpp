// Module table, start-up and teardown of the facilities, and the program
// chain (run_module and friends, which replace the process: those run in
// forked children whose PATH and current directory hold copies of the
// argv_dump helper under the module names).
#include "common/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/testing.h"
#include "host/dospath.h"
#include "host/fault.h"
#include "host/file.h"
#include "host/process.h"
#include "langfile_builder.h"
#include "replace_under_way.h"
#include "testdir.h"

namespace fs = std::filesystem;
using cnc::LibraryVariant;
using testing_support::LangFileBuilder;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

// Puts a line end after the last entry too, as the probe's output and the argument dump have it;
// join({"a", "b"}) gives "a\nb\n", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// A configuration file as a DOS machine wrote it: CRLF line ends.
std::string dos_text(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// ---- module table ------------------------------------------------------

struct CodeCase {
  const char* path;
  LibraryVariant variant;
  int16_t code;
};

// Each row starts from a reset and then sets its own profile, because the variant in the profile
// decides which table module_code_of_program searches. A name that matches no entry gives 1, the
// launcher's code.
TEST(ModuleTable, CodeOfProgramPath) {
  const auto S = LibraryVariant::standard;
  const auto N = LibraryVariant::nc_tools;
  // C:\CNC\TOOLBOOK.EXE is cut to TOOLBOOK.EXE after the last separator, and its first five
  // letters match "toolb" without regard to case, which gives 25. The lintnc entry stands for 13
  // and 23 in the name table, so a path leads to 13, the first of them.
  const CodeCase cases[] = {
      {"lobby", S, 1},
      {"C:\\CNC\\TOOLBOOK.EXE", S, 25},
      {"/usr/local/bin/toolbook", S, 25},
      {"toolb", S, 25},               // the first five letters are enough
      {"tool", S, 1},                 // fewer are not
      {"LINTNC.EXE", S, 13},          // the turning entry comes first
      {"lintnc", N, 13},
      {"ExamTag.Exe", S, 14},
      {"a:lathe", S, 11},             // ":" ends the drive part
      {"C:TUNER.EXE", S, 51},
      {"D:\\SIM\\Miller.EXE", S, 21},
      {"milljob", S, 22},
      {"turnjob.com", S, 12},
      {"GRINDER", S, 31},             // five letters match, the rest is not compared
      {"cycler", S, 32},
      {"WHEELBOOK.EXE", S, 35},
      {"tracer", S, 41},
      {"padmake", S, 42},
      {"XTR.EXE", S, 61},
      {"xtra", S, 61},                // xtr is compared on three letters
      {"xt", S, 1},
      {"drafter", S, 1},              // the older table's name for module 41
      {"DRAFTER.EXE", N, 41},
      {"tracer", N, 1},
      {"xtr", N, 1},                  // the older table has no module 61
      {"", S, 1},
      {"C:\\CNC\\", S, 1},
      {"LATH", S, 1},
      {"l@the", S, 1},
      {"LATHE\\other", S, 1},         // the file name is after the last separator
  };
  for (const auto& c : cases) {
    cnc::startup_reset();
    cnc::startup_set_profile({.variant = c.variant});
    EXPECT_EQ(cnc::module_code_of_program(c.path), c.code)
        << c.path << (c.variant == N ? " (NC tools table)" : "");
  }
  // The profile belongs to the whole process, so the last row's variant would otherwise reach the
  // tests that follow.
  cnc::startup_reset();
}

// The way back from code to name. The standard name is checked right after the reset, before a
// profile is set, which also pins the standard table as the default.
TEST(ModuleTable, NameOfCode) {
  struct Case {
    int16_t code;
    const char* standard;
    const char* nc_tools;
  };
  // Names and codes are not one to one: 23 gives "lintnc", but "lintnc" gives 13 again. The tables
  // differ at 41 and 61, and a code without an entry, such as 15 or -1, falls back to "lobby".
  const Case cases[] = {
      {1, "lobby", "lobby"},       {11, "lathe", "lathe"},     {12, "turnjob", "turnjob"},
      {13, "lintnc", "lintnc"},    {14, "examtag", "examtag"}, {21, "miller", "miller"},
      {22, "milljob", "milljob"},  {23, "lintnc", "lintnc"},   {24, "examtag", "examtag"},
      {25, "toolbook", "toolbook"}, {31, "grind", "grind"},    {32, "cycler", "cycler"},
      {35, "wheelbook", "wheelbook"}, {41, "tracer", "drafter"}, {42, "padmake", "padmake"},
      {51, "tuner", "tuner"},      {61, "xtr", "lobby"},       {0, "lobby", "lobby"},
      {-1, "lobby", "lobby"},      {15, "lobby", "lobby"},     {99, "lobby", "lobby"},
  };
  for (const auto& c : cases) {
    cnc::startup_reset();
    EXPECT_STREQ(cnc::module_name(c.code), c.standard) << c.code;
    cnc::startup_set_profile({.variant = LibraryVariant::nc_tools});
    EXPECT_STREQ(cnc::module_name(c.code), c.nc_tools) << c.code << " (NC tools table)";
  }
  cnc::startup_reset();
}

// ---- tablet drivers, return codes --------------------------------------

TEST(TabletDrivers, NameOfNumber) {
  const std::pair<int, const char*> cases[] = {
      {1, "SUMMCR1212"}, {2, "SUMMSKETCH"}, {3, "HPSKETCH"}, {4, "VIDEOGRAPH1"},
      {5, "NUMO2210-12"}, {6, "NUMO2205"}, {7, "MOUSE"},   {0, "MOUSE"},
      {8, "MOUSE"},      {-1, "MOUSE"},
  };
  for (const auto& [number, name] : cases) {
    // The old contents show that the name replaces the string and is not appended to it. The
    // function returns its own output argument, which the address comparison below checks.
    std::string out = "old";
    EXPECT_EQ(&cnc::tablet_driver_name(out, number), &out);
    EXPECT_EQ(out, name) << number;
  }
}

// An unknown name still stores 7, the number of MOUSE, so the number alone does not tell the two
// apart. The caller has to look at the result, which is 0 for a known name.
TEST(TabletDrivers, NumberOfName) {
  struct Case {
    const char* name;
    int number;
    bool known;
  };
  const Case cases[] = {
      {"SUMMCR1212", 1, true}, {"SUMMSKETCH", 2, true}, {"HPSKETCH", 3, true},
      {"VIDEOGRAPH1", 4, true}, {"NUMO2210-12", 5, true}, {"NUMO2205", 6, true},
      {"MOUSE", 7, true},      {"summcr1212", 7, false},  // names are case-sensitive
      {"HPSKETCH ", 7, false}, {"SUMMCR", 7, false},     {"", 7, false},
  };
  for (const auto& c : cases) {
    // A start value that no row expects proves that the number is written on the failing path as
    // well.
    int number = -5;
    int result = cnc::tablet_driver_number(number, c.name);
    EXPECT_EQ(result == 0, c.known) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

// Start-up reports the bit of the step that failed, and this table turns it into the code handed
// to the launcher. Bits without a code of their own give 101, and so does a value with two bits
// set, such as 0x0006.
TEST(StartupReturnCode, EachFailedBit) {
  const std::pair<uint16_t, int> cases[] = {
      {0, 0},        {cnc::FAC_CNC_PORT, 15}, {cnc::FAC_KEYBOARD, 15}, {cnc::FAC_TABLET, 7},
      {cnc::FAC_CONFIG, 103}, {cnc::FAC_LANGUAGE, 8}, {cnc::FAC_FRAME, 101},
      {cnc::FAC_VIDEO, 12}, {cnc::FAC_RESERVED_01, 101}, {cnc::FAC_WINDOWS, 101},
      {cnc::FAC_KEY_BUFFER, 101}, {cnc::FAC_CLOSE_FILES, 101}, {0x0006, 101},
  };
  for (const auto& [bit, code] : cases) EXPECT_EQ(cnc::startup_return_code(bit), code) << bit;
}

// ---- start-up and teardown with watched facilities ----------------------

// What the facility operations were asked to do, one line per call, and
// which of them are to fail.
std::vector<std::string> g_calls;
// Holds operation names as the watched operations pass them to failing(). A name put in here makes
// that operation report failure in its own convention, after its call has been noted.
std::set<std::string> g_failing;

void note(std::string call) { g_calls.push_back(std::move(call)); }
bool failing(const char* op) { return g_failing.count(op) != 0; }

// Starts from the default operations, so whatever is not replaced below, exec_program for one,
// keeps its real behaviour. The replacements share g_calls and g_failing, which is why a test that
// runs several cases has to clear both itself where it matters.
cnc::FacilityOps watched_ops() {
  cnc::FacilityOps ops = cnc::default_facility_ops();
  ops.keys_reset = [] { note("keys_reset"); };
  ops.serial_set_line = [](int port, uint16_t divisor, uint8_t line) {
    note("serial_set_line " + std::to_string(port) + " " + std::to_string(divisor) + " " +
         std::to_string(line));
    return 1;
  };
  ops.serial_open = [](int port, const cnc::SerialHandlers& h) {
    // The suffix " rx" records that a handler for received data was passed along, so the expected
    // call lists also check that the CNC port is opened with one.
    note("serial_open " + std::to_string(port) + (h.received_data ? " rx" : ""));
    // Success and failure are not coded alike among the operations: serial_open and
    // keyboard_load_file return 0 for a failure, tablet_open returns 0 for success, and frame_open
    // returns a bool.
    return failing("serial_open") ? 0 : 1;
  };
  ops.serial_close = [](int port) {
    note("serial_close " + std::to_string(port));
    return 1;
  };
  ops.serial_send = [](int port, uint8_t byte) {
    note("serial_send " + std::to_string(port) + " " + std::to_string(byte));
    return 1;
  };
  ops.tablet_open = [](std::string_view file, int driver, int port) {
    note("tablet_open " + std::string(file) + " " + std::to_string(driver) + " " +
         std::to_string(port));
    return failing("tablet_open") ? 1 : 0;
  };
  ops.tablet_close = [] { note("tablet_close"); };
  ops.keyboard_hook = [] { note("keyboard_hook"); };
  ops.keyboard_unhook = [] { note("keyboard_unhook"); };
  ops.keyboard_load_file = [](std::string_view name) {
    note("keyboard_load_file " + std::string(name));
    return failing("keyboard_load_file") ? 0 : 1;
  };
  ops.language_open = [](std::string_view name) {
    note("language_open " + std::string(name));
    // The braces turn both arms into int, so the lambda's deduced return type is int and not the
    // type of the constants.
    return failing("language_open") ? int{cnc::LANG_CANNOT_OPEN} : int{cnc::LANG_OK};
  };
  ops.language_close = [] { note("language_close"); };
  ops.screen_open = [](int clear, int code) {
    note("screen_open " + std::to_string(clear) + " " + std::to_string(code));
    // Passes the call on to the real screen_open, whose own check of the video code makes the
    // video step fail for the codes 0 and 2 in FirstFailingStep. No entry in g_failing is needed
    // for that.
    return cnc::screen_open(clear, code);
  };
  ops.screen_close = [](int clear) { note("screen_close " + std::to_string(clear)); };
  ops.windows_start = [] { note("windows_start"); };
  ops.windows_end = [] { note("windows_end"); };
  ops.frame_open = [] {
    note("frame_open");
    return !failing("frame_open");
  };
  ops.frame_close = [] { note("frame_close"); };
  return ops;
}

// Gives each test a fresh library state, watched operations and a directory of its own. Tests name
// their files without a path, so they depend on dir_ being the current directory while they run.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the watched operations are set. Tests that reset in the middle of a
    // loop follow the same order and install the operations again.
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    g_calls.clear();
    g_failing.clear();
  }
  void TearDown() override {
    // Leaves no open facility, profile or replaced operation behind for the next test in the
    // process.
    cnc::startup_reset();
    g_calls.clear();
    g_failing.clear();
  }
  // Writes a configuration file (CRLF lines) and returns its name.
  std::string config(const std::vector<std::string>& lines, const char* name = "TEST.KNF") {
    write_file(dir_.file(name), dos_text(lines));
    // Returns the bare name, not the path, so that the result can be passed straight to
    // module_startup as a configuration name.
    return name;
  }
  // The calls since the last look.
  std::vector<std::string> calls() {
    // Taking the list also empties it, so each check sees what happened since the one before. A
    // bare calls() in a test throws away the calls of the preparation.
    auto c = g_calls;
    g_calls.clear();
    return c;
  }
  std::string value(const char* key) {
    std::string v;
    // The marker keeps a key that is not in the store apart from a key with an empty value.
    return cnc::config_get(key, v) ? v : "<missing>";
  }

  TestDir dir_;
};

using Calls = std::vector<std::string>;

// The name in the call differs from the one on disk in case and in its separator, and still finds
// CNC/DNC.KNF. The comment line and the empty line are skipped, and blanks around the equals sign
// do not become part of key or value.
TEST_F(StartupTest, ConfigFoundInDosInstallation) {
  fs::create_directory(dir_.file("CNC"));
  write_file(dir_.file("CNC/DNC.KNF"), dos_text({
                                           "# Drehmaschine",
                                           "NCPFAD = C:\\CNC\\NC\\",
                                           "MASKDIR=MASK\\",
                                           "SPREXT = SPR",
                                           "",
                                       }));
  EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 13, 1, "cnc\\dnc.knf", std::nullopt), 0);
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG);
  EXPECT_EQ(value("NCPFAD"), "C:\\CNC\\NC\\");
  EXPECT_EQ(value("MASKDIR"), "MASK\\");
  EXPECT_EQ(value("SPREXT"), "SPR");
  EXPECT_EQ(value(cnc::CONFIG_VERSION_KEY), cnc::CONFIG_VERSION_VALUE);
  // The module code given to the start-up becomes the current module once all requested steps have
  // succeeded.
  EXPECT_EQ(cnc::current_module(), 13);
}

// Unlike the other facilities, an open configuration store does not make the step a no-op: a
// second file is added to what the first one brought. The count of 3 is A, B and the version
// entry.
TEST_F(StartupTest, ConfigIsReadOnEveryCallWithTheBit) {
  std::string first = config({"A = 1"}, "FIRST.KNF");
  std::string second = config({"B = 2"}, "SECOND.KNF");
  ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, first, std::nullopt), 0);
  ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, second, std::nullopt), 0);
  EXPECT_EQ(value("A"), "1");
  EXPECT_EQ(value("B"), "2");
  EXPECT_EQ(cnc::config_count(), 3);  // with the version entry, put in once

  // A further file that cannot be read fails the step; the store stays open.
  EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, "missing.knf", std::nullopt),
            cnc::FAC_CONFIG);
  // The bit stays set from the earlier successful calls, so the state alone does not show that the
  // last read failed; the result of module_startup does.
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG);
  EXPECT_EQ(value("A"), "1");
}

// No name, an empty name and a name that begins with 0x7F all mean that there is no file to read.
// The step succeeds, opens the store and puts in the version entry.
TEST_F(StartupTest, ConfigFileNamesThatNameNoFile) {
  const std::optional<std::string_view> names[] = {std::nullopt, std::string_view(""),
                                                   std::string_view("\x7F" "TEST.KNF")};
  config({"A = 1"});
  // A file of exactly this name exists and is well formed. If the leading 0x7F were taken as part
  // of a file name, the count below would be 2 instead of 1.
  write_file(dir_.file("\x7F" "TEST.KNF"), "A = 1\n");
  for (const auto& name : names) {
    cnc::startup_reset();
    EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, name, std::nullopt), 0);
    EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG);
    EXPECT_EQ(cnc::config_count(), 1);  // the version entry alone
  }
}

// A file that is missing and a file with a line that has no equals sign end the start-up in the
// same way. Line "B = 2" of the bad file is well formed, so one bad line is enough to fail the
// whole step.
TEST_F(StartupTest, ConfigFailures) {
  const std::vector<std::string> bad_file = {"A = 1", "just text", "B = 2"};
  config(bad_file, "BAD.KNF");
  for (const char* name : {"missing.knf", "BAD.KNF"}) {
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    g_calls.clear();
    EXPECT_EQ(cnc::module_startup(cnc::FACS_ALL, 25, 1, name, "toolbook"), cnc::FAC_CONFIG)
        << name;
    // Nothing after the configuration step ran; the current module stays.
    EXPECT_EQ(calls(), Calls{"keys_reset"}) << name;
    // The configuration bit is set even though its step failed, which differs from the language,
    // port and tablet steps, where a failure leaves the bit clear.
    EXPECT_EQ(cnc::facility_state(), cnc::FAC_KEY_BUFFER | cnc::FAC_CONFIG) << name;
    // Module 25 was asked for, but the code is taken over after the last step, so a failed
    // start-up keeps the launcher's 1.
    EXPECT_EQ(cnc::current_module(), 1) << name;
  }
}

// The installation's host settings (host.knf) name the host directory of
// each drive; the first start-up reads them, before anything else.
TEST_F(StartupTest, HostSettingsNameTheDrives) {
  // The canonical path is what the library's answers are compared with; without it a temporary
  // directory reached through a symbolic link would give a different spelling of the same place.
  const std::string here = fs::canonical(dir_.path()).string();
  struct Case {
    const char* file;  // nullptr: none
    std::vector<std::string> lines;
    uint16_t result;
    std::vector<std::pair<const char*, std::string>> paths;  // DOS path, host path ("@" the installation)
  } cases[] = {
      {"host.knf",
       {"# drives of this installation", "DRIVE_C = inst", "DRIVE_D=/srv/cnc/", "DRIVE_A = @/floppy",
        "COM1 = /dev/ttyS0", "DRIVE_e = lower", "DRIVE_CD = two", "DRIVE_F ="},
       0,
       {{"C:\\NC\\P.NC", "@/inst/NC/P.NC"}, {"\\P.NC", "@/inst/P.NC"}, {"D:\\P.NC", "/srv/cnc/P.NC"},
        {"A:\\P.NC", "@/floppy/P.NC"}, {"E:\\P.NC", ""}, {"F:\\P.NC", ""}, {"P.NC", "P.NC"}}},
      // Copied from DOS: upper case, CRLF.
      {"HOST.KNF", {"DRIVE_D = ."}, 0, {{"D:\\P.NC", "@/P.NC"}, {"C:\\P.NC", "/P.NC"}}},
      // None: C: is the host's root, a drive mapped before stays.
      {nullptr, {}, 0, {{"C:\\P.NC", "/P.NC"}, {"G:\\P.NC", "/mapped/P.NC"}}},
      // One that cannot be read whole stops the start-up, and the drives
      // stay as they were.
      {"host.knf", {"DRIVE_C = inst", "no equals sign"}, cnc::FAC_CONFIG,
       {{"C:\\P.NC", "/P.NC"}, {"G:\\P.NC", "/mapped/P.NC"}}},
  };
  // In the first row DRIVE_C = inst is relative and is taken from the installation, so C:\NC\P.NC
  // becomes inst/NC/P.NC there, and \P.NC without a drive goes to C: as well. The lower-case
  // letter, the two-letter key and the empty value map nothing, so E: and F: give an empty path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    cnc::startup_reset();
    // Each row begins with G: as its one mapping, set by hand, so the rows without usable settings
    // can show that a drive mapped before the start-up survives it.
    host::drive_unmap_all();
    host::drive_map('G', "/mapped");
    // Rows write the settings under either spelling. Both are removed, so that a file left by the
    // row before cannot be found in place of this row's.
    fs::remove(dir_.file("host.knf"));
    fs::remove(dir_.file("HOST.KNF"));
    if (c.file) {
      std::vector<std::string> lines = c.lines;
      for (std::string& l : lines) {
        // Puts the real installation directory in place of the first "@" of a line, since the
        // temporary directory is not known when the table is written.
        if (size_t at = l.find('@'); at != std::string::npos) l.replace(at, 1, here);
      }
      config(lines, c.file);
    }
    EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, std::nullopt, std::nullopt), c.result);
    for (const auto& [dos, host_path] : c.paths) {
      std::string expected = host_path;
      // Expected paths use the same "@" mark, but only at the start; "@/inst/P.NC" becomes the
      // canonical directory followed by /inst/P.NC.
      if (!expected.empty() && expected[0] == '@') expected = here + expected.substr(1);
      EXPECT_EQ(host::host_path_lexical(dos), expected) << dos;
    }
    // Read once: a later start-up neither reads it again nor forgets it.
    write_file(dir_.file("host.knf"), "DRIVE_C = elsewhere\n");
    // The file on disk is well formed by now, yet the row that failed has to fail again: the
    // outcome of the first read is kept, not only the drives it named.
    EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, std::nullopt, std::nullopt), c.result);
    if (!c.paths.empty() && c.result == 0) {
      // The first path of the row is enough to tell the two files apart. In the first row C: must
      // still lead to inst and not to elsewhere.
      std::string expected = c.paths[0].second;
      if (!expected.empty() && expected[0] == '@') expected = here + expected.substr(1);
      EXPECT_EQ(host::host_path_lexical(c.paths[0].first), expected);
    }
  }
  // A reset forgets the drives the settings named, and reads them anew.
  cnc::startup_reset();
  // No start-up has run since the reset, so D:, which rows of the table had named, leads nowhere.
  EXPECT_EQ(host::host_path_lexical("D:\\P.NC"), "");
  EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, std::nullopt, std::nullopt), 0);
  // The file still on disk is the one the loop wrote last, DRIVE_C = elsewhere, and after the
  // reset the next start-up does read it.
  EXPECT_EQ(host::host_path_lexical("C:\\P.NC"), here + "/elsewhere/P.NC");
  cnc::startup_reset();
  EXPECT_EQ(host::host_path_lexical("C:\\P.NC"), "/P.NC");
  // Drops G:, which the test mapped itself, so that later tests begin without drives.
  host::drive_unmap_all();
}

// A full start-up opens every facility in the fixed order, and teardown
// closes them in its own order.
TEST_F(StartupTest, AllFacilitiesInOrderAndTeardown) {
  // The keys turn into the calls below: SUMMSKETCH is driver 2, and KBDDATEI without an extension
  // gets .tkl because the module is 25.
  std::string knf = config({"CNCPORT = 1", "TABLPORT = 2", "TABLTREIBER = SUMMSKETCH",
                            "TABLDAT = TAB.DAT", "KBDDATEI = CNC"});
  // Has to come before the start-up, since the port step sends the mode byte as soon as the port
  // is open; type 1 makes it 5.
  cnc::set_machine_type(1);
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 25, 1, knf, "toolbook"), 0);
  // The key buffer is emptied twice, as the first step and again after the last one. The CNC port
  // is given its line before it is opened, and divisor 12 with line control 3 is 9600 baud, eight
  // data bits, no parity and one stop bit.
  EXPECT_EQ(calls(), (Calls{
                         "keys_reset",
                         "language_open toolbook.spr",
                         "serial_set_line 1 12 3",
                         "serial_open 1 rx",
                         "serial_send 1 5",
                         "tablet_open TAB.DAT 2 2",
                         "keyboard_hook",
                         "keyboard_load_file CNC.tkl",
                         "screen_open 1 1",
                         "windows_start",
                         "frame_open",
                         "keys_reset",
                     }));
  EXPECT_EQ(cnc::facility_state(), cnc::FACS_ALL);
  EXPECT_EQ(cnc::current_module(), 25);
  EXPECT_EQ(cnc::cnc_port(), 1);
  EXPECT_EQ(cnc::tablet_port(), 2);

  cnc::module_teardown(cnc::FACS_LAUNCHER_END);
  // The mode byte 0 goes out while the port is still open, so it must stand before serial_close.
  // The frame is closed before the window manager and the window manager before the screen, the
  // reverse of how they were opened.
  EXPECT_EQ(calls(), (Calls{
                         "keyboard_unhook",
                         "serial_send 1 0",
                         "serial_close 1",
                         "tablet_close",
                         "frame_close",
                         "windows_end",
                         "screen_close 1",
                         "language_close",
                     }));
  // The configuration-file hook and the last empty hook are never closed.
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_RESERVED_01 | cnc::FAC_RESERVED_200);
  // Teardown empties the store completely, the version entry included, and sets both port numbers
  // back to 0.
  EXPECT_EQ(cnc::config_count(), 0);
  EXPECT_EQ(cnc::cnc_port(), 0);
  EXPECT_EQ(cnc::tablet_port(), 0);
}

TEST_F(StartupTest, SecondStartUpOpensNothingTwice) {
  // TABLDAT is present but empty here, which is enough for the tablet to be opened;
  // TabletFromItsKeys shows the default name it then gets.
  std::string knf = config({"CNCPORT = 2", "TABLPORT = 1", "TABLTREIBER = HPSKETCH",
                            "TABLDAT = ", "KBDDATEI = CNC"});
  cnc::set_machine_type(0);
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 13, 1, knf, "lintnc"), 0);
  calls();
  // No configuration name is given this time, and the store from the first call still supplies the
  // values. The machine type 0 set above accounts for the mode byte 3.
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 13, 1, std::nullopt, "lintnc"), 0);
  // Only the mode byte goes out again, and the key buffer is emptied once.
  EXPECT_EQ(calls(), (Calls{"serial_send 2 3", "keys_reset"}));
  EXPECT_EQ(cnc::facility_state(), cnc::FACS_ALL);
}

TEST_F(StartupTest, TeardownBeforeReplacementLeavesTheFrame) {
  // Port 0 keeps the CNC port closed, and without tablet keys no tablet is opened, so the test is
  // about the screen side alone.
  std::string knf = config({"CNCPORT = 0"});
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 25, 1, knf, "toolbook"), 0);
  calls();
  cnc::module_teardown(cnc::FACS_BEFORE_REPLACE);
  Calls c = calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "frame_close"), 0);
  // The set used before a replacement omits the frame, so its bit stays next to the two that no
  // teardown clears.
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_FRAME | cnc::FAC_RESERVED_01 | cnc::FAC_RESERVED_200);

  // The frame is closed only while the window manager is open.
  cnc::module_teardown(cnc::FAC_FRAME);
  // The window manager went with the teardown above. The request for the frame alone therefore
  // makes no call, and its bit stays set too.
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(cnc::facility_state() & cnc::FAC_FRAME, cnc::FAC_FRAME);
}

// One profile gives every switch of a program; a reset gives the
// library's defaults back to each module that keeps one.
TEST(ProgramProfile, ReachesItsModulesAndAResetGivesTheDefaultsBack) {
  // The profile is pushed to the modules that keep a switch of their own, so each switch is read
  // back through its own module here and not from the profile.
  cnc::startup_reset();
  cnc::startup_set_profile({.variant = LibraryVariant::nc_tools,
                            .field_charset = cnc::FieldCharset::plain,
                            .file_select_style = cnc::FileSelectStyle::keep_case});
  EXPECT_STREQ(cnc::module_name(41), "drafter");
  EXPECT_EQ(cnc::field_charset(), cnc::FieldCharset::plain);
  EXPECT_EQ(cnc::file_select_style(), cnc::FileSelectStyle::keep_case);
  cnc::startup_reset();
  EXPECT_EQ(cnc::startup_profile().variant, LibraryVariant::standard);
  EXPECT_FALSE(cnc::startup_profile().terminal);
  EXPECT_STREQ(cnc::module_name(41), "tracer");
  EXPECT_EQ(cnc::field_charset(), cnc::FieldCharset::german);
  EXPECT_EQ(cnc::file_select_style(), cnc::FileSelectStyle::upper_case);
}

// The counterpart of the case above: the window manager is open, so the frame can be closed by
// itself, and just its bit goes.
TEST_F(StartupTest, FrameClosedAlone) {
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 25, 1, std::nullopt, std::nullopt), 0);
  const uint16_t before = cnc::facility_state();
  ASSERT_TRUE(before & cnc::FAC_FRAME);
  calls();
  cnc::module_teardown(cnc::FAC_FRAME);
  EXPECT_EQ(calls(), Calls{"frame_close"});
  EXPECT_EQ(cnc::facility_state(), before & ~cnc::FAC_FRAME);
}

// With the NC tools variant the frame bit is set and cleared as usual, but neither operation is
// called. Code that tests the bit therefore works the same for both variants.
TEST_F(StartupTest, NcToolsHaveAnEmptyFrameStep) {
  cnc::startup_set_profile({.variant = LibraryVariant::nc_tools});
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 13, 1, std::nullopt, std::nullopt), 0);
  Calls c = calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "frame_open"), 0);
  EXPECT_TRUE(cnc::facility_state() & cnc::FAC_FRAME);
  cnc::module_teardown(cnc::FACS_LAUNCHER_END);
  c = calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "frame_close"), 0);
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_RESERVED_01 | cnc::FAC_RESERVED_200);
}

// The first failing step ends start-up with its bit; what was opened before
// stays open until the error exit's teardown.
TEST_F(StartupTest, FirstFailingStep) {
  struct Case {
    // A row either names an operation that is told to fail or leaves this null and fails through
    // the video code.
    const char* failing_op;  // nullptr: none of the watched operations
    int16_t video;
    uint16_t bit;
    int return_code;
    const char* last_call;
    uint16_t open_after;
    const char* closing_call;  // teardown closes the failed facility too
  };
  // The facilities open before the CNC port step. The rows add to it in start-up order, so each
  // open_after is the set of steps completed before the failing one.
  const uint16_t before_port = cnc::FAC_KEY_BUFFER | cnc::FAC_CONFIG | cnc::FAC_LANGUAGE;
  // The keyboard row is the exception: the hook is in place before the key file is loaded, so the
  // bit is set although the step failed, and teardown has to take the hook out again.
  // FAC_RESERVED_01 is set between keyboard and video, which is why it first appears in the video
  // rows.
  const Case cases[] = {
      {"language_open", 1, cnc::FAC_LANGUAGE, 8, "language_open toolbook.spr",
       cnc::FAC_KEY_BUFFER | cnc::FAC_CONFIG, nullptr},
      {"serial_open", 1, cnc::FAC_CNC_PORT, 15, "serial_open 1 rx", before_port, nullptr},
      {"tablet_open", 1, cnc::FAC_TABLET, 7, "tablet_open table.dat 1 2",
       before_port | cnc::FAC_CNC_PORT, nullptr},
      {"keyboard_load_file", 1, cnc::FAC_KEYBOARD, 15, "keyboard_load_file KEYS\\CNC.tkl",
       before_port | cnc::FAC_CNC_PORT | cnc::FAC_TABLET | cnc::FAC_KEYBOARD, "keyboard_unhook"},
      {nullptr, 0, cnc::FAC_VIDEO, 12, "screen_open 1 0",
       before_port | cnc::FAC_CNC_PORT | cnc::FAC_TABLET | cnc::FAC_KEYBOARD |
           cnc::FAC_RESERVED_01,
       nullptr},
      {nullptr, 2, cnc::FAC_VIDEO, 12, "screen_open 1 2",
       before_port | cnc::FAC_CNC_PORT | cnc::FAC_TABLET | cnc::FAC_KEYBOARD |
           cnc::FAC_RESERVED_01,
       nullptr},
      {"frame_open", 1, cnc::FAC_FRAME, 101, "frame_open",
       before_port | cnc::FAC_CNC_PORT | cnc::FAC_TABLET | cnc::FAC_KEYBOARD |
           cnc::FAC_RESERVED_01 | cnc::FAC_VIDEO | cnc::FAC_WINDOWS,
       nullptr},
  };
  std::string knf = config({"CNCPORT = 1", "TABLPORT = 2", "TABLTREIBER = SUMMCR1212",
                            "TABLDAT =", "KBDDATEI = KEYS\\CNC"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_call);
    // The reset drops what the row before left open; otherwise its steps would count as done, and
    // the calls expected here would not be made.
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    g_failing.clear();
    if (c.failing_op) g_failing.insert(c.failing_op);
    g_calls.clear();
    uint16_t result = cnc::module_startup(cnc::FACS_ALL, 25, c.video, knf, "toolbook");
    EXPECT_EQ(result, c.bit);
    EXPECT_EQ(cnc::startup_return_code(result), c.return_code);
    Calls made = calls();
    ASSERT_FALSE(made.empty());
    // The failing call has to be the last one, which proves that no later step ran. For the port
    // this also means that no mode byte is sent after a refused open.
    EXPECT_EQ(made.back(), c.last_call);
    EXPECT_EQ(cnc::facility_state(), c.open_after);
    EXPECT_EQ(cnc::current_module(), 1);
    // The key asks for port 1, but the number is kept only for a port that is really open, so code
    // that sends to cnc_port() finds 0.
    if (c.bit == cnc::FAC_CNC_PORT) {
      EXPECT_EQ(cnc::cnc_port(), 0);
    }
    if (c.bit == cnc::FAC_TABLET) {
      EXPECT_EQ(cnc::tablet_port(), 0);
    }
    // The error exit's teardown closes all of it.
    cnc::module_teardown(cnc::FACS_BEFORE_REPLACE);
    // The two reserved bits are masked out because no teardown clears them, and the rows differ in
    // whether they were reached.
    EXPECT_EQ(cnc::facility_state() & ~(cnc::FAC_RESERVED_01 | cnc::FAC_RESERVED_200), 0);
    if (c.closing_call) {
      Calls closing = calls();
      EXPECT_EQ(std::count(closing.begin(), closing.end(), c.closing_call), 1);
    }
  }
}

// A value of 0 or a missing key means no port. In the other rows a value whose first character is
// above '1' gives port 2 and the rest give port 1: "A" sorts after the digits and gives 2, while
// "/" is the character just below '0' and gives 1.
TEST_F(StartupTest, CncPortFromItsKey) {
  struct Case {
    const char* line;  // nullptr: no CNCPORT key
    int port;
  };
  const Case cases[] = {
      {nullptr, 0}, {"CNCPORT = 0", 0}, {"CNCPORT = 1", 1}, {"CNCPORT = 2", 2},
      {"CNCPORT = 3", 2}, {"CNCPORT = 9", 2}, {"CNCPORT = A", 2}, {"CNCPORT = /", 1},
      {"CNCPORT =", 1},  // nothing is below "0" as well
      {"CNCPORT = 1x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "no key");
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    std::string knf = config(c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    g_calls.clear();
    ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_CNC_PORT, 1, 1, knf, std::nullopt),
              0);
    EXPECT_EQ(cnc::cnc_port(), c.port);
    // Having no port is a success without a trace: no call is made and the bit stays clear, so
    // teardown has nothing to close.
    if (c.port == 0) {
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG);
    } else {
      const std::string p = std::to_string(c.port);
      // The last byte is 1 because no machine type has been set since the reset.
      EXPECT_EQ(calls(), (Calls{"serial_set_line " + p + " 12 3", "serial_open " + p + " rx",
                                "serial_send " + p + " 1"}));
      EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG | cnc::FAC_CNC_PORT);
    }
  }
}

TEST_F(StartupTest, CncPortNeedsTheOpenStore) {
  cnc::config_add("CNCPORT", "1");  // in the store, but the store is not open
  // The step succeeds with no port opened. The key is read only while the configuration bit is
  // set, whatever the store holds.
  ASSERT_EQ(cnc::module_startup(cnc::FAC_CNC_PORT, 1, 1, std::nullopt, std::nullopt), 0);
  EXPECT_EQ(cnc::cnc_port(), 0);
  EXPECT_TRUE(calls().empty());
}

// Type 0 sends 3, type 1 sends 5, and the other values tried, -1 and 2, send 1. These are the
// bytes sent on opening; teardown sends 0.
TEST_F(StartupTest, CncModeByteFollowsTheMachineType) {
  const std::pair<int16_t, int> cases[] = {{0, 3}, {1, 5}, {-1, 1}, {2, 1}};
  std::string knf = config({"CNCPORT = 2"});
  for (const auto& [type, byte] : cases) {
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    cnc::set_machine_type(type);
    g_calls.clear();
    ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_CNC_PORT, 1, 1, knf, std::nullopt),
              0);
    // The mode byte is the final call of the port step, after setting the line and opening, so
    // looking at the last entry is enough.
    EXPECT_EQ(calls().back(), "serial_send 2 " + std::to_string(byte)) << type;
  }
}

// A tablet needs all three keys, a port other than 0 and one of the drivers 1 to 4. The drivers 5
// to 7 and names the table does not know open nothing.
TEST_F(StartupTest, TabletFromItsKeys) {
  struct Case {
    std::vector<std::string> lines;
    const char* open_call;  // nullptr: no tablet is opened
    int port;
  };
  // TABLPORT = 3 ends up as port 2 and TABLPORT = 12 as port 1, as with the CNC port. An empty
  // TABLDAT stands for table.dat, but leaving the key out means no tablet at all.
  const Case cases[] = {
      {{"TABLPORT = 1", "TABLTREIBER = SUMMCR1212", "TABLDAT = C:\\CNC\\TABLE.DAT"},
       "tablet_open C:\\CNC\\TABLE.DAT 1 1", 1},
      {{"TABLPORT = 2", "TABLTREIBER = VIDEOGRAPH1", "TABLDAT ="}, "tablet_open table.dat 4 2", 2},
      {{"TABLPORT = 3", "TABLTREIBER = HPSKETCH", "TABLDAT = T.DAT"}, "tablet_open T.DAT 3 2", 2},
      {{"TABLPORT = 12", "TABLTREIBER = SUMMSKETCH", "TABLDAT = T.DAT"},
       "tablet_open T.DAT 2 1", 1},
      {{"TABLPORT = 0", "TABLTREIBER = SUMMCR1212", "TABLDAT = T.DAT"}, nullptr, 0},
      {{"TABLPORT = 1", "TABLTREIBER = NUMO2210-12", "TABLDAT = T.DAT"}, nullptr, 0},
      {{"TABLPORT = 1", "TABLTREIBER = NUMO2205", "TABLDAT = T.DAT"}, nullptr, 0},
      {{"TABLPORT = 1", "TABLTREIBER = MOUSE", "TABLDAT = T.DAT"}, nullptr, 0},
      {{"TABLPORT = 1", "TABLTREIBER = summcr1212", "TABLDAT = T.DAT"}, nullptr, 0},
      {{"TABLPORT = 1", "TABLTREIBER = SUMMCR1212"}, nullptr, 0},
      {{"TABLTREIBER = SUMMCR1212", "TABLDAT = T.DAT"}, nullptr, 0},
      {{"TABLPORT = 1", "TABLDAT = T.DAT"}, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[0] + " / " + c.lines.back());
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    std::string knf = config(c.lines);
    g_calls.clear();
    // No tablet is no failure.
    ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_TABLET, 1, 1, knf, std::nullopt), 0);
    EXPECT_EQ(cnc::tablet_port(), c.port);
    if (c.open_call) {
      EXPECT_EQ(calls(), Calls{c.open_call});
      EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG | cnc::FAC_TABLET);
    } else {
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG);
    }
  }
}

// TASTPORT switches the keyboard off when its value starts with 0, so "01" does so as well; a
// missing key leaves it on. Without a usable KBDDATEI the keyboard is hooked but no key file is
// loaded.
TEST_F(StartupTest, KeyboardFromItsKeys) {
  struct Case {
    std::vector<std::string> lines;
    int16_t module;
    Calls expected;
  };
  // The module picks the default extension: 0, 25, 35 and 51 take .tkl here, while 1, 13 and 52
  // take .tgr. Only a dot in the last part of the path counts as an extension, so KEYS.D\CNC still
  // gets one; a name ending in a dot means no extension and loses the dot.
  const Case cases[] = {
      {{"TASTPORT = 0", "KBDDATEI = CNC"}, 13, {}},
      {{"TASTPORT = 01", "KBDDATEI = CNC"}, 13, {}},
      {{"TASTPORT = 1", "KBDDATEI = CNC"}, 13, {"keyboard_hook", "keyboard_load_file CNC.tgr"}},
      {{"KBDDATEI = CNC"}, 1, {"keyboard_hook", "keyboard_load_file CNC.tgr"}},
      {{"KBDDATEI = CNC"}, 51, {"keyboard_hook", "keyboard_load_file CNC.tkl"}},
      {{"KBDDATEI = CNC"}, 25, {"keyboard_hook", "keyboard_load_file CNC.tkl"}},
      {{"KBDDATEI = CNC"}, 35, {"keyboard_hook", "keyboard_load_file CNC.tkl"}},
      {{"KBDDATEI = CNC"}, 0, {"keyboard_hook", "keyboard_load_file CNC.tkl"}},
      {{"KBDDATEI = CNC"}, 52, {"keyboard_hook", "keyboard_load_file CNC.tgr"}},
      {{"KBDDATEI = CNC.KEY"}, 51, {"keyboard_hook", "keyboard_load_file CNC.KEY"}},
      {{"KBDDATEI = CNC."}, 51, {"keyboard_hook", "keyboard_load_file CNC"}},
      {{"KBDDATEI = ..\\KEYS\\CNC"}, 13,
       {"keyboard_hook", "keyboard_load_file ..\\KEYS\\CNC.tgr"}},
      {{"KBDDATEI = KEYS.D\\CNC"}, 13, {"keyboard_hook", "keyboard_load_file KEYS.D\\CNC.tgr"}},
      {{"KBDDATEI ="}, 13, {"keyboard_hook"}},
      {{"TASTPORT = 1"}, 13, {"keyboard_hook"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back() + " module " + std::to_string(c.module));
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    std::string knf = config(c.lines);
    g_calls.clear();
    ASSERT_EQ(
        cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_KEYBOARD, c.module, 1, knf, std::nullopt),
        0);
    EXPECT_EQ(calls(), c.expected);
    // The expected calls also decide the state: no hook means no bit, and then the teardown below
    // must not unhook anything.
    const uint16_t keyboard = c.expected.empty() ? 0 : cnc::FAC_KEYBOARD;
    EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG | keyboard);
    cnc::module_teardown(cnc::FAC_KEYBOARD);
    EXPECT_EQ(calls(), c.expected.empty() ? Calls{} : Calls{"keyboard_unhook"});
  }
}

// The name is the base, a dot and the value of SPREXT, or spr when the key or the store is
// missing: "vuvizi" with SPREXT = ENG gives vuvizi.ENG. A base that is absent, empty or begins
// with 0x7F asks for no language file, and that is no failure.
TEST_F(StartupTest, LanguageFileName) {
  struct Case {
    std::vector<std::string> lines;  // empty: FAC_CONFIG not opened
    std::optional<std::string_view> base;
    const char* open_call;  // nullptr: no language file is opened
  };
  const Case cases[] = {
      {{}, "vuvizi", "language_open vuvizi.spr"},
      {{"SPREXT = ENG"}, "vuvizi", "language_open vuvizi.ENG"},
      {{"OTHER = 1"}, "tuner", "language_open tuner.spr"},
      {{"SPREXT = ENG"}, "SPR\\tuner", "language_open SPR\\tuner.ENG"},
      {{"SPREXT = ENG"}, std::nullopt, nullptr},
      {{"SPREXT = ENG"}, "", nullptr},
      {{"SPREXT = ENG"}, "\x7F" "tuner", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_call ? c.open_call : "no file");
    cnc::startup_reset();
    cnc::startup_set_facility_ops(watched_ops());
    uint16_t flags = cnc::FAC_LANGUAGE;
    // Declared outside the if, so that the string is still alive when module_startup looks at it;
    // it stays empty for the row that does not open the configuration.
    std::optional<std::string> knf;
    if (!c.lines.empty()) {
      knf = config(c.lines);
      flags |= cnc::FAC_CONFIG;
    }
    g_calls.clear();
    ASSERT_EQ(cnc::module_startup(flags, 1, 1, knf, c.base), 0);
    const uint16_t language = c.open_call ? cnc::FAC_LANGUAGE : 0;
    EXPECT_EQ(calls(), c.open_call ? Calls{c.open_call} : Calls{});
    // Only the language bit is compared, because the configuration bit depends on whether the row
    // has lines.
    EXPECT_EQ(cnc::facility_state() & cnc::FAC_LANGUAGE, language);
  }
}

TEST_F(StartupTest, LanguageExtensionOnlyFromTheOpenStore) {
  cnc::config_add("SPREXT", "ENG");  // in the store, but the store is not open
  // The store holds ENG, but without the configuration bit it is not consulted, and the default
  // extension is used.
  ASSERT_EQ(cnc::module_startup(cnc::FAC_LANGUAGE, 1, 1, std::nullopt, "lintnc"), 0);
  EXPECT_EQ(calls(), Calls{"language_open lintnc.spr"});
}

// The steps build on each other without a reset. Only the codes above 1 replace the current
// module, so 1 and -3 leave the 25 in place, and 13 then takes over.
TEST_F(StartupTest, CurrentModule) {
  const std::pair<int16_t, int16_t> steps[] = {{0, 1}, {1, 1}, {25, 25}, {1, 25}, {-3, 25},
                                               {13, 13}};
  for (const auto& [module, current] : steps) {
    ASSERT_EQ(cnc::module_startup(cnc::FAC_KEY_BUFFER, module, 1, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(cnc::current_module(), current) << module;
  }
}

// The hidden files of the current directory.
std::vector<std::string> hidden_files() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  // A directory is listed in no defined order, so the names are sorted to let two lists be
  // compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

// A stop in the middle of rewriting a file of the installation leaves the
// new contents' temporary behind; the next program start removes it. What
// another program is still writing, and hidden files of other names, stay.
TEST_F(StartupTest, StartUpRemovesTheTemporariesAStopLeftBehind) {
  write_file("FNC.KNF", "A = 1\n");
  // The rewrite stops before the rename, so FNC.KNF still holds A = 1 and the new contents sit in
  // one hidden file beside it. The value read at the end confirms that the old contents survived.
  ASSERT_EQ(testing_support::replace_stopped_before_rename("FNC.KNF", "A = 2\n"), 99);
  ASSERT_EQ(hidden_files().size(), 1u);

  // Has to stay in scope until after the start-up: its temporary is to be spared because the
  // rewrite is still under way.
  const testing_support::ReplaceUnderWay writer("DNC.KNF", "B = 1\n");
  ASSERT_TRUE(writer.started());
  std::vector<std::string> kept;
  for (const std::string& name : hidden_files()) {
    // Picks out the writer's temporary by its prefix, which separates it from the one left for
    // FNC.KNF.
    if (name.rfind(".DNC.KNF.", 0) == 0) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  // Shares the beginning ".FNC.KNF." with a real temporary but not the rest of its form, so
  // matching on the prefix alone would remove it wrongly.
  write_file(".FNC.KNF.bak", "not a temporary of ours");
  kept.push_back(".FNC.KNF.bak");
  std::sort(kept.begin(), kept.end());

  EXPECT_EQ(cnc::module_startup(cnc::FAC_CONFIG, 1, 1, "FNC.KNF", std::nullopt), 0);
  EXPECT_EQ(value("A"), "1");
  EXPECT_EQ(hidden_files(), kept);
}

// One stream is open for reading and one for writing, and neither is handed to the teardown. The
// File objects themselves report afterwards that they are closed.
TEST_F(StartupTest, CloseFilesClosesEveryStream) {
  write_file(dir_.file("DATA.TXT"), "x");
  host::File a = host::File::open("DATA.TXT", host::Mode::read);
  host::File b = host::File::open("NEW.TXT", host::Mode::write);
  ASSERT_TRUE(a.is_open());
  ASSERT_TRUE(b.is_open());
  cnc::module_teardown(cnc::FAC_CONFIG);  // without the bit: left open
  EXPECT_TRUE(a.is_open());
  cnc::module_teardown(cnc::FAC_CLOSE_FILES);
  EXPECT_FALSE(a.is_open());
  EXPECT_FALSE(b.is_open());
}

// ---- the program chain ---------------------------------------------------

struct ChildRun {
  // The value -1 remains when the fork or the wait fails, so it cannot be confused with something
  // the child returned.
  int status = -1;   // exit status, or 128 + signal
  std::string dump;  // what the started program wrote to ARGV_DUMP_FILE
  std::string out;   // standard output of the child
};

// Runs body in a forked child with its standard output to a file, in the
// work directory and with PATH = the bin directory.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cnc::startup_reset();
    fs::create_directory(bin_);
    fs::create_directory(work_);
  }
  void TearDown() override { cnc::startup_reset(); }

  // argv_dump under a module's name, in the bin directory (PATH) or the
  // work directory (the current directory of the child).
  void program(const std::string& name, bool in_path = true) {
    // A link is enough, since the helper reports the name it was started under. A program placed
    // in the work directory is not on PATH and can be found only through the current directory.
    fs::create_symlink(TEST_HELPER_DIR "/argv_dump", (in_path ? bin_ : work_) / name);
  }

  // The body normally does not return, because it replaces the process or exits. The reserved
  // statuses tell what went wrong: 97 for the preparation in the child, 98 for a body that came
  // back.
  ChildRun run(const std::function<void()>& body) {
    const std::string dump = dir_.file("dump.txt");
    const std::string out = dir_.file("out.txt");
    // The started program writes this file, and a case may start none. Without the removal the
    // dump of the run before would pass for this one's.
    fs::remove(dump);
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Descriptor 1 itself is redirected, not the stream, so the redirection also holds for the
      // program that replaces the child.
      if (fd < 0 || dup2(fd, 1) < 0 || chdir(work_.c_str()) != 0) _exit(97);
      ::close(fd);
      setenv("PATH", bin_.c_str(), 1);
      setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
      // Keeps a setting from the environment of the test run from reaching the helper.
      unsetenv("ARGV_DUMP_EXIT");
      body();
      // Leaves without the exit handlers and stream flushing inherited from the test process,
      // which belong to the parent.
      _exit(98);  // the body was to end the process
    }
    ChildRun r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Read after the child has ended, so the contents are complete. Where no program was started
    // the result is compared with an empty string.
    r.dump = read_file(dump);
    r.out = read_file(out);
    return r;
  }

  // What argv_dump writes for one start in the work directory.
  std::string started(const std::vector<std::string>& argv) {
    // The directory is made canonical because the started program reports the resolved path. The
    // closing "--" ends one start, so a second start would make the dump longer and fail the
    // comparison.
    return "cwd=" + fs::canonical(work_).string() + "\n" + join(argv) + "--\n";
  }

  TestDir dir_{false};
  // Initialised from dir_, and members are initialised in the order of their declaration, so dir_
  // has to stay above these two.
  fs::path bin_ = dir_.path() / "bin";
  fs::path work_ = dir_.path() / "work";
};

// One hand-over: who starts, which programs exist, what is called, and what the started program or
// the error message then shows.
struct ChainCase {
  const char* what;
  int16_t current;                 // current module of the starter
  std::vector<std::string> programs;  // argv_dump copies along PATH
  std::function<void()> call;
  int status;
  std::vector<std::string> argv;   // what the started program received; empty: nothing started
  std::string out;
};

TEST_F(ChainTest, CommandLineConvention) {
  using cnc::run_module;
  using cnc::run_program_by_name;
  // The usual vector is the program, the starter's name and the code. Modules 13 and 14 get
  // dnc.knf and 23 and 24 fnc.knf in place of the code, even when one is given, as with 9 for
  // module 14; module 61 and programs started by name get no arguments. A missing program starts
  // the launcher with "  4", and if that is missing too, the process prints both numbers and exits
  // with 2.
  const ChainCase cases[] = {
      {"launcher starts the tool book", 1, {"toolbook", "lobby"}, [] { run_module(25, 0); }, 0,
       {"toolbook", "lobby", "0"}, ""},
      {"converter, turning", 1, {"lintnc"}, [] { run_module(13, 0); }, 0,
       {"lintnc", "lobby", "dnc.knf"}, ""},
      {"exam tagger, turning", 1, {"examtag"}, [] { run_module(14, 9); }, 0,
       {"examtag", "lobby", "dnc.knf"}, ""},
      {"converter, milling", 1, {"lintnc"}, [] { run_module(23, 0); }, 0,
       {"lintnc", "lobby", "fnc.knf"}, ""},
      {"exam tagger, milling", 1, {"examtag"}, [] { run_module(24, 0); }, 0,
       {"examtag", "lobby", "fnc.knf"}, ""},
      {"additional module without arguments", 1, {"xtr"}, [] { run_module(61, 3); }, 0,
       {"xtr"}, ""},
      {"simulator", 1, {"lathe"}, [] { run_module(11, 0); }, 0, {"lathe", "lobby", "0"}, ""},
      {"module back to the launcher", 25, {"lobby"}, [] { run_module(1, 0); }, 0,
       {"lobby", "toolbook", "0"}, ""},
      {"module fails to the launcher", 13, {"lobby"}, [] { run_module(1, 101); }, 0,
       {"lobby", "lintnc", "101"}, ""},
      {"unknown code starts the launcher", 25, {"lobby"}, [] { run_module(77, 5); }, 0,
       {"lobby", "toolbook", "5"}, ""},
      {"missing module: launcher with 4", 13, {"lobby"}, [] { run_module(25, 0); }, 0,
       {"lobby", "lintnc", "  4"}, ""},
      {"by name", 25, {"miller"}, [] { run_program_by_name("miller", 0); }, 0, {"miller"}, ""},
      {"by name, missing", 51, {"lobby"}, [] { run_program_by_name("starter", 3); }, 0,
       {"lobby", "tuner", "  4"}, ""},
      {"launcher missing as well", 25, {}, [] { run_module(21, 7); }, 2, {}, "Error:   4 7\n"},
      {"launcher itself missing", 25, {"miller"}, [] { run_module(1, 15); }, 2, {},
       "Error:   4 15\n"},
      {"by name, launcher missing", 25, {}, [] { run_program_by_name("miller", 12); }, 2, {},
       "Error:   4 12\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the search path between rows, since the cases about missing programs depend on
    // nothing being left from an earlier one.
    fs::remove_all(bin_);
    fs::create_directory(bin_);
    for (const auto& p : c.programs) program(p);
    const int16_t current = c.current;
    const auto& call = c.call;
    ChildRun r = run([&] {
      // Makes the row's module the current one, which supplies the starter's name. It happens in
      // the child, so the parent's state is untouched.
      cnc::module_startup(cnc::FAC_KEY_BUFFER, current, 1, std::nullopt, std::nullopt);
      call();
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.dump, c.argv.empty() ? "" : started(c.argv));
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ChainTest, ProgramInTheCurrentDirectory) {
  program("toolbook", false);
  // No start-up has run, so the current module is still 1 and the starter is named lobby.
  ChildRun r = run([] { cnc::run_module(25, 0); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.dump, started({"toolbook", "lobby", "0"}));
}

TEST_F(ChainTest, ModuleThatCannotRun) {
  // Found, but not a program this machine can start: the launcher learns 101.
  program("lobby");
  // Begins like an ELF program, but what follows is no valid header, so the system refuses to
  // execute it. The literal is split because the E after \x7F would otherwise be read as another
  // hexadecimal digit.
  write_file((bin_ / "toolbook").string(), std::string("\x7F" "ELF\x01garbage", 11));
  // Execute permission is needed for the file to count as found and get as far as being refused.
  fs::permissions(bin_ / "toolbook", fs::perms::owner_all);
  ChildRun r = run([] {
    cnc::module_startup(cnc::FAC_KEY_BUFFER, 25, 1, std::nullopt, std::nullopt);
    cnc::run_module(25, 0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.dump, started({"lobby", "toolbook", "101"}));
}

// The launcher is told why a module did not start: "  4" for not found, 101 for not runnable and
// 102 for too little memory.
TEST_F(ChainTest, ModuleWithoutMemory) {
  program("lobby");
  program("miller");
  ChildRun r = run([] {
    cnc::FacilityOps ops = cnc::default_facility_ops();
    ops.exec_program = [](std::string_view name, const std::vector<std::string>& argv) {
      // The launcher still goes through the real call, so the fallback ends in argv_dump and its
      // arguments can be read.
      if (name == "lobby") return host::exec_program(name, argv);
      return host::EXEC_NO_MEMORY;
    };
    cnc::startup_set_facility_ops(ops);
    cnc::module_startup(cnc::FAC_KEY_BUFFER, 25, 1, std::nullopt, std::nullopt);
    cnc::run_module(21, 0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.dump, started({"lobby", "toolbook", "102"}));
}

// replace_program tears the facilities down before it tries, and comes back
// with the error number when the program cannot be started.
TEST_F(StartupTest, ReplaceProgramFailureAfterTeardown) {
  ASSERT_EQ(cnc::module_startup(cnc::FACS_ALL, 25, 1, std::nullopt, "toolbook"), 0);
  calls();
  // Copied into a string, because the pointer from getenv need not stay valid once setenv changes
  // the variable.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // The test directory holds no program of that name, so the search has to fail and
  // replace_program returns into this process.
  setenv("PATH", dir_.path().c_str(), 1);
  int err = cnc::replace_program("no_such_module", "0");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(err, host::EXEC_NOT_FOUND);
  // The failed attempt does not reopen anything. A caller that gets an error back is left with
  // just these bits and without language, keyboard or screen.
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_FRAME | cnc::FAC_RESERVED_01 | cnc::FAC_RESERVED_200);
  Calls c = calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "language_close"), 1);
  EXPECT_EQ(std::count(c.begin(), c.end(), "keyboard_unhook"), 1);
}

// The vector is the name, the current module's name and the argument; an empty argument reduces it
// to the name alone. For module 51, START.EXE with "  4" gives START.EXE, tuner, "  4", so the
// name is passed as written.
TEST_F(StartupTest, ReplaceProgramArgumentVector) {
  struct Case {
    int16_t current;
    const char* name;
    const char* argument;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {25, "lobby", "0", {"lobby", "toolbook", "0"}},
      {1, "lintnc", "fnc.knf", {"lintnc", "lobby", "fnc.knf"}},
      {13, "xtr", "", {"xtr"}},
      {51, "START.EXE", "  4", {"START.EXE", "tuner", "  4"}},
  };
  // Static, so that the lambda can fill it without a capture and it stays valid for as long as the
  // operation is installed.
  static std::vector<std::string> seen;
  for (const auto& c : cases) {
    cnc::startup_reset();
    cnc::FacilityOps ops = watched_ops();
    ops.exec_program = [](std::string_view, const std::vector<std::string>& argv) {
      seen = argv;
      return 13;
    };
    cnc::startup_set_facility_ops(ops);
    cnc::module_startup(cnc::FAC_KEY_BUFFER, c.current, 1, std::nullopt, std::nullopt);
    // Cleared after the start-up, so a vector left by the row before cannot satisfy the
    // comparison.
    seen.clear();
    // Whatever number exec_program returns comes back unchanged.
    EXPECT_EQ(cnc::replace_program(c.name, c.argument), 13);
    EXPECT_EQ(seen, c.argv) << c.name;
  }
}

// ---- with language files ---------------------------------------------------

TEST_F(StartupTest, LanguageLoadedOnce) {
  // The real operations are put back because this test is about a file actually being loaded and
  // not about the calls.
  cnc::startup_set_facility_ops(cnc::default_facility_ops());
  LangFileBuilder b;
  b.group(0, LangFileBuilder::GR).text(1, "Werkzeugbuch");
  b.write(dir_.file("TOOLBOOK.SPR"));
  ASSERT_EQ(cnc::module_startup(cnc::FAC_LANGUAGE, 25, 1, std::nullopt, "toolbook"), 0);
  EXPECT_STREQ(cnc::language_text(0, 1), "Werkzeugbuch");

  // A second start-up with the bit does not load the file again: gone from
  // the disk, it is not missed.
  fs::remove(dir_.file("TOOLBOOK.SPR"));
  EXPECT_EQ(cnc::module_startup(cnc::FAC_LANGUAGE, 25, 1, std::nullopt, "toolbook"), 0);
  EXPECT_STREQ(cnc::language_text(0, 1), "Werkzeugbuch");
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_LANGUAGE);

  // After teardown it is loaded afresh, and now it is missed.
  cnc::module_teardown(cnc::FAC_LANGUAGE);
  EXPECT_FALSE(cnc::language_is_open());
  EXPECT_EQ(cnc::module_startup(cnc::FAC_LANGUAGE, 25, 1, std::nullopt, "toolbook"),
            cnc::FAC_LANGUAGE);
  // The failed load leaves the language bit clear, and it was the only one in use, so nothing
  // remains open.
  EXPECT_EQ(cnc::facility_state(), 0);
}

TEST_F(StartupTest, LanguageFromDosInstallation) {
  cnc::startup_set_facility_ops(cnc::default_facility_ops());
  // The configuration has to be read before the language step, because SPREXT decides that
  // TOOLBOOK.ENG is loaded.
  std::string knf = config({"SPREXT = ENG", "MASKDIR = MASK\\"}, "FNC.KNF");
  LangFileBuilder b;
  b.group(2, LangFileBuilder::TS, 3).text(0, "Tool book").text(4, "\x84\x94\x81");
  b.write(dir_.file("TOOLBOOK.ENG"));
  // A decoy under the default extension: if SPREXT were ignored, this file would be picked and the
  // start-up would fail.
  write_file(dir_.file("toolbook.spr"), "not a language file");
  ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_LANGUAGE, 25, 1, "fnc.knf", "toolbook"),
            0);
  EXPECT_STREQ(cnc::language_text(2, 0), "Tool book");
  // Text comes back byte for byte, without a conversion of the characters above 0x7F.
  EXPECT_STREQ(cnc::language_text(2, 4), "\x84\x94\x81");
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG | cnc::FAC_LANGUAGE);
}

// A file that exists but cannot be understood fails the step just as a missing one does, with
// return code 8, and the configuration opened before it stays open.
TEST_F(StartupTest, LanguageFileThatIsNoLanguageFile) {
  cnc::startup_set_facility_ops(cnc::default_facility_ops());
  write_file(dir_.file("TUNER.SPR"), "SPR 1.0 and then some bytes");
  uint16_t result = cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_LANGUAGE, 51, 1, std::nullopt,
                                        "tuner");
  EXPECT_EQ(result, cnc::FAC_LANGUAGE);
  EXPECT_EQ(cnc::startup_return_code(result), 8);
  EXPECT_EQ(cnc::facility_state(), cnc::FAC_CONFIG);
}

// A program starting in an installation copied from a DOS machine finds its
// configuration and its language file and hands over to the next program.
class ProbeTest : public ChainTest {
 protected:
  void SetUp() override {
    // Runs first, since it creates the work and bin directories that the files below go into.
    ChainTest::SetUp();
    write_file((work_ / "DNC.KNF").string(), dos_text({
                                                 "# Drehmaschine",
                                                 "SPREXT = SPR",
                                                 "NCPFAD = NC\\",
                                                 "",
                                             }));
    fs::create_directory(work_ / "NC");
    LangFileBuilder b;
    b.group(0, LangFileBuilder::GR).text(1, "Programmkonverter");
    b.write((work_ / "LINTNC.SPR").string());
    program("lobby");
  }

  // Replaces the child with the startup_probe program. The first argument becomes its argv[0],
  // from which it takes its own module, so LINTNC.EXE runs as module 13.
  ChildRun probe(const std::vector<std::string>& args) {
    return run([&] {
      std::vector<char*> argv;
      // The cast is needed because execv takes pointers to non-const characters, although it does
      // not change the strings. They belong to args, which outlives the call.
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TEST_HELPER_DIR "/startup_probe", argv.data());
      // Reached only if execv fails; 96 keeps that apart from the 97 and 98 of run().
      _exit(96);
    });
  }
};

TEST_F(ProbeTest, FindsBothAndHandsOverToTheLauncher) {
  ChildRun r = probe({"LINTNC.EXE", "dnc.knf", "lintnc", "NCPFAD", "0", "1", "1", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, join({"startup=0", "module=13", "NCPFAD=NC\\", "dir=yes",
                         "text=Programmkonverter"}));
  EXPECT_EQ(r.dump, started({"lobby", "lintnc", "0"}));
}

// Module 25 is asked for, but only lobby is in the bin directory, so the launcher is started in
// its place and learns of it through "  4".
TEST_F(ProbeTest, NextProgramMissingStartsTheLauncherWith4) {
  ChildRun r = probe({"LINTNC.EXE", "dnc.knf", "lintnc", "NCPFAD", "0", "1", "25", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, join({"startup=0", "module=13", "NCPFAD=NC\\", "dir=yes",
                         "text=Programmkonverter"}));
  EXPECT_EQ(r.dump, started({"lobby", "lintnc", "  4"}));
}

TEST_F(ProbeTest, NextProgramStarted) {
  program("toolbook");
  // Started as examtag with the language file of lintnc: the starter's name in the dump comes from
  // the program's own name and not from its language file.
  ChildRun r = probe({"examtag", "dnc.knf", "lintnc", "SPREXT", "0", "1", "25", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.dump, started({"toolbook", "examtag", "0"}));
}

TEST_F(ProbeTest, MissingLanguageFileEndsWithCode8) {
  fs::remove(work_ / "LINTNC.SPR");
  ChildRun r = probe({"LINTNC.EXE", "dnc.knf", "lintnc", "NCPFAD", "0", "1", "25", "0"});
  EXPECT_EQ(r.status, 0);
  // 32 is the language bit, which becomes return code 8. The configuration step came before it, so
  // NCPFAD is still found, while text 1 of group 0 is reported as undefined.
  EXPECT_EQ(r.out, join({"startup=32", "module=1", "NCPFAD=NC\\", "dir=yes",
                         "text=(0|1)undefined"}));
  // The module was not taken over, so the starter appears as lobby. The request for module 25 is
  // dropped in favour of the launcher with the error code.
  EXPECT_EQ(r.dump, started({"lobby", "lobby", "8"}));
}

TEST_F(ProbeTest, MissingConfigurationEndsWithCode103) {
  ChildRun r = probe({"LINTNC.EXE", "fnc.knf", "lintnc", "NCPFAD", "0", "1", "25", "0"});
  EXPECT_EQ(r.status, 0);
  // 16 is the configuration bit, which becomes 103. The language step comes later and did not run,
  // so the text is undefined although LINTNC.SPR is there.
  EXPECT_EQ(r.out, join({"startup=16", "module=1", "NCPFAD missing", "text=(0|1)undefined"}));
  EXPECT_EQ(r.dump, started({"lobby", "lobby", "103"}));
}

}  // namespace
