// The field editor: one input field edited in place on the text screen, and
// the one-line prompt built on it. The mask editor, which moves through the
// fields of a mask in its tab order, is mask_edit (masks.h).
//
// The editor reads keys with key_wait (keyboard.h), applies the field's
// character rules, moves the cursor, and reports in the field record which
// key ended the edit and why. It draws with screen_write in the screen's
// current colours; the mask editor then writes the value into the mask's
// window as well, so the window keeps its contents.
//
// Text is code page 437 bytes. Columns and rows are screen cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cnc {

// Field types: bits 0-2 of the flags.
constexpr uint16_t FIELD_TYPE_MASK = 0x07;
constexpr uint16_t FIELD_NO_TYPING = 0;  // also 5 and 6: every character key ends the edit
constexpr uint16_t FIELD_LETTERS = 1;    // letters and the blank
constexpr uint16_t FIELD_INTEGER = 2;    // digits; '+' or '-' in the sign position
constexpr uint16_t FIELD_ANY = 3;        // every character
constexpr uint16_t FIELD_DECIMAL = 4;    // as FIELD_INTEGER, and one '.' or ','
constexpr uint16_t FIELD_NC_WORDS = 7;   // every character; a blank before a letter after a non-letter

// Behaviour bits of the flags.
constexpr uint16_t FIELD_LEAVE_RIGHT = 0x08;    // leave at the right end
constexpr uint16_t FIELD_LEAVE_LEFT = 0x10;     // leave at the left end
constexpr uint16_t FIELD_LEAVE_CHANGED = 0x40;  // leave after every change (Del, Ins, clear)
constexpr uint16_t FIELD_PRESET_KEY = 0x80;     // first key is the exit key member; cleared when taken

// Exit reasons: bits set by the last edit.
constexpr uint16_t EXIT_RIGHT_END = 0x08;
constexpr uint16_t EXIT_LEFT_END = 0x10;
constexpr uint16_t EXIT_CHANGED = 0x40;

// Start modes: where the cursor starts on entry.
constexpr int16_t START_AT_BEGIN = 0;     // on the first position
constexpr int16_t START_RESUME = 1;       // where the last edit (of any field) left it
constexpr int16_t START_AFTER_TEXT = 2;   // behind the text
constexpr int16_t START_ON_LAST = 3;      // on the last character (first position when empty)

constexpr uint16_t FIELD_DEFAULT_FILL = '_';

// The record of one input field. The editor reads the layout members and
// writes value, exit_key, exit_reason and the two value copies.
struct FieldRecord {
  uint16_t flags = 0;          // type (bits 0-2) and behaviour bits
  int16_t sign = 0;            // 1: one extra leading position for a sign
  int16_t column = 0;          // first column (screen)
  int16_t row = 0;             // row (screen)
  int16_t length = 0;          // character positions, the sign position not counted
  int16_t column_offset = 0;   // added to the cursor's start column
  int16_t start_mode = START_AT_BEGIN;
  uint16_t left_mark = 0;      // drawn one column left of the field when non-zero
  uint16_t second_mark = 0;    // likewise, after the left mark
  uint16_t exit_key = 0;       // key that ended the last edit (or the preset key)
  uint16_t exit_reason = 0;    // EXIT_* bits of the last edit
  uint16_t fill = FIELD_DEFAULT_FILL;  // shown in unused positions while editing
  std::optional<std::string> older_value;  // value history (nothing reads it)
  std::optional<std::string> last_value;
  std::string value;           // at most field_width() characters
  // The field holds a number although its type takes any character (a
  // prompt for a number that may also be a word): it is entered as the
  // number types are, see field_edit.
  bool holds_number = false;
};

// length + sign: the number of character positions of the field.
int field_width(const FieldRecord& field);

// Edits the field once: returns when a key ends the edit. The results are
// in the record: value, exit key, exit reason. A start mode other than 0-3
// returns at once and changes nothing. A value longer than the field's
// width is cut to it first.
//
// Number fields (types 2 and 4, and fields that hold a number) are entered
// the natural way: when the field is entered at its start (start mode 0,
// or resumed while nothing has been typed or edited since), the first
// digit or sign typed there, or in a decimal field the first separator,
// replaces the value shown and is then typed by the type's rules. So "80"
// typed into "000.000" gives "80", "80,5" gives "80,5", and a value typed
// in full ("030.000") gives what it gives typed over the old one. Once a
// cursor or editing key has been pressed in the field (Left, Right, Del,
// Backspace, Ins), typing overwrites as in every other field.
void field_edit(FieldRecord& field);

// A one-field prompt at (column, row) with the given length (at most 255)
// and flags, starting behind the initial text (or empty). Edits until the
// edit ends with Enter and returns the text, which stays valid until the
// next call.
const std::string& line_input(int column, int row, int length, uint16_t flags,
                              std::optional<std::string_view> initial = std::nullopt);

// ---- character set ------------------------------------------------------------

// Which typed characters the editor takes besides codes 32 to 127. With
// german (the library's default: the setup program, the exam tagger and the
// launcher) the seven German letters of code page 437 (129 ü, 154 Ü, 148 ö,
// 153 Ö, 132 ä, 142 Ä, 225 ß) are typed and count as letters; with plain
// (the program converter and the tool book) they are ordinary keys that
// end the edit. A program gives its set in its profile (startup.h).
enum class FieldCharset { german, plain };
void field_set_charset(FieldCharset charset);
FieldCharset field_charset();

// ---- saved cursor state -------------------------------------------------------

// The cursor state every edit stores when it ends and start mode 1 takes
// up again; one for all fields, created at the first edit with that field's
// column and row.
struct FieldCursorState {
  int16_t column = 0;
  int16_t row = 0;
  int16_t insert = 0;
  int16_t decimal = 0;   // a decimal separator is in the text
  int16_t letter = 0;    // the last character typed was a letter
  int16_t fresh = 0;     // a number field entered at its start, nothing typed or edited yet
  bool operator==(const FieldCursorState&) const = default;
};
// The saved state; nothing before the first edit.
std::optional<FieldCursorState> field_cursor_state();

// Whether edits keep the value history (older and last value). Off at
// program start and while line_input runs; on once a line_input has ended.
bool field_history_on();

}  // namespace cnc
