// The mask file reader: one line at a time through the sections of the
// format, each line checked as it comes.
#include "common/mask_file.h"
#include "common/strutil.h"

#include <algorithm>
#include <utility>

namespace cnc {
namespace {

// The largest int16_t. A count within it keeps each field number of the tab order storable in 16
// bits.
constexpr int kMaxCount = 32767;
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// number() lets values up to 65535 through, so the upper half wraps to negative: 65535 becomes -1.
int16_t to16(int value) { return static_cast<int16_t>(value); }

// The file gives positions relative to the mask's top left corner, the record keeps them absolute:
// with left 10, column 3 becomes 13. It adds in place, so it may run only once on a layout.
void make_absolute(MaskLayout& mask) {
  for (MaskField& node : mask.fields) {
    node.field.column = to16(node.field.column + mask.left);
    node.field.row = to16(node.field.row + mask.top);
  }
  for (MaskCaption& c : mask.captions) {
    c.column = to16(c.column + mask.left);
    c.row = to16(c.row + mask.top);
  }
  for (MaskLabel& l : mask.labels) {
    l.column = to16(l.column + mask.left);
    l.row = to16(l.row + mask.top);
  }
}

}  // namespace

// Text may come in pieces of any size. A line split over two calls gathers in line_: "ab" and then
// "c\n" are taken as the one line "abc".
void MaskFileReader::feed(std::string_view text) {
  size_t at = 0;
  while (ok_ && at < text.size()) {
    // After the last item only blanks and empty lines may follow; anything else refuses the whole
    // file.
    if (step_ == Step::done) {
      if (text.find_first_not_of(kBlanks, at) != std::string_view::npos) fail();
      return;
    }
    const size_t end = text.find('\n', at);
    const std::string_view part = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Checked before appending, so input without a newline cannot grow line_ past the limit.
    if (line_.size() + part.size() > MASK_LINE_MAX) {
      fail();
      return;
    }
    line_.append(part);
    if (end == std::string_view::npos) return;
    take_line(line_);
    line_.clear();
    at = end + 1;
  }
}

// Gives the layout only when the last section is complete; a file that ends in the middle gives
// nothing. The reader starts afresh afterwards and can take another file.
std::optional<MaskLayout> MaskFileReader::finish() {
  // The last line may lack its newline, so what is left in line_ still counts as a line.
  if (ok_ && step_ != Step::done && !line_.empty()) take_line(line_);
  std::optional<MaskLayout> result;
  if (ok_ && step_ == Step::done) {
    make_absolute(mask_);
    result = std::move(mask_);
  }
  *this = MaskFileReader();
  return result;
}

// A number line: blanks and tabs, an optional sign, the digits; anything
// after them ignored; no digits read as 0. It must fit 16 bits (signed or
// unsigned), else the format is broken.
int MaskFileReader::number(std::string_view line) {
  // Example: " -12 abc" gives -12, while an empty line or a lone sign gives 0.
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Tested after each digit, so value stays far from overflowing however many digits follow.
    if (value > 65535) {
      fail();
      return 0;
    }
  }
  if (negative) value = -value;
  // The digit loop lets 40000 pass with either sign; the negative side ends at -32768 and is
  // refused here.
  if (value < -32768) {
    fail();
    return 0;
  }
  return static_cast<int>(value);
}

// A number within lo..hi, else the format is broken.
int MaskFileReader::number_in(std::string_view line, int lo, int hi) {
  const int n = number(line);
  if (ok_ && (n < lo || n > hi)) fail();
  return ok_ ? n : 0;
}

// A section with a count of 0 has no lines, so the reader goes straight on to next.
void MaskFileReader::start_section(int count, Step step, Step next) {
  count_ = count;
  item_ = 0;
  part_ = 0;
  step_ = count > 0 ? step : next;
}

// After the last item the counters are cleared and next is entered; until then the same step takes
// the next item.
void MaskFileReader::item_done(Step next) {
  part_ = 0;
  if (++item_ == count_) start_section(0, next, next);
}

// Each line moves the reader on by one part. step_ names the section, item_ the item in it and
// part_ the line within an item, so half-read items survive between calls.
void MaskFileReader::take_line(std::string_view line) {
  // Texts are C strings in the suite's data: a zero byte ends one.
  line = line.substr(0, line.find('\0'));
  switch (step_) {
    case Step::key_count:
      start_section(number_in(line, 0, kMaxCount), Step::key, Step::rectangle);
      break;
    case Step::key:
      mask_.exit_keys.push_back(static_cast<uint16_t>(number(line)));
      item_done(Step::rectangle);
      break;
    case Step::rectangle: {
      // Six lines in this order; part_ is 0 on entry because start_section or item_done cleared
      // it.
      int16_t* const members[] = {&mask_.left, &mask_.right, &mask_.top, &mask_.bottom, &mask_.foreground,
                                  &mask_.background};
      *members[part_] = to16(number(line));
      if (++part_ == 6) step_ = Step::field_count;
      break;
    }
    case Step::field_count:
      // With no fields there are no tab order lines either, so both sections are skipped.
      start_section(number_in(line, 0, kMaxCount), Step::field, Step::caption_count);
      break;
    case Step::field: {
      FieldRecord& f = field_.field;
      switch (part_++) {
        case 0: field_.default_text = std::string(line); break;
        case 1: f.column = to16(number(line)); break;
        case 2: f.row = to16(number(line)); break;
        case 3: f.length = to16(number_in(line, 0, kMaxCount - 1)); break;
        case 4: f.sign = to16(number_in(line, 0, 1)); break;
        case 5: f.flags = static_cast<uint16_t>(number(line)); break;
        default:
          f.fill = static_cast<uint16_t>(number(line));
          f.start_mode = START_AT_BEGIN;
          // The default text comes before length and sign in the file, so it can be cut only now
          // that both are known.
          field_.default_text = cut(field_.default_text, field_width(f));
          // Leaves field_ empty, so nothing of this field carries over into the next.
          mask_.fields.push_back(std::exchange(field_, MaskField{}));
          part_ = 0;
          // The tab order follows, one line for each field: count_ stays.
          if (++item_ == count_) {
            item_ = 0;
            step_ = Step::tab_order;
          }
          break;
      }
      break;
    }
    case Step::tab_order:
      // The bounds let mask_show_values and the editor use number - 1 as an index into fields. A
      // number may occur twice.
      mask_.tab_order.push_back(to16(number_in(line, 1, count_)));
      item_done(Step::caption_count);
      break;
    case Step::caption_count:
      start_section(number_in(line, 0, kMaxCount), Step::caption, Step::label_count);
      break;
    case Step::caption:
      switch (part_++) {
        case 0: caption_.column = to16(number(line)); break;
        case 1: caption_.row = to16(number(line)); break;
        case 2: caption_.length = to16(number_in(line, 0, kMaxCount)); break;
        case 3: caption_.group = to16(number(line)); break;
        case 4: caption_.index = to16(number(line)); break;
        default:
          // The text is the last line of a caption, so its length is already known here.
          caption_.text = cut(line, caption_.length);
          mask_.captions.push_back(std::exchange(caption_, MaskCaption{}));
          item_done(Step::label_count);
          break;
      }
      break;
    case Step::label_count:
      start_section(number_in(line, 0, kMaxCount), Step::label, Step::done);
      break;
    case Step::label:
      switch (part_++) {
        case 0: label_.column = to16(number(line)); break;
        case 1: label_.row = to16(number(line)); break;
        default:
          label_.text = std::string(line);
          mask_.labels.push_back(std::exchange(label_, MaskLabel{}));
          item_done(Step::done);
          break;
      }
      break;
    case Step::done:
      break;
  }
}

}  // namespace cnc
