// Each mode is a set of facilities: text mode keeps the screen, keyboard
// and windows open for the whole run; a component open adds the
// configuration store and the frame screen; graphics replaces the text
// screen by a graphics driver.
#include "screen_mode.h"

#include <cstdlib>

#include "common/config.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"

namespace tuner {

using namespace cnc;

namespace {

constexpr int16_t MODULE_TUNER = 51;

bool text_screen_back(Session& s) {
  if (s.screen_mode != SCREEN_GRAPHICS) return true;
  screen_close(0);
  if (screen_open(1, SCREEN_DRIVER_TEXT) != 0) return false;
  windows_redraw_all(1);
  return true;
}

}  // namespace

std::string graphics_video_mode(const Session& s) {
  std::string value;
  if ((facility_state() & FAC_CONFIG) != 0 && config_get("GRAFVIDEO", value) == 1) return value;
  return s.graphics_video;
}

SwitchResult screen_mode_switch(Session& s, int16_t target, std::optional<std::string_view> component_file,
                                int16_t machine_type) {
  if (target == s.screen_mode) return SwitchResult::done;
  switch (target) {
    case SCREEN_COMPONENT_OPEN: {
      if (!text_screen_back(s)) return SwitchResult::failed;
      module_teardown(FAC_CONFIG);
      uint16_t flags = FAC_CONFIG | FAC_FRAME;
      if (machine_type >= 0) {
        set_machine_type(machine_type);
        flags |= FAC_CNC_PORT;
      }
      const uint16_t failed = module_startup(flags, MODULE_TUNER, SCREEN_DRIVER_TEXT, component_file, std::nullopt);
      if (failed == FAC_CONFIG) {
        module_teardown(FAC_CONFIG);
        set_machine_type(-1);
        return SwitchResult::component_unreadable;
      }
      if (failed != 0) return SwitchResult::failed;
      s.screen_mode = SCREEN_COMPONENT_OPEN;
      return SwitchResult::done;
    }
    case SCREEN_TEXT:
      if (!text_screen_back(s)) return SwitchResult::failed;
      module_teardown(FAC_CONFIG | FAC_FRAME);
      set_machine_type(-1);
      s.screen_mode = SCREEN_TEXT;
      return SwitchResult::done;
    case SCREEN_GRAPHICS: {
      // Modes 0 and 1 are the text driver's: no graphics.
      const std::string mode = graphics_video_mode(s);
      const int driver = std::atoi(mode.c_str());
      if (mode.empty() || driver == 0 || driver == SCREEN_DRIVER_TEXT) return SwitchResult::failed;
      screen_close(0);
      if (screen_open(1, driver) != 0) return SwitchResult::failed;
      s.screen_mode = SCREEN_GRAPHICS;
      return SwitchResult::done;
    }
    default:
      return SwitchResult::failed;
  }
}

}  // namespace tuner
