// The window manager and the frame screen.
//
// The stack is a doubly linked list of window records that the manager
// owns (created by window_create, freed by window_destroy and
// windows_end). Each record holds its rows (text and colour runs) and the
// region where it is visible; region.h has the algebra.
#include "common/windows.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/testing.h"

namespace cnc {

// A stretch of a row in one set of colours.
struct Run {
  int16_t length = 0;
  Colours colours;
};

// One row of a window: exactly width characters and runs whose lengths add
// up to width.
struct RowRecord {
  std::string text;
  std::vector<Run> runs;
};

struct WindowRecord {
  int16_t cursor_x = 0;
  int16_t cursor_y = 0;
  Rect rect;
  int16_t shown = 1;
  Colours colours;
  std::vector<RowRecord> rows;
  Region region;
  WindowRecord* above = nullptr;
  WindowRecord* below = nullptr;

  int width() const { return rect.x2 - rect.x1 + 1; }
  int height() const { return rect.y2 - rect.y1 + 1; }
};

namespace {

struct Manager {
  WindowRecord* top = nullptr;
  WindowRecord* bottom = nullptr;
  WindowRecord* frame = nullptr;
  int fail_allocation_at = 0;
};

Manager g;

// ---- allocation failures for tests ------------------------------------------

void count_allocation() {
  if (g.fail_allocation_at > 0 && --g.fail_allocation_at == 0) throw std::bad_alloc();
}

// ---- the stack ----------------------------------------------------------------

// True when w is a window of the stack: handles of destroyed windows and
// absent handles are ignored by every operation.
bool live(const WindowRecord* w) {
  if (w == nullptr) return false;
  for (const WindowRecord* v = g.top; v != nullptr; v = v->below) {
    if (v == w) return true;
  }
  return false;
}

void unlink(WindowRecord* w) {
  if (w->above) {
    w->above->below = w->below;
  } else {
    g.top = w->below;
  }
  if (w->below) {
    w->below->above = w->above;
  } else {
    g.bottom = w->above;
  }
  w->above = w->below = nullptr;
}

void push_top(WindowRecord* w) {
  w->above = nullptr;
  w->below = g.top;
  if (g.top) {
    g.top->above = w;
  } else {
    g.bottom = w;
  }
  g.top = w;
}

void push_bottom(WindowRecord* w) {
  w->below = nullptr;
  w->above = g.bottom;
  if (g.bottom) {
    g.bottom->below = w;
  } else {
    g.top = w;
  }
  g.bottom = w;
}

void free_window(WindowRecord* w) { std::unique_ptr<WindowRecord> owned(w); }

// ---- drawing --------------------------------------------------------------------

// Keeps the screen layer's colours for the caller: whatever an operation
// draws, they are restored afterwards, and the driver is synchronised.
class DrawScope {
 public:
  DrawScope() : saved_(screen_colours()) {}
  ~DrawScope() {
    screen_sync();
    screen_set_colours(saved_);
  }
  DrawScope(const DrawScope&) = delete;
  DrawScope& operator=(const DrawScope&) = delete;

 private:
  Colours saved_;
};

void move_screen_cursor_to(const WindowRecord* w) {
  screen_set_cursor(w->rect.x1 + w->cursor_x, w->rect.y1 + w->cursor_y);
}

// Screen columns c1..c2 of window row r, run by run in the row's colours.
void draw_segment(const WindowRecord* w, int r, int c1, int c2) {
  const RowRecord& row = w->rows[static_cast<std::size_t>(r)];
  const int y = w->rect.y1 + r;
  int x = w->rect.x1;
  for (const Run& run : row.runs) {
    const int from = std::max(x, c1);
    const int to = std::min(x + run.length - 1, c2);
    if (from <= to) {
      screen_set_colours(run.colours);
      std::string_view part(row.text.data() + (from - w->rect.x1), static_cast<std::size_t>(to - from + 1));
      screen_write(from, y, part, to - from + 1);
    }
    x += run.length;
    if (x > c2) break;
  }
}

// The cells of screen rectangle r (inside the window) from the contents.
void draw_rect(const WindowRecord* w, const Rect& r) {
  for (int y = r.y1; y <= r.y2; ++y) draw_segment(w, y - w->rect.y1, r.x1, r.x2);
}

// Takes rect out of the regions of every window below w.
void subtract_below(WindowRecord* w, const Rect& rect) {
  for (WindowRecord* v = w->below; v != nullptr; v = v->below) {
    try {
      region_subtract(v->region, rect);
    } catch (const std::bad_alloc&) {
      // Without memory to split its region the window must not draw over
      // the one above: it shows nothing more until it is shown again.
      v->region.clear();
    }
  }
}

// The cells of exposed (where w was visible) become free: they are blanked
// in the screen's current colours and handed down the stack to the shown
// windows below w, each drawing what it receives.
void expose_below(WindowRecord* w, Region exposed) {
  for (const Rect& r : exposed) screen_clear(r.x1, r.y1, r.x2, r.y2);
  for (WindowRecord* v = w->below; v != nullptr && !exposed.empty(); v = v->below) {
    if (!v->shown) continue;
    Region received;
    try {
      received = region_expose_to(exposed, v->rect, v->region);
    } catch (const std::bad_alloc&) {
      // The cells left stay blank rather than let a lower window draw
      // where this one belongs.
      return;
    }
    for (const Rect& r : received) draw_rect(v, r);
  }
}

void blank_row(RowRecord& row, int width, const Colours& colours) {
  std::fill(row.text.begin(), row.text.end(), ' ');
  row.runs.resize(1);  // never grows: no allocation
  row.runs[0] = Run{static_cast<int16_t>(width), colours};
}

// Copies text and runs of one row into another; without memory for the
// runs the copy takes the row's text in one run of the given colours.
void copy_row(RowRecord& to, const RowRecord& from, int width, const Colours& colours) {
  std::copy(from.text.begin(), from.text.end(), to.text.begin());
  try {
    to.runs = from.runs;
  } catch (const std::bad_alloc&) {
    to.runs.resize(1);
    to.runs[0] = Run{static_cast<int16_t>(width), colours};
  }
}

// The runs of a row after columns x..x+count-1 took the given colours,
// neighbours of equal colours merged.
std::vector<Run> recoloured_runs(const RowRecord& row, int width, int x, int count,
                                 const Colours& colours) {
  std::vector<Colours> cells;
  cells.reserve(static_cast<std::size_t>(width));
  for (const Run& run : row.runs) cells.insert(cells.end(), static_cast<std::size_t>(run.length), run.colours);
  cells.resize(static_cast<std::size_t>(width));
  std::fill_n(cells.begin() + x, count, colours);
  std::vector<Run> runs;
  for (const Colours& c : cells) {
    if (!runs.empty() && runs.back().colours == c) {
      ++runs.back().length;
    } else {
      runs.push_back(Run{1, c});
    }
  }
  return runs;
}

std::unique_ptr<WindowRecord> new_window(const Rect& rect, const Colours& colours) {
  count_allocation();
  auto w = std::make_unique<WindowRecord>();
  w->rect = rect;
  w->colours = colours;
  const int width = w->width();
  w->rows.reserve(static_cast<std::size_t>(w->height()));
  for (int r = 0; r < w->height(); ++r) {
    count_allocation();
    RowRecord row;
    row.text.assign(static_cast<std::size_t>(width), ' ');
    row.runs.push_back(Run{static_cast<int16_t>(width), colours});
    w->rows.push_back(std::move(row));
  }
  w->region.push_back(rect);
  return w;
}

}  // namespace

// ---- operations ---------------------------------------------------------------

Window window_create(int x1, int y1, int x2, int y2, int foreground, int background, int style) {
  const ScreenLimits limits = screen_limits();
  if (x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2 || x2 > limits.largest_column ||
      y2 > limits.largest_row) {
    return nullptr;
  }
  const Rect rect{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                  static_cast<int16_t>(y2)};
  const Colours colours{static_cast<int16_t>(foreground), static_cast<int16_t>(background),
                        static_cast<int16_t>(style)};
  std::unique_ptr<WindowRecord> owned;
  try {
    owned = new_window(rect, colours);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  WindowRecord* w = owned.release();
  push_top(w);
  subtract_below(w, rect);

  DrawScope scope;
  screen_set_colours(colours);
  screen_clear(x1, y1, x2, y2);
  screen_set_cursor(x1, y1);
  return w;
}

void window_destroy(Window w) {
  if (!live(w)) return;
  {
    DrawScope scope;
    Region exposed;
    exposed.swap(w->region);
    expose_below(w, std::move(exposed));
  }
  const bool was_top = w == g.top;
  unlink(w);
  if (was_top && g.top) move_screen_cursor_to(g.top);
  if (w == g.frame) g.frame = nullptr;
  free_window(w);
}

void window_show(Window w) {
  if (!live(w)) return;
  if (w != g.top) {
    unlink(w);
    push_top(w);
  }
  w->shown = 1;
  DrawScope scope;
  try {
    w->region.assign(1, w->rect);
  } catch (const std::bad_alloc&) {
    // Without a region the window stays invisible rather than cover the
    // others half-way.
    w->region.clear();
    return;
  }
  draw_rect(w, w->rect);
  move_screen_cursor_to(w);
  subtract_below(w, w->rect);
}

void window_hide(Window w) {
  if (!live(w)) return;
  {
    DrawScope scope;
    Region exposed;
    exposed.swap(w->region);
    expose_below(w, std::move(exposed));
  }
  w->shown = 0;
  if (w == g.top && w != g.bottom) {
    unlink(w);
    push_bottom(w);
    move_screen_cursor_to(g.top);
  }
}

void window_write(Window w, int x, int y, std::string_view text, int length) {
  if (!live(w) || text.data() == nullptr) return;
  if (x < 0 || y < 0 || x > w->rect.x2 - w->rect.x1 || y > w->rect.y2 - w->rect.y1) return;
  if (length < 0) return;
  if (length == 0) length = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFF));
  if (length == 0) return;
  const int width = w->width();
  const int count = std::min(length, width - x);
  RowRecord& row = w->rows[static_cast<std::size_t>(y)];

  // The colours first: when that fails for want of memory nothing changes.
  const bool single_run_in_colours = row.runs.size() == 1 && row.runs[0].colours == w->colours;
  if (!single_run_in_colours) {
    if (x == 0 && count == width) {
      row.runs.resize(1);
      row.runs[0] = Run{static_cast<int16_t>(width), w->colours};
    } else {
      try {
        row.runs = recoloured_runs(row, width, x, count, w->colours);
      } catch (const std::bad_alloc&) {
        return;
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    row.text[static_cast<std::size_t>(x + i)] =
        static_cast<std::size_t>(i) < text.size() ? text[static_cast<std::size_t>(i)] : ' ';
  }

  DrawScope scope;
  const int sy = w->rect.y1 + y;
  const int sx1 = w->rect.x1 + x;
  const int sx2 = sx1 + count - 1;
  screen_set_colours(w->colours);
  for (const Rect& r : w->region) {
    if (sy < r.y1 || sy > r.y2) continue;
    const int c1 = std::max<int>(r.x1, sx1);
    const int c2 = std::min<int>(r.x2, sx2);
    if (c1 > c2) continue;
    std::string_view part(row.text.data() + (c1 - w->rect.x1), static_cast<std::size_t>(c2 - c1 + 1));
    screen_write(c1, sy, part, c2 - c1 + 1);
  }
}

void window_set_colours(Window w, int foreground, int background, int style) {
  if (!live(w)) return;
  w->colours = Colours{static_cast<int16_t>(foreground), static_cast<int16_t>(background),
                       static_cast<int16_t>(style)};
}

void window_set_cursor(Window w, int x, int y) {
  if (!live(w)) return;
  if (x < 0 || y < 0 || x >= w->width() || y >= w->height()) return;
  w->cursor_x = static_cast<int16_t>(x);
  w->cursor_y = static_cast<int16_t>(y);
  if (w == g.top) move_screen_cursor_to(w);
}

void window_insert_line(Window w, int row) {
  if (!live(w) || row < 0 || row >= w->height()) return;
  auto first = w->rows.begin() + row;
  std::rotate(first, w->rows.end() - 1, w->rows.end());
  blank_row(*first, w->width(), w->colours);

  DrawScope scope;
  const int from_y = w->rect.y1 + row;
  for (const Rect& r : w->region) {
    if (r.y2 < from_y) continue;
    const int top = std::max<int>(r.y1, from_y);
    screen_scroll_down(r.x1, top, r.x2, r.y2);
    draw_segment(w, top - w->rect.y1, r.x1, r.x2);
  }
}

void window_delete_line(Window w, int row) {
  if (!live(w) || row < 0 || row >= w->height()) return;
  auto first = w->rows.begin() + row;
  std::rotate(first, first + 1, w->rows.end());
  blank_row(w->rows.back(), w->width(), w->colours);

  DrawScope scope;
  const int from_y = w->rect.y1 + row;
  for (const Rect& r : w->region) {
    if (r.y2 < from_y) continue;
    const int top = std::max<int>(r.y1, from_y);
    screen_scroll_up(r.x1, top, r.x2, r.y2);
    draw_segment(w, r.y2 - w->rect.y1, r.x1, r.x2);
  }
}

void window_scroll_up(Window w) {
  if (!live(w) || w->height() < 2) return;
  std::rotate(w->rows.begin(), w->rows.begin() + 1, w->rows.end());
  const std::size_t last = w->rows.size() - 1;
  copy_row(w->rows[last], w->rows[last - 1], w->width(), w->colours);

  DrawScope scope;
  for (const Rect& r : w->region) {
    screen_scroll_up(r.x1, r.y1, r.x2, r.y2);
    draw_segment(w, r.y2 - w->rect.y1, r.x1, r.x2);
  }
}

void window_scroll_down(Window w) {
  if (!live(w) || w->height() < 2) return;
  std::rotate(w->rows.begin(), w->rows.end() - 1, w->rows.end());
  copy_row(w->rows[0], w->rows[1], w->width(), w->colours);

  DrawScope scope;
  for (const Rect& r : w->region) {
    screen_scroll_down(r.x1, r.y1, r.x2, r.y2);
    draw_segment(w, r.y1 - w->rect.y1, r.x1, r.x2);
  }
}

void window_frame(Window w) {
  if (!live(w)) return;
  const int width = w->width();
  const int height = w->height();
  const std::size_t inner = static_cast<std::size_t>(std::max(width - 2, 0));
  std::string top = "\xC9" + std::string(inner, '\xCD') + "\xBB";
  std::string bottom = "\xC8" + std::string(inner, '\xCD') + "\xBC";
  window_write(w, 0, 0, top);
  for (int r = 1; r < height - 1; ++r) {
    window_write(w, 0, r, "\xBA");
    window_write(w, width - 1, r, "\xBA");
  }
  window_write(w, 0, height - 1, bottom);
}

void window_title(Window w, int row, std::string_view text) {
  if (!live(w)) return;
  const int width = w->width();
  window_write(w, 1, row, "", width - 2);
  // Unsigned 16-bit, as the column always was: a text wider than width - 4
  // lands far outside the window and is not written.
  const uint16_t space = static_cast<uint16_t>(width - 4 - static_cast<int>(static_cast<uint16_t>(text.size())));
  const uint16_t column = static_cast<uint16_t>(space / 2 + 2);
  window_write(w, column, row, text);
}

void windows_redraw_all(int flag) {
  if (flag == 0) return;
  DrawScope scope;
  for (const WindowRecord* w = g.bottom; w != nullptr; w = w->above) {
    for (const Rect& r : w->region) draw_rect(w, r);
  }
}

void windows_start() { windows_redraw_all(0); }

void windows_end() {
  while (g.top) {
    WindowRecord* w = g.top;
    unlink(w);
    free_window(w);
  }
  g.frame = nullptr;
}

// ---- frame screen -----------------------------------------------------------

bool frame_open() {
  if (!live(g.frame)) {
    g.frame = window_create(0, 0, SCREEN_COLUMNS - 1, SCREEN_ROWS - 1, 4, 0, 0);
    if (g.frame == nullptr) return false;
  }
  Window f = g.frame;
  window_set_colours(f, 4, 0, 0);
  const std::string rule(76, '_');
  window_write(f, 2, 3, rule);
  window_write(f, 2, 21, rule);
  window_set_colours(f, 1, 4, STYLE_INVERSE);
  window_write(f, 0, 0, frame_banner(1), SCREEN_COLUMNS);
  window_write(f, 0, SCREEN_ROWS - 1, frame_banner(2), SCREEN_COLUMNS);
  for (int y = 1; y < SCREEN_ROWS - 1; ++y) {
    window_write(f, 0, y, "  ");
    window_write(f, SCREEN_COLUMNS - 2, y, "  ");
  }
  return true;
}

void frame_close() {
  if (live(g.frame)) window_destroy(g.frame);
  g.frame = nullptr;
}

Window frame_window() { return live(g.frame) ? g.frame : nullptr; }

// ---- inspection -------------------------------------------------------------

std::optional<Rect> window_rect(Window w) {
  if (!live(w)) return std::nullopt;
  return w->rect;
}

bool window_shown(Window w) { return live(w) && w->shown != 0; }

Colours window_colours(Window w) { return live(w) ? w->colours : Colours{}; }

void window_get_cursor(Window w, int& x, int& y) {
  x = y = 0;
  if (!live(w)) return;
  x = w->cursor_x;
  y = w->cursor_y;
}

Region window_region(Window w) { return live(w) ? w->region : Region{}; }

std::string window_row_text(Window w, int row) {
  if (!live(w) || row < 0 || row >= w->height()) return {};
  return w->rows[static_cast<std::size_t>(row)].text;
}

Colours window_cell_colours(Window w, int x, int y) {
  if (!live(w) || x < 0 || y < 0 || x >= w->width() || y >= w->height()) return {};
  int at = 0;
  for (const Run& run : w->rows[static_cast<std::size_t>(y)].runs) {
    at += run.length;
    if (x < at) return run.colours;
  }
  return {};
}

Window windows_top() { return g.top; }
Window windows_bottom() { return g.bottom; }
Window window_below(Window w) { return live(w) ? w->below : nullptr; }
Window window_above(Window w) { return live(w) ? w->above : nullptr; }

void windows_fail_allocation_at(int n) { g.fail_allocation_at = n; }

void windows_reset() {
  windows_end();
  g.fail_allocation_at = 0;
}

}  // namespace cnc
