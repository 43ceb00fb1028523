// Time as the PC saw it: the BIOS tick counter and the DOS time of day.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

// The BIOS tick counter: about 18.2 ticks per second (1193182 / 65536).
// It counts from an arbitrary start and only differences mean anything;
// unlike the BIOS counter it does not go back to 0 at midnight, so a
// time-out that spans midnight still ends. Differences are taken in
// unsigned 32-bit arithmetic.
uint32_t bios_ticks();

// The monotonic clock at full resolution, for short intervals the tick
// counter is too coarse for (how far apart two keys arrived).
using MonotonicTime = std::chrono::steady_clock::time_point;
MonotonicTime monotonic_now();

struct DosTime {
  int year, month, day, hours, minutes, seconds, hundredths;
};
DosTime dos_now();

}  // namespace host
