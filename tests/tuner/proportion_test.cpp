// The screen-proportion measurement: the rectangle on the raster, its
// exclusive-or redraw, the keys and their limits, the proportion and how
// RATIO is written; and the whole measurement through the graphics switch
// with the component file.
#include "proportion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/graphics.h"
#include "common/graphics_frame.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "library_state.h"
#include "program_keys.h"
#include "screen_mode.h"
#include "session.h"
#include "testdir.h"
#include "video_texts.h"

namespace fs = std::filesystem;
using testing_support::KeyScript;
using testing_support::Keys;
using testing_support::OutOfKeys;
using namespace tuner;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";
constexpr uint16_t RIGHT = cnc::KEY_RIGHT, LEFT = cnc::KEY_LEFT, UP = cnc::KEY_UP, DOWN = cnc::KEY_DOWN;

Keys repeat(uint16_t key, int n) { return Keys(static_cast<size_t>(n), testing_support::Key(key)); }

// The lit pixels above the two help lines (VGA: text rows 28 and 29 from
// pixel row 448), as (x, y) row by row.
std::vector<std::pair<int, int>> lit(const std::vector<uint8_t>& pixels, int width) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < std::min(pixels.size(), static_cast<size_t>(448 * width)); ++i) {
    if (pixels[i] != 0) out.emplace_back(static_cast<int>(i % width), static_cast<int>(i / width));
  }
  return out;
}

// The outline of a rectangle x..x+w-1, y..y+h-1, each pixel once.
std::vector<std::pair<int, int>> outline(int x, int y, int w, int h) {
  std::vector<std::pair<int, int>> out;
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) {
      if (row == y || row == y + h - 1 || col == x || col == x + w - 1) out.emplace_back(col, row);
    }
  }
  return out;
}

TEST(ProportionRules, BoxKeysAndProportion) {
  // VGA: 639 x 479.
  ProportionBox b = proportion_box(639, 479, 1.0);
  EXPECT_EQ(b.x, 127);
  EXPECT_EQ(b.y, 95);
  EXPECT_EQ(b.width, 42);
  EXPECT_EQ(b.height, 42);
  EXPECT_EQ(b.max_width, 383);
  EXPECT_EQ(b.max_height, 287);
  EXPECT_EQ(proportion_box(639, 479, 0.75).height, 32);  // 31.5 rounds up
  EXPECT_EQ(proportion_box(639, 199, 2.4).width, 42);    // CGA: 127 / 3
  EXPECT_EQ(proportion_box(639, 199, 2.4).height, 101);

  struct KeyCase {
    uint16_t key;
    int dw, dh;
  };
  const KeyCase keys[] = {{31, 1, 0},  {208, 1, 0}, {30, -1, 0}, {211, -1, 0}, {28, 0, 1},
                          {206, 0, 1}, {10, 0, -1}, {209, 0, -1}};
  for (const KeyCase& k : keys) {
    ProportionBox c = b;
    EXPECT_TRUE(proportion_key(c, k.key)) << k.key;
    EXPECT_EQ(c.width, b.width + k.dw) << k.key;
    EXPECT_EQ(c.height, b.height + k.dh) << k.key;
  }
  ProportionBox c = b;
  EXPECT_FALSE(proportion_key(c, 'x'));
  EXPECT_FALSE(proportion_key(c, cnc::KEY_ENTER));

  EXPECT_DOUBLE_EQ(proportion_of({0, 0, 100, 75, 0, 0}), 0.75);
  EXPECT_DOUBLE_EQ(proportion_of({0, 0, 3, 1, 0, 0}), 0.3333333);
  EXPECT_DOUBLE_EQ(proportion_of({0, 0, 3, 2, 0, 0}), 0.6666667);
}

TEST(ProportionRules, RatioTextAndPreviousValue) {
  struct Case {
    double proportion;
    const char* text;
    double kept;
  };
  const Case cases[] = {
      {0.75, "0.750000", 0.75}, {0.2, "0.200000", 0.2},  {5.0, "5.000000", 5.0},
      {1.2345678, "1.234568", 1.2345678}, {0.1999999, "", 0}, {5.0000001, "", 0}, {0, "", 0},
  };
  for (const Case& c : cases) {
    double p = c.proportion;
    EXPECT_EQ(ratio_text(p), c.text) << c.proportion;
    EXPECT_DOUBLE_EQ(p, c.kept);
  }
  const std::pair<const char*, double> previous[] = {
      {"0.750000", 0.75}, {" 2.5", 2.5}, {"", 1.0}, {"0.1", 1.0}, {"6", 1.0}, {"abc", 1.0}, {"5", 5.0},
  };
  for (auto [text, value] : previous) EXPECT_DOUBLE_EQ(previous_proportion(text), value) << text;
}

// ---- on the raster ------------------------------------------------------------------

class Measurement : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    cnc::graphics_reset();
    cnc::graphics_register_drivers();
    ASSERT_EQ(cnc::language_open((DEMO_DIR / "tuner.spr").string()), cnc::LANG_OK);
  }
  void TearDown() override {
    cnc::keyboard_set_key_source(nullptr);
    LibraryTest::TearDown();
    cnc::graphics_reset();
  }

  // Runs the measurement on an open screen; each wait keeps the raster.
  double measure(Keys keys, double previous = 1.0) {
    KeyScript script(std::move(keys));
    std::function<bool()> inner = script.source();
    rasters_.clear();
    cnc::keyboard_set_key_source([&]() -> bool {
      const cnc::RasterView r = cnc::graphics_raster();
      rasters_.emplace_back(r.pixels.begin(), r.pixels.end());
      return inner();
    });
    double result = -2;
    try {
      result = proportion_measure(previous);
    } catch (const OutOfKeys&) {
    }
    cnc::keyboard_set_key_source(nullptr);
    return result;
  }

  // The VGA screen as the setup program's switch opens it: no text cursor.
  static bool open_vga() {
    if (cnc::screen_open(1, cnc::GRAPHICS_VGA) != 0) return false;
    cnc::screen_cursor_type(0);
    return true;
  }

  std::vector<std::vector<uint8_t>> rasters_;
};

TEST_F(Measurement, TheRectangleIsRedrawnInExclusiveOrAfterEveryKey) {
  ASSERT_TRUE(open_vga());
  // Something on the screen before: the measurement clears it.
  cnc::graphics_move_to(0, 0);
  cnc::graphics_line_to(639, 479);
  const double p = measure(repeat(RIGHT, 58) + repeat(UP, 33) + Keys{cnc::KEY_ENTER});
  EXPECT_DOUBLE_EQ(p, 0.75);
  ASSERT_EQ(rasters_.size(), 58u + 33u + 1u);
  // The first wait: the starting square 42 x 42 at (127, 95), colour 3,
  // and nothing else.
  EXPECT_EQ(lit(rasters_.front(), 640), outline(127, 95, 42, 42));
  EXPECT_EQ(rasters_.front()[95 * 640 + 127], 3);
  // After one key right: one pixel wider, the old right side gone.
  EXPECT_EQ(lit(rasters_[1], 640), outline(127, 95, 43, 42));
  // Before Enter: 100 x 75, every earlier rectangle gone.
  EXPECT_EQ(lit(rasters_.back(), 640), outline(127, 95, 100, 75));
  EXPECT_EQ(rasters_.back()[169 * 640 + 226], 3);
}

TEST_F(Measurement, KeysStopAtTheirLimits) {
  ASSERT_TRUE(open_vga());
  // 3 x 3 at the least.
  EXPECT_DOUBLE_EQ(measure(repeat(LEFT, 60) + repeat(DOWN, 60) + Keys{cnc::KEY_ENTER}), 1.0);
  EXPECT_EQ(lit(rasters_.back(), 640), outline(127, 95, 3, 3));
  // 383 wide and 287 high at the most: 287 / 383.
  EXPECT_DOUBLE_EQ(measure(repeat(208, 400) + repeat(206, 300) + Keys{cnc::KEY_ENTER}),
                   std::trunc(287.0 / 383.0 * 1e7 + 0.5) / 1e7);
  EXPECT_EQ(lit(rasters_.back(), 640), outline(127, 95, 383, 287));
}

TEST_F(Measurement, EscGivesNoProportionAndOtherKeysChangeNothing) {
  ASSERT_TRUE(open_vga());
  EXPECT_LT(measure({'x', cnc::KEY_TAB, RIGHT, cnc::KEY_ESCAPE}), 0);
  EXPECT_EQ(lit(rasters_[2], 640), outline(127, 95, 42, 42));
  EXPECT_EQ(lit(rasters_[3], 640), outline(127, 95, 43, 42));
}

TEST_F(Measurement, HelpLinesOnTheLastTwoTextRows) {
  ASSERT_TRUE(open_vga());
  measure({cnc::KEY_ESCAPE});
  const host::RasterFrame f = cnc::graphics_frame();
  auto row_text = [&](int row) {
    std::string s;
    for (int x = 0; x < f.columns; ++x) s += static_cast<char>(f.cell(x, row).character);
    return s;
  };
  EXPECT_NE(row_text(28).find(cnc::language_text(TEXT_MEASURE_HELP)), std::string::npos) << row_text(28);
  EXPECT_NE(row_text(29).find(cnc::language_text(2, 3)), std::string::npos) << row_text(29);
}

// ---- through the graphics switch, with the component file ---------------------------

class WholeMeasurement : public Measurement {
 protected:
  void SetUp() override {
    Measurement::SetUp();
    session_reset();
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
    session().screen_mode = SCREEN_TEXT;
  }
  void TearDown() override {
    session_reset();
    Measurement::TearDown();
  }
  void component(const std::string& grafvideo) {
    testing_support::write_file("test.khw", "GRAFVIDEO = " + grafvideo + "\nRATIO = 1.000000\nOTHER = 1\n");
    // Open afresh, as the page menu does: the store holds this file's keys.
    ASSERT_EQ(screen_mode_switch(session(), SCREEN_TEXT), SwitchResult::done);
    ASSERT_EQ(screen_mode_switch(session(), SCREEN_COMPONENT_OPEN, "test.khw"), SwitchResult::done);
  }
  double whole(Keys keys) {
    KeyScript script(std::move(keys));
    cnc::keyboard_set_key_source(script.source());
    double result = -2;
    try {
      result = proportion_measurement(session(), "test.khw");
    } catch (const OutOfKeys&) {
    }
    cnc::keyboard_set_key_source(nullptr);
    return result;
  }
  std::string file_ratio() {
    std::vector<cnc::ConfigPair> pairs;
    EXPECT_TRUE(cnc::config_read_pairs("test.khw", pairs));
    for (const cnc::ConfigPair& p : pairs) {
      if (p.key == "RATIO") return p.value;
    }
    return "(missing)";
  }
  testing_support::TestDir dir_;
};

TEST_F(WholeMeasurement, EnterWritesRatioIntoTheFileAndTheStore) {
  component("VGA");
  EXPECT_DOUBLE_EQ(whole(repeat(RIGHT, 58) + repeat(UP, 33) + Keys{cnc::KEY_ENTER}), 0.75);
  EXPECT_EQ(file_ratio(), "0.750000");
  EXPECT_EQ(cnc::config_value("RATIO"), "0.750000");
  EXPECT_EQ(cnc::config_value("OTHER"), "1");  // the component is open again
  EXPECT_EQ(session().screen_mode, SCREEN_COMPONENT_OPEN);
  EXPECT_EQ(cnc::screen_driver_code(), cnc::SCREEN_DRIVER_TEXT);
}

TEST_F(WholeMeasurement, OutOfRangeWritesRatioEmpty) {
  component("VGA");
  // 3 wide, 287 high: 95.7, far above 5.
  EXPECT_DOUBLE_EQ(whole(repeat(LEFT, 40) + repeat(UP, 250) + Keys{cnc::KEY_ENTER}), 0);
  EXPECT_EQ(file_ratio(), "");
  EXPECT_EQ(cnc::config_value("RATIO"), "");
}

TEST_F(WholeMeasurement, EscOrNoGraphicsWritesNothing) {
  struct Case {
    const char* name;
    const char* grafvideo;
    Keys keys;
  };
  // CGA needs cga.chr, which this directory does not hold: the switch
  // says so, takes a key and stays in text.
  const Case cases[] = {
      {"Esc", "VGA", {RIGHT, cnc::KEY_ESCAPE}},
      {"font missing", "CGA", {cnc::KEY_ENTER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    component(c.grafvideo);
    const std::string before = testing_support::read_file("test.khw");
    EXPECT_DOUBLE_EQ(whole(c.keys), 0);
    EXPECT_EQ(testing_support::read_file("test.khw"), before);
    EXPECT_EQ(cnc::config_value("RATIO"), "1.000000");
    EXPECT_EQ(session().screen_mode, SCREEN_COMPONENT_OPEN);
    EXPECT_EQ(cnc::screen_driver_code(), cnc::SCREEN_DRIVER_TEXT);
  }
}

}  // namespace
