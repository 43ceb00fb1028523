// The snapshot key: while a graphics frame is shown (in the window or on
// the terminal), F12 writes a picture of it, SNAP0001.PNG, SNAP0002.PNG ...
// in the current directory (png_write_snapshot, png_writer.h).
//
// Both keyboards give F12 as the Scroll Lock key (terminal_input.h), which
// the key tables leave without a key code; in graphics that key is taken
// here, press and release, and does not reach the program. A picture that
// cannot be written rings the bell.
#pragma once

#include "host/raster_frame.h"
#include "host/terminal_input.h"

namespace host {

// The frame now shown: the show functions of the window and the terminal
// view hand it here. forget: back to text, the key is the program's again.
void raster_snapshot_remember(const RasterFrame& frame);
void raster_snapshot_forget();
bool raster_snapshot_armed();

// Takes the key when it is the snapshot key in graphics: its press writes
// the picture. false: the key is the program's.
bool raster_snapshot_take_key(const TerminalKey& key);

}  // namespace host
