// NC format definition: reading the file into the format record.
#include "nctools/format.h"

#include <charconv>
#include <new>
#include <optional>

#include "common/strutil.h"
#include "host/file.h"
#include "host/text_file.h"
#include "nctools/testing.h"

namespace nc {
namespace {

FormatRecord g_record;

// The file's lines, whole however long, stripped of white space at both
// ends, empty lines left out. False when the file cannot be opened or read.
bool read_lines(std::string_view path, std::vector<std::string>& lines) {
  host::File file = host::File::open(path, host::Mode::read);
  if (!file) return false;
  host::TextLineReader reader(file, host::LineRules{});
  host::TextLine line;
  while (reader.next(line)) {
    const std::string_view text = cnc::stripped(line.text);
    if (!text.empty()) lines.emplace_back(text);
  }
  // A read error looks like the end of the file to the reader: the lines
  // read so far are not the whole definition.
  return !reader.failed();
}

// The comma-separated fields of a line, each stripped.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t from = 0;
  for (;;) {
    size_t comma = line.find(',', from);
    fields.push_back(cnc::stripped(line.substr(from, comma == std::string_view::npos ? comma : comma - from)));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return fields;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with an optional sign, within [low, high].
std::optional<long> integer_field(std::string_view text, long low, long high) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A decimal number: optional sign, digits with at most one point, at least
// one digit. No exponents, no "inf" or "nan".
std::optional<double> decimal_field(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view body = text.substr(i);
  int digits = 0, points = 0;
  for (char c : body) {
    if (is_digit(c)) ++digits;
    else if (c == '.') ++points;
    else return std::nullopt;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                   std::chars_format::fixed);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

// One character standing alone in a field.
std::optional<uint8_t> character_field(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  return static_cast<uint8_t>(text[0]);
}

// Reads the whole definition from its lines; false when they do not
// follow the form.
bool parse(const std::vector<std::string>& lines, FormatRecord& record) {
  size_t at = 0;
  auto next = [&]() -> const std::string* { return at < lines.size() ? &lines[at++] : nullptr; };

  const std::string* line = next();
  if (!line) return false;
  auto header = fields_of(*line);
  if (header.size() != 2) return false;
  auto h1 = character_field(header[0]), h2 = character_field(header[1]);
  if (!h1 || !h2) return false;
  record.header1 = *h1;
  record.header2 = *h2;

  line = next();
  if (!line || line->size() > static_cast<size_t>(WORD_CHARACTERS)) return false;
  for (char c : *line)
    if (cnc::is_white(c) || c == '\0') return false;
  for (size_t i = 0; i < line->size(); ++i) record.word_chars[i] = (*line)[i];

  while ((line = next())) {
    auto f = fields_of(*line);
    if (f.size() != 6) return false;
    auto letter = character_field(f[0]);
    auto sign = integer_field(f[1], 0, FORMAT_DIGITS_MAX);
    auto integer = integer_field(f[2], 0, FORMAT_DIGITS_MAX);
    auto decimal = integer_field(f[3], 0, FORMAT_DIGITS_MAX);
    auto flags = integer_field(f[4], -32768, 65535);
    auto blocks = integer_field(f[5], 0, 32767);
    if (!letter || !sign || !integer || !decimal || !flags || !blocks) return false;
    AddressEntry entry;
    entry.letter = *letter;
    entry.sign_width = static_cast<uint16_t>(*sign);
    entry.integer_digits = static_cast<uint16_t>(*integer);
    entry.decimal_digits = static_cast<uint16_t>(*decimal);
    entry.width = static_cast<uint16_t>(*sign + *integer + *decimal + (*decimal > 0 ? 1 : 0));
    entry.flags = static_cast<uint16_t>(*flags);
    for (long b = 0; b < *blocks; ++b) {
      RangeBlock block;
      line = next();
      if (!line || line->size() > RANGE_NAME_MAX || line->find(',') != std::string::npos) return false;
      block.name = *line;
      // 'min,max' lines until the line with the position value.
      for (;;) {
        line = next();
        if (!line) return false;  // cut off before its position value
        auto values = fields_of(*line);
        if (values.size() == 2) {
          auto low = decimal_field(values[0]), high = decimal_field(values[1]);
          if (!low || !high) return false;
          block.minima.push_back(*low);
          block.maxima.push_back(*high);
          continue;
        }
        if (values.size() != 1) return false;
        auto position = decimal_field(values[0]);
        if (!position || *position <= -32769.0 || *position >= 32768.0) return false;
        block.position = static_cast<int16_t>(*position);  // truncated towards 0
        break;
      }
      entry.ranges.push_back(std::move(block));
    }
    record.entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

int load_format_definition(std::string_view path) {
  g_record = FormatRecord();
  try {
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) return FORMAT_NOT_LOADED;
    FormatRecord record;
    if (!parse(lines, record)) return FORMAT_NOT_LOADED;
    g_record = std::move(record);
    return FORMAT_LOADED;
  } catch (const std::bad_alloc&) {
    // The program decides how to end; the record stays empty.
    g_record = FormatRecord();
    return FORMAT_NO_MEMORY;
  }
}

const FormatRecord& format_record() { return g_record; }

const AddressEntry* find_address_entry(uint8_t letter) {
  for (auto it = g_record.entries.rbegin(); it != g_record.entries.rend(); ++it)
    if (it->letter == letter) return &*it;
  return nullptr;
}

void format_reset() { g_record = FormatRecord(); }

}  // namespace nc
