// Headless runs of the suite's programs inside a test: a program ends by
// starting the next module, which here is caught as an exception, so the
// test sees what would have been started; a program that waits for a key
// after the last one given is stopped the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/fault.h"
#include "host/video.h"

namespace testing_support {

// A program start that the program asked for.
struct Started {
  std::string name;
  std::vector<std::string> argv;
};
// The program waited for a key after the last one was given.
struct OutOfKeys {};

// Stands in for starting a program (FacilityOps::exec_program).
[[noreturn]] inline int throw_started(std::string_view name, const std::vector<std::string>& argv) {
  throw Started{std::string(name), argv};
}

// The facility operations of a headless run: module starts are caught.
inline cnc::FacilityOps catching_module_starts() {
  cnc::FacilityOps ops = cnc::default_facility_ops();
  ops.exec_program = throw_started;
  return ops;
}

// Puts the library back as a program start finds it: start-up,
// configuration, language file, keyboard, windows, screen, planned file
// faults, video memory and the headless display. A program's own modules
// are reset by its test.
inline void reset_program_state() {
  cnc::startup_reset();
  cnc::config_reset();
  cnc::language_close();
  cnc::keyboard_reset();
  cnc::windows_reset();
  cnc::screen_reset();
  host::fault_clear();
  host::video_reset();
  host::headless_display().clear();
}

}  // namespace testing_support
