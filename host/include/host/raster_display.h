// Where a graphics frame is shown: in a window where a display exists
// (raster_window.h), else on the terminal (raster_terminal.h).
//
// raster_display_begin() picks the place. On the terminal the text screen
// is held back meanwhile: the pictures of the video memory that the
// program presents while it waits for keys do not reach the terminal, which
// shows the raster instead (drawn again after a resize or a return from a
// stop). raster_display_end() gives the terminal back to the text screen,
// drawn whole at the next present; the window closes. In the window the
// text screen stays on the terminal underneath.
#pragma once

#include <string>

#include "host/raster_frame.h"
#include "host/raster_terminal.h"

namespace host {

enum class RasterTarget : unsigned char {
  none,      // neither a display nor a terminal: nothing can be shown
  window,
  terminal,
};

// Picks the place (a window titled title first); an earlier begin is
// ended first.
RasterTarget raster_display_begin(const std::string& title);
RasterTarget raster_display_target();

// Shows the frame at the place picked; on the terminal too_small when it
// is smaller than the frame's character grid (nothing is drawn then: the
// caller falls back to text and says why).
RasterShown raster_display_show(const RasterFrame& frame);

// Back to text: the window closed, the terminal the text screen's again,
// the snapshot key the program's.
void raster_display_end();

}  // namespace host
