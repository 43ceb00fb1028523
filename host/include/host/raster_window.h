// The graphics window: where a display exists, the raster is shown in a
// window of its own (SDL2 on X11) instead of on the terminal.
//
// The window shows the frame scaled up to fill it with the adapter's
// screen shape kept (black bars beside or above it); it may be resized.
// Keys typed into it reach the program as the PC keyboard sent them: the
// make code when a key goes down (again while it repeats), the break code
// when it comes up, the modifier keys as keys of their own, extended keys
// after 0xE0. A key is the key at that place on the keyboard, as on the PC:
// the program's German key table gives the character. Closing the window
// is the Esc key.
//
// No threads: the window's connection to the display is watched in the
// event loop (event_loop.h), and its events are handled while the program
// waits, like the terminal's; the keys join the terminal's
// (terminal_keys_take).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/raster_frame.h"

namespace host {

// Opens the window (hidden until the first frame). false when there is no
// display (neither DISPLAY nor WAYLAND_DISPLAY is set, or it cannot be
// reached): the terminal view is used then. Opening an open window only
// keeps it.
bool raster_window_open(const std::string& title);
// Closes the window and lets the display go.
void raster_window_close();
bool raster_window_is_open();

// Shows the frame; nothing for a frame that is not consistent().
void raster_window_show(const RasterFrame& frame);

// Handles the window's events now (the event loop does it while waiting).
void raster_window_pump();

// The window's id on the X display, for tests that type into it; 0 when
// there is none.
unsigned long raster_window_x11_id();

// The PC scan bytes of a key of the window's keyboard (an SDL scancode):
// its make code, after 0xE0 for an extended key; empty for a key the PC
// keyboard does not have.
std::vector<uint8_t> pc_make_code(int sdl_scancode);

}  // namespace host
