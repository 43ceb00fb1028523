// Serial ports 1 to 4 on pseudo-terminals: the UART's divisor and line
// control byte as the device's line, the refusals, the handlers with port
// index, identification and value, and the send time-out of 20 ticks.
#include "common/serial.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "common/testing.h"
#include "host/event_loop.h"
#include "host/serial_device.h"
#include "host/testing.h"
#include "library_state.h"
#include "pty_pair.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtyPair;

using Event = std::tuple<std::string, int, int, int>;  // handler, port index, identification, value
std::vector<Event> g_events;

void note(const char* kind, int index, uint8_t id, uint8_t value) { g_events.emplace_back(kind, index, id, value); }

cnc::SerialHandlers all_handlers() {
  cnc::SerialHandlers h;
  h.modem_status = [](int i, uint8_t id, uint8_t v) { note("modem", i, id, v); };
  h.transmitter_empty = [](int i, uint8_t id, uint8_t v) { note("empty", i, id, v); };
  h.received_data = [](int i, uint8_t id, uint8_t v) { note("data", i, id, v); };
  h.line_status = [](int i, uint8_t id, uint8_t v) { note("line", i, id, v); };
  return h;
}

class SerialTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    g_events.clear();
    ASSERT_TRUE(pty_.ok());
    host::serial_device_name_set(2, pty_.slave());
  }

  termios slave() {
    termios t{};
    EXPECT_TRUE(pty_.slave_settings(t));
    return t;
  }

  PtyPair pty_;
};

TEST_F(SerialTest, EveryOperationRefusesAPortOutside1To4) {
  for (int port : {0, 5, -1}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(cnc::serial_set_line(port, 12, 3), 0);
    EXPECT_EQ(cnc::serial_open(port, {}), 0);
    EXPECT_EQ(cnc::serial_close(port), 0);
    EXPECT_EQ(cnc::serial_send(port, 1), 0);
  }
}

TEST_F(SerialTest, OpenCloseAndSendRefusals) {
  EXPECT_EQ(cnc::serial_close(2), 0) << "not open";
  EXPECT_EQ(cnc::serial_send(2, 1), 0) << "not open";
  EXPECT_EQ(cnc::serial_open(3, {}), 0) << "no device /dev/ttyS2 here, or not ours";
  ASSERT_EQ(cnc::serial_open(2, all_handlers()), 1);
  EXPECT_EQ(cnc::serial_open(2, {}), 0) << "already open";
  EXPECT_EQ(host::event_loop_fd_count(), 1u);
  ASSERT_EQ(cnc::serial_send(2, 0x41), 1);
  EXPECT_EQ(pty_.received(), std::vector<uint8_t>{0x41}) << "the first open's handlers and device stay";
  EXPECT_EQ(cnc::serial_close(2), 1);
  EXPECT_EQ(cnc::serial_close(2), 0);
  EXPECT_EQ(cnc::serial_open(2, {}), 1) << "opens again after the close";
}

TEST_F(SerialTest, DivisorAndLineControlBecomeTheDevicesLine) {
  struct Case {
    uint16_t divisor;
    uint8_t line_control;
    speed_t speed;
    tcflag_t cflags;
  };
  const Case cases[] = {
      {12, 0x03, B9600, CS8},                           // the CNC keyboard: 8N1
      {12, 0x0B, B9600, CS8 | PARENB | PARODD},         // tablets 1 and 2: 8O1
      {12, 0x1A, B9600, CS7 | PARENB},                  // tablet 4: 7E1
      {6, 0x07, B19200, CS8 | CSTOPB},                  // 8N2
      {96, 0x2B, B1200, CS8 | PARENB | PARODD | CMSPAR},  // mark parity
      {384, 0x38 | 0x02, B300, CS7 | PARENB | CMSPAR},  // space parity
      {1, 0x00, B115200, CS5},
      {1047, 0x03, B110, CS8},
      {0x0C, 0x83, B9600, CS8},  // the divisor-access bit is no line setting
  };
  ASSERT_EQ(cnc::serial_open(2, {}), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.divisor) + " / " + std::to_string(c.line_control));
    ASSERT_EQ(cnc::serial_set_line(2, c.divisor, c.line_control), 1);
    termios t = slave();  // an open port takes it at once
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    // Data bits and the parity switch as asked (a pseudo-terminal keeps
    // them fixed), the rest as the device holds it.
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.cflags & (PARODD | CMSPAR | CSTOPB));
    EXPECT_EQ((t.c_iflag & INPCK) != 0, (c.cflags & PARENB) != 0);
    EXPECT_EQ(host::serial_device_requested_cflag(2) & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflags);
  }
  ASSERT_EQ(cnc::serial_close(2), 1);

  // Kept for the next open.
  ASSERT_EQ(cnc::serial_set_line(2, 24, 0x1A), 1);
  ASSERT_EQ(cnc::serial_open(2, {}), 1);
  termios t = slave();
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_EQ(host::serial_device_requested_cflag(2) & (CSIZE | PARENB | PARODD), CS7 | PARENB);
}

TEST_F(SerialTest, ADivisorWithoutAStandardSpeedIsRefused) {
  ASSERT_EQ(cnc::serial_set_line(2, 48, 0x03), 1);  // 2400
  for (uint16_t divisor : {0, 4, 5, 7, 13, 1000, 65535}) {
    SCOPED_TRACE(divisor);
    EXPECT_EQ(cnc::serial_set_line(2, divisor, 0x03), 0);
  }
  ASSERT_EQ(cnc::serial_open(2, {}), 1);
  termios t = slave();
  EXPECT_EQ(cfgetospeed(&t), B2400) << "a refused divisor changes nothing";
  EXPECT_EQ(cnc::serial_set_line(2, 5, 0x03), 0);
  t = slave();
  EXPECT_EQ(cfgetospeed(&t), B2400);
}

TEST_F(SerialTest, HandlersGetThePortIndexIdentificationAndValue) {
  ASSERT_EQ(cnc::serial_open(2, all_handlers()), 1);
  ASSERT_TRUE(pty_.send({0x41, 0xFF}));
  for (int i = 0; i < 20 && g_events.size() < 2; ++i) host::event_loop_wait(100ms);
  EXPECT_EQ(g_events, (std::vector<Event>{{"data", 1, 0x04, 0x41}, {"data", 1, 0x04, 0xFF}}));

  // Line errors, which only a real line makes: the status first, then the
  // byte that came with it, marked as such; a break brings no byte.
  g_events.clear();
  host::serial_device_inject(2, {'Q', host::SERIAL_ERROR_FRAMING, true});
  host::serial_device_inject(2, {'R', host::SERIAL_ERROR_PARITY | host::SERIAL_ERROR_OVERRUN, true});
  host::serial_device_inject(2, {0, host::SERIAL_ERROR_BREAK, false});
  EXPECT_EQ(g_events, (std::vector<Event>{{"line", 1, 0x06, 0x09},
                                          {"data", 1, 0x06, 'Q'},
                                          {"line", 1, 0x06, 0x07},
                                          {"data", 1, 0x06, 'R'},
                                          {"line", 1, 0x06, 0x10}}));

  g_events.clear();
  ASSERT_EQ(cnc::serial_send(2, 7), 1);
  EXPECT_EQ(g_events, (std::vector<Event>{{"empty", 1, 0x02, 1}}));
  EXPECT_EQ(pty_.received(), std::vector<uint8_t>{7});
}

TEST_F(SerialTest, ASendGivesUpAfter20Ticks) {
  ASSERT_EQ(cnc::serial_open(2, {}), 1);
  // Nobody reads the device: once it is full, a send waits 20 ticks (a
  // little more than a second) and fails.
  int result = 1;
  std::chrono::steady_clock::duration last{};
  for (int i = 0; i < 1 << 22 && result == 1; ++i) {
    const auto start = std::chrono::steady_clock::now();
    result = cnc::serial_send(2, 'x');
    last = std::chrono::steady_clock::now() - start;
  }
  EXPECT_EQ(result, 0);
  EXPECT_GE(last, 1090ms);
  EXPECT_LT(last, 2s);
}

TEST_F(SerialTest, AGonePortRefusesToSendAndStillCloses) {
  ASSERT_EQ(cnc::serial_open(2, all_handlers()), 1);
  pty_.close_master();
  for (int i = 0; i < 5 && !host::serial_device_is_gone(2); ++i) host::event_loop_wait(500ms);
  ASSERT_TRUE(host::serial_device_is_gone(2));
  EXPECT_EQ(cnc::serial_send(2, 1), 0);
  EXPECT_EQ(cnc::serial_set_line(2, 12, 3), 1) << "kept for the next open";
  EXPECT_EQ(cnc::serial_open(2, {}), 0) << "still open";
  EXPECT_EQ(cnc::serial_close(2), 1);
  EXPECT_TRUE(g_events.empty());
}

}  // namespace
