// NC word scanner: splits one NC block line into NC words.
//
// A word is one of:
// - an address word: a letter (any byte that does not start a comment),
//   then optionally a value, the suffix character s1 and trailing text;
//   a special address word when the letter is s0;
// - a comment: the comment character s3 or s4 and the rest of the line.
//
// How a line is split (the separator is the blank both programs give; tab,
// CR, LF, VT and FF separate words as well):
// 1. Separators and '#' before a word are skipped; each '#' sets
//    WORD_HASH on the word that follows.
// 2. s3 or s4 starts a comment that runs to the end of the line.
// 3. Any other byte is the word's letter.
// 4. Separators after the letter are skipped when a value follows them
//    ("X 5" is X with value 5; in "X Y" X has no value). A value is an
//    optional sign followed by digits with at most one point; a sign alone
//    is no value ("X+": X without value, trailing text "+").
// 5. s1 directly after that is the word's suffix (WORD_SUFFIX).
// 6. Whatever follows up to the end of the word is the trailing text.
//
// A word ends at a separator, at '#', at the end of the line, and at the
// start of a glued word, that is:
// - s3 or s4 (a comment glued to a word: "G04P3(wait)", "F5.;feed");
// - an ASCII letter followed, directly or after separators, by a value with
//   at least one digit ("G01X10Y20" is G01, X10, Y20; "G0Z  0.1" is G0 and
//   Z with value 0.1; "/M08" is '/' and M08);
// - a marked letter (an ASCII letter with bit 7 set, as the exam tagger
//   marks them), whatever follows it, so that a marked word whose value was
//   blanked in an exam sheet is still a word of its own.
// Nothing is dropped: separators and '#' lie between words, the letter,
// value, suffix and trailing text of a word are its bytes in order (with
// only the separators between letter and value left out), so the words and
// what lies between them give the line back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nc {

// Word type flags.
constexpr uint16_t WORD_NONE = 0x0000;      // no word: end of the line
constexpr uint16_t WORD_ADDRESS = 0x0002;   // address word
constexpr uint16_t WORD_SPECIAL = 0x0004;   // address word whose letter is s0
constexpr uint16_t WORD_INTEGER = 0x0008;   // value without a point
constexpr uint16_t WORD_DECIMAL = 0x0010;   // value with a point
constexpr uint16_t WORD_TRAILING = 0x0020;  // trailing text
constexpr uint16_t WORD_SUFFIX = 0x0040;    // s1 directly after the value
constexpr uint16_t WORD_COMMENT3 = 0x0080;  // comment started by s3
constexpr uint16_t WORD_COMMENT4 = 0x0100;  // comment started by s4
constexpr uint16_t WORD_HASH = 0x0200;      // a '#' stood before the word

struct NcWord {
  uint16_t type = WORD_NONE;
  uint8_t letter = 0;   // first byte of the word (the comment character for comments)
  std::string value;    // the value's text; empty when the word has none
  std::string text;     // trailing text or comment text; empty when none
  size_t start = 0;     // position of the letter in the line
  size_t end = 0;       // position after the word's last byte

  bool is_word() const { return type != WORD_NONE; }
  bool has_value() const { return (type & (WORD_INTEGER | WORD_DECIMAL)) != 0; }
  bool is_comment() const { return (type & (WORD_COMMENT3 | WORD_COMMENT4)) != 0; }
};

// The scanner as an object, for code that wants one of its own.
class WordScanner {
 public:
  // The separator, then the word characters in the order the programs
  // pass them: s1, s0, s3, s4, s2. A character 0 stands for none. Resets
  // the current word.
  void set_word_characters(char separator, char s1, char s0, char s3, char s4, char s2);
  // A copy of the line; the scan starts again at its beginning.
  void set_line(std::string_view line);
  // Moves to the next word (direction 1; any other direction does
  // nothing). Returns the new word's type, WORD_NONE after the last word.
  uint16_t next(int direction = 1);
  const NcWord& word() const { return word_; }
  const std::string& line() const { return line_; }
  // The current word as text: the letter, the value, s1 when the word has
  // the suffix flag, then the trailing or comment text.
  std::string text() const;

 private:
  bool is_separator(char c) const;
  // Whether a new word starts at i, directly after the bytes of another.
  bool glued_word_at(size_t i) const;
  // Length of a value at i (0 when there is none).
  size_t value_length(size_t i) const;
  void parse(size_t at, uint16_t flags);

  char sep_ = ' ', s0_ = 0, s1_ = 0, s2_ = 0, s3_ = 0, s4_ = 0;
  std::string line_;
  size_t pos_ = 0;
  bool started_ = false;
  NcWord word_;
};

// The scanner both programs share. set_word_characters stores the
// characters and resets the current word.
void set_word_characters(char separator, char s1, char s0, char s3, char s4, char s2);
// Copies the line into the scanner and starts again at its beginning.
// 0 done, -1 when the copy cannot be made.
int set_scan_line(std::string_view line);
// As WordScanner::next.
uint16_t next_word(int direction);
// The current word.
const NcWord& current_word();
// The current word as text into *buffer (replacing its contents); with a
// null buffer only the length is worked out. Returns the length.
size_t word_text(std::string* buffer);
std::string word_text();

}  // namespace nc
