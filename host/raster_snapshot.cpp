// The snapshot key; see raster_snapshot.h.
#include "host/raster_snapshot.h"

#include "host/bell.h"
#include "host/png_writer.h"

namespace host {
namespace {

bool g_armed = false;
RasterFrame g_frame;

}  // namespace

void raster_snapshot_remember(const RasterFrame& frame) {
  g_frame = frame;
  g_armed = true;
}

void raster_snapshot_forget() {
  g_armed = false;
  g_frame = RasterFrame{};
}

bool raster_snapshot_armed() { return g_armed; }

bool raster_snapshot_take_key(const TerminalKey& key) {
  if (!g_armed || key.kind != TerminalKey::Kind::scan || key.scan.empty()) return false;
  // The terminal sends press and release together, the window one by one.
  const bool press = key.scan.front() == scan::kScrollLock;
  const bool release = key.scan.front() == (scan::kScrollLock | scan::kBreak);
  if (!press && !release) return false;
  if (press && png_write_snapshot(g_frame).empty()) bell();
  return true;
}

}  // namespace host
