// The graphics drivers per adapter (every driver code of GRAFVIDEO), on
// the library's own raster:
//  - lines per second for random lines of a fixed seed whose ends lie up to
//    a quarter of the screen beyond its edges, so clipping is measured,
//    over the whole screen and in a viewport smaller than it;
//  - a full-screen text redraw: every cell of the adapter's grid written,
//    row by row in alternating colours as a mask page redraw does;
//  - frames per second delivered from a drawn page to the terminal view
//    (half blocks in 16 colours and sixel; bytes per frame as a counter)
//    and to the window where a display exists. Each frame is taken from
//    the library (graphics_frame()) as the setup program takes it.
//
// It runs in the demo installation, whose font files the adapters read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/graphics.h"
#include "common/graphics_frame.h"
#include "common/screen.h"
#include "host/raster_terminal.h"
#include "host/raster_window.h"

namespace {

struct Adapter {
  const char* name;
  int code;
};
constexpr Adapter kAdapters[] = {
    {"HERC", cnc::GRAPHICS_HERC},         {"MCGA", cnc::GRAPHICS_MCGA}, {"CGA", cnc::GRAPHICS_CGA},
    {"EGA", cnc::GRAPHICS_EGA},           {"VGA", cnc::GRAPHICS_VGA},   {"PGA", cnc::GRAPHICS_PGA},
    {"OLIVETTI", cnc::GRAPHICS_OLIVETTI}, {"SVGA", cnc::GRAPHICS_SVGA}, {"F_OLIVET", cnc::GRAPHICS_F_OLIVET},
    {"YVGA", cnc::GRAPHICS_YVGA},
};
constexpr int kAdapterCount = static_cast<int>(std::size(kAdapters));

// Opens the adapter's screen in the demo installation; false (the
// benchmark skipped with why) when it does not open with its font.
bool open_adapter(benchmark::State& state, const Adapter& a) {
  static const bool registered = [] {
    std::filesystem::current_path(DEMO_DIR);
    cnc::graphics_register_drivers();
    return true;
  }();
  (void)registered;
  const int result = cnc::screen_open(1, a.code);
  if (result != 0) {
    state.SkipWithError(("screen_open gave " + std::to_string(result) + " (font files missing in " DEMO_DIR "?)").c_str());
    cnc::screen_close(0);
    return false;
  }
  cnc::screen_cursor_type(0);
  state.SetLabel(a.name);
  return true;
}

struct Line {
  int x0, y0, x1, y1, colour;
};

// Random lines of a fixed seed with ends up to a quarter of the screen
// beyond each edge.
std::vector<Line> random_lines(int width, int height, int count) {
  std::mt19937 random(14);
  std::uniform_int_distribution<int> x(-width / 4, width + width / 4);
  std::uniform_int_distribution<int> y(-height / 4, height + height / 4);
  std::uniform_int_distribution<int> colour(1, 15);
  std::vector<Line> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) lines.push_back({x(random), y(random), x(random), y(random), colour(random)});
  return lines;
}

// range(0): adapter; range(1): 0 the whole screen, 1 a viewport of the
// middle three quarters in each axis.
void BM_Lines(benchmark::State& state) {
  const Adapter& a = kAdapters[state.range(0)];
  if (!open_adapter(state, a)) return;
  int largest_x, largest_y;
  cnc::graphics_get_extent(largest_x, largest_y);
  const int width = largest_x + 1, height = largest_y + 1;
  if (state.range(1) == 1) {
    cnc::graphics_set_viewport(width / 8, height / 8, width - width / 8 - 1, height - height / 8 - 1);
  }
  const std::vector<Line> lines = random_lines(width, height, 1024);
  for (auto _ : state) {
    for (const Line& l : lines) {
      cnc::graphics_set_colour(l.colour);
      cnc::graphics_move_to(l.x0, l.y0);
      cnc::graphics_line_to(l.x1, l.y1);
    }
    benchmark::DoNotOptimize(cnc::graphics_raster().pixels.data());
  }
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(lines.size()), benchmark::Counter::kIsRate);
  if (state.range(1) == 1) state.SetLabel(std::string(a.name) + " viewport");
  cnc::screen_close(0);
}

// One row of text for each grid row, as a mask draws it: labels and
// fields of every printable character.
std::vector<std::string> page_rows(int columns, int rows) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    for (int c = 0; c < columns; ++c) row += static_cast<char>(0x20 + (r * columns + c) % 0xDF);
    out.push_back(row);
  }
  return out;
}

void BM_TextRedraw(benchmark::State& state) {
  const Adapter& a = kAdapters[state.range(0)];
  if (!open_adapter(state, a)) return;
  const cnc::DisplayInfo& d = *cnc::graphics_info();
  const int columns = d.largest_column + 1, rows = d.largest_row + 1;
  const std::vector<std::string> text = page_rows(columns, rows);
  for (auto _ : state) {
    for (int r = 0; r < rows; ++r) {
      cnc::screen_set_colours(r % 2 ? 15 : 0, r % 2 ? 1 : 7, 0);
      cnc::screen_write(0, r, text[static_cast<std::size_t>(r)], columns);
    }
    benchmark::DoNotOptimize(cnc::graphics_raster().pixels.data());
  }
  const double screens = static_cast<double>(state.iterations());
  state.counters["screens_per_s"] = benchmark::Counter(screens, benchmark::Counter::kIsRate);
  state.counters["cells_per_s"] = benchmark::Counter(screens * columns * rows, benchmark::Counter::kIsRate);
  cnc::screen_close(0);
}

// A page as the setup program draws one: a mask over the upper third,
// random lines below it.
void draw_page() {
  const cnc::DisplayInfo& d = *cnc::graphics_info();
  const int columns = d.largest_column + 1, rows = d.largest_row + 1;
  cnc::graphics_set_viewport(0, (d.largest_y + 1) / 3, d.largest_x, d.largest_y);
  for (const Line& l : random_lines(d.largest_x + 1, d.largest_y + 1, 200)) {
    cnc::graphics_set_colour(l.colour);
    cnc::graphics_move_to(l.x0, l.y0);
    cnc::graphics_line_to(l.x1, l.y1);
  }
  const std::vector<std::string> text = page_rows(columns, rows / 3);
  cnc::screen_set_colours(15, 1, 0);
  for (int r = 0; r < rows / 3; ++r) cnc::screen_write(0, r, text[static_cast<std::size_t>(r)], columns);
}

void count_frames(benchmark::State& state) {
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// range(1): 0 half blocks in 16 colours, 1 sixel.
void BM_FrameToTerminal(benchmark::State& state) {
  const Adapter& a = kAdapters[state.range(0)];
  if (!open_adapter(state, a)) return;
  draw_page();
  const bool sixel = state.range(1) == 1;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const host::RasterFrame frame = cnc::graphics_frame();
    bytes = (sixel ? host::raster_sixel(frame) : host::raster_half_blocks(frame, 16)).size();
  }
  state.SetLabel(std::string(a.name) + (sixel ? " sixel" : " half blocks"));
  count_frames(state);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  cnc::screen_close(0);
}

void BM_FrameToWindow(benchmark::State& state) {
  if (!host::raster_window_open("graphics bench")) {
    state.SkipWithError("no display: the window is measured under xvfb-run or with DISPLAY set");
    return;
  }
  const Adapter& a = kAdapters[state.range(0)];
  if (!open_adapter(state, a)) {
    host::raster_window_close();
    return;
  }
  draw_page();
  for (auto _ : state) host::raster_window_show(cnc::graphics_frame());
  count_frames(state);
  cnc::screen_close(0);
  host::raster_window_close();
}

BENCHMARK(BM_Lines)->ArgsProduct({benchmark::CreateDenseRange(0, kAdapterCount - 1, 1), {0, 1}});
BENCHMARK(BM_TextRedraw)->DenseRange(0, kAdapterCount - 1);
BENCHMARK(BM_FrameToTerminal)->ArgsProduct({benchmark::CreateDenseRange(0, kAdapterCount - 1, 1), {0, 1}});
// The display server draws in a process of its own: frames per second of
// the wall clock, not of this process's processor time.
BENCHMARK(BM_FrameToWindow)->DenseRange(0, kAdapterCount - 1)->UseRealTime();

}  // namespace
