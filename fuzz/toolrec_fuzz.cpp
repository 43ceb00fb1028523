// Reads arbitrary bytes as a tool record and checks what must always hold:
//  - reading never looks past the record and gives a name of at most 28
//    characters without a line feed or a zero byte;
//  - what was read can be written, and reads back the same: the name, kind
//    and radius code exactly, each measure to within the six decimals of
//    the text;
//  - validation and the tool number key take any values and texts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/tool.h"
#include "fuzz_check.h"

namespace {

bool close_enough(double a, double b) {
  return std::fabs(a - b) <= 5.000001e-7 + std::fabs(a) * 1e-15;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input: a reader that went past its end would
  // show under the address sanitizer.
  std::vector<char> bytes(data, data + size);
  cnc::ToolRecord t;
  FUZZ_CHECK(cnc::tool_read(t, std::string_view(bytes.data(), bytes.size())) == 0);
  FUZZ_CHECK(t.name.size() <= cnc::TOOL_NAME_MAX);
  FUZZ_CHECK(t.name.find('\n') == std::string::npos && t.name.find('\0') == std::string::npos);

  std::string text;
  FUZZ_CHECK(cnc::tool_write(t, text) == 0);
  cnc::ToolRecord back;
  FUZZ_CHECK(cnc::tool_read(back, text) == 0);
  FUZZ_CHECK(back.name == t.name && back.kind == t.kind && back.radius_code == t.radius_code);
  FUZZ_CHECK(close_enough(t.first_length, back.first_length));
  FUZZ_CHECK(close_enough(t.second_length, back.second_length));
  FUZZ_CHECK(close_enough(t.second_radius, back.second_radius));
  FUZZ_CHECK(close_enough(t.first_radius, back.first_radius));

  const cnc::ToolCheck check = cnc::tool_validate(t);
  FUZZ_CHECK((check.field == 0) == (check.message == 0));
  FUZZ_CHECK(check.field >= 0 && check.field <= 6);

  std::string key(bytes.begin(), bytes.end());
  cnc::tool_number_key(key);
  FUZZ_CHECK(key == cnc::TOOL_MAX_KEY ||
             (key.size() == 3 && key.find_first_not_of("0123456789") == std::string::npos));
  return 0;
}
