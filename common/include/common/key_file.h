// Key translation files: an installation's own entries for the PC
// keyboard's translation table (key_tables.h).
//
// Each line sets one table entry:
//   [modifier letters] scan-code [blanks or "="] character
//   [modifier letters] scan-code [blanks or "="] #decimal-code
// with the letters A (alt), C (ctrl), S (shift) in either case; other
// letters are read and ignored. Later lines overwrite earlier ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cnc {

// Lines are read in pieces of at most this many characters, each piece
// taken as a line of its own.
constexpr size_t KEY_FILE_PIECE = 79;

// Loads a key translation file (DOS path): 1 loaded, 0 the file cannot be
// opened.
int keyboard_load_file(std::string_view name);

// The table entry one line (or one piece of a long line) sets.
struct KeyFileEntry {
  int modifiers = 0;  // KEY_SHIFT | KEY_CTRL | KEY_ALT
  int scan = 0;       // 0..127
  uint16_t value = 0;
  bool operator==(const KeyFileEntry&) const = default;
};
// nullopt for a line that sets nothing: a blank line, or one whose scan
// code is outside 0..127. The line ends at a NUL byte, as a C string would;
// a "#" that ends it is the character "#", and no value at all gives 0.
std::optional<KeyFileEntry> key_file_line(std::string_view line);

}  // namespace cnc
