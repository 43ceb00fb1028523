// Serial ports 1 to 4, on the host's serial devices.
//
// Port n is the device that COMn names in host.knf (a device path such as
// /dev/ttyUSB0, or a symbolic link to one), else /dev/ttyS(n-1) (see
// host/serial_device.h). The line is given as the PC's UART took it: the
// baud-rate divisor (115200 / baud) and the line control byte.
//
// The handlers run at a safe point, never in the middle of the program:
// from the host event loop while the program waits (for a key, or for the
// end of a pause), as the PC's interrupt routine ran between two
// instructions. Each is called with the port index (0 to 3 for ports 1 to
// 4), the identification byte of the event as the UART gave it, and the
// value of the event:
//
//   event               identification  value
//   received byte       0x04            the byte
//   byte with an error  0x06            the byte (after the line status)
//   line status         0x06            line status bits (SERIAL_LS_*)
//   transmitter empty   0x02            1 (after each byte serial_send sent)
//   modem status        0x00            never called: the devices do not
//                                       report modem lines as events
//
// A byte that arrived with a line error (framing, parity) is not lost: the
// line-status handler gets the status first, then the received-data
// handler gets the byte with identification 0x06, so a handler that wants
// clean bytes only can tell them apart. A break brings only the line
// status (no byte). An overrun is reported with the next byte that came.
//
// The tablets program their line themselves before opening, e.g.
//   serial_set_line(port, 12, 0x0B);  // 9600 baud, 8 data bits, odd parity, 1 stop bit
//   serial_set_line(port, 12, 0x03);  // 9600 baud, 8 data bits, no parity, 1 stop bit
//   serial_set_line(port, 12, 0x1A);  // 9600 baud, 7 data bits, even parity, 1 stop bit
//   SerialHandlers h; h.received_data = on_byte; h.line_status = on_error;
//   serial_open(port, h);
//
// A device that goes away while open (a USB adapter pulled, the far end of
// a pseudo-terminal closed) ends its port: nothing more is received, sends
// fail, and the port stays open for the program's bookkeeping until
// serial_close (which then succeeds). The program is not told and does not
// watch for the device to come back; the next serial_open opens it again.
#pragma once

#include <cstdint>

namespace cnc {

// Called for each event of a port: port index 0..3, identification byte,
// value (see above).
using SerialHandler = void (*)(int port_index, uint8_t identification, uint8_t value);

struct SerialHandlers {
  SerialHandler modem_status = nullptr;
  SerialHandler transmitter_empty = nullptr;
  SerialHandler received_data = nullptr;
  SerialHandler line_status = nullptr;
};

// Identification bytes of the events.
constexpr uint8_t SERIAL_ID_MODEM_STATUS = 0x00;
constexpr uint8_t SERIAL_ID_TRANSMITTER_EMPTY = 0x02;
constexpr uint8_t SERIAL_ID_RECEIVED_DATA = 0x04;
constexpr uint8_t SERIAL_ID_LINE_STATUS = 0x06;

// Line status bits, as the UART's line status register has them.
constexpr uint8_t SERIAL_LS_DATA_READY = 0x01;
constexpr uint8_t SERIAL_LS_OVERRUN = 0x02;
constexpr uint8_t SERIAL_LS_PARITY = 0x04;
constexpr uint8_t SERIAL_LS_FRAMING = 0x08;
constexpr uint8_t SERIAL_LS_BREAK = 0x10;

// Divisor 12 is 9600 baud; line control 3 is 8 data bits, no parity, 1 stop
// bit (bits 0-1 data bits - 5, bit 2 two stop bits, bit 3 parity, bit 4
// even, bit 5 stick parity; bits 6 and 7 are not line settings and are not
// used). The settings are kept for the next serial_open; on an open port
// they apply at once. 1 done; 0 for a port outside 1..4, a divisor that
// gives no standard speed (nothing is kept then), or an open port whose
// device refuses the settings.
int serial_set_line(int port, uint16_t divisor, uint8_t line_control);
// Opens the port's device with the line last set (9600 8N1 when none was)
// and the handlers. 1 opened; 0 for a port outside 1..4, a port already
// open, or a device that cannot be opened (none there, no permission, in
// use by another program, not a serial device).
int serial_open(int port, const SerialHandlers& handlers);
// Gives the device back with the settings it had before serial_open. 1
// closed; 0 for a port outside 1..4 or one that is not open.
int serial_close(int port);
// Sends one byte, waiting at most 20 ticks (about 1.1 seconds) for the
// device to take it. 1 sent; 0 on timeout (the byte is not sent), for a
// port outside 1..4, a closed port, or a device that has gone away.
int serial_send(int port, uint8_t byte);

}  // namespace cnc
