// Hooks for tests (and fuzz targets and benchmarks): each puts one module
// of the host layer back as a fresh process finds it. Nothing in the
// programs calls them. File operations that fail or stop on purpose are
// planned through fault.h.
#pragma once

#include <cstdint>
#include <vector>

#include "host/serial_device.h"

namespace host {

// The video memory and adapter: mode 3, blank memory, cursor (0, 0) with
// scan lines 6-7, blinking, EQUIPMENT_DEFAULT.
void video_reset();

// The event loop: no descriptor watched.
void event_loop_reset();

// The terminal key reader: no half-read bytes, no key waiting to be taken.
void terminal_keys_reset();

// The count of bells rung: 0.
void bell_reset_count();

// The serial devices: every open port closed (its device's settings
// restored), every COMn name forgotten.
void serial_device_reset();
// Hands input to the receiver of open port 1..4 as if its device had sent
// it: line errors, which a pseudo-terminal cannot make.
void serial_device_inject(int port, const SerialInput& input);
// The control flags (termios c_cflag) last asked of open port 1..4's
// device, 0 when it is not open: a pseudo-terminal keeps speed, stop bits
// and the kind of parity, but always reports 8 data bits and no parity.
unsigned serial_device_requested_cflag(int port);

// What the graphics window shows now, as 0xRRGGBB per pixel of its inside,
// row after row; false when it is not open or cannot be read.
bool raster_window_read_pixels(std::vector<uint32_t>& rgb, int& width, int& height);

}  // namespace host
