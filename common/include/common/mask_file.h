// Mask files: the text that describes a screen form (masks.h), read into
// the form's layout.
//
// A mask file is a text file read line by line, each line at most 80
// characters. A number line holds a decimal integer (blanks and tabs
// first, an optional sign, the digits; anything after them is ignored; no
// digits read as 0). A text line is taken as it stands, up to a zero byte.
// Four sections, in this order (coordinates relative to the window's
// top-left cell):
//
//   K                        number of exit keys
//   K lines                  one exit key code each
//   left right top bottom    window rectangle (screen cells, inclusive),
//   foreground background    one number line each (six lines)
//   F                        number of fields
//   F groups of seven lines: default text, column, row, length, sign (0/1),
//                            flags (fields.h), fill character code
//   F lines                  the tab order: the field entered at position
//                            1, 2, ... F
//   C                        number of captions
//   C groups of six lines:   column, row, length, text group, text index
//                            (-1: none), the literal text
//   L                        number of labels
//   L groups of three lines: column, row, the text
//
// A file that does not keep to this format is refused as a whole: one that
// ends early, has a count or number outside its range (negative counts and
// lengths, a sign other than 0 or 1, numbers that do not fit 16 bits), a
// line longer than 80 characters, a tab-order entry outside 1..F, or lines
// left over after the labels (other than blank ones, of any length).
//
// The reader works on text alone: the caller reads the file (in text mode:
// CRLF or LF line ends, 0x1A ends the text) and hands its text over in
// parts, and gets the layout back at the end. Which text of the language
// file a caption shows is the registry's business (masks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"

namespace cnc {

// Longest line of a mask file, without its line end.
constexpr size_t MASK_LINE_MAX = 80;

// A caption: a text that may come from the language file.
struct MaskCaption {
  int16_t column = 0;
  int16_t row = 0;
  int16_t length = 0;   // at most this many characters are shown
  int16_t group = -1;   // text reference; -1 none
  int16_t index = -1;
  std::string text;
};

// A label: a plain text.
struct MaskLabel {
  int16_t column = 0;
  int16_t row = 0;
  std::string text;
};

// An input field: its record (empty value, start mode START_AT_BEGIN, the
// other members as a new record has them) and its default text, at most
// field_width(field) characters.
struct MaskField {
  std::string default_text;
  FieldRecord field;
};

// What a mask file describes, every coordinate in screen cells (the
// window's left column and top row added).
struct MaskLayout {
  std::vector<uint16_t> exit_keys;
  int16_t left = 0, right = 0, top = 0, bottom = 0;
  int16_t foreground = 0, background = 0;
  std::vector<int16_t> tab_order;  // entry i: field number (1..F) at position i + 1
  std::vector<MaskField> fields;
  std::vector<MaskCaption> captions;  // their literal texts, cut to their length
  std::vector<MaskLabel> labels;
};

class MaskFileReader {
 public:
  // Takes the next part of the file's text ("\n" ends a line). A part may
  // end anywhere, inside a line too; the reader keeps what it needs of it.
  void feed(std::string_view text);
  // True once the text has broken the format: nothing that follows can
  // mend it, so the caller may stop reading.
  bool failed() const { return !ok_; }
  // The end of the file: the layout, or nothing when the text broke the
  // format or ended early. A last line without a line end counts as a
  // line. The reader is then ready for the next file.
  std::optional<MaskLayout> finish();

 private:
  // The line the file holds next in each section.
  enum class Step : uint8_t {
    key_count,
    key,
    rectangle,
    field_count,
    field,
    tab_order,
    caption_count,
    caption,
    label_count,
    label,
    done,  // only blank lines may follow
  };

  void take_line(std::string_view line);
  // Starts a section of count items at step, or goes on to next when it
  // has none.
  void start_section(int count, Step step, Step next);
  // One item of the section is complete: the next one, or next.
  void item_done(Step next);
  int number(std::string_view line);
  int number_in(std::string_view line, int lo, int hi);
  void fail() { ok_ = false; }

  MaskLayout mask_;
  MaskField field_;      // the field being read
  MaskCaption caption_;  // the caption being read
  MaskLabel label_;      // the label being read
  std::string line_;     // the start of a line whose end has not come yet
  Step step_ = Step::key_count;
  int count_ = 0;  // items of the current section
  int item_ = 0;   // items of it read so far
  int part_ = 0;   // lines of the current item (or rectangle) read so far
  bool ok_ = true;
};

}  // namespace cnc
