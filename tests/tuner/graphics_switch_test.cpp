// The setup program's switch between text and graphics on the headless
// screen: the adapter of GRAFVIDEO opened and the text screen back whole
// afterwards; a missing font file keeps the page in text with the reason
// shown; an unusable GRAFVIDEO value fails the switch.
#include "screen_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/graphics.h"
#include "common/graphics_display.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/windows.h"
#include "library_state.h"
#include "screen_probe.h"
#include "session.h"
#include "testdir.h"
#include "tuner_texts.h"

namespace fs = std::filesystem;
using testing_support::Picture;
using testing_support::screen_text;
using testing_support::TestDir;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// Each test starts in text mode with one window on the screen, so text found again in that window
// shows that a switch gave the screen back.
class GraphicsSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library and session state outlives a test object, so it is cleared before set-up as well
    // as after the test.
    reset();
    cnc::graphics_register_drivers();
    // The file is copied into the test directory and then opened by its bare name, so dir_ has to
    // be the current directory here.
    fs::copy_file(DEMO_DIR / "tuner.spr", dir_.file("tuner.spr"));
    ASSERT_EQ(cnc::language_open("tuner.spr"), cnc::LANG_OK);
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
    menu_ = cnc::window_create(20, 5, 60, 12, 15, 0, 0);
    // Window position (20, 5) plus offset (2, 2) puts these nine characters on screen row 7,
    // columns 22 to 30, the range the tests read back.
    cnc::window_write(menu_, 2, 2, "PAGE MENU");
    tuner::session().screen_mode = tuner::SCREEN_TEXT;
    // Each key wait: a picture of the text screen, then Enter.
    cnc::keyboard_set_key_source([this]() -> bool {
      Picture p;
      auto memory = host::video_memory();
      p.cells.assign(memory.begin(), memory.end());
      // The picture is taken before the key is queued, while the message being waited on is still
      // displayed.
      waits_.push_back(std::move(p));
      cnc::key_put(13);
      return true;
    });
  }
  void TearDown() override { reset(); }
  void reset() {
    // The key source holds a pointer to this fixture, so it is removed before the fixture goes
    // away.
    cnc::keyboard_set_key_source(nullptr);
    testing_support::reset_library();
    tuner::session_reset();
  }

  tuner::SwitchResult to_graphics(const std::string& value) {
    tuner::session().graphics_video = value;
    return tuner::screen_mode_switch(tuner::session(), tuner::SCREEN_GRAPHICS);
  }

  TestDir dir_;
  cnc::Window menu_ = nullptr;
  // One picture per key wait; an empty list means nothing stopped to ask for a key.
  std::vector<Picture> waits_;
};

TEST_F(GraphicsSwitch, EachAdapterOpensItsRasterAndTextComesBackWhole) {
  struct Case {
    const char* value;
    int code, largest_x, largest_y;
  };
  // The coordinates are the largest valid ones, counted from 0, so the raster is one wider: 719
  // for HERC means a width of 720.
  const Case cases[] = {{"HERC", 2, 719, 347},  {"MCGA", 3, 639, 479},     {"CGA", 4, 639, 199},
                        {"EGA", 5, 639, 349},   {"VGA:12", 6, 639, 479},   {"PGA", 7, 639, 479},
                        {"OLIVETTI", 10, 639, 399}, {"SVGA", 11, 799, 599}, {"F_OLIVET", 12, 639, 399},
                        {"YVGA", 13, 1023, 767}};
  for (const std::string font : {"cga.chr", "olivetti.chr", "herc.chr"}) fs::copy_file(DEMO_DIR / font, font);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(to_graphics(c.value), tuner::SwitchResult::done);
    EXPECT_EQ(tuner::session().screen_mode, tuner::SCREEN_GRAPHICS);
    const cnc::DisplayInfo* info = cnc::graphics_info();
    EXPECT_EQ(info->adapter, c.code);
    EXPECT_EQ(info->largest_x, c.largest_x);
    EXPECT_EQ(info->largest_y, c.largest_y);
    EXPECT_TRUE(cnc::graphics_display_active());
    EXPECT_EQ(cnc::graphics_raster().width, c.largest_x + 1);

    // Going back to text in each round lets the next adapter start from the text screen, and a
    // width of 0 shows that the raster is gone.
    ASSERT_EQ(tuner::screen_mode_switch(tuner::session(), tuner::SCREEN_TEXT), tuner::SwitchResult::done);
    EXPECT_FALSE(cnc::graphics_display_active());
    EXPECT_EQ(cnc::graphics_raster().width, 0);
    EXPECT_EQ(screen_text(7, 22, 30), "PAGE MENU");
  }
  EXPECT_TRUE(waits_.empty()) << "no key is asked for when the graphics can be shown";
}

TEST_F(GraphicsSwitch, AMissingOrShortFontKeepsTheScreenInTextAndSaysWhich) {
  const std::string no_font = cnc::language_text(tuner::TEXT_GRAPHICS_NO_FONT);
  // Builds the expected message by putting the file name in place of the two characters "%s"; a
  // text without them makes replace throw.
  const auto message_for = [&](const char* file) {
    std::string m = no_font;
    m.replace(m.find("%s"), 2, file);
    return m;
  };
  struct Case {
    const char* value;
    const char* font;
    bool short_file;
  };
  for (const Case c : {Case{"CGA", "cga.chr", false}, Case{"HERC", "herc.chr", true},
                       Case{"SVGA", "olivetti.chr", true}, Case{"F_OLIVET", "olivetti.chr", false}}) {
    SCOPED_TRACE(c.value);
    // A file left by an earlier case must go: SVGA writes a short olivetti.chr, and F_OLIVET then
    // needs it missing. Removing an absent file is no error.
    fs::remove(c.font);
    if (c.short_file) testing_support::write_file(c.font, std::string(100, '\xff'));
    // Emptied for each case so that the count of one below covers this switch alone.
    waits_.clear();
    EXPECT_EQ(to_graphics(c.value), tuner::SwitchResult::graphics_unavailable);
    EXPECT_EQ(tuner::session().screen_mode, tuner::SCREEN_TEXT);
    EXPECT_FALSE(cnc::graphics_display_active());
    EXPECT_EQ(cnc::graphics_raster().width, 0);
    // A fatal check, because the lines below index the first picture.
    ASSERT_EQ(waits_.size(), 1u);
    EXPECT_NE(waits_[0].row(22).find(message_for(c.font)), std::string::npos) << waits_[0].row(22);
    EXPECT_NE(waits_[0].row(23).find(cnc::language_text(tuner::TEXT_ANY_KEY)), std::string::npos);
    EXPECT_NE(waits_[0].row(7).find("PAGE MENU"), std::string::npos) << "the text screen is back under the message";
    // The message goes with the key.
    EXPECT_EQ(screen_text(22, 0, 79), std::string(80, ' '));
    EXPECT_EQ(screen_text(7, 22, 30), "PAGE MENU");
  }
}

TEST_F(GraphicsSwitch, AValueWithoutAGraphicsAdapterFails) {
  // Lower-case "vga" is refused although "VGA:12" opens above, so the case of the name matters.
  // The result is failed, not the graphics_unavailable of a font problem.
  for (const char* value : {"", "vga", "TEXT", "VIDEO7"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(to_graphics(value), tuner::SwitchResult::failed);
    EXPECT_EQ(tuner::session().screen_mode, tuner::SCREEN_TEXT);
    EXPECT_EQ(screen_text(7, 22, 30), "PAGE MENU");
  }
}

}  // namespace
