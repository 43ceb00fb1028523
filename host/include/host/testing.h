// Hooks for tests (and fuzz targets and benchmarks): each puts one module
// of the host layer back as a fresh process finds it. Nothing in the
// programs calls them. File operations that fail or stop on purpose are
// planned through fault.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/serial_device.h"

namespace host {

// The video memory and adapter: mode 3, blank memory, cursor (0, 0) with
// scan lines 6-7, blinking, EQUIPMENT_DEFAULT.
void video_reset();

// What the video BIOS, its data area, the video ROM and port 0x3BA answer
// (video_bios.h). The defaults are those of a PC with a VGA.
struct VideoBiosAnswers {
  bool state_information = true;  // service 1Bh fills its buffer
  uint8_t display_code = 8;       // service 1Ah: the active display
  uint8_t video_mode = 3;         // service 0Fh
  uint8_t ega_information = 0x60; // 0040:0087
  uint8_t ega_switches = 0x09;    // 0040:0088
  uint8_t rom_first = 0x55;       // C000:0000
  uint8_t rom_second = 0xAA;      // C000:0001
  std::string rom_vendor = "IBM"; // C000:001E..0020
  int status_changes = 0;         // bit 7 of port 0x3BA changes this often, then stays
};
void video_bios_set(const VideoBiosAnswers& answers);
// The defaults again, and the status port's bit 7 as at the start.
void video_bios_reset();
// How often the status port has been read since the answers were set.
long video_status_reads();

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
