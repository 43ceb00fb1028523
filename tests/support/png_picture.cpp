// Reading a PNG file with libpng for the tests.
#include "png_picture.h"

#include <png.h>

#include <cstdio>

namespace testing_support {

// The picture is reset first, so one used before keeps no old palette or pixels.
bool decode_png(const std::string& path, PngPicture& d) {
  d = PngPicture{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in any read below ends in this
  // branch, which frees both structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  d.width = static_cast<int>(png_get_image_width(png, info));
  d.height = static_cast<int>(png_get_image_height(png, info));
  d.bit_depth = png_get_bit_depth(png, info);
  d.colour_type = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count))
    for (int i = 0; i < count; ++i) d.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  // Only then does a row take exactly width bytes and come complete in one pass, so rows can lie
  // end to end: at width 640, row 2 starts at byte 1280.
  const bool one_byte_a_pixel = d.bit_depth == 8 && png_get_channels(png, info) == 1 &&
                                png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
  if (one_byte_a_pixel) {
    d.pixels.resize(static_cast<std::size_t>(d.width) * d.height);
    for (int y = 0; y < d.height; ++y)
      png_read_row(png, d.pixels.data() + static_cast<std::size_t>(y) * d.width, nullptr);
    // Reading on to the end chunk makes a file cut off after its last row fail too.
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

}  // namespace testing_support
