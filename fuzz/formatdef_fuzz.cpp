// Reads arbitrary bytes as a format definition and checks what must always
// hold:
//  - a refused file leaves the record empty;
//  - a file that is read gives a record within the limits (widths worked
//    out from the digits, ranges in pairs, names of 1 to 3 characters,
//    word characters without white space), and find_address_entry gives the
//    last entry of each letter;
//  - the record written out again in the plain form reads back the same.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/strutil.h"
#include "fuzz_file.h"
#include "nctools/format.h"
#include "nctools/testing.h"
#include "fuzz_check.h"

namespace {

// Shortest decimal text that parses back to exactly the same double, so the limits can be compared
// with == after the round trip. The fixed form keeps exponents out of the definition; even the
// largest or smallest double needs fewer than 400 characters in it.
std::string number(double v) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  FUZZ_CHECK(ec == std::errc());
  return std::string(buffer, end);
}

// The total width of an entry is left out, because loading works it out from the digit counts. The
// first two lines end in CRLF and the rest in a bare LF, so the reader meets both line ends.
std::string write_out(const nc::FormatRecord& r) {
  std::string out;
  out += static_cast<char>(r.header1);
  out += ',';
  out += static_cast<char>(r.header2);
  out += "\r\n";
  out += r.word_chars;
  out += "\r\n";
  for (const nc::AddressEntry& e : r.entries) {
    out += static_cast<char>(e.letter);
    out += "," + std::to_string(e.sign_width) + "," + std::to_string(e.integer_digits) + "," +
           std::to_string(e.decimal_digits) + "," + std::to_string(e.flags) + "," +
           std::to_string(e.ranges.size()) + "\n";
    for (const nc::RangeBlock& b : e.ranges) {
      out += b.name + "\n";
      for (size_t i = 0; i < b.minima.size(); ++i) out += number(b.minima[i]) + "," + number(b.maxima[i]) + "\n";
      out += std::to_string(b.position) + "\n";
    }
  }
  return out;
}

// Order counts: entries and range blocks are compared index by index, and the limits without
// tolerance.
bool same(const nc::FormatRecord& a, const nc::FormatRecord& b) {
  if (a.header1 != b.header1 || a.header2 != b.header2 || std::string(a.word_chars) != b.word_chars ||
      a.entries.size() != b.entries.size())
    return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const nc::AddressEntry &x = a.entries[i], &y = b.entries[i];
    if (x.letter != y.letter || x.width != y.width || x.sign_width != y.sign_width ||
        x.integer_digits != y.integer_digits || x.decimal_digits != y.decimal_digits ||
        x.flags != y.flags || x.ranges.size() != y.ranges.size())
      return false;
    for (size_t j = 0; j < x.ranges.size(); ++j) {
      const nc::RangeBlock &p = x.ranges[j], &q = y.ranges[j];
      if (p.name != q.name || p.minima != q.minima || p.maxima != q.maxima || p.position != q.position)
        return false;
    }
  }
  return true;
}

// Needs the live record, not a copy: the addresses find_address_entry returns are compared with
// those of r.entries, which means something only within one array.
void check_record(const nc::FormatRecord& r) {
  std::string chars = r.word_chars;
  FUZZ_CHECK(!chars.empty() && chars.size() <= 5);
  for (char c : chars) FUZZ_CHECK(!cnc::is_white(c));
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const nc::AddressEntry& e = r.entries[i];
    FUZZ_CHECK(e.sign_width <= nc::FORMAT_DIGITS_MAX && e.integer_digits <= nc::FORMAT_DIGITS_MAX &&
               e.decimal_digits <= nc::FORMAT_DIGITS_MAX);
    // The last term is the decimal point, counted only when there are decimals: 1 sign, 4 integer
    // and 3 decimal digits give 9, while 0, 2 and 0 give 2.
    FUZZ_CHECK(e.width == e.sign_width + e.integer_digits + e.decimal_digits + (e.decimal_digits > 0));
    for (const nc::RangeBlock& b : e.ranges) {
      FUZZ_CHECK(!b.name.empty() && b.name.size() <= nc::RANGE_NAME_MAX);
      FUZZ_CHECK(b.minima.size() == b.maxima.size());
    }
    const nc::AddressEntry* found = nc::find_address_entry(e.letter);
    FUZZ_CHECK(found != nullptr && found->letter == e.letter);
    FUZZ_CHECK(found >= &e);  // the last entry of the letter
    // No later entry of the letter may lie behind the one found. With entries X, Y, X the lookup
    // of X must give index 2, also when asked from index 0.
    for (size_t j = i + 1; j < r.entries.size(); ++j)
      if (r.entries[j].letter == e.letter) FUZZ_CHECK(found >= &r.entries[j]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  int loaded = nc::load_format_definition(path);
  FUZZ_CHECK(loaded == 0 || loaded == 1);
  if (!loaded) {
    FUZZ_CHECK(nc::format_record().entries.empty());
    FUZZ_CHECK(nc::format_record().word_chars[0] == '\0');
    FUZZ_CHECK(nc::format_record().header1 == 0 && nc::format_record().header2 == 0);
    return 0;
  }
  // A copy, since the second load below replaces the contents of the shared record.
  const nc::FormatRecord first = nc::format_record();
  check_record(nc::format_record());

  std::string again = write_out(first);
  // Overwrites the input file, so path now names the rewritten definition.
  fuzz_write_input(reinterpret_cast<const uint8_t*>(again.data()), again.size());
  FUZZ_CHECK(nc::load_format_definition(path) == 1);
  FUZZ_CHECK(same(first, nc::format_record()));
  // The record outlives this call; emptying it keeps one input's entries from reaching the next.
  nc::format_reset();
  return 0;
}
