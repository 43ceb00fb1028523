// Splitting a script line: words apart at blanks, quoted texts turned from
// UTF-8 into code page 437.
#include "script_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "host/cp437.h"

namespace grafdraw {
namespace {

// The code point of the UTF-8 sequence at line[i], advancing i; -1 when the
// bytes are no valid UTF-8.
long decode_utf8(std::string_view line, std::size_t& i) {
  // The cast comes first because char may be signed, and bytes from 0x80 up would then compare as
  // negative.
  const auto b = static_cast<uint8_t>(line[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  if (more < 0) return -1;
  // The shift leaves the payload bits of the first byte: 0x1F for one following byte, 0x0F for
  // two, 0x07 for three. C3 A4 gives 3, then 3 * 64 + 0x24 = 0xE4, the letter ä.
  long cp = b & (0x3F >> more);
  for (; more > 0; --more) {
    if (i >= line.size() || (static_cast<uint8_t>(line[i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (static_cast<uint8_t>(line[i++]) & 0x3F);
  }
  return cp;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each round skips blanks and reads one word. A quote also ends a bare word, so ab"cd" gives two
// words, ab and the quoted cd.
std::optional<std::vector<Word>> split_line(std::string_view line, std::string& why) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    Word w;
    if (line[i] == '"') {
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (line[i] == '\\') {
          // A backslash at the very end escapes nothing; leaving the loop here reports the text as
          // not closed.
          if (i + 1 >= line.size()) break;
          const char e = line[i + 1];
          if (e == '"' || e == '\\') {
            w.text += e;
            i += 2;
          } else if (e == 'x') {
            // Both digits are checked here, so the -1 of hex_digit never gets into the sum below:
            // \x94 gives 9 * 16 + 4 = 148, stored as that byte without conversion.
            if (i + 3 >= line.size() || hex_digit(line[i + 2]) < 0 || hex_digit(line[i + 3]) < 0) {
              why = "\\x in a quoted text needs two hexadecimal digits (\\xNN)";
              return std::nullopt;
            }
            w.text += static_cast<char>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3]));
            i += 4;
          } else {
            why = "unknown escape in a quoted text (\\\" \\\\ \\xNN)";
            return std::nullopt;
          }
          continue;
        }
        const long cp = decode_utf8(line, i);
        // cp is tested first so that -1 is never converted to a character; below, its sign chooses
        // the message.
        const int byte = cp < 0 ? -1 : host::unicode_to_cp437(static_cast<char32_t>(cp));
        if (byte < 0) {
          why = cp < 0 ? "text is not UTF-8" : "character not in code page 437";
          return std::nullopt;
        }
        w.text += static_cast<char>(byte);
      }
      if (!closed) {
        why = "quoted text not closed";
        return std::nullopt;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') w.text += line[i++];
    }
    // An empty quoted text is stored too and counts as an argument.
    words.push_back(std::move(w));
  }
  return words;
}

std::optional<long> number(const Word& word, long lo, long hi) {
  if (word.quoted || word.text.empty()) return std::nullopt;
  const char* s = word.text.c_str();
  char* end = nullptr;
  // strtol reports overflow only through errno, and does not clear it on success.
  errno = 0;
  const std::size_t digits = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // The base is chosen here because base 0 would read a leading zero as octal; this way 010 is 10
  // and -0x10 is -16.
  const bool hex = s[digits] == '0' && (s[digits + 1] == 'x' || s[digits + 1] == 'X');
  const long v = std::strtol(s, &end, hex ? 16 : 10);
  // *end refuses trailing characters, as in 12a or a bare 0x.
  if (errno != 0 || *end != '\0' || end == s || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace grafdraw
