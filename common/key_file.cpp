// Key translation files.
#include "common/key_file.h"

#include <string>

#include "common/key_tables.h"
#include "host/file.h"
#include "host/text_file.h"

namespace cnc {
namespace {

// Fixed ASCII ranges keep the result independent of the locale. The value 0 is in none of them, so
// loops that test at(i) stop at the end of the line.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Reads modifier letters, a decimal scan code, separators and a value, in that order: "S 30 = #65"
// gives KEY_SHIFT, scan 30 and value 65, while "30 a" gives no modifiers and the value 'a'.
std::optional<KeyFileEntry> key_file_line(std::string_view line) {
  auto nul = line.find('\0');
  if (nul != std::string_view::npos) line = line.substr(0, nul);
  size_t i = 0;
  auto at = [&](size_t k) -> unsigned char {
    return k < line.size() ? static_cast<unsigned char>(line[k]) : 0;
  };

  while (is_space(at(i))) ++i;
  if (at(i) == 0) return std::nullopt;

  KeyFileEntry entry;
  for (; is_letter(at(i)); ++i) {
    // Setting bit 0x20 folds upper case to lower; letters other than a, c and s are skipped.
    switch (at(i) | 0x20) {
      case 'a': entry.modifiers |= KEY_ALT; break;
      case 'c': entry.modifiers |= KEY_CTRL; break;
      case 's': entry.modifiers |= KEY_SHIFT; break;
      default: break;
    }
  }

  while (is_space(at(i))) ++i;
  unsigned scan = 0;
  for (; is_digit(at(i)); ++i) {
    if (scan < 1000) scan = scan * 10 + (at(i) - '0');  // anything above 127 is out anyway
  }
  if (scan > 127) return std::nullopt;  // the table has 128 entries per state
  entry.scan = static_cast<int>(scan);

  for (unsigned char c = at(i); c != 0 && (c <= 0x20 || c == '=' || c >= 0x80); c = at(++i)) {
  }

  if (at(i) == '#' && at(i + 1) != 0) {
    uint32_t number = 0;
    // The mask keeps 16 bits at each step, so #65537 gives 1; without a digit after the "#" the
    // value is 0.
    for (size_t k = i + 1; is_digit(at(k)); ++k) number = (number * 10 + (at(k) - '0')) & 0xFFFF;
    entry.value = static_cast<uint16_t>(number);
  } else {
    entry.value = at(i);  // also a "#" that ends the piece, and 0 at its end
  }
  return entry;
}

int keyboard_load_file(std::string_view name) {
  host::File file = host::File::open(name, host::Mode::read);
  if (!file) return 0;
  host::TextReader reader(file);
  std::string piece;
  while (reader.read_piece(piece, KEY_FILE_PIECE)) {
    // Pieces that yield no entry are skipped, and a later entry for the same key and modifiers
    // overwrites an earlier one.
    if (auto entry = key_file_line(piece)) key_table_set(entry->modifiers, entry->scan, entry->value);
  }
  file.close();
  return 1;
}

}  // namespace cnc
