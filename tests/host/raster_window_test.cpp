// The graphics window under a virtual X server (Xvfb) of the test's own:
// a frame shown scaled with its shape kept, keys typed into the window
// reaching the program as PC make and break codes, the close button as Esc.
#include "host/raster_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "host/terminal_input.h"
#include "host/terminal_keys.h"
#include "host/testing.h"
#include "x_server.h"

// SDL's own memory kept for the process: the suppression file for SDL.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" TEST_SOURCE_DIR "/tests/host/sdl_leaks.supp";
}

namespace {

using testing_support::on_path;

std::unique_ptr<testing_support::XServer> g_xvfb;

class RasterWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_xvfb = std::make_unique<testing_support::XServer>();
    if (g_xvfb->display().empty()) return;
    setenv("DISPLAY", g_xvfb->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  static void TearDownTestSuite() { g_xvfb.reset(); }
  void SetUp() override {
    if (g_xvfb->display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    host::terminal_keys_reset();
    ASSERT_TRUE(host::raster_window_open("raster window test"));
  }
  void TearDown() override {
    host::raster_window_close();
    host::terminal_keys_reset();
  }

  // Waits in the event loop until count keys have come (or two seconds).
  // The scan bytes of each key, so that a failure shows them.
  static std::vector<std::vector<uint8_t>> keys_after_waiting(size_t count) {
    std::vector<std::vector<uint8_t>> keys;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (keys.size() < count && std::chrono::steady_clock::now() < end) {
      host::event_loop_wait(std::chrono::milliseconds(50));
      for (host::TerminalKey& k : host::terminal_keys_take()) {
        EXPECT_EQ(k.kind, host::TerminalKey::Kind::scan);
        keys.push_back(std::move(k.scan));
      }
    }
    return keys;
  }
};

// 8 x 6 pixels: the left half colour 1 (red), the right half colour 2 (blue).
host::RasterFrame halves(int aspect_width, int aspect_height) {
  host::RasterFrame f;
  f.width = 8;
  f.height = 6;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) f.pixels.push_back(x < 4 ? 1 : 2);
  f.palette[1] = {255, 0, 0};
  f.palette[2] = {0, 0, 255};
  f.aspect_width = aspect_width;
  f.aspect_height = aspect_height;
  return f;
}

uint32_t at(const std::vector<uint32_t>& rgb, int width, int x, int y) {
  return rgb[static_cast<size_t>(y) * width + x];
}

TEST_F(RasterWindowTest, FrameFillsTheWindowWithItsShapeKept) {
  host::raster_window_show(halves(4, 3));
  std::vector<uint32_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(host::raster_window_read_pixels(rgb, w, h));
  ASSERT_EQ(w * 3, h * 4) << w << " x " << h;  // the window opens in 4 : 3
  EXPECT_EQ(at(rgb, w, 2, h / 2), 0xFF0000u);
  EXPECT_EQ(at(rgb, w, w / 2 - 2, 2), 0xFF0000u);
  EXPECT_EQ(at(rgb, w, w / 2 + 2, h - 2), 0x0000FFu);
  EXPECT_EQ(at(rgb, w, w - 2, h / 2), 0x0000FFu);

  // A square screen in the same window: black bars left and right.
  host::raster_window_show(halves(1, 1));
  ASSERT_TRUE(host::raster_window_read_pixels(rgb, w, h));
  const int bar = (w - h) / 2;
  EXPECT_EQ(at(rgb, w, bar / 2, h / 2), 0x000000u);
  EXPECT_EQ(at(rgb, w, bar + 2, h / 2), 0xFF0000u);
  EXPECT_EQ(at(rgb, w, w - bar - 3, h / 2), 0x0000FFu);
  EXPECT_EQ(at(rgb, w, w - bar / 2, h / 2), 0x000000u);
}

TEST_F(RasterWindowTest, KeysTypedIntoTheWindowArriveAsMakeAndBreak) {
  if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  host::raster_window_show(halves(4, 3));
  const std::string id = std::to_string(host::raster_window_x11_id());
  ASSERT_NE(id, "0");
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key a F1 Right keydown shift key x keyup shift").c_str()), 0);
  const std::vector<std::vector<uint8_t>> expected = {
      {0x1E}, {0x9E},              // a
      {0x3B}, {0xBB},              // F1
      {0xE0, 0x4D}, {0xE0, 0xCD},  // cursor right
      {0x2A}, {0x2D}, {0xAD}, {0xAA},  // left shift down, x, x up, shift up
  };
  EXPECT_EQ(keys_after_waiting(expected.size()), expected);
}

TEST_F(RasterWindowTest, ClosingTheWindowIsEsc) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  host::raster_window_pump();
  using host::TerminalKey;
  EXPECT_EQ(host::terminal_keys_take(),
            (std::vector<TerminalKey>{TerminalKey::scan_bytes({0x01, 0x81})}));
}

TEST_F(RasterWindowTest, WhatAClosedWindowLeftDoesNotReachTheNextOne) {
  // A close request still queued when the page closed its window (the
  // close button clicked twice) is not the next window's Esc.
  host::raster_window_show(halves(4, 3));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  host::raster_window_close();
  ASSERT_TRUE(host::raster_window_open("the next window"));
  host::raster_window_show(halves(4, 3));
  host::raster_window_pump();
  EXPECT_TRUE(host::terminal_keys_take().empty());
}

TEST(PcMakeCode, KeysByTheirPlace) {
  struct Case {
    int sdl;
    std::vector<uint8_t> make;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}},     {SDL_SCANCODE_Z, {0x2C}},
      {SDL_SCANCODE_Y, {0x15}},          {SDL_SCANCODE_F12, {0x46}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}}, {SDL_SCANCODE_RALT, {0xE0, 0x38}},
      {SDL_SCANCODE_NONUSBACKSLASH, {0x56}}, {SDL_SCANCODE_DELETE, {0xE0, 0x53}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}}, {SDL_SCANCODE_APPLICATION, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::pc_make_code(c.sdl), c.make) << c.sdl;
}

}  // namespace
