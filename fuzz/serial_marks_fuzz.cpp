// Any bytes as a serial device gives them (line errors marked) into the
// decoder, whole and in chunks the first byte chooses: both must give the
// same bytes and errors. Every byte read is accounted for: what came out,
// marked again as the device marks it, decodes to the same once more.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "host/serial_marks.h"

namespace {

std::vector<host::SerialInput> decode(std::span<const uint8_t> bytes, size_t chunk_seed) {
  host::SerialMarkDecoder decoder;
  std::vector<host::SerialInput> out;
  size_t chunk = 0;
  while (!bytes.empty()) {
    const size_t n = chunk_seed == 0 ? bytes.size() : std::min(bytes.size(), 1 + (chunk_seed * ++chunk) % 7);
    decoder.decode(bytes.first(n), out);
    bytes = bytes.subspan(n);
  }
  return out;
}

// The bytes a device would give for what was decoded.
std::vector<uint8_t> mark(const std::vector<host::SerialInput>& inputs) {
  std::vector<uint8_t> bytes;
  for (const host::SerialInput& in : inputs) {
    if (!in.has_byte) {
      bytes.insert(bytes.end(), {0xFF, 0x00, 0x00});
    } else if (in.errors != 0) {
      bytes.insert(bytes.end(), {0xFF, 0x00, in.byte});
    } else if (in.byte == 0xFF) {
      bytes.insert(bytes.end(), {0xFF, 0xFF});
    } else {
      bytes.push_back(in.byte);
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const std::vector<host::SerialInput> whole = decode(bytes, 0);
  FUZZ_CHECK(decode(bytes, data[0]) == whole);
  FUZZ_CHECK(whole.size() <= bytes.size());
  for (const host::SerialInput& in : whole) {
    FUZZ_CHECK(in.has_byte || in.errors == host::SERIAL_ERROR_BREAK);
  }
  const std::vector<uint8_t> again = mark(whole);
  FUZZ_CHECK(decode(again, 0) == whole);
  return 0;
}
