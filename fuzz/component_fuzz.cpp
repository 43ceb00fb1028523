// Reads arbitrary bytes as a component file and as a configuration file of
// the setup program, checking what must always hold:
//  - the INFO words of a file are exactly as many as asked for, or none;
//  - generating a configuration file from the bytes as a component always
//    succeeds and ends with the INFO line; the lines before it are the
//    component's lines (up to a 0x1A byte, each ended by one line feed);
//  - when the component holds no INFO key of its own, the generated file
//    reads back to the INFO words it was generated with.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/config.h"
#include "components.h"
#include "fuzz_check.h"
#include "fuzz_file.h"

namespace {

std::string read_whole(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// The lines of a DOS text: CRLF or LF ends a line, 0x1A ends the text.
std::string expected_lines(const uint8_t* data, size_t size) {
  std::string out, line;
  bool open = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\x1a') break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out += line + "\n";
      line.clear();
      open = false;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) out += line + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  for (int words = 2; words <= 3; ++words) {
    const auto found = tuner::read_info_words(path, words);
    if (found) FUZZ_CHECK(static_cast<int>(found->size()) == words);
  }
  const std::string out = fuzz_temp_path(".knf");
  std::remove(out.c_str());
  const tuner::GenerateResult r = tuner::generate_configuration(out, {path}, {"a", "b", "c"});
  FUZZ_CHECK(r.result == tuner::Generated::done);
  const std::string generated = read_whole(out);
  FUZZ_CHECK(generated == expected_lines(data, size) + "INFO = a b c\n");
  std::string own;
  if (cnc::file_read_key(path, "INFO", own, 10000) == 0) {
    const auto back = tuner::read_info_words(out, 3);
    FUZZ_CHECK(back && *back == (std::vector<std::string>{"a", "b", "c"}));
  }
  std::remove(out.c_str());
  std::remove(path.c_str());
  return 0;
}
