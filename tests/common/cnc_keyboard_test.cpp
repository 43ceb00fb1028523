// The CNC keyboard on a pseudo-terminal named COM1 in host.knf: module
// start-up opens it at 9600 8N1 and sends the mode byte, its bytes reach
// key_wait as keys (waking the wait), teardown sends mode byte 0 and gives
// the device back, and a keyboard that goes away leaves the program going.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/key_codes.h"
#include "common/key_ring.h"
#include "common/keyboard.h"
#include "common/startup.h"
#include "host/serial_device.h"
#include "host/testing.h"
#include "library_state.h"
#include "pty_pair.h"
#include "testdir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtyPair;

constexpr uint16_t CNC_FLAGS = cnc::FAC_CONFIG | cnc::FAC_CNC_PORT | cnc::FAC_KEY_BUFFER;

class CncKeyboardTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(pty_.ok());
    std::ofstream(dir_.file("host.knf")) << "COM1 = " << pty_.slave() << "\n";
    write_hardware("1");
  }
  void write_hardware(const char* port) { std::ofstream(dir_.file("hw.khw")) << "CNCPORT = " << port << "\n"; }
  uint16_t start() { return cnc::module_startup(CNC_FLAGS, 25, 1, "hw.khw", std::nullopt); }

  testing_support::TestDir dir_;
  PtyPair pty_;
};

TEST_F(CncKeyboardTest, StartUpOpensAt9600_8N1AndSendsTheModeByte) {
  struct Case {
    int16_t machine;
    uint8_t mode;
  };
  for (const Case& c : {Case{0, 3}, Case{1, 5}, Case{-1, 1}, Case{7, 1}}) {
    SCOPED_TRACE(c.machine);
    cnc::set_machine_type(c.machine);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(pty_.received(), std::vector<uint8_t>{c.mode});
    termios t{};
    ASSERT_TRUE(pty_.slave_settings(t));
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_FALSE(t.c_cflag & (CSTOPB | PARODD | CMSPAR));
    EXPECT_FALSE(t.c_iflag & INPCK) << "no parity";
    EXPECT_EQ(host::serial_device_requested_cflag(1) & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    // Started again while open: the mode byte again, the port stays.
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(pty_.received(), std::vector<uint8_t>{c.mode});
    cnc::module_teardown(cnc::FACS_BEFORE_REPLACE);
    EXPECT_EQ(pty_.received(), std::vector<uint8_t>{0}) << "teardown's mode byte";
    EXPECT_FALSE(host::serial_device_is_open(1)) << "and the device is given back";
  }
}

TEST_F(CncKeyboardTest, BytesBecomeKeysThroughTheRing) {
  ASSERT_EQ(start(), 0);
  pty_.received();
  // 61 "1", 90 CONT (11), 49 Esc, 58 F1, 38 cursor up, 11 no entry (0).
  ASSERT_TRUE(pty_.send({61, 90, 49, 58, 38, 11}));
  std::vector<uint16_t> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(cnc::key_wait());
  EXPECT_EQ(keys, (std::vector<uint16_t>{'1', 11, 27, cnc::KEY_F1, 28, 0}));
  ASSERT_TRUE(pty_.send({58}));
  EXPECT_EQ(cnc::menu_key(), '1') << "F1 of the CNC keyboard chooses entry 1";
}

TEST_F(CncKeyboardTest, AByteWakesAWaitingProgram) {
  ASSERT_EQ(start(), 0);
  pty_.received();
  std::thread keyboard([this] {
    std::this_thread::sleep_for(200ms);
    pty_.send({62});
  });
  const auto begin = std::chrono::steady_clock::now();
  const uint16_t key = cnc::key_wait();
  const auto waited = std::chrono::steady_clock::now() - begin;
  keyboard.join();
  EXPECT_EQ(key, '2');
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(CncKeyboardTest, NoPortWithCncport0OrAMissingDevice) {
  write_hardware("0");
  ASSERT_EQ(start(), 0);
  EXPECT_FALSE(host::serial_device_is_open(1));
  EXPECT_TRUE(pty_.received(200ms).empty());
  cnc::module_teardown(cnc::FACS_BEFORE_REPLACE);

  std::ofstream(dir_.file("host.knf")) << "COM1 = " << dir_.file("no-such-device") << "\n";
  cnc::startup_reset();  // the host settings are read again
  write_hardware("1");
  EXPECT_EQ(start(), cnc::FAC_CNC_PORT);
}

// The keyboard goes away while the program waits: the port ends, the
// program goes on with its other keys; teardown is quiet and the next
// start opens the device again.
TEST_F(CncKeyboardTest, AKeyboardThatGoesAwayLeavesTheProgramGoing) {
  ASSERT_EQ(start(), 0);
  pty_.received();
  int asked = 0;
  bool gone_seen = false;
  cnc::keyboard_set_key_source([&] {
    ++asked;
    if (!host::serial_device_is_gone(1)) return false;
    if (gone_seen) return false;
    gone_seen = true;
    cnc::key_put('x');  // the PC keyboard goes on
    return true;
  });
  const int master = pty_.master();
  ASSERT_GE(master, 0);
  pty_.close_master();
  EXPECT_EQ(cnc::key_wait(), 'x');
  EXPECT_LE(asked, 4) << "no busy loop on the gone device";
  cnc::keyboard_set_key_source(nullptr);
  cnc::module_teardown(cnc::FACS_BEFORE_REPLACE);
  EXPECT_FALSE(host::serial_device_is_open(1));

  PtyPair again;
  ASSERT_TRUE(again.ok());
  std::ofstream(dir_.file("host.knf")) << "COM1 = " << again.slave() << "\n";
  cnc::startup_reset();
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(again.received(), std::vector<uint8_t>{1});
}

}  // namespace
