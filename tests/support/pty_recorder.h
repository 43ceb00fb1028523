// Records what a program sends to a pseudo-terminal's master (pty_pair.h)
// while the program is busy: a thread of its own reads the master and
// stamps each byte with the time it arrived, so that a test can check the
// bytes of a sequence and the pauses between them.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class PtyRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  struct Byte {
    uint8_t value;
    Clock::time_point at;
  };

  PtyRecorder() = default;
  ~PtyRecorder() { stop(); }
  PtyRecorder(const PtyRecorder&) = delete;
  PtyRecorder& operator=(const PtyRecorder&) = delete;

  // Reads the master until stop().
  void start(int master) {
    stop();
    stop_ = false;
    thread_ = std::thread([this, master] {
      while (!stop_) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        uint8_t buffer[64];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        auto now = Clock::now();
        if (n <= 0) {
          // No slave open at the moment (the master hangs up): do not spin.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) bytes_.push_back({buffer[i], now});
      }
    });
  }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }

  // What arrived so far; with clear, it is forgotten.
  std::vector<Byte> received(bool clear = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Byte> out = bytes_;
    if (clear) bytes_.clear();
    return out;
  }
  std::vector<uint8_t> values(bool clear = false) {
    std::vector<uint8_t> out;
    for (const Byte& b : received(clear)) out.push_back(b.value);
    return out;
  }
  // Waits until at least n bytes arrived (at most limit).
  bool wait_for(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes_.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Byte> bytes_;
};

}  // namespace testing_support
