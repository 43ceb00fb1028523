// Switching the setup program's screen between text mode with nothing
// open, text mode with a component open as configuration file, and
// graphics.
#pragma once

#include <optional>
#include <string_view>

#include "session.h"

namespace tuner {

enum class SwitchResult {
  done,
  component_unreadable,  // the component cannot be read as configuration file
  failed,                // the screen cannot be switched: the program ends (return code 12)
  // Graphics cannot be shown (its font file is missing or short, the
  // terminal is smaller than the adapter's grid): the screen stayed in
  // text, the reason was shown and a key taken; the page goes on without.
  graphics_unavailable,
};

// Switches to target: to SCREEN_COMPONENT_OPEN (text mode again after
// graphics, then the component file opened with the frame screen and, for
// machine_type 0 to 2, the CNC keyboard told the machine); to SCREEN_TEXT
// (the component closed, the machine type none again); to SCREEN_GRAPHICS
// (the text screen closed, the screen driver of GRAFVIDEO opened and shown
// in a window or on the terminal, and again at every key wait). The
// current mode switches to nothing. A component that cannot be read leaves
// the mode as it was.
SwitchResult screen_mode_switch(Session& s, int16_t target, std::optional<std::string_view> component_file = {},
                                int16_t machine_type = -1);

// The video mode a switch to graphics uses: GRAFVIDEO of the configuration
// store when it holds it, else the current hardware component's.
std::string graphics_video_mode(const Session& s);

}  // namespace tuner
