// 8-bit palette PNG pictures (libpng): of a graphics frame, for the
// snapshot key and for tools that draw into a raster.
//
// The pixel values are the colour numbers and the palette is the colours
// they stand for, so a picture can be compared by its numbers as well as
// looked at. A file is written whole or not at all: the picture goes to a
// temporary file beside it, which then takes the name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/raster_frame.h"

namespace host {

// The PNG bytes of width x height colour numbers (row after row) with a
// palette of 1..256 colours; nullopt when the sizes disagree or a pixel
// lies beyond the palette.
std::optional<std::vector<uint8_t>> png_encode_palette(int width, int height,
                                                       std::span<const uint8_t> pixels,
                                                       std::span<const RasterRgb> palette);

// Writes the picture to a host path (not a DOS path), replacing what is
// there. 0 when written, else an errno value (EINVAL for a picture that
// cannot be encoded); the old file stays as it was then.
int png_write_palette(const std::string& path, int width, int height,
                      std::span<const uint8_t> pixels, std::span<const RasterRgb> palette);

// The frame's pixels with its palette_size colours.
int png_write_frame(const std::string& path, const RasterFrame& frame);

// Writes the frame as SNAP0001.PNG, SNAP0002.PNG ... in the current
// directory, under the first of those names that is free (an existing file
// is never replaced); returns the name, empty when none is free or it could
// not be written (error: the errno value).
std::string png_write_snapshot(const RasterFrame& frame, int* error = nullptr);

}  // namespace host
