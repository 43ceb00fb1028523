// Serial ports 1 to 4 on the host's serial devices (host/serial_device.h).
//
// The PC's driver also unmasked the port's line at the interrupt controller
// and acknowledged every interrupt there. Here the host event loop calls
// the port's routine at a safe point: there is no interrupt controller, so
// those steps have no counterpart and are left out.
#include "common/serial.h"

#include <array>
#include <chrono>
#include <optional>

#include "common/testing.h"
#include "host/serial_device.h"

namespace cnc {
namespace {

constexpr int kPorts = 4;

// serial_send waits at most 20 ticks of the PC's timer (18.2 a second).
constexpr std::chrono::milliseconds kSendLimit{20 * 65536 * 1000LL / 1193182 + 1};

struct Port {
  bool open = false;
  host::SerialLine line;  // kept for the next open; 9600 8N1 to start with
  SerialHandlers handlers;
};

std::array<Port, kPorts> g_ports;

bool valid(int port) { return port >= 1 && port <= kPorts; }
Port& port_of(int port) { return g_ports[static_cast<size_t>(port - 1)]; }

// The speed a divisor of the UART's 115200-baud clock gives, when that is
// a standard one (110 and 134.5 baud were divisors 1047 and 857).
std::optional<unsigned> baud_of(uint16_t divisor) {
  if (divisor == 0) return std::nullopt;
  if (divisor == 1047) return 110u;
  if (divisor == 857) return 134u;
  if (115200 % divisor != 0) return std::nullopt;
  const unsigned baud = 115200u / divisor;
  if (baud == 110 || baud == 134 || !host::serial_speed_supported(baud)) return std::nullopt;
  return baud;
}

host::SerialLine line_of(unsigned baud, uint8_t line_control) {
  host::SerialLine line;
  line.baud = baud;
  line.data_bits = 5 + (line_control & 0x03);
  line.stop_bits = (line_control & 0x04) ? 2 : 1;
  if ((line_control & 0x08) == 0) {
    line.parity = host::SerialParity::none;
  } else {
    const bool even = (line_control & 0x10) != 0;
    const bool stick = (line_control & 0x20) != 0;
    if (stick) {
      line.parity = even ? host::SerialParity::space : host::SerialParity::mark;
    } else {
      line.parity = even ? host::SerialParity::even : host::SerialParity::odd;
    }
  }
  return line;
}

// What the device brought, to the port's handlers as the UART's interrupt
// kinds: a line error first to the line-status handler, then its byte (if
// one came) to the received-data handler, marked by the line-status
// identification.
void deliver(int port, const host::SerialInput& input) {
  const SerialHandlers& h = port_of(port).handlers;
  const int index = port - 1;
  if (input.errors != 0) {
    const uint8_t status = static_cast<uint8_t>(input.errors | (input.has_byte ? SERIAL_LS_DATA_READY : 0));
    if (h.line_status) h.line_status(index, SERIAL_ID_LINE_STATUS, status);
  }
  if (!input.has_byte || !port_of(port).open) return;
  const uint8_t id = input.errors != 0 ? SERIAL_ID_LINE_STATUS : SERIAL_ID_RECEIVED_DATA;
  if (SerialHandler received = port_of(port).handlers.received_data) received(index, id, input.byte);
}

}  // namespace

int serial_set_line(int port, uint16_t divisor, uint8_t line_control) {
  if (!valid(port)) return 0;
  std::optional<unsigned> baud = baud_of(divisor);
  if (!baud) return 0;
  Port& p = port_of(port);
  const host::SerialLine line = line_of(*baud, line_control);
  if (p.open && !host::serial_device_is_gone(port) && !host::serial_device_set_line(port, line)) return 0;
  p.line = line;
  return 1;
}

int serial_open(int port, const SerialHandlers& handlers) {
  if (!valid(port)) return 0;
  Port& p = port_of(port);
  if (p.open) return 0;
  p.handlers = handlers;
  const host::SerialOpen opened = host::serial_device_open(
      port, p.line, [port](const host::SerialInput& input) { deliver(port, input); });
  if (opened != host::SerialOpen::opened) {
    p.handlers = SerialHandlers{};
    return 0;
  }
  p.open = true;
  return 1;
}

int serial_close(int port) {
  if (!valid(port)) return 0;
  Port& p = port_of(port);
  if (!p.open) return 0;
  host::serial_device_close(port);
  p.open = false;
  p.handlers = SerialHandlers{};
  return 1;
}

int serial_send(int port, uint8_t byte) {
  if (!valid(port) || !port_of(port).open) return 0;
  if (host::serial_device_send(port, byte, kSendLimit) != host::SerialSend::sent) return 0;
  if (SerialHandler empty = port_of(port).handlers.transmitter_empty) {
    empty(port - 1, SERIAL_ID_TRANSMITTER_EMPTY, 1);
  }
  return 1;
}

void serial_reset() {
  for (int port = 1; port <= kPorts; ++port) {
    if (port_of(port).open) host::serial_device_close(port, std::chrono::milliseconds(0));
    port_of(port) = Port{};
  }
}

}  // namespace cnc
