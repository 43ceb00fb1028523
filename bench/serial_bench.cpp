// Key latency of the CNC keyboard: from a byte written on a pseudo-
// terminal's master (the keyboard) to the key code key_wait gives a program
// that waits for it in the event loop, through the serial port, the CNC
// table and the key ring. The keyboard is a second thread that writes
// while the program sleeps in its wait; the time is taken on both sides
// with the monotonic clock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/key_tables.h"
#include "common/keyboard.h"
#include "common/serial.h"
#include "common/testing.h"
#include "host/serial_device.h"
#include "host/testing.h"
#include "pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

void on_byte(int, uint8_t, uint8_t byte) { cnc::cnc_receive(byte); }

void BM_CncKeyLatency(benchmark::State& state) {
  testing_support::PtyPair pty;
  if (!pty.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  cnc::keyboard_reset();
  host::serial_device_name_set(1, pty.slave());
  cnc::SerialHandlers handlers;
  handlers.received_data = on_byte;
  if (!cnc::serial_set_line(1, 12, 3) || !cnc::serial_open(1, handlers)) {
    state.SkipWithError("the port does not open");
    return;
  }

  // The keyboard: one byte each time the program says it waits, written
  // after a pause that lets the program fall asleep in its wait.
  std::atomic<int> wanted{0};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> sent_at{0};
  const int master = pty.master();
  std::thread keyboard([&] {
    int written = 0;
    while (!stop.load()) {
      if (wanted.load() == written) {
        std::this_thread::yield();
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      const uint8_t byte = 61;  // "1"
      sent_at.store(Clock::now().time_since_epoch().count());
      if (::write(master, &byte, 1) != 1) break;
      ++written;
    }
  });

  for (auto _ : state) {
    wanted.fetch_add(1);
    const uint16_t key = cnc::key_wait();
    const auto got = Clock::now().time_since_epoch().count();
    if (key != '1') {
      state.SkipWithError("a wrong key");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::duration(got - sent_at.load())).count());
  }
  stop.store(true);
  keyboard.join();
  cnc::serial_close(1);
  host::serial_device_reset();
  cnc::keyboard_reset();
}
BENCHMARK(BM_CncKeyLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(3)
    ->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
