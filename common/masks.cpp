// Masks: loading mask files into the registry of masks by name, drawing,
// and reading and writing the contents of fields, captions and labels.
#include "common/masks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/language.h"
#include "common/mask_file.h"
#include "common/strutil.h"
#include "host/file.h"
#include "host/text_file.h"
#include "mask_record.h"

namespace cnc {
namespace {

// The registry: every loaded mask by name. std::string orders byte-wise
// (as unsigned characters), which is the order masks are looked up in.
std::map<std::string, std::unique_ptr<MaskRecord>, std::less<>>& registry() {
  // Made on the first call. std::less<> lets find take a string_view without building a string.
  static std::map<std::string, std::unique_ptr<MaskRecord>, std::less<>> masks;
  return masks;
}

// Upper bound for lengths set by callers: captions may reach it, fields must stay below it.
constexpr int kMaxCount = 32767;

// Values outside 16 bits wrap: 40000 is stored as -25536.
int16_t to16(int value) { return static_cast<int16_t>(value); }

// ---- reading the file ---------------------------------------------------------

// Parts of the file's text handed to the reader at a time.
constexpr size_t kReadPart = 4096;

// Treats a null pointer and the placeholder for an unknown text alike. For group 3 and index 7 the
// placeholder is "(3|7)undefined". Two 16-bit numbers need at most 25 bytes with the closing zero,
// so the buffer is large enough.
bool is_missing_text(const char* text, int16_t group, int16_t index) {
  if (text == nullptr) return true;
  char placeholder[48];
  std::snprintf(placeholder, sizeof placeholder, "(%d|%d)undefined", group, index);
  return std::strcmp(text, placeholder) == 0;
}

// The file's text through the reader, in text mode; nothing when it is
// refused.
std::optional<MaskLayout> read_layout(host::File& file) {
  // The parts need not end at line ends, since the reader joins lines across calls to feed.
  MaskFileReader reader;
  host::TextReader text(file);
  char part[kReadPart];
  // Stops reading as soon as a line is refused; finish then returns nothing.
  while (!reader.failed()) {
    const size_t n = text.read(part, sizeof part);
    if (n == 0) break;
    reader.feed(std::string_view(part, n));
  }
  return reader.finish();
}

// A caption whose text the language file holds shows that text in place of
// its literal one.
void take_language_texts(std::vector<MaskCaption>& captions) {
  for (MaskCaption& c : captions) {
    // A negative group or index marks a caption that keeps its own text.
    if (c.group < 0 || c.index < 0) continue;
    const char* t = language_text(c.group, c.index);
    // When the language file has no text, the caption keeps what it shows now. On a later retake
    // that may be the text of the language before.
    if (!is_missing_text(t, c.group, c.index)) c.text = cut(t, c.length);
  }
}

// ---- lookups by number --------------------------------------------------------

MaskField* field_node(Mask mask, int field) {
  // Numbers start at 1, so with three fields 1 to 3 are good and 0 and 4 give null. mask_live
  // comes first because a freed handle must not be dereferenced. The pointer returned holds only
  // until a field is inserted or deleted.
  if (!mask_live(mask) || field < 1 || static_cast<size_t>(field) > mask->fields.size()) {
    return nullptr;
  }
  return &mask->fields[static_cast<size_t>(field - 1)];
}

// Same rules as field_node: numbers from 1, null for a dead mask or a bad number, and a pointer
// that ends with the next insert or delete.
MaskCaption* caption_at(Mask mask, int caption) {
  if (!mask_live(mask) || caption < 1 || static_cast<size_t>(caption) > mask->captions.size()) {
    return nullptr;
  }
  return &mask->captions[static_cast<size_t>(caption - 1)];
}

// As caption_at, for labels.
MaskLabel* label_at(Mask mask, int label) {
  if (!mask_live(mask) || label < 1 || static_cast<size_t>(label) > mask->labels.size()) {
    return nullptr;
  }
  return &mask->labels[static_cast<size_t>(label - 1)];
}

// Keeps value and default text within the field's width.
void fit_to_width(MaskField& node) {
  // A negative width would turn into a huge size_t and cut nothing, hence the floor of 0.
  const size_t width = static_cast<size_t>(std::max(field_width(node.field), 0));
  if (node.field.value.size() > width) node.field.value.resize(width);
  if (node.default_text.size() > width) node.default_text.resize(width);
}

// Puts the fields in the plain order 1, 2, 3 and so on. Needed after a field is inserted or
// deleted, since the old numbers would then mean other fields or none. An order read from the file
// is lost by this.
void reset_tab_order(MaskRecord& mask) {
  mask.tab_order.clear();
  for (size_t i = 1; i <= mask.fields.size(); ++i) mask.tab_order.push_back(to16(static_cast<int>(i)));
}

// One past the end is allowed and appends: with three items, positions 1 to 4 are good.
template <typename T>
bool insert_at(std::vector<T>& list, int position, T item) {
  if (position < 1 || static_cast<size_t>(position) > list.size() + 1) return false;
  list.insert(list.begin() + (position - 1), std::move(item));
  return true;
}

// The items behind the erased one move up, so their numbers drop by one.
template <typename T>
bool erase_at(std::vector<T>& list, int number) {
  if (number < 1 || static_cast<size_t>(number) > list.size()) return false;
  list.erase(list.begin() + (number - 1));
  return true;
}

// Shared by the string_view setters. The cut copy is finished before the target is written, so
// text may even point into the string being replaced.
int set_text(Mask mask, int field, std::string_view text, bool to_default) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  std::string cut_text = cut(text, field_width(node->field));
  (to_default ? node->default_text : node->field.value) = std::move(cut_text);
  return 1;
}

}  // namespace

// Compares addresses only and does not look into mask, so it can be asked about a handle whose
// record is gone. The public functions that take a mask rely on it before they touch the record.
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
  std::optional<MaskLayout> layout = read_layout(file);
  file.close();
  if (!layout) return 0;
  auto mask = std::make_unique<MaskRecord>();
  // Fills only the layout part of the record; name, window and last exit key keep their own
  // members.
  static_cast<MaskLayout&>(*mask) = std::move(*layout);
  take_language_texts(mask->captions);
  mask->name = std::string(name);
  auto& masks = registry();
  auto it = masks.find(name);
  if (it != masks.end()) {
    // The old mask's window goes before the old mask does.
    it->second->window.reset();
    // Destroys the old record, so handles to it no longer count as live. Callers have to fetch the
    // mask again with mask_find.
    it->second = std::move(mask);
  } else {
    masks.emplace(std::string(name), std::move(mask));
  }
  return 1;
}

// Returns null for an unknown name. The registry keeps ownership; the handle holds until the same
// name is loaded again or mask_free_all runs.
Mask mask_find(std::string_view name) {
  auto& masks = registry();
  auto it = masks.find(name);
  return it == masks.end() ? nullptr : it->second.get();
}

void mask_free_all() {
  // Windows of open masks go in the order of the names, then the masks.
  for (auto& [name, mask] : registry()) mask->window.reset();
  registry().clear();
}

// Changes the stored texts only. An open window shows them after the next mask_open, which draws
// the captions anew.
void mask_retake_captions() {
  for (auto& [name, mask] : registry()) take_language_texts(mask->captions);
}

// Masks loaded twice under one name count once, as the second replaces the first.
int mask_registered_count() { return static_cast<int>(registry().size()); }

// ---- window and drawing -------------------------------------------------------

void mask_open(Mask mask) {
  if (!mask_live(mask)) return;
  // The old window goes before the new one comes.
  mask->window.reset();
  mask->window.reset(window_create(mask->left, mask->top, mask->right, mask->bottom, mask->foreground,
                                   mask->background, 0));
  // Only captions and labels are drawn here; field contents come with mask_show_values.
  Window w = mask->window.get();
  for (const MaskCaption& c : mask->captions) {
    // Stored positions are absolute but the window counts from its own corner: with left 10,
    // column 13 is written at 3.
    window_write(w, c.column - mask->left, c.row - mask->top, c.text, 0);
  }
  for (const MaskLabel& l : mask->labels) {
    window_write(w, l.column - mask->left, l.row - mask->top, l.text, 0);
  }
}

// Only the window goes. The mask stays registered with its field values and can be opened again.
void mask_close(Mask mask) {
  if (!mask_live(mask)) return;
  mask->window.reset();
}

void mask_draw_frame(Mask mask) {
  if (!mask_live(mask) || !mask->window) return;
  Window window = mask->window.get();
  // right and bottom belong to the mask: left 10 and right 14 give w 4, three inner characters and
  // a line of five, in columns 0 to 4.
  const int w = mask->right - mask->left;
  const int h = mask->bottom - mask->top;
  // When right equals left, w - 1 is -1, which must not become a size_t.
  const size_t inner = static_cast<size_t>(std::max(w - 1, 0));
  window_write(window, 0, 0, "\xC9" + std::string(inner, '\xCD') + "\xBB", 0);
  window_write(window, 0, h, "\xC8" + std::string(inner, '\xCD') + "\xBC", 0);
  // Rows 0 and h are already drawn with their corners, so the sides run from 1 to h - 1.
  for (int y = 1; y < h; ++y) {
    window_write(window, 0, y, "\xBA", 0);
    window_write(window, w, y, "\xBA", 0);
  }
}

// Follows the tab order, so a field whose number is not in it is not drawn.
void mask_show_values(Mask mask) {
  if (!mask_live(mask)) return;
  for (int16_t number : mask->tab_order) {
    const FieldRecord& f = mask->fields[static_cast<size_t>(number - 1)].field;
    window_write(mask->window.get(), f.column - mask->left, f.row - mask->top, f.value, field_width(f));
  }
}

// A flag of 0 keeps the present values, which is how mask_edit passes on its reset argument.
// Nothing is drawn here; mask_show_values has to follow.
void mask_reset_values(Mask mask, int flag) {
  if (!mask_live(mask) || flag == 0) return;
  for (MaskField& node : mask->fields) node.field.value = node.default_text;
}

// Exit keys are unsigned 16-bit numbers, so -1 cannot be mistaken for one. 0 is also what
// mask_edit leaves when the start position is out of range.
int mask_exit_key(Mask mask) { return mask_live(mask) ? mask->last_exit_key : -1; }

// ---- values and defaults ------------------------------------------------------

std::string& mask_get_value(Mask mask, int field, std::string& buffer) {
  // An unknown field empties buffer, so no old contents are taken for a value.
  MaskField* node = field_node(mask, field);
  buffer = node ? node->field.value : std::string();
  return buffer;
}

// Writes the cut text back into the caller's string, so the caller sees what was stored. On
// failure the string is left as it was.
int mask_set_value(Mask mask, int field, std::string& text) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  text = cut(text, field_width(node->field));
  node->field.value = text;
  return 1;
}

// Unlike the overload for std::string&, this one leaves the caller's text as it is.
int mask_set_value(Mask mask, int field, std::string_view text) {
  return set_text(mask, field, text, false);
}

std::string& mask_get_default(Mask mask, int field, std::string& buffer) {
  MaskField* node = field_node(mask, field);
  buffer = node ? node->default_text : std::string();
  return buffer;
}

// The shown value does not change; the default reaches it with the next mask_reset_values. The
// caller's string is cut as in mask_set_value.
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
  // All positions are absolute, so everything moves by the same distance. From left 10 to 15, a
  // field at column 13 goes to 18 and stays 3 columns into the mask. The window is not touched
  // here.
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
  // Both colours go to the window together, so the one not being changed is passed along as
  // stored.
  window_set_colours(mask->window.get(), mask->foreground, mask->background, 0);
}

void mask_set_background(Mask mask, int colour) {
  if (!mask_live(mask)) return;
  mask->background = to16(colour);
  window_set_colours(mask->window.get(), mask->foreground, mask->background, 0);
}

// ---- fields -------------------------------------------------------------------

int mask_field_count(Mask mask) { return mask_live(mask) ? static_cast<int>(mask->fields.size()) : 0; }

// Turns a place in the tab order into a field number, which the other field functions take; -1
// when there is no such place.
int mask_tab_field(Mask mask, int position) {
  if (!mask_live(mask) || position < 1 || static_cast<size_t>(position) > mask->tab_order.size()) {
    return -1;
  }
  return mask->tab_order[static_cast<size_t>(position - 1)];
}

// Points into the mask's own list, so it must not be kept across inserting or deleting a field.
// Changes made through it skip the range checks and the cutting done by the setters.
FieldRecord* mask_field(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? &node->field : nullptr;
}

int mask_get_field_column(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.column : -1;
}

// The column is absolute, as stored: window column 3 of a mask with left 10 is 13. The field is
// not redrawn.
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

// Shortening cuts value and default text for good; lengthening again does not bring the lost
// characters back.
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

// Anything but 0 is stored as 1. The texts are fitted again in case the width has changed with it.
int mask_set_field_sign(Mask mask, int field, int sign) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.sign = sign != 0 ? 1 : 0;
  fit_to_width(*node);
  return 1;
}

// 0 stands both for no flags and for an unknown field; mask_field tells the two apart.
int mask_get_field_flags(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.flags : 0;
}

// Only the low 16 bits are kept: 0x10001 is stored as 1.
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

// mask_edit sets the start mode itself whenever it enters a field, so a mode set here does not
// last into its edit loop.
int mask_set_field_start_mode(Mask mask, int field, int start_mode) {
  MaskField* node = field_node(mask, field);
  if (!node) return 0;
  node->field.start_mode = to16(start_mode);
  return 1;
}

// Written by the field editor and read by mask_edit; -1 means an unknown field.
int mask_get_field_exit_key(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.exit_key : -1;
}

int mask_get_field_exit_reason(Mask mask, int field) {
  MaskField* node = field_node(mask, field);
  return node ? node->field.exit_reason : -1;
}

// Works on a copy of field: sign becomes 0 or 1, and value and default text are cut to the width.
// Existing fields from position on get a number one higher, and the tab order is rebuilt, both
// only when the position is good.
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

// Later fields move down by one number, so numbers held by a caller have to be taken anew.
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

// The text is cut for good. A longer length does not restore it, but a retake can bring the full
// text from the language file.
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

// Does not fetch the text for the new group; mask_retake_captions does that.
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

// As with the group, the text stays until the next retake. Set both before retaking, or the pair
// mixes old and new.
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

// Lasts only until the next retake if group and index are not negative and the language file holds
// a text for them.
int mask_set_caption_text(Mask mask, int caption, std::string_view text) {
  MaskCaption* c = caption_at(mask, caption);
  if (!c) return 0;
  c->text = cut(text, c->length);
  return 1;
}

// Cuts a copy, so the caller's caption stays whole. The text is used as given, without asking the
// language file, and appears with the next mask_open.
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

// Absolute like the columns of fields and captions; mask_open takes the mask's left off again.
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

// Labels have no length, so the text is kept whole. An open window shows the new label after the
// next mask_open.
int mask_insert_label(Mask mask, int position, const MaskLabel& label) {
  return mask_live(mask) && insert_at(mask->labels, position, label) ? 1 : 0;
}

// Takes the label off the list only; one already drawn stays in the window until the mask is
// opened again.
int mask_delete_label(Mask mask, int label) {
  return mask_live(mask) && erase_at(mask->labels, label) ? 1 : 0;
}

// ---- inspection ---------------------------------------------------------------

std::string mask_name(Mask mask) { return mask_live(mask) ? mask->name : std::string(); }

// An empty result marks a dead mask, since a rectangle of zeros could be a real one.
std::optional<Rect> mask_rect(Mask mask) {
  if (!mask_live(mask)) return std::nullopt;
  return Rect{mask->left, mask->top, mask->right, mask->bottom};
}

Colours mask_colours(Mask mask) {
  if (!mask_live(mask)) return Colours{};
  return Colours{mask->foreground, mask->background, 0};
}

// Returns a copy, so changing it does not change which keys end mask_edit.
std::vector<uint16_t> mask_exit_keys(Mask mask) {
  return mask_live(mask) ? mask->exit_keys : std::vector<uint16_t>{};
}

// The mask keeps ownership. The handle ends with mask_close, the next mask_open, or loading
// another mask under the same name.
Window mask_window(Mask mask) { return mask_live(mask) ? mask->window.get() : nullptr; }

}  // namespace cnc
