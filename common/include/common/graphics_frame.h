// The open graphics screen as a frame for the display backends (window,
// terminal view, PNG pictures).
#pragma once

#include "host/raster_frame.h"

namespace cnc {

// The raster, its colours, shape and character grid with the text cells
// written on it; an empty frame (width 0) when no graphics screen is open.
host::RasterFrame graphics_frame();

}  // namespace cnc
