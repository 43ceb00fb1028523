// Fuzz target for the language compiler: any bytes as a language source.
// Beyond surviving, a run must keep its promises: a result code of the
// table, a detail "line: text" that fits its buffer, no target after a
// failure, and after success a language file whose directory, end-offset
// tables and text blocks agree with each other and with the file's size.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_file.h"
#include "langcomp.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

unsigned get16(const std::string& f, size_t at) {
  return static_cast<unsigned char>(f[at]) | static_cast<unsigned>(static_cast<unsigned char>(f[at + 1])) << 8;
}

uint32_t get32(const std::string& f, size_t at) { return get16(f, at) | static_cast<uint32_t>(get16(f, at + 2)) << 16; }

void check_language_file(const std::string& f) {
  check(f.size() >= 12);
  check(f.compare(0, 10, std::string("SPR 2.0\0\x72\x00", 10)) == 0);
  unsigned n = get16(f, 10);
  check(n <= 32767);
  uint64_t position = 12 + 14 * static_cast<uint64_t>(n);
  check(position <= f.size());
  for (unsigned g = 0; g < n; ++g) {
    size_t e = 12 + 14 * g;
    unsigned flags = get16(f, e), life = get16(f, e + 2), m = get16(f, e + 4);
    check(flags <= 3);
    if (flags == 1 || flags == 3) check(life >= 1 && life <= 16383);
    else check(life == 0);
    check(m <= 32767);
    check(get32(f, e + 6) == position);
    uint64_t block = position + 2 * m;
    check(get32(f, e + 10) == block);
    check(block <= f.size());
    unsigned previous = 0;
    for (unsigned j = 0; j < m; ++j) {
      unsigned v = get16(f, position + 2 * j), end = v & 0x7FFF;
      if (v & 0x8000) {
        check(end > previous);
        check(block + end <= f.size());
        check(f[block + end - 1] == '\0');
        check(f.find('\0', block + previous) == block + end - 1);  // no zero byte inside a text
      } else {
        check(end == previous);
      }
      previous = end;
    }
    if (m > 0) check(get16(f, position + 2 * (m - 1)) & 0x8000);  // the last index is present
    position = block + previous;
  }
  check(position == f.size());
}

bool valid_code(int r) {
  return (r >= 1 && r <= 10) || r == 13 || r == 14 || r == 16 || (r >= 18 && r <= 22) || r == 24 || r == 25;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& source = fuzz_write_input(data, size);
  static const std::string target = fuzz_input_path() + ".spr";
  unlink(target.c_str());
  std::string detail = "x";
  int r = cnc::compile_language_source(source, target, "P", &detail, 74);
  if (r == 0) {
    check(detail.empty());
    std::ifstream in(target, std::ios::binary);
    check(static_cast<bool>(in));
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check_language_file(file);
  } else {
    check(valid_code(r));
    check(detail.size() <= 73);
    size_t colon = detail.find(": ");
    check(colon != std::string::npos && colon > 0);
    for (size_t i = 0; i < colon; ++i) check(detail[i] >= '0' && detail[i] <= '9');
    check(access(target.c_str(), F_OK) != 0);
  }
  unlink(target.c_str());
  return 0;
}
