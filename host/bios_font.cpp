// The graphics character tables, generated at build time from console
// fonts (see host/CMakeLists.txt).
#include "host/bios_font.h"

namespace {
#include "font8.inc"
#include "font14.inc"
#include "font16.inc"
}  // namespace

namespace host {

std::span<const uint8_t> bios_graphics_font(int rows) {
  switch (rows) {
    case 8: return {glyphs_8, sizeof glyphs_8};
    case 14: return {glyphs_14, sizeof glyphs_14};
    case 16: return {glyphs_16, sizeof glyphs_16};
    default: return {};
  }
}

}  // namespace host
