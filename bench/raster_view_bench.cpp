// Frames per second of the ways a graphics raster is shown, per adapter
// size, and the bytes each sends: the terminal view as half blocks and as
// sixel, the PNG snapshot, and the window where a display exists (run
// under xvfb-run to measure it without one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "host/png_writer.h"
#include "host/raster_terminal.h"
#include "host/raster_window.h"

namespace {

struct Adapter {
  const char* name;
  int width, height, columns, rows, cell_height, colours;
};
constexpr Adapter kAdapters[] = {
    {"CGA", 640, 200, 80, 25, 8, 2},    {"HERC", 720, 348, 90, 25, 14, 2},
    {"EGA", 640, 350, 80, 25, 14, 16},  {"VGA", 640, 480, 80, 30, 16, 16},
    {"SVGA", 800, 600, 100, 37, 16, 16}, {"YVGA", 1024, 768, 128, 48, 16, 16},
};

// A page as the setup program draws one: a mask of text over the upper
// third, random lines of every colour below.
host::RasterFrame page(const Adapter& a) {
  host::RasterFrame f;
  f.width = a.width;
  f.height = a.height;
  f.pixels.assign(static_cast<size_t>(a.width) * a.height, 0);
  f.palette_size = a.colours;
  for (int c = 1; c < a.colours; ++c)
    f.palette[c] = {static_cast<uint8_t>(c * 16), static_cast<uint8_t>(255 - c * 16), 170};
  f.columns = a.columns;
  f.rows = a.rows;
  f.cell_height = a.cell_height;
  f.cells.assign(static_cast<size_t>(a.columns) * a.rows, {});
  for (int r = 0; r < a.rows / 3; ++r)
    for (int c = 0; c < a.columns; ++c)
      f.cells[static_cast<size_t>(r) * a.columns + c] = {true, static_cast<uint8_t>('A' + c % 26),
                                                         0x1F};
  std::mt19937 random(7);
  for (int line = 0; line < 200; ++line) {
    int x = static_cast<int>(random() % a.width), y = a.height / 3 + static_cast<int>(random() % (a.height * 2 / 3));
    const uint8_t colour = static_cast<uint8_t>(1 + random() % (a.colours - 1));
    for (int step = 0; step < 300 && x < a.width && y < a.height; ++step, ++x, y += step % 2)
      f.pixels[static_cast<size_t>(y) * a.width + x] = colour;
  }
  return f;
}

void count(benchmark::State& state, size_t bytes) {
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HalfBlocks(benchmark::State& state) {
  const host::RasterFrame f = page(kAdapters[state.range(0)]);
  size_t bytes = 0;
  for (auto _ : state) bytes = host::raster_half_blocks(f, 16).size();
  state.SetLabel(kAdapters[state.range(0)].name);
  count(state, bytes);
}

void BM_Sixel(benchmark::State& state) {
  const host::RasterFrame f = page(kAdapters[state.range(0)]);
  size_t bytes = 0;
  for (auto _ : state) bytes = host::raster_sixel(f).size();
  state.SetLabel(kAdapters[state.range(0)].name);
  count(state, bytes);
}

void BM_Png(benchmark::State& state) {
  const host::RasterFrame f = page(kAdapters[state.range(0)]);
  size_t bytes = 0;
  for (auto _ : state)
    bytes = host::png_encode_palette(f.width, f.height, f.pixels,
                                     std::span<const host::RasterRgb>(f.palette.data(),
                                                                      f.palette_size))
                ->size();
  state.SetLabel(kAdapters[state.range(0)].name);
  count(state, bytes);
}

void BM_Window(benchmark::State& state) {
  if (!host::raster_window_open("raster bench")) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  const host::RasterFrame f = page(kAdapters[state.range(0)]);
  for (auto _ : state) host::raster_window_show(f);
  state.SetLabel(kAdapters[state.range(0)].name);
  count(state, 0);
  host::raster_window_close();
}

BENCHMARK(BM_HalfBlocks)->DenseRange(0, 5);
BENCHMARK(BM_Sixel)->DenseRange(0, 5);
BENCHMARK(BM_Png)->DenseRange(0, 5);
// The display server draws in a process of its own: frames per second of
// the wall clock, not of this process's processor time.
BENCHMARK(BM_Window)->DenseRange(0, 5)->UseRealTime();

}  // namespace
