// Tablet tables.
#include "common/tablet_table.h"

#include <cmath>
#include <limits>
#include <utility>

#include "host/file.h"
#include "host/text_file.h"

namespace cnc {
namespace {

// The mark of a corner the setup program has not taught.
constexpr int32_t UNTAUGHT = -4711;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a line, one after the other: separated by commas, blanks
// after a comma skipped. A part that is not there reads as empty.
class Parts {
 public:
  explicit Parts(std::string_view line) : rest_(line.substr(0, line.find('\0'))) {}

  std::string_view next() {
    if (done_) return {};
    size_t comma = rest_.find(',');
    std::string_view part = rest_.substr(0, comma);
    if (comma == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(comma + 1);
      while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
    }
    return part;
  }

  // The number a part begins with: an optional sign and digits, 0 when
  // there are none. Far too long numbers stop at the limits of 32 bits,
  // where every conversion falls outside the sheet.
  int32_t number() {
    std::string_view part = next();
    size_t i = 0;
    while (i < part.size() && is_blank(part[i])) ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '-' || part[i] == '+')) negative = part[i++] == '-';
    int64_t value = 0;
    for (; i < part.size() && is_digit(part[i]); ++i) {
      value = value * 10 + (part[i] - '0');
      if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(negative ? -value : value);
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// trunc(value * scale) + origin, when it fits a 16-bit corner.
std::optional<int16_t> convert(int32_t value, float scale, int32_t origin) {
  double scaled = std::trunc(static_cast<double>(static_cast<float>(value) * scale));
  double corner = scaled + origin;
  if (!(corner >= std::numeric_limits<int16_t>::min() && corner <= std::numeric_limits<int16_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int16_t>(corner);
}

}  // namespace

TabletReference tablet_reference_line(std::string_view line) {
  Parts parts(line);
  parts.next();  // ">passer": not used
  TabletReference ref;
  ref.x1 = parts.number();
  ref.y1 = parts.number();
  ref.x2 = parts.number();
  ref.y2 = parts.number();
  if (ref.x1 > ref.x2) std::swap(ref.x1, ref.x2);
  if (ref.y1 > ref.y2) std::swap(ref.y1, ref.y2);
  return ref;
}

std::optional<TabletField> tablet_field_line(std::string_view line, const TabletReference& ref) {
  Parts parts(line);
  parts.next();  // the name: not used
  TabletField field;
  field.code = static_cast<uint16_t>(parts.number());
  std::string_view kind = parts.next();
  field.kind = kind.empty() ? '\0' : kind.front();
  int32_t corners[4];
  for (int32_t& c : corners) {
    c = parts.number();
    if (c == UNTAUGHT) return std::nullopt;
  }
  // The factors in single precision, from a product in double, as C
  // computed (X2 - X1) * 0.001 and stored it in a float.
  float sx = static_cast<float>((static_cast<double>(ref.x2) - ref.x1) * 0.001);
  float sy = static_cast<float>((static_cast<double>(ref.y2) - ref.y1) * 0.001);
  auto x1 = convert(corners[0], sx, ref.x1), y1 = convert(corners[1], sy, ref.y1);
  auto x2 = convert(corners[2], sx, ref.x1), y2 = convert(corners[3], sy, ref.y1);
  if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
  field.x1 = *x1;
  field.y1 = *y1;
  field.x2 = *x2;
  field.y2 = *y2;
  return field;
}

void TabletTableReader::line(std::string_view text) {
  bool first = std::exchange(first_, false);
  if (text.size() > TABLET_TABLE_LINE_MAX) return;  // skipped whole (a first line so long has no reference)
  if (first) {
    if (text.empty() || text.front() != '>') return;
    reference_seen_ = true;
    reference_ = tablet_reference_line(text);
    return;
  }
  if (!reference_seen_) return;
  if (!text.empty() && (text.front() == '*' || text.front() == '>')) return;  // comment, further reference
  if (auto field = tablet_field_line(text, reference_)) fields_.push_back(*field);
}

int TabletTableReader::result() const {
  if (first_) return TABLET_TABLE_EMPTY;
  return reference_seen_ ? TABLET_TABLE_OK : TABLET_TABLE_NO_REFERENCE;
}

int tablet_table_read(std::string_view name, std::vector<TabletField>& fields) {
  fields.clear();
  host::File file = host::File::open(name, host::Mode::read);
  if (!file) return TABLET_TABLE_UNREADABLE;
  // One character more than a line may have tells a longer line, which is
  // skipped whole.
  host::TextLineReader lines(file, host::LineRules{.keep = TABLET_TABLE_LINE_MAX + 1});
  TabletTableReader reader;
  host::TextLine line;
  while (lines.next(line)) {
    reader.line(line.text);
    if (reader.result() == TABLET_TABLE_NO_REFERENCE) break;  // nothing more to learn
  }
  if (lines.failed()) return TABLET_TABLE_UNREADABLE;
  int result = reader.result();
  if (result == TABLET_TABLE_OK) fields = reader.take_fields();
  return result;
}

}  // namespace cnc
