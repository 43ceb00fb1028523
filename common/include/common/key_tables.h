// The translation tables: PC scan codes and CNC keyboard bytes to key codes.
//
// The PC keyboard delivers scan bytes (make codes, break codes = make |
// 0x80, the 0xE0 prefix of the extended keys, the modifier keys as keys of
// their own). The translation keeps the modifier state and looks each key
// press up in an 8 x 128 table, indexed by modifier state and scan code;
// its default contents are the German layout (host/pc_layout.h), and a key
// translation file (key_file.h) may change any entry. The CNC keyboard's
// bytes go through a table of 256 bytes.
#pragma once

#include <cstdint>

#include "host/pc_layout.h"

namespace cnc {

// Modifier bits of the translation table's first index.
constexpr int KEY_SHIFT = host::LAYOUT_SHIFT;
constexpr int KEY_CTRL = host::LAYOUT_CTRL;
constexpr int KEY_ALT = host::LAYOUT_ALT;

// Translates one scan byte as the keyboard interrupt handler did: modifier
// keys change the modifier state, 0xE0 is remembered for the next byte, a
// key press gives its table entry, releases of other keys are ignored.
// Returns the key code, 0 for none.
uint16_t key_translate_scan(uint8_t byte);
// The same, with the key code (when not 0) put into the key buffer.
void keyboard_scan(uint8_t byte);

// The translation table's entry for a modifier state (0..7) and a scan
// code (0..127); 0 outside.
uint16_t key_table_entry(int modifiers, int scan);
// Sets one entry; false (and nothing changed) outside the table.
bool key_table_set(int modifiers, int scan, uint16_t code);

// The CNC table's entry for a byte, -1 for a byte outside 0..255.
int cnc_key_get(int byte);
// Stores the entry (its low byte): 1 done, 0 for a byte outside 0..255.
int cnc_key_set(int byte, uint16_t code);
// A byte from the CNC keyboard's serial port: puts its table entry into the
// buffer, also when the entry is 0.
void cnc_receive(uint8_t byte);

}  // namespace cnc
