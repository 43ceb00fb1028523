// Bytes and line errors from the marked bytes a serial device is read with.
#include "host/serial_marks.h"

namespace host {

void SerialMarkDecoder::decode(std::span<const uint8_t> bytes, std::vector<SerialInput>& out) {
  for (uint8_t b : bytes) {
    switch (state_) {
      case State::plain:
        if (b == 0xFF) {
          state_ = State::after_ff;
        } else {
          out.push_back(SerialInput{b, 0, true});
        }
        break;
      case State::after_ff:
        if (b == 0xFF) {
          out.push_back(SerialInput{0xFF, 0, true});  // a 0xFF that came clean
          state_ = State::plain;
        } else if (b == 0x00) {
          state_ = State::after_ff_00;
        } else {
          // Not a mark the device makes: keep both bytes as they came.
          out.push_back(SerialInput{0xFF, 0, true});
          out.push_back(SerialInput{b, 0, true});
          state_ = State::plain;
        }
        break;
      case State::after_ff_00:
        if (b == 0x00) {
          out.push_back(SerialInput{0, SERIAL_ERROR_BREAK, false});
        } else {
          out.push_back(SerialInput{b, marked_error_, true});
        }
        state_ = State::plain;
        break;
    }
  }
}

}  // namespace host
