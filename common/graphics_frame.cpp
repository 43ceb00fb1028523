// The frame the display backends take, copied from the open raster.
#include "common/graphics_frame.h"

#include <algorithm>

#include "common/graphics.h"
#include "graphics_adapters.h"

namespace cnc {

using namespace graphics_detail;

host::RasterFrame graphics_frame() {
  host::RasterFrame f;
  const Screen& s = screen();
  if (!s.adapter) return f;
  const Adapter& a = *s.adapter;
  f.width = a.width;
  f.height = a.height;
  f.pixels = s.pixels;
  Rgb colours[16];
  graphics_rgb_palette(colours);
  for (int n = 0; n < 16; ++n) f.palette[n] = host::RasterRgb{colours[n].red, colours[n].green, colours[n].blue};
  // The PGA draws in colour numbers up to 255; the others stay within their
  // largest colour.
  f.palette_size = a.code == GRAPHICS_PGA ? 256 : a.largest_colour + 1;
  f.aspect_width = 4;
  f.aspect_height = 3;
  f.columns = a.columns;
  f.rows = a.rows;
  f.cell_width = 8;
  f.cell_height = a.cell_height;
  f.cells = s.cells;
  f.cursor_shown = s.cursor_shown && s.cursor_type != 0;
  f.cursor_column = s.cursor_x;
  f.cursor_row = s.cursor_y;
  return f;
}

}  // namespace cnc
