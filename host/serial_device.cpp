// The host's serial devices as the PC's serial ports; see serial_device.h.
#include "host/serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/event_loop.h"
#include "host/serial_marks.h"
#include "host/testing.h"

namespace host {
namespace {

constexpr int kPorts = 4;

struct Speed {
  unsigned baud;
  speed_t code;
};
constexpr std::array<Speed, 17> kSpeeds{{
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
}};

std::optional<speed_t> speed_code(unsigned baud) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return std::nullopt;
}

struct Port {
  int fd = -1;
  bool open = false;
  bool gone = false;
  termios saved{};  // the device's settings before the open
  SerialLine line;
  SerialReceiver on_input;
  SerialGoneHandler on_gone;
  SerialMarkDecoder marks;
  tcflag_t requested_cflag = 0;  // as last asked of the device
  // The device's error counters, when it keeps them (a real UART does, a
  // pseudo-terminal does not): they tell an overrun, which leaves no mark.
  bool counts = false;
  serial_icounter_struct counted{};
  unsigned generation = 0;  // changes with every open and close
};

std::array<Port, kPorts>& ports() {
  static std::array<Port, kPorts> p;
  return p;
}
std::array<std::string, kPorts>& names() {
  static std::array<std::string, kPorts> n;
  return n;
}

bool valid(int port) { return port >= 1 && port <= kPorts; }
Port& port_of(int port) { return ports()[static_cast<size_t>(port - 1)]; }

uint8_t marked_error_of(const SerialLine& line) {
  return line.parity == SerialParity::none ? SERIAL_ERROR_FRAMING : SERIAL_ERROR_PARITY;
}

// Raw mode with the line: every byte passes unchanged, line errors marked.
bool apply_line(int fd, const termios& base, const SerialLine& line, tcflag_t* asked = nullptr) {
  std::optional<speed_t> speed = speed_code(line.baud);
  if (!speed || line.data_bits < 5 || line.data_bits > 8 ||
      (line.stop_bits != 1 && line.stop_bits != 2)) {
    return false;
  }
  termios t = base;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IMAXBEL | INPCK);
  t.c_iflag |= PARMRK;
  if (line.parity != SerialParity::none) t.c_iflag |= INPCK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  // No modem lines are needed: a keyboard or tablet has none to offer.
  t.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[line.data_bits - 5];
  switch (line.parity) {
    case SerialParity::none: break;
    case SerialParity::odd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::even: t.c_cflag |= PARENB; break;
    case SerialParity::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0) return false;
  if (asked) *asked = t.c_cflag;
  int r;
  do {
    r = ::tcsetattr(fd, TCSANOW, &t);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Puts the device back as it was found and lets it go. Bytes the line
// could not send in time are dropped, so the close does not wait for
// them; bytes sent stay (on a pseudo-terminal a flush of the output would
// take them back from the other end).
void release(Port& p, bool sent_all) {
  ::tcflush(p.fd, sent_all ? TCIFLUSH : TCIOFLUSH);
  ::tcsetattr(p.fd, TCSANOW, &p.saved);
  ::ioctl(p.fd, TIOCNXCL);
  ::close(p.fd);
  p.fd = -1;
}

void went_away(int port) {
  Port& p = port_of(port);
  if (!p.open || p.gone) return;
  event_loop_remove_fd(p.fd);
  // The device is gone: its settings cannot be restored any more.
  ::close(p.fd);
  p.fd = -1;
  p.gone = true;
  if (p.on_gone) {
    SerialGoneHandler handler = p.on_gone;  // a copy: it may close the port
    handler();
  }
}

// The overrun the device's counters show since the last read.
uint8_t overrun_since_last(Port& p) {
  if (!p.counts) return 0;
  serial_icounter_struct now{};
  if (::ioctl(p.fd, TIOCGICOUNT, &now) != 0) return 0;
  bool overrun = now.overrun != p.counted.overrun || now.buf_overrun != p.counted.buf_overrun;
  if (now.frame != p.counted.frame && now.parity == p.counted.parity) {
    p.marks.set_marked_error(SERIAL_ERROR_FRAMING);
  } else if (now.parity != p.counted.parity && now.frame == p.counted.frame) {
    p.marks.set_marked_error(SERIAL_ERROR_PARITY);
  } else {
    p.marks.set_marked_error(marked_error_of(p.line));
  }
  p.counted = now;
  return overrun ? SERIAL_ERROR_OVERRUN : 0;
}

// Reads what the device holds and hands it on, byte by byte.
void on_ready(int port, Readiness readiness) {
  Port& p = port_of(port);
  const unsigned generation = p.generation;
  std::vector<SerialInput> inputs;
  bool failed = false;
  bool read_any = false;
  uint8_t buffer[256];
  for (;;) {
    ssize_t n = ::read(p.fd, buffer, sizeof buffer);
    if (n > 0) {
      read_any = true;
      const uint8_t overrun = overrun_since_last(p);
      const size_t first = inputs.size();
      p.marks.decode(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), inputs);
      if (overrun && first < inputs.size()) inputs[first].errors |= overrun;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    failed = true;  // end of file (hang-up) or an error: the device is gone
    break;
  }
  for (const SerialInput& input : inputs) {
    if (!p.open || p.generation != generation) return;  // a handler closed the port
    if (p.on_input) p.on_input(input);
  }
  if (!p.open || p.generation != generation) return;
  // A hang-up with nothing to read would be reported again at once: the
  // device is as good as gone.
  if (failed || (readiness.hung_up && !read_any)) went_away(port);
}

SerialOpen open_reason(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
    case ELOOP: return SerialOpen::no_device;
    case EACCES:
    case EPERM:
    case EROFS: return SerialOpen::no_access;
    case EBUSY: return SerialOpen::busy;
    case EISDIR:
    case ENOTTY: return SerialOpen::not_a_terminal;
    default: return SerialOpen::failed;
  }
}

}  // namespace

bool serial_speed_supported(unsigned baud) { return speed_code(baud).has_value(); }

void serial_device_name_set(int port, std::string path) {
  if (valid(port)) names()[static_cast<size_t>(port - 1)] = std::move(path);
}

void serial_device_names_clear() {
  for (std::string& n : names()) n.clear();
}

std::string serial_device_path(int port) {
  if (!valid(port)) return {};
  const std::string& named = names()[static_cast<size_t>(port - 1)];
  if (!named.empty()) return named;
  return "/dev/ttyS" + std::to_string(port - 1);
}

SerialOpen serial_device_open(int port, const SerialLine& line, SerialReceiver on_input,
                              SerialGoneHandler on_gone) {
  if (!valid(port)) return SerialOpen::invalid_port;
  Port& p = port_of(port);
  if (p.open) return SerialOpen::already_open;
  if (!speed_code(line.baud)) return SerialOpen::failed;
  const std::string path = serial_device_path(port);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return open_reason(errno);
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    const int error = errno;
    ::close(fd);
    return error == ENOTTY || error == EINVAL ? SerialOpen::not_a_terminal : open_reason(error);
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return SerialOpen::failed;
  }
  tcflag_t asked = 0;
  if (!apply_line(fd, saved, line, &asked)) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return SerialOpen::failed;
  }
  // What arrived before the open is not for this program.
  ::tcflush(fd, TCIFLUSH);

  p.fd = fd;
  p.open = true;
  p.gone = false;
  p.saved = saved;
  p.line = line;
  p.requested_cflag = asked;
  p.on_input = std::move(on_input);
  p.on_gone = std::move(on_gone);
  p.marks = SerialMarkDecoder(marked_error_of(line));
  p.counts = ::ioctl(fd, TIOCGICOUNT, &p.counted) == 0;
  ++p.generation;
  event_loop_add_fd(fd, [port](Readiness r) { on_ready(port, r); });
  return SerialOpen::opened;
}

bool serial_device_set_line(int port, const SerialLine& line) {
  if (!valid(port)) return false;
  Port& p = port_of(port);
  if (!p.open || p.gone) return false;
  termios now{};
  if (::tcgetattr(p.fd, &now) != 0 || !apply_line(p.fd, now, line, &p.requested_cflag)) return false;
  p.line = line;
  p.marks.set_marked_error(marked_error_of(line));
  return true;
}

SerialSend serial_device_send(int port, uint8_t byte, std::chrono::milliseconds limit) {
  if (!valid(port)) return SerialSend::not_open;
  Port& p = port_of(port);
  if (!p.open || p.gone) return SerialSend::not_open;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ssize_t n = ::write(p.fd, &byte, 1);
    if (n == 1) return SerialSend::sent;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      went_away(port);
      return SerialSend::not_open;
    }
    // The device holds all it can: wait until it takes more.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return SerialSend::timed_out;
    pollfd pfd{p.fd, POLLOUT, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return SerialSend::timed_out;
    if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (pfd.revents & POLLOUT) == 0) {
      went_away(port);
      return SerialSend::not_open;
    }
  }
}

void serial_device_close(int port, std::chrono::milliseconds limit) {
  if (!valid(port)) return;
  Port& p = port_of(port);
  if (!p.open) return;
  if (!p.gone) {
    event_loop_remove_fd(p.fd);
    // The last bytes sent (the keyboard's mode byte) get their time to
    // leave; what a blocked line still holds then is dropped, so closing
    // never hangs.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool sent_all = false;
    for (;;) {
      int queued = 0;
      if (::ioctl(p.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) {
        sent_all = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      ::poll(nullptr, 0, 5);
    }
    release(p, sent_all);
  }
  p.open = false;
  p.gone = false;
  p.on_input = nullptr;
  p.on_gone = nullptr;
  ++p.generation;
}

bool serial_device_is_open(int port) { return valid(port) && port_of(port).open; }

bool serial_device_is_gone(int port) { return valid(port) && port_of(port).open && port_of(port).gone; }

void serial_device_inject(int port, const SerialInput& input) {
  if (!valid(port)) return;
  Port& p = port_of(port);
  if (p.open && !p.gone && p.on_input) p.on_input(input);
}

unsigned serial_device_requested_cflag(int port) {
  return valid(port) && port_of(port).open ? port_of(port).requested_cflag : 0;
}

void serial_device_reset() {
  for (int port = 1; port <= kPorts; ++port) serial_device_close(port, std::chrono::milliseconds(0));
  serial_device_names_clear();
}

}  // namespace host
