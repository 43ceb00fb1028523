// Reads arbitrary bytes as an NC program file and checks what must always
// hold:
//  - the buffer has exactly the lines a plain reading finds (split at LF, a
//    CR before it part of the line end, a first line beginning with '@' set
//    aside, empty lines dropped, a trailing '*' taken as the mark);
//  - every line reads the same walking forwards, backwards and jumping;
//  - a line changed (a letter marked with bit 7) and the program saved gives
//    the plain reading written back with exactly that change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "nctools/progbuf.h"
#include "fuzz_check.h"

namespace {

struct Line {
  std::string text;
  bool mark;
  std::string eol;
};

std::vector<Line> plain_lines(const std::string& in) {
  std::vector<Line> out;
  size_t pos = 0;
  bool first = true;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    std::string raw = in.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    std::string eol = nl == std::string::npos ? "" : "\n";
    pos = nl == std::string::npos ? in.size() : nl + 1;
    const bool header = first && !raw.empty() && raw[0] == '@';
    first = false;
    if (header) continue;
    if (!eol.empty() && !raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      eol = "\r\n";
    }
    if (raw.empty()) continue;
    const bool mark = raw.back() == '*';
    if (mark) raw.pop_back();
    out.push_back({raw, mark, eol});
  }
  return out;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& path = fuzz_write_input(data, size);
  std::vector<Line> lines = plain_lines(input);
  const int n = static_cast<int>(lines.size());

  nc::ProgramBuffer buf;
  const int capacity = 10 + static_cast<int>(size % 7);
  FUZZ_CHECK(buf.init(capacity) == capacity);
  FUZZ_CHECK(buf.open(path) == 1);
  FUZZ_CHECK(buf.line_count() == n);

  std::string text;
  auto check = [&](int i) {
    FUZZ_CHECK(buf.get_line(i, text) == 1);
    FUZZ_CHECK(text == lines[static_cast<size_t>(i)].text);
    FUZZ_CHECK(buf.line_marked(i) == lines[static_cast<size_t>(i)].mark);
    FUZZ_CHECK(buf.window_size() <= capacity);
    FUZZ_CHECK(i >= buf.window_first() && i < buf.window_first() + buf.window_size());
  };
  for (int i = 0; i < n; ++i) check(i);
  for (int i = n - 1; i >= 0; --i) check(i);
  for (int i = 0; i < n; ++i) check(static_cast<int>((static_cast<size_t>(i) * 7919u + size) % static_cast<size_t>(n)));
  FUZZ_CHECK(buf.get_line(n, text) == 0 && text.empty());

  if (n > 0) {
    // Mark the first character of a line chosen by the input, then move the
    // window away from it before saving.
    const int at = static_cast<int>(data[0] % n);
    std::string changed = lines[static_cast<size_t>(at)].text;
    if (!changed.empty()) changed[0] = static_cast<char>(changed[0] ^ 0x80);
    if (changed.find('\n') != std::string::npos) {
      // A line feed would split the line on saving: refused, nothing changes.
      FUZZ_CHECK(buf.replace_line(at, changed) == 0);
    } else {
      FUZZ_CHECK(buf.replace_line(at, changed) == 1);
      lines[static_cast<size_t>(at)].text = changed;
    }
    check(n - 1 - at);
    check(at);
  }
  FUZZ_CHECK(buf.close(1) == 1);

  std::string want;
  for (const Line& l : lines) want += l.text + (l.mark ? "*" : "") + l.eol;
  FUZZ_CHECK(read_all(path) == want);
  return 0;
}
