// The layout of the program buffer's line store and the block sizes its
// pieces share (opening writes the store, the line window and saving read
// it). Not part of the library's interface: callers use nctools/progbuf.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nc::progbuf_detail {

constexpr size_t INDEX_ENTRY = 8;    // line start
constexpr size_t RANGE_ENTRY = 16;   // start, end of a left-out range
constexpr size_t SCAN_BLOCK = 16 * 1024;
constexpr size_t READ_RUN = 256 * 1024;  // bytes of the program read at once for the window
constexpr size_t STORE_BLOCK = 64 * 1024;  // index entries or ranges gathered before writing

// The store's numbers are little-endian whatever the machine.
inline uint64_t get_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace nc::progbuf_detail
