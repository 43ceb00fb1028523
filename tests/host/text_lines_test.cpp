// The line splitter every text reader uses: line ends, the 0x1A byte, and
// what becomes of long lines under each reader's rules. Every case is fed
// whole, byte by byte and split at every position, and must come out the
// same each way.
#include "host/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What came out: each line as its text, followed by "\n" when a line end
// followed it, and how the text ended.
struct Result {
  std::vector<std::string> lines;
  bool refused = false;
  bool mark = false;
  long mark_line = 0;
  bool crlf = false;
  bool line_end = false;
  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  os << "{";
  for (const auto& l : r.lines) {
    os << " \"";
    for (char c : l) {
      if (c == '\n') os << "\\n";
      else if (c == '\r') os << "\\r";
      else if (c == '\x1A') os << "^Z";
      else if (c == '\0') os << "\\0";
      else os << c;
    }
    os << "\"";
  }
  return os << " } refused " << r.refused << " mark " << r.mark << " line " << r.mark_line << " crlf "
            << r.crlf << " line end " << r.line_end;
}

void take(std::vector<std::string>& out, const host::TextLine& line) {
  out.push_back(std::string(line.text) + (line.line_end ? "\n" : ""));
}

// Feeds the chunks one after the other, then ends the input.
Result split(const host::LineRules& rules, const std::vector<std::string>& chunks) {
  host::TextLineSplitter s(rules);
  Result r;
  for (const std::string& chunk : chunks) {
    std::string_view in = chunk;
    while (auto line = s.next(in)) take(r.lines, *line);
    // Bytes are left over only where the text ended.
    EXPECT_TRUE(in.empty() || s.at_end());
  }
  while (auto line = s.finish()) take(r.lines, *line);
  EXPECT_TRUE(s.at_end());
  EXPECT_EQ(s.lines(), static_cast<long>(r.lines.size()));
  r.refused = s.refused();
  r.mark = s.ended_by_mark();
  r.mark_line = s.mark_line();
  r.crlf = s.saw_crlf();
  r.line_end = s.saw_line_end();
  return r;
}

// The same result for the bytes whole, byte by byte, and in two parts cut
// at every position.
void expect_split(const host::LineRules& rules, const std::string& bytes, const Result& expected,
                  const std::string& what) {
  EXPECT_EQ(split(rules, {bytes}), expected) << what << ", whole";
  std::vector<std::string> bytewise;
  for (char c : bytes) bytewise.emplace_back(1, c);
  EXPECT_EQ(split(rules, bytewise), expected) << what << ", byte by byte";
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    EXPECT_EQ(split(rules, {bytes.substr(0, cut), bytes.substr(cut)}), expected) << what << ", cut at " << cut;
  }
}

struct Case {
  const char* what;
  std::string bytes;
  Result result;
};

using L = std::vector<std::string>;

void run(const host::LineRules& rules, const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_split(rules, c.bytes, c.result, c.what);
}

TEST(TextLines, LineEndsAndTheEndOfTheText) {
  run(host::LineRules{}, {
      {"CRLF lines", "A=1\r\nB=2\r\n", {L{"A=1\n", "B=2\n"}, false, false, 0, true, true}},
      {"LF lines", "A=1\nB=2\n", {L{"A=1\n", "B=2\n"}, false, false, 0, false, true}},
      {"the first line end tells", "A\nB\r\n", {L{"A\n", "B\n"}, false, false, 0, false, true}},
      {"no last line end", "A\r\nB", {L{"A\n", "B"}, false, false, 0, true, true}},
      {"no line end at all", "ABC", {L{"ABC"}, false, false, 0, false, false}},
      {"empty", "", {L{}, false, false, 0, false, false}},
      {"empty lines", "\r\n\n\r\n", {L{"\n", "\n", "\n"}, false, false, 0, true, true}},
      {"a lone CR is a character", "A\rB\n", {L{"A\rB\n"}, false, false, 0, false, true}},
      {"CR CR LF", "A\r\r\n", {L{"A\r\n"}, false, false, 0, true, true}},
      {"a CR last", "A\r", {L{"A\r"}, false, false, 0, false, false}},
      {"a CR alone", "\r", {L{"\r"}, false, false, 0, false, false}},
      {"NUL and code page 437 bytes are data", "A\0B\x8E\xE1\n"s, {L{"A\0B\x8E\xE1\n"s}, false, false, 0, false, true}},
      {"0x1A ends its line", "A\r\nB\x1A" "C\r\nD\r\n", {L{"A\n", "B"}, false, true, 2, true, true}},
      {"0x1A after a line end", "A\n\x1A" "B\n", {L{"A\n"}, false, true, 2, false, true}},
      {"0x1A first", "\x1A" "A\r\n", {L{}, false, true, 1, false, false}},
      {"0x1A after a CR", "A\r\x1A\n", {L{"A\r"}, false, true, 1, false, false}},
  });
}

// Configuration lines: pieces of at most 4 bytes counting the line feed,
// as fgets reads them.
TEST(TextLines, PiecesThatHoldTheLineFeed) {
  run(host::LineRules{.piece = 4, .line_end_in_piece = true}, {
      {"a long line in pieces", "ABCDEFGHIJ\r\nK\r\n", {L{"ABCD", "EFGH", "IJ\n", "K\n"}, false, false, 0, true, true}},
      {"three and the line feed fill a piece", "ABC\r\nD", {L{"ABC\n", "D"}, false, false, 0, true, true}},
      {"four leave the line feed to a piece of its own", "ABCD\r\nE\n", {L{"ABCD", "\n", "E\n"}, false, false, 0, true, true}},
      {"a CR fills a piece", "ABC\rX\n", {L{"ABC\r", "X\n"}, false, false, 0, false, true}},
      {"a CR after a full piece", "ABCD\rX", {L{"ABCD", "\rX"}, false, false, 0, false, false}},
      {"a CR after a full piece, last", "ABCD\r", {L{"ABCD", "\r"}, false, false, 0, false, false}},
      {"0x1A after a full piece", "ABCD\x1A" "EF", {L{"ABCD"}, false, true, 2, false, false}},
      {"0x1A inside a piece", "ABCDEF\x1A", {L{"ABCD", "EF"}, false, true, 2, false, false}},
  });
  run(host::LineRules{.piece = 1, .line_end_in_piece = true}, {
      {"pieces of one", "AB\r\n\n", {L{"A", "B", "\n", "\n"}, false, false, 0, true, true}},
  });
}

// Language sources: pieces of at most 4 characters, the line end coming on
// top of them.
TEST(TextLines, PiecesWithTheLineEndOnTop) {
  run(host::LineRules{.piece = 4, .line_end_in_piece = false}, {
      {"four and the line end are one piece", "ABCD\r\nE\n", {L{"ABCD\n", "E\n"}, false, false, 0, true, true}},
      {"eight are two pieces", "ABCDEFGH\n", {L{"ABCD", "EFGH\n"}, false, false, 0, false, true}},
      {"the fifth starts the next piece", "ABCDE\r\n", {L{"ABCD", "E\n"}, false, false, 0, true, true}},
      {"a CR after four starts the next piece", "ABCD\rX\n", {L{"ABCD", "\rX\n"}, false, false, 0, false, true}},
      {"a CR after four, last", "ABCD\r", {L{"ABCD", "\r"}, false, false, 0, false, false}},
      {"four, last", "ABCD", {L{"ABCD"}, false, false, 0, false, false}},
      {"0x1A after four", "ABCD\x1A" "E", {L{"ABCD"}, false, true, 1, false, false}},
      {"0x1A after five", "ABCDE\x1A", {L{"ABCD", "E"}, false, true, 2, false, false}},
      {"an empty line", "\n\r\n", {L{"\n", "\n"}, false, false, 0, false, true}},
  });
}

// Whole lines of at most 4 characters: the rest cut off, or the reading
// stopped at a longer one.
TEST(TextLines, LongerLinesCutOrRefused) {
  run(host::LineRules{.keep = 4}, {
      {"cut, the rest skipped", "ABCDEFG\r\nHI\n", {L{"ABCD\n", "HI\n"}, false, false, 0, true, true}},
      {"four stay whole", "ABCD\r\nEFGH", {L{"ABCD\n", "EFGH"}, false, false, 0, true, true}},
      {"cut, last", "ABCDEF", {L{"ABCD"}, false, false, 0, false, false}},
      {"cut before 0x1A", "ABCDEF\x1A" "X", {L{"ABCD"}, false, true, 1, false, false}},
  });
  run(host::LineRules{.keep = 4, .refuse_longer = true}, {
      {"four and CRLF are taken", "ABCD\r\nX\n", {L{"ABCD\n", "X\n"}, false, false, 0, true, true}},
      {"five stop the reading", "ABCD\nABCDE\nX\n", {L{"ABCD\n"}, true, false, 0, false, true}},
      {"a CR that is no line end counts", "ABCD\r", {L{}, true, false, 0, false, false}},
      {"five before CRLF", "ABCDE\r\n", {L{}, true, false, 0, false, false}},
      {"five before 0x1A: refused first", "ABCDE\x1A", {L{}, true, false, 0, false, false}},
      {"four before 0x1A", "ABCD\x1A" "X", {L{"ABCD"}, false, true, 1, false, false}},
  });
}

// A line that lies whole in the input is handed out from there; one that
// runs into the next input is put together, and is the same.
TEST(TextLines, LinesPointIntoTheInputWhereTheyCan) {
  host::TextLineSplitter s;
  std::string_view in = "AB\nCD";
  const auto first = s.next(in);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "AB");
  EXPECT_EQ(first->text.data(), in.data() - 3);
  EXPECT_FALSE(s.next(in));
  EXPECT_TRUE(in.empty());
  std::string_view more = "E\n";
  const auto second = s.next(more);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "CDE");
  EXPECT_TRUE(second->line_end);
}

// The size of the pieces may change between pieces (a text-mode reader
// asks for each piece with a size of its own).
TEST(TextLines, PieceSizeChangesBetweenPieces) {
  host::TextLineSplitter s(host::LineRules{.piece = 2, .line_end_in_piece = true});
  std::string_view in = "ABCDEFG\r\nH";
  std::vector<std::string> got;
  for (size_t size : {2, 3, 1, 5}) {
    s.set_piece(size);
    const auto piece = s.next(in);
    ASSERT_TRUE(piece) << size;
    take(got, *piece);
  }
  while (auto piece = s.next(in)) take(got, *piece);
  while (auto piece = s.finish()) take(got, *piece);
  EXPECT_EQ(got, (L{"AB", "CDE", "F", "G\n", "H"}));
}

}  // namespace
