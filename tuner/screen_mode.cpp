// Each mode is a set of facilities: text mode keeps the screen, keyboard
// and windows open for the whole run; a component open adds the
// configuration store and the frame screen; graphics replaces the text
// screen by a graphics driver.
#include "screen_mode.h"

#include <string>

#include "common/config.h"
#include "common/graphics.h"
#include "common/graphics_display.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "page.h"
#include "tuner_texts.h"

namespace tuner {

using namespace cnc;

namespace {

constexpr int16_t MODULE_TUNER = 51;

// The text screen again after a graphics driver, every window drawn anew.
bool text_driver_back() {
  graphics_display_end();
  screen_close(0);
  if (screen_open(1, SCREEN_DRIVER_TEXT) != 0) return false;
  windows_redraw_all(1);
  screen_cursor_type(1);
  return true;
}

bool text_screen_back(Session& s) {
  if (s.screen_mode != SCREEN_GRAPHICS) return true;
  return text_driver_back();
}

SwitchResult open_graphics(Session& s) {
  const std::string mode = graphics_video_mode(s);
  const int code = graphics_driver_code(mode);
  // The text driver's own code is no graphics.
  if (mode.empty() || code == 0 || code == SCREEN_DRIVER_TEXT) return SwitchResult::failed;
  screen_close(1);
  const int opened = screen_open(1, code);
  if (opened == SCREEN_OPEN_NO_FONT) {
    // Text drawn without glyphs would be blank cells: text again instead.
    if (!text_driver_back()) return SwitchResult::failed;
    page_tell(format_text(language_text(TEXT_GRAPHICS_NO_FONT), {std::string(graphics_font_file(code))}), TEXT_ANY_KEY);
    return SwitchResult::graphics_unavailable;
  }
  if (opened != 0) {
    text_driver_back();
    return SwitchResult::failed;
  }
  screen_cursor_type(0);
  const DisplayInfo* info = graphics_info();
  if (graphics_display_begin("tuner: " + mode) == GraphicsShown::terminal_too_small) {
    const std::string grid = std::to_string(info->largest_column + 1) + " x " + std::to_string(info->largest_row + 1);
    if (!text_driver_back()) return SwitchResult::failed;
    page_tell(format_text(language_text(TEXT_GRAPHICS_TERMINAL_TOO_SMALL), {grid}), TEXT_ANY_KEY);
    return SwitchResult::graphics_unavailable;
  }
  s.screen_mode = SCREEN_GRAPHICS;
  return SwitchResult::done;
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
    case SCREEN_GRAPHICS:
      return open_graphics(s);
    default:
      return SwitchResult::failed;
  }
}

}  // namespace tuner
