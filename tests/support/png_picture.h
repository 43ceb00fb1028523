// A PNG file read back with libpng into what the tests compare: its size,
// bit depth and colour type, its palette and its pixel values. Comparing
// these rather than the file's bytes keeps a picture equal to itself when
// another libpng or zlib encodes it differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/raster_frame.h"

namespace testing_support {

struct PngPicture {
  int width = 0, height = 0, bit_depth = 0, colour_type = -1;
  std::vector<host::RasterRgb> palette;
  // One value per pixel, rows top down, for 8-bit palette and grey
  // pictures (the only kind the suite writes); empty for others.
  std::vector<uint8_t> pixels;

  uint8_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const PngPicture&) const = default;
};

// False when the file cannot be opened or is no PNG libpng can read.
bool decode_png(const std::string& path, PngPicture& picture);

}  // namespace testing_support
