// Graphics screens of the setup program: the adapters as in-memory rasters
// of colour numbers, drawn on by a small set of operations (viewport,
// origin with mirroring, current position, runs and lines, drawing colour
// with three write modes, colour table), and text drawn into the raster
// from a bitmap font on the adapter's character grid.
//
// graphics_register_drivers() adds the drivers to the screen layer, so
// screen_open(clear, code) opens them and windows, masks and message lines
// work on the graphics screen. No adapter hardware is programmed: video
// memory layouts (banks, planes) and register set-up have no counterpart
// here; the raster is what a display shows (graphics_raster()).
//
// Drawing coordinates are user pixels: x becomes origin - x when the axis
// is mirrored, else origin + x (y likewise); the viewport and the current
// position are screen pixels, (0, 0) top left, y growing downwards.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cnc {

// Driver codes.
constexpr int GRAPHICS_HERC = 2;
constexpr int GRAPHICS_MCGA = 3;
constexpr int GRAPHICS_CGA = 4;
constexpr int GRAPHICS_EGA = 5;
constexpr int GRAPHICS_VGA = 6;
constexpr int GRAPHICS_PGA = 7;
constexpr int GRAPHICS_OLIVETTI = 10;
constexpr int GRAPHICS_SVGA = 11;
constexpr int GRAPHICS_F_OLIVET = 12;
constexpr int GRAPHICS_YVGA = 13;

// Write modes.
constexpr int WRITE_REPLACE = 0;
constexpr int WRITE_ERASE = 1;
constexpr int WRITE_XOR = 2;

// Results of screen_open for a graphics driver.
constexpr int SCREEN_OPEN_NO_DRIVER = 1;
constexpr int SCREEN_OPEN_NO_FONT = 2;

// What the installed driver offers, filled at screen_open.
struct DisplayInfo {
  int16_t adapter = 0;
  int16_t largest_foreground = 0;
  int16_t largest_background = 0;
  int16_t style_mask = 0;
  int16_t largest_column = 0;
  int16_t largest_row = 0;
  int16_t cell_height = 0;
  int16_t cell_width = 0;
  int16_t largest_x = 0;
  int16_t largest_y = 0;
  int16_t largest_colour = 0;
  const uint8_t* font = nullptr;  // glyph table, cell_height bytes a glyph
  int16_t palette_bits = 0;
  int16_t write_mode = 0;
  int16_t drawing_colour = 0;
  int16_t svga_mode = 0x58;
  int16_t yvga_mode = 0x5F;
};

// The driver code of an adapter name (0 when unknown). "SVGA:6A" and
// "YVGA:..." also set that adapter's mode number for the rest of the run.
int graphics_driver_code(std::string_view name);

// The font file the driver of code reads at screen_open ("cga.chr" ...);
// empty for drivers whose glyphs come from elsewhere.
std::string_view graphics_font_file(int code);

// Adds every graphics driver to the screen layer.
void graphics_register_drivers();

const DisplayInfo* graphics_info();
void graphics_get_extent(int& largest_x, int& largest_y);
// Whole raster to colour 0; the cursor no longer counts as shown.
void graphics_clear();

void graphics_set_viewport(int xmin, int ymin, int xmax, int ymax);
void graphics_get_viewport(int& xmin, int& ymin, int& xmax, int& ymax);
void graphics_set_origin_x(int origin, int mirrored);
void graphics_set_origin_y(int origin, int mirrored);
void graphics_get_origin_x(int& origin, int& mirrored);
void graphics_get_origin_y(int& origin, int& mirrored);
void graphics_set_write_mode(int mode);
void graphics_get_write_mode(int& mode);
void graphics_set_colour(int colour);
void graphics_get_colour(int& colour);
void graphics_move_to(int x, int y);
void graphics_hline_to(int x);
void graphics_vline_to(int y);
void graphics_line_to(int x, int y);
void graphics_set_palette(int number, uint16_t red, uint16_t green, uint16_t blue);
void graphics_get_palette(int number, uint16_t& red, uint16_t& green, uint16_t& blue);

// The current position in screen pixels.
void graphics_get_position(int& x, int& y);

// The raster of the open graphics screen (empty for the text driver).
struct RasterView {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;  // width * height colour numbers, rows top down
};
RasterView graphics_raster();

// The colour of each colour number as 8-bit red, green, blue: two-colour
// adapters black and white; EGA the 64-colour mapping of its palette
// registers; the VGA class its colour registers; F_OLIVET the 16 standard
// colours; PGA its fixed table. Entries past the largest colour are black.
struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};
void graphics_rgb_palette(Rgb (&out)[16]);

// The EGA palette register copy (what graphics_set_palette stored).
uint8_t graphics_ega_palette_register(int number);

}  // namespace cnc
