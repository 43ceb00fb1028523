// Serial ports 1 to 4.
#pragma once

#include <cstdint>

namespace cnc {

// Called for each event of a port, with the byte the event brought.
using SerialHandler = void (*)(uint8_t value);

struct SerialHandlers {
  SerialHandler modem_status = nullptr;
  SerialHandler transmitter_empty = nullptr;
  SerialHandler received_data = nullptr;
  SerialHandler line_status = nullptr;
};

// Divisor 12 is 9600 baud; line control 3 is 8 data bits, no parity, 1 stop bit.
int serial_set_line(int port, uint16_t divisor, uint8_t line_control);
// 1 opened, 0 for a port outside 1..4 or one already open.
int serial_open(int port, const SerialHandlers& handlers);
int serial_close(int port);
// 1 sent, 0 on timeout or for a port outside 1..4.
int serial_send(int port, uint8_t byte);

}  // namespace cnc
