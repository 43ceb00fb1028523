/*
 * Turns tool records into text and back, checks them, and keeps a MAX tool holding the largest
 * measures found in a record file. Writing goes through a RecordWriter that validates tools under
 * number keys before tool_write forms the text; reading passes the stored bytes to tool_read.
 * tool_store and tool_delete recompute MAX inside the same RecordChange as the edit, so it is
 * computed from the edited records. tool_put and tool_replace leave MAX alone, so tool_update_max
 * has to follow them when it must be current.
 */
#include "common/tool.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/screen.h"

namespace cnc {

namespace {

// The first line of a record: as fgets reads it into a 30-byte buffer.
constexpr size_t NAME_LINE_MAX = 29;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Six decimals, whatever the locale.
void append_fixed(std::string& out, double v) {
  // The longest finite double needs 309 digits, a sign, a point and six decimals, 317 characters,
  // so the buffer suffices. tool_write refuses infinities and NaN beforehand.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

// Reads numbers from the bytes of a record as scanf's %d and %lf do, never
// past the end.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // %d into a 16-bit int: the digits are taken modulo 2^16.
  bool scan_int(int16_t& out) {
    // pos_ moves past the number only on success; a failed scan leaves out unchanged.
    skip_space();
    size_t i = pos_;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    if (i >= text_.size() || !is_digit(text_[i])) return false;
    uint16_t v = 0;
    for (; i < text_.size() && is_digit(text_[i]); ++i) {
      // Unsigned arithmetic makes the wrap well defined: 70000 ends as 70000 - 65536 = 4464.
      v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(text_[i] - '0'));
    }
    if (negative) v = static_cast<uint16_t>(0u - v);
    out = static_cast<int16_t>(v);
    pos_ = i;
    return true;
  }

  // %lf: decimal digits with an optional point and exponent.
  bool scan_double(double& out) {
    skip_space();
    size_t i = pos_;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    const bool digit_first = i < text_.size() && is_digit(text_[i]);
    const bool point_first =
        i + 1 < text_.size() && text_[i] == '.' && is_digit(text_[i + 1]);
    // This keeps out "inf" and "nan", which from_chars would accept. The sign is taken by hand
    // above because from_chars refuses a leading plus.
    if (!digit_first && !point_first) return false;
    double v = 0;
    const char* first = text_.data() + i;
    auto r = std::from_chars(first, text_.data() + text_.size(), v, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    out = negative ? -v : v;
    pos_ = static_cast<size_t>(r.ptr - text_.data());
    return true;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool is_tool_number_key(std::string_view key) { return key != TOOL_ZERO_KEY && key != TOOL_MAX_KEY; }

// The record writer of a tool: a tool under a tool number must be valid.
RecordWriter writer_of(std::string_view key, const ToolRecord& tool) {
  // The check is decided now, but the tool is captured by reference, so it must outlive the
  // returned writer.
  const bool check = is_tool_number_key(key);
  return [check, &tool](std::string& out) {
    if (check && tool_validate(tool) != ToolCheck{}) return TOOL_INVALID;
    return tool_write(tool, out);
  };
}

int store(RecordFile* file, std::string_view key, const ToolRecord& tool, bool replace) {
  const RecordWriter writer = writer_of(key, tool);
  return replace ? record_file_replace(file, key, writer) : record_file_put(file, key, writer);
}

// Recomputes the MAX tool over the records the change sees and stores it.
int store_max(RecordChange& change) {
  ToolRecord max = tool_max_start();
  const int count = record_change_count(change);
  std::string key;
  for (int i = 0; i < count; ++i) {
    // The old MAX record is skipped; otherwise its values would feed back and MAX could never
    // shrink after a tool is deleted.
    if (record_change_key_at(change, i, key) != RECORD_OK || key == TOOL_MAX_KEY) continue;
    ToolRecord t;
    if (record_change_get(change, key, [&](std::string_view record) { return tool_read(t, record); }) != 0) {
      continue;
    }
    // Each measure is maximised separately, so MAX may combine values of different tools.
    max.first_length = std::max(max.first_length, t.first_length);
    // A second length counts only when it is shorter than the first. Tools with first and second
    // lengths 120/120 and 100/80 give 120 and 80, not 120 and 120.
    if (t.second_length < t.first_length) {
      max.second_length = std::max(max.second_length, t.second_length);
    }
    max.second_radius = std::max(max.second_radius, t.second_radius);
    max.first_radius = std::max(max.first_radius, t.first_radius);
  }
  return record_change_replace(change, TOOL_MAX_KEY, writer_of(TOOL_MAX_KEY, max));
}

}  // namespace

ToolRecord tool_zero() {
  ToolRecord t;
  t.kind = 3;
  t.name = "Nullwerkzeug";
  return t;
}

ToolRecord tool_max_start() {
  ToolRecord t;
  t.kind = 3;
  t.name = "MAX-Werkzeug";
  return t;
}

// On failure out is left empty. The order of the numbers must match tool_read, which tells them
// apart by position alone.
int tool_write(const ToolRecord& tool, std::string& out) {
  out.clear();
  // A line feed would end the name line early, and a NUL would cut the name short on reading.
  if (tool.name.size() > TOOL_NAME_MAX || tool.name.find('\n') != std::string::npos ||
      tool.name.find('\0') != std::string::npos) {
    return TOOL_NOT_WRITABLE;
  }
  const double measures[] = {tool.first_length, tool.second_length, tool.second_radius,
                             tool.first_radius};
  for (double m : measures) {
    if (!std::isfinite(m)) return TOOL_NOT_WRITABLE;
  }
  out = tool.name;
  out += '\n';
  out += std::to_string(tool.kind);
  out += ' ';
  out += std::to_string(tool.radius_code);
  for (double m : measures) {
    out += ' ';
    append_fixed(out, m);
  }
  out += '\n';
  return 0;
}

// Returns 0 even for a short or malformed record: reading stops at the first bad number, and the
// remaining fields keep what the caller had in them.
int tool_read(ToolRecord& tool, std::string_view record) {
  size_t n = std::min(record.size(), NAME_LINE_MAX);
  const size_t line_feed = record.substr(0, n).find('\n');
  if (line_feed != std::string_view::npos) n = line_feed + 1;
  if (n == 0) return 0;  // nothing to read
  std::string_view line = record.substr(0, n);
  line = line.substr(0, line.find('\0'));  // the line as a C string
  if (!line.empty()) line.remove_suffix(1);
  tool.name = std::string(line);

  // Numbers start right after the bytes taken as the name line, even where a NUL shortened the
  // name.
  Scanner in(record.substr(n));
  if (!in.scan_int(tool.kind) || !in.scan_int(tool.radius_code)) return 0;
  double* measures[] = {&tool.first_length, &tool.second_length, &tool.second_radius,
                        &tool.first_radius};
  for (double* m : measures) {
    if (!in.scan_double(*m)) return 0;
  }
  return 0;
}

// Normalises typed text to a three-digit key: " 7" becomes "007" and "12x" becomes "012", while
// "abc", "-5" and "1000" all become "001". The MAX key passes unchanged.
void tool_number_key(std::string& text) {
  if (text == TOOL_MAX_KEY) return;
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long number = 1;
  if (i < text.size() && is_digit(text[i])) {
    number = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // The cap also keeps long input from overflowing where long has 32 bits.
      number = std::min(number * 10 + (text[i] - '0'), 1000000L);  // far out of range stays so
    }
    if (negative) number = -number;
  }
  if (number < 0 || number > 999) number = 1;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03ld", number);
  text = buf;
}

// The first failing check decides the result. The comparisons between measures come last, when the
// ranges already hold: first length 100 with second length 120 gives {2, 9}, while equal lengths
// pass.
ToolCheck tool_validate(const ToolRecord& t) {
  // Written so that a NaN fails every range check.
  if (t.kind != 3 && t.kind != 4) return {6, 7};
  if (!(t.second_radius >= 0.5 && t.second_radius <= 100)) return {5, 6};
  if (!(t.first_radius >= 0.5 && t.first_radius <= 100)) return {4, 5};
  if (!(t.first_length >= 1 && t.first_length < 1000)) return {3, 4};
  if (!(t.second_length >= 1 && t.second_length < 1000)) return {2, 3};
  if (t.second_length > t.first_length) return {2, 9};
  if (t.first_radius < t.second_radius) return {4, 10};
  return {0, 0};
}

// Radii 10 and 10.0005 count as equal and give 1; 10 and 10.01 give 2. tool_write stores the
// record's radius_code as it is, so the caller must assign this result.
int16_t tool_radius_code(const ToolRecord& tool) {
  return std::fabs(tool.first_radius - tool.second_radius) < 0.001 ? 1 : 2;
}

int tool_put(RecordFile* file, std::string_view key, const ToolRecord& tool) {
  return store(file, key, tool, false);
}

int tool_replace(RecordFile* file, std::string_view key, const ToolRecord& tool) {
  return store(file, key, tool, true);
}

int tool_get(RecordFile* file, std::string_view key, ToolRecord& tool) {
  return record_file_get(file, key, [&](std::string_view record) { return tool_read(tool, record); });
}

// Reserved keys are refused before the file is touched. Replacing first looks the key up, so an
// absent tool yields RECORD_NOT_FOUND; MAX is recomputed only after the edit succeeded.
int tool_store(RecordFile* file, std::string_view key, const ToolRecord& tool, ToolStore how) {
  if (!is_tool_number_key(key)) return TOOL_RESERVED_KEY;
  return record_file_change(file, [&](RecordChange& change) {
    const int r = how == ToolStore::add ? record_change_put(change, key, writer_of(key, tool))
                  : record_change_find(change, key) != RECORD_OK
                      ? RECORD_NOT_FOUND
                      : record_change_replace(change, key, writer_of(key, tool));
    return r != RECORD_OK ? r : store_max(change);
  });
}

// MAX is recomputed after the deletion, so the deleted tool no longer counts.
int tool_delete(RecordFile* file, std::string_view key) {
  if (!is_tool_number_key(key)) return TOOL_RESERVED_KEY;
  return record_file_change(file, [&](RecordChange& change) {
    const int r = record_change_delete(change, key);
    return r != RECORD_OK ? r : store_max(change);
  });
}

// A failure is shown on the screen as well as returned; the other operations here only return it.
int tool_update_max(RecordFile* file) {
  const int r = record_file_change(file, store_max);
  if (r != RECORD_OK) screen_write(10, 22, TOOL_MAX_FAILED_TEXT, 50);
  return r;
}

}  // namespace cnc
