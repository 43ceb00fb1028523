// The video page of the setup program in a real terminal, started from the
// launcher in a copy of the demo installation: the hardware component's
// item 1, an adapter chosen, the screen proportion measured on the
// terminal's picture of the raster, and GRAFVIDEO and RATIO found in the
// component file and in the configuration files generated from it.
#include <gtest/gtest.h>

#include <string>

#include "tuner_demo_session.h"

namespace {

class VideoPageE2E : public testing_support::TunerDemoSession {
 protected:
  VideoPageE2E() : TunerDemoSession("video-page-e2e") {}

  // A key's value in a file of the installation, "(missing)" without it.
  std::string value_in(const std::string& name, const std::string& key) {
    for (const std::string& line : testing_support::lines_of(file(name))) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq);
      while (!k.empty() && k.back() == ' ') k.pop_back();
      if (k != key) continue;
      std::string v = line.substr(eq + 1);
      while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
      return v;
    }
    return "(missing)";
  }
};

TEST_F(VideoPageE2E, AnAdapterAndAMeasuredProportionReachTheFiles) {
  // The terminal view of the raster needs the VGA class's 80 x 30 cells; no
  // display, so the raster is shown in the terminal.
  tmux_->start(dir_.path(), "env -u DISPLAY -u WAYLAND_DISPLAY ./lobby", 132, 50);
  wait_for_launcher();
  tmux_->keys("5");
  wait_for_main_menu();
  // Hardware components, edit, the demo's one.
  tmux_->keys("F5");
  tmux_->wait_for_text(tuner(132, 11));
  tmux_->keys("F2");
  tmux_->wait_for_text(tuner(135, 12));
  tmux_->keys("Enter");
  tmux_->wait_for_all({": standard.khw", tuner(14, 1)}, "the hardware page menu");
  tmux_->keys("1");
  tmux_->wait_for_all({tuner(12, 1), tuner(12, 2)}, "the video page");
  // E for EGA (a VGA passes for it), measure, no adjustment.
  tmux_->type("e");
  tmux_->keys("Tab");
  tmux_->type("10");
  tmux_->keys("Enter");
  tmux_->wait_for_text(tuner(43, 5));
  for (int i = 0; i < 58; ++i) tmux_->keys("Right");
  for (int i = 0; i < 33; ++i) tmux_->keys("Up");
  tmux_->keys("Enter");
  tmux_->wait_for_all({": standard.khw", tuner(14, 1)}, "the hardware page menu again");
  EXPECT_EQ(value_in("standard.khw", "GRAFVIDEO"), "EGA");
  EXPECT_EQ(value_in("standard.khw", "RATIO"), "0.750000");

  // Leaving the page menu asks whether the configuration files are to be
  // generated again: yes.
  tmux_->keys("0");
  tmux_->wait_for_text(tuner(45, 9));
  tmux_->keys("F1");
  tmux_->wait_for_text(tuner(132, 11));
  for (const char* config : {"dnc.knf", "fnc.knf", "snc.knf", "drafter.knf"}) {
    SCOPED_TRACE(config);
    EXPECT_EQ(value_in(config, "GRAFVIDEO"), "EGA");
    EXPECT_EQ(value_in(config, "RATIO"), "0.750000");
  }
  tmux_->keys("F8");
  wait_for_main_menu();
  tmux_->keys("F8");
  wait_for_launcher();
}

}  // namespace
