// Program conversion: the value formatting, blocks (words, dialogs,
// comments, glued words, text that is no address word), whole programs
// (skipped block-number lines, the 80-character split, counters, line ends,
// the 0x1A byte, long lines and any bytes) and the target file when the
// user stops, a write fails, the source cannot be read, source and target
// are one file, or the target is an existing file, a link or a FIFO.
#include "nctools/convert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "host/fault.h"
#include "nctools/format.h"
#include "nctools/testing.h"
#include "nc_tools_state.h"
#include "testdir.h"

namespace fs = std::filesystem;
using testing_support::crlf;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

// ---- the value formatting -------------------------------------------------

struct FormatCase {
  // The starting text, copied into a std::string before each call because the formatter edits its
  // argument in place.
  const char* text;
  // sign 1 forces a sign in front of the number; with 0 a sign already in the text stays, but none
  // is added. digits is the width of the integer part.
  int sign, digits;
  const char* result;
  int added;
};

// Checks the text and the returned count separately, because the count is not simply the growth in
// length. Leading zeros are counted as fill even when the text already had them: "007.50" grows by
// one character to "+007.50" but returns 3, one for the sign and two for zeros. Likewise "-00"
// with width 3 gives "-000" and returns 3.
TEST(FormatIntegerPart, SignDigitsFillAndOverflowMarker) {
  // A number with too many integer digits is not shortened here. A comma is set after the
  // permitted digits and the rest stays behind it, so "12345" with width 2 becomes "12,345". With
  // width 0 the comma comes before the first digit, as in ",5". An empty text still yields a full
  // field, "+000".
  const std::vector<FormatCase> cases = {
      {"12.5", 1, 3, "+012.5", 2},    {"-0.25", 1, 3, "-000.25", 3}, {"7", 1, 3, "+007", 3},
      {"800", 0, 4, "0800", 1},       {"1234.5", 1, 3, "+123,4.5", 1}, {"0", 0, 2, "00", 2},
      {"", 1, 3, "+000", 4},          {"007.50", 1, 3, "+007.50", 3},  {"+5", 1, 3, "+005", 2},
      {"-00", 1, 3, "-000", 3},       {".5", 0, 2, "00.5", 2},        {"12345", 0, 2, "12,345", 0},
      // A sign is no digit, also when no sign is forced.
      {"-800", 0, 4, "-0800", 1},     {"-123", 0, 2, "-12,3", 0},     {"+12", 0, 2, "+12", 0},
      {"5", 0, 0, ",5", 0},
  };
  for (const FormatCase& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(nc::format_integer_part(t, c.sign, c.digits, '0'), c.added) << c.text;
    EXPECT_EQ(t, c.result) << c.text;
  }
}

// The second half of the formatting: it takes texts as the integer step leaves them, including one
// that already holds a comma, and fills or marks the digits after the point.
TEST(FormatDecimalPart, PointFillAndOverflowMarker) {
  struct Case {
    const char* text;
    // point 1 asks for a decimal point, which is appended when the text has none. digits is the
    // number of decimal places.
    int point, digits;
    const char* result;
    // Counts the filled zeros only. "+007" becomes "+007.000" and returns 3, although the added
    // point makes the text four characters longer.
    int added;
  };
  // Surplus decimals stay behind a comma: "1.23456" with 3 places becomes "1.234,56" and returns
  // 0. An earlier comma from the integer step is left where it is, so "+123,4.5" only gains two
  // zeros.
  const std::vector<Case> cases = {
      {"+012.5", 1, 3, "+012.500", 2}, {"+007", 1, 3, "+007.000", 3}, {"1.23456", 1, 3, "1.234,56", 0},
      {"5.", 1, 2, "5.00", 2},         {"+123,4.5", 1, 3, "+123,4.500", 2},
      // Without a point and with point flag 0 the whole text counts as
      // decimal digits.
      {"12", 0, 3, "120", 1},          {"1234", 0, 3, "123,4", 0},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(nc::format_decimal_part(t, c.point, c.digits, '0'), c.added) << c.text;
    EXPECT_EQ(t, c.result) << c.text;
  }
}

// ---- the operations, recorded ------------------------------------------------

struct Recorder : nc::ConvertOps {
  // Answer 1 is CONT and 0 is ESC. Only the overflow, unknown address and text word dialogs take
  // from this queue; the question about replacing a target has its own answer below.
  std::deque<int> answers;  // for the dialogs in turn; CONT when none is left
  // Everything is stored as copied strings, not as views, so the tests can compare it after the
  // conversion has returned.
  std::vector<std::string> dialogs, source_lines, target_lines, messages;
  std::vector<int> source_counters, target_counters;
  // The source line number at the time of each dialog, in step with the entries of dialogs.
  std::vector<long> dialog_lines;

  // Shared by the three word dialogs. It notes the line before it picks the answer, so a dialog
  // answered with ESC is recorded too. With an empty queue it returns 1, which lets a test without
  // prepared answers run to its end.
  int answer() {
    dialog_lines.push_back(line_number());
    if (answers.empty()) return 1;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  void show_source_line(std::string_view l) override { source_lines.emplace_back(l); }
  void show_target_line(std::string_view l) override { target_lines.emplace_back(l); }
  void show_source_counter(int n) override { source_counters.push_back(n); }
  void show_target_counter(int n) override { target_counters.push_back(n); }
  // Records both texts in one entry: the word as the source has it and the word that CONT would
  // write. For X1234.5 this is "overflow X1234.5 X+123".
  int confirm_overflow(std::string_view unformatted, std::string_view formatted) override {
    dialogs.push_back("overflow " + std::string(unformatted) + " " + std::string(formatted));
    return answer();
  }
  int confirm_unknown_address(uint8_t letter) override {
    dialogs.push_back(std::string("unknown ") + static_cast<char>(letter));
    return answer();
  }
  int confirm_text_word(std::string_view word) override {
    dialogs.push_back("text " + std::string(word));
    return answer();
  }
  // Kept apart from answers so that an existing target does not use up an answer meant for a word
  // dialog, nor add an entry to dialogs. The default agrees, so tests may write an old DST.NC
  // first and still convert.
  int replace_answer = 1;
  std::vector<std::string> replace_questions;
  int confirm_replace(std::string_view target) override {
    replace_questions.emplace_back(target);
    return replace_answer;
  }
  void message_box(std::string_view text) override { messages.emplace_back(text); }
};

// Texts as the conversion looks them up with no language file open.
const std::string END_MESSAGE = "(120|168)undefined";
// The numbers differ between the messages, so a comparison with one of these constants also proves
// which message was shown.
const std::string WRITE_FAILED = "(120|172)undefined";
const std::string READ_FAILED = "(120|173)undefined";
const std::string SAME_FILE = "(120|154)undefined";
const std::string STOPPED = "(120|176)undefined";
const std::string TEXT_END = "(120|177)undefined";
const std::string LINE_TOO_LONG = "(120|178)undefined";

// A dialect with s0 = N, s1 = *, s3 = (, s4 = ; and entries for both
// comment characters; Q has none.
const char* const FORMAT =
    "%,N\n"
    "N*:(;\n"
    "N,0,4,0,0,0\n"
    "G,0,2,0,0,0\n"
    "M,0,2,0,0,0\n"
    "X,1,3,3,0,0\n"
    "Y,1,3,3,0,0\n"
    "Z,1,3,3,0,0\n"
    "F,0,4,1,0,0\n"
    "S,0,4,0,0,0\n"
    "(,0,0,0,0,0\n"
    ";,0,0,0,0,0\n";

// Gives each test the same small dialect. An entry names the address, then the sign flag, the
// integer digits and the decimal places: X,1,3,3 turns X12.5 into X+012.500, and F,0,4,1 turns
// F200 into F0200.0.
class ConvertTest : public testing_support::NcToolsTest {
 protected:
  void SetUp() override {
    NcToolsTest::SetUp();
    write_file("test.fmt", FORMAT);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a dialect
    // that did not load.
    ASSERT_EQ(nc::load_format_definition("test.fmt"), 1);
  }
  // Members of a fixture are constructed before SetUp runs, so the directory is there when
  // test.fmt is written. The relative names in the tests are files in it, and test.fmt counts
  // among them when a test counts the directory's entries.
  TestDir dir_;
};

// ---- blocks -------------------------------------------------------------------

TEST_F(ConvertTest, BlocksBecomeFormattedWordsWithTheDialogsInTurn) {
  // One source line with the answers to give, and the output and dialogs to expect. The order of
  // dialogs matters, since answers are handed out in turn.
  struct Case {
    const char* what;
    std::string line;
    std::deque<int> answers;
    int result;
    std::string output;
    std::vector<std::string> dialogs;
  };
  // A word that overflows is cut at the comma the formatters set: X1234.5 becomes +123,4.500 and
  // is offered as X+123, while X1.23456 becomes +001.234,56 and is offered as X+001.234. CONT
  // writes the cut word, but it leaves out an unknown address or a text word altogether. ESC ends
  // the block with result 0, and later words are not looked at: Q5 X1 asks once and stops.
  const std::vector<Case> cases = {
      {"a block", "N10 G01 X12.5 Y-0.25 Z7 F200* S800", {}, 1,
       "N0010 G01 X+012.500 Y-000.250 Z+007.000 F0200.0 S0800", {}},
      {"an empty line", "", {}, 1, "", {}},
      {"only blanks and #", "  #  ", {}, 1, "", {}},
      {"# and blanks are not carried over", "#X5    Y6\t#G1", {}, 1, "X+005.000 Y+006.000 G01", {}},
      {"glued words keep every coordinate", "G01X10Y20Z-3.5", {}, 1, "G01 X+010.000 Y+020.000 Z-003.500", {}},
      {"a letter without a value", "X G0", {}, 1, "X+000.000 G00", {}},
      {"a sign without digits is trailing text", "X+ Y1", {}, 1, "X+000.000 Y+001.000", {}},
      // A letter with letters after it and no value is text: left out on
      // CONT, never an address word with the value 0.
      {"text after a feed", "G1 F10 XY [SET FEED]", {1, 1, 1}, 1, "G01 F0010.0",
       {"text XY", "unknown [", "text FEED]"}},
      {"text, ESC", "G1 FOR Z1", {0}, 0, "", {"text FOR"}},
      {"text with an umlaut", "G1 F\x9AR", {1}, 1, "G01", {"text F\x9AR"}},
      {"a special address as text", "N10 NUMBER", {1}, 1, "N0010", {"text NUMBER"}},
      // Words the scanner finds glued to a text belong to the text: NUMBER 2
      // scans as NUMBE and R 2, GOTO10 as GOT and O10.
      {"a value glued to a text", "G1 NUMBER 2 X1", {1}, 1, "G01 X+001.000", {"text NUMBER 2"}},
      {"a word glued to a text", "GOTO10 X1", {1}, 1, "X+001.000", {"text GOTO10"}},
      {"a glued text, ESC", "GOTO10 X1", {0}, 0, "", {"text GOTO10"}},
      {"letters after a value are trailing text", "X1abc", {}, 1, "X+001.000", {}},
      {"the suffix and then letters", "F*ON", {1}, 1, "", {"text F*ON"}},
      {"a negative value where no sign is forced", "S-800", {}, 1, "S-0800", {}},
      {"overflow, CONT", "X1234.5 Y1", {1}, 1, "X+123 Y+001.000", {"overflow X1234.5 X+123"}},
      {"overflow, ESC", "X1234.5 Y1", {0}, 0, "", {"overflow X1234.5 X+123"}},
      {"too many decimals", "X1.23456", {1}, 1, "X+001.234", {"overflow X1.23456 X+001.234"}},
      {"unknown letter, CONT", "Q5 X1 Q7", {1, 1}, 1, "X+001.000", {"unknown Q", "unknown Q"}},
      {"unknown letter, ESC", "Q5 X1", {0}, 0, "", {"unknown Q"}},
      {"a marked letter has no entry", "\xD8" "5 Y1", {1}, 1, "Y+001.000", {"unknown \xD8"}},
      {"comments pass through, commas and all", "G1 (MOVE X1, Y2)", {}, 1, "G01 (MOVE X1, Y2)", {}},
      {"a comment glued to a word", "G04X3;WAIT,ALL", {}, 1, "G04 X+003.000 ;WAIT,ALL", {}},
      {"a comment line", "(X1234567.5)", {}, 1, "(X1234567.5)", {}},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.answers = c.answers;
    // Starts with other contents to show that the block replaces the output and does not append to
    // it, also when the line is empty.
    std::string output = "old";
    const int result = nc::convert_block(c.line, output, r);
    EXPECT_EQ(result, c.result) << c.what;
    // After ESC the output is not compared; the expected text in those rows is only a filler.
    if (c.result == 1) {
      EXPECT_EQ(output, c.output) << c.what;
    }
    // Compared after ESC as well, to show that no further dialog came up behind the one that
    // stopped the block.
    EXPECT_EQ(r.dialogs, c.dialogs) << c.what;
  }
}

TEST_F(ConvertTest, BracketCommentOfACorpusProgramGivesNoMachineWords) {
  // The first line of a program from a CAM post-processor, in the target
  // dialect of the demo: every word of the bracket comment is asked about
  // and left out; none becomes C, O, F or T with the value 0.
  nc::format_reset();
  // The reset before this load matters: it drops the dialect from SetUp, so only the entries of
  // this file decide which letters are known.
  ASSERT_EQ(nc::load_format_definition(std::string(TEST_SOURCE_DIR) + "/data/ziel810.fmt"), 1);
  Recorder r;
  std::string output;
  EXPECT_EQ(nc::convert_block(" [VECTRIC CNC OUTPUT FOR CAMASTER TOOLCHANGE ]", output, r), 1);
  EXPECT_EQ(output, "");
  // A bracket is asked about together with the letters glued to it, so [VECTRIC gives the single
  // question "unknown [" and no "text VECTRIC". The closing bracket stands alone behind a blank
  // and is asked about by itself.
  EXPECT_EQ(r.dialogs, (std::vector<std::string>{"unknown [", "text CNC", "text OUTPUT", "text FOR", "text CAMASTER",
                                                  "text TOOLCHANGE", "unknown ]"}));
  // Real words beside the comment are converted.
  r.dialogs.clear();
  // Here the closing bracket is glued to the word and belongs to it, so the question is "text
  // OFF]" and no separate one for the bracket follows. The recorder has no prepared answers, so
  // both questions get CONT.
  EXPECT_EQ(nc::convert_block(" M5 [SPINDLE OFF]", output, r), 1);
  EXPECT_EQ(output, "M05");
  EXPECT_EQ(r.dialogs, (std::vector<std::string>{"unknown [", "text OFF]"}));
}

// Naming ( in the second line of the definition is not enough to let a comment through; it also
// needs an entry of its own, as the dialect in SetUp has. Without one, the comment is handled like
// an unknown address: one question for the whole of (NOTE), and CONT leaves it out.
TEST_F(ConvertTest, CommentCharacterWithoutAnEntryAsksFirst) {
  nc::format_reset();
  write_file("plain.fmt", "%,N\nN*:(;\nG,0,2,0,0,0\n");
  ASSERT_EQ(nc::load_format_definition("plain.fmt"), 1);
  Recorder r;
  std::string output;
  EXPECT_EQ(nc::convert_block("G1 (NOTE)", output, r), 1);
  EXPECT_EQ(output, "G01");
  EXPECT_EQ(r.dialogs, std::vector<std::string>{"unknown ("});
}

TEST_F(ConvertTest, NoFormatDefinitionMakesEveryWordUnknown) {
  nc::format_reset();
  Recorder r;
  std::string output;
  // With no entries loaded, neither G nor X is known. Each is asked about once, and the block
  // still succeeds with an empty output, since CONT only drops words.
  EXPECT_EQ(nc::convert_block("G1 X2", output, r), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(r.dialogs.size(), 2u);
}

// ---- whole programs -------------------------------------------------------------

TEST_F(ConvertTest, ProgramSkipsBlockNumberLinesAndCountsWrittenLines) {
  // Three of the six lines give no target line: N10 has nothing but its block number, and the
  // empty line and the # line have no words. N20, N30 and N40 are written.
  write_file("SRC.NC", "N10\nN20 G1 X1\n\n#\nN30 G0\nN40 (END)\n");
  Recorder r;
  EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_DONE);
  EXPECT_EQ(read_file("DST.NC"), crlf("N0020 G01 X+001.000\nN0030 G00\nN0040 (END)\n"));
  EXPECT_EQ(r.source_lines, (std::vector<std::string>{"N10", "N20 G1 X1", "", "#", "N30 G0", "N40 (END)"}));
  // The source counter shows the number the next written line will get, not the position in the
  // source. It stays at 1 for N10 and N20, moves to 2 once N20 is written, stays there over the
  // two lines without output, and reaches 3 for N40.
  EXPECT_EQ(r.source_counters, (std::vector<int>{1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(r.target_lines, (std::vector<std::string>{"N0020 G01 X+001.000", "N0030 G00", "N0040 (END)"}));
  EXPECT_EQ(r.target_counters, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.messages, std::vector<std::string>{END_MESSAGE});
}

TEST_F(ConvertTest, LongOutputLinesAreSplitOnceAndNeverCut) {
  // Three characters for G01 and seven words of ten characters with their blanks make 73, so the
  // next blank lies at index 73. The expected splits below rest on this length.
  const std::string words8 = "G01 X+001.000 X+002.000 X+003.000 X+004.000 X+005.000 X+006.000 X+007.000";
  ASSERT_EQ(words8.size(), 73u);
  struct Case {
    const char* what;
    std::string line;
    std::string target;
  };
  // A comment without a blank, 100 characters long, for the split that has no blank to use.
  const std::string comment100 = "(" + std::string(99, 'a');
  std::string forty = "G1";
  std::string forty_out = "G01";
  // The value is taken modulo 10 to keep every output word at ten characters with its blank. The
  // line comes to 3 + 40 * 10 = 403 characters, and its first split falls at the same place as in
  // words8.
  for (int i = 1; i <= 40; ++i) {
    forty += " X" + std::to_string(i % 10);
    forty_out += " X+00" + std::to_string(i % 10) + ".000";
  }
  ASSERT_GT(forty_out.size(), 260u);
  // A split at a blank drops that blank: the long line continues at index 74, not 73. A split
  // without a blank drops nothing, so the second part starts at index 79. The second part is not
  // split again, even when it is longer than 80 characters itself, as the 329 characters left in
  // the last case show.
  const std::vector<Case> cases = {
      // 95 characters: split at the last blank at or before position 79.
      {"95 characters", "G1 X1 X2 X3 X4 X5 X6 X7 X8 (abcdefghij",
       words8 + "\nX+008.000 (abcdefghij\n"},
      {"exactly 80 characters stay one line", "G1 X1 X2 X3 X4 X5 X6 X7 (" + std::string(5, 'b'),
       words8 + " (bbbbb\n"},
      {"no blank: the first 79 characters", comment100,
       comment100.substr(0, 79) + "\n" + comment100.substr(79) + "\n"},
      // Longer than the 260-byte buffer: split once, the rest kept whole.
      {"beyond the output buffer", forty, forty_out.substr(0, 73) + "\n" + forty_out.substr(74) + "\n"},
  };
  for (const Case& c : cases) {
    write_file("SRC.NC", c.line + "\n");
    Recorder r;
    EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_DONE) << c.what;
    EXPECT_EQ(read_file("DST.NC"), crlf(c.target)) << c.what;
    EXPECT_EQ(r.target_counters, std::vector<int>{1}) << c.what << ": a split line counts once";
    // If the first line feed is also the last character, the target is one line; otherwise it was
    // split in two. Both parts are shown separately, although the counter moves only once.
    EXPECT_EQ(r.target_lines.size(), c.target.find('\n') + 1 == c.target.size() ? 1u : 2u) << c.what;
  }
}

// An empty source is a valid program: the old target is replaced by an empty file, and the user
// gets the normal end message.
TEST_F(ConvertTest, EmptySourceGivesEmptyTargetAndTheEndMessage) {
  write_file("SRC.NC", "");
  write_file("DST.NC", "old contents\n");
  Recorder r;
  EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_DONE);
  EXPECT_EQ(read_file("DST.NC"), "");
  EXPECT_EQ(r.messages, std::vector<std::string>{END_MESSAGE});
}

TEST_F(ConvertTest, TargetLinesEndWithCrlfOrLfWhateverTheSource) {
  struct Case {
    const char* what;
    std::string source;
    bool crlf;
    std::string target;
  };
  // A last line without a line end gets one in the target. A CR directly before the line feed
  // belongs to the line end, but a CR inside a line acts like a blank, so "G1\rX1" stays one line
  // with two words.
  const std::vector<Case> cases = {
      {"CRLF source", "G1\r\nX1\r\n", true, "G01\r\nX+001.000\r\n"},
      {"LF source", "G1\nX1\n", true, "G01\r\nX+001.000\r\n"},
      {"last line without a line end", "G1\nX1", true, "G01\r\nX+001.000\r\n"},
      {"a lone CR separates words", "G1\rX1\n", true, "G01 X+001.000\r\n"},
      {"LF asked for, CRLF source", "G1\r\nX1\r\n", false, "G01\nX+001.000\n"},
      {"LF asked for, LF source", "G1\nX1\n", false, "G01\nX+001.000\n"},
  };
  for (const Case& c : cases) {
    write_file("SRC.NC", c.source);
    Recorder r;
    nc::ConvertOptions options;
    // Chooses the target's line ends only; the source is read the same way for both settings.
    options.crlf = c.crlf;
    EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r, options), nc::CONVERT_DONE) << c.what;
    EXPECT_EQ(read_file("DST.NC"), c.target) << c.what;
  }
}

TEST_F(ConvertTest, TextEndsAt1AAndMoreAfterItIsSaid) {
  struct Case {
    const char* what;
    std::string source;
    uint16_t result;
    std::string target;
    std::string message;
    // Lines count from 1. A 0 means that the line number is not checked in this row.
    long line;  // of the 0x1A byte, when it is said
  };
  // After the first 0x1A, only line ends and more 0x1A bytes pass without a message; a single
  // blank already counts as further text. What stands before the byte on its own line is still
  // converted, so X1 in "X1\x1AX2" is written and X2 is not.
  const std::vector<Case> cases = {
      {"0x1A at the end", "G1\nX1\n\x1A", nc::CONVERT_DONE, "G01\nX+001.000\n", END_MESSAGE, 0},
      {"line ends after it", "G1\r\nX1\r\n\x1A\r\n\n", nc::CONVERT_DONE, "G01\nX+001.000\n", END_MESSAGE, 0},
      {"DOS padding with more 0x1A", "G1\n\x1A\x1A\x1A\x1A", nc::CONVERT_DONE, "G01\n", END_MESSAGE, 0},
      {"text after it on its line", "G1\nX1\x1AX2\nX3\n", nc::CONVERT_TEXT_END, "G01\nX+001.000\n", TEXT_END, 2},
      {"lines after it", "G1\nX1\n\x1A\nX2\n", nc::CONVERT_TEXT_END, "G01\nX+001.000\n", TEXT_END, 3},
      {"a blank after it", "G1\n\x1A \n", nc::CONVERT_TEXT_END, "G01\n", TEXT_END, 2},
      {"0x1A first", "\x1AG1\n", nc::CONVERT_TEXT_END, "", TEXT_END, 1},
  };
  for (const Case& c : cases) {
    write_file("SRC.NC", c.source);
    // The old contents show that the target is replaced in every row, also when the 0x1A comes
    // first and the new target is empty.
    write_file("DST.NC", "old\n");
    Recorder r;
    EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), c.result) << c.what;
    EXPECT_EQ(read_file("DST.NC"), crlf(c.target)) << c.what << ": the lines before the 0x1A";
    EXPECT_EQ(r.messages, std::vector<std::string>{c.message}) << c.what;
    if (c.line != 0) {
      EXPECT_EQ(r.line_number(), c.line) << c.what;
    }
  }
}

TEST_F(ConvertTest, LinesOfAnyLengthAndAnyBytesConvertWhole) {
  // A line of 200,000 bytes: no word is split at a piece boundary.
  std::string huge = "G1";
  std::string huge_out = "G01";
  // Each pass adds ten characters to the expected line, which ends up at 3 + 20000 * 10 = 200,003
  // characters.
  for (int i = 0; i < 20000; ++i) {
    huge += " X12.5";
    huge_out += " X+012.500";
  }
  // Every byte but the line feed and 0x1A, answered with CONT throughout.
  std::string bytes;
  // The loop starts at 0, so the line also holds a NUL byte, which must not end it early. A CR is
  // among the bytes as well, in the middle of the line.
  for (int b = 0; b < 256; ++b)
    if (b != '\n' && b != 0x1A) bytes.push_back(static_cast<char>(b));
  write_file("SRC.NC", huge + "\n" + bytes + "\n" + "X1\n");
  Recorder r;
  EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_DONE);
  const std::string target = read_file("DST.NC");
  // Must be an ASSERT: the later substr calls count back from the end of the target and would
  // throw on a target that is too short.
  ASSERT_GE(target.size(), huge_out.size());
  // The huge line: split once, nothing lost.
  const size_t first_end = target.find("\r\n");
  const size_t second_end = target.find("\r\n", first_end + 2);
  // The split dropped one blank, so the two parts are joined with a blank again before they are
  // compared with the unsplit line.
  EXPECT_EQ(target.substr(0, first_end) + " " + target.substr(first_end + 2, second_end - first_end - 2),
            huge_out);
  // The last 11 characters are the nine of X+001.000 and its CRLF. They show that the line of odd
  // bytes neither stopped the conversion nor ran into the next line.
  EXPECT_EQ(target.substr(target.size() - 11), "X+001.000\r\n");
  EXPECT_EQ(r.messages, std::vector<std::string>{END_MESSAGE});
  // The output for the line of odd bytes is not pinned down; it is enough that it led to
  // questions.
  EXPECT_FALSE(r.dialogs.empty());
}

TEST_F(ConvertTest, LinesBeyondTheLimitAreRefusedAndKeepTheOldTarget) {
  // Exactly MAX_LINE_LENGTH bytes, counting the opening parenthesis. As a comment without blanks
  // it passes through unchanged and raises no dialog.
  const std::string longest = "(" + std::string(nc::MAX_LINE_LENGTH - 1, 'a');
  struct Case {
    const char* what;
    std::string source;
    uint16_t result;
    long line;
  };
  // The limit applies to the text of the line without its CR or line feed, so the longest line is
  // accepted with CRLF behind it. One byte more is refused whether a line end, a 0x1A or the end
  // of the file follows.
  const std::vector<Case> cases = {
      {"the longest line, CRLF", "G1\r\n" + longest + "\r\nX1\r\n", nc::CONVERT_DONE, 0},
      {"the longest line without a line end", "G1\n" + longest, nc::CONVERT_DONE, 0},
      {"one byte more", "G1\n" + longest + "a\nX1\n", nc::CONVERT_LINE_TOO_LONG, 2},
      {"one byte more before a CR", "G1\n" + longest + "a\r\n", nc::CONVERT_LINE_TOO_LONG, 2},
      {"one byte more before 0x1A", "G1\n" + longest + "a\x1A", nc::CONVERT_LINE_TOO_LONG, 2},
      {"one byte more at the end", longest + "a", nc::CONVERT_LINE_TOO_LONG, 1},
  };
  for (const Case& c : cases) {
    write_file("SRC.NC", c.source);
    write_file("DST.NC", "old\n");
    Recorder r;
    EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), c.result) << c.what;
    if (c.result == nc::CONVERT_DONE) {
      const std::string target = read_file("DST.NC");
      EXPECT_EQ(target.substr(0, 5), "G01\r\n") << c.what;
      // 5 is "G01" with its CRLF. The comment keeps its length but is split once, which gives it
      // two line ends, hence 4. The 11 are X+001.000 and its CRLF, present only in the row whose
      // source ends with a line feed.
      EXPECT_EQ(target.size(), 5 + longest.size() + 4 + (c.source.back() == '\n' ? 11 : 0)) << c.what;
      EXPECT_EQ(r.messages, std::vector<std::string>{END_MESSAGE}) << c.what;
    } else {
      // In most of these rows G1 was converted before the long line was met, and still nothing of
      // it reaches the target.
      EXPECT_EQ(read_file("DST.NC"), "old\n") << c.what;
      EXPECT_EQ(r.messages, std::vector<std::string>{LINE_TOO_LONG}) << c.what;
      EXPECT_EQ(r.line_number(), c.line) << c.what;
    }
  }
}

TEST_F(ConvertTest, AnEndlessSourceWithoutLineEndsIsRefused) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  write_file("DST.NC", "old\n");
  Recorder r;
  // The device delivers zero bytes without end and no line feed among them. The call can return
  // only because the length is checked while the line is being read, not after its end has been
  // found.
  EXPECT_EQ(nc::convert_program("/dev/zero", "DST.NC", r), nc::CONVERT_LINE_TOO_LONG);
  EXPECT_EQ(read_file("DST.NC"), "old\n");
  EXPECT_EQ(r.line_number(), 1);
}

TEST_F(ConvertTest, DialogsNameTheirSourceLine) {
  write_file("SRC.NC", "G1\nQ1\nX1\nX1234\n");
  Recorder r;
  EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_DONE);
  EXPECT_EQ(r.dialogs, (std::vector<std::string>{"unknown Q", "overflow X1234 X+123"}));
  EXPECT_EQ(r.dialog_lines, (std::vector<long>{2, 4}));
}

// ESC differs from a failure: the target is replaced by what was converted up to then, and nothing
// of the longer old file remains behind it. The line with the dialog itself, Q5, is not written.
TEST_F(ConvertTest, EscKeepsTheLinesWrittenSoFarAsTheTarget) {
  write_file("SRC.NC", "G1\nX1\nQ5\nX2\n");
  write_file("DST.NC", "an older and longer target\nline 2\nline 3\n");
  Recorder r;
  r.answers = {0};
  EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_STOPPED);
  EXPECT_EQ(read_file("DST.NC"), crlf("G01\nX+001.000\n"));
  EXPECT_EQ(r.messages, std::vector<std::string>{STOPPED}) << "not the end message: the target is incomplete";
  EXPECT_EQ(r.source_lines.size(), 3u) << "the conversion stops at the dialog";
}

TEST_F(ConvertTest, MissingSourceOrUncreatableTargetChangeNothing) {
  write_file("DST.NC", "old\n");
  // One recorder serves all three calls, so the two checks at the end cover each of them: these
  // results come back as return values only, with no message box and before any source line is
  // shown.
  Recorder r;
  EXPECT_EQ(nc::convert_program("NONE.NC", "DST.NC", r), nc::CONVERT_NO_SOURCE);
  EXPECT_EQ(read_file("DST.NC"), "old\n");
  write_file("SRC.NC", "G1\n");
  // The backslash separates directories here. The missing directory is not created to make the
  // target possible.
  EXPECT_EQ(nc::convert_program("SRC.NC", "NODIR\\DST.NC", r), nc::CONVERT_NO_TARGET);
  EXPECT_FALSE(fs::exists("NODIR"));
  fs::create_directory("ADIR");
  EXPECT_EQ(nc::convert_program("SRC.NC", "ADIR", r), nc::CONVERT_NO_TARGET);
  EXPECT_TRUE(fs::is_directory("ADIR"));
  EXPECT_TRUE(r.messages.empty());
  EXPECT_TRUE(r.source_lines.empty());
}

TEST_F(ConvertTest, TheSameFileUnderAnyNameIsRefusedAndKeepsTheSource) {
  const std::string program = "G1 X1\n";
  write_file("SRC.NC", program);
  fs::create_directory("SUB");
  fs::create_symlink("SRC.NC", "LINK.NC");
  fs::create_hard_link("SRC.NC", "HARD.NC");
  struct Case {
    const char* what;
    const char* target;
  };
  // Names alone cannot settle this: a hard link shares no part of its name with the source, yet
  // writing to it would destroy the program being read. A different letter case and backslashes
  // must lead to the same file, too.
  const std::vector<Case> cases = {
      {"another letter case", "src.nc"}, {"with ./", "./SRC.NC"},     {"through ..", "SUB\\..\\SRC.NC"},
      {"a link to it", "LINK.NC"},       {"a hard link", "HARD.NC"},
  };
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_EQ(nc::convert_program("SRC.NC", c.target, r), nc::CONVERT_SAME_FILE) << c.what;
    EXPECT_EQ(read_file("SRC.NC"), program) << c.what;
    // A target replaced by renaming would turn the link into a regular file, so the link itself is
    // checked besides the contents of the source.
    EXPECT_TRUE(fs::is_symlink("LINK.NC")) << c.what;
    EXPECT_EQ(r.messages, std::vector<std::string>{SAME_FILE}) << c.what;
    // The refusal comes before the question about replacing the target, so the user is never asked
    // to agree to overwriting the source.
    EXPECT_TRUE(r.replace_questions.empty()) << c.what;
    EXPECT_TRUE(r.source_lines.empty()) << c.what;
  }
  // A copy is another file.
  fs::copy_file("SRC.NC", "COPY.NC");
  // The contents are equal at this point, which must not matter: only the identity of the file
  // counts.
  Recorder r;
  EXPECT_EQ(nc::convert_program("SRC.NC", "COPY.NC", r), nc::CONVERT_DONE);
  EXPECT_EQ(read_file("COPY.NC"), "G01 X+001.000\r\n");
}

TEST_F(ConvertTest, AnExistingTargetIsReplacedOnlyWhenTheCallerAgrees) {
  write_file("SRC.NC", "G1\n");
  struct Case {
    const char* what;
    bool exists;
    int answer;
    uint16_t result;
    std::string target;
  };
  // The last row has answer 0 and still converts, which shows that the question is not asked when
  // there is no target to replace.
  const std::vector<Case> cases = {
      {"kept", true, 0, nc::CONVERT_NOT_REPLACED, "old\n"},
      {"replaced", true, 1, nc::CONVERT_DONE, "G01\r\n"},
      {"a new target is not asked about", false, 0, nc::CONVERT_DONE, "G01\r\n"},
  };
  for (const Case& c : cases) {
    // Both spellings are removed in each round, this one here and dst.nc at the end. Otherwise a
    // file left by one row would count as an existing target in the next.
    fs::remove("DST.NC");
    if (c.exists) write_file("DST.NC", "old\n");
    Recorder r;
    r.replace_answer = c.answer;
    EXPECT_EQ(nc::convert_program("SRC.NC", "dst.nc", r), c.result) << c.what;
    // The question carries the name as the caller gave it, dst.nc, although the file found for it
    // is DST.NC.
    EXPECT_EQ(r.replace_questions, c.exists ? std::vector<std::string>{"dst.nc"} : std::vector<std::string>{})
        << c.what;
    // An existing file keeps its own spelling when it is replaced, so the result is read from
    // DST.NC. A new target gets the spelling of the call.
    EXPECT_EQ(read_file(c.exists ? "DST.NC" : "dst.nc"), c.target) << c.what;
    if (c.result == nc::CONVERT_NOT_REPLACED) {
      EXPECT_TRUE(r.messages.empty()) << c.what;
      EXPECT_TRUE(r.source_lines.empty()) << c.what;
    }
    fs::remove("dst.nc");
  }
}

TEST_F(ConvertTest, LoopingLinksAndFifosWithoutAReaderAreRefusedAtOnce) {
  write_file("SRC.NC", "G1 X1\n");
  // A link that points to itself can never be resolved, so opening it fails with ELOOP. It must be
  // refused both as source and as target.
  fs::create_symlink("LOOP.NC", "LOOP.NC");
  Recorder r;
  EXPECT_EQ(nc::convert_program("LOOP.NC", "DST.NC", r), nc::CONVERT_NO_SOURCE);
  EXPECT_EQ(r.error(), ELOOP);
  EXPECT_EQ(nc::convert_program("SRC.NC", "LOOP.NC", r), nc::CONVERT_NO_TARGET);
  EXPECT_EQ(r.error(), ELOOP);
  EXPECT_TRUE(fs::is_symlink("LOOP.NC")) << "the link is not replaced by a file";

  ASSERT_EQ(::mkfifo("PIPE.NC", 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  // A plain open of a FIFO for writing waits until somebody reads from it. ENXIO is what a
  // non-blocking open gives when there is no reader, so the call returns at once.
  EXPECT_EQ(nc::convert_program("SRC.NC", "PIPE.NC", r), nc::CONVERT_NO_TARGET);
  EXPECT_EQ(r.error(), ENXIO);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(fs::is_fifo("PIPE.NC"));
  // With a reader the FIFO is written in place.
  const int reader = ::open("PIPE.NC", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(nc::convert_program("SRC.NC", "PIPE.NC", r), nc::CONVERT_DONE);
  char buffer[64] = {};
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  // A failed or empty read gives an empty string here, so the comparison fails instead of a
  // negative length being used.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "G01 X+001.000\r\n");
  EXPECT_TRUE(fs::is_fifo("PIPE.NC"));
  EXPECT_TRUE(r.replace_questions.empty()) << "a FIFO is no file to replace";
}

TEST_F(ConvertTest, FailedWritesAreReportedAndKeepTheOldTarget) {
  std::string program;
  // The values stay within the dialect: block numbers end at 2999, which has four digits, and X
  // ends at 899, which has three. No overflow dialog comes up and no line is long enough to be
  // split, which keeps the number of writes fixed.
  for (int i = 0; i < 3000; ++i) program += "N" + std::to_string(i) + " G1 X" + std::to_string(i % 900) + "\n";
  write_file("SRC.NC", program);
  struct Case {
    const char* what;
    host::FaultOp op;
    // Which call of the operation is to fail, counted from 1.
    int n;
  };
  // The last write is number 6000 for 3000 lines, which is two writes per line. Anyone who changes
  // the number of lines must change this value as well: with fewer writes the fault would not be
  // reached and the conversion would succeed.
  const std::vector<Case> cases = {
      {"the first write", host::FaultOp::write, 1},
      {"a write in the middle", host::FaultOp::write, 2500},
      {"the last write", host::FaultOp::write, 6000},
      {"the flush at the end", host::FaultOp::flush, 1},
      {"the rename at the end", host::FaultOp::rename, 1},
  };
  for (const Case& c : cases) {
    write_file("DST.NC", "old\n");
    host::fault_clear();
    // Set only after the old target has been written, so that preparing the files cannot use up
    // the fault. It is cleared again right after the conversion, before the results are examined.
    host::fault_at(c.op, c.n);
    Recorder r;
    EXPECT_EQ(nc::convert_program("SRC.NC", "DST.NC", r), nc::CONVERT_WRITE_FAILED) << c.what;
    host::fault_clear();
    EXPECT_EQ(read_file("DST.NC"), "old\n") << c.what;
    EXPECT_EQ(r.messages, std::vector<std::string>{WRITE_FAILED}) << c.what;
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(".")) entries += e.is_regular_file() ? 1 : 0;
    // The three are test.fmt from SetUp, SRC.NC and DST.NC. A fourth would be the new target under
    // its temporary name, left behind after the failure.
    EXPECT_EQ(entries, 3u) << c.what << ": no temporary file is left";
  }
}

TEST_F(ConvertTest, DevicesAreWrittenInPlace) {
  write_file("SRC.NC", "G1 X1\n");
  Recorder r;
  if (fs::exists("/dev/full")) {
    // This device accepts being opened but fails writes for lack of space, so the failure is a
    // real one from the system and not an injected fault.
    EXPECT_EQ(nc::convert_program("SRC.NC", "/dev/full", r), nc::CONVERT_WRITE_FAILED);
    EXPECT_EQ(r.messages, std::vector<std::string>{WRITE_FAILED});
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // The recorder is used again, so the message of the first conversion must go before the second
  // one is checked.
  r.messages.clear();
  EXPECT_EQ(nc::convert_program("SRC.NC", "/dev/null", r), nc::CONVERT_DONE);
  EXPECT_EQ(r.messages, std::vector<std::string>{END_MESSAGE});
  EXPECT_TRUE(fs::is_character_file("/dev/null")) << "a device is never replaced by a file";
}

TEST_F(ConvertTest, UnreadableSourceIsReportedAndKeepsTheOldTarget) {
  // The memory of a process opens for reading, but reading its first page
  // fails (EIO): a read error after the source was opened.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  write_file("DST.NC", "old\n");
  Recorder r;
  // A source that opens but cannot be read has its own result and a message, unlike a missing
  // source, which returns CONVERT_NO_SOURCE and shows none.
  EXPECT_EQ(nc::convert_program("/proc/self/mem", "DST.NC", r), nc::CONVERT_READ_FAILED);
  EXPECT_EQ(read_file("DST.NC"), "old\n");
  EXPECT_EQ(r.messages, std::vector<std::string>{READ_FAILED});
}

}  // namespace
