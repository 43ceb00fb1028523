// Tablet reports to keys.
#include "common/tablet_decoder.h"

#include "common/key_codes.h"

namespace cnc {
namespace {

// The cursor keys of a 'p' field with the shift armed: their shifted codes.
std::optional<uint16_t> shifted_cursor(uint16_t key) {
  switch (key) {
    case KEY_DOWN: return 209;
    case KEY_PAGE_UP: return 207;
    case KEY_END: return 210;
    case KEY_UP: return 206;
    case KEY_LEFT: return 211;
    case KEY_RIGHT: return 208;
    default: return std::nullopt;
  }
}

}  // namespace

const TabletField* TabletDecoder::field_at(int16_t x, int16_t y) const {
  for (const TabletField& f : fields_) {
    if (f.contains(x, y)) return &f;  // the first in the file wins
  }
  return nullptr;
}

// Turns one report into at most one key and one command. Shift, streaming and the repeat count
// carry over between calls, so reports must come in the order they arrived.
TabletDecoded TabletDecoder::decode(const TabletReport& report) {
  // Proximity is told by a clear bit, the button by a set one.
  bool in_proximity = (report.status & decoding_.proximity_mask) == 0;
  bool pressed = (report.status & decoding_.button_mask) != 0;
  state_.x = report.x;
  state_.y = report.y;
  ++state_.reports;
  state_.bits = static_cast<uint8_t>((in_proximity ? TABLET_IN_PROXIMITY : 0) |
                                     (pressed ? TABLET_PRESSED : 0));
  TabletDecoded out;
  if (fields_.empty()) return out;

  auto stop_streaming = [&] {
    if (!streaming_) return false;
    streaming_ = false;
    out.command = decoding_.point_command;
    return true;
  };

  if (in_proximity && pressed) {
    const TabletField* field = field_at(report.x, report.y);
    if (field == nullptr) {
      shift_ = false;
      stop_streaming();
    } else if (field->kind == 's') {
      shift_ = true;
      // With no last key, the release that follows leaves the shift armed; it is dropped only by a
      // release after a key has gone out.
      last_key_ = 0;
      repeats_ = 0;
      return out;
    } else {
      out.key = field->code;
      if (field->kind == 'r' || field->kind == 'p') {
        if (!streaming_) {
          streaming_ = true;
          out.command = decoding_.stream_command;
          repeats_ = 0;
        } else if (repeats_ < decoding_.repeat_delay) {
          ++repeats_;  // past the delay the count no longer matters: it stops there
        }
      } else {
        shift_ = false;
        // Where the model asks for it, the report that ends streaming gives no key, only the
        // command.
        if (stop_streaming() && decoding_.stream_end_drops_key) out.key = 0;
      }
      if (field->kind == 'p' && shift_) {
        auto shifted = shifted_cursor(out.key);
        if (!shifted) {
          // A key without a shifted code is swallowed, and the early return keeps last_key_ as it
          // was.
          out.key = 0;
          return out;
        }
        out.key = *shifted;
      }
    }
  } else {
    stop_streaming();
    if (last_key_ != 0) shift_ = false;
  }

  // With a delay of 10, the first report of a held field gives the key, the next nine (counts 1 to
  // 9) give none, and the eleventh gives it again. A delay of 0 holds nothing back.
  if (streaming_ && repeats_ > 0 && repeats_ < decoding_.repeat_delay) {
    out.key = 0;  // held back until the delay has passed
  } else {
    last_key_ = out.key;
  }
  return out;
}

}  // namespace cnc
