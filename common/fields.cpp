// The field editor and the one-line prompt.
#include "common/fields.h"

#include <algorithm>
#include <string>

#include "common/keyboard.h"
#include "common/screen.h"
#include "common/testing.h"

namespace cnc {
namespace {

// One set shared by all edits: run() leaves its cursor state here, and line_input its record and
// text.
struct State {
  // Empty only until the first edit after start or fields_reset; START_RESUME reads it.
  std::optional<FieldCursorState> saved;
  // Off at first; line_input turns it off while it runs and leaves it on, whatever it was before.
  bool history = false;
  FieldCharset charset = FieldCharset::german;
  // line_input's record and text, kept from its first call on.
  std::optional<FieldRecord> prompt;
  std::string prompt_text;
};

// Built at the first call, so it also serves a caller that runs during static initialisation.
State& state() {
  static State s;
  return s;
}

constexpr int kPromptBuffer = 256;

// These codes all lie above 127, so run() must ask for them separately from the plain typable
// range.
bool is_german_letter(uint16_t c) {
  switch (c) {
    case 129: case 154: case 148: case 153: case 132: case 142: case 225:
      return true;
    default:
      return false;
  }
}

bool is_ascii_letter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint16_t c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '.' || c == ','; }
bool is_sign(char c) { return c == '+' || c == '-'; }

// One edit of one field: the working state of field_edit.
class Editor {
 public:
  explicit Editor(FieldRecord& field) : f_(field) {}

  void run();

 private:
  // "end" refuses the character and finishes the edit. "go_on" also covers a key that is merely
  // ignored, such as a second decimal separator.
  enum class Typed { go_on, end };

  // cursor_ is a screen column, this an index into text_. It equals length_ when the cursor stands
  // just behind the text.
  int position() const { return cursor_ - f_.column; }
  void set_position(int p) { cursor_ = f_.column + p; }
  char fill() const { return static_cast<char>(f_.fill); }
  int type() const { return f_.flags & FIELD_TYPE_MASK; }
  bool signed_field() const { return f_.sign != 0; }
  bool german() const { return state().charset == FieldCharset::german; }
  bool is_letter(uint16_t c) const { return is_ascii_letter(c) || (german() && is_german_letter(c)); }
  // Only decides whether natural entry is possible; holds_number lets a field of another type take
  // part.
  bool number_field() const {
    return type() == FIELD_INTEGER || type() == FIELD_DECIMAL || f_.holds_number;
  }
  // The text starts with a sign (within its length).
  bool starts_with_sign() const { return length_ > 0 && is_sign(text_[0]); }
  void end(uint16_t reason = 0) {
    // Reasons add up: Insert pressed behind the last place of a full field, with both leave flags
    // set, gives EXIT_CHANGED and EXIT_RIGHT_END. Without a reason the caller has only exit_key to
    // go by.
    f_.exit_reason |= reason;
    done_ = true;
  }

  // A blank at p, the rest one place right (the last place is lost).
  void open_gap(int p) {
    // Runs from the right end, so that each character is copied before it is overwritten.
    for (int i = width_ - 1; i > p; --i) text_[static_cast<size_t>(i)] = text_[static_cast<size_t>(i - 1)];
    text_[static_cast<size_t>(p)] = ' ';
  }
  // The character at p goes, the rest one place left, fill at the end.
  void close_gap(int p) {
    for (int i = p; i < width_ - 1; ++i) text_[static_cast<size_t>(i)] = text_[static_cast<size_t>(i + 1)];
    text_[static_cast<size_t>(width_ - 1)] = fill();
  }

  void key_delete();
  void key_insert();
  void clear_to_end();
  bool starts_afresh(uint16_t c) const;
  Typed type_char(uint16_t c);
  Typed accept(uint16_t c);

  FieldRecord& f_;
  // Padded with fill() to width_ places during the edit; only the first length_ of them are the
  // value.
  std::string text_;
  int width_ = 0;
  int length_ = 0;
  int cursor_ = 0;
  int row_ = 0;
  int insert_ = 0;
  int decimal_ = 0;
  // 1 when the last accepted character was a letter; FIELD_NC_WORDS uses it to see where a new
  // word begins.
  int letter_ = 0;
  // Entered at its start, nothing typed or edited yet: the next number
  // typed replaces the value.
  int fresh_ = 0;
  uint16_t key_ = 0;
  bool done_ = false;
};

void Editor::key_delete() {
  const int p = position();
  if (p >= length_) return;
  if (is_separator(text_[static_cast<size_t>(p)])) decimal_ = 0;
  // Backspace has moved the cursor before it calls this, so from place 1 it ends up on the sign
  // and deletes nothing.
  if (p == 0 && signed_field()) return;  // the sign stays
  close_gap(p);
  --length_;
  if (f_.flags & FIELD_LEAVE_CHANGED) end(EXIT_CHANGED);
}

void Editor::key_insert() {
  // Insert mode goes off if it was on or the field is full; otherwise it goes on, but only with
  // text under the cursor, since behind the text typing appends anyway.
  if (insert_ || length_ >= width_) {
    insert_ = 0;
    if (f_.flags & FIELD_LEAVE_CHANGED) end(EXIT_CHANGED);
  } else {
    insert_ = position() < length_ ? 1 : 0;
  }
}

// The preset key 0: everything from the cursor on is cleared.
void Editor::clear_to_end() {
  const int p = position();
  for (int i = p; i < width_; ++i) text_[static_cast<size_t>(i)] = fill();
  // This plus is not counted, as length_ becomes 0. The next digit finds no sign and types a
  // counted one first.
  if (p == 0 && signed_field() && width_ > 0) text_[0] = '+';
  length_ = p;
  if (f_.flags & FIELD_LEAVE_CHANGED) end(EXIT_CHANGED);
}

// Whether c, typed into a fresh number field, begins a new value: a digit,
// a sign, and in a decimal field a separator, each of which the field
// takes at its start once the value is gone.
bool Editor::starts_afresh(uint16_t c) const {
  const char ch = static_cast<char>(c);
  if (is_digit(c)) return true;
  // A sign the field would refuse must not count here, or run() would clear the value before
  // type_char rejects the key.
  if (is_sign(ch)) return signed_field() || type() == FIELD_ANY;
  return is_separator(ch) && type() == FIELD_DECIMAL;
}

Editor::Typed Editor::type_char(uint16_t c) {
  const int p = position();
  if (p >= width_) return Typed::go_on;
  const char ch = static_cast<char>(c);
  switch (type()) {
    case FIELD_LETTERS:
      if (is_letter(c) || c == ' ') return accept(c);
      return Typed::end;
    case FIELD_INTEGER:
    case FIELD_DECIMAL:
      if (is_digit(c)) {
        // Digits never take the sign's place. In an empty field "5" gives "+5"; in "-12" with the
        // cursor on the sign, no longer fresh and insert off, it gives "-52".
        if (p == 0 && signed_field()) {
          if (starts_with_sign()) {
            set_position(1);
            return type_char(c);
          }
          if (type_char('+') == Typed::end) return Typed::end;
          return type_char(c);
        }
        return accept(c);
      }
      if (is_sign(ch)) {
        if (!(signed_field() && p == 0)) return Typed::end;
        // Overtyping turns "+12" into "-12"; inserting would leave two signs.
        if (starts_with_sign() && insert_) return Typed::end;
        return accept(c);
      }
      if (is_separator(ch)) {
        if (type() == FIELD_INTEGER) return Typed::end;
        if (!decimal_) return accept(c);
        // The one separator may be overtyped, "1.5" becoming "1,5", but not doubled by an insert.
        // Anywhere else the key is ignored.
        if (p < length_ && is_separator(text_[static_cast<size_t>(p)])) {
          if (insert_) return Typed::end;
          return accept(c);
        }
        return Typed::go_on;
      }
      return Typed::end;
    case FIELD_ANY:
      return accept(c);
    case FIELD_NC_WORDS:
      // A letter after a non-letter starts a word and gets a blank in front: typing G01X12 into an
      // empty field gives " G01 X12". If the blank takes the last place, the letter is dropped.
      if (!letter_ && is_letter(c)) {
        if (accept(' ') == Typed::end) return Typed::end;
        if (position() >= width_) return Typed::go_on;
      }
      return accept(c);
    default:  // 0, 5, 6: no typing
      return Typed::end;
  }
}

Editor::Typed Editor::accept(uint16_t c) {
  // type_char has checked that the cursor is below width_, so the place exists.
  int p = position();
  const char ch = static_cast<char>(c);
  letter_ = is_letter(c) ? 1 : 0;
  if (p >= length_) insert_ = 0;
  if (insert_) {
    if (length_ + 1 <= width_) {
      open_gap(p);
    } else {
      insert_ = 0;
    }
  }
  // With insert on, the gap is already open and a blank stands here, so only overtyping a
  // separator clears decimal_.
  if (is_separator(text_[static_cast<size_t>(p)])) decimal_ = 0;
  text_[static_cast<size_t>(p)] = ch;
  // Only one of these two counts: insert_ was cleared above when the cursor stood behind the text.
  if (p >= length_) ++length_;
  if (insert_) ++length_;
  set_position(++p);
  if (is_separator(ch)) decimal_ = 1;
  if (length_ >= width_) {
    const bool leave = insert_ && (f_.flags & FIELD_LEAVE_CHANGED);
    insert_ = 0;
    if (leave) {
      // Reported as if Insert had been pressed, matching what key_insert does when it switches
      // insert mode off.
      key_ = KEY_INSERT;
      end(EXIT_CHANGED);
      return Typed::end;
    }
  }
  return Typed::go_on;
}

void Editor::run() {
  State& s = state();
  // Gives START_RESUME a place to start from when no edit has gone before.
  if (!s.saved) s.saved = FieldCursorState{f_.column, f_.row, 0, 0, 0};
  width_ = std::max(0, static_cast<int>(f_.length) + (signed_field() ? 1 : 0));

  if (f_.start_mode < START_AT_BEGIN || f_.start_mode > START_ON_LAST) return;
  // Cuts the caller's value itself; every index below relies on length_ not exceeding width_.
  if (f_.value.size() > static_cast<size_t>(width_)) f_.value.resize(static_cast<size_t>(width_));
  text_ = f_.value;
  row_ = f_.row;
  length_ = static_cast<int>(text_.size());
  insert_ = 0;
  decimal_ = text_.find_first_of(".,") != std::string::npos ? 1 : 0;
  letter_ = 0;

  switch (f_.start_mode) {
    case START_AT_BEGIN:
      cursor_ = f_.column;
      fresh_ = 1;
      break;
    case START_RESUME:
      // The row comes from the saved state too, and the flags replace those worked out from the
      // text above.
      cursor_ = s.saved->column;
      row_ = s.saved->row;
      insert_ = s.saved->insert;
      decimal_ = s.saved->decimal;
      letter_ = s.saved->letter;
      fresh_ = s.saved->fresh;
      break;
    case START_AFTER_TEXT:
      cursor_ = f_.column + length_;
      break;
    case START_ON_LAST:
      cursor_ = f_.column + (length_ > 0 ? length_ - 1 : 0);
      break;
  }
  cursor_ += f_.column_offset;
  // The cursor stays within the text: a saved state from another field or
  // a column offset cannot put it outside the field's buffer.
  set_position(std::clamp(position(), 0, length_));
  // An offset that moves the cursor off the first place thus ends natural entry before it begins.
  if (!number_field() || position() != 0) fresh_ = 0;

  text_.resize(static_cast<size_t>(width_), fill());
  f_.exit_reason = 0;
  if (f_.column > 0) {
    if (f_.left_mark) screen_write(f_.column - 1, row_, std::string(1, static_cast<char>(f_.left_mark)), 1);
    if (f_.second_mark) {
      // Goes to the same cell as the left mark and replaces it.
      screen_write(f_.column - 1, row_, std::string(1, static_cast<char>(f_.second_mark)), 1);
    }
  }

  while (!done_) {
    int p = position();
    bool gap = false;
    if (insert_) {
      if (length_ + 1 <= width_) {
        // The gap is only for show while waiting for the key. The last place holds just fill here,
        // so nothing is lost, and length_ stays as it is.
        open_gap(p);
        gap = true;
      } else {
        insert_ = 0;
      }
    }
    screen_write(f_.column, row_, text_, width_);
    screen_set_cursor(cursor_, row_);
    screen_sync();

    bool preset = false;
    if (f_.flags & FIELD_PRESET_KEY) {
      key_ = f_.exit_key;
      // The preset key serves once; later rounds wait for the keyboard. A 0 clears to the end only
      // as a preset, otherwise it ends the edit.
      f_.flags &= static_cast<uint16_t>(~FIELD_PRESET_KEY);
      preset = true;
    } else {
      key_ = key_wait();
    }
    // Must come before the key is handled, since the handlers count on text_ without the gap.
    if (gap) close_gap(p);

    // A key that moves or edits inside the field ends natural entry; a
    // character decides below; a key that ends the edit leaves it as it was.
    const bool typable = (key_ >= 32 && key_ <= 127) || (german() && is_german_letter(key_));
    if (key_ == KEY_BACKSPACE || key_ == KEY_DELETE || key_ == KEY_INSERT || key_ == KEY_LEFT ||
        key_ == KEY_RIGHT || (key_ == 0 && preset)) {
      fresh_ = 0;
    }

    switch (key_) {
      case KEY_BACKSPACE:
        if (p > 0) {
          set_position(p - 1);
          key_delete();
        } else if (f_.flags & FIELD_LEAVE_LEFT) {
          end(EXIT_LEFT_END);
        }
        break;
      case KEY_DELETE:
        key_delete();
        break;
      case KEY_INSERT:
        key_insert();
        break;
      case KEY_LEFT:
        if (p > 0) {
          set_position(p - 1);
        } else if (f_.flags & FIELD_LEAVE_LEFT) {
          end(EXIT_LEFT_END);
        }
        break;
      case KEY_RIGHT:
        // In a full field the cursor stops on the last place; in a shorter text it may go one
        // place behind it.
        if (p < length_ && !(length_ >= width_ && p == width_ - 1)) {
          set_position(p + 1);
        } else if (f_.flags & FIELD_LEAVE_RIGHT) {
          end(EXIT_RIGHT_END);
        }
        break;
      default:
        if (key_ == 0 && preset) {
          clear_to_end();
        } else if (typable) {
          // Clearing comes first, so that type_char sees an empty field: "7" typed at the start of
          // "12.5" leaves "7".
          if (fresh_ && starts_afresh(key_)) {
            // The value shown gives way to the number being typed.
            std::fill(text_.begin(), text_.end(), fill());
            length_ = 0;
            insert_ = 0;
            decimal_ = 0;
            fresh_ = 0;
          }
          if (type_char(key_) == Typed::end) {
            // The refused character stays in key_ and reaches the caller as exit_key.
            end();
          } else {
            fresh_ = 0;
          }
        } else {
          end();
        }
        break;
    }
    if ((f_.flags & FIELD_LEAVE_RIGHT) && position() >= width_) end(EXIT_RIGHT_END);
  }

  f_.exit_key = key_;
  screen_write(f_.column, row_, text_, width_);
  screen_write(f_.column + length_, row_, "", width_ - length_);
  screen_sync();
  // Drops the padding, so that no fill characters get into the value.
  text_.resize(static_cast<size_t>(length_));
  f_.value = text_;
  s.saved = FieldCursorState{static_cast<int16_t>(cursor_), static_cast<int16_t>(row_),
                             static_cast<int16_t>(insert_), static_cast<int16_t>(decimal_),
                             static_cast<int16_t>(letter_), static_cast<int16_t>(fresh_)};
  if (s.history) {
    f_.older_value = std::move(f_.last_value);
    f_.last_value = f_.value;
  }
}

}  // namespace

int field_width(const FieldRecord& field) { return field.length + (field.sign != 0 ? 1 : 0); }

// A new Editor for each call; between calls only the field and the shared state carry over.
void field_edit(FieldRecord& field) { Editor(field).run(); }

const std::string& line_input(int column, int row, int length, uint16_t flags,
                              std::optional<std::string_view> initial) {
  State& s = state();
  s.history = false;
  // A new record each time, so nothing of the previous prompt carries over.
  FieldRecord& f = s.prompt.emplace();
  f.column = static_cast<int16_t>(column);
  f.row = static_cast<int16_t>(row);
  f.length = static_cast<int16_t>(std::clamp(length, 0, kPromptBuffer - 1));
  f.flags = flags;
  f.start_mode = START_AFTER_TEXT;
  const std::string_view text = initial.value_or(std::string_view{});
  f.value = std::string(text.substr(0, std::min(text.size(), static_cast<size_t>(f.length))));
  for (;;) {
    field_edit(f);
    if (f.exit_key == KEY_ENTER) break;
    // Any other key that ended the edit is passed over, and typing goes on with the same cursor
    // and insert mode.
    f.start_mode = START_RESUME;
  }
  s.history = true;
  // The returned reference shows this text until the next line_input or fields_reset changes it.
  s.prompt_text = f.value;
  return s.prompt_text;
}

void field_set_charset(FieldCharset charset) { state().charset = charset; }
FieldCharset field_charset() { return state().charset; }

std::optional<FieldCursorState> field_cursor_state() { return state().saved; }
bool field_history_on() { return state().history; }

// Also puts the character set back to German, switches history off and empties the text line_input
// returned.
void fields_reset() { state() = State{}; }

}  // namespace cnc
