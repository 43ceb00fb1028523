// The host's serial devices standing in for the PC's serial ports 1 to 4.
//
// Port n is the device that COMn names in host.knf (serial_device_name_set,
// given by the host settings reader): a device path such as /dev/ttyUSB0
// or a symbolic link to one, relative names from the installation
// directory. Without a name it is /dev/ttyS(n-1).
//
// A port opened here is the program's alone: the device is opened without
// becoming the controlling terminal, non-blocking, and claimed exclusively,
// so that no second program (of an ordinary user) opens it meanwhile. It
// is put into raw mode with the line given (every byte passes unchanged:
// no flow control characters, no line editing, no echo), watched in the
// host event loop (event_loop.h) and its bytes handed to the receiver from
// there, at a safe point. Closing restores the settings the device had
// before, and gives up the claim, so that the next program of the chain
// opens it again.
//
// The tablets program their line with SerialLine: 9600 8O1 is
// {9600, 8, SerialParity::odd, 1}, 9600 8N1 {9600, 8, none, 1}, 9600 7E1
// {9600, 7, even, 1}; the library's serial_set_line (common/serial.h)
// converts the PC's divisor and line control byte into one.
//
// A device that goes away while open (a read or write fails with a
// hang-up or an I/O error, end of file) is no longer watched and is closed
// at once; the gone handler is told. The port counts as open (and gone)
// until serial_device_close; nothing watches for the device to return.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace host {

enum class SerialParity : uint8_t { none, odd, even, mark, space };

struct SerialLine {
  unsigned baud = 9600;  // a standard speed: 50 ... 115200
  int data_bits = 8;     // 5..8
  SerialParity parity = SerialParity::none;
  int stop_bits = 1;     // 1 or 2
  bool operator==(const SerialLine&) const = default;
};

// True when baud is one of the speeds the devices take (50, 75, 110, 134,
// 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600,
// 115200).
bool serial_speed_supported(unsigned baud);

// Line errors as the PC's UART reported them in its line status register.
constexpr uint8_t SERIAL_ERROR_OVERRUN = 0x02;  // bytes were lost before this one
constexpr uint8_t SERIAL_ERROR_PARITY = 0x04;
constexpr uint8_t SERIAL_ERROR_FRAMING = 0x08;
constexpr uint8_t SERIAL_ERROR_BREAK = 0x10;  // a break: no byte came with it

// What the line brought: a byte, with the errors it came with (0 for a
// clean byte). A break has no byte (has_byte false).
struct SerialInput {
  uint8_t byte = 0;
  uint8_t errors = 0;
  bool has_byte = true;
  bool operator==(const SerialInput&) const = default;
};
using SerialReceiver = std::function<void(const SerialInput& input)>;
// Called once when the device of an open port has gone away.
using SerialGoneHandler = std::function<void()>;

// The device of port 1..4 (from host.knf); an empty path names the
// default again. serial_device_names_clear forgets every name.
void serial_device_name_set(int port, std::string path);
void serial_device_names_clear();
// The device path port 1..4 opens; "" for another port.
std::string serial_device_path(int port);

enum class SerialOpen : uint8_t {
  opened,
  invalid_port,    // not 1..4
  already_open,
  no_device,       // no such device (or a link to none)
  no_access,       // no permission (not in the device's group, e.g. dialout)
  busy,            // claimed by another program
  not_a_terminal,  // the name is no serial device (a file, a directory ...)
  failed,          // the device refused the line or failed otherwise
};
// Opens port 1..4 with the line, watches it in the event loop and hands
// every byte and line error to on_input, and the device's going away to
// on_gone, from the event loop.
SerialOpen serial_device_open(int port, const SerialLine& line, SerialReceiver on_input,
                              SerialGoneHandler on_gone = nullptr);
// Sets the line of an open port at once; false when it is not open (or
// gone) or the device refuses it.
bool serial_device_set_line(int port, const SerialLine& line);

enum class SerialSend : uint8_t {
  sent,
  timed_out,  // the device did not take the byte in time: it is not sent
  not_open,   // the port is not open, or its device has gone away
};
// Hands one byte to the device, waiting at most limit (on the monotonic
// clock) for it to take it.
SerialSend serial_device_send(int port, uint8_t byte, std::chrono::milliseconds limit);

// Waits at most limit for the bytes sent to leave, then restores the
// device's settings from before the open, gives up the exclusive claim and
// closes it; bytes still waiting after limit are discarded. Nothing when
// the port is not open; a gone port is only forgotten.
void serial_device_close(int port,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(1100));
// The port is open (also when its device has gone away since).
bool serial_device_is_open(int port);
// The port is open and its device has gone away.
bool serial_device_is_gone(int port);

}  // namespace host
