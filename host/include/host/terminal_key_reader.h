// What reading the terminal's keyboard gives: keys, and whether the
// terminal is still there.
//
// Each time the event loop finds the terminal ready, everything it holds
// is read and passed in here with the readiness; the reader decodes the
// bytes (TerminalInput) and judges the line:
//
//  - a read that failed (not "nothing there", not interrupted) means the
//    line is gone, as after the hang-up of a modem or a closed window;
//  - ready without bytes, and hung up, means it is gone;
//  - ready without bytes, again and again with no key taken in between,
//    means it is gone too: waiting on would only spin.
//
// Pure: what was read and the time passed in, keys and the verdict
// returned.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/event_loop.h"
#include "host/terminal_input.h"

namespace host {

class TerminalKeyReader {
 public:
  using Clock = TerminalInput::Clock;
  using TimePoint = TerminalInput::TimePoint;

  // Readiness without bytes this many times in a row counts as a line that
  // is gone.
  static constexpr int kEmptyReadiesGone = 100;

  explicit TerminalKeyReader(TerminalCharset charset = TerminalCharset::utf8) : input_(charset) {}

  // What reading the ready terminal gave: every byte read, and whether a
  // read failed.
  struct Read {
    std::span<const uint8_t> bytes;
    bool failed = false;
  };
  struct Outcome {
    std::vector<TerminalKey> keys;  // the keys the bytes complete
    bool gone = false;              // the terminal is gone
  };
  Outcome ready(Readiness readiness, Read read, TimePoint now);

  // Bytes from the terminal decoded without judging the line (for bytes
  // that come from elsewhere than a read).
  std::vector<TerminalKey> decode(std::span<const uint8_t> bytes, TimePoint now) {
    return input_.feed(bytes, now);
  }
  std::vector<TerminalKey> decode(std::string_view bytes, TimePoint now) { return input_.feed(bytes, now); }

  // When half-read bytes wait for the rest: the time by which timeout()
  // must be called; and their resolution (the lone Esc rule).
  std::optional<TimePoint> deadline() const { return input_.deadline(); }
  std::vector<TerminalKey> timeout(TimePoint now) { return input_.timeout(now); }

  // A key was taken by the program: readiness without bytes counts afresh.
  void key_taken() { empty_readies_ = 0; }

  // Forgets half-read bytes and the readiness counted.
  void reset();

 private:
  TerminalInput input_;
  int empty_readies_ = 0;  // ready, but no bytes, in a row
};

}  // namespace host
