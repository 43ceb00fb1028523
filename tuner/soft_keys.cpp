// The soft-key line, drawn straight onto the screen's two bottom rows.
#include "soft_keys.h"

#include <array>
#include <string>
#include <string_view>

#include "common/key_codes.h"
#include "common/key_ring.h"
#include "common/key_tables.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "host/bell.h"

namespace tuner {

using namespace cnc;

namespace {

// Eight cells of ten columns fill 80 columns: one for the digit, nine for the label.
constexpr int CELLS = 8;
constexpr int CELL_WIDTH = 10;
constexpr int LABEL_WIDTH = 9;
constexpr size_t CNC_KEYS = std::size(SOFT_KEY_CNC_BYTES);

// The function keys F1 to F8 by item number.
constexpr std::array<uint16_t, CELLS> FUNCTION_KEYS{KEY_F1, KEY_F2, KEY_F3, KEY_F4,
                                                    KEY_F5, KEY_F6, KEY_F7, KEY_F8};
// The CNC soft keys give 176 to 183 while a menu waits.
constexpr uint16_t FIRST_SOFT_CODE = 176;

struct Colours {
  int label_background = 7;
  int label_foreground = 1;
  int digit_foreground = 12;
};

// What the line shows now, so that soft_keys_show draws only what differs; any = false forces a
// full drawing.
struct Shown {
  bool any = false;
  int16_t group = 0;
  int16_t first_index = 0;
  uint16_t mask = 0;
};

struct State {
  Colours colours;
  Shown shown;
  int upper_row = SCREEN_ROWS - 2;
  bool saved = false;
  std::array<int, CNC_KEYS> saved_entries{};
};

State g;

// The nine columns of a label row: the text cut or padded with blanks.
std::string label_part(std::string_view text) {
  std::string part(text.substr(0, LABEL_WIDTH));
  part.resize(LABEL_WIDTH, ' ');
  return part;
}

// Cells count from 1: cell 3 puts its digit at column 20, and its label starts at column 21.
void draw_digit(int cell) {
  const int x = (cell - 1) * CELL_WIDTH;
  screen_set_colours(g.colours.digit_foreground, 0, 0);
  screen_write(x, g.upper_row, std::string(1, static_cast<char>('0' + cell)), 1);
  screen_write(x, g.upper_row + 1, " ", 1);
}

void draw_label(int cell, int16_t group, int16_t first_index, bool enabled) {
  const int x = (cell - 1) * CELL_WIDTH + 1;
  std::string_view upper, lower;
  // The two views point into this string, so it must live until both rows are written.
  std::string text;
  if (enabled) {
    text = language_text(group, static_cast<int16_t>(first_index + cell - 1));
    const size_t bar = text.find('|');
    // "Save|file" gives "Save" above and "file" below. Without a bar the whole text goes to the
    // upper row and the lower one stays blank, as both do for a disabled cell.
    upper = std::string_view(text).substr(0, bar);
    if (bar != std::string::npos) lower = std::string_view(text).substr(bar + 1);
  }
  screen_set_colours(g.colours.label_foreground, g.colours.label_background, STYLE_INVERSE);
  screen_write(x, g.upper_row, label_part(upper), LABEL_WIDTH);
  screen_write(x, g.upper_row + 1, label_part(lower), LABEL_WIDTH);
}

// Cell 1 is the lowest bit: mask 0x05 enables cells 1 and 3.
bool bit(uint16_t mask, int cell) { return (mask & (1u << (cell - 1))) != 0; }

}  // namespace

void soft_keys_open() {
  g.upper_row = screen_limits().largest_row - 1;
  g.shown = Shown{};
  // A second open without a close must stop here, or the soft-key codes set below would be saved
  // as the original entries.
  if (g.saved) return;
  for (size_t i = 0; i < CNC_KEYS; ++i) {
    g.saved_entries[i] = cnc_key_get(SOFT_KEY_CNC_BYTES[i]);
    cnc_key_set(SOFT_KEY_CNC_BYTES[i], SOFT_KEY_CNC_CODES[i]);
  }
  g.saved = true;
}

void soft_keys_clear() {
  screen_clear(0, g.upper_row, screen_limits().largest_column, g.upper_row + 1);
  // With nothing recorded as shown, the next soft_keys_show draws all cells again.
  g.shown = Shown{};
}

void soft_keys_close() {
  // Only entries that were saved go back: closing twice, or without an
  // open, must not put anything else into the table.
  if (!g.saved) return;
  for (size_t i = 0; i < CNC_KEYS; ++i) {
    cnc_key_set(SOFT_KEY_CNC_BYTES[i], static_cast<uint16_t>(g.saved_entries[i]));
  }
  g.saved = false;
}

// Cells already on the screen keep their colours until they are drawn again, and soft_keys_show
// returns early when its arguments are unchanged.
void soft_keys_colours(int label_background, int label_foreground, int digit_foreground) {
  g.colours = Colours{label_background, label_foreground, digit_foreground};
}

void soft_keys_show(int16_t group, int16_t first_index, uint16_t mask) {
  const Shown before = g.shown;
  if (before.any && before.group == group && before.first_index == first_index && before.mask == mask) return;
  // Another group or first index changes every label; otherwise only cells whose bit changed are
  // drawn. Going from mask 0x03 to 0x05 redraws cells 2 and 3.
  const bool all = !before.any || before.group != group || before.first_index != first_index;
  const cnc::Colours screen_before = screen_colours();
  for (int cell = 1; cell <= CELLS; ++cell) {
    if (all) {
      draw_digit(cell);
    } else if (bit(before.mask, cell) == bit(mask, cell)) {
      continue;
    }
    draw_label(cell, group, first_index, bit(mask, cell));
  }
  screen_set_colours(screen_before);
  screen_sync();
  g.shown = Shown{true, group, first_index, mask};
}

int soft_key_number(uint16_t key) {
  for (int i = 0; i < CELLS; ++i) {
    if (key == FUNCTION_KEYS[static_cast<size_t>(i)]) return i + 1;
  }
  // Code 178 gives 3, the same number as F3.
  if (key >= FIRST_SOFT_CODE && key < FIRST_SOFT_CODE + CELLS) return key - FIRST_SOFT_CODE + 1;
  return 0;
}

SoftKey soft_keys_wait(uint16_t mask) {
  for (;;) {
    const uint16_t key = key_wait();
    keys_reset();
    const int n = soft_key_number(key);
    // A soft key counts only when its bit is set. Any other key is let through, with number 0,
    // only if the mask has a bit above the low eight; a refused key rings the bell and the wait
    // goes on.
    if (n >= 1 ? bit(mask, n) : mask > 0xFF) return SoftKey{key, n};
    host::bell();
  }
}

// Cell n shows text n of the group. The result is 0 when the mask let another key through. The
// labels stay on the screen, since closing only puts the key table back.
int soft_menu(int16_t group, uint16_t mask) {
  soft_keys_open();
  soft_keys_show(group, 1, mask);
  keys_reset();
  const SoftKey chosen = soft_keys_wait(mask);
  screen_set_colours(15, 0, 0);
  soft_keys_close();
  return chosen.number;
}

int soft_keys_upper_row() { return g.upper_row; }

// This forgets the saved entries without writing them back, so soft_keys_close must come first if
// the key table is to be restored.
void soft_keys_reset() { g = State{}; }

}  // namespace tuner
