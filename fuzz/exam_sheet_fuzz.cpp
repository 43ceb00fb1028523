// Writes the exam sheet of arbitrary program bytes and checks what must
// always hold:
//  - the sheet is the program with nothing but digits, signs and points
//    left out, each run of them right after a marked byte (bit 7), or after
//    the blanks behind one, and every line is still there;
//  - for every line as the program buffer gives it to the tagger and every
//    marked word the scanner finds in it (dialect 'N*:(;'), no byte of the
//    word's value is in the sheet;
//  - the sheet is the same fed whole, fed in pieces cut anywhere, and
//    written to a file (for one input in sixteen: a file is synced).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "exam_sheet.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "nctools/scanner.h"

namespace {

bool is_value_character(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_marked(char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }

// The sheet goes beside the input file the harness writes, and is removed
// with it.
std::string sheet_path_for(const std::string& input) {
  static std::string path;
  if (path.empty()) {
    path = input + ".EXM";
    std::atexit([] { std::remove(path.c_str()); });
  }
  return path;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines the program buffer makes of the program: where each starts in
// it, and its text (without the line end and a trailing '*'; a first line
// beginning with '@' and empty lines are none).
struct Line {
  size_t at;
  std::string_view text;
};
std::vector<Line> buffer_lines(std::string_view in) {
  std::vector<Line> out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    const bool lf = nl != std::string_view::npos;
    std::string_view raw = in.substr(pos, lf ? nl - pos : std::string_view::npos);
    const size_t at = pos;
    pos = lf ? nl + 1 : in.size();
    if (at == 0 && !raw.empty() && raw[0] == '@') continue;
    if (lf && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '*') raw.remove_suffix(1);
    if (!raw.empty()) out.push_back({at, raw});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string program(reinterpret_cast<const char*>(data), size);
  const std::string sheet = examtag::exam_sheet_text(program);

  // Fed in pieces cut where the input says.
  {
    examtag::ExamSheetFilter filter;
    std::string pieces;
    size_t at = 0, k = 0;
    while (at < size) {
      const size_t n = std::min<size_t>(size - at, 1 + data[k++ % size] % 7);
      filter.feed(std::string_view(program).substr(at, n), pieces);
      at += n;
    }
    filter.finish(pieces);
    FUZZ_CHECK(pieces == sheet);
  }
  if (size > 0 && data[0] % 16 == 0) {
    const std::string path = fuzz_write_input(data, size);
    const std::string written = sheet_path_for(path);
    FUZZ_CHECK(examtag::write_exam_sheet(path, written) == 0);
    FUZZ_CHECK(read_all(written) == sheet);
  }

  // Which bytes of the program the sheet kept: a removed run is always
  // followed by a byte that is no value character, so matching from the
  // start pairs them exactly.
  std::vector<bool> kept(size, false);
  size_t j = 0;
  for (size_t i = 0; i < size; ++i) {
    if (j < sheet.size() && sheet[j] == program[i]) {
      kept[i] = true;
      ++j;
    } else {
      FUZZ_CHECK(is_value_character(program[i]));
    }
  }
  FUZZ_CHECK(j == sheet.size());
  for (size_t i = 0; i < size; ++i) {
    if (kept[i] || (i > 0 && !kept[i - 1])) continue;
    // A removed run starts after a marked byte and the blanks behind it.
    size_t b = i;
    while (b > 0 && is_blank(program[b - 1])) --b;
    FUZZ_CHECK(b > 0 && is_marked(program[b - 1]));
  }

  nc::WordScanner scanner;
  scanner.set_word_characters(' ', '*', 'N', '(', ';', ':');
  for (const Line& line : buffer_lines(program)) {
    scanner.set_line(line.text);
    while (scanner.next(1) != nc::WORD_NONE) {
      const nc::NcWord& w = scanner.word();
      if (!is_marked(static_cast<char>(w.letter)) || !w.has_value()) continue;
      const size_t value = line.text.find(w.value, w.start + 1);
      FUZZ_CHECK(value != std::string_view::npos);
      for (size_t v = 0; v < w.value.size(); ++v) FUZZ_CHECK(!kept[line.at + value + v]);
    }
  }
  return 0;
}
