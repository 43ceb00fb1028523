// The German PC keyboard: what each key gives in each modifier state, and
// which character a user types with it.
//
// One table serves both directions. The library fills its default key
// table (modifier state x scan code -> key code) from it, and the terminal
// input decoder looks up in it the key to press for a character the
// terminal sends, so that the character comes out of the key table again:
// 'y' is the key at 0x2C, '"' is Shift with 0x03, '[' is right alt with
// 0x1A.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace host {

// Modifier bits of the key table's first index.
inline constexpr uint8_t LAYOUT_SHIFT = 1;
inline constexpr uint8_t LAYOUT_CTRL = 2;
inline constexpr uint8_t LAYOUT_ALT = 4;
// Modifier states (0..7) and make codes (0..127) of the key table.
inline constexpr int LAYOUT_STATES = 8;
inline constexpr int LAYOUT_SCANS = 128;

// One key in one modifier state.
struct LayoutKey {
  uint8_t state = 0;  // modifier state; ctrl + alt is also right alt alone
  uint8_t scan = 0;   // make code
  uint16_t code = 0;  // key code of the default table; 0 gives no key
  // The character typed with it (Unicode), 0 for none; a character is
  // typed with one key only. A second character the terminal may send for
  // the same key (´ for the key that gives `).
  char32_t typed = 0;
  char32_t also_typed = 0;
};

// Every key of the layout that gives a key code or types a character; the
// states and scan codes not listed give nothing.
std::span<const LayoutKey> german_layout();

// The key a character is typed with: its make code and modifier state.
struct LayoutPress {
  uint8_t scan = 0;
  uint8_t state = 0;
  bool operator==(const LayoutPress&) const = default;
};
// nullopt when no key of the layout types the character.
std::optional<LayoutPress> german_layout_key(char32_t character);

}  // namespace host
