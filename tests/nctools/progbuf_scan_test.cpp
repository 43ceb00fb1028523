// The scan of a program on opening, without files: what it counts, indexes
// and leaves out for byte strings fed whole and in blocks of every size,
// the limits of a program, and the same answers as a plain line-by-line
// reading for the corpus programs.
#include "progbuf_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nc_corpus.h"
#include "progbuf_internal.h"

namespace {

using nc::ProgramError;
using nc::progbuf_detail::get_le;
using nc::progbuf_detail::INDEX_ENTRY;
using nc::progbuf_detail::ProgramScan;
using nc::progbuf_detail::RANGE_ENTRY;
using Range = std::pair<uint64_t, uint64_t>;

// One result type serves the scan, the table and the plain reading, and they are compared as a
// whole. A field added here takes part in the comparison at once, so each of the three has to fill
// it.
struct Scanned {
  ProgramError error = ProgramError::none;
  int64_t lines = 0;
  // Byte offsets at which reading can start: the first line, then the place after every 64th
  // counted line.
  std::vector<uint64_t> index;
  // Half-open byte ranges, first byte and one past the last, of what is in the file but is not a
  // line of the program.
  std::vector<Range> ranges;
  // Counts ranges, not bytes or lines: two empty lines in a row add one.
  uint64_t left_out = 0;
  // Empty both when there is no '@' line and when the '@' line has no number right after its
  // blanks.
  std::optional<uint64_t> header;
  bool operator==(const Scanned&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scanned; otherwise a failed comparison prints raw bytes.
void PrintTo(const Scanned& s, std::ostream* os) {
  *os << "error " << static_cast<int>(s.error) << ", " << s.lines << " lines, index {";
  for (uint64_t e : s.index) *os << e << " ";
  *os << "}, ranges {";
  for (const Range& r : s.ranges) *os << r.first << "-" << r.second << " ";
  *os << "}, left out " << s.left_out << ", header ";
  if (s.header) *os << *s.header; else *os << "none";
}

// Feeds the program in blocks of the given size (0: whole), taking what
// the scan found after every block, as the program buffer does.
Scanned scan(std::string_view program, size_t block, ProgramScan::Limits limits = {}) {
  ProgramScan s(limits);
  Scanned out;
  // The scan hands out its finds as flat bytes: 8-byte little-endian numbers, one per index entry
  // and two per range. They are copied before index_taken and ranges_taken are called, so that the
  // next round brings only what is new and nothing is listed twice.
  auto take = [&] {
    for (size_t i = 0; i < s.index().size(); i += INDEX_ENTRY) out.index.push_back(get_le(&s.index()[i], 8));
    for (size_t i = 0; i < s.ranges().size(); i += RANGE_ENTRY)
      out.ranges.emplace_back(get_le(&s.ranges()[i], 8), get_le(&s.ranges()[i + 8], 8));
    s.index_taken();
    s.ranges_taken();
  };
  // An empty program gets a block size of 1, but the loop below is not entered for it and only
  // finish runs.
  if (block == 0) block = std::max<size_t>(program.size(), 1);
  bool ok = true;
  for (size_t at = 0; ok && at < program.size(); at += block) {
    ok = s.feed(program.data() + at, std::min(block, program.size() - at));
    take();
  }
  // A last line without a line end is complete only here, so a limit can still be broken at this
  // point, as with a fourth line "d" where three are allowed.
  if (ok) ok = s.finish();
  // Taken once more, because what was still open after the last block is settled by finish.
  take();
  out.error = s.error();
  // After a refusal the line count, the number of ranges and the header keep their defaults; only
  // the error is meaningful to compare.
  if (!ok) return out;
  out.lines = s.lines();
  out.left_out = s.left_out();
  out.header = s.header_number();
  EXPECT_EQ(s.bytes(), program.size());
  return out;
}

struct Case {
  const char* what;
  std::string program;
  // Counted lines only: neither empty lines nor a leading '@' line are among them.
  int64_t lines;
  std::vector<uint64_t> index;
  std::vector<Range> ranges;
  std::optional<uint64_t> header = std::nullopt;
};

std::string lines_of(int n, const std::string& line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// Built on the first call and kept, so the reference stays valid for the whole run.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"nothing", "", 0, {}, {}},
      {"two lines", "N1\nN2\n", 2, {0}, {}},
      {"a last line without a line end counts", "N1\nN2", 2, {0}, {}},
      {"empty lines between are left out as one range", "N1\n\n\nN2", 2, {0}, {{3, 5}}},
      {"empty CRLF lines, with their CR", "N1\r\n\r\n\r\nN2\r\n", 2, {0}, {{4, 8}}},
      {"an empty line at the start", "\nN1\n", 1, {0}, {{0, 1}}},
      {"an empty CRLF line at the start", "\r\nN1", 1, {0}, {{0, 2}}},
      {"empty lines apart are ranges apart", "\nN1\n\nN2\n\n", 2, {0}, {{0, 1}, {4, 5}, {8, 9}}},
      {"LF after CR after LF is empty", "N1\n\r\n", 1, {0}, {{3, 5}}},
      {"a lone CR before CRLF is a line", "N1\n\r\r\n", 2, {0}, {}},
      {"a CR inside a line is text", "N1\r\rN2\n", 1, {0}, {}},
      {"a mark alone is a line", "*\n*", 2, {0}, {}},
      {"'@' line with its number", "@123\nN1\n", 1, {5}, {{0, 5}}, 123},
      {"'@' line: blanks before the digits, text after", "@ \t42x7\nN1", 1, {8}, {{0, 8}}, 42},
      {"'@' line with CRLF, then an empty line", "@5\r\n\r\nN1\r\n", 1, {4}, {{0, 6}}, 5},
      {"'@' line without digits first", "@x12\nN1\n", 1, {5}, {{0, 5}}},
      {"'@' line without a number at all", "@\nN1", 1, {2}, {{0, 2}}},
      {"'@' line alone, without a line end", "@7", 0, {}, {{0, 2}}, 7},
      {"'@' line number beyond 64 bits stays at the largest",
       "@123456789012345678901234567890\nN1\n", 1, {32}, {{0, 32}}, UINT64_MAX},
      {"'@' only counts first", "N1\n@2\n", 2, {0}, {}},
      {"an entry every 64 lines", lines_of(130, "a\n"), 130, {0, 128, 256}, {}},
      {"an entry at the end when the lines fill the step", lines_of(64, "ab\n"), 64, {0, 192}, {}},
      {"no entry for a last line without a line end", lines_of(63, "a\n") + "a", 64, {0}, {}},
      {"an entry holds the empty lines before its line", lines_of(64, "a\n") + "\n\r\nb\n", 65, {0, 128},
       {{128, 131}}},
      {"long lines across chunks", std::string(200, 'x') + "\n\n" + std::string(70, 'y') + "\r\n\r\n", 2, {0},
       {{201, 202}, {274, 276}}},
  };
  return table;
}

TEST(ProgramScan, FindsLinesIndexAndLeftOutRangesInBlocksOfAnySize) {
  for (const Case& c : cases()) {
    Scanned want;
    want.lines = c.lines;
    want.index = c.index;
    want.ranges = c.ranges;
    want.left_out = c.ranges.size();
    want.header = c.header;
    // Sizes run from 0 (whole) and 1 to one more than the program, so a cut falls at every
    // position, also between CR and LF or inside the '@' number.
    for (size_t block = 0; block <= c.program.size() + 1; ++block)
      EXPECT_EQ(scan(c.program, block), want) << c.what << ", blocks of " << block;
  }
}

// The limits, each just kept and just passed, with the line end and mark
// around the last bytes of the line (which the check looks back at across
// blocks).
TEST(ProgramScan, RefusesTooManyLinesAndTooLongLines) {
  // Each pair of limits is the number of lines, then the longest text; the one not under test is
  // set far out of reach.
  const ProgramScan::Limits lines3{3, UINT32_MAX};
  const ProgramScan::Limits long100{nc::PROGRAM_MAX_LINES, 100};
  const std::string x100(100, 'x');
  struct Limit {
    const char* what;
    ProgramScan::Limits limits;
    std::string program;
    ProgramError error;
  };
  // In the "*\r\r\n" row only the last CR belongs to the line end. The star is then no longer the
  // last byte of the text, so star and first CR both count: 102 bytes against a limit of 100.
  const std::vector<Limit> table = {
      {"three lines", lines3, "a\nb\nc\n", ProgramError::none},
      {"three lines and empty ones", lines3, "a\n\nb\nc\n\n", ProgramError::none},
      {"four lines", lines3, "a\nb\nc\nd\n", ProgramError::too_many_lines},
      {"four lines, the last without a line end", lines3, "a\nb\nc\nd", ProgramError::too_many_lines},
      {"a line of the longest text", long100, x100 + "\n", ProgramError::none},
      {"one byte more", long100, x100 + "x\n", ProgramError::line_too_long},
      {"the mark is not text", long100, x100 + "*\n", ProgramError::none},
      {"nor the CR of CRLF", long100, x100 + "\r\n", ProgramError::none},
      {"nor both", long100, x100 + "*\r\n", ProgramError::none},
      {"a CR without LF after the mark is text", long100, x100 + "*\r\r\n", ProgramError::line_too_long},
      {"after a short line", long100, "N1\n" + x100 + "x\n", ProgramError::line_too_long},
      {"a last line without a line end", long100, "N1\n" + x100, ProgramError::none},
      {"a last line one byte too long", long100, "N1\n" + x100 + "x", ProgramError::line_too_long},
      {"a last line with its mark", long100, "N1\n" + x100 + "*", ProgramError::none},
  };
  for (const Limit& c : table)
    for (size_t block = 0; block <= c.program.size() + 1; ++block)
      EXPECT_EQ(scan(c.program, block, c.limits).error, c.error) << c.what << ", blocks of " << block;
}

// A plain reading of the program, line by line.
Scanned read_line_by_line(std::string_view in) {
  Scanned out;
  // Ranges that touch are joined: {0, 4} followed by {4, 6} becomes {0, 6}. The scan has to do the
  // same even when a block ends between the two.
  auto leave_out = [&](uint64_t from, uint64_t to) {
    if (!out.ranges.empty() && out.ranges.back().second == from)
      out.ranges.back().second = to;
    else
      out.ranges.emplace_back(from, to);
  };
  size_t pos = 0;
  if (!in.empty() && in[0] == '@') {
    const size_t nl = in.find('\n');
    // The text after '@' without its LF: in "@123\n" the LF is at 4, so 3 characters from position
    // 1 are taken.
    const std::string_view line = in.substr(1, nl == std::string_view::npos ? in.size() - 1 : nl - 1);
    const size_t digits = line.find_first_not_of(" \t");
    // The digit is checked first because stoull throws when it finds no number and would also
    // accept a sign. It stops by itself at the first character that is not a digit, so "42x7"
    // gives 42.
    if (digits != std::string_view::npos && line[digits] >= '0' && line[digits] <= '9')
      out.header = std::stoull(std::string(line.substr(digits)));  // no number in the corpus is beyond 64 bits
    pos = nl == std::string_view::npos ? in.size() : nl + 1;
    leave_out(0, pos);
    // An '@' line that is never ended is the whole program: it returns before the first index
    // entry is added, just as "@7" has an empty index in the table.
    if (nl == std::string_view::npos) {
      out.left_out = out.ranges.size();
      return out;
    }
  }
  if (!in.empty()) out.index.push_back(pos);
  while (pos < in.size()) {
    const size_t nl = in.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? in.size() : nl + 1;
    const std::string_view text = in.substr(pos, (nl == std::string_view::npos ? in.size() : nl) - pos);
    // A CR counts as part of a line end only when an LF follows; a lone CR at the very end of the
    // program is a line with text.
    if (nl != std::string_view::npos && (text.empty() || text == "\r")) {
      leave_out(pos, end);
    } else {
      ++out.lines;
      // The count already includes this line, so after the 64th the entry points at the start of
      // the 65th. It is added even if nothing follows, but not when the line itself has no end.
      if (out.lines % nc::PROGRAM_INDEX_STEP == 0 && nl != std::string_view::npos) out.index.push_back(end);
    }
    pos = end;
  }
  out.left_out = out.ranges.size();
  return out;
}

TEST(ProgramScan, CorpusProgramsScanAsTheyReadLineByLine) {
  std::vector<std::string> programs;
  for (const auto& path : testing_support::nc_corpus().programs) {
    std::ifstream f(path, std::ios::binary);
    programs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // And programs with what the corpus lacks: '@' lines, runs of empty
  // lines of both kinds, marks, long lines, no line end at the end.
  std::mt19937 rng(11);
  // The seed is fixed, so every run tests the same 20 programs and a failure can be repeated by
  // its number.
  for (int p = 0; p < 20; ++p) {
    // Odd programs start with an '@' line: 1, 5, 9 and so on with CRLF, 3, 7, 11 and so on with
    // LF.
    std::string s = p % 2 ? "@" + std::to_string(rng()) + (p % 4 == 1 ? "\r\n" : "\n") : "";
    for (int i = 0; i < 300; ++i) {
      // One draw decides everything about a line. With r = 2, for example, there is an LF-only or
      // CRLF empty line, a run of 80 more LFs, two X characters, no mark and an LF at the end.
      const unsigned r = rng() % 100;
      if (r < 10) s += r % 2 ? "\n" : "\r\n";
      if (r < 3) s += std::string(r * 40, '\n');
      // Ninety X characters make the line longer than the 61- and 64-byte blocks below, so it
      // cannot lie within one of them.
      s += "N" + std::to_string(i) + std::string(r % 13 == 0 ? 90 : r % 5, 'X') + (r % 7 == 0 ? "*" : "");
      s += r % 3 ? "\n" : "\r\n";
    }
    if (p % 3 == 0) s += "M30";
    programs.push_back(s);
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    const Scanned want = read_line_by_line(programs[i]);
    // 61 has no factor in common with 64, so its cuts drift across every position relative to
    // 64-byte steps; 4099 does the same at a larger size.
    for (size_t block : {size_t{0}, size_t{61}, size_t{64}, size_t{4099}})
      ASSERT_EQ(scan(programs[i], block), want) << "program " << i << ", blocks of " << block;
  }
}

}  // namespace
