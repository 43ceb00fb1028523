// The mask editor: the fields of a mask in tab order, one field edit after
// the other, until a key of the mask's exit-key list ends a field edit.
#include <cstdint>

#include "common/fields.h"
#include "common/key_codes.h"
#include "common/key_ring.h"
#include "common/masks.h"
#include "common/windows.h"
#include "mask_record.h"

namespace cnc {
namespace {

bool is_exit_key(const MaskRecord& mask, uint16_t key) {
  for (uint16_t k : mask.exit_keys) {
    if (k == key) return true;
  }
  return false;
}

FieldRecord& field_at(MaskRecord& mask, int position) {
  const int number = mask.tab_order[static_cast<size_t>(position - 1)];
  return mask.fields[static_cast<size_t>(number - 1)].field;
}

// Where the field entered next starts, by how the last one was left:
// moving forward enters a field at its start, moving back behind its text
// (on its last character when it is full).
int16_t start_mode_for(uint16_t reason, uint16_t key, const FieldRecord& target) {
  const bool full = static_cast<int>(target.value.size()) >= field_width(target);
  const int16_t end = full ? START_ON_LAST : START_AFTER_TEXT;
  const bool back = key == KEY_BACK_TAB || key == KEY_UP;
  switch (reason) {
    case 0:
      if (key == KEY_TAB || key == KEY_DOWN || key == KEY_ENTER || key == KEY_RIGHT || key == KEY_F8) {
        return START_AT_BEGIN;
      }
      return back ? end : START_RESUME;
    case EXIT_RIGHT_END:
      return back ? end : START_AT_BEGIN;
    case EXIT_LEFT_END:
      return back || key == KEY_BACKSPACE || key == KEY_LEFT ? end : START_RESUME;
    default:
      return START_RESUME;
  }
}

}  // namespace

void mask_edit(Mask mask, int reset, int start_position) {
  if (!mask_live(mask)) return;
  const int count = static_cast<int>(mask->tab_order.size());
  if (count == 0 || start_position < 1 || start_position > count) {
    mask->last_exit_key = 0;
    return;
  }
  auto next = [count](int c) { return c == count ? 1 : c + 1; };
  auto previous = [count](int c) { return c == 1 ? count : c - 1; };

  window_show(mask->window.get());
  mask_reset_values(mask, reset);
  mask_show_values(mask);
  field_at(*mask, start_position).start_mode = START_AT_BEGIN;
  int c = start_position;
  for (;;) {
    FieldRecord& f = field_at(*mask, c);
    // Keys typed ahead for this field stay; those left over from a busy
    // moment before it go.
    keys_discard_stale();
    field_edit(f);
    window_write(mask->window.get(), f.column - mask->left, f.row - mask->top, f.value, field_width(f));

    const uint16_t k = f.exit_key;
    const uint16_t r = f.exit_reason;
    if (is_exit_key(*mask, k)) {
      mask->last_exit_key = k;
      return;
    }
    if (r != 0) {
      if (r == EXIT_RIGHT_END) {
        c = k == KEY_UP ? previous(c) : next(c);
        field_at(*mask, c).start_mode = start_mode_for(r, k, field_at(*mask, c));
      } else if (r == EXIT_LEFT_END) {
        c = previous(c);
        field_at(*mask, c).start_mode = start_mode_for(r, k, field_at(*mask, c));
      } else {
        f.start_mode = START_RESUME;
      }
      continue;
    }
    switch (k) {
      case KEY_TAB:
      case KEY_DOWN:
      case KEY_ENTER:
        c = next(c);
        field_at(*mask, c).start_mode = start_mode_for(r, k, field_at(*mask, c));
        break;
      case KEY_BACK_TAB:
      case KEY_UP:
        c = previous(c);
        field_at(*mask, c).start_mode = start_mode_for(r, k, field_at(*mask, c));
        break;
      case KEY_ESCAPE:
        break;
      case KEY_F8:
        mask_reset_values(mask, 1);
        mask_show_values(mask);
        c = 1;
        field_at(*mask, c).start_mode = START_AT_BEGIN;
        break;
      default:
        f.start_mode = start_mode_for(r, k, f);
        break;
    }
  }
}

}  // namespace cnc
