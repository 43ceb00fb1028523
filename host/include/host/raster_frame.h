// One picture of a graphics adapter's raster, as the display backends take
// it: the window, the terminal view and the PNG snapshot.
//
// The library draws into its own raster and copies what the backends need
// into this plain record: the pixels as colour numbers, the colours those
// numbers stand for, the shape of the adapter's screen, and its character
// grid, so that the terminal view can draw text cells as terminal
// characters over the drawing where pixels alone would be unreadable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// One colour of the adapter's colour table, 8 bits per primary.
struct RasterRgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const RasterRgb&) const = default;
};

// One cell of the character grid.
struct RasterCell {
  // False where no text was written since the last clear of the cell's
  // pixels: the drawing shows there.
  bool has_text = false;
  uint8_t character = 0;  // code page 437
  // PC text attribute: foreground colour number in bits 0..3, background in
  // bits 4..7, as the adapter's colour numbers (two-colour adapters: 0, 1).
  uint8_t attribute = 0;
  bool operator==(const RasterCell&) const = default;
};

struct RasterFrame {
  // Pixels: width x height colour numbers, row after row from the top left,
  // pixels[y * width + x]. A colour number indexes palette.
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  // What each colour number looks like; entries the adapter does not use
  // are black. Two-colour adapters: 0 black, 1 white.
  std::array<RasterRgb, 256> palette{};
  // How many entries of palette the adapter has (2, 16, 64 or 256): a
  // picture written of the frame keeps that many.
  int palette_size = 256;

  // The shape of the adapter's screen: the picture is shown
  // aspect_width : aspect_height (4 : 3 for the PC's monitors), whatever
  // its pixel count, so a pixel is (aspect_width * height) /
  // (aspect_height * width) times as wide as it is high.
  int aspect_width = 4;
  int aspect_height = 3;

  // The character grid: columns x rows cells of cell_width x cell_height
  // pixels from the top left, cells[row * columns + column]. The grid may
  // reach beyond the raster (the Hercules card's 25 rows of 14 pixels in
  // 348 rows): pixels beyond it do not exist.
  int columns = 0;
  int rows = 0;
  int cell_width = 8;
  int cell_height = 8;
  std::vector<RasterCell> cells;

  // The text cursor's cell, when it is shown.
  bool cursor_shown = false;
  int cursor_column = 0;
  int cursor_row = 0;

  bool operator==(const RasterFrame&) const = default;

  uint8_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const RasterCell& cell(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * columns + column];
  }
  // True when the sizes agree with the vectors: the backends refuse a
  // frame that is not (and show nothing).
  bool consistent() const {
    return width > 0 && height > 0 && static_cast<std::size_t>(width) * height == pixels.size() &&
           columns >= 0 && rows >= 0 && static_cast<std::size_t>(columns) * rows == cells.size() &&
           cell_width > 0 && cell_height > 0 && aspect_width > 0 && aspect_height > 0 &&
           palette_size >= 1 && palette_size <= 256;
  }
};

}  // namespace host
