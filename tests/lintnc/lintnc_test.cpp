// The program converter: whole sessions on the headless screen in an
// installation directory per test (the shipped texts, a small format
// definition, two programs), keys from a key source and the hand-over to
// the launcher caught before it happens; and the batch form run in-process.
#include "lintnc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/strutil.h"
#include "common/config.h"
#include "common/filesel.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/fault.h"
#include "host/video.h"
#include "nctools/convert.h"
#include "nctools/format.h"
#include "nctools/scanner.h"
#include "nctools/syntax.h"
#include "nctools/testing.h"
#include "installed_text.h"
#include "nc_corpus.h"
#include "nc_tools_state.h"
#include "program_keys.h"
#include "program_start.h"
#include "screen_probe.h"
#include "testdir.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::crlf;
using testing_support::read_file;
using testing_support::Started;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

// The tests only read or copy what lies here; a test that removes or changes an installed file,
// such as lintnc.spr, works on the copy in its own directory.
const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";


// In the menu CONT starts the conversion; in the dialogs it goes on, leaving out an unknown word
// or cutting a number that is too long. ESC leaves the menu and stops a conversion.
constexpr uint16_t ENTER = 13, ESC = 27, CONT = 11;

// The expected targets rest on these lines: N10 becomes N0010, G1 becomes G01, X12.5 becomes
// X+012.500 and the text in brackets is copied. Q has no line here, which makes Q7 an unknown
// address. A change here changes nearly every expected target below.
const char* const FORMAT =
    "%,N\nN*:(;\n"
    "N,0,4,0,0,0\nG,0,2,0,0,0\nX,1,3,3,0,0\nZ,1,3,3,0,0\nF,0,4,1,0,0\n(,0,0,0,0,0\n";
// The second line is the one that raises questions: Q7 first, for its unknown address, then
// X1234.5, whose four digits before the point do not fit the three of X. The lines around it
// convert without a question.
const std::string PROGRAM_A = "N10 G1 X12.5 Z-3\nN20 Q7 X1234.5\nN30 G0 (HOME)\n";

// Fixture for whole interactive sessions. A test lists every key in advance, run() plays them, and
// the tests then look at the screens by key number. Keys count from 0, so with choose() taking
// three keys, the source is keys 0 to 2, the target 3 to 5 and the CONT after them is key 6.
// Adding or removing a key shifts all later numbers in the assertions.
class Session : public ::testing::Test {
 protected:
  // The relative paths here and in the tests land in the directory of dir_, which as a member
  // exists before SetUp runs. B.NC exists beforehand so that choosing it as the target brings up
  // the question about replacing it.
  void SetUp() override {
    fs::copy_file(DEMO_DIR / "lintnc.spr", dir_.file("lintnc.spr"));
    write_file("t.fmt", FORMAT);
    write_knf("EDITVIDEO = TEXT\n");
    fs::create_directory("prog");
    write_file("prog/A.NC", PROGRAM_A);
    write_file("prog/B.NC", "old target\n");
  }
  void TearDown() override {
    reset();
  }

  // Writes the whole file anew, so the extra lines replace those of an earlier call: write_knf("")
  // leaves a configuration without EDITVIDEO. DEFAULTEXTENSION is what lets the tests type a
  // single letter for a file name.
  void write_knf(const std::string& extra) {
    write_file("dnc.knf", "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\nFORMATPFAD = t.fmt\n"
                          "PROGRAMMWAHLPFAD = prog\\\nPROGRAMMWAHLEXT = *.NC\nDEFAULTEXTENSION = NC\n" +
                              extra);
  }

  // The converter's state lives outside the fixture. It is reset before each run, since one test
  // may run several sessions, and again at the end so that nothing reaches the next test.
  void reset() { testing_support::reset_nc_tools(); }

  // Runs the converter with the keys; the return code it handed to the
  // launcher, -1 when it handed over to anything else.
  int run(std::vector<uint16_t> keys, int argc = 3) {
    reset();
    testing_support::Keys script_keys(keys.begin(), keys.end());
    // A number outside the key list, such as the default -1, arms no fault. The hook arms it while
    // the key is being delivered, which places the failure at a known point of the session instead
    // of somewhere during start-up.
    if (fault_key_ >= 0 && fault_key_ < static_cast<int>(script_keys.size())) {
      script_keys[static_cast<size_t>(fault_key_)].before = [] { host::fault_at(host::FaultOp::write, 1); };
    }
    testing_support::KeyScript script(std::move(script_keys));
    // All three arguments are there; argc says how many the program is told of.
    const auto converter = [argc](int, char** argv) { lintnc::run(argc, argv, false); };
    // The second argument names the program to return to and the third the configuration file.
    // That is why a hand-over to "lobby" with three arguments counts as the normal end, its last
    // argument being the return code.
    const auto out = testing_support::run_headless(converter, {"lintnc", "lobby", "dnc.knf"}, script.source());
    pictures_ = script.take_pictures();
    // Running out of keys marks the test as failed but does not leave the function, so the
    // pictures taken so far can still be examined by the caller.
    if (out.out_of_keys) ADD_FAILURE() << "waited for more keys";
    if (out.started && out.started->argv.size() == 3 && out.started->argv[0] == "lobby")
      return std::stoi(out.started->argv[2]);
    return -1;
  }

  // A text of group 120 of the shipped language file.
  static std::string text(int16_t index) {
    return testing_support::language_file_text(DEMO_DIR / "lintnc.spr", lintnc::TEXTS, index);
  }
  // The first line of a message box's text (the lines are separated by '|').
  static std::string first_line(const std::string& t) { return t.substr(0, t.find('|')); }

  // Row y of the screen when the converter waited for key number n.
  std::string row(size_t n, int y) const { return pictures_.at(n).row(y); }
  // at() throws when the session waited for fewer keys than the test assumes, so a session that
  // ended early fails the test instead of reading past the pictures.
  bool shows(size_t n, const std::string& t) const { return pictures_.at(n).shows(t); }
  // The pictures that show the text.
  std::vector<size_t> showing(const std::string& t) const {
    // The numbers come out in ascending order. Comparing the whole list with an expected one
    // therefore proves both that the text was shown there and that it was shown at no other key.
    std::vector<size_t> out;
    for (size_t n = 0; n < pictures_.size(); ++n)
      if (shows(n, t)) out.push_back(n);
    return out;
  }

  // The menu key opens the selection, then the letter and ENTER answer it: choose('1', 'A') sends
  // three keys and selects A.NC. The file need not exist, and the letter's case is kept in the
  // name shown.
  static std::vector<uint16_t> choose(uint16_t menu_key, char name) { return {menu_key, uint16_t(name), ENTER}; }
  static std::vector<uint16_t> keys(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  TestDir dir_;
  std::vector<testing_support::Picture> pictures_;  // the screen each time the converter waited
  int fault_key_ = -1;  // a write fails once the key with this number is handed over
};

TEST_F(Session, StartShowsTitleWorkAreaAndMenuAndEscReturnsToTheLauncher) {
  // Keys other than 1, 2, CONT and ESC are ignored.
  EXPECT_EQ(run({'x', '3', ENTER, ESC}), 0);
  // Four pictures for four keys mean that each ignored key led back to waiting in the same menu.
  // Picture 3, taken after 'x', '3' and ENTER, must therefore still show the prompt.
  ASSERT_EQ(pictures_.size(), 4u) << "the menu read every key";
  EXPECT_NE(row(0, 0).find("Z E B"), std::string::npos);
  EXPECT_NE(row(0, 1).find(text(lintnc::TEXT_TITLE)), std::string::npos);
  EXPECT_NE(row(0, 9).find(text(lintnc::TEXT_MENU_TITLE)), std::string::npos);
  EXPECT_EQ(row(0, 11).substr(28, 4), "1 - ");
  EXPECT_EQ(row(0, 11).substr(32, text(lintnc::TEXT_MENU_SOURCE).size()), text(lintnc::TEXT_MENU_SOURCE));
  EXPECT_EQ(row(0, 14).substr(25, 7), "CONT - ");
  EXPECT_EQ(row(0, 15).substr(25, 7), "ESC  - ");
  // One character, 78 and one more make the 80 columns of a row. The bytes are compared as the
  // screen holds them, without conversion to another character set.
  EXPECT_EQ(row(0, 16), "\xCC" + std::string(78, '\xCD') + "\xB9");
  EXPECT_TRUE(shows(3, text(lintnc::TEXT_KEY_PROMPT)));
}

TEST_F(Session, ContWithoutBothFilesOrWithTheSameFileTwiceConvertsNothing) {
  // The blanks close the message boxes. CONT is pressed at keys 0, 5 and 10, so the boxes wait at
  // keys 1, 6 and 11: twice for missing files, then for the same file chosen twice.
  EXPECT_EQ(run(keys({{CONT, ' '}, choose('1', 'A'), {CONT, ' '}, choose('2', 'A'), {CONT, ' ', ESC}})), 0);
  const std::vector<size_t> no_files = showing(text(lintnc::TEXT_NO_FILES));
  const std::vector<size_t> same = showing(text(lintnc::TEXT_SAME_FILES));
  ASSERT_EQ(no_files.size(), 2u) << "right after start, and with only the source chosen";
  EXPECT_EQ(no_files[0], 1u);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(read_file("prog/A.NC"), PROGRAM_A);
  EXPECT_EQ(read_file("prog/B.NC"), "old target\n");
}

TEST_F(Session, ConversionThroughBothDialogsThenTheNamesAreEmpty) {
  // The source, the target, CONT; yes to replacing the existing target;
  // CONT in the unknown-address dialog and in the overflow dialog; the end
  // message; CONT again asks for files.
  EXPECT_EQ(run(keys({choose('1', 'A'), choose('2', 'B'), {CONT, ENTER, CONT, CONT, ' ', CONT, ' ', ESC}})), 0);
  // The second line shows both answers at once: Q7 is gone, and X1234.5 is cut to its first three
  // digits, losing the fraction as well. crlf() supplies the CRLF line ends the converter writes
  // by default.
  EXPECT_EQ(read_file("prog/B.NC"), crlf("N0010 G01 X+012.500 Z-003.000\nN0020 X+123\nN0030 G00 (HOME)\n"));
  // Headers once both are chosen: rule, label, name.
  const size_t at_cont = 6;
  // Row 3 is the header of the source log, whose lines fill rows 4 to 7; row 19 is the header of
  // the target log on rows 20 to 23. Text grows from the bottom, so the newest line stands on row
  // 7 or 23.
  EXPECT_NE(row(at_cont, 3).find(" " + text(lintnc::TEXT_SOURCE) + " : A.NC "), std::string::npos)
      << row(at_cont, 3);
  EXPECT_EQ(row(at_cont, 3).substr(33, text(lintnc::TEXT_SOURCE).size() + 1), " " + text(lintnc::TEXT_SOURCE));
  EXPECT_EQ(row(at_cont, 19).substr(2, text(lintnc::TEXT_LINE).size() + 3), " " + text(lintnc::TEXT_LINE) + ": ");
  EXPECT_NE(row(at_cont, 19).find(" " + text(lintnc::TEXT_TARGET) + " : B.NC "), std::string::npos);
  // The question before the existing target is replaced.
  EXPECT_EQ(showing(first_line(cnc::format_text(text(lintnc::TEXT_REPLACE), {"B.NC"}))), std::vector<size_t>{7});
  // The unknown-address dialog, then the overflow dialog, on rows 8-18.
  const std::string unknown = cnc::format_text(text(lintnc::TEXT_UNKNOWN), {"Q"});
  const std::string overflow = cnc::format_text(text(lintnc::TEXT_OVERFLOW), {"X1234.5", "X+123"});
  EXPECT_NE(row(8, 10).find(unknown), std::string::npos) << row(8, 10);
  EXPECT_NE(row(8, 13).find("CONT  = " + text(lintnc::TEXT_UNKNOWN_CONT)), std::string::npos);
  EXPECT_NE(row(9, 10).find(overflow), std::string::npos) << row(9, 10);
  EXPECT_NE(row(9, 9).find(text(lintnc::TEXT_OVERFLOW_TITLE)), std::string::npos);
  EXPECT_NE(row(9, 14).find("ESC   = " + text(lintnc::TEXT_STOP)), std::string::npos);
  // The logs while the overflow dialog waits: the source lines so far, and
  // the one written line, in the bottom rows of the body windows.
  EXPECT_EQ(row(9, 6).substr(0, 9), "N10 G1 X1");
  EXPECT_EQ(row(9, 7).substr(0, 14), "N20 Q7 X1234.5");
  EXPECT_EQ(row(9, 23).substr(0, 29), "N0010 G01 X+012.500 Z-003.000");
  // The counter in the source header already says 2 while the target has received one line: the
  // line in question has been read but is not written until its dialogs are answered.
  EXPECT_EQ(row(9, 3).substr(10, 5), "   2 ");
  // The end message, then the names are empty: CONT asks for files.
  EXPECT_EQ(showing(text(lintnc::TEXT_END)), std::vector<size_t>{10});
  // The logs behind the end message: all three lines of each side.
  EXPECT_EQ(row(10, 7).substr(0, 13), "N30 G0 (HOME)");
  EXPECT_EQ(row(10, 22).substr(0, 11), "N0020 X+123");
  EXPECT_EQ(row(10, 23).substr(0, 16), "N0030 G00 (HOME)");
  EXPECT_EQ(row(10, 19).substr(10, 5), "   3 ");
  // Key 11 is the second CONT. That it brings the missing-files box at key 12, and no new
  // conversion, proves that the names were dropped and not just hidden from the headers.
  EXPECT_EQ(showing(text(lintnc::TEXT_NO_FILES)), std::vector<size_t>{12});
  // After the conversion both logs are empty and the headers show the
  // counter 0 without a name.
  for (int y : {4, 5, 6, 7, 20, 21, 22, 23}) EXPECT_EQ(row(11, y), std::string(80, ' ')) << y;
  for (int y : {3, 19}) {
    EXPECT_EQ(row(11, y).substr(10, 5), "   0 ") << y;
    EXPECT_EQ(row(11, y).find(".NC"), std::string::npos) << y;
  }
}

TEST_F(Session, EscInADialogStopsWithTheLinesSoFarAndSaysTheTargetIsIncomplete) {
  // Key 8 answers the unknown address and key 9, ESC, stops at the overflow. The line under way is
  // given up as a whole: not even its finished N0020 reaches the target.
  EXPECT_EQ(run(keys({choose('1', 'A'), choose('2', 'B'), {CONT, ENTER, CONT, ESC, ' ', ESC}})), 0);
  EXPECT_EQ(read_file("prog/B.NC"), "N0010 G01 X+012.500 Z-003.000\r\n");
  EXPECT_TRUE(showing(text(lintnc::TEXT_END)).empty());
  EXPECT_EQ(showing(first_line(text(nc::TEXT_CONVERT_STOPPED))), std::vector<size_t>{10});
}

TEST_F(Session, AnExistingTargetIsReplacedOnlyAfterYes) {
  // No (Esc) keeps the target and both names; CONT asks again, and 'J'
  // replaces it.
  EXPECT_EQ(run(keys({choose('1', 'A'), choose('2', 'B'), {CONT, ESC, CONT, 'J', CONT, CONT, ' ', ESC}})), 0);
  const std::string question = first_line(cnc::format_text(text(lintnc::TEXT_REPLACE), {"B.NC"}));
  EXPECT_EQ(showing(question), (std::vector<size_t>{7, 9}));
  // Back in the menu after no: nothing was converted, the names stand.
  EXPECT_NE(row(8, 3).find(" " + text(lintnc::TEXT_SOURCE) + " : A.NC "), std::string::npos) << row(8, 3);
  EXPECT_NE(row(8, 19).find(" " + text(lintnc::TEXT_TARGET) + " : B.NC "), std::string::npos) << row(8, 19);
  EXPECT_EQ(row(8, 23), std::string(80, ' ')) << "nothing was written";
  EXPECT_EQ(showing(text(lintnc::TEXT_END)), std::vector<size_t>{12});
  EXPECT_EQ(read_file("prog/B.NC"), crlf("N0010 G01 X+012.500 Z-003.000\nN0020 X+123\nN0030 G00 (HOME)\n"));
}

TEST_F(Session, NoQuestionForANewTarget) {
  // CONT is key 6 and the unknown-address dialog already waits at key 7. If a question came in
  // between, the keys would no longer match the dialogs.
  EXPECT_EQ(run(keys({choose('1', 'A'), choose('2', 'Z'), {CONT, CONT, CONT, ' ', ESC}})), 0);
  EXPECT_TRUE(showing(first_line(cnc::format_text(text(lintnc::TEXT_REPLACE), {"Z.NC"}))).empty());
  EXPECT_EQ(read_file("prog/Z.NC"), crlf("N0010 G01 X+012.500 Z-003.000\nN0020 X+123\nN0030 G00 (HOME)\n"));
}

TEST_F(Session, TextWordsAreAskedAboutAndA1ABeforeTheEndIsSaid) {
  // XY counts as text although X has a number format, because a letter and not a number follows
  // it. The 0x1A stands on the third line, hence the "3" in the message, and G2 behind it is not
  // converted.
  write_file("prog/T.NC", "G1 XY\nX1\n\x1A\nG2\n");
  EXPECT_EQ(run(keys({choose('1', 'T'), choose('2', 'Z'), {CONT, CONT, ' ', ESC}})), 0);
  const std::string question = cnc::format_text(text(lintnc::TEXT_TEXT_WORD), {"XY"});
  EXPECT_NE(row(7, 10).find(question), std::string::npos) << row(7, 10);
  EXPECT_NE(row(7, 13).find("CONT  = " + text(lintnc::TEXT_UNKNOWN_CONT)), std::string::npos);
  EXPECT_EQ(showing(first_line(cnc::format_text(text(nc::TEXT_CONVERT_TEXT_END), {"3"}))), std::vector<size_t>{8});
  EXPECT_TRUE(showing(text(lintnc::TEXT_END)).empty()) << "not the end message";
  EXPECT_EQ(read_file("prog/Z.NC"), "G01\r\nX+001.000\r\n");
}

TEST_F(Session, TheSameFileUnderAnotherNameIsRefused) {
  // No file a.NC was made, yet the header shows the name as typed while the comparison finds A.NC.
  // Without that check the source would be offered as its own target.
  EXPECT_EQ(run(keys({choose('1', 'A'), choose('2', 'a'), {CONT, ' ', ESC}})), 0);
  EXPECT_NE(row(6, 19).find(" : a.NC "), std::string::npos) << row(6, 19);
  EXPECT_EQ(showing(text(lintnc::TEXT_SAME_FILES)), std::vector<size_t>{7});
  EXPECT_EQ(read_file("prog/A.NC"), PROGRAM_A);
}

TEST_F(Session, CancelledSelectionKeepsTheNameButShowsOnlyTheRule) {
  // Keys 3 and 4 open the source selection again and cancel it, which moves the target selection
  // to keys 5 to 7. The conversion at the end works only if A.NC is still the source.
  EXPECT_EQ(run(keys({choose('1', 'A'), {'1', ESC}, choose('2', 'B'), {CONT, ENTER, CONT, CONT, ' ', ESC}})), 0);
  // When the menu waits after the cancelled selection, the source header
  // is the rule alone.
  EXPECT_EQ(row(5, 3), std::string(80, '\xCD'));
  EXPECT_EQ(read_file("prog/B.NC"), crlf("N0010 G01 X+012.500 Z-003.000\nN0020 X+123\nN0030 G00 (HOME)\n"));
}

TEST_F(Session, FailedWriteIsReportedInPlaceOfTheEndMessage) {
  // The key list is that of a conversion that succeeds: the question and both dialogs still come,
  // and the failure takes the place of the end message at key 10. The old target must survive it,
  // unlike a stop by ESC, which puts the lines so far in its place.
  fault_key_ = 6;  // as CONT is handed over
  EXPECT_EQ(run(keys({choose('1', 'A'), choose('2', 'B'), {CONT, ENTER, CONT, CONT, ' ', ESC}})), 0);
  EXPECT_EQ(read_file("prog/B.NC"), "old target\n");
  EXPECT_TRUE(showing(text(lintnc::TEXT_END)).empty());
  // Inside this test the variable hides the fixture's function of the same name.
  const std::string first_line = text(lintnc::TEXT_WRITE_FAILED).substr(0, 30);
  EXPECT_EQ(showing(first_line).size(), 1u);
}

TEST_F(Session, MissingSourceIsSaid) {
  // Only one key lies between CONT and the final ESC, so the unreadable source is reported before
  // any question about replacing B.NC; a question would need a further key.
  EXPECT_EQ(run(keys({choose('1', 'C'), choose('2', 'B'), {CONT, ' ', ESC}})), 0);
  EXPECT_EQ(showing(text(lintnc::TEXT_READ_FAILED).substr(0, 30)).size(), 1u);
  EXPECT_FALSE(fs::exists("prog/C.NC"));
  EXPECT_EQ(read_file("prog/B.NC"), "old target\n");
}

TEST_F(Session, StartUpFailures) {
  // The empty key lists are part of the check: a start that fails must hand over its code without
  // waiting for a key. Here the converter is told of two arguments only.
  EXPECT_EQ(run({}, 2), cnc::RC_START_FAILED);
  write_knf("");
  EXPECT_EQ(run({}), cnc::RC_CONFIG) << "EDITVIDEO is required";
  write_knf("EDITVIDEO = VGA\n");
  EXPECT_EQ(run({}), cnc::RC_VIDEO) << "only TEXT opens a screen";
  // The language file is not put back, so this case comes last. The configuration is made valid
  // again first, leaving the missing file as the one reason to fail.
  fs::remove("lintnc.spr");
  write_knf("EDITVIDEO = TEXT\n");
  EXPECT_EQ(run({}), cnc::RC_LANGUAGE);
}

TEST_F(Session, MissingFormatDefinitionRunsOnAndAsksForEveryWord) {
  fs::remove("t.fmt");
  EXPECT_EQ(
      run(keys({choose('1', 'A'), choose('2', 'B'), {CONT, ENTER}, std::vector<uint16_t>(10, CONT), {' ', ESC}})), 0);
  // The ten CONT answer the ten words of the program: four on the first line and three on each of
  // the others, with (HOME) counted as a word. A line that loses all its words leaves no line in
  // the target, so the file ends up empty.
  EXPECT_EQ(read_file("prog/B.NC"), "");
}

// ---- the batch form --------------------------------------------------------------

class Batch : public ::testing::Test {
 protected:
  // The format definition is kept in state shared by the whole process. It is cleared here, before
  // each run and in TearDown, so that no run can go on with a definition loaded by an earlier one.
  void SetUp() override {
    nc::format_reset();
    write_file("t.fmt", FORMAT);
  }
  void TearDown() override { nc::format_reset(); }

  // Runs the batch form; its exit status, with what it wrote to standard
  // error in err_.
  int run(std::vector<std::string> args) {
    nc::format_reset();
    // The argument list must be complete before the pointers are taken, since argv points into the
    // strings of args. The closing null pointer is not counted in the argument count.
    args.insert(args.begin(), {"lintnc", "--batch"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* err = std::tmpfile();
    const int status = lintnc::run_batch(static_cast<int>(args.size()), argv.data(), err);
    // The same stream was just written, so it is set back to its start before reading. A message
    // longer than 511 bytes would arrive as two entries and upset the comparison of message
    // counts.
    std::rewind(err);
    err_.clear();
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, err)) err_.push_back(buffer);
    std::fclose(err);
    return status;
  }

  TestDir dir_;
  std::vector<std::string> err_;
};

TEST_F(Batch, ExitStatusAndMessagesPerAnswer) {
  write_file("A.NC", PROGRAM_A);
  write_file("G.NC", "G1 X1\n");
  write_file("DST.NC", "old\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // As the cases of both tables show: 0 for a finished conversion, 1 for one that stopped on the
    // way, 2 for a source that cannot be read, 3 for a target that cannot be written, and 4 for
    // wrong arguments, a missing format definition or one file given twice.
    int status;
    std::string target;  // empty: the old target
    std::vector<std::string> messages;  // the start of each line on standard error
  };
  const std::vector<Case> cases = {
      {"defaults: unknown dropped, overflow stops", {"t.fmt", "A.NC", "DST.NC"}, 1, "N0010 G01 X+012.500 Z-003.000\n",
       {"lintnc: A.NC:2: address Q has no number format: word left out",
        "lintnc: A.NC:2: X1234.5 does not fit its number format (X+123): conversion stopped",
        "lintnc: DST.NC: stopped"}},
      {"overflow cut", {"--overflow=cut", "t.fmt", "A.NC", "DST.NC"}, 0,
       "N0010 G01 X+012.500 Z-003.000\nN0020 X+123\nN0030 G00 (HOME)\n",
       {"lintnc: A.NC:2: address Q has no number format: word left out",
        "lintnc: A.NC:2: X1234.5 does not fit its number format (X+123): cut"}},
      {"unknown stops", {"--unknown=stop", "--overflow=cut", "t.fmt", "A.NC", "DST.NC"}, 1,
       "N0010 G01 X+012.500 Z-003.000\n",
       {"lintnc: A.NC:2: address Q has no number format: conversion stopped", "lintnc: DST.NC: stopped"}},
      {"whole program", {"t.fmt", "G.NC", "DST.NC"}, 0, "G01 X+001.000\n", {}},
      {"no source", {"t.fmt", "NONE.NC", "DST.NC"}, 2, "", {"lintnc: NONE.NC: cannot be opened"}},
      {"target cannot be created", {"t.fmt", "G.NC", "NODIR/DST.NC"}, 3, "", {"lintnc: NODIR/DST.NC: cannot be created"}},
      {"no format definition", {"none.fmt", "G.NC", "DST.NC"}, 4, "", {"lintnc: none.fmt: format definition"}},
      {"too few files", {"t.fmt", "G.NC"}, 4, "", {"usage: lintnc --batch"}},
      {"unknown option", {"--fast", "t.fmt", "G.NC", "DST.NC"}, 4, "", {"lintnc: unknown option --fast", "usage:"}},
  };
  for (const Case& c : cases) {
    // Earlier cases replace the target, so it is set back each time; otherwise "left as it was"
    // could not be told from the result of the case before.
    write_file("DST.NC", "old\n");
    EXPECT_EQ(run(c.args), c.status) << c.what;
    EXPECT_EQ(read_file("DST.NC"), c.target.empty() ? "old\n" : crlf(c.target)) << c.what;
    // The counts must agree before the loop uses one index for both lists. A mismatch ends the
    // whole test, and the cases after it are not tried.
    ASSERT_EQ(err_.size(), c.messages.size()) << c.what << ": " << (err_.empty() ? "" : err_[0]);
    for (size_t i = 0; i < err_.size(); ++i) {
      // Searching backwards from position 0 can match only at the very beginning, so this tests
      // for a prefix and lets the rest of the message vary.
      EXPECT_EQ(err_[i].rfind(c.messages[i], 0), 0u) << c.what << ": " << err_[i];
      EXPECT_EQ(err_[i].back(), '\n');
    }
  }
}

TEST_F(Batch, RefusalsAndEarlyEndsExitWithTheirStatus) {
  const std::string program = "G1 X1\n";
  write_file("G.NC", program);
  write_file("T.NC", "G1 ZERO FEED X1\n");
  write_file("E.NC", "G1\nX1\n\x1AX2\n");
  // The second line is one byte over the limit. The first would convert, yet the old target stays:
  // a line that is too long discards the result, while a stop by an answer or by 0x1A keeps the
  // lines before it.
  write_file("LONG.NC", "G1\n" + std::string(nc::MAX_LINE_LENGTH + 1, 'X') + "\n");
  fs::create_directory("SUB");
  fs::create_symlink("G.NC", "LINK.NC");
  // The link points to itself, so following it can never reach a file, whether it is given as the
  // source or as the target.
  fs::create_symlink("LOOP.NC", "LOOP.NC");
  // Opening a FIFO for writing normally waits until a reader appears. A converter that did so
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo("PIPE.NC", 0600), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    // Unlike in the table above, an empty string here means an empty file: "text words stop" ends
    // within the first line, with nothing to write. The line ends are spelled out because one case
    // asks for LF.
    std::string target;  // DST.NC afterwards ("old\n" before)
    std::vector<std::string> messages;  // the start of each line on standard error
  };
  const std::string old = "old\n";
  const std::vector<Case> cases = {
      {"the same file", {"t.fmt", "G.NC", "G.NC"}, 4, old, {"lintnc: G.NC and G.NC are the same file"}},
      {"the same file in another case", {"t.fmt", "G.NC", "g.nc"}, 4, old, {"lintnc: G.NC and g.nc are the same file"}},
      {"the same file through ./ and ..", {"t.fmt", "./G.NC", "SUB/../G.NC"}, 4, old,
       {"lintnc: ./G.NC and SUB/../G.NC are the same file"}},
      {"the same file through a link", {"t.fmt", "G.NC", "LINK.NC"}, 4, old,
       {"lintnc: G.NC and LINK.NC are the same file"}},
      {"a looping link as source", {"t.fmt", "LOOP.NC", "DST.NC"}, 2, old,
       {"lintnc: LOOP.NC: cannot be opened: Too many levels of symbolic links"}},
      {"a looping link as target", {"t.fmt", "G.NC", "LOOP.NC"}, 3, old,
       {"lintnc: LOOP.NC: cannot be created: Too many levels of symbolic links"}},
      {"a FIFO without a reader", {"t.fmt", "G.NC", "PIPE.NC"}, 3, old, {"lintnc: PIPE.NC: cannot be created: no program reads it"}},
      {"text words dropped", {"t.fmt", "T.NC", "DST.NC"}, 0, "G01 X+001.000\r\n",
       {"lintnc: T.NC:1: ZERO is text, not an address word: word left out",
        "lintnc: T.NC:1: FEED is text, not an address word: word left out"}},
      {"text words stop", {"--unknown=stop", "t.fmt", "T.NC", "DST.NC"}, 1, "",
       {"lintnc: T.NC:1: ZERO is text, not an address word: conversion stopped", "lintnc: DST.NC: stopped"}},
      {"0x1A before the end", {"t.fmt", "E.NC", "DST.NC"}, 1, "G01\r\nX+001.000\r\n",
       {"lintnc: E.NC:3: the end-of-text byte 0x1A stands before the end of the file: conversion stopped",
        "lintnc: DST.NC: stopped; it holds the lines converted before"}},
      {"a line too long", {"t.fmt", "LONG.NC", "DST.NC"}, 2, old,
       {"lintnc: LONG.NC:2: line longer than 1048576 bytes, not converted; DST.NC is left as it was"}},
      {"LF line ends", {"--lf", "t.fmt", "G.NC", "DST.NC"}, 0, "G01 X+001.000\n", {}},
  };
  for (const Case& c : cases) {
    write_file("DST.NC", "old\n");
    EXPECT_EQ(run(c.args), c.status) << c.what;
    EXPECT_EQ(read_file("DST.NC"), c.target) << c.what;
    EXPECT_EQ(read_file("G.NC"), program) << c.what;
    // Whatever the case does with its arguments, the links and the FIFO must still be what they
    // were; none may have been replaced by an ordinary file.
    EXPECT_TRUE(fs::is_symlink("LINK.NC") && fs::is_symlink("LOOP.NC") && fs::is_fifo("PIPE.NC")) << c.what;
    ASSERT_EQ(err_.size(), c.messages.size()) << c.what << ": " << (err_.empty() ? "" : err_[0]);
    for (size_t i = 0; i < err_.size(); ++i) EXPECT_EQ(err_[i].rfind(c.messages[i], 0), 0u) << c.what << ": " << err_[i];
  }
}

TEST_F(Batch, FailedWritesExitWithThree) {
  write_file("G.NC", "G1 X1\n");
  // On Linux, writes to /dev/full fail for lack of space, which gives a genuine write error.
  // Systems without the device go on with the injected fault below.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(run({"t.fmt", "G.NC", "/dev/full"}), 3);
    ASSERT_EQ(err_.size(), 1u);
    EXPECT_NE(err_[0].find("write error"), std::string::npos);
  }
  write_file("DST.NC", "old\n");
  host::fault_at(host::FaultOp::write, 1);
  EXPECT_EQ(run({"t.fmt", "G.NC", "DST.NC"}), 3);
  // The fault is process-wide state, so it is taken back here and cannot strike in a later test.
  host::fault_clear();
  EXPECT_EQ(read_file("DST.NC"), "old\n");
}

TEST_F(Batch, UnprintableLettersAreShownAsHex) {
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // written in one piece, the 5 would become part of the escape.
  write_file("M.NC", "\xD8" "5 G1\n");
  EXPECT_EQ(run({"t.fmt", "M.NC", "DST.NC"}), 0);
  ASSERT_EQ(err_.size(), 1u);
  EXPECT_EQ(err_[0], "lintnc: M.NC:1: address \\xD8 has no number format: word left out\n");
  EXPECT_EQ(read_file("DST.NC"), "G01\r\n");
}

TEST(BatchProgram, AClosedPipeOnStandardErrorDoesNotStopTheConversion) {
  TestDir dir;
  std::string program;
  // With 2000 lines the reports come to roughly 130,000 bytes, so nearly all of them are written
  // after the reader has left. By default a write to a closed pipe ends the process with SIGPIPE.
  for (int i = 0; i < 2000; ++i) program += "N" + std::to_string(i) + " Q1 X1\n";
  write_file("SRC.NC", program);
  write_file("t.fmt", FORMAT);
  // Every line reports its unknown Q; the reader goes away after the first.
  const std::string command = testing_support::shell_quote((fs::path(TEST_BIN_DIR) / "lintnc").string()) +
                              " --batch t.fmt SRC.NC DST.NC 2>&1 | head -c 1 >/dev/null; echo ${PIPESTATUS[0]} > STATUS";
  // PIPESTATUS belongs to bash, while system() starts sh, hence the explicit bash -c. The
  // converter's own status goes to the STATUS file, because the pipeline itself would report that
  // of head.
  const int status = std::system(("bash -c " + testing_support::shell_quote(command)).c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read_file("STATUS"), "0\n");
  std::string expected;
  char line[32];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(line, sizeof line, "N%04d X+001.000\r\n", i);
    expected += line;
  }
  // Compared as a plain condition, so a failure prints the short message and not two texts of
  // 34,000 bytes.
  EXPECT_TRUE(read_file("DST.NC") == expected) << "the target is not the whole conversion";
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file was left: " << e.path();
}

TEST(BatchProgram, DashIsStandardInputAndStandardOutput) {
  TestDir dir;
  write_file("t.fmt", FORMAT);
  write_file("G.NC", "G1 X1\nQ5 Z2\n");
  const std::string lintnc = testing_support::shell_quote((fs::path(TEST_BIN_DIR) / "lintnc").string());
  const std::string from_stdin = "lintnc: (standard input):2: address Q has no number format: word left out\n";
  struct Case {
    const char* what;
    std::string command;
    int status;
    std::string output;  // OUT.NC afterwards
    std::string errors;  // what standard error received (the start of it)
  };
  // Redirections are set up by the shell, so the converter sees no file name for "-". In the last
  // case it must still recognise that its standard input and OUT.NC are one file, and refuse
  // before the source is overwritten.
  const std::vector<Case> cases = {
      {"both", lintnc + " --batch t.fmt - - < G.NC > OUT.NC 2>ERR", 0, "G01 X+001.000\r\nZ+002.000\r\n", from_stdin},
      {"from a pipe", lintnc + " --batch --lf t.fmt - OUT.NC < <(cat G.NC) 2>ERR", 0, "G01 X+001.000\nZ+002.000\n",
       from_stdin},
      {"to a pipe", lintnc + " --batch t.fmt G.NC - 2>ERR | cat > OUT.NC", 0, "G01 X+001.000\r\nZ+002.000\r\n",
       "lintnc: G.NC:2: address Q has no number format: word left out\n"},
      // Standard input is the target file: refused, the file is kept.
      {"standard input is the target", "cp G.NC OUT.NC; " + lintnc + " --batch t.fmt - OUT.NC < OUT.NC 2>ERR", 4,
       "G1 X1\nQ5 Z2\n", "lintnc: (standard input) and OUT.NC are the same file"},
  };
  for (const Case& c : cases) {
    // Removes the previous result, so a case that writes nothing cannot pass on old output. The
    // last case makes its own OUT.NC within the command.
    fs::remove("OUT.NC");
    // Takes the status of the first command in the last pipeline. That is the converter in each
    // case, also where cat follows it.
    const std::string command = c.command + "; exit ${PIPESTATUS[0]}";
    const int status = std::system(("bash -c " + testing_support::shell_quote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what << ": " << read_file("ERR");
    EXPECT_EQ(read_file("OUT.NC"), c.output) << c.what;
    EXPECT_EQ(read_file("ERR").rfind(c.errors, 0), 0u) << c.what << ": " << read_file("ERR");
  }
}

// ---- the demo's definitions and the corpus ---------------------------------------

TEST(DemoDefinitions, SyntaxDefinitionsCompileWithoutAnError) {
  for (const char* name : {"dreh810.syn", "fraes810.syn"}) {
    // Output still buffered from earlier would otherwise be flushed during the capture and be
    // taken for a message of the loader.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const int result = nc::load_syntax_definition((DEMO_DIR / name).string());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1) << name << ": " << printed;
    EXPECT_EQ(printed, "") << name;
  }
}

TEST(DemoDefinitions, EveryCorpusProgramConvertsInBatchForm) {
  const std::vector<fs::path> corpus = testing_support::nc_corpus().programs;
  ASSERT_FALSE(corpus.empty());
  const fs::path program = fs::path(TEST_BIN_DIR) / "lintnc";
  ASSERT_TRUE(fs::exists(program));
  TestDir dir;
  int converted = 0;
  for (const char* format : {"dreh810.fmt", "fraes810.fmt", "ziel810.fmt"}) {
    for (const fs::path& path : corpus) {
      SCOPED_TRACE(std::string(format) + " " + path.filename().string());
      // The fixed name keeps the corpus untouched and makes the start of each message the same for
      // every program.
      fs::copy_file(path, "SOURCE.NC", fs::copy_options::overwrite_existing);
      // Cutting instead of stopping is needed for status 0, since corpus numbers may not fit the
      // format. Unknown words are left out by default.
      const std::string command = testing_support::shell_quote(program.string()) + " --batch --overflow=cut " +
                                  testing_support::shell_quote((DEMO_DIR / format).string()) +
                                  " SOURCE.NC TARGET.NC 2>ERRORS.TXT";
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
      EXPECT_EQ(WEXITSTATUS(status), 0);
      const std::string source = read_file("SOURCE.NC"), target = read_file("TARGET.NC");
      const auto source_lines = std::count(source.begin(), source.end(), '\n');
      const auto target_lines = std::count(target.begin(), target.end(), '\n');
      // A loose upper bound against runaway output: a source of 10 lines may give at most 22.
      EXPECT_LE(target_lines, 2 * source_lines + 2);
      // A short program may consist wholly of words the format does not know and so leave an empty
      // target; only longer ones must yield something.
      if (source_lines > 100) {
        EXPECT_GT(target_lines, 0);
      }
      // Each line on standard error names the program and its line.
      const std::string errors = read_file("ERRORS.TXT");
      // The search gives 0 if the output begins with this text and npos if not. An empty output
      // can only give npos, so that is what is expected when nothing was reported.
      EXPECT_EQ(errors.rfind("lintnc: SOURCE.NC:", 0), errors.empty() ? std::string::npos : 0u);
      ++converted;
    }
  }
  // Guards against a pass in which the loops did no work.
  EXPECT_GT(converted, 0);
}

}  // namespace
