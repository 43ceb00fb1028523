// Time as the PC saw it: the BIOS tick counter and the DOS time of day.
#pragma once

#include <cstdint>

namespace host {

// Ticks since midnight, about 18.2 per second, as the BIOS counted them.
uint32_t bios_ticks();

struct DosTime {
  int year, month, day, hours, minutes, seconds, hundredths;
};
DosTime dos_now();

}  // namespace host
