// Showing the open graphics screen while the program waits for keys.
//
// graphics_display_begin() picks where the raster is shown (a window where
// a display exists, else the terminal) and shows it once; from then on
// every key wait shows it again when it has changed, so the drawing
// operations themselves never talk to a display. graphics_display_end()
// gives the terminal back to the text screen.
#pragma once

#include <string_view>

namespace cnc {

enum class GraphicsShown {
  window,           // in a window of its own
  terminal,         // on the terminal (sixel or half blocks)
  nowhere,          // no terminal display is open (tests): nothing to show it on
  terminal_too_small,  // the terminal has fewer cells than the adapter's grid
  no_graphics,      // no graphics screen is open
};

// Starts showing the open graphics screen. With terminal_too_small or
// no_graphics nothing is shown and nothing needs ending.
GraphicsShown graphics_display_begin(std::string_view title);

// Shows the raster again when it changed since it was last shown; nothing
// when no graphics display has begun. The key wait calls it.
void graphics_display_present();

bool graphics_display_active();

// Back to text: the window closed, the terminal the text screen's again.
void graphics_display_end();

}  // namespace cnc
