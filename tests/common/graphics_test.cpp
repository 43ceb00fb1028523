// The graphics drivers: rasters, drawing with clipping and mirroring,
// write modes, colour tables, text and cursor.
#include "common/graphics.h"
#include "common/graphics_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/screen.h"
#include "common/testing.h"
#include "host/bios_font.h"
#include "testdir.h"

namespace {

using namespace cnc;
using testing_support::TestDir;
using testing_support::write_file;

// Builds the bytes of a font file: `header` zero bytes, then the BIOS glyphs of the given height.
// With the default header of 0 the first glyph starts at byte 0; table_bytes(14, 8) puts it at
// byte 8.
std::string table_bytes(int rows, int header = 0) {
  auto t = host::bios_graphics_font(rows);
  return std::string(static_cast<std::size_t>(header), '\0') + std::string(t.begin(), t.end());
}

// Runs in a directory holding the three font files.
class GraphicsTest : public ::testing::Test {
 protected:
  // Screen and graphics state outlives a single test, so it is reset before the drivers are
  // registered. The font files have to exist before a test calls screen_open, because a missing
  // one changes its result to 2.
  void SetUp() override {
    screen_reset();
    graphics_reset();
    graphics_register_drivers();
    write_file(dir.file("cga.chr"), table_bytes(8));
    write_file(dir.file("olivetti.chr"), table_bytes(16));
    // Of the three files only this one carries 8 bytes ahead of its glyphs.
    write_file(dir.file("herc.chr"), table_bytes(14, 8));
  }
  // Several tests return with their screen still open, so it is closed here before the state is
  // reset for the next one.
  void TearDown() override {
    screen_close(1);
    screen_reset();
    graphics_reset();
  }
  static int pixel(int x, int y) { return screen_driver().read_pixel(x, y); }
  // Counts non-zero pixels over the whole raster, a visible cursor included. Tests that expect an
  // exact count therefore switch the cursor off, clear the raster first or count the cursor's
  // pixels in.
  static int count_set() {
    int n = 0;
    for (uint8_t p : graphics_raster().pixels) n += p != 0;
    return n;
  }
  TestDir dir;
};

// ---- adapter names and the display information ----------------------------------

TEST_F(GraphicsTest, DriverCodeFromAdapterName) {
  // Names match by exact case, so "vga" gives 0 like an unknown or empty name. Some codes have two
  // names: VGA and VGA2 give 6, F_OLIVET and F_OLIVETTI give 12.
  const std::pair<const char*, int> cases[] = {
      {"TEXT", 1},  {"HERC", 2},     {"MCGA", 3},       {"CGA", 4},  {"EGA", 5},  {"VGA", 6},
      {"VGA2", 6},  {"PGA", 7},      {"OLIVETTI", 10},  {"SVGA", 11}, {"F_OLIVET", 12},
      {"F_OLIVETTI", 12}, {"YVGA", 13}, {"vga", 0},     {"", 0},     {"XGA", 0},
  };
  for (auto [name, code] : cases) EXPECT_EQ(graphics_driver_code(name), code) << name;
}

// The number after the colon is read as hexadecimal: blanks before it are skipped and reading
// stops at the first other character, so "  101x" gives 0x101 and "zz" gives 0. A name without a
// colon keeps the earlier mode, which makes the order of these calls part of the test.
TEST_F(GraphicsTest, ModeNumbersAfterColonStayInForce) {
  EXPECT_EQ(graphics_info()->svga_mode, 0x58);
  EXPECT_EQ(graphics_info()->yvga_mode, 0x5F);
  EXPECT_EQ(graphics_driver_code("SVGA:6A"), 11);
  EXPECT_EQ(graphics_info()->svga_mode, 0x6A);
  EXPECT_EQ(graphics_driver_code("SVGA"), 11);
  EXPECT_EQ(graphics_info()->svga_mode, 0x6A);
  EXPECT_EQ(graphics_driver_code("YVGA:  101x"), 13);
  EXPECT_EQ(graphics_info()->yvga_mode, 0x101);
  EXPECT_EQ(graphics_driver_code("YVGA:zz"), 13);
  EXPECT_EQ(graphics_info()->yvga_mode, 0);
  EXPECT_EQ(graphics_info()->svga_mode, 0x6A);
}

// One adapter's expected values. Columns and rows are counts, while largest_x and largest_y are
// the last valid coordinates. The single fg value is checked against both the largest foreground
// and the largest background.
struct InfoCase {
  int code, columns, rows, cell_h, largest_x, largest_y, colour, fg, palette_bits;
  bool font;
};

TEST_F(GraphicsTest, DisplayInfoPerAdapter) {
  // Text cells need not fill the raster exactly. For code 2, 90 columns of 8 give 720 pixels, but
  // 25 rows of 14 need 350 lines where only 348 exist; for code 11, 37 rows of 16 use 592 of 600
  // lines.
  const InfoCase cases[] = {
      {2, 90, 25, 14, 719, 347, 1, 1, 0, true},    {3, 80, 30, 16, 639, 479, 1, 1, 0, true},
      {4, 80, 25, 8, 639, 199, 1, 1, 0, true},     {5, 80, 25, 14, 639, 349, 15, 15, 2, true},
      {6, 80, 30, 16, 639, 479, 15, 15, 6, true},  {7, 80, 30, 16, 639, 479, 15, 15, 0, false},
      {10, 80, 25, 16, 639, 399, 1, 1, 0, true},   {11, 100, 37, 16, 799, 599, 15, 15, 6, true},
      {12, 80, 25, 16, 639, 399, 15, 15, 0, true}, {13, 128, 48, 16, 1023, 767, 15, 15, 6, true},
  };
  for (const InfoCase& c : cases) {
    ASSERT_EQ(screen_open(1, c.code), 0) << c.code;
    const DisplayInfo& d = *graphics_info();
    EXPECT_EQ(d.adapter, c.code);
    EXPECT_EQ(d.largest_column, c.columns - 1) << c.code;
    EXPECT_EQ(d.largest_row, c.rows - 1) << c.code;
    EXPECT_EQ(d.cell_height, c.cell_h) << c.code;
    EXPECT_EQ(d.cell_width, 8);
    EXPECT_EQ(d.largest_x, c.largest_x) << c.code;
    EXPECT_EQ(d.largest_y, c.largest_y) << c.code;
    EXPECT_EQ(d.largest_colour, c.colour) << c.code;
    EXPECT_EQ(d.largest_foreground, c.fg) << c.code;
    EXPECT_EQ(d.largest_background, c.fg) << c.code;
    EXPECT_EQ(d.style_mask, 1);
    EXPECT_EQ(d.palette_bits, c.palette_bits) << c.code;
    EXPECT_EQ(d.font != nullptr, c.font) << c.code;
    EXPECT_EQ(d.write_mode, 0);
    EXPECT_EQ(d.drawing_colour, 1);
    EXPECT_EQ(graphics_raster().width, c.largest_x + 1);
    EXPECT_EQ(graphics_raster().height, c.largest_y + 1);
    int xmin, ymin, xmax, ymax;
    graphics_get_viewport(xmin, ymin, xmax, ymax);
    EXPECT_EQ(std::vector<int>({xmin, ymin, xmax, ymax}), std::vector<int>({0, 0, c.largest_x, c.largest_y}));
    screen_close(1);
  }
  ASSERT_EQ(screen_open(1, 1), 0);
  EXPECT_EQ(graphics_info()->adapter, 1);
  EXPECT_EQ(graphics_info()->largest_column, 79);
  EXPECT_EQ(graphics_info()->font, nullptr);
  // Codes 8 and 9 are refused with 1, and the refused open leaves the text driver opened above in
  // force.
  EXPECT_EQ(screen_open(1, 8), 1);
  EXPECT_EQ(screen_open(1, 9), 1);
  EXPECT_EQ(screen_driver_code(), 1);
}

TEST_F(GraphicsTest, MissingOrShortFontGivesTwoAndNoGlyphs) {
  for (auto [file, code] : {std::pair{"cga.chr", 4}, {"olivetti.chr", 13}, {"herc.chr", 2}}) {
    // Dropping one byte makes the file just too short. The nested choices rebuild the right layout
    // per code: 8 rows for 4, 14 rows behind 8 header bytes for 2, and 16 rows for 13, which
    // shares olivetti.chr.
    write_file(dir.file(file), table_bytes(code == 4 ? 8 : code == 2 ? 14 : 16, code == 2 ? 8 : 0).substr(1));
    // A result of 2 still leaves a usable screen without glyphs, so the write below must work and
    // the screen has to be closed again.
    EXPECT_EQ(screen_open(1, code), 2) << file;
    EXPECT_EQ(graphics_info()->font, nullptr);
    screen_write(0, 0, "AB", 0);  // no glyph is read: cells stay background
    // Column 9 lies in the second cell, where "B" would stand, away from the cursor that open
    // shows in the first cell.
    EXPECT_EQ(pixel(9, 3), 0);
    screen_close(1);
    std::filesystem::remove(dir.file(file));
    EXPECT_EQ(screen_open(1, code), 2) << file;
    screen_close(1);
  }
}

// ---- transformation, runs and lines ---------------------------------------------------

TEST_F(GraphicsTest, MirroredOriginTransformsPositions) {
  ASSERT_EQ(screen_open(1, 6), 0);
  screen_cursor_type(0);  // only the drawing shows
  // With mirroring on, a position is the origin minus the coordinate: 100 - 30 = 70. Without it
  // the two are added: 50 + 7 = 57.
  graphics_set_origin_x(100, 1);
  graphics_set_origin_y(50, 0);
  graphics_move_to(30, 7);
  int x, y;
  graphics_get_position(x, y);
  EXPECT_EQ(x, 70);
  EXPECT_EQ(y, 57);
  // Both axes are mirrored now, so y 10 becomes 50 - 10 = 40, and x 0 and -5 become 100 and 105.
  // Both ends are drawn, which makes six pixels.
  graphics_set_origin_y(50, 1);
  graphics_move_to(0, 10);
  graphics_line_to(-5, 10);  // a run along row 40 from x 100 to 105
  for (int px = 100; px <= 105; ++px) EXPECT_EQ(pixel(px, 40), 1) << px;
  EXPECT_EQ(count_set(), 6);
  // The origin outlives a reopen.
  screen_close(1);
  ASSERT_EQ(screen_open(1, 6), 0);
  int o, m;
  graphics_get_origin_x(o, m);
  EXPECT_EQ(o, 100);
  EXPECT_EQ(m, 1);
}

TEST_F(GraphicsTest, RunsClipToViewportAndLeavePosition) {
  ASSERT_EQ(screen_open(1, 6), 0);
  graphics_set_viewport(4, 0, 639, 479);
  // A run from `from` to `to` should set pixels first to last, or none when first is -1, and leave
  // the position at `end`.
  struct Case { int from, to, first, last, end; };
  // A run that leaves the viewport stops at its edge: from 10 to 0 the position ends at 4. A run
  // wholly outside draws nothing and still reaches its target, here 2. From 700 to 630 only the
  // pixels 630 to 639 appear.
  const Case cases[] = {{10, 0, 4, 10, 4}, {0, 10, 4, 10, 10}, {0, 2, -1, -1, 2}, {700, 630, 630, 639, 630}};
  for (const Case& c : cases) {
    // Clearing also takes the cursor off the raster, so it cannot add pixels to the counts further
    // down.
    graphics_clear();
    graphics_move_to(c.from, 5);
    graphics_hline_to(c.to);
    for (int x = 0; x < 640; ++x) EXPECT_EQ(pixel(x, 5), x >= c.first && x <= c.last && c.first >= 0 ? 1 : 0) << x;
    int x, y;
    graphics_get_position(x, y);
    EXPECT_EQ(x, c.end);
    EXPECT_EQ(y, 5);
  }
  // A run on a row outside the viewport only moves.
  graphics_clear();
  graphics_set_viewport(0, 10, 639, 479);
  graphics_move_to(0, 5);
  graphics_hline_to(100);
  graphics_move_to(20, 0);
  graphics_vline_to(8);
  EXPECT_EQ(count_set(), 0);
  graphics_move_to(20, 0);
  graphics_vline_to(12);
  // Rows 10, 11 and 12 are inside the viewport; rows 0 to 9 are cut off.
  EXPECT_EQ(count_set(), 3);
}

TEST_F(GraphicsTest, LineOutsideViewportMovesOnly) {
  ASSERT_EQ(screen_open(1, 5), 0);
  screen_cursor_type(0);  // only the drawing shows
  graphics_set_viewport(100, 100, 200, 200);
  graphics_move_to(0, 0);
  graphics_line_to(90, 50);
  EXPECT_EQ(count_set(), 0);
  int x, y;
  graphics_get_position(x, y);
  EXPECT_EQ(std::pair(x, y), std::pair(90, 50));
  // Bounding box meets the viewport, the line itself passes its corner.
  graphics_move_to(0, 150);
  // On this line x + y is 150 throughout, while the nearest viewport corner (100, 100) has a sum
  // of 200. A test of the bounding box alone would not rule the line out.
  graphics_line_to(150, 0);
  EXPECT_EQ(count_set(), 0);
}

TEST_F(GraphicsTest, ViewportBeyondScreenIsKeptToIt) {
  ASSERT_EQ(screen_open(1, 4), 0);
  screen_cursor_type(0);  // only the drawing shows
  graphics_set_viewport(-50, -10, 5000, 900);
  int xmin, ymin, xmax, ymax;
  graphics_get_viewport(xmin, ymin, xmax, ymax);
  EXPECT_EQ(std::vector<int>({xmin, ymin, xmax, ymax}), std::vector<int>({0, 0, 639, 199}));
  graphics_move_to(-100, 100);
  graphics_line_to(900, 100);
  EXPECT_EQ(count_set(), 640);
}

// The pixels of the whole line, by the textbook error-term Bresenham from
// the end with the smaller y, ties stepping the minor axis.
std::set<std::pair<int, int>> reference_line(int x0, int y0, int x1, int y1) {
  // Starting from the smaller y makes both directions of a line give the same pixels, ties
  // included. It also leaves only x in need of a step sign.
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  std::set<std::pair<int, int>> out;
  const int dx = std::abs(x1 - x0), dy = y1 - y0, sx = x1 >= x0 ? 1 : -1;
  if (dx >= dy) {
    // For (0,0)-(4,2), dx is 4 and e grows by 4 per step. The first step reaches 4, a tie, so y
    // rises and e becomes -4; the next gives 0 and y stays. The pixels are (0,0), (1,1), (2,1),
    // (3,2), (4,2).
    int y = y0, e = 0;  // e = 2 * (exact y - y) * dx
    for (int x = x0;; x += sx) {
      out.insert({x, y});
      // Leaving after the insert but before the step includes the end point, and a line of zero
      // length still gives its one pixel.
      if (x == x1) break;
      e += 2 * dy;
      if (e >= dx) {
        ++y;
        e -= 2 * dx;
      }
    }
  } else {
    // The same error term with the axes exchanged: y advances every time and x follows when e
    // reaches dy.
    int x = x0, e = 0;
    for (int y = y0;; ++y) {
      out.insert({x, y});
      if (y == y1) break;
      e += 2 * dx;
      if (e >= dy) {
        x += sx;
        e -= 2 * dy;
      }
    }
  }
  return out;
}

TEST_F(GraphicsTest, ClippedLinesDrawExactlyTheUnclippedPixelsInside) {
  ASSERT_EQ(screen_open(1, 6), 0);
  // The fixed seed repeats the same sequence of lines on each run, so a failing round can be
  // reproduced.
  std::mt19937 random(14);
  // The range reaches well past the 640 by 480 raster on all sides, so lines enter, leave, cross
  // or miss the viewport.
  std::uniform_int_distribution<int> coord(-300, 900);
  for (int round = 0; round < 3000; ++round) {
    int vx0 = std::uniform_int_distribution<int>(0, 639)(random);
    int vx1 = std::uniform_int_distribution<int>(0, 639)(random);
    int vy0 = std::uniform_int_distribution<int>(0, 479)(random);
    int vy1 = std::uniform_int_distribution<int>(0, 479)(random);
    if (vx0 > vx1) std::swap(vx0, vx1);
    if (vy0 > vy1) std::swap(vy0, vy1);
    const int x0 = coord(random), y0 = coord(random), x1 = coord(random), y1 = coord(random);
    graphics_clear();
    graphics_set_viewport(vx0, vy0, vx1, vy1);
    graphics_move_to(x0, y0);
    graphics_line_to(x1, y1);
    std::set<std::pair<int, int>> want;
    for (auto p : reference_line(x0, y0, x1, y1)) {
      if (p.first >= vx0 && p.first <= vx1 && p.second >= vy0 && p.second <= vy1) want.insert(p);
    }
    std::set<std::pair<int, int>> got;
    const RasterView r = graphics_raster();
    for (int y = vy0; y <= vy1; ++y) {
      for (int x = vx0; x <= vx1; ++x) {
        if (r.pixels[static_cast<std::size_t>(y) * r.width + x]) got.insert({x, y});
      }
    }
    ASSERT_EQ(got, want) << "line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") viewport " << vx0
                         << "," << vy0 << "," << vx1 << "," << vy1;
    int px, py;
    graphics_get_position(px, py);
    // Unlike a horizontal run, which stops at the viewport edge, a clipped line leaves the
    // position at its full, unclipped end.
    ASSERT_EQ(std::pair(px, py), std::pair(x1, y1));
  }
}

// ---- colours and write modes -----------------------------------------------------------

TEST_F(GraphicsTest, WriteModes) {
  // `before` is the pixel already there, `colour` the value passed in, `stored` what reading the
  // colour back gives, and `after` the pixel once the line has crossed it.
  struct Case { int code, colour, mode, before, after, stored; };
  // Two-colour adapters store any non-zero colour as 1, code 6 keeps the low four bits (0x1C
  // becomes 12) and code 7 keeps the whole value. Mode 0 replaces the pixel, mode 1 writes 0
  // whatever the colour, and mode 2 combines by exclusive or: 5 ^ 6 = 3.
  const Case cases[] = {
      {4, 3, 0, 0, 1, 1},   {4, 3, 2, 1, 0, 1},   {4, 0, 0, 1, 0, 0},  {4, 5, 1, 1, 0, 1},
      {6, 0x1C, 0, 0, 12, 12}, {6, 6, 2, 5, 3, 6}, {6, 9, 1, 7, 0, 9},  {7, 0x1C, 0, 0, 0x1C, 0x1C},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(screen_open(1, c.code), 0);
    // The background run is drawn while the write mode is still 0 from the open, so its pixels
    // hold exactly `before`.
    graphics_set_colour(c.before);
    graphics_move_to(0, 3);
    graphics_hline_to(9);
    graphics_set_colour(c.colour);
    int stored;
    graphics_get_colour(stored);
    EXPECT_EQ(stored, c.stored) << c.code << " " << c.colour;
    graphics_set_write_mode(c.mode);
    graphics_move_to(2, 0);
    graphics_line_to(7, 5);  // diagonal through (5, 3)
    EXPECT_EQ(pixel(5, 3), c.after) << c.code << " mode " << c.mode;
    EXPECT_EQ(pixel(1, 3), c.before);
    screen_close(1);
  }
}

TEST_F(GraphicsTest, ExclusiveOrTwiceRestores) {
  ASSERT_EQ(screen_open(1, 4), 0);
  screen_write(0, 0, "Hello", 0);
  // Copied, because the comparison needs the pixels as they were before the line.
  const std::vector<uint8_t> before(graphics_raster().pixels.begin(), graphics_raster().pixels.end());
  graphics_set_colour(3);
  graphics_set_write_mode(2);
  graphics_move_to(0, 0);
  graphics_line_to(39, 7);
  EXPECT_NE(std::vector<uint8_t>(graphics_raster().pixels.begin(), graphics_raster().pixels.end()), before);
  graphics_move_to(0, 0);
  graphics_line_to(39, 7);
  EXPECT_EQ(std::vector<uint8_t>(graphics_raster().pixels.begin(), graphics_raster().pixels.end()), before);
}

TEST_F(GraphicsTest, ColourTables) {
  uint16_t r, g, b;
  ASSERT_EQ(screen_open(1, 5), 0);
  EXPECT_EQ(graphics_ega_palette_register(6), 20);
  // Each component keeps its top two bits: red 3, green 0, blue 1. In the register the high bits
  // of red, green and blue are bits 2, 1, 0 and the low bits are 5, 4, 3, so red sets 0x24 and
  // blue 0x08, together 0x2C.
  graphics_set_palette(1, 0xFFFF, 0, 0x4000);
  EXPECT_EQ(graphics_ega_palette_register(1), 0x2C);
  graphics_get_palette(1, r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0xC000, 0, 0x4000}));
  // Index 16 is past the last colour: setting it has no effect and reading it gives zeros.
  graphics_set_palette(16, 0xFFFF, 0xFFFF, 0xFFFF);
  graphics_get_palette(16, r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 0}));
  Rgb rgb[16];
  graphics_rgb_palette(rgb);
  EXPECT_EQ(rgb[1], (Rgb{0xFF, 0, 0x55}));
  EXPECT_EQ(rgb[6], (Rgb{0xAA, 0x55, 0}));  // brown
  screen_close(1);

  ASSERT_EQ(screen_open(1, 6), 0);
  graphics_get_palette(6, r, g, b);  // colour register 20 by default: brown
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0x2A << 10, 0x15 << 10, 0}));
  // Here each component keeps six bits, so 0xFFFF reads back as 0xFC00. For 8 bits the top two are
  // repeated at the bottom: 0x8000 is 32, and 32 * 4 + 2 = 0x82.
  graphics_set_palette(6, 0xFFFF, 0x8000, 0x0400);
  graphics_get_palette(6, r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0xFC00, 0x8000, 0x0400}));
  graphics_rgb_palette(rgb);
  EXPECT_EQ(rgb[6], (Rgb{0xFF, 0x82, 0x04}));
  EXPECT_EQ(rgb[15], (Rgb{0xFF, 0xFF, 0xFF}));
  screen_close(1);

  // These adapters have 0 palette bits: setting a colour is ignored and reading it gives zeros,
  // yet the RGB palette still supplies their fixed colours.
  for (int code : {4, 7, 12}) {
    ASSERT_EQ(screen_open(1, code), 0);
    graphics_set_palette(1, 0xFFFF, 0xFFFF, 0xFFFF);
    graphics_get_palette(1, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 0})) << code;
    graphics_rgb_palette(rgb);
    if (code == 4) {
      EXPECT_EQ(rgb[1], (Rgb{255, 255, 255}));
    }
    if (code == 7) {
      EXPECT_EQ(rgb[10], (Rgb{10, 255, 87}));
    }
    if (code == 12) {
      EXPECT_EQ(rgb[14], (Rgb{0xFF, 0xFF, 0x55}));
    }
    screen_close(1);
  }
}

// ---- text and cursor ---------------------------------------------------------------------

TEST_F(GraphicsTest, TextBySixteenAndTwoColourRules) {
  const auto glyphs16 = host::bios_graphics_font(16);
  ASSERT_EQ(screen_open(1, 6), 0);
  screen_cursor_type(0);
  screen_set_colours(0x1E, 0x12, 3);  // yellow on green, inverse (blink dropped)
  int fg, bg, st;
  screen_get_colours(fg, bg, st);
  // Colours are cut to four bits, 0x1E to 14 and 0x12 to 2, and of style 3 only bit 0, inverse,
  // remains.
  EXPECT_EQ(std::vector<int>({fg, bg, st}), std::vector<int>({14, 2, 1}));
  screen_write(2, 1, "A", 3);
  for (int i = 0; i < 16; ++i) {
    for (int b = 0; b < 8; ++b) {
      // A glyph is 16 bytes, one per row from the top, with the leftmost pixel in the highest bit.
      // Inverse swaps the colours, so set bits show 2 and clear bits 14.
      const bool set = glyphs16['A' * 16 + i] & (0x80 >> b);
      ASSERT_EQ(pixel(16 + b, 16 + i), set ? 2 : 14);
      ASSERT_EQ(pixel(24 + b, 16 + i), 14);  // padding: background (inverse)
    }
  }
  screen_close(1);

  const auto glyphs8 = host::bios_graphics_font(8);
  ASSERT_EQ(screen_open(1, 4), 0);
  screen_cursor_type(0);
  screen_set_colours(5, 3, 0);
  screen_write(0, 0, "\xDB", 0);
  EXPECT_EQ(glyphs8[0xDB * 8 + 3], 0xFF);
  EXPECT_EQ(pixel(3, 3), 1);
  // In two colours a normal cell is 1 on 0 and inverse turns it round, so a cleared inverse cell
  // is filled with 1.
  screen_set_colours(5, 3, 1);
  screen_clear(1, 0, 1, 0);
  EXPECT_EQ(pixel(9, 0), 1);
  screen_close(1);
}

TEST_F(GraphicsTest, HerculesLastRowStaysInRaster) {
  ASSERT_EQ(screen_open(1, 2), 0);
  screen_set_colours(1, 0, 1);
  screen_write(0, 24, std::string(90, '\xDB'), 0);
  screen_clear(0, 24, 89, 24);
  screen_set_cursor(89, 24);
  screen_cursor_type(2);
  EXPECT_EQ(pixel(0, 347), 1);
  EXPECT_EQ(graphics_raster().pixels.size(), 720u * 348u);
}

TEST_F(GraphicsTest, CursorByExclusiveOr) {
  ASSERT_EQ(screen_open(1, 5), 0);
  // Open shows the underline cursor at (0, 0): bottom row of the cell.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, 13), 15);
  EXPECT_EQ(count_set(), 8);
  screen_cursor_type(2);
  EXPECT_EQ(count_set(), 8 * 14);
  screen_set_cursor(3, 2);
  // Cell (3, 2) begins at x 3 * 8 = 24 and y 2 * 14 = 28.
  EXPECT_EQ(pixel(24, 28), 15);
  EXPECT_EQ(pixel(0, 0), 0);
  screen_set_colours(15, 1, 0);
  screen_write(3, 2, " ", 0);  // removes the cursor first
  EXPECT_EQ(pixel(24, 28), 1);
  screen_sync();
  // The cursor flips the background under it: 1 ^ 15 is 14, not plain 15.
  EXPECT_EQ(pixel(24, 28), 1 ^ 15);
  graphics_clear();
  EXPECT_EQ(count_set(), 0);
  screen_sync();  // counts as not shown: shown again
  EXPECT_EQ(count_set(), 8 * 14);
  screen_cursor_type(0);
  EXPECT_EQ(count_set(), 0);
}

// Text output needs its own colours and positions, but the drawing colour, write mode and position
// must come back unchanged, even with exclusive or in force.
TEST_F(GraphicsTest, TextLeavesDrawingStateAlone) {
  ASSERT_EQ(screen_open(1, 6), 0);
  graphics_set_colour(4);
  graphics_set_write_mode(2);
  graphics_move_to(33, 44);
  screen_write(0, 0, "xyz", 0);
  screen_clear(0, 1, 5, 2);
  int c, m, x, y;
  graphics_get_colour(c);
  graphics_get_write_mode(m);
  graphics_get_position(x, y);
  EXPECT_EQ(std::vector<int>({c, m, x, y}), std::vector<int>({4, 2, 33, 44}));
}

// ---- the frame for the displays ------------------------------------------------------------

TEST_F(GraphicsTest, FrameCarriesPixelsPaletteAndTextCells) {
  EXPECT_EQ(graphics_frame().width, 0);  // no graphics screen
  struct Case { int code, palette_size; host::RasterRgb colour1; };
  const Case cases[] = {{4, 2, {255, 255, 255}}, {5, 16, {0, 0, 0xAA}}, {6, 16, {0, 0, 0xAA}},
                        {12, 16, {0, 0, 0xAA}}, {7, 256, {10, 10, 127}}, {2, 2, {255, 255, 255}}};
  for (const Case& c : cases) {
    ASSERT_EQ(screen_open(1, c.code), 0);
    screen_set_colours(14, 1, 1);
    // The width of 3 pads "Hi" with a blank in column 5, which counts as text in the frame.
    screen_write(3, 2, "Hi", 3);
    screen_set_colours(14, 1, 0);
    screen_clear(0, 4, 1, 4);
    graphics_move_to(0, 0);
    graphics_line_to(20, 0);
    screen_sync();  // text output took the cursor away
    const host::RasterFrame f = graphics_frame();
    ASSERT_TRUE(f.consistent()) << c.code;
    EXPECT_EQ(f.palette_size, c.palette_size) << c.code;
    EXPECT_EQ(f.palette[1], c.colour1) << c.code;
    // The underline cursor sits on the bottom line of the first cell, so it does not touch the
    // line drawn on row 0.
    EXPECT_EQ(f.pixel(20, 0), graphics_raster().pixels[20]);
    EXPECT_EQ(f.columns, graphics_info()->largest_column + 1);
    EXPECT_EQ(f.cell_height, graphics_info()->cell_height);
    const bool two = c.palette_size == 2;
    // The attribute holds the background in the high four bits and the foreground in the low four.
    // Colours 14 on 1 give 0x1E, inverse 0xE1; with two colours these become 0x01 and 0x10. Code 7
    // has no font, yet its cells carry the text too.
    EXPECT_EQ(f.cell(3, 2), (host::RasterCell{true, 'H', uint8_t(two ? 0x10 : 0xE1)})) << c.code;  // inverse
    EXPECT_EQ(f.cell(5, 2), (host::RasterCell{true, ' ', uint8_t(two ? 0x10 : 0xE1)})) << c.code;  // padding
    EXPECT_EQ(f.cell(1, 4), (host::RasterCell{true, ' ', uint8_t(two ? 0x01 : 0x1E)})) << c.code;
    EXPECT_FALSE(f.cell(6, 2).has_text);
    EXPECT_TRUE(f.cursor_shown);
    // Clearing the raster also forgets the text cells and the cursor, so the next frame must not
    // report either.
    graphics_clear();
    const host::RasterFrame cleared = graphics_frame();
    EXPECT_FALSE(cleared.cell(3, 2).has_text);
    EXPECT_FALSE(cleared.cursor_shown);
    screen_close(1);
  }
}

}  // namespace
