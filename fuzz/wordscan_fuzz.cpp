// Scans arbitrary lines (the input split at line feeds) with the word
// characters of a common dialect ('N*:(;') and checks what must always
// hold:
//  - the scan ends, and words follow each other in the line;
//  - nothing is lost: between words only separators and '#', each word's
//    bytes are its text (with only the separators between letter and
//    value left out), '#' before a word flags it;
//  - a word's flags agree with its parts (value, point, suffix, trailing
//    text, comment) and no letter with a number stays in trailing text;
//  - the shared scanner gives the same words and texts as an own one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nctools/scanner.h"
#include "fuzz_check.h"

namespace {

bool is_gap(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '#';
}
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void check_line(nc::WordScanner& s, std::string_view line) {
  s.set_line(line);
  nc::set_scan_line(line);
  size_t at = 0, count = 0;
  for (;;) {
    uint16_t type = s.next(1);
    FUZZ_CHECK(nc::next_word(1) == type);
    if (type == nc::WORD_NONE) break;
    FUZZ_CHECK(++count <= line.size());
    const nc::NcWord& w = s.word();
    FUZZ_CHECK(w.start >= at && w.start < w.end && w.end <= line.size());
    bool hash = false;
    for (size_t i = at; i < w.start; ++i) {
      FUZZ_CHECK(is_gap(line[i]));
      hash = hash || line[i] == '#';
    }
    FUZZ_CHECK(hash == ((w.type & nc::WORD_HASH) != 0));
    FUZZ_CHECK(w.letter == static_cast<unsigned char>(line[w.start]));

    std::string text = s.text();
    FUZZ_CHECK(nc::word_text() == text);
    FUZZ_CHECK(nc::word_text(nullptr) == text.size());
    std::string bytes(line.substr(w.start, w.end - w.start));
    if (w.has_value()) {
      size_t v = 1;
      while (v < bytes.size() && is_gap(bytes[v]) && bytes[v] != '#') ++v;
      bytes.erase(1, v - 1);
    }
    FUZZ_CHECK(bytes == text);

    if (w.is_comment()) {
      FUZZ_CHECK(w.letter == '(' || w.letter == ';');
      FUZZ_CHECK(((w.type & nc::WORD_COMMENT3) != 0) == (w.letter == '('));
      FUZZ_CHECK(w.end == line.size() && w.value.empty());
    } else {
      FUZZ_CHECK(((w.type & nc::WORD_SPECIAL) != 0) == (w.letter == 'N'));
      FUZZ_CHECK(((w.type & nc::WORD_ADDRESS) != 0) == (w.letter != 'N'));
      FUZZ_CHECK(w.has_value() == !w.value.empty());
      FUZZ_CHECK(((w.type & nc::WORD_DECIMAL) != 0) == (w.value.find('.') != std::string::npos));
      FUZZ_CHECK(((w.type & nc::WORD_TRAILING) != 0) == !w.text.empty());
      for (size_t i = 0; i + 1 < w.text.size(); ++i) {
        if (!is_letter(static_cast<unsigned char>(w.text[i]))) continue;
        size_t j = i + 1;
        if (w.text[j] == '+' || w.text[j] == '-') ++j;
        if (j < w.text.size() && w.text[j] == '.') ++j;
        FUZZ_CHECK(!(j < w.text.size() && is_digit(w.text[j])));
      }
      for (char c : w.text) {
        FUZZ_CHECK(!is_gap(c) && c != '(' && c != ';');
        FUZZ_CHECK(!((static_cast<unsigned char>(c) & 0x80) && is_letter(static_cast<unsigned char>(c) & 0x7F)));
      }
    }
    at = w.end;
  }
  for (size_t i = at; i < line.size(); ++i) FUZZ_CHECK(is_gap(line[i]));
  FUZZ_CHECK(nc::word_text().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nc::WordScanner s;
  s.set_word_characters(' ', '*', 'N', '(', ';', ':');
  nc::set_word_characters(' ', '*', 'N', '(', ';', ':');
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= input.size()) {
    size_t lf = input.find('\n', at);
    if (lf == std::string_view::npos) lf = input.size();
    check_line(s, input.substr(at, lf - at));
    at = lf + 1;
  }
  return 0;
}
