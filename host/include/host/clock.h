// Time as the PC saw it: the BIOS tick counter and the DOS time of day.
#pragma once

#include <cstdint>

namespace host {

// The BIOS tick counter: about 18.2 ticks per second (1193182 / 65536).
// It counts from an arbitrary start and only differences mean anything;
// unlike the BIOS counter it does not go back to 0 at midnight, so a
// time-out that spans midnight still ends. Differences are taken in
// unsigned 32-bit arithmetic.
uint32_t bios_ticks();

struct DosTime {
  int year, month, day, hours, minutes, seconds, hundredths;
};
DosTime dos_now();

}  // namespace host
