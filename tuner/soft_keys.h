// The soft-key line: menus whose items are the labels of the function keys
// F1 to F8 in the two bottom rows of the screen.
//
// Cell i (1 to 8) spans ten columns from column (i - 1) * 10: the digit i in
// its first column of the upper row, the label in the nine columns after
// it, the label's text before its first "|" on the upper row and the rest
// on the lower row. An item is chosen with its function key or with the
// matching soft key of the CNC keyboard. While a menu waits, eleven keys
// of the CNC keyboard are redirected to the soft-key codes 176 to 183 and
// 229 to 231; closing puts their own entries back.
#pragma once

#include <cstdint>

namespace tuner {

// Bit 8 of a mask: every key that is no soft key is returned too (n = 0).
constexpr uint16_t SOFT_KEYS_ANY_KEY = 0x100;

// The CNC keyboard's bytes that a waiting menu redirects, and the codes
// they give while it waits.
inline constexpr int SOFT_KEY_CNC_BYTES[11] = {49, 86, 85, 57, 77, 78, 45, 44, 43, 48, 84};
inline constexpr uint16_t SOFT_KEY_CNC_CODES[11] = {176, 177, 178, 179, 180, 181, 182, 183, 231, 230, 229};

// The upper row becomes the screen's last row but one; nothing counts as
// shown; the CNC entries are saved and redirected unless they are already.
void soft_keys_open();
// Puts the saved CNC entries back.
void soft_keys_close();
// The colours of the labels and the digits (initially 7, 1, 12).
void soft_keys_colours(int label_background, int label_foreground, int digit_foreground);
// Shows the labels: label i is text (group, first_index + i - 1) when bit
// i - 1 of mask is set, else blank. Nothing when all three are what is
// shown; all eight cells when group or first index differ; only the cells
// whose bit changed when the mask alone differs.
void soft_keys_show(int16_t group, int16_t first_index, uint16_t mask);
// 1 to 8 for F1 to F8 and for the soft-key codes 176 to 183, 0 otherwise.
int soft_key_number(uint16_t key);

struct SoftKey {
  uint16_t key = 0;  // the key code taken
  int number = 0;    // soft_key_number of it
};
// Waits for a key the mask admits: an enabled soft key, or with
// SOFT_KEYS_ANY_KEY any key that is no soft key. Every other key rings the
// bell and is ignored. The key buffer is emptied after each key.
SoftKey soft_keys_wait(uint16_t mask);
// A whole menu: open, show the labels of group from index 1, wait for an
// enabled item, screen colours back to 15, 0, 0, close. The item number
// (0 for another key admitted by SOFT_KEYS_ANY_KEY).
int soft_menu(int16_t group, uint16_t mask);

// Takes the labels off the screen (blank rows in the screen's colours), for
// a page that needs the two bottom rows; the next menu draws them anew.
void soft_keys_clear();

// The row the digits stand on (the screen's last row but one after open).
int soft_keys_upper_row();

// Back to the state of a fresh process, for tests: the initial colours,
// nothing shown, nothing saved (the CNC table is left as it is).
void soft_keys_reset();

}  // namespace tuner
