// The drawing operations on a graphics screen: the origin transformation,
// the viewport, the current position, runs and clipped lines, the drawing
// colour and write mode, and the adapter names.
#include "common/graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "common/graphics_display.h"
#include "common/screen.h"
#include "graphics_adapters.h"
#include "common/testing.h"

namespace cnc {

namespace graphics_detail {
void register_all();
}

using namespace graphics_detail;

namespace {

struct State {
  int x = 0, y = 0;  // current position, screen pixels
  bool x_outside = false, y_outside = false;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int origin_x = 0, origin_y = 0;
  bool mirror_x = false, mirror_y = false;
};

State& state() {
  static State s;
  return s;
}

bool open() { return screen().adapter != nullptr; }

int transform_x(int x) {
  const State& s = state();
  return s.mirror_x ? s.origin_x - x : s.origin_x + x;
}

int transform_y(int y) {
  const State& s = state();
  return s.mirror_y ? s.origin_y - y : s.origin_y + y;
}

// The new current position, already in screen pixels.
void set_position(int x, int y) {
  State& s = state();
  s.x = x;
  s.y = y;
  s.x_outside = x < s.xmin || x > s.xmax;
  s.y_outside = y < s.ymin || y > s.ymax;
}

// x / d rounded to the nearest integer, halves away from zero (d > 0).
int round_div(long long x, long long d) {
  return static_cast<int>(x >= 0 ? (2 * x + d) / (2 * d) : -((-2 * x + d) / (2 * d)));
}

// The run along a row from the current position to screen x (the rules of
// graphics_hline_to), for either axis: `along` is the coordinate that moves,
// lo/hi the viewport along it, `other_outside` whether the fixed coordinate
// lies outside. Returns the run to draw (false when none) and the new
// position along the axis.
bool clip_run(int from, int to, int lo, int hi, bool other_outside, int& a, int& b, int& end) {
  end = to;
  if (other_outside) return false;
  a = std::min(from, to);
  b = std::max(from, to);
  if (b < lo || a > hi) return false;
  if (to < from && to < lo) end = lo;
  a = std::max(a, lo);
  b = std::min(b, hi);
  return true;
}

// The line from (x0, y0) to (x1, y1), y0 <= y1, both ends included, drawn
// where it lies in the viewport. Along the major axis, step i puts the
// minor coordinate at the exact offset rounded halves away from zero; the
// steps whose pixel lies in the viewport are found first, and Bresenham's
// decision variable starts from the first of them, so exactly the pixels of
// the unclipped line inside the viewport are drawn.
void clipped_line(int x0, int y0, int x1, int y1) {
  const State& s = state();
  const long long dx = std::llabs(static_cast<long long>(x1) - x0);
  const long long dy = static_cast<long long>(y1) - y0;
  const int sx = x1 >= x0 ? 1 : -1;
  const bool steep = dy > dx;
  const long long major = steep ? dy : dx;
  const long long minor = steep ? dx : dy;
  if (major == 0) {
    if (x0 >= s.xmin && x0 <= s.xmax && y0 >= s.ymin && y0 <= s.ymax) plot(x0, y0);
    return;
  }
  // Major and minor coordinate of step i.
  auto major_at = [&](long long i) { return steep ? y0 + i : x0 + sx * i; };
  auto minor_at = [&](long long i) {
    const long long off = round_div(i * minor, major);
    return steep ? x0 + sx * off : y0 + off;
  };
  auto minor_in = [&](long long v) { return steep ? v >= s.xmin && v <= s.xmax : v >= s.ymin && v <= s.ymax; };

  // Steps whose major coordinate is inside.
  long long lo, hi;
  if (steep) {
    lo = std::max<long long>(0, s.ymin - y0);
    hi = std::min<long long>(major, s.ymax - y0);
  } else if (sx > 0) {
    lo = std::max<long long>(0, s.xmin - x0);
    hi = std::min<long long>(major, s.xmax - x0);
  } else {
    lo = std::max<long long>(0, x0 - s.xmax);
    hi = std::min<long long>(major, x0 - s.xmin);
  }
  if (lo > hi) return;
  // The minor coordinate moves monotonically: search the first and the last
  // step of [lo, hi] whose pixel is inside.
  const long long min_lo = steep ? (sx > 0 ? s.xmin : s.xmax) : s.ymin;  // edge met first
  auto before_edge = [&](long long i) {
    const long long v = minor_at(i);
    return steep ? (sx > 0 ? v < min_lo : v > min_lo) : v < min_lo;
  };
  long long a = lo, b = hi + 1;
  while (a < b) {
    const long long m = (a + b) / 2;
    if (before_edge(m)) a = m + 1; else b = m;
  }
  const long long first = a;
  if (first > hi || !minor_in(minor_at(first))) return;
  a = first;
  b = hi;
  while (a < b) {
    const long long m = (a + b + 1) / 2;
    if (minor_in(minor_at(m))) a = m; else b = m - 1;
  }
  const long long last = a;

  // Bresenham from step `first`: err tracks 2*(i*minor) - (2*off - 1)*major,
  // the pixel steps on when the exact offset passes the next half.
  long long off = round_div(first * minor, major);
  long long err = 2 * first * minor - (2 * off + 1) * major;
  int x = static_cast<int>(steep ? minor_at(first) : major_at(first));
  int y = static_cast<int>(steep ? major_at(first) : minor_at(first));
  for (long long i = first; i <= last; ++i) {
    plot(x, y);
    err += 2 * minor;
    bool step_minor = err >= 0;
    if (step_minor) err -= 2 * major;
    if (steep) {
      ++y;
      if (step_minor) x += sx;
    } else {
      x += sx;
      if (step_minor) ++y;
    }
  }
}

}  // namespace

namespace graphics_detail {

DisplayInfo& info() {
  static DisplayInfo d;
  return d;
}

void plot(int x, int y) {
  Screen& s = screen();
  if (!s.adapter || x < 0 || y < 0 || x >= s.adapter->width || y >= s.adapter->height) return;
  uint8_t& p = s.pixels[static_cast<std::size_t>(y) * s.adapter->width + x];
  const auto colour = static_cast<uint8_t>(info().drawing_colour);
  switch (info().write_mode) {
    case WRITE_ERASE: p = 0; break;
    case WRITE_XOR: p ^= colour; break;
    default: p = colour; break;
  }
}

void run(int x1, int x2, int y) {
  for (int x = x1; x <= x2; ++x) plot(x, y);
}

void column(int x, int y1, int y2) {
  for (int y = y1; y <= y2; ++y) plot(x, y);
}

}  // namespace graphics_detail

// ---- adapter names ----------------------------------------------------------

namespace {

// The mode number after "SVGA:" or "YVGA:": hexadecimal, leading blanks
// skipped, up to the first character that is no hexadecimal digit.
int hex_after_colon(std::string_view value) {
  const auto colon = value.find(':');
  std::size_t i = colon + 1;
  while (i < value.size() && value[i] == ' ') ++i;
  int n = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    n = (n * 16 + digit) & 0xFFFF;
  }
  return n;
}

}  // namespace

int graphics_driver_code(std::string_view value) {
  static constexpr struct { std::string_view name; int code; } names[] = {
      {"TEXT", 1}, {"HERC", 2}, {"CGA", 4}, {"OLIVETTI", 10}, {"F_OLIVET", 12}, {"MCGA", 3},
      {"EGA", 5},  {"VGA", 6},  {"PGA", 7}, {"SVGA", 11},     {"YVGA", 13},
  };
  for (const auto& n : names) {
    if (!value.starts_with(n.name)) continue;
    if ((n.code == GRAPHICS_SVGA || n.code == GRAPHICS_YVGA) && value.find(':') != std::string_view::npos) {
      const auto mode = static_cast<int16_t>(hex_after_colon(value));
      (n.code == GRAPHICS_SVGA ? info().svga_mode : info().yvga_mode) = mode;
    }
    return n.code;
  }
  return 0;
}

void graphics_register_drivers() { register_all(); }

const DisplayInfo* graphics_info() {
  DisplayInfo& d = info();
  if (!open()) {
    // The text driver's record.
    const int16_t svga = d.svga_mode, yvga = d.yvga_mode;
    d = DisplayInfo{};
    d.svga_mode = svga;
    d.yvga_mode = yvga;
    if (screen_driver_code() == SCREEN_DRIVER_TEXT) {
      d.adapter = 1;
      d.largest_foreground = 15;
      d.largest_background = 7;
      d.style_mask = 5;
      d.largest_column = 79;
      d.largest_row = 24;
      d.cell_height = 1;
      d.cell_width = 1;
    }
  }
  return &d;
}

void graphics_get_extent(int& largest_x, int& largest_y) {
  largest_x = info().largest_x;
  largest_y = info().largest_y;
}

void graphics_clear() {
  if (open()) screen_driver().clear_screen();
}

void graphics_set_viewport(int xmin, int ymin, int xmax, int ymax) {
  State& s = state();
  // A viewport beyond the screen is kept to the screen, so no drawing can
  // reach outside the raster.
  if (open()) {
    xmin = std::max(xmin, 0);
    ymin = std::max(ymin, 0);
    xmax = std::min<int>(xmax, info().largest_x);
    ymax = std::min<int>(ymax, info().largest_y);
  }
  s.xmin = xmin;
  s.ymin = ymin;
  s.xmax = xmax;
  s.ymax = ymax;
  set_position(s.x, s.y);
}

void graphics_get_viewport(int& xmin, int& ymin, int& xmax, int& ymax) {
  const State& s = state();
  xmin = s.xmin;
  ymin = s.ymin;
  xmax = s.xmax;
  ymax = s.ymax;
}

void graphics_set_origin_x(int origin, int mirrored) {
  state().origin_x = origin;
  state().mirror_x = mirrored != 0;
}

void graphics_set_origin_y(int origin, int mirrored) {
  state().origin_y = origin;
  state().mirror_y = mirrored != 0;
}

void graphics_get_origin_x(int& origin, int& mirrored) {
  origin = state().origin_x;
  mirrored = state().mirror_x ? 1 : 0;
}

void graphics_get_origin_y(int& origin, int& mirrored) {
  origin = state().origin_y;
  mirrored = state().mirror_y ? 1 : 0;
}

void graphics_set_write_mode(int mode) {
  if (mode < WRITE_REPLACE || mode > WRITE_XOR) return;
  info().write_mode = static_cast<int16_t>(mode);
}

void graphics_get_write_mode(int& mode) { mode = info().write_mode; }

void graphics_set_colour(int colour) {
  const int largest = info().largest_colour;
  int c = colour;
  if (largest == 1) {
    c = colour != 0 ? 1 : 0;
  } else if (info().adapter == GRAPHICS_PGA) {
    c = colour & 0xFF;
  } else if (largest == 15) {
    c = colour & 0x0F;
  } else {
    c = 0;
  }
  info().drawing_colour = static_cast<int16_t>(c);
}

void graphics_get_colour(int& colour) { colour = info().drawing_colour; }

void graphics_move_to(int x, int y) { set_position(transform_x(x), transform_y(y)); }

void graphics_get_position(int& x, int& y) {
  x = state().x;
  y = state().y;
}

void graphics_hline_to(int x) {
  State& s = state();
  const int target = transform_x(x);
  int a, b, end;
  if (clip_run(s.x, target, s.xmin, s.xmax, s.y_outside, a, b, end)) run(a, b, s.y);
  set_position(end, s.y);
}

void graphics_vline_to(int y) {
  State& s = state();
  const int target = transform_y(y);
  int a, b, end;
  if (clip_run(s.y, target, s.ymin, s.ymax, s.x_outside, a, b, end)) column(s.x, a, b);
  set_position(s.x, end);
}

void graphics_line_to(int x, int y) {
  State& s = state();
  const int tx = transform_x(x);
  const int ty = transform_y(y);
  int a, b, end;
  if (ty == s.y) {
    if (clip_run(s.x, tx, s.xmin, s.xmax, s.y_outside, a, b, end)) run(a, b, s.y);
    set_position(end, s.y);
    return;
  }
  if (tx == s.x) {
    if (clip_run(s.y, ty, s.ymin, s.ymax, s.x_outside, a, b, end)) column(s.x, a, b);
    set_position(s.x, end);
    return;
  }
  int x0 = s.x, y0 = s.y, x1 = tx, y1 = ty;
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const bool box_meets = std::max(x0, x1) >= s.xmin && std::min(x0, x1) <= s.xmax && y1 >= s.ymin && y0 <= s.ymax;
  if (box_meets) clipped_line(x0, y0, x1, y1);
  set_position(tx, ty);
}

void graphics_set_palette(int number, uint16_t red, uint16_t green, uint16_t blue) {
  if (open()) screen_driver().set_palette(number, red, green, blue);
}

void graphics_get_palette(int number, uint16_t& red, uint16_t& green, uint16_t& blue) {
  red = green = blue = 0;
  if (open()) screen_driver().get_palette(number, red, green, blue);
}

std::string_view graphics_font_file(int code) {
  const Adapter* a = adapter_of(code);
  if (!a || a->font_source != FontSource::file || !a->font_file) return {};
  return a->font_file;
}

RasterView graphics_raster() {
  const Screen& s = screen();
  if (!s.adapter) return {};
  return RasterView{s.adapter->width, s.adapter->height, s.pixels};
}

void graphics_reset() {
  graphics_display_end();
  state() = State{};
  screen() = Screen{};
  info() = DisplayInfo{};
}

uint8_t graphics_ega_palette_register(int number) {
  if (!open() || number < 0 || number > 15) return 0;
  return screen().ega_palette[number];
}

void graphics_rgb_palette(Rgb (&out)[16]) {
  for (Rgb& c : out) c = Rgb{};
  const Screen& s = screen();
  if (!s.adapter) return;
  static constexpr uint8_t pga[16][3] = {
      {125, 125, 125}, {10, 10, 127}, {8, 102, 59},  {5, 56, 163},   {135, 20, 36},  {135, 13, 64},
      {61, 41, 51},    {0, 0, 0},     {38, 41, 46},  {15, 15, 191},  {10, 255, 87},  {8, 84, 245},
      {227, 51, 38},   {227, 18, 94}, {227, 212, 33}, {230, 224, 217}};
  switch (s.adapter->code) {
    case GRAPHICS_EGA:
      for (int n = 0; n < 16; ++n) out[n] = ega_colour(s.ega_palette[n]);
      break;
    case GRAPHICS_VGA:
    case GRAPHICS_SVGA:
    case GRAPHICS_YVGA:
      for (int n = 0; n < 16; ++n) {
        const uint8_t* r = s.dac[ega_default_palette[n]];
        auto eight = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
        out[n] = Rgb{eight(r[0]), eight(r[1]), eight(r[2])};
      }
      break;
    case GRAPHICS_F_OLIVET:
      for (int n = 0; n < 16; ++n) out[n] = ega_colour(ega_default_palette[n]);
      break;
    case GRAPHICS_PGA:
      for (int n = 0; n < 16; ++n) out[n] = Rgb{pga[n][0], pga[n][1], pga[n][2]};
      break;
    default:
      out[1] = Rgb{255, 255, 255};
      break;
  }
}

}  // namespace cnc
