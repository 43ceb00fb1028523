// The setup program's component lists, the configuration sets read back
// from INFO, the generation of configuration files (with failed writes
// and unreadable components), the new-name checks, the refusals to
// delete, the main menu's mask and the status window's layouts.
#include "components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "host/fault.h"
#include "menus.h"
#include "session.h"
#include "status_window.h"
#include "testdir.h"

namespace {

using namespace tuner;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

// Fixture for tests on real files: names without a path resolve inside dir_, so every test starts
// with an empty directory of its own.
class Components : public ::testing::Test {
 protected:
  // Faults and the session outlive a single test. Without this reset an armed fault or old
  // component lists would reach the next one.
  void TearDown() override {
    host::fault_clear();
    session_reset();
  }
  TestDir dir_;
};

// The extension must match as a whole, so khwx is left out, but its letter case is free. The names
// come back without extension and in their own case, capitals before small letters, not in the
// order of writing.
TEST_F(Components, ListsHoldTheBaseNamesOfTheirKindInAnyCaseInDirectoryOrder) {
  write_file("standard.khw", "A = 1\n");
  write_file("WERK.KHW", "A = 1\n");
  write_file("Mixed.Khw", "A = 1\n");
  write_file("other.kds", "A = 1\n");
  write_file("noext", "A = 1\n");
  write_file("long.khwx", "A = 1\n");
  const ComponentList hw = scan_components("khw");
  EXPECT_EQ(hw.extension, "khw");
  EXPECT_EQ(hw.names, (std::vector<std::string>{"Mixed", "WERK", "standard"}));
  // A fresh scan selects nothing; -1 is also what the lookups return for a name that is not found.
  EXPECT_EQ(hw.selected, -1);
  EXPECT_EQ(scan_components("kds").names, (std::vector<std::string>{"other"}));
  EXPECT_TRUE(scan_components("kzg").names.empty());
  EXPECT_EQ(component_index(hw, "werk"), -1) << "INFO words compare exactly";
  // WERK is the second name, index 1. The lookup that ignores case finds it where the exact one
  // does not.
  EXPECT_EQ(component_index_ignoring_case(hw, "werk"), 1);
}

// A family's set from its INFO line: every way it can fail to resolve.
TEST_F(Components, ConfigurationSetsFromInfo) {
  write_file("drehbank.kdm", "A = 1\n");
  write_file("dreh810.kds", "A = 1\n");
  write_file("standard.khw", "A = 1\n");
  write_file("zweite.khw", "A = 1\n");
  write_file("zeichnen.kzg", "A = 1\n");
  // The lists are scanned once for all cases. In the hardware list standard is 0 and zweite is 1,
  // which is why the first case expects {0, 0, 1}.
  const ComponentLists lists = scan_all_components();
  struct Case {
    const char* name;
    int family;
    const char* file;  // nullptr: no configuration file
    bool present;
    std::array<int, 3> index;
  };
  // The words must match the family's kinds in number and order. One unknown or misplaced word
  // makes the whole set absent; there is no half-resolved set. Family 3 takes two words, so its
  // third index stays -1.
  const Case cases[] = {
      {"resolved", 0, "X = 1\nINFO = drehbank dreh810 zweite\n", true, {0, 0, 1}},
      {"blanks and tabs around", 0, "INFO   =   drehbank   dreh810  standard  \n", true, {0, 0, 0}},
      {"drawing takes two", 3, "INFO = zeichnen standard\n", true, {0, 0, -1}},
      {"no file", 0, nullptr, false, {-1, -1, -1}},
      {"no INFO key", 0, "X = 1\n", false, {-1, -1, -1}},
      {"INFO empty", 0, "INFO =\n", false, {-1, -1, -1}},
      {"two words", 0, "INFO = drehbank dreh810\n", false, {-1, -1, -1}},
      {"four words", 0, "INFO = drehbank dreh810 standard extra\n", false, {-1, -1, -1}},
      {"three for drawing", 3, "INFO = zeichnen standard standard\n", false, {-1, -1, -1}},
      {"unknown machine", 0, "INFO = fehlt dreh810 standard\n", false, {-1, -1, -1}},
      {"unknown hardware", 0, "INFO = drehbank dreh810 fehlt\n", false, {-1, -1, -1}},
      {"other letter case", 0, "INFO = DREHBANK dreh810 standard\n", false, {-1, -1, -1}},
      {"a name of another kind", 0, "INFO = dreh810 drehbank standard\n", false, {-1, -1, -1}},
      {"a line without = before", 0, "kein gleich\nINFO = drehbank dreh810 standard\n", true, {0, 0, 0}},
      {"the first INFO counts", 0, "INFO = fehlt a b\nINFO = drehbank dreh810 standard\n", false, {-1, -1, -1}},
      {"CRLF lines", 0, "INFO = drehbank dreh810 standard\r\n", true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* file = family_info(c.family).file;
    // Takes away the file of the case before, so that the case without a file really finds none.
    // On the first pass there may be nothing to remove, and the result is ignored.
    std::remove(file);
    if (c.file) write_file(file, c.file);
    const ConfigurationSet set = read_configuration_set(c.family, lists);
    EXPECT_EQ(set.present, c.present);
    // The indexes are compared only for a present set, so the rows of -1 under absent sets are not
    // checked.
    if (c.present) {
      EXPECT_EQ(set.index, c.index);
    }
  }
}

TEST_F(Components, GenerationCopiesEveryLineThenInfoLastAndReadsBackToTheSameSet) {
  // A component that ends without a line end gets one, otherwise SHG1 would be joined to the
  // DREHMIN line.
  write_file("drehbank.kdm", "# lathe\nDREHMAX = 4000\nDREHMIN = 50");  // no line end at the end
  write_file("dreh810.kds", "SHG1 = 1\n\nPARSTR = R\n");
  // The byte 0x1A ends a component: the text behind it must not reach the result. The literal is
  // split because the a of "after" is a hex digit and would be read as part of the escape.
  write_file("standard.khw", "MASKDIR = masken\\\n\x1a" "after the end mark\n");
  // The second argument names the files to copy, in order, and the third gives the words of the
  // INFO line. The words carry no extension, since they are looked up in the scanned lists.
  const GenerateResult r = generate_configuration("dnc.knf", {"drehbank.kdm", "dreh810.kds", "standard.khw"},
                                                  {"drehbank", "dreh810", "standard"});
  EXPECT_EQ(r.result, Generated::done);
  EXPECT_EQ(read_file("dnc.knf"),
            "# lathe\nDREHMAX = 4000\nDREHMIN = 50\nSHG1 = 1\n\nPARSTR = R\nMASKDIR = masken\\\n"
            "INFO = drehbank dreh810 standard\n");
  const ConfigurationSet set = read_configuration_set(0, scan_all_components());
  EXPECT_TRUE(set.present);
  EXPECT_EQ(set.index, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Components, GenerationKeepsTheOldFilesLineEnds) {
  write_file("a.kzg", "A = 1\n");
  write_file("b.khw", "B = 2\n");
  // The old file decides the line ends: the components have plain LF, yet every line of the result
  // ends in CRLF. Of the old content nothing stays, and its INFO line is replaced too.
  write_file("drafter.knf", "OLD = 1\r\nINFO = x y\r\n");
  ASSERT_EQ(generate_configuration("drafter.knf", {"a.kzg", "b.khw"}, {"a", "b"}).result, Generated::done);
  EXPECT_EQ(read_file("drafter.knf"), "A = 1\r\nB = 2\r\nINFO = a b\r\n");
}

TEST_F(Components, AComponentThatCannotBeReadLeavesTheOldFileWhole) {
  write_file("dnc.knf", "OLD = 1\nINFO = a b c\n");
  write_file("a.kdm", "A = 1\n");
  write_file("c.khw", "C = 1\n");
  // The component in the middle is the unreadable one, so a failure after a good first component
  // must still leave dnc.knf untouched and report the name of the file that failed.
  const GenerateResult r = generate_configuration("dnc.knf", {"a.kdm", "b.kds", "c.khw"}, {"a", "b", "c"});
  EXPECT_EQ(r.result, Generated::component_unreadable);
  EXPECT_EQ(r.failed_component, "b.kds");
  EXPECT_EQ(read_file("dnc.knf"), "OLD = 1\nINFO = a b c\n");
  // No temporary file is left beside it.
  int files = 0;
  // The three files are the old dnc.knf, a.kdm and c.khw; b.kds was never written. A fourth would
  // be a leftover temporary file.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(Components, AFailedWriteLeavesTheOldFileWhole) {
  write_file("a.kdm", "A = 1\n");
  write_file("b.kds", "B = 1\n");
  write_file("c.khw", "C = 1\n");
  // One pass for each stage of writing. The old content has to survive even a failed rename, so
  // the target may be replaced only by that last step.
  for (host::FaultOp op : {host::FaultOp::create, host::FaultOp::write, host::FaultOp::flush, host::FaultOp::rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    write_file("dnc.knf", "OLD = 1\n");
    host::fault_clear();
    // Armed only after the old file has been written, so that the fault hits the first such
    // operation of the generation and not the preparation.
    host::fault_at(op, 1);
    EXPECT_EQ(generate_configuration("dnc.knf", {"a.kdm", "b.kds", "c.khw"}, {"a", "b", "c"}).result,
              Generated::not_written);
    // Cleared before the file is read back and before the next pass writes it again.
    host::fault_clear();
    EXPECT_EQ(read_file("dnc.knf"), "OLD = 1\n");
  }
}

TEST_F(Components, ATemplateIsCopiedWithItsLineEnds) {
  write_file("vorlage.kds", "A = 1\r\nB = 2\r\n");
  // Unlike the generation, the copy keeps the line ends of its source. A missing source returns
  // false and must not leave an empty target behind.
  EXPECT_TRUE(copy_component("vorlage.kds", "NEU.kds"));
  EXPECT_EQ(read_file("NEU.kds"), "A = 1\r\nB = 2\r\n");
  EXPECT_FALSE(copy_component("fehlt.kds", "NEU2.kds"));
  EXPECT_FALSE(std::filesystem::exists("NEU2.kds"));
}

TEST_F(Components, NewNameChecks) {
  write_file("dreh810.kds", "A = 1\n");
  write_file("ANDERS.kds", "A = 1\n");
  const ComponentList list = scan_components("kds");
  struct Case {
    const char* name;
    NewName result;
  };
  // Eight characters are the limit: ABCDEFGH passes and ABCDEFGHI does not. Dots, blanks,
  // wildcards and path characters are refused, while a byte above 127 such as 0x8E is allowed. A
  // name counts as taken in any letter case, so anders collides with ANDERS.
  const Case cases[] = {
      {"NEU", NewName::ok},          {"ABCDEFGH", NewName::ok},      {"A_1-2", NewName::ok},
      {"\x8e" "RGER", NewName::ok},  {"", NewName::empty},           {"ABCDEFGHI", NewName::invalid},
      {"A.B", NewName::invalid},     {"A B", NewName::invalid},      {"..\\X", NewName::invalid},
      {"C:X", NewName::invalid},     {"A/B", NewName::invalid},      {"*", NewName::invalid},
      {"A?", NewName::invalid},      {"A|B", NewName::invalid},      {"A<B", NewName::invalid},
      {"DREH810", NewName::exists},  {"anders", NewName::exists},    {"dreh810", NewName::exists},
  };
  for (const Case& c : cases) EXPECT_EQ(check_new_name(c.name, list), c.result) << c.name;
}

// A session with every family set up on one of two hardware components.
class SessionTest : public Components {
 protected:
  // The order matters: the files must exist before the scan, the sets need the lists, and the
  // current hardware comes from the sets. The components schleif and schl840 get no configuration
  // file, so one family stays absent, which the mask and the layout tests count on.
  void SetUp() override {
    for (const char* f : {"drehbank.kdm", "dreh810.kds", "fraese.kfm", "fraes810.kfs", "schleif.ksm", "schl840.kss",
                          "zeichnen.kzg", "standard.khw", "zweite.khw"}) {
      write_file(f, "A = 1\n");
    }
    write_file("dnc.knf", "INFO = drehbank dreh810 standard\n");
    write_file("fnc.knf", "INFO = fraese fraes810 standard\n");
    write_file("drafter.knf", "INFO = zeichnen zweite\n");
    Session& s = session();
    s.lists = scan_all_components();
    for (int f = 0; f < FAMILY_COUNT; ++f) s.sets[static_cast<size_t>(f)] = read_configuration_set(f, s.lists);
    s.current_hardware = current_hardware_of(s);
  }
};

TEST_F(SessionTest, CurrentHardwareAndTheMainMenusMask) {
  Session& s = session();
  EXPECT_EQ(s.list(Kind::hardware).names[static_cast<size_t>(s.current_hardware)], "standard");
  // 0xFB is 1111 1011: only bit 2 is clear, for the family without a set. Taking away turning and
  // milling clears bits 0 and 1, and bit 5 for the start page goes with them, which leaves 1101
  // 1000, 0xD8.
  EXPECT_EQ(main_menu_mask(s), 0xFB) << "turning, milling, drawing; hardware, start page, language, leave";
  s.sets[0].present = false;
  s.sets[1].present = false;
  // With machine families present the answer was their hardware, standard at 0. Drawing alone
  // brings zweite, index 1.
  EXPECT_EQ(current_hardware_of(s), 1) << "only drawing: its hardware";
  EXPECT_EQ(main_menu_mask(s), 0xD8) << "no start page without a machine family";
}

TEST_F(SessionTest, DeleteRefusals) {
  Session& s = session();
  // The second number of the text differs by reason: 6 for a component of a machine family, 7 for
  // hardware.
  EXPECT_EQ(delete_refusal(s, Kind::turning_machine, 0), std::optional<TextRef>(TextRef{135, 6}));
  EXPECT_EQ(delete_refusal(s, Kind::hardware, 0), std::optional<TextRef>(TextRef{135, 7})) << "used by two sets";
  EXPECT_EQ(delete_refusal(s, Kind::hardware, 1), std::optional<TextRef>(TextRef{135, 7})) << "used by drawing";
  // The steps build on each other. Without the drawing set nothing uses zweite and it may be
  // deleted; once it is the current hardware it is refused again, although still no set uses it.
  s.sets[3].present = false;
  EXPECT_EQ(delete_refusal(s, Kind::hardware, 1), std::nullopt);
  s.current_hardware = 1;
  EXPECT_EQ(delete_refusal(s, Kind::hardware, 1), std::optional<TextRef>(TextRef{135, 7})) << "the current hardware";
}

TEST_F(SessionTest, SetsAreLookedUpAgainByNameAfterAListChanges) {
  Session& s = session();
  // The names must be fetched before the list changes, because a set holds only indexes and they
  // would point at other names afterwards.
  const std::array<std::vector<std::string>, FAMILY_COUNT> names{
      family_names(s, 0), family_names(s, 1), family_names(s, 2), family_names(s, 3)};
  ComponentList& hw = s.list(Kind::hardware);
  // A new first entry moves standard from 0 to 1 and zweite from 1 to 2. Hardware is the third
  // index of a machine family, but the second of the drawing family.
  hw.names.insert(hw.names.begin(), "aaa");
  relookup_sets(s, names, "standard");
  EXPECT_EQ(s.sets[0].index[2], 1);
  EXPECT_EQ(s.sets[3].index[1], 2);
  EXPECT_EQ(s.current_hardware, 1);
  EXPECT_EQ(family_names(s, 3), (std::vector<std::string>{"zeichnen", "zweite"}));
}

// ---- the status window's layouts ------------------------------------------

std::vector<StatusCell> names_of(const StatusLayout& l) {
  std::vector<StatusCell> out;
  for (const StatusCell& c : l.cells) {
    if (c.name) out.push_back(c);
  }
  return out;
}

TEST_F(SessionTest, StatusLayoutWithMachineFamilies) {
  const StatusLayout l = status_layout(session());
  EXPECT_EQ(l.last_row, 6);
  // Each cell is column, row, text, width and the mark for a name. The absent family leaves no
  // gap: the present ones take rows 2, 4 and 6. Drawing has two names, so its first one stands at
  // column 25 and its hardware under the other hardware names.
  EXPECT_EQ(names_of(l), (std::vector<StatusCell>{{21, 2, "drehbank", 8, true},
                                                 {31, 2, "dreh810", 8, true},
                                                 {41, 2, "standard", 8, true},
                                                 {21, 4, "fraese", 8, true},
                                                 {31, 4, "fraes810", 8, true},
                                                 {41, 4, "standard", 8, true},
                                                 {25, 6, "zeichnen", 8, true},
                                                 {41, 6, "zweite", 8, true}}));
  // Headings on row 0 at 21, 31, 41 (10 wide); labels at column 0 (20 wide).
  std::vector<std::pair<int, int>> others;
  for (const StatusCell& c : l.cells) {
    // Packs the position into one number: 2100 is column 21 on row 0, and 4 is column 0 on row 4.
    if (!c.name) others.emplace_back(c.x * 100 + c.y, c.width);
  }
  EXPECT_EQ(others, (std::vector<std::pair<int, int>>{{2100, 10}, {3100, 10}, {4100, 10}, {2, 20}, {4, 20}, {6, 20}}));
  int x = 0, y = 0;
  // The heights here and in the StatusRectangle test agree with a need of last_row + 6, centred:
  // (24 - 12) / 2 gives 6 for last row 6, and (14 - 14) / 2 gives 0 for last row 8.
  ASSERT_TRUE(status_rectangle(l.last_row, 79, 24, x, y));
  EXPECT_EQ(x, 14);
  EXPECT_EQ(y, 6);
}

TEST_F(SessionTest, StatusLayoutOfTheDrawingFamilyAlone) {
  Session& s = session();
  s.sets[0].present = false;
  s.sets[1].present = false;
  const StatusLayout l = status_layout(s);
  EXPECT_EQ(l.last_row, 2);
  // Without a machine family the two names stand one below the other at column 31, starting on row
  // 0.
  EXPECT_EQ(names_of(l), (std::vector<StatusCell>{{31, 0, "zeichnen", 8, true}, {31, 2, "zweite", 8, true}}));
  s.sets[3].present = false;
  EXPECT_EQ(status_layout(s).last_row, -1) << "no family: no window";
}

TEST(StatusRectangle, DoesNotFitASmallGrid) {
  int x = 0, y = 0;
  // The first call fails on the width, with height to spare, and the second on the height. The
  // third has just enough rows, so the window starts at row 0.
  EXPECT_FALSE(status_rectangle(2, 49, 24, x, y));
  EXPECT_FALSE(status_rectangle(8, 79, 11, x, y));
  EXPECT_TRUE(status_rectangle(8, 79, 14, x, y));
  EXPECT_EQ(y, 0);
}

}  // namespace
