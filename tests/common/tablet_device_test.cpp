// The tablet drivers on a pseudo-terminal: the test plays the tablet on the
// master, the library opens the slave as COM1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/key_ring.h"
#include "common/startup.h"
#include "common/tablet.h"
#include "common/tablet_models.h"
#include "common/testing.h"
#include "host/bell.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_device.h"
#include "library_state.h"
#include "pty_pair.h"
#include "pty_recorder.h"
#include "testdir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::PtyPair;
using testing_support::PtyRecorder;
using testing_support::TestDir;
using testing_support::write_file;

// Reference rectangle 0..1000: thousandths are tablet units.
const char* const TABLE =
    ">passer,0,0,1000,1000\r\n"
    "* digits, an overlapping field, a repeating one, shift and a shifted cursor field\r\n"
    "EINS,49,k,0,0,99,99\r\n"
    "ZWEI,50,k,50,50,199,199\r\n"
    "RUNTER,10,r,200,0,299,99\r\n"
    "SHIFT,0,s,300,0,399,99\r\n"
    "HOCH,28,p,400,0,499,99\r\n";

// The bytes of a report as the model sends it.
std::vector<uint8_t> report(int driver, int x, int y, bool pressed = true, bool near = true) {
  // Drivers 1 and 2 send 7 bits a byte, low half first, after a status byte marked by 0x80: x =
  // 250 goes out as 122 and 1, since 1 * 128 + 122 = 250. The 0x40 bit means out of proximity.
  if (driver <= 2) {
    uint8_t status = static_cast<uint8_t>(0x80 | (pressed ? 0x01 : 0) | (near ? 0 : 0x40));
    return {status, static_cast<uint8_t>(x & 127), static_cast<uint8_t>(x >> 7),
            static_cast<uint8_t>(y & 127), static_cast<uint8_t>(y >> 7)};
  }
  // Drivers 3 and 4 send 6 bits a byte, so 0x40 marks the status byte here: x = 350 becomes 30 and
  // 5, since 5 * 64 + 30 = 350. Button and proximity sit in other bits than above.
  uint8_t status = static_cast<uint8_t>(0x40 | (pressed ? 0x04 : 0) | (near ? 0 : 0x01));
  return {status, static_cast<uint8_t>(x & 63), static_cast<uint8_t>(x >> 6),
          static_cast<uint8_t>(y & 63), static_cast<uint8_t>(y >> 6)};
}

std::vector<uint8_t> repeated(const std::vector<uint8_t>& bytes, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A test sends reports with pty.send, waits in keys() while the event loop turns them into keys,
// and then compares the bytes that the recorder has read on the master side.
class TabletDevice : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    cnc::tablet_reset();
    ASSERT_TRUE(pty.ok());
    host::serial_device_name_set(1, pty.slave());
    write_file(dir.file("table.dat"), TABLE);
  }
  // The fixture's members are destroyed after TearDown, so the tablet is reset while the
  // pseudo-terminal and the directory still exist.
  void TearDown() override {
    cnc::tablet_reset();
    LibraryTest::TearDown();
  }

  // Runs the event loop until n keys are in the ring (at most limit); the
  // keys it found.
  std::vector<uint16_t> keys(size_t n, std::chrono::milliseconds limit = 2000ms) {
    // The deadline ends the wait when keys are missing, and the caller's comparison then fails on
    // a shorter vector. The ring is emptied after each wait, so more than n keys can come back and
    // a surplus shows up too. With n = 0 the event loop does not run at all.
    auto end = Clock::now() + limit;
    while (taken_.size() < n && Clock::now() < end) {
      host::event_loop_wait(5ms);
      while (auto k = cnc::key_take()) taken_.push_back(*k);
    }
    return std::exchange(taken_, {});
  }
  // Runs the event loop for a while, collecting keys.
  std::vector<uint16_t> keys_within(std::chrono::milliseconds time) { return keys(SIZE_MAX, time); }

  // Opens driver d and forgets what it sent at opening.
  void open(int driver) {
    // The recorder starts before the open so that it reads the opening as it is sent. An ASSERT in
    // this helper leaves the helper alone; the calling test goes on.
    sent.received(true);
    sent.start(pty.master());
    ASSERT_EQ(cnc::tablet_open("table.dat", driver, 1), cnc::TABLET_OPENED);
    const cnc::TabletModel* model = cnc::tablet_model(driver);
    // One more than the model's sequence, for the point command after it. Waiting for all of them
    // keeps a late opening byte out of the commands compared later.
    ASSERT_TRUE(sent.wait_for(model->opening.size() + 1));
    sent.received(true);
  }

  termios line() {
    termios t{};
    pty.slave_settings(t);
    return t;
  }

  // Members are destroyed in reverse order: the recorder goes before the pseudo-terminal whose
  // master it reads, and the directory goes last.
  TestDir dir;
  PtyPair pty;
  PtyRecorder sent;  // what the library sent the tablet
  std::vector<uint16_t> taken_;
};

// Opens and closes each model in turn on the same line. Each opening byte has its own pause entry;
// for driver 4 the 2000 ms follow the '*', so both 'P' bytes are due no sooner than 16 short
// pauses and two seconds after the start.
TEST_F(TabletDevice, OpeningAndClosingByteForByteWithTheirPauses) {
  struct Case {
    int driver;
    std::vector<uint8_t> opening;  // the model's sequence and the point command
    std::vector<std::chrono::milliseconds> pauses;  // after each byte
    std::vector<uint8_t> closing;
    host::SerialLine line;
  };
  const auto L = cnc::TABLET_PAUSE_LONG, S = cnc::TABLET_PAUSE_SHORT, N = 0ms;
  const Case cases[] = {
      {1, {0x00, 'r', 0xF0, 0x03, 0xF0, 0x03, 'B', 'B'}, {N, N, N, N, N, N, N, N}, {'B', 0x00},
       {9600, 8, host::SerialParity::odd, 1}},
      {2, {0x00, 'B', 'e', 'T', 'r', 0xF0, 0x03, 0xF0, 0x03, 'B'}, {L, L, L, L, L, L, L, L, N, N},
       {'B', 0x00}, {9600, 8, host::SerialParity::odd, 1}},
      {3, {'X', 'P', 'Q', 0x00, 0x08, 'L', 0x00, 0x15, '>', 'P'}, {1000ms, L, L, L, L, L, L, L, N, N},
       {'P', 'X'}, {9600, 8, host::SerialParity::none, 1}},
      {4, {'S', 'P', 0x1B, 'X', '4', '1', '1', '9', '4', '0', '0', '0', '5', '4', '5', '4', '*', 'P', 'P'},
       {S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, 2000ms, N, N}, {'P', 'S'},
       {9600, 7, host::SerialParity::even, 1}},
  };
  // Taken once, before the first open, so each close must bring back these settings and not those
  // of the driver before it.
  const termios before = line();
  for (const Case& c : cases) {
    SCOPED_TRACE("driver " + std::to_string(c.driver));
    sent.received(true);
    sent.start(pty.master());
    auto start = Clock::now();
    ASSERT_EQ(cnc::tablet_open("table.dat", c.driver, 1), cnc::TABLET_OPENED);
    auto opened = Clock::now();
    ASSERT_TRUE(sent.wait_for(c.opening.size()));
    std::vector<PtyRecorder::Byte> got = sent.received(true);
    std::vector<uint8_t> bytes;
    for (const auto& b : got) bytes.push_back(b.value);
    EXPECT_EQ(bytes, c.opening);
    // Each byte comes no earlier than the pauses before it allow (measured
    // from before the opening began, so a late reader cannot shorten them),
    // and the whole opening takes its pauses and little more.
    std::chrono::milliseconds before_byte{0};
    // before_byte is the sum of the pauses ahead of byte i: for driver 3, byte 1 is due after 1000
    // ms and byte 2 one long pause later. Both sizes bound the loop, because a wrong number of
    // bytes fails an EXPECT above and the test runs on.
    for (size_t i = 0; i < got.size() && i < c.pauses.size(); ++i) {
      EXPECT_GE(got[i].at - start, before_byte) << "byte " << i;
      before_byte += c.pauses[i];
    }
    EXPECT_GE(opened - start, before_byte);
    EXPECT_LT(opened - start, before_byte + 400ms);

    // The model's line, and what a pseudo-terminal keeps of it: the
    // speed, odd or even, the stop bits (it always has 8 data bits and
    // clears the parity enable bit itself).
    EXPECT_EQ(cnc::tablet_model(c.driver)->line, c.line);
    termios t = line();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.line.parity == host::SerialParity::odd);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw
    EXPECT_EQ(cnc::tablet_driver(), c.driver);
    EXPECT_FALSE(cnc::tablet_gone());

    cnc::tablet_close();
    ASSERT_TRUE(sent.wait_for(c.closing.size()));
    sent.stop();
    EXPECT_EQ(sent.values(true), c.closing);
    EXPECT_FALSE(host::serial_device_is_open(1));
    termios after = line();
    EXPECT_EQ(after.c_cflag, before.c_cflag);  // the device's own settings again
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cnc::tablet_driver(), 0);
  }
}

// Takes raw bytes to the key ring, and commands back to the tablet. Twelve held reports give three
// keys with driver 1 (reports 1, 11 and 12) and twelve with driver 2; both send 0x40 at the first
// report and 'B' at the release. The shift case ends with the button down, so its last command is
// 'K'.
TEST_F(TabletDevice, ReportStreamsGiveKeys) {
  struct Case {
    const char* what;
    int driver;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> keys;
    std::vector<uint8_t> commands;  // sent back to the tablet
  };
  const uint16_t D = 10;
  const std::vector<Case> cases = {
      {"a digit field", 2, report(2, 10, 10), {'1'}, {}},
      {"overlapping fields: the first in the table wins", 1,
       join({report(1, 60, 60), report(1, 150, 150)}), {'1', '2'}, {}},
      {"holding a repeating field with the repeat delay of driver 1", 1,
       join({repeated(report(1, 250, 50), 12), report(1, 250, 50, false)}), {D, D, D}, {0x40, 'B'}},
      {"the same without a delay (driver 2)", 2,
       join({repeated(report(2, 250, 50), 12), report(2, 250, 50, false)}), std::vector<uint16_t>(12, D),
       {0x40, 'B'}},
      {"shift, then the cursor field, then again without shift", 4,
       join({report(4, 350, 50), report(4, 350, 50, false), report(4, 450, 50), report(4, 450, 50, false),
             report(4, 450, 50)}),
       {206, 28}, {'K', 'P', 'K'}},
      {"bytes out of step before a report are skipped", 3, join({{0x01, 0x3F, 0x00}, report(3, 10, 10)}),
       {'1'}, {}},
      {"a report that lost a byte is dropped, the next one counts", 1,
       join({{0x81, 0x0A, 0x00, 0x0A}, report(1, 150, 150)}), {'2'}, {}},
      {"a position outside every field gives nothing", 2, report(2, 900, 900), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.driver);
    ASSERT_TRUE(pty.send(c.bytes));
    // keys(0) would return before the reports were read, so a case without keys runs the loop for
    // a fixed time instead.
    auto got = c.keys.empty() ? keys_within(100ms) : keys(c.keys.size());
    EXPECT_EQ(got, c.keys);
    EXPECT_TRUE(keys_within(30ms).empty());
    sent.wait_for(c.commands.size(), 500ms);
    EXPECT_EQ(sent.values(true), c.commands);
    cnc::tablet_close();
    EXPECT_TRUE(sent.wait_for(2));  // the point command and the closing byte
    sent.stop();
  }
}

// The state is that of the latest report: 700, 800 is replaced, and the second report, pressed but
// out of proximity, leaves the pressed bit alone. The wait goes by the report count because
// neither report gives a key.
TEST_F(TabletDevice, StateFollowsTheReports) {
  open(2);
  ASSERT_TRUE(pty.send(join({report(2, 700, 800, false), report(2, 710, 810, true, false)})));
  auto end = Clock::now() + 2s;
  while (cnc::tablet_state().reports < 2 && Clock::now() < end) host::event_loop_wait(5ms);
  EXPECT_EQ(cnc::tablet_state(), (cnc::TabletState{710, 810, cnc::TABLET_PRESSED, 2}));
}

// Fills the line towards the tablet and then provokes a command. The report travels the other way,
// from master to slave, so it still arrives while the command cannot leave.
TEST_F(TabletDevice, ABlockedLineDropsBytesWithABellExceptForTheFirstModel) {
  struct Case {
    int driver;
    unsigned bells;
  };
  for (const Case& c : {Case{2, 1}, Case{1, 0}}) {
    SCOPED_TRACE("driver " + std::to_string(c.driver));
    open(c.driver);
    sent.stop();
    // Nobody reads the device: filled up, it takes no more.
    for (int i = 0; i < 1 << 22; ++i) {
      // Any result other than sent within 1 ms counts as a full line. The limit of 1 << 22 ends
      // the loop should the line never fill.
      if (host::serial_device_send(1, ' ', 1ms) != host::SerialSend::sent) break;
    }
    // Reset after the filling, so that the count covers the streaming command and not the sends
    // above.
    host::bell_reset_count();
    // A repeating field asks for streaming: the command cannot be sent.
    ASSERT_TRUE(pty.send(report(c.driver, 250, 50)));
    auto start = Clock::now();
    // The key must arrive although its command is lost, and within a second: a full line may not
    // hold up the event loop.
    EXPECT_EQ(keys(1), std::vector<uint16_t>{10});
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(host::bells_rung(), c.bells);
    cnc::tablet_reset();
    // Empty the line for the next case.
    std::vector<uint8_t> drain(4096);
    // Ends when read gives 0 or an error. Bytes left here would reach the recorder ahead of the
    // next case's opening.
    while (::read(pty.master(), drain.data(), drain.size()) > 0) {
    }
  }
}

TEST_F(TabletDevice, ADeviceThatGoesAwayEndsTheTablet) {
  open(2);
  ASSERT_TRUE(pty.send(report(2, 10, 10)));
  EXPECT_EQ(keys(1), std::vector<uint16_t>{'1'});
  // The recorder reads from the master, so it stops before that end is closed.
  sent.stop();
  pty.close_master();
  auto end = Clock::now() + 2s;
  while (!cnc::tablet_gone() && Clock::now() < end) host::event_loop_wait(5ms);
  EXPECT_TRUE(cnc::tablet_gone());
  // Nothing is watched any more: a wait sleeps until its time-out.
  EXPECT_EQ(host::event_loop_fd_count(), 0u);
  auto start = Clock::now();
  // A descriptor whose other end has closed is ready at once, so if it were still watched this
  // wait would return early and a program's loop would spin. The lower bound leaves 5 ms for timer
  // granularity.
  EXPECT_EQ(host::event_loop_wait(50ms), 0);
  EXPECT_GE(Clock::now() - start, 45ms);
  // Closing sends nothing, rings no bell, and does not wait.
  host::bell_reset_count();
  // Driver 2 is the one that rings for a blocked line, so a close that still tried to send its two
  // bytes could be heard here.
  start = Clock::now();
  cnc::tablet_close();
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(host::bells_rung(), 0u);
  EXPECT_FALSE(host::serial_device_is_open(1));
  EXPECT_EQ(cnc::tablet_driver(), 0);
}

// Port, table, driver and device are checked in this order, and the first failure decides. A bad
// port hides the missing table (6, not 1), and a bad table hides driver 9 (1, 2 or 3, not 5).
// Driver 0 returns 0 despite the missing device, since it opens none.
TEST_F(TabletDevice, OpenResultsInTheirOrder) {
  struct Case {
    const char* what;
    const char* table;
    int driver;
    int port;
    const char* device;  // COM1
    int result;
  };
  const Case cases[] = {
      {"port 3 is refused before the table is read", "NONE.DAT", 1, 3, nullptr, 6},
      {"port 0", "table.dat", 1, 0, nullptr, 6},
      {"a missing table", "NONE.DAT", 9, 1, nullptr, 1},
      {"an empty table", "EMPTY.DAT", 9, 1, nullptr, 3},
      {"a table without a reference line", "COMMENT.DAT", 9, 1, nullptr, 2},
      {"driver 5 after a good table", "table.dat", 5, 1, nullptr, 5},
      {"a device that is not there", "table.dat", 2, 1, "/dev/no-such-tablet", cnc::TABLET_NO_DEVICE},
      {"a file that is no device", "table.dat", 2, 1, "table.dat", cnc::TABLET_NO_DEVICE},
      {"driver 0 opens nothing", "table.dat", 0, 1, "/dev/no-such-tablet", 0},
      {"an empty table name loads nothing", "", 2, 1, nullptr, 0},
  };
  write_file(dir.file("EMPTY.DAT"), "");
  // The reference has to be the first line; behind a comment it does not count, hence result 2.
  write_file(dir.file("COMMENT.DAT"), "* no reference\r\n>passer,0,0,1,1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::serial_device_name_set(1, c.device ? dir.file(c.device) : pty.slave());
    // An absolute path replaces the name just built; a bare one stays a file in the test
    // directory.
    if (c.device && c.device[0] == '/') host::serial_device_name_set(1, c.device);
    EXPECT_EQ(cnc::tablet_open(c.table, c.driver, c.port), c.result);
    EXPECT_EQ(host::serial_device_is_open(1), c.result == 0 && c.driver != 0);
    cnc::tablet_reset();
  }
}

// With table.dat loaded, the press at 10, 10 would give '1'. Waiting for the report count makes
// sure that the missing key is judged after the report was decoded, not before it arrived.
TEST_F(TabletDevice, AnEmptyTableNameGivesNoKeys) {
  sent.start(pty.master());
  ASSERT_EQ(cnc::tablet_open("", 2, 1), 0);
  ASSERT_TRUE(pty.send(report(2, 10, 10)));
  auto end = Clock::now() + 2s;
  while (cnc::tablet_state().reports < 1 && Clock::now() < end) host::event_loop_wait(5ms);
  EXPECT_EQ(cnc::tablet_state().reports, 1);
  EXPECT_EQ(cnc::key_take(), std::nullopt);
}

// ---- the tablet step of module start-up, with the real drivers -------------

class TabletStartup : public TabletDevice {
 protected:
  std::string config(const std::string& lines) {
    write_file(dir.file("TAB.KNF"), lines);
    return "TAB.KNF";
  }
  // Start-up takes the name of COM1 from here: a missing device in this file makes the tablet step
  // fail even though SetUp has set the slave.
  void host_knf(const std::string& device) { write_file(dir.file("host.knf"), "COM1 = " + device + "\r\n"); }
};

// SUMMSKETCH selects the opening bytes of driver 2, so the report below uses that driver's 7-bit
// form. The closing bytes must come from the teardown, as the test calls no tablet_close.
TEST_F(TabletStartup, TheConfiguredTabletOpensAndClosesWithTheProgram) {
  host_knf(pty.slave());
  sent.start(pty.master());
  auto knf = config("TABLPORT = 1\r\nTABLTREIBER = SUMMSKETCH\r\nTABLDAT = \r\n");
  ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_TABLET | cnc::FAC_KEY_BUFFER, 25, 1, knf,
                                std::nullopt),
            0);
  EXPECT_EQ(cnc::tablet_port(), 1);
  ASSERT_TRUE(sent.wait_for(10));
  EXPECT_EQ(sent.values(true),
            (std::vector<uint8_t>{0x00, 'B', 'e', 'T', 'r', 0xF0, 0x03, 0xF0, 0x03, 'B'}));
  ASSERT_TRUE(pty.send(report(2, 10, 10)));
  EXPECT_EQ(keys(1), std::vector<uint16_t>{'1'});
  cnc::module_teardown(cnc::FACS_LAUNCHER_END);
  ASSERT_TRUE(sent.wait_for(2));
  EXPECT_EQ(sent.values(true), (std::vector<uint8_t>{'B', 0x00}));
  EXPECT_EQ(cnc::tablet_port(), 0);
}

// Tells a tablet that is not wanted from one that fails. An unusable driver name, port 0 or a
// missing key leaves start-up successful; a complete configuration whose device cannot be opened
// sets FAC_TABLET and gives RC_TABLET.
TEST_F(TabletStartup, NoTabletWantedOrNoDevice) {
  struct Case {
    const char* what;
    std::string keys;
    bool device_there;
    uint16_t failed;
    int port;
  };
  const Case cases[] = {
      {"a driver numbered 5 or above opens nothing", "TABLPORT = 1\r\nTABLTREIBER = NUMO2205\r\nTABLDAT = x\r\n",
       true, 0, 0},
      {"an unknown driver name", "TABLPORT = 1\r\nTABLTREIBER = summcr1212\r\nTABLDAT = x\r\n", true, 0, 0},
      {"TABLPORT 0", "TABLPORT = 0\r\nTABLTREIBER = SUMMSKETCH\r\nTABLDAT = table.dat\r\n", true, 0, 0},
      {"a key missing", "TABLPORT = 1\r\nTABLTREIBER = SUMMSKETCH\r\n", true, 0, 0},
      {"a device that is not there", "TABLPORT = 1\r\nTABLTREIBER = SUMMSKETCH\r\nTABLDAT = table.dat\r\n",
       false, cnc::FAC_TABLET, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_knf(c.device_there ? pty.slave() : "/dev/no-such-tablet");
    sent.start(pty.master());
    auto knf = config(c.keys);
    uint16_t failed = cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_TABLET, 25, 1, knf, std::nullopt);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(cnc::startup_return_code(failed), c.failed ? cnc::RC_TABLET : cnc::RC_NORMAL);
    EXPECT_EQ(cnc::tablet_port(), c.port);
    EXPECT_FALSE(host::serial_device_is_open(1));
    // Called to run the event loop, not for its keys: bytes from a tablet opened in error get time
    // to arrive before the next check.
    keys_within(50ms);
    EXPECT_TRUE(sent.values(true).empty());
    cnc::startup_reset();
    sent.stop();
  }
}

}  // namespace
