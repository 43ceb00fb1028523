// Shows a test picture of a 640 x 480 sixteen-colour raster with a
// character grid of 80 x 30 cells where the display allows, waits for keys
// and prints the scan bytes it got on standard error; Esc ends it. Used to
// try the window, the terminal view and the snapshot key by hand and from
// the tests.
#include <cstdio>

#include "host/display.h"
#include "host/event_loop.h"
#include "host/raster_display.h"
#include "host/terminal_keys.h"

namespace {

host::RasterFrame test_picture() {
  host::RasterFrame f;
  f.width = 640;
  f.height = 480;
  f.pixels.assign(640 * 480, 0);
  const host::RasterRgb pc[16] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},
                                  {0, 170, 170},   {170, 0, 0},     {170, 0, 170},
                                  {170, 85, 0},    {170, 170, 170}, {85, 85, 85},
                                  {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                  {255, 85, 85},   {255, 85, 255},  {255, 255, 85},
                                  {255, 255, 255}};
  for (int i = 0; i < 16; ++i) f.palette[i] = pc[i];
  f.palette_size = 16;
  // Sixteen colour bars, a frame of colour 15, and a diagonal of colour 14.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t c = y >= 320 ? static_cast<uint8_t>(x / 40) : 0;
      if (x == 0 || y == 0 || x == 639 || y == 479) c = 15;
      if (x * 3 == y * 4) c = 14;
      f.pixels[static_cast<size_t>(y) * 640 + x] = c;
    }
  f.columns = 80;
  f.rows = 30;
  f.cell_width = 8;
  f.cell_height = 16;
  f.cells.assign(80 * 30, {});
  const char* text = " Raster probe: Esc ends, F12 writes a snapshot ";
  for (int i = 0; text[i]; ++i) f.cells[2 * 80 + 4 + i] = {true, static_cast<uint8_t>(text[i]), 0x1F};
  return f;
}

}  // namespace

int main() {
  host::open_terminal_display();
  host::terminal_keys_open();
  const host::RasterTarget target = host::raster_display_begin("raster probe");
  std::fprintf(stderr, "target %d\n", static_cast<int>(target));
  if (host::raster_display_show(test_picture()) != host::RasterShown::shown) {
    host::raster_display_end();
    host::terminal_keys_close();
    host::close_terminal_display();
    std::fprintf(stderr, "cannot show the picture here\n");
    return 1;
  }
  for (bool done = false; !done;) {
    host::video_present();
    if (host::terminal_keys_wait() != host::KeysWait::waited) break;
    for (const host::TerminalKey& k : host::terminal_keys_take()) {
      for (uint8_t b : k.scan) std::fprintf(stderr, "%02X ", b);
      std::fprintf(stderr, "\n");
      if (!k.scan.empty() && k.scan.front() == 0x01) done = true;
    }
  }
  host::raster_display_end();
  host::video_present();
  host::terminal_keys_close();
  host::close_terminal_display();
  return 0;
}
