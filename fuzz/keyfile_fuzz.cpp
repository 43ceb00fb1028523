// Reads arbitrary bytes as a key translation file and checks the table it
// gives against a second, plain reading of the same bytes: text mode (CRLF
// as LF, 0x1A ends the text), pieces of at most 79 characters as fgets
// gives them into an 80-byte buffer, and each piece taken as a C string.
// Loading must always succeed and write only inside the table.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/key_file.h"
#include "common/key_tables.h"
#include "common/keyboard.h"
#include "common/testing.h"
#include "fuzz_file.h"
#include "fuzz_check.h"

namespace {

using Table = std::array<std::array<uint16_t, 128>, 8>;

Table current_table() {
  Table t{};
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 128; ++k) t[s][k] = cnc::key_table_entry(s, k);
  return t;
}

void reference_line(Table& t, const char* p) {
  static const char kSpace[] = " \t\n\v\f\r";
  p += std::strspn(p, kSpace);
  if (*p == '\0') return;
  int modifiers = 0;
  for (; std::isalpha(static_cast<unsigned char>(*p)); ++p) {
    int c = std::toupper(static_cast<unsigned char>(*p));
    if (c == 'A') modifiers |= 4;
    if (c == 'C') modifiers |= 2;
    if (c == 'S') modifiers |= 1;
  }
  p += std::strspn(p, kSpace);
  unsigned long scan = 0;
  if (std::isdigit(static_cast<unsigned char>(*p))) {
    char* end = nullptr;
    scan = std::strtoul(p, &end, 10);  // saturates: far outside the table
    p = end;
  }
  if (scan > 127) return;
  while (*p != '\0' && (static_cast<unsigned char>(*p) <= 0x20 || *p == '=' ||
                        static_cast<unsigned char>(*p) >= 0x80)) {
    ++p;
  }
  unsigned value = static_cast<unsigned char>(*p);
  if (*p == '#' && p[1] != '\0') {
    value = 0;
    for (const char* d = p + 1; std::isdigit(static_cast<unsigned char>(*d)); ++d)
      value = (value * 10 + static_cast<unsigned>(*d - '0')) % 65536;
  }
  t[modifiers][scan] = static_cast<uint16_t>(value);
}

void reference_load(Table& t, const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    text.push_back(static_cast<char>(data[i]));
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = 0;
    while (len < 79 && pos + len < text.size()) {
      if (text[pos + len++] == '\n') break;
    }
    char buffer[80];
    std::memcpy(buffer, text.data() + pos, len);
    buffer[len] = '\0';
    reference_line(t, buffer);
    pos += len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  cnc::keyboard_reset();
  Table expected = current_table();
  reference_load(expected, data, size);
  FUZZ_CHECK(cnc::keyboard_load_file(path) == 1);
  FUZZ_CHECK(current_table() == expected);
  // Loading the same file again changes nothing more.
  FUZZ_CHECK(cnc::keyboard_load_file(path) == 1);
  FUZZ_CHECK(current_table() == expected);
  std::remove(path.c_str());
  return 0;
}
