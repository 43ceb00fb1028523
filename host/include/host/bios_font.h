// The video BIOS's graphics character tables (what interrupt vector 0x43
// points to after a graphics mode is set): 256 glyphs of code page 437,
// 8 pixels wide, one byte per pixel row, bit 7 leftmost.
#pragma once

#include <cstdint>
#include <span>

namespace host {

// The table with rows pixel rows a glyph (8, 14 or 16); empty for others.
std::span<const uint8_t> bios_graphics_font(int rows);

}  // namespace host
