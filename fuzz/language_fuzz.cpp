// Fuzz target: any bytes as a language file. The file is opened, every
// (group, index) pair near the start of the file's tables is looked up
// twice (first loading, then from memory), and a short script taken from
// the last bytes of the input then mixes lookups and releases so aging and
// reloading run on damaged files as well. Every answer must be a readable
// zero-terminated string, and a lookup that failed must give the placeholder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/language.h"
#include "fuzz_file.h"

namespace {

void check(int16_t group, int16_t index) {
  const char* t = cnc::language_text(group, index);
  if (!t) std::abort();
  const size_t length = std::strlen(t);  // the sanitizer checks every byte read
  if (cnc::language_last_result() != cnc::LANG_OK) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "(%d|%d)undefined", group, index);
    if (std::strcmp(t, expected) != 0) std::abort();
  } else if (length > 32767) {
    std::abort();  // no text of a group can be longer than its 15-bit block
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  if (cnc::language_open(path) != cnc::LANG_OK) {
    if (cnc::language_is_open() || cnc::language_group_count() != 0) std::abort();
    check(0, 0);
    return 0;
  }
  const int n = cnc::language_group_count();
  const int groups = n < 16 ? n : 16;
  for (int pass = 0; pass < 2; ++pass) {
    for (int g = -1; g <= groups; ++g) {
      for (int i = -1; i < 20; ++i) check(static_cast<int16_t>(g), static_cast<int16_t>(i));
    }
  }
  // Script: three bytes per step from the end of the input.
  const size_t steps = size / 3 < 64 ? size / 3 : 64;
  for (size_t k = 0; k < steps; ++k) {
    const uint8_t* s = data + size - 3 * (k + 1);
    const int16_t g = static_cast<int16_t>(s[1] % (groups + 1));
    const int16_t i = static_cast<int16_t>(s[2] % 32);
    if ((s[0] & 7) == 0) {
      cnc::language_release_group(g);
    } else {
      check(g, i);
    }
  }
  // Releasing every group gives back every byte held.
  for (int g = 0; g < n; ++g) cnc::language_release_group(static_cast<int16_t>(g));
  if (cnc::language_bytes_held() != 0) std::abort();
  cnc::language_close();
  if (cnc::language_is_open() || cnc::language_group_count() != 0) std::abort();
  check(0, 0);
  return 0;
}
