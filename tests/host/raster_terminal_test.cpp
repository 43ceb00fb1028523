// The terminal view of a graphics raster: its bytes for small frames, and
// how the form is chosen.
#include "host/raster_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::RasterFrame;

// A frame of width x height pixels, all colour 0, with a grid of
// columns x rows cells of cw x ch pixels; colour 1 white, 4 the PC's red.
RasterFrame blank_frame(int width, int height, int columns, int rows, int cw, int ch) {
  RasterFrame f;
  f.width = width;
  f.height = height;
  f.pixels.assign(static_cast<size_t>(width) * height, 0);
  f.columns = columns;
  f.rows = rows;
  f.cell_width = cw;
  f.cell_height = ch;
  f.cells.assign(static_cast<size_t>(columns) * rows, {});
  f.palette[1] = {255, 255, 255};
  f.palette[4] = {170, 0, 0};
  return f;
}

void set(RasterFrame& f, int x, int y, uint8_t c) { f.pixels[static_cast<size_t>(y) * f.width + x] = c; }

TEST(RasterHalfBlocks, UpperAndLowerHalfAndATextCell) {
  RasterFrame f = blank_frame(4, 4, 2, 1, 2, 4);
  set(f, 0, 0, 1);  // one white pixel in the upper half: the line stays visible
  set(f, 1, 3, 4);  // one red pixel in the lower half
  set(f, 2, 0, 1);  // under the text cell: not shown
  f.cells[1] = {true, 'A', 0x41};
  EXPECT_EQ(host::raster_half_blocks(f, 16), "\x1b[1;1H\x1b[0;97;41m\u2580A\x1b[0m");
  // Eight colours: white is the terminal's (light grey) white.
  EXPECT_EQ(host::raster_half_blocks(f, 8), "\x1b[1;1H\x1b[0;37;41m\u2580A\x1b[0m");
}

TEST(RasterHalfBlocks, GridBeyondTheRasterIsBlackAndCursorIsReverse) {
  // Two rows of 4-pixel cells over 6 pixel rows (as the Hercules card's
  // 25 rows of 14 pixels over 348): the missing rows read as black.
  RasterFrame f = blank_frame(2, 6, 1, 2, 2, 4);
  for (int y = 0; y < 6; ++y) set(f, 0, y, 1);
  f.cursor_shown = true;
  f.cursor_column = 0;
  f.cursor_row = 0;
  EXPECT_EQ(host::raster_half_blocks(f, 16),
            "\x1b[1;1H\x1b[0;7;97;107m \x1b[2;1H\x1b[0;97;40m\u2580\x1b[0m");
}

TEST(RasterHalfBlocks, TextCellCharactersAreCp437Glyphs) {
  RasterFrame f = blank_frame(2, 2, 2, 1, 1, 2);
  f.cells[0] = {true, 0xC9, 0x10};  // box corner, black on white
  f.cells[1] = {true, 0, 0x10};     // character 0 shows as a blank
  EXPECT_EQ(host::raster_half_blocks(f, 16), "\x1b[1;1H\x1b[0;30;107m\u2554 \x1b[0m");
}

TEST(RasterHalfBlocks, WithoutColoursTheHalvesAreShapesAndTextIsReverseOnBrightBackgrounds) {
  // Four cells: upper half lit, lower half lit, both, none; then text on a
  // white and on a black background.
  RasterFrame f = blank_frame(8, 4, 6, 1, 2, 4);
  set(f, 0, 0, 1);
  set(f, 3, 3, 4);
  set(f, 4, 1, 1);
  set(f, 5, 2, 1);
  f.cells[4] = {true, 'W', 0x70};  // black on light grey
  f.cells[5] = {true, 'B', 0x07};  // light grey on black
  f.palette[7] = {170, 170, 170};
  EXPECT_EQ(host::raster_half_blocks(f, 0),
            "\x1b[1;1H\x1b[0m\u2580\u2584\u2588 \x1b[7mW\x1b[0mB\x1b[0m");
}

TEST(RasterHalfBlocks, EachRowStandsAlone) {
  // Rows can be sent one by one (only those that changed): each places the
  // cursor and sets its colours itself, whatever the row before left.
  RasterFrame f = blank_frame(2, 8, 1, 2, 2, 4);
  set(f, 0, 0, 4);
  set(f, 0, 4, 4);
  const std::vector<std::string> rows = host::raster_half_block_rows(f, 16);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "\x1b[1;1H\x1b[0;31;40m\u2580");
  EXPECT_EQ(rows[1], "\x1b[2;1H\x1b[0;31;40m\u2580");
  EXPECT_EQ(host::raster_half_blocks(f, 16), rows[0] + rows[1] + "\x1b[0m");
}

TEST(RasterHalfBlocks, InconsistentFrameGivesNothing) {
  RasterFrame f = blank_frame(4, 4, 2, 1, 2, 4);
  f.pixels.pop_back();
  EXPECT_EQ(host::raster_half_blocks(f, 16), "");
  EXPECT_EQ(host::raster_sixel(f), "");
}

TEST(RasterSixel, BandOfTwoColours) {
  RasterFrame f = blank_frame(3, 2, 1, 1, 3, 2);
  set(f, 0, 0, 1);
  set(f, 0, 1, 1);
  set(f, 1, 1, 1);
  EXPECT_EQ(host::raster_sixel(f),
            "\x1bP9;1;0q\"1;1;3;2#0;2;0;0;0#1;2;100;100;100#0?@B$#1BA?-\x1b\\");
}

TEST(RasterSixel, RunsAndSecondBand) {
  RasterFrame f = blank_frame(5, 7, 1, 1, 5, 7);  // square enough: no row repeat
  set(f, 4, 6, 4);
  EXPECT_EQ(host::raster_sixel_row_repeat(f), 1);
  EXPECT_EQ(host::raster_sixel(f),
            "\x1bP9;1;0q\"1;1;5;7#0;2;0;0;0#4;2;67;0;0"
            "#0!5~-"
            "#0!4@?$#4!4?@-\x1b\\");
}

TEST(RasterSixel, RowsRepeatedForTallPixels) {
  RasterFrame cga = blank_frame(640, 200, 80, 25, 8, 8);
  EXPECT_EQ(host::raster_sixel_row_repeat(cga), 2);
  RasterFrame vga = blank_frame(640, 480, 80, 30, 8, 16);
  EXPECT_EQ(host::raster_sixel_row_repeat(vga), 1);
  // Each pixel row twice: one row of colour 1 fills two sixel rows.
  RasterFrame f = blank_frame(1, 1, 1, 1, 1, 1);
  f.aspect_width = 1;
  f.aspect_height = 2;
  set(f, 0, 0, 1);
  EXPECT_EQ(host::raster_sixel(f), "\x1bP9;1;0q\"1;1;1;2#1;2;100;100;100#1B-\x1b\\");
}

TEST(RasterView, ChoiceByGraftermAndTerm) {
  struct Case {
    const char* grafterm;
    const char* term;
    host::RasterView view;
  } cases[] = {
      {"", "xterm-256color", host::RasterView::half_blocks},
      {"", "mlterm", host::RasterView::sixel},
      {"", "foot-extra", host::RasterView::sixel},
      {"", "xterm-sixel", host::RasterView::sixel},
      {"", "", host::RasterView::half_blocks},
      {"sixel", "xterm", host::RasterView::sixel},
      {"blocks", "mlterm", host::RasterView::half_blocks},
      {"other", "mlterm", host::RasterView::sixel},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::raster_view_mode(c.grafterm, c.term), c.view) << c.grafterm << " " << c.term;
}

TEST(RasterView, FitsOnlyATerminalAsLargeAsTheGrid) {
  RasterFrame svga = blank_frame(8, 8, 100, 37, 8, 16);
  EXPECT_TRUE(host::raster_fits_terminal(svga, 100, 37));
  EXPECT_FALSE(host::raster_fits_terminal(svga, 80, 37));
  EXPECT_FALSE(host::raster_fits_terminal(svga, 100, 36));
}

}  // namespace
