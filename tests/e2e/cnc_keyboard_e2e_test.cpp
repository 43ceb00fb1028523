// A CNC keyboard on a pseudo-terminal drives the real launcher and setup
// program in a real terminal: the test names the pty's slave as COM1 in
// host.knf of a copy of the demo installation, sets CNCPORT 1 in its
// hardware component and plays the keyboard on the master. Menu entries
// are chosen with the keyboard's digit bytes (61 is "1"), the setup
// program's soft keys with the CNC soft keys, the terminal's keys work
// beside them, and every module sends its mode byte at its start and mode
// byte 0 at its end.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// CNC keyboard bytes of the demo's CNC table.
constexpr uint8_t CNC_DIGIT_0 = 60;  // "0" .. "9" are 60 .. 69
constexpr uint8_t CNC_SOFT_1 = 49;   // the setup program's soft key 1 (Esc elsewhere)
constexpr uint8_t CNC_SOFT_8 = 44;   // its soft key 8

class CncKeyboardE2E : public testing_support::DemoSession {
 protected:
  CncKeyboardE2E() : DemoSession("cnc-keyboard-e2e") {}
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    DemoSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    name_serial_device(1, pty_.slave());
    // The launcher and the setup program read the hardware component, the
    // modules the configuration files made from it.
    for (const char* file : {"standard.khw", "fnc.knf", "dnc.knf"}) set_key(file, "CNCPORT = 0", "CNCPORT = 1");
  }

  // The upper line of a soft-key label.
  std::string soft_label(int16_t group, int16_t index) {
    std::string t = text("tuner.spr", group, index);
    return t.substr(0, std::min(t.find('|'), size_t{9}));
  }

  // The keyboard's bytes the program sent, gathered until count have come.
  std::vector<uint8_t> mode_bytes(size_t count) { return pty_.received_count(count, testing_support::TMUX_TIMEOUT); }
  void press(uint8_t byte) { ASSERT_TRUE(pty_.send({byte})); }
  std::string book(int16_t group, int16_t index) { return text("toolbook.spr", group, index); }

  PtyPair pty_;
};

TEST_F(CncKeyboardE2E, TheLauncherAndTheSetupProgramFollowTheCncKeyboard) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  EXPECT_EQ(mode_bytes(1), std::vector<uint8_t>{1}) << "the launcher has no machine type";

  // "1" from the CNC keyboard: the turning menu; "0" back.
  press(CNC_DIGIT_0 + 1);
  tmux_->wait_for_text(launcher(64, 2));
  press(CNC_DIGIT_0);
  wait_for_launcher();
  // The terminal's keys work beside it.
  tmux_->keys("2");
  tmux_->wait_for_text(launcher(64, 3));
  press(CNC_DIGIT_0);
  wait_for_launcher();

  // "5": the setup program. The launcher's end sends mode byte 0, the
  // setup program's start its own.
  press(CNC_DIGIT_0 + 5);
  const std::string main_prompt = text("tuner.spr", 132, 20);
  tmux_->wait_for_text(main_prompt);
  std::vector<uint8_t> bytes = mode_bytes(2);
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);

  // The CNC soft key 1: the turning family's menu; its soft key 8 back to
  // the main menu, and the main menu's soft key 8 back to the launcher.
  const std::string family_label = soft_label(142, 1);
  ASSERT_NE(family_label, soft_label(141, 1));
  press(CNC_SOFT_1);
  tmux_->wait_for_text(family_label);
  press(CNC_SOFT_8);
  tmux_->wait_for_text(main_prompt);
  tmux_->wait_for_text(soft_label(141, 1));
  press(CNC_SOFT_8);
  wait_for_launcher();
  bytes = mode_bytes(2);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1}));

  // Back in the launcher, byte 49 is Esc again (no soft keys there): it
  // chooses nothing; "0" from the CNC keyboard ends the launcher, which
  // sends mode byte 0 and gives the device back as it found it.
  press(CNC_SOFT_1);
  // The menu takes a fresh key: what came with the Esc would be dropped.
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(tmux_->screen().find(launcher(1, 2)), std::string::npos) << "Esc chose nothing";
  press(CNC_DIGIT_0);
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  EXPECT_EQ(mode_bytes(1), std::vector<uint8_t>{0});
  termios t{};
  ASSERT_TRUE(pty_.slave_settings(t));
  EXPECT_TRUE(t.c_lflag & ICANON) << "the device's own settings are back";
}

// The tool book, chosen and used from the CNC keyboard: it is a milling
// module, so its mode byte is 5.
TEST_F(CncKeyboardE2E, TheToolBookFollowsTheCncKeyboard) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  EXPECT_EQ(mode_bytes(1), std::vector<uint8_t>{1});
  press(CNC_DIGIT_0 + 2);
  tmux_->wait_for_text(launcher(64, 3));
  press(CNC_DIGIT_0 + 5);
  std::vector<std::string> menu;
  for (int16_t i = 1; i <= 7; ++i) menu.push_back(book(84, i));
  tmux_->wait_for_all(menu, "the tool book's menu");
  EXPECT_EQ(mode_bytes(2), (std::vector<uint8_t>{0, 5}));

  // "2" adds a tool: its number is asked; Esc from the CNC keyboard goes
  // back, "0" ends the tool book.
  press(CNC_DIGIT_0 + 2);
  tmux_->wait_for_text(book(81, 2));
  press(CNC_SOFT_1);  // Esc outside the setup program
  tmux_->wait_for_all(menu, "the tool book's menu again");
  press(CNC_DIGIT_0);
  wait_for_launcher();
  EXPECT_EQ(mode_bytes(2), (std::vector<uint8_t>{0, 1}));
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

// The keyboard goes away while the launcher runs: the launcher goes on with
// the terminal's keys, and idles asleep.
TEST_F(CncKeyboardE2E, AKeyboardThatGoesAwayLeavesTheLauncherToTheTerminal) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  EXPECT_EQ(mode_bytes(1), std::vector<uint8_t>{1});
  pty_.close_master();
  std::this_thread::sleep_for(300ms);
  const pid_t pid = tmux_->command_pid();
  ASSERT_GT(pid, 1);
  // Its processor time over a second of idling stays small: no busy loop.
  auto cpu_ticks = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // user and system time
    }
    return ticks;
  };
  const long before = cpu_ticks();
  std::this_thread::sleep_for(1s);
  EXPECT_LE(cpu_ticks() - before, 5) << "clock ticks of processor time in a second of idling";
  turning_menu_from_the_terminal();
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

// CNCPORT 1 with no device behind COM1: the launcher cannot start its
// facilities and says so, as for any facility that fails.
TEST_F(CncKeyboardE2E, AMissingKeyboardDeviceFailsTheStart) {
  name_serial_device(1, "/dev/nonexistent-cnc-keyboard");
  tmux_->start(dir_.path(), "./lobby");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  EXPECT_NE(tmux_->screen().find("Konfigurationsfehler"), std::string::npos) << tmux_->screen();
}

}  // namespace
