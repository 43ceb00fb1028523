// Any bytes into the line splitter, under rules the first byte chooses,
// fed whole and in chunks the second byte chooses: both must give the same
// lines. Each line keeps to its rules (no line feed or 0x1A inside, pieces
// and cut lines no longer than allowed), and where nothing is cut the lines
// with their line feeds are the text as text mode reads it: CRLF as LF, up
// to the first 0x1A.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/text_lines.h"

namespace {

struct Out {
  std::vector<std::string> lines;
  std::vector<bool> line_ends;
  bool refused = false, mark = false;
  long mark_line = 0;
  bool operator==(const Out&) const = default;
};

Out split(const host::LineRules& rules, std::string_view text, size_t chunk_seed) {
  host::TextLineSplitter s(rules);
  Out out;
  auto take = [&](const host::TextLine& line) {
    out.lines.emplace_back(line.text);
    out.line_ends.push_back(line.line_end);
  };
  size_t chunk = 0;
  while (!text.empty()) {
    // Chunk lengths from 1 to 16, in a pattern of the seed (0: all at once).
    const size_t n = chunk_seed == 0 ? text.size() : std::min(text.size(), 1 + (chunk_seed * ++chunk) % 16);
    std::string_view in = text.substr(0, n);
    text.remove_prefix(n);
    while (auto line = s.next(in)) take(*line);
    FUZZ_CHECK(in.empty() || s.at_end());
  }
  while (auto line = s.finish()) take(*line);
  out.refused = s.refused();
  out.mark = s.ended_by_mark();
  out.mark_line = s.mark_line();
  FUZZ_CHECK(s.lines() == static_cast<long>(out.lines.size()));
  return out;
}

std::string text_mode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && bytes[i] != 0x1A; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out.push_back(bytes[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = 1 + (data[0] >> 3) % 8;
  host::LineRules rules;
  switch (data[0] % 5) {
    case 0: break;  // whole lines
    case 1: rules.keep = limit; break;
    case 2: rules = {.keep = limit, .refuse_longer = true}; break;
    case 3: rules = {.piece = limit, .line_end_in_piece = true}; break;
    case 4: rules = {.piece = limit, .line_end_in_piece = false}; break;
  }
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const Out whole = split(rules, text, 0);
  FUZZ_CHECK(split(rules, text, data[1]) == whole);
  FUZZ_CHECK(split(rules, text, 1) == whole);  // byte by byte

  std::string joined;
  for (size_t i = 0; i < whole.lines.size(); ++i) {
    const std::string& line = whole.lines[i];
    FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\x1A') == std::string::npos);
    if (rules.piece != 0) {
      FUZZ_CHECK(line.size() + (rules.line_end_in_piece && whole.line_ends[i] ? 1 : 0) <= rules.piece);
    } else {
      FUZZ_CHECK(line.size() <= rules.keep);
    }
    joined += line;
    if (whole.line_ends[i]) joined += '\n';
  }
  const std::string expected = text_mode(text);
  if (data[0] % 5 == 0 || rules.piece != 0) FUZZ_CHECK(joined == expected);
  if (data[0] % 5 == 2) FUZZ_CHECK(expected.compare(0, joined.size(), joined) == 0);
  FUZZ_CHECK(whole.mark == (text.find('\x1A') != std::string_view::npos && !whole.refused));
  return 0;
}
