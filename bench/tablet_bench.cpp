// A digitizer tablet streaming reports at its full line rate: 9600 baud,
// 10 bits a byte, 5 bytes a report, about 192 reports a second, for a few
// seconds. The tablet is a thread writing a pseudo-terminal's master on a
// fixed schedule; the program is the main thread, reading keys with
// key_wait as every program does. Each report lies on a field of the
// table, so each gives one key: no key may be lost. Then the program waits
// with nothing coming: it must sleep in one poll, without waking.
//
// Printed: reports sent and keys read, the program's processor time (its
// own thread, getrusage) as a share of the wall time while it streams and
// while it idles, and the times the idle program woke (voluntary context
// switches). Exit status 1 when a report was lost or the idle program woke
// more than it had to.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/keyboard.h"
#include "common/tablet.h"
#include "common/testing.h"
#include "host/serial_device.h"
#include "host/testing.h"
#include "pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int SECONDS = 5;
constexpr auto REPORT_TIME = std::chrono::nanoseconds(1'000'000'000LL * 5 * 10 / 9600);  // 5.21 ms

struct Usage {
  double cpu_seconds;
  long wakeups;
};

Usage thread_usage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_nvcsw};
}

// A report of the Summagraphics MM tablet: pen near, button pressed.
std::vector<uint8_t> report(int x, int y) {
  return {0x81, static_cast<uint8_t>(x & 127), static_cast<uint8_t>(x >> 7), static_cast<uint8_t>(y & 127),
          static_cast<uint8_t>(y >> 7)};
}

}  // namespace

int main() {
  testing_support::PtyPair pty;
  if (!pty.ok()) {
    std::fprintf(stderr, "tablet_bench: no pseudo-terminal\n");
    return 2;
  }
  auto dir = std::filesystem::temp_directory_path() / ("tablet_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string table = (dir / "table.dat").string();
  // Two fields cover the sheet (overlapping at x 5000, where the first
  // counts); the reports walk over them.
  std::ofstream(table) << ">passer,0,0,10000,10000\r\nA,49,t,0,0,500,1000\r\nB,50,t,500,0,1000,1000\r\n";
  host::serial_device_name_set(1, pty.slave());
  if (cnc::tablet_open(table, 2, 1) != cnc::TABLET_OPENED) {
    std::fprintf(stderr, "tablet_bench: the tablet does not open\n");
    return 2;
  }
  std::vector<uint8_t> drain(4096);
  while (::read(pty.master(), drain.data(), drain.size()) > 0) {
  }

  const int reports = static_cast<int>(SECONDS * 1s / REPORT_TIME);
  std::atomic<int> sent{0};
  std::thread tablet([&] {
    auto next = Clock::now();
    for (int i = 0; i < reports; ++i) {
      std::this_thread::sleep_until(next);
      auto bytes = report((i * 37) % 10000, (i * 53) % 10000);
      if (!pty.send(bytes)) break;
      sent.fetch_add(1);
      next += REPORT_TIME;
    }
  });

  const auto start = Clock::now();
  const Usage before = thread_usage();
  int keys = 0, wrong = 0;
  for (int i = 0; i < reports; ++i) {
    uint16_t key = cnc::key_wait();
    uint16_t want = ((i * 37) % 10000) <= 5000 ? '1' : '2';
    if (key != want) ++wrong;
    ++keys;
  }
  const auto streamed = Clock::now() - start;
  const Usage after = thread_usage();
  tablet.join();

  // Idle: nothing comes for two seconds; then one report ends the wait.
  std::thread late([&] {
    std::this_thread::sleep_for(2s);
    pty.send(report(10, 10));
  });
  const auto idle_start = Clock::now();
  const Usage idle_before = thread_usage();
  uint16_t last = cnc::key_wait();
  const auto idled = Clock::now() - idle_start;
  const Usage idle_after = thread_usage();
  late.join();

  const double stream_wall = std::chrono::duration<double>(streamed).count();
  const double idle_wall = std::chrono::duration<double>(idled).count();
  const double stream_cpu = after.cpu_seconds - before.cpu_seconds;
  const double idle_cpu = idle_after.cpu_seconds - idle_before.cpu_seconds;
  const long idle_wakeups = idle_after.wakeups - idle_before.wakeups;
  std::printf("tablet streaming at 9600 baud: %d reports sent in %.2f s (%.1f reports/s), %d keys read, %d wrong, "
              "tablet state counted %u reports\n",
              sent.load(), stream_wall, sent.load() / stream_wall, keys, wrong,
              static_cast<unsigned>(cnc::tablet_state().reports));
  std::printf("program processor time while streaming: %.3f s of %.2f s (%.2f %%)\n", stream_cpu, stream_wall,
              100.0 * stream_cpu / stream_wall);
  std::printf("program processor time while idle: %.4f s of %.2f s (%.3f %%), woke %ld times\n", idle_cpu,
              idle_wall, 100.0 * idle_cpu / idle_wall, idle_wakeups);

  // Every report reached the decoder (the idle one too), each gave its key,
  // and the idle program slept through (a wake-up or two for the report
  // that ended the wait).
  bool ok = sent.load() == reports && keys == reports && wrong == 0 && last == '1' &&
            cnc::tablet_state().reports == static_cast<uint16_t>(reports + 1) && idle_wakeups <= 2;
  cnc::tablet_reset();
  host::serial_device_reset();
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
