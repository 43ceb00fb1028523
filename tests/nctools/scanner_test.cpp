// The word scanner: lines split into words (positions, kinds, values,
// trailing text), glued words, word_text, and every line of the NC program
// corpus scanned without losing a byte.
#include "nctools/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "nctools/format.h"
#include "nctools/testing.h"
#include "nc_corpus.h"
#include "testdir.h"

namespace {

using namespace nc;

constexpr uint16_t A = WORD_ADDRESS, SP = WORD_SPECIAL, I = WORD_INTEGER, D = WORD_DECIMAL,
                   T = WORD_TRAILING, SU = WORD_SUFFIX, C3 = WORD_COMMENT3, C4 = WORD_COMMENT4,
                   H = WORD_HASH;

struct Word {
  size_t start;
  uint16_t type;
  char letter;
  std::string value;
  std::string text;
  std::string word_text;
};

std::vector<NcWord> scan(WordScanner& s, std::string_view line) {
  s.set_line(line);
  std::vector<NcWord> words;
  while (s.next(1) != WORD_NONE) {
    words.push_back(s.word());
    if (words.size() > line.size() + 1) break;  // a scanner that does not advance
  }
  return words;
}

// The words and what lies between them give the line back: between words
// only separators and '#'; each word's bytes are its text, with only the
// separators between letter and value left out.
void expect_lossless(WordScanner& s, std::string_view line) {
  s.set_line(line);
  size_t at = 0;
  size_t count = 0;
  auto is_gap = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '#'; };
  while (s.next(1) != WORD_NONE) {
    ASSERT_LE(++count, line.size()) << "no end: " << line;
    const NcWord& w = s.word();
    ASSERT_GE(w.start, at) << line;
    ASSERT_LT(w.start, w.end) << line;
    ASSERT_LE(w.end, line.size()) << line;
    for (size_t i = at; i < w.start; ++i)
      if (!is_gap(line[i])) FAIL() << "byte " << i << " lost: " << line;
    bool hash = line.substr(at, w.start - at).find('#') != std::string_view::npos;
    if (hash != ((w.type & WORD_HASH) != 0)) FAIL() << "'#' flag wrong: " << line;
    std::string bytes(line.substr(w.start, w.end - w.start));
    std::string text = s.text();
    if (w.has_value()) {
      size_t v = 1;
      while (v < bytes.size() && is_gap(bytes[v]) && bytes[v] != '#') ++v;  // separators after the letter
      bytes.erase(1, v - 1);
    }
    if (bytes != text) FAIL() << "word '" << text << "' is not its bytes '" << bytes << "': " << line;
    at = w.end;
  }
  for (size_t i = at; i < line.size(); ++i)
    if (!is_gap(line[i])) FAIL() << "byte " << i << " lost: " << line;
}

WordScanner dialect_scanner() {
  WordScanner s;
  // Word characters 'N*:(;': s0 N, s1 *, s2 :, s3 (, s4 ;.
  s.set_word_characters(' ', '*', 'N', '(', ';', ':');
  return s;
}

TEST(ScannerTest, SplitsLinesIntoWords) {
  struct Case {
    std::string line;
    std::vector<Word> words;
  };
  const Case cases[] = {
      // Words separated by blanks, with the special address, decimals, the suffix.
      {"N10 G01 X-12.5 Y3 F200*",
       {{0, SP | I, 'N', "10", "", "N10"},
        {4, A | I, 'G', "01", "", "G01"},
        {8, A | D, 'X', "-12.5", "", "X-12.5"},
        {15, A | I, 'Y', "3", "", "Y3"},
        {18, A | I | SU, 'F', "200", "", "F200*"}}},
      // A sign alone is no value: trailing text.
      {"X+", {{0, A | T, 'X', "", "+", "X+"}}},
      {"X-", {{0, A | T, 'X', "", "-", "X-"}}},
      {"X. X+.", {{0, A | D, 'X', ".", "", "X."}, {3, A | D, 'X', "+.", "", "X+."}}},
      // Blanks between letter and value are skipped; a letter without value stays alone.
      {"X 5", {{0, A | I, 'X', "5", "", "X5"}}},
      {"X Y", {{0, A, 'X', "", "", "X"}, {2, A, 'Y', "", "", "Y"}}},
      {"X  -", {{0, A, 'X', "", "", "X"}, {3, A, '-', "", "", "-"}}},
      {"  X5   ", {{2, A | I, 'X', "5", "", "X5"}}},
      // At most one point; the rest is trailing text.
      {"X1.2.3", {{0, A | D | T, 'X', "1.2", ".3", "X1.2.3"}}},
      {"G1 X10abc", {{0, A | I, 'G', "1", "", "G1"}, {3, A | I | T, 'X', "10", "abc", "X10abc"}}},
      // Comments run to the end of the line.
      {"(comment X10 Y20", {{0, C3, '(', "", "comment X10 Y20", "(comment X10 Y20"}}},
      {"G01 ;rest (x", {{0, A | I, 'G', "01", "", "G01"}, {4, C4, ';', "", "rest (x", ";rest (x"}}},
      {"G1 (", {{0, A | I, 'G', "1", "", "G1"}, {3, C3, '(', "", "", "("}}},
      {"#;x", {{1, C4 | H, ';', "", "x", ";x"}}},
      // '#' before a word.
      {"#X5", {{1, A | I | H, 'X', "5", "", "X5"}}},
      {"N10 #G01 ##X1 Y2#",
       {{0, SP | I, 'N', "10", "", "N10"},
        {5, A | I | H, 'G', "01", "", "G01"},
        {11, A | I | H, 'X', "1", "", "X1"},
        {14, A | I, 'Y', "2", "", "Y2"}}},
      {"X1#Y2", {{0, A | I, 'X', "1", "", "X1"}, {3, A | I | H, 'Y', "2", "", "Y2"}}},
      {"#555=70", {{1, A | I | T | H, '5', "55", "=70", "555=70"}}},
      // Nothing to scan.
      {"", {}},
      {"    ", {}},
      {"##  #", {}},
      // Glued address words.
      {"G01X10Y20",
       {{0, A | I, 'G', "01", "", "G01"}, {3, A | I, 'X', "10", "", "X10"}, {6, A | I, 'Y', "20", "", "Y20"}}},
      {"N10G1X-1.5Y+2.",
       {{0, SP | I, 'N', "10", "", "N10"},
        {3, A | I, 'G', "1", "", "G1"},
        {5, A | D, 'X', "-1.5", "", "X-1.5"},
        {10, A | D, 'Y', "+2.", "", "Y+2."}}},
      {"G0X.5Y-.25", {{0, A | I, 'G', "0", "", "G0"}, {2, A | D, 'X', ".5", "", "X.5"}, {5, A | D, 'Y', "-.25", "", "Y-.25"}}},
      {"G1N5", {{0, A | I, 'G', "1", "", "G1"}, {2, SP | I, 'N', "5", "", "N5"}}},
      {"F200*X5", {{0, A | I | SU, 'F', "200", "", "F200*"}, {5, A | I, 'X', "5", "", "X5"}}},
      {"X+Y5", {{0, A | T, 'X', "", "+", "X+"}, {2, A | I, 'Y', "5", "", "Y5"}}},
      {"XY5", {{0, A, 'X', "", "", "X"}, {1, A | I, 'Y', "5", "", "Y5"}}},
      {"/M08", {{0, A, '/', "", "", "/"}, {1, A | I, 'M', "08", "", "M08"}}},
      {"G0Z  0.1", {{0, A | I, 'G', "0", "", "G0"}, {2, A | D, 'Z', "0.1", "", "Z0.1"}}},
      {"g1x10", {{0, A | I, 'g', "1", "", "g1"}, {2, A | I, 'x', "10", "", "x10"}}},
      // A letter without a value followed by letters: trailing text up to a glued word.
      {"GOTO10", {{0, A | T, 'G', "", "OT", "GOT"}, {3, A | I, 'O', "10", "", "O10"}}},
      {"X10Y", {{0, A | I | T, 'X', "10", "Y", "X10Y"}}},
      {"X10Y.", {{0, A | I | T, 'X', "10", "Y.", "X10Y."}}},
      // Comments glued to a word.
      {"G04P3(wait 3 s)",
       {{0, A | I, 'G', "04", "", "G04"}, {3, A | I, 'P', "3", "", "P3"}, {5, C3, '(', "", "wait 3 s)", "(wait 3 s)"}}},
      {"F5.; slow feed", {{0, A | D, 'F', "5.", "", "F5."}, {3, C4, ';', "", " slow feed", "; slow feed"}}},
      {"X+(c", {{0, A | T, 'X', "", "+", "X+"}, {2, C3, '(', "", "c", "(c"}}},
      // Marked letters (bit 7) start a word of their own, with or without value.
      {"G01\xD8" "10Y20",
       {{0, A | I, 'G', "01", "", "G01"}, {3, A | I, '\xD8', "10", "", "\xD8" "10"}, {6, A | I, 'Y', "20", "", "Y20"}}},
      {"G01\xD8Y20", {{0, A | I, 'G', "01", "", "G01"}, {3, A, '\xD8', "", "", "\xD8"}, {4, A | I, 'Y', "20", "", "Y20"}}},
      {"G01\xD8\xD9", {{0, A | I, 'G', "01", "", "G01"}, {3, A, '\xD8', "", "", "\xD8"}, {4, A, '\xD9', "", "", "\xD9"}}},
      {"X1\xB0", {{0, A | I | T, 'X', "1", "\xB0", "X1\xB0"}}},  // not a marked letter
      // Tabs and other white space separate words.
      {"\tG0 X0.2\r", {{1, A | I, 'G', "0", "", "G0"}, {4, A | D, 'X', "0.2", "", "X0.2"}}},
      {"G1\tX\t5", {{0, A | I, 'G', "1", "", "G1"}, {3, A | I, 'X', "5", "", "X5"}}},
      // A NUL byte is an ordinary byte.
      {std::string("G1\0X5", 5),
       {{0, A | I | T, 'G', "1", std::string(1, '\0'), std::string("G1\0", 3)}, {3, A | I, 'X', "5", "", "X5"}}},
  };
  WordScanner s = dialect_scanner();
  for (const Case& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    std::vector<NcWord> got = scan(s, c.line);
    ASSERT_EQ(got.size(), c.words.size());
    s.set_line(c.line);
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("word " + std::to_string(i));
      ASSERT_NE(s.next(1), WORD_NONE);
      EXPECT_EQ(got[i].start, c.words[i].start);
      EXPECT_EQ(got[i].type, c.words[i].type);
      EXPECT_EQ(got[i].letter, static_cast<uint8_t>(c.words[i].letter));
      EXPECT_EQ(got[i].value, c.words[i].value);
      EXPECT_EQ(got[i].text, c.words[i].text);
      EXPECT_EQ(s.text(), c.words[i].word_text);
    }
    EXPECT_EQ(s.next(1), WORD_NONE);
    expect_lossless(s, c.line);
  }
}

TEST(ScannerTest, WithoutWordCharactersNothingIsSpecialOrAComment) {
  WordScanner s;
  s.set_word_characters(' ', 0, 0, 0, 0, 0);
  std::string line("N1*(x\0;", 7);
  std::vector<NcWord> words = scan(s, line);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].type, A | I | T);
  EXPECT_EQ(words[0].text, std::string("*(x\0;", 5));
}

TEST(ScannerTest, TheSeparatorGivenSplitsWordsToo) {
  WordScanner s;
  s.set_word_characters('/', '*', 'N', '(', ';', ':');
  std::vector<NcWord> words = scan(s, "X1/Y2");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1].letter, 'Y');
  EXPECT_EQ(words[1].start, 3u);
}

TEST(ScannerTest, SharedScannerStepsForwardAndStartsAgainWithTheLine) {
  scanner_reset();
  set_word_characters(' ', '*', 'N', '(', ';', ':');
  ASSERT_EQ(set_scan_line("N10 G01 X 5 F200* (end"), 0);
  EXPECT_EQ(current_word().type, WORD_NONE);
  EXPECT_EQ(word_text(nullptr), 0u);

  const std::vector<std::string> expected = {"N10", "G01", "X5", "F200*", "(end"};
  for (const std::string& text : expected) {
    ASSERT_NE(next_word(1), WORD_NONE);
    EXPECT_EQ(word_text(nullptr), text.size());
    std::string buffer = "old contents";
    EXPECT_EQ(word_text(&buffer), text.size());
    EXPECT_EQ(buffer, text);
    EXPECT_EQ(word_text(), text);
  }
  EXPECT_EQ(next_word(1), WORD_NONE);
  EXPECT_EQ(next_word(1), WORD_NONE);  // stays at the end
  EXPECT_EQ(word_text(), "");

  // Stepping back: the line again, then forward.
  set_scan_line("N10 G01 X 5 F200* (end");
  next_word(1);
  next_word(1);
  EXPECT_EQ(word_text(), "G01");
  // Other directions leave the word as it is.
  EXPECT_EQ(next_word(0), A | I);
  EXPECT_EQ(next_word(-1), A | I);
  EXPECT_EQ(word_text(), "G01");
  EXPECT_EQ(next_word(1), A | I);
  EXPECT_EQ(word_text(), "X5");
  EXPECT_EQ(current_word().start, 8u);

  // New word characters drop the current word; the line stays.
  set_word_characters(' ', 0, 'G', 0, 0, 0);
  EXPECT_EQ(current_word().type, WORD_NONE);
  set_scan_line("G01 (x");
  EXPECT_EQ(next_word(1), SP | I);
  EXPECT_EQ(next_word(1), A | T);
  EXPECT_EQ(word_text(), "(x");
  scanner_reset();
}

TEST(ScannerTest, LongLinesAreScannedToTheirEnd) {
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "X" + std::to_string(i);  // > 65535 bytes, no blanks
  WordScanner s = dialect_scanner();
  std::vector<NcWord> words = scan(s, line);
  ASSERT_EQ(words.size(), 20000u);
  EXPECT_EQ(words.back().value, "19999");
  EXPECT_EQ(words.back().end, line.size());
  expect_lossless(s, line);
}

// ---- the corpus and the demo format definition ---------------------------

// The lines of a program as the program buffer gives them: split at line
// feeds, a carriage return before the line feed removed.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) lf = bytes.size();
    std::string line = bytes.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = lf + 1;
  }
  return lines;
}

TEST(ScannerCorpusTest, EveryLineScansWithoutLosingAByteAndNoCoordinateHidesInTrailingText) {
  const testing_support::NcCorpus corpus = testing_support::nc_corpus();
  const auto& programs = corpus.programs;
  ASSERT_FALSE(programs.empty());
  nc::format_reset();
  ASSERT_EQ(nc::load_format_definition(TEST_SOURCE_DIR "/data/cnc810.fmt"), 1);
  const nc::FormatRecord& f = nc::format_record();
  WordScanner s;
  s.set_word_characters(' ', f.s(1), f.s(0), f.s(3), f.s(4), f.s(2));
  std::set<uint8_t> missing;
  size_t lines = 0, glued = 0;
  for (const auto& program : programs) {
    SCOPED_TRACE(program.filename().string());
    for (const std::string& line : lines_of(testing_support::read_file(program.string()))) {
      ++lines;
      expect_lossless(s, line);
      if (HasFatalFailure()) return;
      s.set_line(line);
      size_t previous_end = std::string::npos;
      while (s.next(1) != WORD_NONE) {
        const NcWord& w = s.word();
        if (w.start == previous_end) ++glued;
        previous_end = w.end;
        if (w.is_comment()) continue;
        // Every address letter with a value has its number format.
        bool letter = (w.letter >= 'A' && w.letter <= 'Z') || (w.letter >= 'a' && w.letter <= 'z');
        if (letter && w.has_value() && !nc::find_address_entry(w.letter)) missing.insert(w.letter);
        // No letter with a number stays behind in trailing text.
        const std::string& t = w.text;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
          unsigned char c = static_cast<unsigned char>(t[i]);
          if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
          size_t j = i + 1;
          if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
          if (j < t.size() && t[j] == '.') ++j;
          ASSERT_FALSE(j < t.size() && t[j] >= '0' && t[j] <= '9')
              << "'" << t << "' in line: " << line;
        }
      }
    }
  }
  EXPECT_TRUE(missing.empty()) << "letters without number format: "
                               << std::string(missing.begin(), missing.end());
  if (corpus.full) {
    EXPECT_GT(lines, 1000000u);
    EXPECT_GT(glued, 100000u);  // the corpus has programs without blanks
  }
  nc::format_reset();
}

TEST(DemoFormatTest, HasTheDialectsWordCharactersAndNumberFormats) {
  nc::format_reset();
  ASSERT_EQ(nc::load_format_definition(TEST_SOURCE_DIR "/data/cnc810.fmt"), 1);
  EXPECT_STREQ(nc::format_record().word_chars, "N*:(;");
  for (char c = 'A'; c <= 'Z'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    const nc::AddressEntry* upper = nc::find_address_entry(c);
    const nc::AddressEntry* lower = nc::find_address_entry(c - 'A' + 'a');
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->width, lower->width);
  }
  EXPECT_EQ(nc::find_address_entry('X')->width, 9);  // X+1234.567
  EXPECT_EQ(nc::find_address_entry('S')->width, 5);
  nc::format_reset();
}

}  // namespace
