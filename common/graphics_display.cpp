// Showing the open graphics screen; see graphics_display.h.
#include "common/graphics_display.h"

#include <string>

#include "common/graphics_frame.h"
#include "host/raster_display.h"

namespace cnc {
namespace {

bool g_active = false;
// What was shown last: a key wait with nothing drawn since sends nothing.
host::RasterFrame g_shown;

}  // namespace

GraphicsShown graphics_display_begin(std::string_view title) {
  graphics_display_end();
  host::RasterFrame frame = graphics_frame();
  if (!frame.consistent()) return GraphicsShown::no_graphics;
  switch (host::raster_display_begin(std::string(title))) {
    case host::RasterTarget::none:
      // Nothing to show it on, but the program goes on drawing (and its
      // snapshots need no display).
      g_active = true;
      g_shown = std::move(frame);
      return GraphicsShown::nowhere;
    case host::RasterTarget::window:
      host::raster_display_show(frame);
      g_active = true;
      g_shown = std::move(frame);
      return GraphicsShown::window;
    case host::RasterTarget::terminal:
      if (host::raster_display_show(frame) == host::RasterShown::too_small) {
        host::raster_display_end();
        return GraphicsShown::terminal_too_small;
      }
      g_active = true;
      g_shown = std::move(frame);
      return GraphicsShown::terminal;
  }
  return GraphicsShown::no_graphics;
}

void graphics_display_present() {
  if (!g_active || host::raster_display_target() == host::RasterTarget::none) return;
  host::RasterFrame frame = graphics_frame();
  if (frame == g_shown) return;
  // A terminal made smaller meanwhile keeps the last picture: the page
  // still runs and the keys still work; a larger one shows it again.
  if (host::raster_display_show(frame) == host::RasterShown::shown) g_shown = std::move(frame);
}

bool graphics_display_active() { return g_active; }

void graphics_display_end() {
  if (!g_active) return;
  host::raster_display_end();
  g_active = false;
  g_shown = host::RasterFrame{};
}

}  // namespace cnc
