// The four tablet models the library drives: their line, their reports,
// their commands and what is sent to them at opening and closing.
//
// The line settings are fixed per model (9600 baud, 8O1, 8N1 or 7E1); the
// setup program's TABLBAUD, TABLPAR, TABLDATB and TABLSTOPB are not read.
// The opening sequences are the tablet makers': sent as listed, with the
// pauses the tablets need between bytes. The pauses were loops of 10000 and
// 1000 empty passes, a few milliseconds on the PCs of their time; here they
// are measured on the host's monotonic clock: 10 ms for the long one, and
// 2 ms for the short one (a byte takes 1.04 ms on a 9600 baud line and the
// pause begins when the byte is handed over, so about 1 ms of it remains
// between two bytes). The waits of 1 and 2 seconds are what they were.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/tablet_decoder.h"
#include "host/serial_device.h"

namespace cnc {

// One byte of a sequence and the pause that follows it.
struct TabletStep {
  uint8_t byte = 0;
  std::chrono::milliseconds pause{0};
};

constexpr std::chrono::milliseconds TABLET_PAUSE_LONG{10};   // the 10000 loop passes
constexpr std::chrono::milliseconds TABLET_PAUSE_SHORT{2};   // the 1000 loop passes
// How long a byte for the tablet may wait for the device to take it (the
// 2000 polls of the transmitter's status, a few milliseconds).
constexpr std::chrono::milliseconds TABLET_SEND_LIMIT{10};

struct TabletModel {
  int number = 0;  // as tablet_driver_number gives it
  std::string_view name;
  host::SerialLine line;
  uint8_t sync = 0;         // the sync bit of the status byte
  int coordinate_bits = 0;  // 7 or 6
  TabletDecoding decoding;
  std::span<const TabletStep> opening;
  uint8_t closing = 0;
  // A byte the device does not take in time is dropped with a bell; the
  // first model drops it silently.
  bool bell_on_send_failure = true;
};

// The model of driver 1..4; nullptr for another number.
const TabletModel* tablet_model(int driver);

}  // namespace cnc
