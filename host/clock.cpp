/*
 * Supplies a tick count and a steady time point for measuring intervals, and the local wall clock
 * split into date and time fields.
 */
#include "host/clock.h"

#include <ctime>

namespace host {

uint32_t bios_ticks() {
  // The PC timer ran at 1193182 / 65536 ticks per second.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long double seconds = ts.tv_sec + ts.tv_nsec / 1e9L;
  // Going through 64 bits makes a large count wrap at 2^32, where a direct conversion would be
  // undefined.
  return static_cast<uint32_t>(static_cast<unsigned long long>(seconds * 1193182.0L / 65536.0L));
}

MonotonicTime monotonic_now() { return std::chrono::steady_clock::now(); }

DosTime dos_now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return DosTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                 tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 10000000)};
}

}  // namespace host
