// A digitizer tablet on a pseudo-terminal drives the real launcher, tool
// book and setup program in a real terminal: the test names the pty's
// slave as COM1 in host.knf of a copy of the demo installation, sets
// TABLPORT 1 (the demo's driver is SUMMSKETCH, its table table.dat) and
// plays the tablet on the master, pressing the pen on the fields of the
// demo's sheet. Every module sends the tablet its opening at its start and
// its closing at its end. A tablet whose device is missing gives the
// launcher's tablet message; one that goes away leaves the keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installed_text.h"
#include "pty_pair.h"
#include "testdir.h"
#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::have_tmux;
using testing_support::PtyPair;
using testing_support::TestDir;
using testing_support::TmuxSession;

namespace {

using namespace std::chrono_literals;

// The middle of a field of the demo's table.dat, in tablet units: the
// reference points are (500, 500) and (11500, 11500), 11 units a thousandth.
struct Point {
  int x, y;
};
constexpr Point at(int x1, int y1, int x2, int y2) {
  return {500 + (x1 + x2) / 2 * 11, 500 + (y1 + y2) / 2 * 11};
}
const Point DIGIT_0 = at(805, 505, 995, 740);
const Point DIGIT_1 = at(5, 255, 195, 490);
const Point DIGIT_2 = at(205, 255, 395, 490);
const Point DIGIT_5 = at(805, 255, 995, 490);
const Point F8 = at(880, 5, 995, 240);

// SUMMSKETCH's opening and closing, with the point command after each.
const std::vector<uint8_t> OPENING{0x00, 'B', 'e', 'T', 'r', 0xF0, 0x03, 0xF0, 0x03, 'B'};
const std::vector<uint8_t> CLOSING{'B', 0x00};

std::vector<uint8_t> report(Point p, bool pressed) {
  return {static_cast<uint8_t>(0x80 | (pressed ? 0x01 : 0)), static_cast<uint8_t>(p.x & 127),
          static_cast<uint8_t>(p.x >> 7), static_cast<uint8_t>(p.y & 127), static_cast<uint8_t>(p.y >> 7)};
}

std::vector<uint8_t> join(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

class TabletE2E : public testing_support::DemoSession {
 protected:
  TabletE2E() : DemoSession("tablet-e2e") {}
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    DemoSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The launcher and the setup program read the hardware component, the
    // tool book the milling configuration generated from it.
    for (const char* file : {"standard.khw", "fnc.knf"}) set_key(file, "TABLPORT = 0", "TABLPORT = 1");
  }

  void name_device(const std::string& device) { name_serial_device(1, device); }

  // What the program sent the tablet, gathered until count bytes have come.
  std::vector<uint8_t> sent(size_t count) { return pty_.received_count(count, testing_support::TMUX_TIMEOUT); }
  // A press of the pen's button on a field, and its release.
  void press(Point p) { ASSERT_TRUE(pty_.send(join(report(p, true), report(p, false)))); }

  PtyPair pty_;
};

TEST_F(TabletE2E, TheLauncherToolBookAndSetupProgramFollowTheTablet) {
  name_device(pty_.slave());
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  EXPECT_EQ(sent(OPENING.size()), OPENING);

  // "1" on the sheet: the turning menu; "0" back.
  press(DIGIT_1);
  tmux_->wait_for_text(launcher(64, 2));
  press(DIGIT_0);
  wait_for_launcher();
  // The terminal's keys work beside it.
  turning_menu_from_the_terminal();

  // "2", "5": the tool book, which opens the tablet itself once the
  // launcher has closed it; its "0" is the way back.
  press(DIGIT_2);
  tmux_->wait_for_text(launcher(64, 3));
  press(DIGIT_5);
  tmux_->wait_for_text(text("toolbook.spr", 83, 7));
  EXPECT_EQ(sent(CLOSING.size() + OPENING.size()), join(CLOSING, OPENING));
  press(DIGIT_0);
  wait_for_launcher();
  EXPECT_EQ(sent(CLOSING.size() + OPENING.size()), join(CLOSING, OPENING));

  // "5": the setup program; the tablet's F8 is its soft key 8, which goes
  // back to the launcher.
  press(DIGIT_5);
  const std::string main_prompt = text("tuner.spr", 132, 20);
  tmux_->wait_for_text(main_prompt);
  EXPECT_EQ(sent(CLOSING.size() + OPENING.size()), join(CLOSING, OPENING));
  press(F8);
  wait_for_launcher();
  EXPECT_EQ(sent(CLOSING.size() + OPENING.size()), join(CLOSING, OPENING));

  // "0" ends the launcher, which closes the tablet.
  press(DIGIT_0);
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  EXPECT_EQ(sent(CLOSING.size()), CLOSING);
}

TEST_F(TabletE2E, AMissingDeviceGivesTheTabletMessageAndTheKeyboardGoesOn) {
  name_device("/dev/no-such-tablet");
  tmux_->start(dir_.path(), "./lobby");
  tmux_->wait_for_text(launcher(60, 7));
  tmux_->keys("Enter");  // the message waits for a key
  wait_for_launcher();
  turning_menu_from_the_terminal();
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

TEST_F(TabletE2E, ATabletThatGoesAwayLeavesTheKeyboard) {
  name_device(pty_.slave());
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  EXPECT_EQ(sent(OPENING.size()), OPENING);
  press(DIGIT_1);
  tmux_->wait_for_text(launcher(64, 2));
  press(DIGIT_0);
  wait_for_launcher();
  pty_.close_master();
  std::this_thread::sleep_for(200ms);
  turning_menu_from_the_terminal();
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

}  // namespace
