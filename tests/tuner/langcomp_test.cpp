// The language compiler: sources to language files, byte for byte, the
// result codes with their messages and error details, and what a failed
// run leaves on the disk. Every byte and error case runs through the
// compile operation and through the sprc program.
#include "langcomp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/fault.h"
#include "testdir.h"

namespace sprc_testing {
// Runs sprc with args in the current directory, standard input from
// stdin_path (or empty). Returns the exit status; fills out and err.
int run_sprc(const std::vector<std::string>& args, const std::string& stdin_path, std::string* out,
             std::string* err);
}  // namespace sprc_testing

namespace {

using namespace std::string_literals;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

// Hand-made file pieces: little-endian numbers, the header with its group
// count, one directory entry.
std::string u16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string u32(unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); }
std::string head(unsigned n) { return "SPR 2.0\0\x72\x00"s + u16(n); }
std::string entry(unsigned flags, unsigned life, unsigned m, unsigned table, unsigned block) {
  return u16(flags) + u16(life) + u16(m) + u32(table) + u32(block);
}

std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::set<std::string> listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

int compile(const std::string& source, const std::string& target, const std::string& project,
            std::string* detail = nullptr) {
  return cnc::compile_language_source(source, target, project, detail, 1000);
}

// ---- byte-exact output ----------------------------------------------------

struct ByteCase {
  const char* name;
  std::string source;
  std::string project;
  std::string expected;
};

// The source "Hallo"/"Welt" in group 0.
const std::string TWO_TEXTS =
    "GROUP 0\n"
    "BUFSTAT GR\n"
    "PROJECTS P\n"
    "TEXT\n"
    "0\n"
    "Hallo\n"
    "1\n"
    "Welt\n"
    "ENDGROUP\n";
const std::string TWO_TEXTS_FILE = head(1) + entry(0, 0, 2, 26, 30) + u16(0x8006) + u16(0x800B) + "Hallo\0Welt\0"s;

std::vector<ByteCase> byte_cases() {
  std::vector<ByteCase> cases;
  cases.push_back({"empty source", "", "P", head(0)});
  cases.push_back({"comments and blank lines only",
                   "# nothing here\n\n   \t# indented comment\n\\#a backslash and a hash is a comment\n   \n",
                   "P", head(0)});
  cases.push_back({"two texts, LF", TWO_TEXTS, "P", TWO_TEXTS_FILE});
  cases.push_back({"two texts, CRLF", crlf(TWO_TEXTS), "P", TWO_TEXTS_FILE});
  cases.push_back({"no line end at the end", TWO_TEXTS.substr(0, TWO_TEXTS.size() - 1), "P", TWO_TEXTS_FILE});
  cases.push_back({"0x1A ends the source", TWO_TEXTS + "\x1a" "GROUP x\nrubbish\n", "P", TWO_TEXTS_FILE});
  cases.push_back({"group of another project only", TWO_TEXTS, "Q", head(0)});

  // Texts 0 and 2, 1 missing: the gap repeats the previous offset.
  cases.push_back({"missing text in between",
                   "GROUP 0\nBUFSTAT TR\nPROJECTS P\nTEXT\n0\nab\n2\ncde\nENDGROUP\n", "P",
                   head(1) + entry(2, 0, 3, 26, 32) + u16(0x8003) + u16(0x0003) + u16(0x8007) + "ab\0cde\0"s});
  cases.push_back({"texts given out of index order",
                   "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n2\nc\n0\na\nENDGROUP\n", "P",
                   head(1) + entry(0, 0, 3, 26, 32) + u16(0x8002) + u16(0x0002) + u16(0x8004) + "a\0c\0"s});

  // Groups given out of order; group 1 stays an empty slot whose offsets
  // point where the next group starts. Header lines in either order, life
  // times at both ends of their range.
  cases.push_back({"group order, empty slot, GS and TS",
                   "GROUP 2\n"
                   "BUFSTAT TS 16383\n"
                   "PROJECTS ALL\n"
                   "TEXT\n"
                   "0\n"
                   "zwei\n"
                   "ENDGROUP\n"
                   "GROUP 0\n"
                   "PROJECTS P\n"
                   "BUFSTAT GS 1\n"
                   "TEXT\n"
                   "1\n"
                   "null-eins\n"
                   "ENDGROUP\n",
                   "P",
                   head(3) + entry(1, 1, 2, 54, 58) + entry(0, 0, 0, 68, 68) + entry(3, 0x3FFF, 1, 68, 70) +
                       u16(0x0000) + u16(0x800A) + "null-eins\0"s + u16(0x8005) + "zwei\0"s});

  // The text line rules: explicitly empty text, leading blanks kept after a
  // backslash, trailing blanks kept before one, leading blanks removed
  // otherwise, an index line with a remark, a text that reads like a
  // keyword, comment lines between index and text, a hash protected by a
  // blank, tabs and trailing blanks inside a text, code page 437 bytes.
  cases.push_back({"text line rules",
                   "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n"
                   "0\n"
                   "\\\n"
                   "1\n"
                   "\\   drei\n"
                   "2\n"
                   "wort   \\\n"
                   "3\n"
                   "     einger\x81" "ckt\n"
                   "4: Bemerkung zur Nummer\n"
                   "ENDGROUP\n"
                   "5\n"
                   "\\#kein Text\n"
                   "  # Kommentar\n"
                   "\n"
                   "Text5\n"
                   "6\n"
                   "\\ #hash\n"
                   "7\n"
                   "a\tb  \n"
                   "8\n"
                   "\x84\x94\x81\xE1\x8E\x99\x9A\n"
                   "ENDGROUP\n",
                   "P",
                   head(1) + entry(0, 0, 9, 26, 44) + u16(0x8001) + u16(0x8009) + u16(0x8011) + u16(0x801C) +
                       u16(0x8025) + u16(0x802B) + u16(0x8032) + u16(0x8038) + u16(0x8040) +
                       "\0   drei\0wort   \0einger\x81" "ckt\0ENDGROUP\0Text5\0 #hash\0a\tb  \0"s +
                       "\x84\x94\x81\xE1\x8E\x99\x9A\0"s});

  // Keyword lines: comments after a group number, tabs, leading blanks,
  // words after TEXT and ENDGROUP, a number after GR, a life time ended by
  // a hash, an index ended by a colon or a blank.
  cases.push_back({"keyword line forms",
                   "  GROUP 1 # Kommentar\n"
                   "\tBUFSTAT GR 99\n"
                   "PROJECTS\tP\n"
                   "  TEXT weitere Worte\n"
                   "12:Bemerkung\n"
                   "zw\x94lf\n"
                   "ENDGROUP jetzt\n"
                   "GROUP\t0#x\n"
                   "BUFSTAT TS 5#c\n"
                   "PROJECTS P\n"
                   "TEXT\n"
                   "0 # Bemerkung\n"
                   "null\n"
                   "ENDGROUP\n",
                   "P",
                   head(2) + entry(3, 5, 1, 40, 42) + entry(0, 0, 13, 47, 73) + u16(0x8005) + "null\0"s +
                       u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) +
                       u16(0) + u16(0) + u16(0x8006) + "zw\x94lf\0"s});

  // A header ended by ENDGROUP makes no slot (group 5 does not count);
  // TEXT then ENDGROUP makes a slot with no texts, which a later group may
  // take over.
  cases.push_back({"groups without texts",
                   "GROUP 5\nBUFSTAT GR\nPROJECTS P\nENDGROUP\n"
                   "GROUP 1\nBUFSTAT TS 7\nPROJECTS P\nTEXT\nENDGROUP\n"
                   "GROUP 1\nBUFSTAT GS 2\nPROJECTS P\nTEXT\n0\neins\nENDGROUP\n"
                   "GROUP 3\nBUFSTAT TS 9\nPROJECTS P\nTEXT\nENDGROUP\n",
                   "P",
                   head(4) + entry(0, 0, 0, 68, 68) + entry(1, 2, 1, 68, 70) + entry(0, 0, 0, 75, 75) +
                       entry(3, 9, 0, 75, 75) + u16(0x8005) + "eins\0"s});

  // A group of another project may repeat an index and a group number; it
  // leaves no trace.
  cases.push_back({"excluded group is checked, not stored",
                   "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n0\na\nENDGROUP\n"
                   "GROUP 0\nBUFSTAT GR\nPROJECTS Q\nTEXT\n0\nx\n0\ny\nENDGROUP\n"
                   "GROUP 9\nBUFSTAT GR\nNOT_PROJECTS P\nTEXT\n3\nz\nENDGROUP\n",
                   "P", head(1) + entry(0, 0, 1, 26, 28) + u16(0x8002) + "a\0"s});

  // Physical lines: one of exactly 255 characters is one line; a longer one
  // is split after 255 and its remainder is the next line (here ENDGROUP).
  cases.push_back({"long lines",
                   "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n0\n" + std::string(255, 'b') + "\n1\nc\n2\n" +
                       std::string(255, 'a') + "ENDGROUP\n",
                   "P",
                   head(1) + entry(0, 0, 3, 26, 32) + u16(0x8100) + u16(0x8102) + u16(0x8202) +
                       std::string(255, 'b') + "\0c\0"s + std::string(255, 'a') + "\0"s});
  cases.push_back({"a zero byte ends the line",
                   "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n0\nab\0cd\nENDGROUP\n"s, "P",
                   head(1) + entry(0, 0, 1, 26, 28) + u16(0x8003) + "ab\0"s});
  return cases;
}

TEST(LangCompBytes, CompileOperationAndProgram) {
  for (const ByteCase& c : byte_cases()) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    write_file("src.txt", c.source);
    std::string detail = "left over";
    EXPECT_EQ(cnc::compile_language_source("src.txt"s, "out.spr", c.project, &detail, 100), cnc::LC_OK)
        << detail;
    EXPECT_EQ(detail, "");
    EXPECT_EQ(read_file("out.spr"), c.expected);

    std::string out, err;
    EXPECT_EQ(sprc_testing::run_sprc({c.project, "src.txt", "prog.spr"}, "", &out, &err), 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_file("prog.spr"), c.expected);
  }
}

// Which groups a project gets: one group with one text, included or not.
TEST(LangCompBytes, ProjectLists) {
  struct Case {
    const char* lists;  // the project list lines of the header
    const char* project;
    bool included;
  };
  const Case cases[] = {
      {"PROJECTS A B\\\nC\n", "A", true},
      {"PROJECTS A B\\\nC\n", "B", true},
      {"PROJECTS A B\\\nC\n", "C", true},
      {"PROJECTS A B\\\nC\n", "D", false},
      {"PROJECTS A B\\   \nC\n", "C", true},  // backslash word followed by blanks
      {"PROJECTS A \\\n# a comment line\n\n  B\n", "B", true},
      {"PROJECTS \\\nB\n", "B", true},
      {"PROJECTS A\\ B\nC\n", "B", true},
      {"PROJECTS A\\ B\nC\n", "C", true},
      {"PROJECTS A\tB\n", "B", true},
      {"PROJECTS A # B\n", "B", false},
      {"PROJECTS A #B\\\n", "A", true},  // the backslash is in the comment: TEXT follows
      {"PROJECTS a\n", "A", false},      // names are case-sensitive
      {"PROJECTS ALL\n", "X", true},
      {"PROJECTS X ALL\\\n Y\n", "Z", true},
      {"NOT_PROJECTS A\n", "A", false},
      {"NOT_PROJECTS A\n", "B", true},
      {"NOT_PROJECTS A\\\nB\n", "B", false},
      {"NOT_PROJECTS ALL\n", "A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lists) + " for " + c.project);
    TestDir dir;
    write_file("src.txt", "GROUP 0\nBUFSTAT GR\n"s + c.lists + "TEXT\n0\nx\nENDGROUP\n");
    std::string detail;
    ASSERT_EQ(compile("src.txt", "out.spr", c.project, &detail), 0) << detail;
    EXPECT_EQ(read_file("out.spr"),
              c.included ? head(1) + entry(0, 0, 1, 26, 28) + u16(0x8002) + "x\0"s : head(0));
  }
}

// The largest numbers the 16-bit counts can hold, and the largest group.
TEST(LangCompBytes, Limits) {
  TestDir dir;
  write_file("src.txt", "GROUP 32766\nBUFSTAT GR\nPROJECTS P\nTEXT\n32766\nx\nENDGROUP\n");
  ASSERT_EQ(compile("src.txt", "out.spr", "P"), 0);
  std::string file = read_file("out.spr");
  const unsigned n = 32767, table = 12 + 14 * n;
  ASSERT_EQ(file.size(), table + 2 * n + 2);
  EXPECT_EQ(file.substr(10, 2), u16(n));
  EXPECT_EQ(file.substr(12, 14), entry(0, 0, 0, table, table));  // group 0: empty slot
  EXPECT_EQ(file.substr(12 + 14 * 32766, 14), entry(0, 0, n, table, table + 2 * n));
  EXPECT_EQ(file.substr(table, 2), u16(0));
  EXPECT_EQ(file.substr(table + 2 * 32766), u16(0x8002) + "x\0"s);

  // 128 texts of 254 characters and one of 126: exactly 32767 bytes.
  std::string source = "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n";
  for (int i = 0; i < 128; ++i) source += std::to_string(i) + "\n" + std::string(254, 'a' + i % 26) + "\n";
  write_file("full.txt", source + "128\n" + std::string(126, 'z') + "\nENDGROUP\n");
  ASSERT_EQ(compile("full.txt", "full.spr", "P"), 0);
  file = read_file("full.spr");
  ASSERT_EQ(file.size(), 12u + 14 + 2 * 129 + 32767);
  EXPECT_EQ(file.substr(12 + 14 + 2 * 127, 4), u16(0x8000 | 32640) + u16(0xFFFF));

  // One byte more does not fit the 15-bit end offsets.
  write_file("over.txt", source + "128\n" + std::string(127, 'z') + "\nENDGROUP\n");
  std::string detail;
  EXPECT_EQ(compile("over.txt", "over.spr", "P", &detail), cnc::LC_NO_MEMORY);
  EXPECT_EQ(detail, "262: " + std::string(127, 'z'));
  EXPECT_FALSE(std::filesystem::exists("over.spr"));
}

// ---- source errors --------------------------------------------------------

struct ErrorCase {
  std::string source;
  int code;
  std::string detail;
};

const std::string H = "GROUP 0\nBUFSTAT GR\nPROJECTS P\nTEXT\n";  // four lines

std::vector<ErrorCase> error_cases() {
  return {
      // 1: the source ends where a line is still required
      {"GROUP 0\nBUFSTAT GR\n", 1, "2: BUFSTAT GR"},
      {"GROUP 0\n", 1, "1: GROUP 0"},
      {H + "0\n", 1, "5: 0"},
      {H + "0\nx\n", 1, "6: x"},
      {H + "0\nx\n# last line\n\n", 1, "8: "},
      {H + "0\nx\n# last line", 1, "7: # last line"},
      {"GROUP 0\nBUFSTAT GR\nPROJECTS A \\\n", 1, "3: PROJECTS A \\"},
      {"GROUP 0\nBUFSTAT GR\nPROJECTS A B\\\n# only a comment\n", 1, "4: # only a comment"},
      // 3, 4
      {H + "0\na\nENDGROUP\n" + H, 3, "11: TEXT"},
      {H + "1\na\n1\nb\n", 4, "8: b"},
      // 5: unknown token, explicitly empty line for a GROUP or header line
      {"GROUP 0\nFOO\n", 5, "2: FOO"},
      {"GROUP 0\nbufstat GR\n", 5, "2: bufstat GR"},
      {"GROUP 0\nBUFSTAT GR\nGROUP 1\n", 5, "3: GROUP 1"},
      {"GROUP 0\nTEXT:\n", 5, "2: TEXT:"},
      {"\\\n", 5, "1: \\"},
      {"  \\ \n", 5, "1:   \\ "},
      {"GROUP 0\n\\\n", 5, "2: \\"},
      // 6
      {"GROUP 0\nBUFSTAT XX\n", 6, "2: BUFSTAT XX"},
      {"GROUP 0\nBUFSTAT gr\n", 6, "2: BUFSTAT gr"},
      {"GROUP 0\nBUFSTAT GR#x\n", 6, "2: BUFSTAT GR#x"},
      {"GROUP 0\nBUFSTAT #c\n", 6, "2: BUFSTAT #c"},  // "#" ends no mode: a word, not a comment
      {"GROUP 0\nBUFSTAT #GR\n", 6, "2: BUFSTAT #GR"},
      // 7
      {"GROUP\n", 7, "1: GROUP"},
      {"GROUP # 5\n", 7, "1: GROUP # 5"},
      {"GROUP 0\nBUFSTAT\n", 7, "2: BUFSTAT"},
      {"GROUP 0\nBUFSTAT GS\n", 7, "2: BUFSTAT GS"},
      {"GROUP 0\nBUFSTAT TS # 5\n", 7, "2: BUFSTAT TS # 5"},
      {"GROUP 0\nPROJECTS\n", 7, "2: PROJECTS"},
      {"GROUP 0\nNOT_PROJECTS # A\n", 7, "2: NOT_PROJECTS # A"},
      {"GROUP 0\nPROJECTS \\\n\\\n", 7, "3: \\"},
      // 8, 9: checked when the header ends, 8 first
      {"GROUP 0\nPROJECTS P\nTEXT\n", 8, "3: TEXT"},
      {"GROUP 0\nPROJECTS P\nENDGROUP\n", 8, "3: ENDGROUP"},
      {"GROUP 0\nTEXT\n", 8, "2: TEXT"},
      {"GROUP 0\nBUFSTAT GR\nENDGROUP\n", 9, "3: ENDGROUP"},
      {"GROUP 0\nBUFSTAT TS 3\nTEXT\n", 9, "3: TEXT"},
      // 10
      {"GROUP 0\nBUFSTAT GR\nBUFSTAT GS 1\n", 10, "3: BUFSTAT GS 1"},
      {"GROUP 0\nBUFSTAT GR\nBUFSTAT XX\n", 10, "3: BUFSTAT XX"},
      {"GROUP 0\nPROJECTS A\nNOT_PROJECTS B\n", 10, "3: NOT_PROJECTS B"},
      {"GROUP 0\nNOT_PROJECTS A\nPROJECTS B\n", 10, "3: PROJECTS B"},
      // 13
      {"GROUP 0\nBUFSTAT GS 0\n", 13, "2: BUFSTAT GS 0"},
      {"GROUP 0\nBUFSTAT TS 16384\n", 13, "2: BUFSTAT TS 16384"},
      {"GROUP 0\nBUFSTAT GS abc\n", 13, "2: BUFSTAT GS abc"},
      {"GROUP 0\nBUFSTAT GS 5x\n", 13, "2: BUFSTAT GS 5x"},
      {"GROUP 0\nBUFSTAT TS -3\n", 13, "2: BUFSTAT TS -3"},
      {"GROUP 0\nBUFSTAT TS 99999999999999999999\n", 13, "2: BUFSTAT TS 99999999999999999999"},
      // 14
      {H + "abc\n", 14, "5: abc"},
      {H + "\\\n", 14, "5: \\"},
      {H + ":1\n", 14, "5: :1"},
      {H + "12x\n", 14, "5: 12x"},
      {H + "-\n", 14, "5: -"},
      {H + "ENDGROUP:\n", 14, "5: ENDGROUP:"},
      {"GROUP 0\nBUFSTAT GR\nPROJECTS Q\nTEXT\n0\nx\nzwei\n", 14, "7: zwei"},  // excluded group too
      {H + "0\n" + std::string(255, 'b') + "\nx\n", 14, "7: x"},  // a 255-character line is one line
      // 16
      {"GROUP x\n", 16, "1: GROUP x"},
      {"GROUP 5:\n", 16, "1: GROUP 5:"},
      {"GROUP 1.5\n", 16, "1: GROUP 1.5"},
      // 18
      {"BUFSTAT GR\n", 18, "1: BUFSTAT GR"},
      {"GROUP5\n", 18, "1: GROUP5"},
      {"group 1\n", 18, "1: group 1"},
      {H + "0\na\nENDGROUP\nstray line\n", 18, "8: stray line"},
      {"\rGROUP 0\n", 18, "1: \rGROUP 0"},  // a lone CR is no line end, nor a blank
      // 24, 25
      {"GROUP -1\n", 24, "1: GROUP -1"},
      {"GROUP 32767\n", 24, "1: GROUP 32767"},
      {"GROUP 99999999999999999999\n", 24, "1: GROUP 99999999999999999999"},
      {"GROUP -99999999999999999999\n", 24, "1: GROUP -99999999999999999999"},
      {H + "-1\n", 25, "5: -1"},
      {H + "32767\n", 25, "5: 32767"},
      {"GROUP 0\nBUFSTAT GR\nPROJECTS Q\nTEXT\n40000\n", 25, "5: 40000"},
      // the detail shows the raw line: CRLF taken off, nothing else
      {crlf("GROUP 0\n  BUFSTAT   XX  \\\n"), 6, "2:   BUFSTAT   XX  \\"},
      {"GROUP 0\nBUFSTAT \x84\x94\n", 6, "2: BUFSTAT \x84\x94"},
      {"GROUP 0\n" + std::string(300, 'Z') + "\n", 5, "2: " + std::string(255, 'Z')},
  };
}

TEST(LangCompErrors, CodesAndDetails) {
  for (const ErrorCase& c : error_cases()) {
    SCOPED_TRACE(c.source);
    TestDir dir;
    write_file("src.txt", c.source);
    std::string detail;
    EXPECT_EQ(cnc::compile_language_source("src.txt"s, "out.spr", "P", &detail, 1000), c.code);
    EXPECT_EQ(detail, c.detail);
    EXPECT_FALSE(std::filesystem::exists("out.spr"));

    // The program prints the message and the detail, and exits with the code.
    std::string out, err;
    EXPECT_EQ(sprc_testing::run_sprc({"P", "src.txt", "prog.spr"}, "", &out, &err), c.code);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, cnc::language_compiler_message(c.code, "src.txt") + "\n" + c.detail + "\n");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"src.txt"});
  }
}

TEST(LangCompErrors, MessageTable) {
  const char* const expected[] = {
      "f: Error 0",
      "f: Unexpected end-of-file",
      "f: memory overflow",
      "f: group defined twice",
      "f: text defined twice within one group",
      "f: unknown token",
      "f: buffer status expected",
      "f: too few arguments",
      "f: no buffer status defined",
      "f: project declaration missing",
      "f: double declared",
      "f: Error 11",
      "f: Error 12",
      "f: life time invalid",
      "f: text index or 'ENDGROUP' expected",
      "f: Error 15",
      "f: group index expected",
      "f: Error 17",
      "f: 'GROUP' expected",
      "f: error while writing spr_file",
      "f: unable to open ascii_file",
      "f: unable to create spr_file",
      "f: error while renaming spr_file",
      "usage: f project ascii_file spr_file",
      "f: group index out of range",
      "f: text index out of range",
  };
  for (int code = 0; code < 26; ++code) {
    EXPECT_EQ(cnc::language_compiler_message(code, "f"), expected[code]);
    bool has_text = code != 0 && code != 11 && code != 12 && code != 15 && code != 17;
    EXPECT_EQ(cnc::language_compiler_format(code) != nullptr, has_text) << code;
  }
  EXPECT_EQ(cnc::language_compiler_format(-1), nullptr);
  EXPECT_EQ(cnc::language_compiler_format(26), nullptr);
  EXPECT_EQ(cnc::language_compiler_message(26, "zebtext.en"), "zebtext.en: Error 26");
  EXPECT_EQ(cnc::language_compiler_message(-3, "x"), "x: Error -3");
  // The name is used as it stands, percent signs included.
  EXPECT_EQ(cnc::language_compiler_message(5, "a%s%d.en"), "a%s%d.en: unknown token");
}

TEST(LangCompErrors, DetailIsCutToTheBuffer) {
  TestDir dir;
  write_file("src.txt", "GROUP x\n");  // detail "1: GROUP x", 10 characters
  const struct {
    size_t size;
    const char* detail;
  } cases[] = {{0, ""}, {1, ""}, {2, "1"}, {5, "1: G"}, {10, "1: GROUP "}, {11, "1: GROUP x"}, {74, "1: GROUP x"}};
  for (const auto& c : cases) {
    std::string detail = "old";
    EXPECT_EQ(cnc::compile_language_source("src.txt"s, "out.spr", "P", &detail, c.size), 16);
    EXPECT_EQ(detail, c.detail) << c.size;
  }
  EXPECT_EQ(cnc::compile_language_source("src.txt"s, "out.spr", "P", nullptr, 74), 16);
}

// ---- files ------------------------------------------------------------------

class LangCompFiles : public ::testing::Test {
 protected:
  void TearDown() override { host::fault_clear(); }
};

// Every way a run can fail after reading leaves an existing target as it
// was and no temporary file behind.
TEST_F(LangCompFiles, FailedRunKeepsTargetAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    host::FaultOp op;  // count_: no fault, the source is bad
    std::string source;
    int code;
    std::string detail;
  };
  const Case cases[] = {
      {"bad source", host::FaultOp::count_, H + "0\nx\n1\n", 1, "7: 1"},
      {"create fails", host::FaultOp::create, TWO_TEXTS, 21, "9: ENDGROUP"},
      {"write fails", host::FaultOp::write, TWO_TEXTS, 19, "9: ENDGROUP"},
      {"flush fails", host::FaultOp::flush, TWO_TEXTS, 19, "9: ENDGROUP"},
      {"rename fails", host::FaultOp::rename, TWO_TEXTS, 22, "9: ENDGROUP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    write_file("src.txt", c.source);
    const std::string old = "old language file\r\n\x1a";
    write_file("out.spr", old);
    if (c.op != host::FaultOp::count_) host::fault_at(c.op, 1);
    std::string detail;
    EXPECT_EQ(compile("src.txt", "out.spr", "P", &detail), c.code);
    host::fault_clear();
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(read_file("out.spr"), old);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"src.txt", "out.spr"}));
  }
}

// The same results without injected faults, from the file system itself.
TEST_F(LangCompFiles, OpenCreateAndRenameErrors) {
  TestDir dir;
  write_file("src.txt", TWO_TEXTS);
  std::filesystem::create_directory("sub");
  std::string detail;
  EXPECT_EQ(compile("missing.txt", "out.spr", "P", &detail), cnc::LC_CANNOT_OPEN_SOURCE);
  EXPECT_EQ(detail, "0: ");
  EXPECT_EQ(compile("sub", "out.spr", "P", &detail), cnc::LC_CANNOT_OPEN_SOURCE);
  EXPECT_EQ(compile("src.txt", "nodir/out.spr", "P", &detail), cnc::LC_CANNOT_CREATE_TARGET);
  EXPECT_EQ(detail, "9: ENDGROUP");
  EXPECT_EQ(compile("src.txt", "sub", "P", &detail), cnc::LC_RENAME_ERROR);  // target is a directory
  EXPECT_EQ(detail, "9: ENDGROUP");
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"src.txt", "sub"}));
}

// The temporary file is a hidden name of its own beside the target, so
// neither a source called like the target with ".tmp", nor the source
// itself, nor a dot in a directory name can get in the way.
TEST_F(LangCompFiles, TargetNames) {
  TestDir dir;
  write_file("zebtext.tmp", TWO_TEXTS);
  ASSERT_EQ(compile("zebtext.tmp", "zebtext.spr", "P"), 0);
  EXPECT_EQ(read_file("zebtext.tmp"), TWO_TEXTS);
  EXPECT_EQ(read_file("zebtext.spr"), TWO_TEXTS_FILE);

  write_file("self.txt", TWO_TEXTS);
  ASSERT_EQ(compile("self.txt", "self.txt", "P"), 0);
  EXPECT_EQ(read_file("self.txt"), TWO_TEXTS_FILE);

  std::filesystem::create_directory("lang.d");
  ASSERT_EQ(compile("zebtext.tmp", "lang.d/vuvizi", "P"), 0);
  EXPECT_EQ(listing("lang.d"), std::set<std::string>{"vuvizi"});

  // A DOS name finds the existing file whatever its case, and replaces it.
  write_file("lang.d/tuner.spr", "old");
  ASSERT_EQ(compile("ZEBTEXT.TMP", "LANG.D\\TUNER.SPR", "P"), 0);
  EXPECT_EQ(read_file("lang.d/tuner.spr"), TWO_TEXTS_FILE);
  EXPECT_EQ(listing("lang.d"), (std::set<std::string>{"tuner.spr", "vuvizi"}));
}

// Runs body with standard input taken from fd; restores it afterwards.
template <typename F>
void with_stdin(int fd, F body) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fd, 0), 0);
  body();
  dup2(saved, 0);
  close(saved);
}

TEST_F(LangCompFiles, SourceFromStandardInput) {
  TestDir dir;
  write_file("src.txt", crlf(TWO_TEXTS));
  int fd = open("src.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  with_stdin(fd, [] {
    EXPECT_EQ(cnc::compile_language_source(std::nullopt, "out.spr", "P", nullptr, 0), 0);
  });
  close(fd);
  EXPECT_EQ(read_file("out.spr"), TWO_TEXTS_FILE);

  // A source that cannot be read to its end is no complete source.
  std::filesystem::create_directory("sub");
  fd = open("sub", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  with_stdin(fd, [] {
    std::string detail;
    EXPECT_EQ(cnc::compile_language_source(std::nullopt, "dir.spr", "P", &detail, 74),
              cnc::LC_UNEXPECTED_EOF);
    EXPECT_EQ(detail, "0: ");
  });
  close(fd);
  EXPECT_FALSE(std::filesystem::exists("dir.spr"));
}

}  // namespace
