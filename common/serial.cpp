// Serial ports 1 to 4. The host devices behind them arrive with the serial
// driver; until then a port can be opened and closed and takes every byte.
#include "common/serial.h"

#include <array>

namespace cnc {
namespace {

std::array<bool, 5> g_open{};  // index 1..4

bool valid(int port) { return port >= 1 && port <= 4; }

}  // namespace

int serial_set_line(int port, uint16_t, uint8_t) { return valid(port) ? 1 : 0; }

int serial_open(int port, const SerialHandlers&) {
  if (!valid(port) || g_open[port]) return 0;
  g_open[port] = true;
  return 1;
}

int serial_close(int port) {
  if (!valid(port) || !g_open[port]) return 0;
  g_open[port] = false;
  return 1;
}

int serial_send(int port, uint8_t) { return valid(port) && g_open[port] ? 1 : 0; }

}  // namespace cnc
