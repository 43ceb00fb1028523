// The setup program's page framework and the shared pages k51 to k59: the
// rules of each page as tables, the drive and path checks, and pages run on
// the headless screen with the shipped masks and texts, keys typed into
// them and component files in a test directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/fields.h"
#include "common/host_settings.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/screen.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "host/dospath.h"
#include "host/fault.h"
#include "host/video.h"
#include "page.h"
#include "page_texts.h"
#include "path_check.h"
#include "shared_pages.h"
#include "testdir.h"
#include "library_state.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;
using namespace tuner;

namespace {

// PageRun takes its tuner.spr from here, so the demo directory has to be built before these tests
// run.
const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";
const fs::path MASK_SOURCES = fs::path(TEST_SOURCE_DIR) / "data" / "masken";

constexpr uint16_t ENTER = cnc::KEY_ENTER, ESC = cnc::KEY_ESCAPE, TAB = cnc::KEY_TAB;
constexpr uint16_t DEL = cnc::KEY_DELETE;

// ---- the rules ----------------------------------------------------------------

struct RuleCase {
  // In field order, so values[0] belongs to field 1.
  std::vector<std::string> values;
  int field;  // the field to correct, 0 valid
};

// Builds a record as if the values had been typed into the page. A wrong number of values is
// reported, and the resize keeps values as long as keys even then, so a rule can index up to the
// last field.
PageRecord record_of(int page, const std::vector<std::string>& values) {
  PageRecord r = shared_page_record(page);
  EXPECT_EQ(static_cast<size_t>(r.count()), values.size()) << "k" << page;
  r.values = values;
  r.values.resize(r.keys.size());
  return r;
}

// Runs one rule over a table. The trace names the page and the values, such as "k51 [4][1][1][1]",
// since the rows have no names.
void check_rules(int page, const std::function<int(const PageRecord&)>& rule,
                 const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    std::string shown;
    for (const std::string& v : c.values) shown += "[" + v + "]";
    SCOPED_TRACE("k" + std::to_string(page) + " " + shown);
    EXPECT_EQ(rule(record_of(page, c.values)), c.field);
  }
}

// There is no lower limit, and a text that does not start with a number counts as 0. With 0, 9, 5,
// 1 both fields 2 and 3 are too large and the answer is 2.
TEST(PageRules, K51AtMostThreeInOrder) {
  check_rules(51, k51_check, {
      {{"1", "1", "2", "3"}, 0},
      {{"-1", "0", "", "x"}, 0},       // below 3, and texts that read as 0
      {{"4", "1", "1", "1"}, 1},
      {{"3", "3", "3", "4"}, 4},
      {{"0", "9", "5", "1"}, 2},       // the first one above 3
      {{" 3", "+3", "3x", "03"}, 0},   // blanks, sign and a tail as the conversion reads them
      {{"1", "1", " 4", "1"}, 3},
  });
}

// The sign in field 2 is judged first, then field 1, then field 3, whatever the order on the page.
// Fields 1 and 3 are refused when they start with a digit as here. They must also differ within
// the length of the shorter one: "P" and "PR" agree in one character and are refused, "PR" and
// "PQ" differ in the second and pass. An empty one is exempt from that comparison.
TEST(PageRules, K52SignThenParameterThenComment) {
  check_rules(52, k52_check, {
      {{"R", "@", "("}, 0},
      {{"R", "=", "("}, 0},
      {{"R", "A", "("}, 2},
      {{"R", "5", "("}, 2},
      {{"R", "", "("}, 2},
      {{"R", "a", "("}, 2},
      {{"R", "{", "("}, 2},            // above 0x60
      {{"R", " ", "("}, 2},            // the blank is no printable sign here
      {{"R", "!", "("}, 0},  {{"R", "/", "("}, 0},  {{"R", ":", "("}, 0},
      {{"R", "[", "("}, 0},  {{"R", "`", "("}, 0},
      {{"1R", "A", "2"}, 2},           // the sign first
      {{"1R", "=", "2"}, 1},           // then the parameter
      {{"R", "=", "2"}, 3},
      {{"P", "=", "PR"}, 3},           // equal within the shorter one
      {{"PR", "=", "P"}, 3},
      {{"PR", "=", "PQ"}, 0},
      {{"", "=", "P"}, 0},
      {{"P", "=", ""}, 0},
      {{"", "=", ""}, 0},
  });
}

// Field 1 runs from 0 to 6 and field 2 from 1 to 11. Field 4 must read as 0 or 1, and "1x" still
// reads as 1, but an empty one is refused there, unlike in k51 where it counts as 0.
TEST(PageRules, K53Subprograms) {
  check_rules(53, k53_check, {
      {{"4", "4", "L", "0"}, 0},
      {{"0", "1", "#", "1"}, 0},
      {{"6", "11", "+", "1x"}, 0},
      {{"6", "11", "?", "0"}, 0},
      {{"6", "11", "z", "0"}, 0},
      {{"7", "4", "L", "0"}, 1},
      {{"-1", "4", "L", "0"}, 1},
      {{"4", "0", "L", "0"}, 2},
      {{"4", "12", "L", "0"}, 2},
      {{"4", "4", ",", "0"}, 3},
      {{"4", "4", ">", "0"}, 3},
      {{"4", "4", "{", "0"}, 3},
      {{"4", "4", "", "0"}, 3},
      {{"4", "4", "L", "2"}, 4},
      {{"4", "4", "L", ""}, 4},
  });
}

TEST(PageRules, K54SixteenPlacesFrom0To999) {
  // Sixteen valid places as the base; the cases below change one or two of them, so the answer can
  // come from nowhere else.
  std::vector<std::string> all(16, "0");
  std::vector<RuleCase> cases{{all, 0}};
  // Fields count from 1 and the vector from 0, hence the subtraction.
  auto with = [&](int field, const char* value) {
    std::vector<std::string> v = all;
    v[static_cast<size_t>(field - 1)] = value;
    return v;
  };
  cases.push_back({with(1, "999"), 0});
  cases.push_back({with(16, "abc"), 0});  // counts as 0
  cases.push_back({with(7, "-1"), 7});
  cases.push_back({with(16, "-5"), 16});
  cases.push_back({with(3, " 12"), 0});
  std::vector<std::string> two = with(5, "-1");
  // Index 9 is field 10. With fields 5 and 10 both negative the answer has to be 5.
  two[9] = "-1";
  cases.push_back({two, 5});
  check_rules(54, k54_check, cases);
}

// The two directories are not judged by this rule; empty ones pass. The switches must be 0 or 1,
// and with both wrong field 3 is named.
TEST(PageRules, K55Switches) {
  check_rules(55, k55_check, {
      {{"in\\", "out\\", "0", "1"}, 0},
      {{"", "", "1", "0"}, 0},
      {{"", "", "2", "0"}, 3},
      {{"", "", "", "0"}, 3},
      {{"", "", "0", "x"}, 4},
      {{"", "", "x", "x"}, 3},
  });
}

// This rule covers the five switches in fields 4 to 8. The file names in fields 1 to 3 pass even
// when empty, as opening them is checked when the page runs.
TEST(PageRules, K56Switches) {
  check_rules(56, k56_switch_check, {
      {{"a.syn", "a.fmt", "", "0", "0", "1", "0", "0"}, 0},
      {{"", "", "", "1", "1", "1", "1", "1"}, 0},
      {{"", "", "", "2", "0", "0", "0", "0"}, 4},
      {{"", "", "", "0", "0", "0", "0", ""}, 8},
      {{"", "", "", "0", "0", "x", "x", "0"}, 6},
  });
}

// The first row lies between 3 and 19, and first row plus number of rows may reach 20 at most: 3
// with 17 and 19 with 1 pass, 3 with 18 and 19 with 2 are refused at field 8. The last case breaks
// all five numbers and gets the first of them, field 4.
TEST(PageRules, K57NumbersInOrder) {
  // The first three fields are fixed because this rule does not look at them; the arguments fill
  // fields 4 to 8.
  auto values = [](const char* changeable, const char* start, const char* step, const char* first,
                   const char* rows) {
    return std::vector<std::string>{"", "*.*", "FRA", changeable, start, step, first, rows};
  };
  check_rules(57, k57_check, {
      {values("1", "10", "10", "3", "15"), 0},
      {values("0", "0", "1", "3", "17"), 0},    // 3 with 17
      {values("0", "99", "99", "19", "1"), 0},  // 19 with 1 only
      {values("0", "0", "1", "19", "2"), 8},
      {values("0", "0", "1", "3", "18"), 8},
      {values("0", "0", "1", "3", "0"), 8},
      {values("2", "0", "1", "3", "1"), 4},
      {values("-1", "0", "1", "3", "1"), 4},
      {values("1", "-1", "1", "3", "1"), 5},
      {values("1", "0", "0", "3", "1"), 6},
      {values("1", "0", "1", "2", "1"), 7},
      {values("1", "0", "1", "20", "1"), 7},
      {values("9", "-1", "0", "2", "0"), 4},    // the first one in order
  });
}

// The general check picks a field, then the check of the family may replace it. Milling with
// VORMAX 1200 and EILGANG 1000 first gives 3, for being above 999.999, and ends with 5. Turning
// with VORMAX 800 and EILGANG 500 first gives 5, for being below 1000, and ends with 3. So the
// field returned is not always the first wrong one on the page.
TEST(PageRules, K58GeneralThenFamilyChecks) {
  struct Case {
    // 0 is turning, 1 is milling.
    int mode;
    std::vector<std::string> values;  // DREHMAX DREHMIN VORMAX VORMIN EILGANG
    int field;
  };
  const Case cases[] = {
      {1, {"6000", "80", "800.000", "1.000", "6000"}, 0},
      {0, {"3000", "50", "50.0", "0.01", "5000"}, 0},
      {1, {"80", "80", "800", "1", "6000"}, 1},         // not greater
      {1, {"10000", "80", "800", "1", "10000"}, 1},     // not below 10000
      {1, {"9999", "0", "800", "1", "10000"}, 2},
      {1, {"9999", "1", "800", "1", "10000"}, 0},
      {1, {"6000", "80", "1", "1", "6000"}, 3},
      {1, {"6000", "80", "1", "0.0004", "6000"}, 4},
      {1, {"6000", "80", "1", "0.0005", "6000"}, 0},
      {1, {"6000", "80", "800", "1", "999"}, 5},
      {1, {"6000", "80", "800", "1", "10001"}, 5},
      {1, {"6000", "80", "800", "1", "1000"}, 0},
      {1, {"6000", "80", "999.999", "1", "1000"}, 0},
      {1, {"6000", "80", "1000", "1", "1000"}, 3},      // above 999.999
      {1, {"6000", "80", "1200", "1", "1000"}, 5},      // field 3 first, then field 5 replaces it
      {1, {"6000", "0", "1200", "1", "1000"}, 5},       // both replace the general one
      {0, {"6000", "0", "60", "1", "5000"}, 3},         // turning: field 3, not 2
      {0, {"6000", "80", "50.001", "1", "5000"}, 3},
      {0, {"6000", "80", "800", "1", "500"}, 3},        // the turning limit replaces field 5
      {1, {"6000", "80", "60", "1", "5000"}, 0},        // the same feed is fine for milling
      {0, {"6000", "80", "20", "1", "1000"}, 0},
      {1, {"6000", "80", "1,5", "1", "6000"}, 3},       // a comma ends the number: 1 is not above 1
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& v : c.values) shown += "[" + v + "]";
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + shown);
    EXPECT_EQ(k58_check(record_of(58, c.values), c.mode), c.field);
  }
}

// Numbers outside 51 to 59 give a null page and a record without keys, so a caller can try a
// number and look at the result. The keys and lengths are spelled out because they are the names
// written to the component file and the cuts applied to its values.
TEST(SharedPages, NumbersAndKeys) {
  for (int n = 40; n <= 70; ++n) {
    SCOPED_TRACE(n);
    const bool shared = n >= 51 && n <= 59;
    EXPECT_EQ(make_shared_page(n) != nullptr, shared);
    EXPECT_EQ(shared_page_record(n).count() > 0, shared);
  }
  struct Want {
    int page;
    std::vector<std::string> keys;
    std::vector<size_t> lengths;
  };
  const Want wants[] = {
      {51, {"SHG1", "SHG2", "SHG3", "SHG4"}, {2, 2, 2, 2}},
      {52, {"PARSTR", "PARASSC", "COMSTR"}, {3, 1, 3}},
      {53, {"U_WDH_STELLEN", "MAX_SCHACHTEL", "UBS", "UENDE"}, {2, 2, 2, 2}},
      {55, {"STINDIR", "STOUTDIR", "ALARM", "DFLT_EINR"}, {29, 29, 1, 1}},
      {56, {"SYNTAXPFAD", "FORMATPFAD", "ZUORDPFAD", "EXMMODE", "FREIFORMEDI", "SYNTAXPRUEFUNG",
            "SYNTAXINTER", "EXMSKIP"},
       {15, 15, 15, 1, 1, 1, 1, 1}},
      {57, {"PROGRAMMWAHLPFAD", "PROGRAMMWAHLEXT", "DEFAULTEXTENSION", "PFAD_AENDERBAR", "STARTSATZNUMMER",
            "SATZNUMMERNINKREMENT", "EDITBEREICHSTART", "EDITBEREICHLAENGE"},
       {31, 7, 3, 1, 2, 2, 2, 2}},
      {58, {"DREHMAX", "DREHMIN", "VORMAX", "VORMIN", "EILGANG"}, {4, 4, 7, 7, 7}},
      {59, {"HBALTDIR.1", "HBALTEXT.1", "HBALTDIR.2", "HBALTEXT.2", "HBALTDIR.3", "HBALTEXT.3",
            "HBALTDIR.4", "HBALTEXT.4", "HBALTDIR.5", "HBALTEXT.5"},
       std::vector<size_t>(10, 19)},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.page);
    const PageRecord r = shared_page_record(w.page);
    EXPECT_EQ(r.keys, w.keys);
    EXPECT_EQ(r.max_lengths, w.lengths);
  }
  const PageRecord tools = shared_page_record(54);
  ASSERT_EQ(tools.count(), 16);
  // Two digits with a leading zero; T1 would be another key.
  EXPECT_EQ(tools.keys.front(), "T01");
  EXPECT_EQ(tools.keys[9], "T10");
  EXPECT_EQ(tools.keys.back(), "T16");
}

// ---- texts ----------------------------------------------------------------------

// Every text the pages show, and every caption of their masks, is in both
// language sources: a missing one would show its placeholder (or, for a
// caption, the German literal in an English installation).
TEST(PageTexts, BothLanguagesHoldEveryText) {
  // Compiles both sources with the real compiler, then loads the masks under each language and
  // collects the captions they refer to.
  TestDir dir;
  for (const char* source : {"zebtext.de", "zebtext.en"}) {
    SCOPED_TRACE(source);
    const std::string target = dir.file("tuner.spr");
    // Both rounds write the same target. That works because the language file of the first round
    // is closed before the second compile.
    const std::string command = std::string(TEST_BIN_DIR) + "/sprc TUNER " + TEST_SOURCE_DIR + "/data/" +
                                source + " " + target;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(cnc::language_open(target), cnc::LANG_OK);
    std::vector<cnc::TextRef> refs{TEXT_VALUE_REFUSED,  TEXT_PAGE_HELP,     TEXT_MASK_UNREADABLE,
                                   TEXT_NOT_WRITTEN,    TEXT_COMPONENT_KEYS, TEXT_COMPONENT_KEY,
                                   TEXT_DRIVE_UNUSABLE, TEXT_MAKE_DIRECTORY, TEXT_HINT_ANY_KEY,
                                   TEXT_HINT_CORRECT,   TEXT_HINT_EDIT,      TEXT_HINT_KEPT,
                                   TEXT_HINT_MAKE_DIRECTORY};
    for (int n = 51; n <= 59; ++n) {
      const std::string name = std::to_string(n);
      ASSERT_EQ(cnc::mask_load((MASK_SOURCES / ("k" + name + ".msk")).string(), name), 1) << n;
      cnc::Mask m = cnc::mask_find(name);
      EXPECT_EQ(static_cast<size_t>(cnc::mask_field_count(m)), shared_page_record(n).keys.size()) << n;
      for (int f = 1; f <= cnc::mask_field_count(m); ++f) {
        // The cell for the sign counts as part of the field. If the mask let in more than the
        // record's length, a typed value could be cut when it is loaded again.
        EXPECT_EQ(static_cast<size_t>(cnc::mask_get_field_length(m, f) + cnc::mask_get_field_sign(m, f)),
                  shared_page_record(n).max_lengths[static_cast<size_t>(f - 1)])
            << "k" << n << " field " << f;
      }
      for (int c = 1; c <= cnc::mask_caption_count(m); ++c) {
        refs.push_back({static_cast<int16_t>(cnc::mask_get_caption_group(m, c)),
                        static_cast<int16_t>(cnc::mask_get_caption_index(m, c))});
      }
    }
    for (const cnc::TextRef& r : refs) {
      const std::string t = cnc::language_text(r);
      // Looks for the word that the placeholder of an absent text contains, so none of the real
      // texts may use it.
      EXPECT_EQ(t.find("undefined"), std::string::npos) << r.group << "/" << r.index << ": " << t;
    }
    // Masks and the language file are kept by the library, not by this test, and the next round
    // loads the same mask names again.
    cnc::mask_free_all();
    cnc::language_close();
  }
}

// ---- paths --------------------------------------------------------------------

TEST(PathRules, NormaliseAndPrefixes) {
  // Normalising drops blanks, inside names as well, puts a backslash after a drive and one at the
  // end; an empty path stays empty. The prefixes are the directories to make, outermost first and
  // without their final backslash. A leading backslash gives no prefix of its own, while a drive
  // does.
  struct Case {
    const char* path;
    const char* normalised;
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {"", "", {}},
      {"   ", "", {}},
      {"prog", "prog\\", {"prog"}},
      {" pro g \\ dreh ", "prog\\dreh\\", {"prog", "prog\\dreh"}},
      {"a:", "a:\\", {"a:"}},
      {"D:nc", "D:\\nc\\", {"D:", "D:\\nc"}},
      {"C:\\nc\\", "C:\\nc\\", {"C:", "C:\\nc"}},
      {"\\nc\\sub", "\\nc\\sub\\", {"\\nc", "\\nc\\sub"}},
      {"1\\2\\3\\4\\5\\6\\7\\8\\9\\10", "1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\",
       {"1", "1\\2", "1\\2\\3", "1\\2\\3\\4", "1\\2\\3\\4\\5", "1\\2\\3\\4\\5\\6", "1\\2\\3\\4\\5\\6\\7",
        "1\\2\\3\\4\\5\\6\\7\\8"}},  // at most eight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string n = path_normalise(c.path);
    EXPECT_EQ(n, c.normalised);
    EXPECT_EQ(path_prefixes(n), c.prefixes);
  }
  // The letter is raised to a capital. The dot after 7F also ends the hex escape in the literal.
  EXPECT_EQ(drive_test_file('e'), std::string("E:\\\x7F.tmp"));
}

class DriveCheck : public ::testing::Test {
 protected:
  // Drive mappings belong to the whole process, so one left by another test would change what
  // counts as usable.
  void SetUp() override { host::drive_unmap_all(); }
  void TearDown() override {
    host::drive_unmap_all();
    // Done here because an assertion may leave a test before it clears its own fault, which would
    // then strike the next one.
    host::fault_clear();
  }
  TestDir dir_;
};

// Drives A and B pass when their named directory exists. D must also let a test file be made, and
// that file has to be gone afterwards. C passes without being named. A path without a colon in
// second place has no drive and passes.
TEST_F(DriveCheck, DrivesAsTheHostSettingsName) {
  fs::create_directories("floppy");
  fs::create_directories("disk");
  write_file("host.knf", "DRIVE_A = floppy\nDRIVE_B = gone\nDRIVE_D = disk\nDRIVE_E = missing\n");
  ASSERT_EQ(cnc::host_settings_read("host.knf"), cnc::HostSettings::read);
  struct Case {
    const char* path;
    bool usable;
  };
  const Case cases[] = {
      {"", true},
      {"prog\\dreh\\", true},      // no drive
      {"\\nc", true},
      {"C:\\nc", true},
      {"c:", true},
      {"a:\\x", true},             // named, and its directory is there
      {"A:", true},
      {"B:\\", false},             // named, its directory is not
      {"D:\\x.syn", true},         // the test file can be made
      {"d:", true},
      {"E:\\", false},             // its directory is missing
      {"F:\\", false},             // not named
      {"Z:", false},
      {"1:\\", false},             // no letter
      {"::", false},
      {"x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(drive_usable(c.path), c.usable);
  }
  // The test file of D: went again.
  EXPECT_TRUE(fs::is_empty("disk"));
}

// A directory that happens to be called floppy is not enough: A and B have to be named in the host
// settings.
TEST_F(DriveCheck, FloppyDrivesUnnamedAreUnusable) {
  fs::create_directories("floppy");
  write_file("host.knf", "DRIVE_C = .\n");
  ASSERT_EQ(cnc::host_settings_read("host.knf"), cnc::HostSettings::read);
  EXPECT_FALSE(drive_usable("A:\\"));
  EXPECT_FALSE(drive_usable("b:x"));
  EXPECT_TRUE(drive_usable("C:\\floppy"));
}

TEST_F(DriveCheck, ADriveWhoseTestFileCannotBeMadeIsUnusable) {
  fs::create_directories("disk");
  host::drive_map('D', (dir_.path() / "disk").string());
  // Makes the first creation fail, which is the test file of the drive.
  host::fault_at(host::FaultOp::create, 1);
  EXPECT_FALSE(drive_usable("D:\\x"));
  host::fault_clear();
  // The same drive passes once the fault is gone, so the refusal above came from the test file and
  // not from the mapping.
  EXPECT_TRUE(drive_usable("D:\\x"));
}

// ---- pages on the screen ------------------------------------------------------

// The screen when the page waited for a key.
struct Picture {
  // A raw copy of the video memory, to be read through video_offset and not as plain rows of
  // characters.
  std::string cells;
  std::string text(int x, int y, int count) const {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(cells[host::video_offset(x + i, y)]);
    return out;
  }
  std::string row(int y) const { return text(0, y, host::VIDEO_COLUMNS); }
  bool row_blank(int y) const { return row(y).find_first_not_of(' ') == std::string::npos; }
};

// The page waited for more keys than the test gave.
struct OutOfKeys {};

// A piece of typing: a text (one key per character) or one key code.
struct Typed {
  std::string text;
  // Below 0 means that text is used instead.
  int code = -1;
  Typed(const char* s) : text(s) {}  // NOLINT: texts and key codes read naturally
  // A literal such as 'x' lands here too, as a char converts to int and not to a string.
  Typed(int c) : code(c) {}          // NOLINT
};

// Where the masks put their first field (screen cells).
constexpr int MASK_LEFT = 4, MASK_TOP = 4;

class PageRun : public ::testing::Test {
 protected:
  // The order matters: the library is reset before the screen and the language file are opened,
  // and the masks lie in place before a page looks for them.
  void SetUp() override {
    reset();
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
    fs::copy_file(DEMO_DIR / "tuner.spr", dir_.file("tuner.spr"));
    ASSERT_EQ(cnc::language_open("tuner.spr"), cnc::LANG_OK);
    fs::create_directory("masken");
    for (int n = 51; n <= 59; ++n) {
      const std::string name = "k" + std::to_string(n) + ".msk";
      fs::copy_file(MASK_SOURCES / name, fs::path("masken") / name);
    }
    context_.component_file = "test.kds";
    // In DOS form with its final backslash, as the file name is put behind it.
    context_.mask_directory = "masken\\";
  }
  void TearDown() override { reset(); }

  // Called before and after a test, so neither an earlier test nor this one leaves masks, windows,
  // settings or drives behind.
  void reset() {
    cnc::keyboard_set_key_source(nullptr);
    testing_support::reset_library();
    host::drive_unmap_all();
  }

  // The component file, read into the store as the page menu does.
  void component(const std::string& lines) {
    write_file("test.kds", lines);
    // Without this, keys of an earlier component file would stay in the store and a page could
    // load a value that is not in the new file.
    cnc::config_reset();
    ASSERT_GT(cnc::config_read_file("test.kds"), 0);
  }

  // Feeds the keys; each wait takes a picture first. True when the page
  // ended without waiting for more.
  bool run(const std::function<void()>& page, const std::vector<Typed>& typing) {
    // Returns true only if the page ended and used up its keys. So a test that expects true fails
    // both when the page wants more keys and when it ends early, and the length of a typing list
    // is itself a check.
    std::deque<uint16_t> queue;
    for (const Typed& t : typing) {
      if (t.code < 0) {
        // Through uint8_t, since a plain char above 127 could be negative and become a wrong key
        // code.
        for (char c : t.text) queue.push_back(static_cast<uint8_t>(c));
      } else {
        queue.push_back(static_cast<uint16_t>(t.code));
      }
    }
    pictures_.clear();
    cnc::keyboard_set_key_source([this, &queue]() -> bool {
      Picture p;
      auto memory = host::video_memory();
      p.cells.assign(memory.begin(), memory.end());
      // Stored before the key is handed over: pictures_[0] is the page as it opened, and a message
      // is seen in the picture of the wait that its answer ends.
      pictures_.push_back(std::move(p));
      if (on_wait_) on_wait_();
      // The only way out of a page that keeps waiting; it unwinds through the page's own code.
      if (queue.empty()) throw OutOfKeys{};
      cnc::key_put(queue.front());
      queue.pop_front();
      return true;
    });
    bool ended = true;
    try {
      page();
    } catch (const OutOfKeys&) {
      ended = false;
    }
    // The source refers to the local queue, so it has to be removed before this method returns.
    cnc::keyboard_set_key_source(nullptr);
    return ended && queue.empty();
  }

  // Makes a new page object for each call, so edits cannot carry over from one run to the next.
  // Tests that need the same object twice, or a step between load and run, call run themselves. A
  // failed load gives false without a single picture.
  bool run_page(int number, const std::vector<Typed>& typing) {
    std::unique_ptr<Page> page = make_shared_page(number);
    if (!page->load()) return false;
    return run([&] { page->run(context_); }, typing);
  }

  std::string text(cnc::TextRef t) { return cnc::language_text(t); }

  // The picture shows the text (of the language file, or given) on row y.
  static bool shows(const Picture& p, const std::string& text, int y) {
    return p.row(y).find(text) != std::string::npos;
  }

  // Reads the file itself and not the store, so the tests can compare the two: after a save with
  // PageStore::keep they differ.
  std::vector<cnc::ConfigPair> pairs() {
    std::vector<cnc::ConfigPair> out;
    EXPECT_TRUE(cnc::config_read_pairs("test.kds", out));
    return out;
  }
  std::vector<std::string> file_keys() {
    std::vector<std::string> keys;
    for (const cnc::ConfigPair& p : pairs()) keys.push_back(p.key);
    return keys;
  }
  std::string file_value(const std::string& key) {
    for (const cnc::ConfigPair& p : pairs()) {
      if (p.key == key) return p.value;
    }
    // Distinct from the empty string, which is the value of a key written as "ZUORDPFAD =".
    return "(missing)";
  }

  TestDir dir_;
  PageContext context_;
  std::vector<Picture> pictures_;
  std::function<void()> on_wait_;
};

// Valid for the pages k51, k52, k53, k55-free tests excepted, k56, k57 and k59; the tests of k54
// and k58 write their own keys. PARSTR stands between the SHG keys and OTHER comes last, so a save
// that moves keys to the end is visible in the order.
const char* const CONTROL =
    "# Steuerung fuer den Test\n"
    "SHG1 = 1\nSHG2 = 1\nPARSTR = R\nSHG3 = 2\nSHG4 = 3\n"
    "PARASSC = @\nCOMSTR = (\n"
    "U_WDH_STELLEN = 4\nMAX_SCHACHTEL = 4\nUBS = L\nUENDE = 0\n"
    "SYNTAXPFAD = t.syn\nFORMATPFAD = t.fmt\nZUORDPFAD =\n"
    "EXMMODE = 0\nFREIFORMEDI = 0\nSYNTAXPRUEFUNG = 1\nSYNTAXINTER = 0\nEXMSKIP = 0\n"
    "PROGRAMMWAHLPFAD = prog\\\nPROGRAMMWAHLEXT = *.*\nDEFAULTEXTENSION = FRA\n"
    "PFAD_AENDERBAR = 1\nSTARTSATZNUMMER = 10\nSATZNUMMERNINKREMENT = 10\n"
    "EDITBEREICHSTART = 3\nEDITBEREICHLAENGE = 15\n"
    "HBALTDIR.1 = prog\\\nHBALTEXT.1 = *.FRA\nHBALTDIR.2 =\nHBALTEXT.2 =\nHBALTDIR.3 =\n"
    "HBALTEXT.3 =\nHBALTDIR.4 =\nHBALTEXT.4 =\nHBALTDIR.5 =\nHBALTEXT.5 =\n"
    "OTHER = stays\n";

// ---- load and save ------------------------------------------------------------

TEST_F(PageRun, LoadCopiesUntilTheFirstMissingKey) {
  // SHG3 is absent. Loading stops there with 0, and field 4 stays empty although SHG4 is in the
  // file.
  component("SHG1 = 1\nSHG2 = 22\nSHG4 = 3\n");
  PageRecord r = shared_page_record(51);
  EXPECT_EQ(page_load(r), 0);
  EXPECT_EQ(r.values, (std::vector<std::string>{"1", "22", "", ""}));
  // Set in the store alone. The load then succeeds, which shows that it reads the store and not
  // the file.
  cnc::config_set("SHG3", "0", 1);
  EXPECT_EQ(page_load(r), 1);
  EXPECT_EQ(r.values, (std::vector<std::string>{"1", "22", "0", "3"}));
}

// PROGRAMMWAHLPFAD holds 31 characters. The cut falls right behind "verzeichnis", so the loaded
// path has lost its final backslash along with the rest.
TEST_F(PageRun, LoadCutsAValueToItsField) {
  component(std::string(CONTROL) + "");
  cnc::config_set("PROGRAMMWAHLPFAD", "c:\\ein\\recht\\langes\\verzeichnis\\fuer\\programme\\", 0);
  PageRecord r = shared_page_record(57);
  ASSERT_EQ(page_load(r), 1);
  EXPECT_EQ(r.value(1), "c:\\ein\\recht\\langes\\verzeichnis");
  EXPECT_EQ(r.value(1).size(), 31u);
}

// The four keys are taken from their places and written at the end in page order, so OTHER, last
// before, now stands just ahead of them. The comment line at the top must survive the rewriting.
TEST_F(PageRun, SaveMovesTheKeysToTheEndAndSetsTheStore) {
  component(CONTROL);
  PageRecord r = shared_page_record(51);
  ASSERT_EQ(page_load(r), 1);
  r.value(1) = "-1";
  r.value(3) = "0";
  EXPECT_EQ(page_save("test.kds", r), 1);
  std::vector<std::string> keys = file_keys();
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"SHG1", "SHG2", "SHG3", "SHG4"}));
  EXPECT_EQ(keys[keys.size() - 5], "OTHER");
  EXPECT_EQ(file_value("SHG1"), "-1");
  EXPECT_EQ(file_value("SHG3"), "0");
  // rfind from position 0 can only match at the start, so this asks whether the file begins with
  // the line.
  EXPECT_EQ(read_file("test.kds").rfind("# Steuerung fuer den Test\n", 0), 0u);
  EXPECT_EQ(cnc::config_value("SHG1"), "-1");
  EXPECT_EQ(cnc::config_value("SHG3"), "0");
}

// With PageStore::keep the file gets the new value while the program goes on with the old one.
TEST_F(PageRun, SaveCanLeaveTheStoreAlone) {
  component(CONTROL);
  PageRecord r = shared_page_record(51);
  ASSERT_EQ(page_load(r), 1);
  r.value(2) = "3";
  EXPECT_EQ(page_save("test.kds", r, PageStore::keep), 1);
  EXPECT_EQ(file_value("SHG2"), "3");
  EXPECT_EQ(cnc::config_value("SHG2"), "1");
}

// The file and the store must agree after a failure: both keep SHG1 at 1. Faults are set for three
// stages of the writing, and F: is a drive without a directory.
TEST_F(PageRun, AFailedSaveSaysSoAndChangesNothing) {
  component(CONTROL);
  const std::string before = read_file("test.kds");
  PageRecord r = shared_page_record(51);
  ASSERT_EQ(page_load(r), 1);
  r.value(1) = "0";
  struct Case {
    const char* name;
    std::string file;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"new file not made", "test.kds", [] { host::fault_at(host::FaultOp::create, 1); }},
      {"write fails", "test.kds", [] { host::fault_at(host::FaultOp::write, 1); }},
      {"rename fails", "test.kds", [] { host::fault_at(host::FaultOp::rename, 1); }},
      {"drive not usable", "F:\\test.kds", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::fault_clear();
    c.arrange();
    // Starts at a value that is neither success nor failure, so a save that was never reached is
    // noticed.
    int result = -1;
    EXPECT_TRUE(run([&] { result = page_save(c.file, r); }, {'x'}));
    // Cleared before the file is read again below, so a fault that did not strike cannot disturb
    // the checks.
    host::fault_clear();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(pictures_.size(), 1u);
    EXPECT_TRUE(shows(pictures_[0], text(TEXT_NOT_WRITTEN), 22)) << pictures_[0].row(22);
    EXPECT_TRUE(shows(pictures_[0], text(TEXT_HINT_KEPT), 23)) << pictures_[0].row(23);
    EXPECT_EQ(read_file("test.kds"), before);
    EXPECT_EQ(cnc::config_value("SHG1"), "1");
  }
}

// ---- running a page -----------------------------------------------------------

TEST_F(PageRun, EnterWithValidValuesSaves) {
  component(CONTROL);
  // Field 1 holds "1": typing overwrites it; Tab goes to field 2.
  EXPECT_TRUE(run_page(51, {"2", TAB, "0", ENTER}));
  EXPECT_EQ(file_value("SHG1"), "2");
  EXPECT_EQ(file_value("SHG2"), "0");
  EXPECT_EQ(cnc::config_value("SHG1"), "2");
  // While the page was edited: its mask, no help, the key hint 2/3.
  ASSERT_FALSE(pictures_.empty());
  // Taken at the first wait, before a key was handled.
  const Picture& first = pictures_.front();
  EXPECT_TRUE(shows(first, text({51, 1}), MASK_TOP + 1)) << first.row(MASK_TOP + 1);
  EXPECT_TRUE(first.row_blank(22)) << first.row(22);
  EXPECT_TRUE(shows(first, text(TEXT_HINT_EDIT), 23)) << first.row(23);
  // After it the mask is gone and the message rows are blank.
  EXPECT_EQ(cnc::windows_top(), nullptr);
  // Nothing waits for a key once the page has ended, so this picture is taken by hand.
  Picture after;
  auto memory = host::video_memory();
  after.cells.assign(memory.begin(), memory.end());
  EXPECT_TRUE(after.row_blank(22));
  EXPECT_TRUE(after.row_blank(23));
}

TEST_F(PageRun, EscDiscardsTheEdits) {
  component(CONTROL);
  const std::string before = read_file("test.kds");
  // One object for both runs: if it kept typed values after Esc, the second run would show them.
  std::unique_ptr<Page> page = make_shared_page(51);
  ASSERT_TRUE(page->load());
  EXPECT_TRUE(run([&] { page->run(context_); }, {"0", TAB, "0", ESC}));
  EXPECT_EQ(read_file("test.kds"), before);
  // Opened again, it shows the stored values, not the ones typed.
  EXPECT_TRUE(run([&] { page->run(context_); }, {ESC}));
  ASSERT_FALSE(pictures_.empty());
  // Column 40 of the mask holds the values; rows 3 and 4 are fields 1 and 2.
  EXPECT_EQ(pictures_[0].text(MASK_LEFT + 40, MASK_TOP + 3, 1), "1");
  EXPECT_EQ(pictures_[0].text(MASK_LEFT + 40, MASK_TOP + 4, 1), "1");
}

TEST_F(PageRun, ARefusedValueIsCorrectedAtItsField) {
  component(CONTROL);
  // Field 3 gets 4: refused; a key, then the edit goes on at field 3.
  EXPECT_TRUE(run_page(51, {TAB, TAB, "4", ENTER, 'x', "0", ENTER}));
  EXPECT_EQ(file_value("SHG3"), "0");
  // The picture when the refusal waited for its key.
  const Picture* refusal = nullptr;
  // Keeps the last match. The pointer holds until the next run clears the pictures.
  for (const Picture& p : pictures_) {
    if (shows(p, text(TEXT_VALUE_REFUSED), 22)) refusal = &p;
  }
  ASSERT_NE(refusal, nullptr);
  EXPECT_TRUE(shows(*refusal, text(TEXT_HINT_CORRECT), 23)) << refusal->row(23);
  // The edit went on at field 3, not at field 1.
  EXPECT_EQ(file_value("SHG1"), "1");
}

// Esc as the answer to the refusal leaves the page at once, without going back to the field.
TEST_F(PageRun, EscOnARefusalLeavesWithoutSaving) {
  component(CONTROL);
  const std::string before = read_file("test.kds");
  EXPECT_TRUE(run_page(51, {"9", ENTER, ESC}));
  EXPECT_EQ(read_file("test.kds"), before);
  EXPECT_EQ(cnc::config_value("SHG1"), "1");
}

// This page has a help text in row 22 while it is edited. On a refusal that row goes blank and the
// hint in row 23 stands alone, unlike k51, which writes a message there.
TEST_F(PageRun, K53ShowsItsHelpAndRefusesWithTheHintAlone) {
  component(CONTROL);
  EXPECT_TRUE(run_page(53, {"9", ENTER, 'x', "5", ENTER}));
  EXPECT_EQ(file_value("U_WDH_STELLEN"), "5");
  ASSERT_GE(pictures_.size(), 2u);
  EXPECT_TRUE(shows(pictures_[0], text(TEXT_PAGE_HELP), 22)) << pictures_[0].row(22);
  bool refusal_seen = false;
  for (const Picture& p : pictures_) {
    if (shows(p, text(TEXT_HINT_CORRECT), 23)) {
      refusal_seen = true;
      EXPECT_TRUE(p.row_blank(22)) << p.row(22);
    }
  }
  EXPECT_TRUE(refusal_seen);
}

TEST_F(PageRun, APageWhoseMaskIsMissingDoesNotOpen) {
  component(CONTROL);
  fs::remove("masken/k52.msk");
  // The load itself succeeds; the mask is read when the page runs, and the x answers the message
  // about it.
  EXPECT_TRUE(run_page(52, {'x'}));
  ASSERT_EQ(pictures_.size(), 1u);
  EXPECT_TRUE(shows(pictures_[0], text(TEXT_MASK_UNREADABLE), 22)) << pictures_[0].row(22);
  EXPECT_TRUE(shows(pictures_[0], text(TEXT_HINT_ANY_KEY), 23)) << pictures_[0].row(23);
  EXPECT_EQ(cnc::windows_top(), nullptr);
}

// The second call uses a new page object, yet finds the mask by its name among those already
// loaded and does not need the file.
TEST_F(PageRun, TheMaskIsReadOncePerRun) {
  component(CONTROL);
  EXPECT_TRUE(run_page(51, {ESC}));
  fs::remove("masken/k51.msk");
  EXPECT_TRUE(run_page(51, {ESC}));
  EXPECT_FALSE(shows(pictures_[0], text(TEXT_MASK_UNREADABLE), 22));
}

TEST_F(PageRun, ThePageMenuIsHiddenWhileThePageIsShown) {
  component(CONTROL);
  cnc::Window menu = cnc::window_create(20, 5, 60, 18, 15, 0, 0);
  context_.menu_window = menu;
  std::vector<bool> shown_at_waits;
  // Looks at the menu during the wait, the one moment when the page is certainly on the screen.
  on_wait_ = [&] { shown_at_waits.push_back(cnc::window_shown(menu)); };
  std::unique_ptr<Page> page = make_shared_page(51);
  ASSERT_TRUE(page->load());
  EXPECT_TRUE(run([&] { page->run(context_); }, {ESC}));
  // Esc is the single key, so there is exactly one wait to record.
  EXPECT_EQ(shown_at_waits, std::vector<bool>{false});
  EXPECT_TRUE(cnc::window_shown(menu));
  cnc::window_destroy(menu);
}

TEST_F(PageRun, K52SavesItsThreeKeys) {
  component(CONTROL);
  // A full field is left for the next one. A comment that starts as the
  // parameter does is refused at field 3.
  EXPECT_TRUE(run_page(52, {TAB, "=", DEL, "R", ENTER, 'x', "X", ENTER}));
  EXPECT_EQ(file_value("PARSTR"), "R");
  EXPECT_EQ(file_value("PARASSC"), "=");
  EXPECT_EQ(file_value("COMSTR"), "X");
}

// CONTROL has no tool keys, so the file is built here. Two Tabs lead from T01 to T03, and T02
// keeps its 0.
TEST_F(PageRun, K54ToolPlaces) {
  std::string lines;
  for (int i = 1; i <= 16; ++i) lines += "T" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " = 0\n";
  component(lines);
  EXPECT_TRUE(run_page(54, {"12", TAB, TAB, "7", ENTER}));
  EXPECT_EQ(file_value("T01"), "12");
  EXPECT_EQ(file_value("T03"), "7");
  EXPECT_EQ(file_keys().back(), "T16");
}

// k58 takes the family's mode from the page menu.
TEST_F(PageRun, K58ChecksByTheFamily) {
  // Valid for milling. For turning a VORMAX of 800 is far above the 50 that still passes, so the
  // same file is refused with mode 0.
  const char* machine = "DREHMAX = 6000\nDREHMIN = 80\nVORMAX = 800.000\nVORMIN = 1.000\nEILGANG = 6000\n";
  component(machine);
  context_.validation_mode = 1;
  EXPECT_TRUE(run_page(58, {ENTER}));
  EXPECT_EQ(file_keys().back(), "EILGANG");
  // Turning refuses the feed at field 3; Esc leaves.
  component(machine);
  const std::string before = read_file("test.kds");
  context_.validation_mode = 0;
  EXPECT_TRUE(run_page(58, {ENTER, ESC}));
  EXPECT_EQ(read_file("test.kds"), before);
  bool refused = false;
  for (const Picture& p : pictures_) refused |= shows(p, text(TEXT_VALUE_REFUSED), 22);
  EXPECT_TRUE(refused);
}

// ---- k56: files --------------------------------------------------------------

TEST_F(PageRun, K56TheFilesMustOpen) {
  component(CONTROL);
  // CONTROL names t.syn and t.fmt, and the page saves only if they open.
  write_file("t.syn", "x\n");
  write_file("t.fmt", "x\n");
  // As it stands (ZUORDPFAD empty): saved.
  EXPECT_TRUE(run_page(56, {ENTER}));
  EXPECT_EQ(file_value("ZUORDPFAD"), "");
  EXPECT_EQ(file_keys().back(), "EXMSKIP");

  // An empty SYNTAXPFAD is refused at field 1; a key, then a name that opens.
  component(CONTROL);
  // One Delete for each character of "t.syn". The run turns the bytes back into key codes.
  std::string dels(5, static_cast<char>(DEL));
  // Unlike ZUORDPFAD, an empty SYNTAXPFAD is not accepted. The name typed after the refusal lands
  // in field 1, where the edit goes on.
  EXPECT_TRUE(run_page(56, {dels.c_str(), ENTER, 'x', "t.fmt", ENTER}));
  EXPECT_EQ(file_value("SYNTAXPFAD"), "t.fmt");

  // A ZUORDPFAD that does not open is refused at field 3; blanks go.
  component(CONTROL);
  const std::string before = read_file("test.kds");
  EXPECT_TRUE(run_page(56, {TAB, TAB, "none", ENTER, ESC}));
  EXPECT_EQ(read_file("test.kds"), before);
  component(CONTROL);
  // The blanks are taken out before the file is opened, so this finds t.syn and saves that
  // spelling.
  EXPECT_TRUE(run_page(56, {TAB, TAB, " t.s yn", ENTER}));
  EXPECT_EQ(file_value("ZUORDPFAD"), "t.syn");
}

// Q: is not mapped. The message names the drive as it was typed, so the user learns that the drive
// is at fault and not the file.
TEST_F(PageRun, K56AFileOnAnUnusableDriveNamesTheDrive) {
  component(CONTROL);
  write_file("t.fmt", "x\n");
  std::string dels(5, static_cast<char>(DEL));
  EXPECT_TRUE(run_page(56, {dels.c_str(), "q:\\t.syn", ENTER, ESC}));
  const std::string message = cnc::format_text(text(TEXT_DRIVE_UNUSABLE), {"q:"});
  bool named = false;
  for (const Picture& p : pictures_) named |= shows(p, message, 22);
  EXPECT_TRUE(named);
  EXPECT_EQ(file_value("SYNTAXPFAD"), "t.syn");
}

// ---- k57: the path check -----------------------------------------------------

class K57 : public PageRun {
 protected:
  void SetUp() override {
    // First the base, as the component file is written into the directory and store it prepares.
    PageRun::SetUp();
    component(CONTROL);
    before_ = read_file("test.kds");
  }
  // Clears field 1 (it holds "prog\"), types the path and Enter, then the
  // keys given.
  bool enter_path(const std::string& path, std::vector<Typed> then) {
    std::vector<Typed> typing;
    for (int i = 0; i < 5; ++i) typing.emplace_back(DEL);
    if (!path.empty()) typing.emplace_back(path.c_str());
    // The numbers in CONTROL are valid, so this Enter goes on to the check of the path.
    typing.emplace_back(ENTER);
    typing.insert(typing.end(), then.begin(), then.end());
    return run_page(57, typing);
  }
  // Expects the path in its normalised form, such as "neu\" for a typed "neu". Question and hint
  // must appear in the same picture.
  bool asked(const std::string& path) {
    const std::string question = cnc::format_text(text(TEXT_MAKE_DIRECTORY), {path});
    for (const Picture& p : pictures_) {
      if (shows(p, question, 22) && shows(p, text(TEXT_HINT_MAKE_DIRECTORY), 23)) return true;
    }
    return false;
  }
  std::string before_;
};

// An empty path needs no directory, so nothing is asked and the page ends on the first Enter.
TEST_F(K57, AnEmptyPathIsSavedEmpty) {
  EXPECT_TRUE(enter_path("", {}));
  EXPECT_EQ(file_value("PROGRAMMWAHLPFAD"), "");
  EXPECT_EQ(file_keys().back(), "EDITBEREICHLAENGE");
}

// The blank is dropped and the final backslash added before the directory is looked for, and that
// form goes to both the file and the store.
TEST_F(K57, AnExistingDirectoryIsSavedNormalised) {
  fs::create_directories("nc/dreh");
  EXPECT_TRUE(enter_path("nc\\ dreh", {}));
  EXPECT_EQ(file_value("PROGRAMMWAHLPFAD"), "nc\\dreh\\");
  EXPECT_EQ(cnc::config_value("PROGRAMMWAHLPFAD"), "nc\\dreh\\");
}

// The directories are made from the outside in: neu, then neu\a, then neu\a\b. The question keeps
// waiting through x and y.
TEST_F(K57, AMissingDirectoryIsMadeOnEnter) {
  EXPECT_TRUE(enter_path("neu\\a\\b", {'x', 'y', ENTER}));  // other keys do not answer
  EXPECT_TRUE(asked("neu\\a\\b\\"));
  EXPECT_TRUE(fs::is_directory("neu/a/b"));
  EXPECT_EQ(file_value("PROGRAMMWAHLPFAD"), "neu\\a\\b\\");
}

// Refusing the directory gives up the whole save, not just the path.
TEST_F(K57, EscOnTheQuestionLeavesTheFileAsItWas) {
  EXPECT_TRUE(enter_path("neu", {ESC}));
  EXPECT_TRUE(asked("neu\\"));
  EXPECT_FALSE(fs::exists("neu"));
  EXPECT_EQ(read_file("test.kds"), before_);
  EXPECT_EQ(cnc::config_value("PROGRAMMWAHLPFAD"), "prog\\");
}

// Directories already made are not taken back: neu stays, while the component file keeps its old
// contents. The x answers the message, after which the page ends without returning to the field.
TEST_F(K57, APrefixThatCannotBeMadeEndsThePage) {
  // The first prefix is made, the second one fails.
  host::fault_at(host::FaultOp::create, 2);
  EXPECT_TRUE(enter_path("neu\\a", {ENTER, 'x'}));
  host::fault_clear();
  EXPECT_TRUE(fs::is_directory("neu"));
  EXPECT_FALSE(fs::exists("neu/a"));
  EXPECT_EQ(read_file("test.kds"), before_);
  bool told = false;
  for (const Picture& p : pictures_) told |= shows(p, text(TEXT_NOT_WRITTEN), 22);
  EXPECT_TRUE(told);
}

TEST_F(K57, AnUnusableDriveIsCorrectedAtTheField) {
  // 44/1 with the drive; a key, then a path that needs no directory.
  EXPECT_TRUE(enter_path("q:\\nc", {'x', DEL, DEL, DEL, DEL, DEL, DEL, ENTER}));
  const std::string message = cnc::format_text(text(TEXT_DRIVE_UNUSABLE), {"q:"});
  bool told = false;
  for (const Picture& p : pictures_) told |= shows(p, message, 22) && shows(p, text(TEXT_HINT_CORRECT), 23);
  EXPECT_TRUE(told);
  EXPECT_EQ(file_value("PROGRAMMWAHLPFAD"), "");
}

TEST_F(K57, TheNumbersAreCheckedBeforeThePath) {
  // A missing directory is not asked about while a number is refused.
  std::vector<Typed> typing{DEL, DEL, DEL, DEL, DEL, "neu"};
  // Six Tabs lead from field 1 to field 7, where 20 is one above the highest row allowed.
  for (int i = 0; i < 6; ++i) typing.emplace_back(TAB);
  typing.emplace_back("20");  // EDITBEREICHSTART
  typing.emplace_back(ENTER);
  typing.emplace_back(ESC);
  EXPECT_TRUE(run_page(57, typing));
  EXPECT_FALSE(asked("neu\\"));
  EXPECT_FALSE(fs::exists("neu"));
  EXPECT_EQ(read_file("test.kds"), before_);
}

// ---- k59: read afresh ---------------------------------------------------------

TEST_F(PageRun, K59ReadsItsValuesEachTimeItOpens) {
  // The value is changed in the store after the page was loaded. Seeing it on the screen proves
  // that the values are read when the page opens.
  component(CONTROL);
  std::unique_ptr<Page> page = make_shared_page(59);
  ASSERT_TRUE(page->load());
  cnc::config_set("HBALTDIR.2", "zwei\\", 0);
  EXPECT_TRUE(run([&] { page->run(context_); }, {ESC}));
  ASSERT_FALSE(pictures_.empty());
  EXPECT_EQ(pictures_[0].text(MASK_LEFT + 14, MASK_TOP + 5, 5), "zwei\\");
  // Enter saves as typed: no rule.
  EXPECT_TRUE(run([&] { page->run(context_); }, {TAB, "*.X", ENTER}));
  // Typing replaces characters from the start of the field and the tail stays: "*.X" over "*.FRA"
  // gives "*.XRA".
  EXPECT_EQ(file_value("HBALTEXT.1"), "*.XRA");
  // The file held an empty value here. Saving writes the whole record, so the one set in the store
  // reaches the file.
  EXPECT_EQ(file_value("HBALTDIR.2"), "zwei\\");
  EXPECT_EQ(file_keys().back(), "HBALTEXT.5");
}

TEST_F(PageRun, K59WithAKeyMissingDoesNotOpen) {
  component(CONTROL);
  std::unique_ptr<Page> page = make_shared_page(59);
  ASSERT_TRUE(page->load());
  // Removed after the load, so the missing key is first noticed when the page opens. The message
  // names the component file, and no window may be left behind.
  cnc::config_delete("HBALTEXT.4");
  EXPECT_TRUE(run([&] { page->run(context_); }, {'x'}));
  ASSERT_EQ(pictures_.size(), 1u);
  const std::string message = cnc::format_text(text(TEXT_COMPONENT_KEY), {"test.kds"});
  EXPECT_TRUE(shows(pictures_[0], message, 22)) << pictures_[0].row(22);
  EXPECT_EQ(cnc::windows_top(), nullptr);
}

}  // namespace
