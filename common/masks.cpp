// Masks: loading mask files, the registry of masks by name, drawing, and
// reading and writing the contents of fields, captions and labels.
#include "common/masks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/language.h"
#include "host/file.h"
#include "host/text_file.h"
#include "mask_record.h"

namespace cnc {
namespace {

// The registry: every loaded mask by name. std::string orders byte-wise
// (as unsigned characters), which is the order masks are looked up in.
std::map<std::string, std::unique_ptr<MaskRecord>, std::less<>>& registry() {
  static std::map<std::string, std::unique_ptr<MaskRecord>, std::less<>> masks;
  return masks;
}

// ---- reading the file ---------------------------------------------------------

// Reads the lines of a mask file and notes the first thing that breaks the
// format; every read after that fails too, so the loader can read on and
// check once per section.
class MaskFileReader {
 public:
  explicit MaskFileReader(host::File& file) : reader_(file) {}

  bool ok() const { return ok_; }

  // The next line without its line end. A line longer than MASK_LINE_MAX
  // or a missing line breaks the format. The last line of the file may go
  // without a line end; it is then taken whole.
  std::string text() {
    std::string piece;
    if (!ok_) return piece;
    if (!reader_.read_piece(piece, MASK_LINE_MAX + 1)) return fail();
    if (piece.back() == '\n') {
      piece.pop_back();
    } else if (piece.size() > MASK_LINE_MAX) {
      return fail();
    }
    // Texts are C strings in the suite's data: a zero byte ends one.
    if (size_t zero = piece.find('\0'); zero != std::string::npos) piece.resize(zero);
    return piece;
  }

  // A number line: blanks and tabs, an optional sign, the digits; anything
  // after them ignored; no digits read as 0. It must fit 16 bits (signed
  // or unsigned), else the format is broken.
  int number() {
    std::string line = text();
    if (!ok_) return 0;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    long value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      value = value * 10 + (line[i] - '0');
      if (value > 65535) {
        fail();
        return 0;
      }
    }
    if (negative) value = -value;
    if (value < -32768) {
      fail();
      return 0;
    }
    return static_cast<int>(value);
  }

  // A number within lo..hi, else the format is broken.
  int number_in(int lo, int hi) {
    int n = number();
    if (ok_ && (n < lo || n > hi)) fail();
    return ok_ ? n : 0;
  }

  // True when only blank lines are left.
  bool only_blank_lines_left() {
    std::string piece;
    while (reader_.read_piece(piece, 4096)) {
      if (piece.find_first_not_of(" \t\r\n\v\f") != std::string::npos) return false;
    }
    return true;
  }

 private:
  std::string fail() {
    ok_ = false;
    return {};
  }

  host::TextReader reader_;
  bool ok_ = true;
};

constexpr int kMaxCount = 32767;

int16_t to16(int value) { return static_cast<int16_t>(value); }

bool is_missing_text(const char* text, int16_t group, int16_t index) {
  if (text == nullptr) return true;
  char placeholder[48];
  std::snprintf(placeholder, sizeof placeholder, "(%d|%d)undefined", group, index);
  return std::strcmp(text, placeholder) == 0;
}

std::string cut(std::string_view text, int length) {
  if (length < 0) length = 0;
  return std::string(text.substr(0, std::min(text.size(), static_cast<size_t>(length))));
}

// Reads the whole file into a new mask, or nothing when the file breaks the
// format.
std::unique_ptr<MaskRecord> read_mask(host::File& file) {
  auto mask = std::make_unique<MaskRecord>();
  MaskFileReader in(file);

  // Header.
  const int keys = in.number_in(0, kMaxCount);
  for (int i = 0; i < keys && in.ok(); ++i) {
    mask->exit_keys.push_back(static_cast<uint16_t>(in.number()));
  }
  mask->left = to16(in.number());
  mask->right = to16(in.number());
  mask->top = to16(in.number());
  mask->bottom = to16(in.number());
  mask->foreground = to16(in.number());
  mask->background = to16(in.number());
  if (!in.ok()) return nullptr;

  // Fields and the tab order.
  const int fields = in.number_in(0, kMaxCount);
  for (int i = 0; i < fields && in.ok(); ++i) {
    MaskField node;
    std::string text = in.text();
    FieldRecord& f = node.field;
    f.column = to16(in.number());
    f.row = to16(in.number());
    f.length = to16(in.number_in(0, kMaxCount - 1));
    f.sign = to16(in.number_in(0, 1));
    f.flags = static_cast<uint16_t>(in.number());
    f.fill = static_cast<uint16_t>(in.number());
    f.start_mode = START_AT_BEGIN;
    node.default_text = cut(text, field_width(f));
    mask->fields.push_back(std::move(node));
  }
  for (int i = 0; i < fields && in.ok(); ++i) {
    mask->tab_order.push_back(to16(in.number_in(1, fields)));
  }
  if (!in.ok()) return nullptr;

  // Captions.
  const int captions = in.number_in(0, kMaxCount);
  for (int i = 0; i < captions && in.ok(); ++i) {
    MaskCaption c;
    c.column = to16(in.number());
    c.row = to16(in.number());
    c.length = to16(in.number_in(0, kMaxCount));
    c.group = to16(in.number());
    c.index = to16(in.number());
    std::string literal = in.text();
    if (!in.ok()) break;
    std::string_view shown = literal;
    if (c.group >= 0 && c.index >= 0) {
      const char* t = language_text(c.group, c.index);
      if (!is_missing_text(t, c.group, c.index)) shown = t;
    }
    c.text = cut(shown, c.length);
    mask->captions.push_back(std::move(c));
  }
  if (!in.ok()) return nullptr;

  // Labels.
  const int labels = in.number_in(0, kMaxCount);
  for (int i = 0; i < labels && in.ok(); ++i) {
    MaskLabel l;
    l.column = to16(in.number());
    l.row = to16(in.number());
    l.text = in.text();
    mask->labels.push_back(std::move(l));
  }
  if (!in.ok() || !in.only_blank_lines_left()) return nullptr;

  // Everything was relative to the window's top-left corner.
  for (MaskField& node : mask->fields) {
    node.field.column = to16(node.field.column + mask->left);
    node.field.row = to16(node.field.row + mask->top);
  }
  for (MaskCaption& c : mask->captions) {
    c.column = to16(c.column + mask->left);
    c.row = to16(c.row + mask->top);
  }
  for (MaskLabel& l : mask->labels) {
    l.column = to16(l.column + mask->left);
    l.row = to16(l.row + mask->top);
  }
  return mask;
}

void free_mask(MaskRecord& mask) {
  if (mask.window) window_destroy(mask.window);
  mask.window = nullptr;
}

// ---- lookups by number --------------------------------------------------------

MaskField* field_node(Mask mask, int field) {
  if (!mask_live(mask) || field < 1 || static_cast<size_t>(field) > mask->fields.size()) {
    return nullptr;
  }
  return &mask->fields[static_cast<size_t>(field - 1)];
}

MaskCaption* caption_at(Mask mask, int caption) {
  if (!mask_live(mask) || caption < 1 || static_cast<size_t>(caption) > mask->captions.size()) {
    return nullptr;
  }
  return &mask->captions[static_cast<size_t>(caption - 1)];
}

MaskLabel* label_at(Mask mask, int label) {
  if (!mask_live(mask) || label < 1 || static_cast<size_t>(label) > mask->labels.size()) {
    return nullptr;
  }
  return &mask->labels[static_cast<size_t>(label - 1)];
}

// Keeps value and default text within the field's width.
void fit_to_width(MaskField& node) {
  const size_t width = static_cast<size_t>(std::max(field_width(node.field), 0));
  if (node.field.value.size() > width) node.field.value.resize(width);
  if (node.default_text.size() > width) node.default_text.resize(width);
}

void reset_tab_order(MaskRecord& mask) {
  mask.tab_order.clear();
  for (size_t i = 1; i <= mask.fields.size(); ++i) mask.tab_order.push_back(to16(static_cast<int>(i)));
}

template <typename T>
bool insert_at(std::vector<T>& list, int position, T item) {
  if (position < 1 || static_cast<size_t>(position) > list.size() + 1) return false;
  list.insert(list.begin() + (position - 1), std::move(item));
  return true;
}

template <typename T>
bool erase_at(std::vector<T>& list, int number) {
  if (number < 1 || static_cast<size_t>(number) > list.size()) return false;
  list.erase(list.begin() + (number - 1));
  return true;
}

int set_text(Mask mask, int field, std::string_view text, bool to_default) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  std::string cut_text = cut(text, field_width(node->field));
  (to_default ? node->default_text : node->field.value) = std::move(cut_text);
  return 1;
}

}  // namespace

bool mask_live(const MaskRecord* mask) {
  if (mask == nullptr) return false;
  for (const auto& [name, m] : registry()) {
    if (m.get() == mask) return true;
  }
  return false;
}

// ---- loading and the registry -------------------------------------------------

int mask_load(std::string_view path, std::string_view name) {
  host::File file = host::File::open(path, host::Mode::read);
  if (!file) return 0;
  std::unique_ptr<MaskRecord> mask = read_mask(file);
  file.close();
  if (!mask) return 0;
  mask->name = std::string(name);
  auto& masks = registry();
  auto it = masks.find(name);
  if (it != masks.end()) {
    free_mask(*it->second);
    it->second = std::move(mask);
  } else {
    masks.emplace(std::string(name), std::move(mask));
  }
  return 1;
}

Mask mask_find(std::string_view name) {
  auto& masks = registry();
  auto it = masks.find(name);
  return it == masks.end() ? nullptr : it->second.get();
}

void mask_free_all() {
  for (auto& [name, mask] : registry()) free_mask(*mask);
  registry().clear();
}

int mask_registered_count() { return static_cast<int>(registry().size()); }

// ---- window and drawing -------------------------------------------------------

void mask_open(Mask mask) {
  if (!mask_live(mask)) return;
  if (mask->window) window_destroy(mask->window);
  mask->window = window_create(mask->left, mask->top, mask->right, mask->bottom, mask->foreground,
                               mask->background, 0);
  for (const MaskCaption& c : mask->captions) {
    window_write(mask->window, c.column - mask->left, c.row - mask->top, c.text, 0);
  }
  for (const MaskLabel& l : mask->labels) {
    window_write(mask->window, l.column - mask->left, l.row - mask->top, l.text, 0);
  }
}

void mask_close(Mask mask) {
  if (!mask_live(mask)) return;
  window_destroy(mask->window);
  mask->window = nullptr;
}

void mask_draw_frame(Mask mask) {
  if (!mask_live(mask) || !mask->window) return;
  const int w = mask->right - mask->left;
  const int h = mask->bottom - mask->top;
  const size_t inner = static_cast<size_t>(std::max(w - 1, 0));
  window_write(mask->window, 0, 0, "\xC9" + std::string(inner, '\xCD') + "\xBB", 0);
  window_write(mask->window, 0, h, "\xC8" + std::string(inner, '\xCD') + "\xBC", 0);
  for (int y = 1; y < h; ++y) {
    window_write(mask->window, 0, y, "\xBA", 0);
    window_write(mask->window, w, y, "\xBA", 0);
  }
}

void mask_show_values(Mask mask) {
  if (!mask_live(mask)) return;
  for (int16_t number : mask->tab_order) {
    const FieldRecord& f = mask->fields[static_cast<size_t>(number - 1)].field;
    window_write(mask->window, f.column - mask->left, f.row - mask->top, f.value, field_width(f));
  }
}

void mask_reset_values(Mask mask, int flag) {
  if (!mask_live(mask) || flag == 0) return;
  for (MaskField& node : mask->fields) node.field.value = node.default_text;
}

int mask_exit_key(Mask mask) { return mask_live(mask) ? mask->last_exit_key : -1; }

// ---- values and defaults ------------------------------------------------------

std::string& mask_get_value(Mask mask, int field, std::string& buffer) {
  MaskField* node = field_node(mask, field);
  buffer = node ? node->field.value : std::string();
  return buffer;
}

int mask_set_value(Mask mask, int field, std::string& text) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  text = cut(text, field_width(node->field));
  node->field.value = text;
  return 1;
}

int mask_set_value(Mask mask, int field, std::string_view text) {
  return set_text(mask, field, text, false);
}

std::string& mask_get_default(Mask mask, int field, std::string& buffer) {
  MaskField* node = field_node(mask, field);
  buffer = node ? node->default_text : std::string();
  return buffer;
}

int mask_set_default(Mask mask, int field, std::string& text) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  text = cut(text, field_width(node->field));
  node->default_text = text;
  return 1;
}

int mask_set_default(Mask mask, int field, std::string_view text) {
  return set_text(mask, field, text, true);
}

// ---- position and colours -----------------------------------------------------

void mask_move(Mask mask, int left, int top) {
  if (!mask_live(mask)) return;
  const int dx = left - mask->left;
  const int dy = top - mask->top;
  mask->left = to16(mask->left + dx);
  mask->right = to16(mask->right + dx);
  mask->top = to16(mask->top + dy);
  mask->bottom = to16(mask->bottom + dy);
  for (MaskField& node : mask->fields) {
    node.field.column = to16(node.field.column + dx);
    node.field.row = to16(node.field.row + dy);
  }
  for (MaskCaption& c : mask->captions) {
    c.column = to16(c.column + dx);
    c.row = to16(c.row + dy);
  }
  for (MaskLabel& l : mask->labels) {
    l.column = to16(l.column + dx);
    l.row = to16(l.row + dy);
  }
}

void mask_set_foreground(Mask mask, int colour) {
  if (!mask_live(mask)) return;
  mask->foreground = to16(colour);
  window_set_colours(mask->window, mask->foreground, mask->background, 0);
}

void mask_set_background(Mask mask, int colour) {
  if (!mask_live(mask)) return;
  mask->background = to16(colour);
  window_set_colours(mask->window, mask->foreground, mask->background, 0);
}

// ---- fields -------------------------------------------------------------------

int mask_field_count(Mask mask) { return mask_live(mask) ? static_cast<int>(mask->fields.size()) : 0; }

int mask_tab_field(Mask mask, int position) {
  if (!mask_live(mask) || position < 1 || static_cast<size_t>(position) > mask->tab_order.size()) {
    return -1;
  }
  return mask->tab_order[static_cast<size_t>(position - 1)];
}

FieldRecord* mask_field(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? &node->field : nullptr;
}

int mask_get_field_column(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.column : -1;
}

int mask_set_field_column(Mask mask, int field, int column) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.column = to16(column);
  return 1;
}

int mask_get_field_row(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.row : -1;
}

int mask_set_field_row(Mask mask, int field, int row) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.row = to16(row);
  return 1;
}

int mask_get_field_length(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.length : -1;
}

int mask_set_field_length(Mask mask, int field, int length) {
  MaskField* node = field_node(mask, field);
  if (!node || length < 0 || length >= kMaxCount) return 0;
  node->field.length = to16(length);
  fit_to_width(*node);
  return 1;
}

int mask_get_field_sign(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.sign : 0;
}

int mask_set_field_sign(Mask mask, int field, int sign) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.sign = sign != 0 ? 1 : 0;
  fit_to_width(*node);
  return 1;
}

int mask_get_field_flags(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.flags : 0;
}

int mask_set_field_flags(Mask mask, int field, int flags) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.flags = static_cast<uint16_t>(flags);
  return 1;
}

int mask_get_field_fill(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.fill : 0;
}

int mask_set_field_fill(Mask mask, int field, int fill) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.fill = static_cast<uint16_t>(fill);
  return 1;
}

int mask_set_field_start_mode(Mask mask, int field, int start_mode) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.start_mode = to16(start_mode);
  return 1;
}

int mask_get_field_exit_key(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.exit_key : -1;
}

int mask_get_field_exit_reason(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.exit_reason : -1;
}

int mask_insert_field(Mask mask, int position, const FieldRecord& field,
                      std::string_view default_text) {
  if (!mask_live(mask) || field.length < 0 || field.length >= kMaxCount) return 0;
  MaskField node;
  node.field = field;
  node.field.sign = field.sign != 0 ? 1 : 0;
  node.default_text = std::string(default_text);
  fit_to_width(node);
  if (!insert_at(mask->fields, position, std::move(node))) return 0;
  reset_tab_order(*mask);
  return 1;
}

int mask_delete_field(Mask mask, int field) {
  if (!mask_live(mask) || !erase_at(mask->fields, field)) return 0;
  reset_tab_order(*mask);
  return 1;
}

// ---- captions -----------------------------------------------------------------

int mask_caption_count(Mask mask) {
  return mask_live(mask) ? static_cast<int>(mask->captions.size()) : 0;
}

int mask_get_caption_column(Mask mask, int caption) {
  MaskCaption* c = caption_at(mask, caption);
  return c ? c->column : -1;
}

int mask_set_caption_column(Mask mask, int caption, int column) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c) return 0;
  c->column = to16(column);
  return 1;
}

int mask_get_caption_row(Mask mask, int caption) {
  MaskCaption* c = caption_at(mask, caption);
  return c ? c->row : -1;
}

int mask_set_caption_row(Mask mask, int caption, int row) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c) return 0;
  c->row = to16(row);
  return 1;
}

int mask_get_caption_length(Mask mask, int caption) {
  MaskCaption* c = caption_at(mask, caption);
  return c ? c->length : -1;
}

int mask_set_caption_length(Mask mask, int caption, int length) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c || length < 0 || length > kMaxCount) return 0;
  c->length = to16(length);
  c->text = cut(c->text, length);
  return 1;
}

int mask_get_caption_group(Mask mask, int caption) {
  MaskCaption* c = caption_at(mask, caption);
  return c ? c->group : -1;
}

int mask_set_caption_group(Mask mask, int caption, int group) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c) return 0;
  c->group = to16(group);
  return 1;
}

int mask_get_caption_index(Mask mask, int caption) {
  MaskCaption* c = caption_at(mask, caption);
  return c ? c->index : -1;
}

int mask_set_caption_index(Mask mask, int caption, int index) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c) return 0;
  c->index = to16(index);
  return 1;
}

std::string mask_get_caption_text(Mask mask, int caption) {
  MaskCaption* c = caption_at(mask, caption);
  return c ? c->text : std::string();
}

int mask_set_caption_text(Mask mask, int caption, std::string_view text) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c) return 0;
  c->text = cut(text, c->length);
  return 1;
}

int mask_insert_caption(Mask mask, int position, const MaskCaption& caption) {
  if (!mask_live(mask) || caption.length < 0) return 0;
  MaskCaption c = caption;
  c.text = cut(c.text, c.length);
  return insert_at(mask->captions, position, std::move(c)) ? 1 : 0;
}

int mask_delete_caption(Mask mask, int caption) {
  return mask_live(mask) && erase_at(mask->captions, caption) ? 1 : 0;
}

// ---- labels -------------------------------------------------------------------

int mask_label_count(Mask mask) { return mask_live(mask) ? static_cast<int>(mask->labels.size()) : 0; }

int mask_get_label_column(Mask mask, int label) {
  MaskLabel* l = label_at(mask, label);
  return l ? l->column : -1;
}

int mask_set_label_column(Mask mask, int label, int column) {
  MaskLabel* l = label_at(mask, label);
  if (!l) return 0;
  l->column = to16(column);
  return 1;
}

int mask_get_label_row(Mask mask, int label) {
  MaskLabel* l = label_at(mask, label);
  return l ? l->row : -1;
}

int mask_set_label_row(Mask mask, int label, int row) {
  MaskLabel* l = label_at(mask, label);
  if (!l) return 0;
  l->row = to16(row);
  return 1;
}

std::string mask_get_label_text(Mask mask, int label) {
  MaskLabel* l = label_at(mask, label);
  return l ? l->text : std::string();
}

int mask_insert_label(Mask mask, int position, const MaskLabel& label) {
  return mask_live(mask) && insert_at(mask->labels, position, label) ? 1 : 0;
}

int mask_delete_label(Mask mask, int label) {
  return mask_live(mask) && erase_at(mask->labels, label) ? 1 : 0;
}

// ---- inspection ---------------------------------------------------------------

std::string mask_name(Mask mask) { return mask_live(mask) ? mask->name : std::string(); }

std::optional<Rect> mask_rect(Mask mask) {
  if (!mask_live(mask)) return std::nullopt;
  return Rect{mask->left, mask->top, mask->right, mask->bottom};
}

Colours mask_colours(Mask mask) {
  if (!mask_live(mask)) return Colours{};
  return Colours{mask->foreground, mask->background, 0};
}

std::vector<uint16_t> mask_exit_keys(Mask mask) {
  return mask_live(mask) ? mask->exit_keys : std::vector<uint16_t>{};
}

Window mask_window(Mask mask) { return mask_live(mask) ? mask->window : nullptr; }

}  // namespace cnc
