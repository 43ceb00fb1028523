// The PC keyboard's scan code translation and the CNC keyboard's byte table.
#include "common/key_tables.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "common/key_ring.h"
#include "common/testing.h"

namespace cnc {
namespace {

using Table = std::array<std::array<uint16_t, host::LAYOUT_SCANS>, host::LAYOUT_STATES>;

// The German layout; letters always give their upper-case codes.
Table default_table() {
  // Combinations the layout does not list stay 0, which keyboard_scan takes as no key.
  Table t{};
  for (const host::LayoutKey& k : host::german_layout()) t[k.state][k.scan] = k.code;
  return t;
}

using CncTable = std::array<uint8_t, 256>;

// Stores the codes at consecutive indexes from first on; the caller must keep first plus the
// number of codes within 256.
void put_cnc(CncTable& t, int first, std::initializer_list<int> codes) {
  for (int c : codes) t[static_cast<size_t>(first++)] = static_cast<uint8_t>(c);
}

void put_cnc_chars(CncTable& t, int first, std::string_view text) {
  for (char c : text) t[static_cast<size_t>(first++)] = static_cast<uint8_t>(c);
}

// Bytes that no line here sets keep the code 0.
CncTable default_cnc_table() {
  CncTable t{};
  for (int i = 0; i <= 10; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(175 + i);
  put_cnc_chars(t, 16, ")DEB(ALCOPQUVWH");
  put_cnc(t, 33, {205, 204, 203, 31, 30, 28, 10, 15, 19});  // 33..41
  put_cnc(t, 43, {202, 194, 193, 198, 252, 196, 27, 221, 200});  // 43..51
  put_cnc_chars(t, 52, "FST");
  put_cnc(t, 55, {13, 20, 213, 212, 201});  // 55..59
  put_cnc_chars(t, 60, "0123456789%=+-.");  // 60..74
  put_cnc(t, 75, {215, 13, 214, 192, 18, 17, 21, 22, 216, 195, 224, 226, 227, '?', 217, 11});  // 75..90
  put_cnc_chars(t, 91, "NRGUXYZIJKM");  // 91..101
  put_cnc(t, 102, {219, 220});
  put_cnc(t, 105, {218, 9});
  put_cnc_chars(t, 109, "/:.-");  // 109..112
  put_cnc(t, 116, {208, 211, 206, 209, 207, 210, 16});  // 116..122
  return t;
}

Table g_table = default_table();
CncTable g_cnc = default_cnc_table();
// Serves directly as the state index of g_table, so each combination of these bits must stay below
// LAYOUT_STATES.
uint8_t g_modifiers = 0;  // KEY_SHIFT | KEY_CTRL | KEY_ALT
bool g_prefix = false;    // the byte before was 0xE0

}  // namespace

// Takes one byte at a time and keeps the modifiers and the prefix between calls, so bytes must
// arrive in order. After 0x2A, the byte 0x1E gives g_table[KEY_SHIFT][0x1E]; 0xAA then clears the
// shift. Modifier presses, releases and the prefix itself return 0.
uint16_t key_translate_scan(uint8_t s) {
  bool prefix = g_prefix;
  g_prefix = false;
  if (s < 0x80) {
    switch (s) {
      case 0x1D: g_modifiers |= KEY_CTRL; break;
      case 0x2A:
      case 0x36:
      case 0x4C:  // keypad 5 acts as a shift key
        // PC keyboards send 0xE0 0x2A around some extended keys without a shift key being pressed,
        // so a prefixed code must not change the shift state.
        if (!prefix) g_modifiers |= KEY_SHIFT;
        break;
      case 0x38:  // alt; right alt (0xE0 0x38) is ctrl + alt
        g_modifiers |= KEY_ALT;
        if (prefix) g_modifiers |= KEY_CTRL;
        break;
      // The prefix plays no part in the lookup: an extended key shares the entry of the plain key
      // with the same scan code.
      default: return g_table[g_modifiers][s];
    }
    return 0;
  }
  // A release is the press code plus 0x80, so this undoes the cases above. 0xE0 also lands here,
  // as 0x60, and is picked out in the default case.
  switch (s - 0x80) {
    case 0x1D: g_modifiers &= ~KEY_CTRL; break;
    case 0x2A:
    case 0x36:
    case 0x4C:
      if (!prefix) g_modifiers &= ~KEY_SHIFT;
      break;
    case 0x38:
      g_modifiers &= ~KEY_ALT;
      if (prefix) g_modifiers &= ~KEY_CTRL;
      break;
    default:
      if (s == 0xE0) g_prefix = true;  // kept for the next byte
      break;
  }
  return 0;
}

void keyboard_scan(uint8_t byte) {
  // An entry of 0 puts nothing into the ring, so setting one to 0 silences that key.
  if (uint16_t code = key_translate_scan(byte)) key_put(code);
}

uint16_t key_table_entry(int modifiers, int scan) {
  if (modifiers < 0 || modifiers >= host::LAYOUT_STATES || scan < 0 || scan >= host::LAYOUT_SCANS) return 0;
  return g_table[static_cast<size_t>(modifiers)][static_cast<size_t>(scan)];
}

bool key_table_set(int modifiers, int scan, uint16_t code) {
  if (modifiers < 0 || modifiers >= host::LAYOUT_STATES || scan < 0 || scan >= host::LAYOUT_SCANS) return false;
  g_table[static_cast<size_t>(modifiers)][static_cast<size_t>(scan)] = code;
  return true;
}

int cnc_key_get(int byte) {
  if (byte < 0 || byte > 255) return -1;
  return g_cnc[static_cast<size_t>(byte)];
}

int cnc_key_set(int byte, uint16_t code) {
  if (byte < 0 || byte > 255) return 0;
  // Only the low byte is kept: 0x141 is stored as 0x41.
  g_cnc[static_cast<size_t>(byte)] = static_cast<uint8_t>(code);
  return 1;
}

// The table has an entry for each uint8_t value, so no range check is needed; the PC keyboard's
// modifiers have no effect here.
void cnc_receive(uint8_t byte) { key_put(g_cnc[byte]); }

// Drops entries set since the start, those from keyboard_load_file included, and forgets held
// modifiers and a pending prefix.
void key_tables_reset() {
  g_table = default_table();
  g_cnc = default_cnc_table();
  g_modifiers = 0;
  g_prefix = false;
}

}  // namespace cnc
