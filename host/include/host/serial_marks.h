// The bytes a serial device is read with, parted into what the line
// brought: bytes and line errors.
//
// The device marks a byte that came with a line error by the prefix
// 0xFF 0x00 before it, a break by 0xFF 0x00 0x00, and doubles a 0xFF that
// came clean (the termios PARMRK marking). A mark may be cut by the end of
// one read: the decoder keeps what it has until the next.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/serial_device.h"

namespace host {

class SerialMarkDecoder {
 public:
  // The error bits a marked byte gets (parity with a parity line, framing
  // without: the mark does not say which).
  explicit SerialMarkDecoder(uint8_t marked_error = SERIAL_ERROR_FRAMING)
      : marked_error_(marked_error) {}
  void set_marked_error(uint8_t marked_error) { marked_error_ = marked_error; }

  // Decodes the bytes of one read and appends what they brought to out.
  void decode(std::span<const uint8_t> bytes, std::vector<SerialInput>& out);
  void reset() { state_ = State::plain; }

 private:
  enum class State : uint8_t { plain, after_ff, after_ff_00 };
  State state_ = State::plain;
  uint8_t marked_error_;
};

}  // namespace host
