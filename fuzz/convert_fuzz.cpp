// Converts arbitrary bytes as an NC program, with an arbitrary format
// definition when the input holds one (the bytes before a line "==" are the
// definition, the rest the program; without that line a fixed dialect with
// entries for the comment characters is used), and checks what must always
// hold:
//  - the conversion ends with the whole program converted, or stopped by an
//    answer, at a 0x1A byte or at a line too long; source and target always
//    open;
//  - with every dialog answered CONT, no word is lost silently: each word
//    of a line is in the output, or was asked about as an unknown address
//    or as text;
//    an address word of the output is its letter, a sign where one is
//    forced, exactly its entry's integer digits and its decimal digits,
//    and holds no overflow marker;
//  - the target holds the converted lines, at most two per source line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "nctools/convert.h"
#include "nctools/format.h"
#include "nctools/scanner.h"
#include "nctools/testing.h"

namespace {

const char* const DIALECT =
    "%,N\nN*:(;\n"
    "N,0,5,0,0,0\nG,0,2,0,0,0\nM,0,2,0,0,0\nX,1,4,3,0,0\nY,1,4,3,0,0\nZ,1,4,3,0,0\n"
    "F,0,5,3,0,0\nS,0,5,0,0,0\nT,0,4,0,0,0\nI,1,4,3,0,0\nJ,1,4,3,0,0\n(,0,0,0,0,0\n;,0,0,0,0,0\n";

std::string temp_path(const char* what) { return fuzz_temp_path(what); }

void write(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string read(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

struct Ops : nc::ConvertOps {
  uint32_t answers = 0xFFFFFFFF;  // bit i: the answer to dialog i (1 CONT)
  int asked = 0, unknown = 0;
  int take() {
    const int a = (answers >> (asked % 32)) & 1;
    ++asked;
    return a;
  }
  int confirm_overflow(std::string_view unformatted, std::string_view formatted) override {
    FUZZ_CHECK(!unformatted.empty() && !formatted.empty() && unformatted[0] == formatted[0]);
    FUZZ_CHECK(formatted.find(',') == std::string_view::npos);
    return take();
  }
  int confirm_unknown_address(uint8_t letter) override {
    FUZZ_CHECK(nc::find_address_entry(letter) == nullptr);
    ++unknown;
    return take();
  }
  // Text is left out as a word of an unknown address is (and counted so,
  // with every word glued to it).
  int confirm_text_word(std::string_view word) override {
    FUZZ_CHECK(word.size() >= 2 && nc::find_address_entry(static_cast<uint8_t>(word[0])) != nullptr);
    const nc::FormatRecord& f = nc::format_record();
    nc::WordScanner scanner;
    scanner.set_word_characters(' ', f.s(1), f.s(0), f.s(3), f.s(4), f.s(2));
    scanner.set_line(word);
    int words = 0;
    while (scanner.next(1) != nc::WORD_NONE) ++words;
    FUZZ_CHECK(words >= 1);
    unknown += words;
    return take();
  }
};

// The lines of a text as the conversion reads them.
std::vector<std::string> lines_of(std::string_view text) {
  const size_t eof = text.find('\x1A');
  if (eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) lf = text.size();
    std::string line(text.substr(at, lf - at));
    if (lf < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = lf + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view program = input;
  nc::format_reset();
  const std::string format_path = temp_path(".fmt");
  const size_t split = input.find("\n==\n");
  if (split != std::string_view::npos) {
    write(format_path, input.substr(0, split + 1));
    program = input.substr(split + 4);
  } else {
    write(format_path, DIALECT);
  }
  nc::load_format_definition(format_path);
  const nc::FormatRecord& f = nc::format_record();

  // Block by block, every dialog answered CONT.
  const std::vector<std::string> lines = lines_of(program);
  nc::WordScanner scanner;
  scanner.set_word_characters(' ', f.s(1), f.s(0), f.s(3), f.s(4), f.s(2));
  size_t kept_lines = 0;
  for (const std::string& line : lines) {
    Ops ops;
    std::string output;
    FUZZ_CHECK(nc::convert_block(line, output, ops) == 1);
    size_t words = 0;
    scanner.set_line(line);
    while (scanner.next(1) != nc::WORD_NONE) ++words;
    // The output's words: address words up to the first comment, which
    // runs to the end.
    size_t out_words = 0;
    size_t at = 0;
    while (at < output.size()) {
      const auto letter = static_cast<uint8_t>(output[at]);
      const nc::AddressEntry* e = nc::find_address_entry(letter);
      FUZZ_CHECK(e != nullptr);
      ++out_words;
      if ((f.s(3) && output[at] == f.s(3)) || (f.s(4) && output[at] == f.s(4))) break;
      size_t end = output.find(' ', at);
      if (end == std::string::npos) end = output.size();
      const std::string_view word(output.data() + at, end - at);
      FUZZ_CHECK(word.find(',') == std::string_view::npos);
      // The value: a sign when one is forced (or was given), exactly the
      // entry's integer digits, and its decimal digits unless the word was
      // cut at an integer overflow.
      std::string_view value = word.substr(1);
      const bool sign = !value.empty() && (value[0] == '+' || value[0] == '-');
      FUZZ_CHECK(sign || e->sign_width == 0);
      if (sign) value.remove_prefix(1);
      const size_t point = value.find('.');
      const std::string_view integer = value.substr(0, point);
      FUZZ_CHECK(integer.size() == e->integer_digits);
      FUZZ_CHECK(integer.find_first_not_of("0123456789") == std::string_view::npos);
      if (e->decimal_digits > 0 && point != std::string_view::npos)
        FUZZ_CHECK(value.size() - point - 1 == e->decimal_digits);
      at = end + 1;
    }
    FUZZ_CHECK(out_words + static_cast<size_t>(ops.unknown) == words);
    if (!output.empty() && !(output[0] == 'N' && output.find_first_of(" #") == std::string::npos)) ++kept_lines;
  }

  // The whole program, with answers taken from the input.
  const std::string& source = fuzz_write_input(reinterpret_cast<const uint8_t*>(program.data()), program.size());
  const std::string target = temp_path(".out");
  Ops ops;
  for (size_t i = 0; i < 4 && i < size; ++i) ops.answers = ops.answers << 8 | data[size - 1 - i];
  const uint16_t result = nc::convert_program(source, target, ops);
  FUZZ_CHECK(result == nc::CONVERT_DONE || result == nc::CONVERT_STOPPED ||
             (result == nc::CONVERT_TEXT_END && program.find('\x1A') != std::string_view::npos) ||
             (result == nc::CONVERT_LINE_TOO_LONG && program.size() > nc::MAX_LINE_LENGTH));
  const std::vector<std::string> written = lines_of(read(target));
  if (result == nc::CONVERT_DONE && ops.answers == 0xFFFFFFFF) FUZZ_CHECK(written.size() >= kept_lines);
  FUZZ_CHECK(written.size() <= 2 * lines.size());
  std::remove(target.c_str());
  std::remove(format_path.c_str());
  return 0;
}
