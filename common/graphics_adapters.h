// The adapter table of the graphics drivers and the raster state they share.
#pragma once

#include <cstdint>
#include <vector>

#include "common/graphics.h"
#include "host/raster_frame.h"

namespace cnc::graphics_detail {

enum class FontSource { none, file, bios };

struct Adapter {
  int code;
  int width, height;
  int largest_colour;
  int columns, rows;
  int cell_height;
  int largest_foreground, largest_background;  // also the colour masks
  FontSource font_source;
  const char* font_file;  // bare name, opened in the current directory
  int font_header;        // bytes before the glyphs
  int palette_bits;
};

// The adapter of a driver code, nullptr for codes without a graphics driver.
const Adapter* adapter_of(int code);

// What the open graphics screen holds.
struct Screen {
  const Adapter* adapter = nullptr;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> font;  // glyphs read from a file, empty when none
  const uint8_t* glyphs = nullptr;  // the glyph table text is drawn from
  // What text each cell of the grid shows, for displays that draw text
  // cells as characters of their own.
  std::vector<host::RasterCell> cells;
  bool cursor_shown = false;
  int cursor_x = 0, cursor_y = 0, cursor_type = 1;
  uint8_t ega_palette[16] = {};
  uint8_t dac[256][3] = {};
};

Screen& screen();
DisplayInfo& info();

// Pixel of the open raster in the current write mode and drawing colour;
// points outside the raster are left out.
void plot(int x, int y);
void run(int x1, int x2, int y);  // x1 <= x2
void column(int x, int y1, int y2);  // y1 <= y2

extern const uint8_t ega_default_palette[16];
// 8-bit red, green, blue of an EGA 64-colour value (rgbRGB bits).
Rgb ega_colour(int value);

}  // namespace cnc::graphics_detail
