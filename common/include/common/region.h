// Visible regions of windows: lists of screen rectangles, and the algebra
// the window manager keeps them with.
//
// A region lists the cells where a window is visible as rectangles (screen
// cells, both corners inclusive). Covering a window subtracts a rectangle
// from its region; uncovering hands the cells that became free down the
// window stack. After each change the list is cleaned up: rectangles
// marked for deletion are removed and neighbours that fit together are
// merged, which keeps the lists short.
#pragma once

#include <cstdint>
#include <vector>

namespace cnc {

struct Rect {
  int16_t x1 = 0;
  int16_t y1 = 0;
  int16_t x2 = 0;
  int16_t y2 = 0;
  bool operator==(const Rect&) const = default;
};

using Region = std::vector<Rect>;

// x1 of a rectangle marked for deletion (removed by the next clean-up).
constexpr int16_t RECT_DELETED = -1;

// The common cells of a and b; false when there are none.
bool rect_intersect(const Rect& a, const Rect& b, Rect& out);

// Removes the rectangles marked for deletion, then merges until nothing
// more merges: over all ordered pairs (P, S) of different rectangles,
// - same rows, side by side: P becomes the union, S goes;
// - same columns, one above the other: P becomes the union, S goes;
// - same top row, side by side, different bottom rows: the shorter one is
//   widened over both column ranges, the taller one keeps only the rows
//   below it;
// - same bottom row, side by side, different top rows: the shorter one is
//   widened, the taller one keeps only the rows above it.
// The cells the region covers stay the same.
void region_clean_up(Region& region);

// Takes r out of the region: each rectangle that meets r is replaced by
// its parts outside r (left, top, right, bottom; the parts do not overlap),
// which follow it in the list. True when anything changed; the region is
// then cleaned up. On running out of memory it throws std::bad_alloc and
// leaves the region as it was.
bool region_subtract(Region& region, const Rect& r);

// One window's turn when the cells of exposed become free: every rectangle
// B of exposed that meets the window's rectangle gives the common part I
// to the window (put at the front of window_region) and is replaced in
// exposed by its parts outside I (left and right parts span B's rows, top
// and bottom parts B's columns, so they may overlap in the corners). When
// the window received anything both lists are cleaned up. Returns what the
// window received, in the order taken. On running out of memory it throws
// std::bad_alloc and leaves both lists as they were.
Region region_expose_to(Region& exposed, const Rect& window_rect, Region& window_region);

// How many cells the region covers, counting a cell once however many of
// its rectangles hold it; and whether it holds a cell.
int region_cell_count(const Region& region);
bool region_contains(const Region& region, int x, int y);

}  // namespace cnc
