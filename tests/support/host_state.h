// The state every test of the host layer starts from: planned file faults,
// the event loop, the video memory and the headless display as a fresh
// process finds them.
#pragma once

#include "host/display.h"
#include "host/fault.h"
#include "host/testing.h"

namespace testing_support {

// The video memory goes before the headless display that shows it.
inline void reset_host() {
  host::fault_clear();
  host::serial_device_reset();
  host::event_loop_reset();
  host::video_reset();
  host::video_bios_reset();
  host::headless_display().clear();
  host::bell_reset_count();
}

}  // namespace testing_support
