// The video page of the setup program in a real terminal, started from the
// launcher in a copy of the demo installation: the hardware component's
// item 1, an adapter chosen, the screen proportion measured on the
// terminal's picture of the raster, and GRAFVIDEO and RATIO found in the
// component file and in the configuration files generated from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "png_picture.h"
#include "tuner_demo_session.h"
#include "x_server.h"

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

  // From the launcher to the hardware component's page menu.
  void open_hardware_page_menu() {
    wait_for_launcher();
    tmux_->keys("5");
    wait_for_main_menu();
    tmux_->keys("F5");
    tmux_->wait_for_text(tuner(132, 11));
    tmux_->keys("F2");
    tmux_->wait_for_text(tuner(135, 12));
    tmux_->keys("Enter");
    wait_for_page_menu();
  }
  void wait_for_page_menu() { tmux_->wait_for_all({": standard.khw", tuner(14, 1)}, "the hardware page menu"); }

  // The video page with the adapter letter, measuring, not adjusting; past
  // the adapter's check: a VGA PC passes for C, E, M and V; H, F and O are
  // kept with the continue key (F11) against the VGA found; P, S and Y are
  // taken with a key although they cannot be tested.
  void choose_and_measure(char letter) {
    tmux_->keys("1");
    tmux_->wait_for_all({tuner(12, 1), tuner(12, 2)}, "the video page");
    tmux_->type(std::string(1, letter));
    tmux_->keys("Tab");
    tmux_->type("10");
    tmux_->keys("Enter");
    if (std::string("HFO").find(letter) != std::string::npos) {
      tmux_->wait_for_text(tuner(49, 1));
      tmux_->keys("F11");
    } else if (std::string("PSY").find(letter) != std::string::npos) {
      tmux_->wait_for_text(tuner(18, 11));
      tmux_->keys("Enter");
    }
  }

  std::filesystem::path snapshot(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "SNAP%04d.PNG", n);
    return dir_.path() / name;
  }
  static bool wait_for_file(const std::filesystem::path& path) {
    for (int i = 0; i < 250 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::filesystem::exists(path);
  }
};

struct Adapter {
  char letter;
  const char* stored;
  int width, height, columns, rows, cell_height, palette;
};
constexpr Adapter ADAPTERS[] = {
    {'C', "CGA", 640, 200, 80, 25, 8, 2},        {'E', "EGA", 640, 350, 80, 25, 14, 16},
    {'F', "F_OLIVET", 640, 400, 80, 25, 16, 16}, {'H', "HERC", 720, 348, 90, 25, 14, 2},
    {'M', "MCGA", 640, 480, 80, 30, 16, 2},      {'O', "OLIVETTI", 640, 400, 80, 25, 16, 2},
    {'P', "PGA", 640, 480, 80, 30, 16, 256},     {'S', "SVGA", 800, 600, 100, 37, 16, 16},
    {'V', "VGA", 640, 480, 80, 30, 16, 16},      {'Y', "YVGA", 1024, 768, 128, 48, 16, 16},
};

// What a snapshot of the measurement shows: the adapter's raster, the
// rectangle's top left corner at a fifth of the screen, and text in the
// grid's last two rows (the help lines) drawn from the font.
void expect_measurement_picture(const std::filesystem::path& path, const Adapter& a) {
  testing_support::PngPicture picture;
  ASSERT_TRUE(testing_support::decode_png(path.string(), picture)) << path;
  EXPECT_EQ(picture.width, a.width);
  EXPECT_EQ(picture.height, a.height);
  EXPECT_EQ(static_cast<int>(picture.palette.size()), a.palette);
  const int corner_x = (a.width - 1) / 5, corner_y = (a.height - 1) / 5;
  EXPECT_NE(picture.pixel(corner_x, corner_y), 0) << "the rectangle's corner";
  EXPECT_EQ(picture.pixel(corner_x - 1, corner_y - 1), 0) << "outside the rectangle";
  const auto lit_in_rows = [&](int y1, int y2) {
    int lit = 0;
    for (int y = y1; y < std::min(y2, a.height); ++y)
      for (int x = 0; x < a.width; ++x) lit += picture.pixel(x, y) != 0;
    return lit;
  };
  const int help_row = a.rows - 2;
  EXPECT_GT(lit_in_rows(help_row * a.cell_height, (help_row + 1) * a.cell_height), 100) << "the help text";
  EXPECT_EQ(lit_in_rows(corner_y + a.height / 2, help_row * a.cell_height), 0) << "nothing below the rectangle";
}

TEST_F(VideoPageE2E, AnAdapterAndAMeasuredProportionReachTheFiles) {
  // The terminal view of the raster needs the VGA class's 80 x 30 cells; no
  // display, so the raster is shown in the terminal.
  tmux_->start(dir_.path(), "env -u DISPLAY -u WAYLAND_DISPLAY ./lobby", 132, 50);
  open_hardware_page_menu();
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
  wait_for_page_menu();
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

TEST_F(VideoPageE2E, EveryAdapterIsMeasuredOnTheTerminalAndTheTextScreenComesBack) {
  tmux_->start(dir_.path(), "env -u DISPLAY -u WAYLAND_DISPLAY GRAFTERM=blocks ./lobby", 132, 50);
  open_hardware_page_menu();
  int snapshots = 0;
  for (const Adapter& a : ADAPTERS) {
    SCOPED_TRACE(a.stored);
    choose_and_measure(a.letter);
    tmux_->wait_for_text(tuner(43, 5));
    // The grid's size on the terminal: the help line on the grid's second
    // to last row.
    EXPECT_NE(tmux_->row(a.rows - 2).find(tuner(43, 5)), std::string::npos) << tmux_->screen();
    tmux_->keys("F12");
    ASSERT_TRUE(wait_for_file(snapshot(++snapshots)));
    expect_measurement_picture(snapshot(snapshots), a);
    tmux_->keys("Enter");
    wait_for_page_menu();
    EXPECT_EQ(value_in("standard.khw", "GRAFVIDEO"), a.stored);
    EXPECT_EQ(value_in("standard.khw", "RATIO").substr(0, 3), "1.0");
  }
  tmux_->keys("Escape");
  tmux_->wait_for_text(tuner(45, 9));
}

TEST_F(VideoPageE2E, ATerminalSmallerThanTheGridKeepsThePageInText) {
  tmux_->start(dir_.path(), "env -u DISPLAY -u WAYLAND_DISPLAY ./lobby", 80, 25);
  open_hardware_page_menu();
  choose_and_measure('V');
  // VGA needs 80 x 30 cells: the reason, then back to the page menu with
  // the adapter stored and no proportion written.
  const std::string before = value_in("standard.khw", "RATIO");
  tmux_->wait_for_text("80 x 30");
  tmux_->keys("Enter");
  wait_for_page_menu();
  EXPECT_EQ(value_in("standard.khw", "GRAFVIDEO"), "VGA");
  EXPECT_EQ(value_in("standard.khw", "RATIO"), before);
}

// Keys typed into the window named title on the display, once it is
// there; false when it does not come.
bool type_into(const std::string& display, const std::string& title, const std::string& keys) {
  const std::string env = "DISPLAY=" + display + " ";
  for (int i = 0; i < 250; ++i) {
    if (std::system((env + "xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1").c_str()) == 0) {
      // Typed to the focus, not sent to the window: the window closing
      // on a key must not keep xdotool from letting that key go again.
      // The keys come a moment after the focus, as a user's would.
      if (std::system((env + "xdotool search --onlyvisible --name '^" + title + "$' windowfocus --sync").c_str()) != 0)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return std::system((env + "xdotool key --delay 60 " + keys).c_str()) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

TEST_F(VideoPageE2E, EveryAdapterInAWindowTakesTheKeysTypedThereAndTheTextScreenComesBack) {
  testing_support::XServer x;
  if (x.display().empty() || !testing_support::on_path("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  tmux_->start(dir_.path(), "env -u WAYLAND_DISPLAY DISPLAY=" + x.display() + " ./lobby", 80, 25);
  open_hardware_page_menu();
  double previous = std::stod(value_in("standard.khw", "RATIO"));
  int snapshots = 0;
  for (const Adapter& a : ADAPTERS) {
    SCOPED_TRACE(a.stored);
    ++snapshots;
    choose_and_measure(a.letter);
    // Three steps wider and a snapshot, then Enter: all typed into the
    // window, whose title names the adapter.
    ASSERT_TRUE(type_into(x.display(), std::string("tuner: ") + a.stored, "Right Right Right F12 Return"));
    ASSERT_TRUE(wait_for_file(snapshot(snapshots)));
    expect_measurement_picture(snapshot(snapshots), a);
    wait_for_page_menu();
    EXPECT_EQ(value_in("standard.khw", "GRAFVIDEO"), a.stored);
    // w starts at a fifteenth of the largest x, h at w times the old
    // proportion; three steps wider.
    const int w = (a.width - 1) / 5 / 3;
    const double h = static_cast<double>(std::lround(w * previous));
    const double ratio = std::stod(value_in("standard.khw", "RATIO"));
    EXPECT_NEAR(ratio, h / (w + 3), 1e-6) << value_in("standard.khw", "RATIO");
    previous = ratio;
  }
}

}  // namespace
