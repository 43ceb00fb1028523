// The host's serial devices, played by pseudo-terminals: the line as the
// device holds it, raw and exclusive while open and as before after the
// close, bytes through the event loop, the send time-out, and a device that
// goes away.
#include "host/serial_device.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <vector>

#include "host/event_loop.h"
#include "host/serial_marks.h"
#include "host/testing.h"
#include "pty_pair.h"
#include "testdir.h"

namespace {

using namespace std::chrono_literals;
using host::SerialInput;
using host::SerialLine;
using host::SerialOpen;
using host::SerialParity;
using testing_support::PtyPair;

// Port 1 is played by the slave end of a pseudo-terminal, while the tests act as the far side
// through pty_. The ports and the event loop outlive a single test, so both are reset before and
// after each one. The callbacks given to open() capture the fixture, which is why the reset in
// TearDown has to come before the members are destroyed.
class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::serial_device_reset();
    host::event_loop_reset();
    ASSERT_TRUE(pty_.ok());
    host::serial_device_name_set(1, pty_.slave());
  }
  void TearDown() override {
    host::serial_device_reset();
    host::event_loop_reset();
  }

  SerialOpen open(const SerialLine& line = {}) {
    return host::serial_device_open(1, line, [this](const SerialInput& in) { inputs_.push_back(in); },
                                    [this] { ++gone_; });
  }

  // Reads the settings back from the terminal itself, so the tests compare what took effect and
  // not what the host code believes it set.
  termios slave() {
    termios t{};
    EXPECT_TRUE(pty_.slave_settings(t));
    return t;
  }

  PtyPair pty_;
  std::vector<SerialInput> inputs_;
  int gone_ = 0;
};

// The errno another user's open of the device gets (0: it opened). Root
// passes every exclusive claim, so a child that is nobody tries it.
int open_as_other_user(const std::string& path) {
  if (::geteuid() != 0) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  ::chmod(path.c_str(), 0666);
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group
    // any more. Status 255 marks a failure here and lies outside the 0 to 127 an errno can give
    // below.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd < 0 ? (errno & 0x7F) : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's errno travels as its exit status. EBUSY, 16 on Linux, passes the 0x7F mask
  // unchanged, and -1 means the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SerialDeviceTest, TheLineIsSetAsGivenInRawMode) {
  struct Case {
    SerialLine line;
    speed_t speed;
    tcflag_t cflags;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
  };
  // Mark and space parity are odd and even parity with CMSPAR added: mark sets PARODD and space
  // leaves it clear, both with PARENB on.
  const Case cases[] = {
      {{9600, 8, SerialParity::none, 1}, B9600, CS8},
      {{9600, 8, SerialParity::odd, 1}, B9600, CS8 | PARENB | PARODD},
      {{9600, 7, SerialParity::even, 1}, B9600, CS7 | PARENB},
      {{19200, 8, SerialParity::none, 2}, B19200, CS8 | CSTOPB},
      {{1200, 7, SerialParity::mark, 1}, B1200, CS7 | PARENB | PARODD | CMSPAR},
      {{300, 5, SerialParity::space, 2}, B300, CS5 | PARENB | CMSPAR | CSTOPB},
      {{115200, 6, SerialParity::none, 1}, B115200, CS6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line.baud) + " baud, " + std::to_string(c.line.data_bits) + " bits");
    ASSERT_EQ(open(c.line), SerialOpen::opened);
    termios t = slave();
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    // A pseudo-terminal keeps speed, stop bits and the kind of parity; its
    // data bits and parity switch are fixed, so those are checked as asked.
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.cflags & (PARODD | CMSPAR | CSTOPB));
    // This is the value asked for, not the one the terminal kept, so the size and parity bits a
    // pseudo-terminal overrides can still be checked. For 9600 baud, 7 bits, even parity it must
    // be CS7 | PARENB.
    EXPECT_EQ(host::serial_device_requested_cflag(1) & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflags);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | BRKINT | IGNPAR));
    // PARMRK makes the terminal put 0xFF 0x00 before a byte received with an error and double a
    // genuine 0xFF. ISTRIP has to be off for that doubling, and so that the eighth bit survives.
    EXPECT_TRUE(t.c_iflag & PARMRK);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.line.parity != SerialParity::none);
    EXPECT_FALSE(t.c_oflag & OPOST);
    // Each case needs the port closed again, because opening an open port is refused with
    // already_open.
    host::serial_device_close(1);
  }
}

TEST_F(SerialDeviceTest, AnOpenPortTakesANewLineAtOnce) {
  ASSERT_EQ(open(), SerialOpen::opened);
  EXPECT_TRUE(host::serial_device_set_line(1, {4800, 7, SerialParity::even, 2}));
  termios t = slave();
  EXPECT_EQ(cfgetospeed(&t), B4800);
  // Even parity must leave PARODD clear, so of these two bits only the one for two stop bits
  // remains.
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(CSTOPB));
  EXPECT_TRUE(t.c_iflag & INPCK) << "even parity checked";
  EXPECT_EQ(host::serial_device_requested_cflag(1) & (CSIZE | PARENB | PARODD | CSTOPB), CS7 | PARENB | CSTOPB);
  EXPECT_FALSE(host::serial_device_set_line(1, {28800, 8, SerialParity::none, 1}));
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_FALSE(host::serial_device_set_line(2, {}));  // not open
}

TEST_F(SerialDeviceTest, OnlyStandardSpeeds) {
  for (unsigned baud : {50u, 110u, 134u, 9600u, 115200u}) EXPECT_TRUE(host::serial_speed_supported(baud)) << baud;
  for (unsigned baud : {0u, 28800u, 14400u, 230400u}) EXPECT_FALSE(host::serial_speed_supported(baud)) << baud;
  // A speed outside the supported set makes the whole open fail; the port does not come up at some
  // other speed.
  EXPECT_EQ(open({28800, 8, SerialParity::none, 1}), SerialOpen::failed);
  EXPECT_FALSE(host::serial_device_is_open(1));
}

TEST_F(SerialDeviceTest, PortNamesAndRefusals) {
  // A name that was set replaces the default. Otherwise port n is /dev/ttyS(n-1), so port 2 is
  // /dev/ttyS1, and numbers outside 1 to 4 give an empty path.
  EXPECT_EQ(host::serial_device_path(1), pty_.slave());
  EXPECT_EQ(host::serial_device_path(2), "/dev/ttyS1");
  EXPECT_EQ(host::serial_device_path(4), "/dev/ttyS3");
  EXPECT_EQ(host::serial_device_path(0), "");
  EXPECT_EQ(host::serial_device_path(5), "");

  testing_support::TestDir dir;
  std::ofstream(dir.file("plain")) << "not a device\n";
  ::symlink(pty_.slave().c_str(), dir.file("keyboard").c_str());
  ::symlink(dir.file("nothing").c_str(), dir.file("dangling").c_str());
  struct Case {
    std::string path;
    SerialOpen expected;
  };
  // A link whose target is missing counts as no device, like a missing name. A plain file and a
  // directory do exist, so they get the separate answer not_a_terminal.
  const Case cases[] = {
      {dir.file("nothing"), SerialOpen::no_device},
      {dir.file("dangling"), SerialOpen::no_device},
      {dir.file("plain"), SerialOpen::not_a_terminal},
      {dir.path().string(), SerialOpen::not_a_terminal},
      {"keyboard", SerialOpen::opened},  // a link, relative to the installation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host::serial_device_name_set(3, c.path);
    EXPECT_EQ(host::serial_device_open(3, {}, nullptr), c.expected);
    EXPECT_EQ(host::serial_device_is_open(3), c.expected == SerialOpen::opened);
    // Also reached after a refused open, so closing a port that is not open has to be harmless.
    host::serial_device_close(3);
  }
  EXPECT_EQ(host::serial_device_open(0, {}, nullptr), SerialOpen::invalid_port);
  EXPECT_EQ(host::serial_device_open(5, {}, nullptr), SerialOpen::invalid_port);
  ASSERT_EQ(open(), SerialOpen::opened);
  EXPECT_EQ(open(), SerialOpen::already_open);
  EXPECT_EQ(host::event_loop_fd_count(), 1u) << "the refused open watches nothing more";
}

TEST_F(SerialDeviceTest, ExclusiveWhileOpenAndGivenBackAsFoundAfterClose) {
  const termios before = slave();
  ASSERT_EQ(open({9600, 7, SerialParity::even, 1}), SerialOpen::opened);
  EXPECT_EQ(open_as_other_user(pty_.slave()), EBUSY);
  int exclusive = 0;
  int fd = ::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {  // root may look; another user may not
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ::close(fd);
  }
  // Shows that opening did change the settings; without this, the comparisons after the close
  // would also pass if nothing had ever been touched.
  EXPECT_NE(slave().c_lflag, before.c_lflag);

  host::serial_device_close(1);
  EXPECT_FALSE(host::serial_device_is_open(1));
  EXPECT_EQ(host::event_loop_fd_count(), 0u);
  const termios after = slave();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(open_as_other_user(pty_.slave()), 0) << "the claim is given up";
  EXPECT_EQ(open(), SerialOpen::opened) << "and the port opens again";
}

TEST_F(SerialDeviceTest, BytesArriveThroughTheEventLoopUnchanged) {
  ASSERT_EQ(open(), SerialOpen::opened);
  std::vector<uint8_t> all;
  // All 256 values are sent because a terminal in its usual mode would translate or swallow some,
  // such as carriage return, Ctrl-C and XON/XOFF. 0xFF matters too: PARMRK doubles it, and it must
  // still arrive once.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  ASSERT_TRUE(pty_.send(all));
  const auto until = std::chrono::steady_clock::now() + 2s;
  // One wait may deliver only part of the bytes, so the loop goes on until all are in, and the
  // deadline keeps a lost byte from hanging the test.
  while (inputs_.size() < all.size() && std::chrono::steady_clock::now() < until) {
    host::event_loop_wait(100ms);
  }
  ASSERT_EQ(inputs_.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(inputs_[i], (SerialInput{all[i], 0, true})) << i;
  }
  EXPECT_EQ(gone_, 0);
}

TEST_F(SerialDeviceTest, SendsWhatTheDeviceTakesAndTimesOutWhenItTakesNoMore) {
  ASSERT_EQ(open(), SerialOpen::opened);
  EXPECT_EQ(host::serial_device_send(1, 0x05, 100ms), host::SerialSend::sent);
  EXPECT_EQ(pty_.received(), std::vector<uint8_t>{0x05});
  EXPECT_EQ(host::serial_device_send(2, 0x05, 100ms), host::SerialSend::not_open);

  // Nobody reads the device: it fills up, and then a send gives up.
  host::SerialSend result = host::SerialSend::sent;
  std::chrono::steady_clock::duration last{};
  // The shift binds before the comparison, so the limit is 4194304 sends; it ends the loop should
  // the device never fill up.
  for (int i = 0; i < 1 << 22 && result == host::SerialSend::sent; ++i) {
    const auto start = std::chrono::steady_clock::now();
    result = host::serial_device_send(1, 'x', 300ms);
    last = std::chrono::steady_clock::now() - start;
  }
  EXPECT_EQ(result, host::SerialSend::timed_out);
  // Only the last send, the one that gave up, is timed. The bound lies 10 ms under the 300 ms
  // asked for, to allow for clock granularity.
  EXPECT_GE(last, 290ms);
  EXPECT_LT(last, 1s);
  // A closing never hangs on bytes a blocked line holds.
  const auto start = std::chrono::steady_clock::now();
  host::serial_device_close(1, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The device goes away: the port ends once, is no longer watched, and the
// program's waits sleep again rather than wake for it over and over.
TEST_F(SerialDeviceTest, ADeviceThatGoesAwayEndsItsPortQuietly) {
  ASSERT_EQ(open(), SerialOpen::opened);
  ASSERT_TRUE(pty_.send({'a'}));
  host::event_loop_wait(1s);
  pty_.close_master();
  // The waiting byte and the hang-up may come in separate wake-ups, so up to five waits are
  // allowed, stopping as soon as the port has ended.
  for (int i = 0; i < 5 && gone_ == 0; ++i) host::event_loop_wait(1s);
  EXPECT_EQ(gone_, 1);
  EXPECT_EQ(inputs_, (std::vector<SerialInput>{{'a', 0, true}}));
  EXPECT_TRUE(host::serial_device_is_gone(1));
  // A port whose device is gone still counts as open until the program closes it. Sends are
  // refused meanwhile, and the close at the end clears both states.
  EXPECT_TRUE(host::serial_device_is_open(1));
  EXPECT_EQ(host::event_loop_fd_count(), 0u);
  EXPECT_EQ(host::serial_device_send(1, 0, 100ms), host::SerialSend::not_open);

  // Elapsed time alone would not show a busy loop, since waking over and over for a dead
  // descriptor also lasts 300 ms. The processor time used tells the two apart.
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host::event_loop_wait(300ms), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms);
  ::getrusage(RUSAGE_SELF, &after);
  // User and system time are added in microseconds. The seconds are scaled first, so a negative
  // microsecond difference evens out: from 1.9 s to 2.1 s is 1000000 - 800000 = 200000.
  const long used_us = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000000L +
                       (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                       (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000000L +
                       (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
  EXPECT_LT(used_us, 50000) << "the wait slept";
  EXPECT_EQ(gone_, 1);

  host::serial_device_close(1);
  EXPECT_FALSE(host::serial_device_is_open(1));
  EXPECT_FALSE(host::serial_device_is_gone(1));
}

TEST(SerialMarkDecoderTest, MarkedBytesBecomeLineErrors) {
  struct Case {
    const char* name;
    // Each inner vector is one call of decode. The decoder has to remember an unfinished mark
    // between calls, as a read can end after the 0xFF or after the 0x00.
    std::vector<std::vector<uint8_t>> reads;
    std::vector<SerialInput> expected;
  };
  const uint8_t F = host::SERIAL_ERROR_FRAMING;
  // In 'a' 0xFF 0x00 'Q' 'b' only 'Q' carries the error, and the two mark bytes vanish. A zero
  // after the mark is a break, reported without a byte. 0xFF before anything but 0xFF or 0x00 is
  // passed on as data.
  const Case cases[] = {
      {"clean bytes", {{'A', 0, 'z'}}, {{'A', 0, true}, {0, 0, true}, {'z', 0, true}}},
      {"a doubled 0xFF is one clean 0xFF", {{0xFF, 0xFF, 'b'}}, {{0xFF, 0, true}, {'b', 0, true}}},
      {"a marked byte", {{'a', 0xFF, 0x00, 'Q', 'b'}}, {{'a', 0, true}, {'Q', F, true}, {'b', 0, true}}},
      {"a break has no byte", {{0xFF, 0x00, 0x00}}, {{0, host::SERIAL_ERROR_BREAK, false}}},
      {"a mark cut by the end of a read", {{'a', 0xFF}, {0x00}, {'Q'}}, {{'a', 0, true}, {'Q', F, true}}},
      {"a doubled 0xFF cut in two", {{0xFF}, {0xFF}}, {{0xFF, 0, true}}},
      {"no mark the device makes", {{0xFF, 'x'}}, {{0xFF, 0, true}, {'x', 0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, so that a mark left unfinished in one cannot change the next.
    host::SerialMarkDecoder decoder;
    std::vector<SerialInput> out;
    for (const auto& read : c.reads) decoder.decode(read, out);
    EXPECT_EQ(out, c.expected);
  }
  // The mark does not say which error occurred, so the constructor argument chooses the flag a
  // marked byte gets; the cases above show framing as the default.
  host::SerialMarkDecoder parity(host::SERIAL_ERROR_PARITY);
  std::vector<SerialInput> out;
  parity.decode(std::vector<uint8_t>{0xFF, 0x00, 'P'}, out);
  EXPECT_EQ(out, (std::vector<SerialInput>{{'P', host::SERIAL_ERROR_PARITY, true}}));
}

}  // namespace
