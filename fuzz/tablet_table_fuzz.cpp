// Reads arbitrary bytes as a tablet table and checks the result against a
// plain reading of the same bytes: lines split at LF (a CR before it
// dropped), the text ended by a 0x1A byte, lines longer than 199
// characters skipped whole, the first line the reference, comment and
// further reference lines skipped. Every field kept must lie on the
// 16-bit sheet and none may come from a -4711 line: a second, plain
// reading of each field line gives the same fields.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/tablet_table.h"
#include "fuzz_check.h"
#include "fuzz_file.h"

namespace {

std::vector<std::string> reference_lines(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && data[i] != 0x1A; ++i) text.push_back(static_cast<char>(data[i]));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// A number as the table gives it: blanks, a sign, digits; beyond 32 bits it
// stays at the limit.
int64_t reference_number(const std::string& part) {
  size_t i = part.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  int sign = 1;
  if (part[i] == '-' || part[i] == '+') sign = part[i++] == '-' ? -1 : 1;
  int64_t value = 0;
  while (i < part.size() && part[i] >= '0' && part[i] <= '9') {
    value = std::min<int64_t>(value * 10 + (part[i++] - '0'), INT32_MAX);
  }
  return sign * value;
}

std::optional<cnc::TabletField> reference_field(std::string line, const cnc::TabletReference& ref) {
  line = line.substr(0, line.find('\0'));
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    parts.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  parts.resize(7);
  for (size_t i = 1; i < parts.size(); ++i) {
    size_t blank = parts[i].find_first_not_of(" \t");
    parts[i] = blank == std::string::npos ? "" : parts[i].substr(blank);
  }
  int64_t n[4];
  for (int i = 0; i < 4; ++i) {
    n[i] = reference_number(parts[3 + i]);
    if (n[i] == -4711) return std::nullopt;
  }
  float sx = static_cast<float>((static_cast<int64_t>(ref.x2) - ref.x1) * 0.001);
  float sy = static_cast<float>((static_cast<int64_t>(ref.y2) - ref.y1) * 0.001);
  int64_t c[4];
  for (int i = 0; i < 4; ++i) {
    float scaled = static_cast<float>(n[i]) * (i % 2 == 0 ? sx : sy);
    double whole = std::trunc(static_cast<double>(scaled)) + (i % 2 == 0 ? ref.x1 : ref.y1);
    if (whole < -32768 || whole > 32767) return std::nullopt;
    c[i] = static_cast<int64_t>(whole);
  }
  cnc::TabletField f;
  f.code = static_cast<uint16_t>(reference_number(parts[1]));
  f.kind = parts[2].empty() ? '\0' : parts[2][0];
  f.x1 = static_cast<int16_t>(c[0]);
  f.y1 = static_cast<int16_t>(c[1]);
  f.x2 = static_cast<int16_t>(c[2]);
  f.y2 = static_cast<int16_t>(c[3]);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  std::vector<cnc::TabletField> fields;
  int result = cnc::tablet_table_read(path, fields);

  std::vector<std::string> lines = reference_lines(data, size);
  int expected = cnc::TABLET_TABLE_OK;
  if (lines.empty()) {
    expected = cnc::TABLET_TABLE_EMPTY;
  } else if (lines[0].size() > cnc::TABLET_TABLE_LINE_MAX || lines[0].empty() || lines[0][0] != '>') {
    expected = cnc::TABLET_TABLE_NO_REFERENCE;
  }
  FUZZ_CHECK(result == expected);
  if (result != cnc::TABLET_TABLE_OK) {
    FUZZ_CHECK(fields.empty());
    std::remove(path.c_str());
    return 0;
  }

  cnc::TabletReference ref = cnc::tablet_reference_line(lines[0]);
  FUZZ_CHECK(ref.x1 <= ref.x2 && ref.y1 <= ref.y2);
  std::vector<cnc::TabletField> reference;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() > cnc::TABLET_TABLE_LINE_MAX) continue;
    if (!line.empty() && (line[0] == '*' || line[0] == '>')) continue;
    if (auto f = reference_field(line, ref)) reference.push_back(*f);
  }
  FUZZ_CHECK(fields == reference);
  // Reading the same file again gives the same fields.
  std::vector<cnc::TabletField> again;
  FUZZ_CHECK(cnc::tablet_table_read(path, again) == result && again == fields);
  std::remove(path.c_str());
  return 0;
}
