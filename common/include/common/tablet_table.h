// The tablet table: which field of the overlay sheet gives which key.
//
// A text file (table.dat by default), lines of at most 199 characters:
//
//   >passer,X1,Y1,X2,Y2            first line: the reference rectangle in
//                                  tablet units (the text before the first
//                                  comma is not used; corners given in the
//                                  wrong order are swapped)
//   * ...                          a comment
//   name,code,kind,x1,y1,x2,y2     a field: code the decimal key code, kind
//                                  the first character of the third part,
//                                  the corners in thousandths of the
//                                  reference rectangle
//
// Parts are separated by commas, blanks after a comma are skipped, a
// missing number counts as 0. Further lines starting with ">" are skipped.
// A field is converted to tablet units as it is read, with single-precision
// factors as the tablets' drivers always computed them:
//   sx = (X2 - X1) * 0.001, field x = trunc(x * sx) + X1 (y the same way).
// A field is ignored when one of its four numbers is -4711 (a field the
// setup program has not taught yet), or when a converted corner lies
// outside -32768..32767 (it could not be stored, and would turn up
// somewhere else on the sheet). A line longer than 199 characters is
// skipped whole, and the rest of the table is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cnc {

// One field of the overlay, in tablet units.
struct TabletField {
  char kind = 0;  // 's' shift, 'r' repeat, 'p' shifted cursor, others once
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint16_t code = 0;
  bool contains(int16_t x, int16_t y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
  bool operator==(const TabletField&) const = default;
};

// The reference rectangle, corners in ascending order.
struct TabletReference {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const TabletReference&) const = default;
};

// Results of reading a table, as tablet_open gives them.
constexpr int TABLET_TABLE_OK = 0;
constexpr int TABLET_TABLE_UNREADABLE = 1;  // cannot be opened (or read)
constexpr int TABLET_TABLE_NO_REFERENCE = 2;  // the first line does not start with ">"
constexpr int TABLET_TABLE_EMPTY = 3;

// The longest line of a table, without its line end.
constexpr size_t TABLET_TABLE_LINE_MAX = 199;

// The reference rectangle of a first line (which starts with ">").
TabletReference tablet_reference_line(std::string_view line);
// The field of a field line, converted with the reference rectangle;
// nothing for a line that gives no field (a -4711 corner, a corner out of
// range). Comment and reference lines are the caller's to skip.
std::optional<TabletField> tablet_field_line(std::string_view line, const TabletReference& ref);

// Reads the lines of a table into fields: a TABLET_TABLE_* result.
class TabletTableReader {
 public:
  // Takes the next line (without its line end).
  void line(std::string_view text);
  // TABLET_TABLE_OK, _EMPTY (no line came) or _NO_REFERENCE.
  int result() const;
  const std::vector<TabletField>& fields() const { return fields_; }
  std::vector<TabletField> take_fields() { return std::move(fields_); }
  const TabletReference& reference() const { return reference_; }

 private:
  bool first_ = true;
  bool reference_seen_ = false;
  TabletReference reference_;
  std::vector<TabletField> fields_;
};

// Reads the table file (a DOS path): a TABLET_TABLE_* result, and on
// success its fields in file order.
int tablet_table_read(std::string_view name, std::vector<TabletField>& fields);

}  // namespace cnc
