// A pseudo-terminal standing in for a serial device: the program under test
// opens the slave (named as COMn), the test plays the far end on the
// master. A recorder thread may read the master meanwhile, stamping each
// byte with the time it arrived, so that a test can check what a program
// sent and the pauses between the bytes while the program is busy.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class PseudoTerminal {
 public:
  using Clock = std::chrono::steady_clock;
  struct Byte {
    uint8_t value;
    Clock::time_point at;
  };

  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name != nullptr) slave_ = name;
  }
  ~PseudoTerminal() {
    stop_recording();
    close_master();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  int master() const { return master_; }

  // Writes bytes to the program, as the device would send them.
  bool write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
      }
    }
    return true;
  }

  // The line settings of the pseudo-terminal (the slave's, read on the master).
  termios line() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

  // The far end goes away, as a pulled adapter.
  void close_master() {
    stop_recording();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Reads what the program sends, in a thread of its own, until stopped.
  void start_recording() {
    stop_recording();
    stop_ = false;
    recorder_ = std::thread([this] {
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        uint8_t buffer[64];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        auto now = Clock::now();
        if (n <= 0) {
          if (p.revents & POLLHUP) ::usleep(1000);  // no slave open at the moment
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) received_.push_back({buffer[i], now});
      }
    });
  }
  void stop_recording() {
    if (!recorder_.joinable()) return;
    stop_ = true;
    recorder_.join();
  }
  // What was received so far (and forgets it with clear).
  std::vector<Byte> received(bool clear = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Byte> out = received_;
    if (clear) received_.clear();
    return out;
  }
  std::vector<uint8_t> received_bytes(bool clear = false) {
    std::vector<uint8_t> out;
    for (const Byte& b : received(clear)) out.push_back(b.value);
    return out;
  }
  // Waits until at least n bytes were received (at most limit).
  bool wait_for(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (received_.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  int master_ = -1;
  std::string slave_;
  std::thread recorder_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Byte> received_;
};

}  // namespace testing_support
