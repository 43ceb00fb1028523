// A model of how the program buffer reads and saves a program file, for
// tests that check what a program looks like after a round trip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// What a program file holds as the buffer should see it: lines split at LF
// (a CR before it belongs to the line end), a first line beginning with '@'
// set aside, empty lines dropped, a trailing '*' taken as the line mark.
struct ModelLine {
  std::string text;
  bool mark;
  std::string eol;
};

inline std::vector<ModelLine> model_lines(std::string_view in) {
  std::vector<ModelLine> out;
  size_t pos = 0;
  bool first = true;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    std::string raw(in.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    std::string eol = nl == std::string_view::npos ? "" : "\n";
    pos = nl == std::string_view::npos ? in.size() : nl + 1;
    if (first && !raw.empty() && raw[0] == '@') {
      first = false;
      continue;
    }
    first = false;
    if (!eol.empty() && !raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      eol = "\r\n";
    }
    if (raw.empty()) continue;
    bool mark = raw.back() == '*';
    if (mark) raw.pop_back();
    out.push_back({raw, mark, eol});
  }
  return out;
}

inline std::string model_saved(std::string_view in) {
  std::string out;
  for (const ModelLine& l : model_lines(in)) out += l.text + (l.mark ? "*" : "") + l.eol;
  return out;
}

}  // namespace testing_support
