// NC word scanner.
#include "nctools/scanner.h"

#include <new>

#include "nctools/testing.h"

namespace nc {
namespace {

// Cuts a line of NC text into words, each a leading character with an optional value, suffix and
// trailing text. The line is set first, then next is called with 1 until it returns WORD_NONE: it
// skips to the word, and parse fills word_ and moves pos_ behind it. The free functions at the end
// share one scanner, so a line set by one caller replaces that of another.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// The characters come in the order s1, s0, s3, s4, s2. The current word is dropped, but the line
// and the position in it stay.
void WordScanner::set_word_characters(char separator, char s1, char s0, char s3, char s4, char s2) {
  sep_ = separator;
  s0_ = s0;
  s1_ = s1;
  s2_ = s2;
  s3_ = s3;
  s4_ = s4;
  word_ = NcWord();
}

void WordScanner::set_line(std::string_view line) {
  line_.assign(line);
  pos_ = 0;
  started_ = false;
  word_ = NcWord();
}

bool WordScanner::is_separator(char c) const {
  return c == sep_ || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A sign, then digits with at most one point: "-1.5.2" gives 4, as the second point ends the
// value. A sign alone gives 0, a point alone gives 1.
size_t WordScanner::value_length(size_t i) const {
  size_t j = i;
  if (j < line_.size() && (line_[j] == '+' || line_[j] == '-')) ++j;
  bool point = false;
  size_t body = j;
  while (j < line_.size() && (is_digit(line_[j]) || (line_[j] == '.' && !point))) {
    if (line_[j] == '.') point = true;
    ++j;
  }
  return j > body ? j - i : 0;
}

bool WordScanner::glued_word_at(size_t i) const {
  unsigned char c = static_cast<unsigned char>(line_[i]);
  if ((s3_ && line_[i] == s3_) || (s4_ && line_[i] == s4_)) return true;
  // With the top bit set the letter needs no value: 0xC7 counts as 'G' and starts a word whatever
  // follows.
  if (c >= 0x80) return is_ascii_letter(c & 0x7F);
  if (!is_ascii_letter(c)) return false;
  // The letter's value may follow after separators, as it may for any word.
  size_t v = i + 1;
  while (v < line_.size() && is_separator(line_[v])) ++v;
  size_t n = value_length(v);
  for (size_t j = v; j < v + n; ++j)
    if (is_digit(line_[j])) return true;
  return false;
}

uint16_t WordScanner::next(int direction) {
  // A direction other than 1 moves nothing and gives the type of the current word again.
  if (direction != 1) return word_.type;
  size_t at = started_ ? pos_ : 0;
  started_ = true;
  word_ = NcWord();
  uint16_t flags = 0;
  while (at < line_.size() && (is_separator(line_[at]) || line_[at] == '#')) {
    if (line_[at] == '#') flags |= WORD_HASH;
    ++at;
  }
  if (at >= line_.size()) {
    pos_ = line_.size();
    return WORD_NONE;
  }
  parse(at, flags);
  return word_.type;
}

void WordScanner::parse(size_t at, uint16_t flags) {
  const size_t n = line_.size();
  const char c = line_[at];
  word_.start = at;
  word_.letter = static_cast<unsigned char>(c);
  if ((s3_ && c == s3_) || (s4_ && c == s4_)) {
    word_.type = flags | (c == s3_ ? WORD_COMMENT3 : WORD_COMMENT4);
    word_.text = line_.substr(at + 1);
    word_.end = pos_ = n;
    return;
  }
  flags |= (s0_ && c == s0_) ? WORD_SPECIAL : WORD_ADDRESS;
  size_t p = at + 1;

  // The value, possibly after separators.
  size_t v = p;
  while (v < n && is_separator(line_[v])) ++v;
  // In "G 01X5" the value is "01" and p moves to the X. Without a value p stays right behind the
  // letter, so the separators skipped above are not consumed.
  if (size_t len = value_length(v)) {
    word_.value = line_.substr(v, len);
    flags |= word_.value.find('.') != std::string::npos ? WORD_DECIMAL : WORD_INTEGER;
    p = v + len;
  }

  if (s1_ && p < n && line_[p] == s1_) {
    flags |= WORD_SUFFIX;
    ++p;
  }

  // Trailing text, up to where the next word begins.
  size_t t = p;
  while (t < n && !is_separator(line_[t]) && line_[t] != '#' && !glued_word_at(t)) ++t;
  if (t > p) {
    word_.text = line_.substr(p, t - p);
    flags |= WORD_TRAILING;
  }
  word_.type = flags;
  word_.end = pos_ = t;
}

// Separators between letter and value are left out: "G 01" comes out as "G01".
std::string WordScanner::text() const {
  std::string out;
  if (!word_.is_word()) return out;
  out += static_cast<char>(word_.letter);
  out += word_.value;
  if (word_.type & WORD_SUFFIX) out += s1_;
  if (word_.type & (WORD_TRAILING | WORD_COMMENT3 | WORD_COMMENT4)) out += word_.text;
  return out;
}

// ---- the shared scanner ---------------------------------------------------

namespace {
WordScanner g_scanner;
}

void set_word_characters(char separator, char s1, char s0, char s3, char s4, char s2) {
  g_scanner.set_word_characters(separator, s1, s0, s3, s4, s2);
}

int set_scan_line(std::string_view line) {
  try {
    g_scanner.set_line(line);
    return 0;
  } catch (const std::bad_alloc&) {
    // Drops the old line too, so after a failure next_word gives WORD_NONE and not words of that
    // line.
    g_scanner.set_line({});
    return -1;
  }
}

uint16_t next_word(int direction) { return g_scanner.next(direction); }

const NcWord& current_word() { return g_scanner.word(); }

size_t word_text(std::string* buffer) {
  std::string text = g_scanner.text();
  size_t length = text.size();
  if (buffer) *buffer = std::move(text);
  return length;
}

std::string word_text() { return g_scanner.text(); }

void scanner_reset() { g_scanner = WordScanner(); }

}  // namespace nc
