// Reads arbitrary bytes as a mask file. A mask that loads must keep its
// invariants (tab order within 1..F, values and defaults within the field
// width, captions within their length), must come back the same when it is
// written out again and reloaded, and must survive being drawn, moved and
// edited: the same bytes, taken as keys, are typed into every field and
// into the mask. The reader itself, given the bytes whole, in two parts
// and byte by byte, reads the same each time, and (for bytes that text
// mode passes unchanged) what the registry loaded from the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"
#include "common/keyboard.h"
#include "common/mask_file.h"
#include "common/masks.h"
#include "common/screen.h"
#include "common/windows.h"
#include "fuzz_file.h"
#include "fuzz_check.h"

namespace {

using namespace cnc;

// The mask as a mask file again (CRLF line ends, so that a text ending in
// a carriage return reads back as it was).
std::string write_mask(Mask m) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  auto number = [&line](int n) { line(std::to_string(n)); };
  const Rect r = *mask_rect(m);
  const std::vector<uint16_t> keys = mask_exit_keys(m);
  number(static_cast<int>(keys.size()));
  for (uint16_t k : keys) number(k);
  const Colours c = mask_colours(m);
  for (int n : {int{r.x1}, int{r.x2}, int{r.y1}, int{r.y2}, int{c.foreground}, int{c.background}}) {
    number(n);
  }
  const int fields = mask_field_count(m);
  number(fields);
  std::string text;
  for (int i = 1; i <= fields; ++i) {
    line(mask_get_default(m, i, text));
    number(static_cast<int16_t>(mask_get_field_column(m, i) - r.x1));
    number(static_cast<int16_t>(mask_get_field_row(m, i) - r.y1));
    number(mask_get_field_length(m, i));
    number(mask_get_field_sign(m, i));
    number(mask_get_field_flags(m, i));
    number(mask_get_field_fill(m, i));
  }
  for (int i = 1; i <= fields; ++i) number(mask_tab_field(m, i));
  const int captions = mask_caption_count(m);
  number(captions);
  for (int i = 1; i <= captions; ++i) {
    number(static_cast<int16_t>(mask_get_caption_column(m, i) - r.x1));
    number(static_cast<int16_t>(mask_get_caption_row(m, i) - r.y1));
    number(mask_get_caption_length(m, i));
    number(mask_get_caption_group(m, i));
    number(mask_get_caption_index(m, i));
    line(mask_get_caption_text(m, i));
  }
  const int labels = mask_label_count(m);
  number(labels);
  for (int i = 1; i <= labels; ++i) {
    number(static_cast<int16_t>(mask_get_label_column(m, i) - r.x1));
    number(static_cast<int16_t>(mask_get_label_row(m, i) - r.y1));
    line(mask_get_label_text(m, i));
  }
  return s;
}

// The layout as write_mask writes a mask (coordinates relative again).
std::string write_layout(const MaskLayout& m) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  auto number = [&line](int n) { line(std::to_string(n)); };
  number(static_cast<int>(m.exit_keys.size()));
  for (uint16_t k : m.exit_keys) number(k);
  for (int n : {int{m.left}, int{m.right}, int{m.top}, int{m.bottom}, int{m.foreground}, int{m.background}}) {
    number(n);
  }
  number(static_cast<int>(m.fields.size()));
  for (const MaskField& f : m.fields) {
    line(f.default_text);
    number(static_cast<int16_t>(f.field.column - m.left));
    number(static_cast<int16_t>(f.field.row - m.top));
    number(f.field.length);
    number(f.field.sign);
    number(f.field.flags);
    number(f.field.fill);
  }
  for (int16_t t : m.tab_order) number(t);
  number(static_cast<int>(m.captions.size()));
  for (const MaskCaption& c : m.captions) {
    number(static_cast<int16_t>(c.column - m.left));
    number(static_cast<int16_t>(c.row - m.top));
    number(c.length);
    number(c.group);
    number(c.index);
    line(c.text);
  }
  number(static_cast<int>(m.labels.size()));
  for (const MaskLabel& l : m.labels) {
    number(static_cast<int16_t>(l.column - m.left));
    number(static_cast<int16_t>(l.row - m.top));
    line(l.text);
  }
  return s;
}

std::optional<std::string> read_text(std::string_view text, size_t step) {
  MaskFileReader reader;
  for (size_t at = 0; at < text.size(); at += step) reader.feed(text.substr(at, step));
  std::optional<MaskLayout> layout = reader.finish();
  if (!layout) return std::nullopt;
  return write_layout(*layout);
}

// The reader reads the same whatever parts the text comes in.
std::optional<std::string> check_reader(std::string_view text) {
  const std::optional<std::string> whole = read_text(text, text.size() + 1);
  FUZZ_CHECK(read_text(text, 1) == whole);
  if (text.size() > 1) FUZZ_CHECK(read_text(text, static_cast<unsigned char>(text[0]) % (text.size() - 1) + 1) == whole);
  return whole;
}

void check_invariants(Mask m) {
  const int fields = mask_field_count(m);
  std::string text;
  for (int i = 1; i <= fields; ++i) {
    const int t = mask_tab_field(m, i);
    FUZZ_CHECK(t >= 1 && t <= fields);
    const FieldRecord* f = mask_field(m, i);
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(f->length >= 0 && (f->sign == 0 || f->sign == 1));
    FUZZ_CHECK(static_cast<int>(f->value.size()) <= field_width(*f));
    FUZZ_CHECK(static_cast<int>(mask_get_default(m, i, text).size()) <= field_width(*f));
  }
  FUZZ_CHECK(mask_tab_field(m, fields + 1) == -1);
  for (int i = 1; i <= mask_caption_count(m); ++i) {
    FUZZ_CHECK(static_cast<int>(mask_get_caption_text(m, i).size()) <= mask_get_caption_length(m, i));
  }
}

bool same_mask(Mask a, Mask b) { return write_mask(a) == write_mask(b); }

// A key that ends every field edit: not typed, not a cursor or editing key.
bool ends_any_field_edit(uint16_t k) {
  switch (k) {
    case 0: case 8: case 17: case 18: case 30: case 31:
    case 129: case 154: case 148: case 153: case 132: case 142: case 225:
      return false;
    default:
      return k < 32 || k > 127;
  }
}

// Gives the input's bytes as keys, then `last` for ever.
struct Keys {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  uint16_t last = KEY_ENTER;
  size_t given = 0;
};
Keys g_keys;

void start_keys(const uint8_t* data, size_t size, uint16_t last) {
  g_keys.data = data;
  g_keys.size = size < 2048 ? size : 2048;
  g_keys.at = 0;
  g_keys.last = last;
  g_keys.given = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    screen_open(1, SCREEN_DRIVER_TEXT);
    windows_start();
    keyboard_set_key_source([] {
      ++g_keys.given;
      FUZZ_CHECK(g_keys.given < 1000000);  // an edit that never ends
      key_put(g_keys.at < g_keys.size ? g_keys.data[g_keys.at++] : g_keys.last);
      return true;
    });
    return true;
  }();
  (void)started;

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> read = check_reader(text);
  // Text mode changes CRLF and stops at 0x1A; other bytes reach the reader
  // as they are in the file.
  const bool as_read = text.find_first_of("\r\x1a") == std::string_view::npos;

  const std::string& path = fuzz_write_input(data, size);
  if (mask_load(path, "fuzz") != 1) {
    FUZZ_CHECK(mask_find("fuzz") == nullptr);
    FUZZ_CHECK(!as_read || !read);
    return 0;
  }
  Mask m = mask_find("fuzz");
  FUZZ_CHECK(m != nullptr);
  // No language file is open: every caption keeps its literal text.
  if (as_read) FUZZ_CHECK(read && *read == write_mask(m));
  check_invariants(m);

  // Written out and read again, the mask is the same.
  const std::string again = write_mask(m);
  const std::string& path2 = fuzz_write_input(reinterpret_cast<const uint8_t*>(again.data()),
                                              again.size());
  FUZZ_CHECK(mask_load(path2, "again") == 1);
  FUZZ_CHECK(same_mask(m, mask_find("again")));

  // Drawing, values, moving.
  mask_reset_values(m, 1);
  mask_open(m);
  mask_draw_frame(m);
  mask_show_values(m);

  // Every field edited with the input as keys, then Enter.
  const int fields = mask_field_count(m);
  for (int i = 1; i <= fields && i <= 64; ++i) {
    start_keys(data, size, KEY_ENTER);
    field_edit(*mask_field(m, i));
  }
  check_invariants(m);

  // The mask edited, when one of its exit keys ends any field edit.
  for (uint16_t k : mask_exit_keys(m)) {
    if (fields > 0 && ends_any_field_edit(k)) {
      start_keys(data, size, k);
      mask_edit(m, 0, 1);
      FUZZ_CHECK(mask_exit_key(m) >= 0);
      check_invariants(m);
      break;
    }
  }
  mask_move(m, data[0] % 80, size % 25);
  mask_close(m);
  mask_open(m);
  mask_free_all();
  FUZZ_CHECK(windows_top() == nullptr);
  return 0;
}
