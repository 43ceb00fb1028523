// A pseudo-terminal pair standing in for a serial device: the program opens
// the slave (named as COMn in host.knf), the test plays the device on the
// master: it writes the bytes the device would send and reads what the
// program sent it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name != nullptr) slave_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() { close_master(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  int master() const { return master_; }

  // The device sends bytes to the program.
  bool send(const std::vector<uint8_t>& bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What the program sent, waiting at most limit for the first byte and a
  // little for more to follow.
  std::vector<uint8_t> received(std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
    std::vector<uint8_t> bytes;
    int wait = static_cast<int>(limit.count());
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0 || (p.revents & POLLIN) == 0) break;
      uint8_t buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
      wait = 50;
    }
    return bytes;
  }
  // What the program sent, gathered until count bytes have come or limit
  // has passed.
  std::vector<uint8_t> received_count(size_t count, std::chrono::milliseconds limit) {
    std::vector<uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      std::vector<uint8_t> more = received(std::chrono::milliseconds(200));
      got.insert(got.end(), more.begin(), more.end());
    }
    return got;
  }
  // The slave's settings (the master reads them without opening the
  // slave, which the program may hold exclusively).
  bool slave_settings(termios& t) const { return ::tcgetattr(master_, &t) == 0; }
  // The device goes away.
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace testing_support
