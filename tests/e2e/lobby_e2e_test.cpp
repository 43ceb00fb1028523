// The real launcher in a real terminal: each test copies the demo
// installation into a fresh directory, starts lobby in a tmux pane of
// 80 x 25 cells on a tmux server of its own, types keys and reads the
// screen. This proves the program chain (lobby -> stand-in -> lobby), the
// terminal layer and the installation's data files together.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "host/cp437.h"
#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::TestDir;
using testing_support::capture;
using testing_support::have_tmux;
using testing_support::shell_quote;
using testing_support::TmuxSession;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";


class LobbyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(DEMO_DIR / "lobby")) << "the demo installation is built first";
    fs::copy(DEMO_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    tmux_ = std::make_unique<TmuxSession>("lobby-e2e");
  }

  // A text of the launcher's language file, as the terminal shows it.
  std::string text(int16_t group, int16_t index) {
    return testing_support::installed_text(dir_.path() / "vuvizi.spr", group, index);
  }

  // The main menu is on the screen: the prompt, each family with its
  // components, the three further choices.
  std::string wait_for_main_menu() {
    const std::vector<std::string> wanted = {
        text(1, 2),   text(1, 1),   text(130, 0), text(130, 1), text(130, 2), text(130, 3),
        text(130, 4), text(130, 5), text(61, 5),  text(61, 3),  text(61, 4),  "drehbank",
        "dreh810",    "fraese",     "fraes810",   "schleif",    "schl840",    "zeichnen",
        "<1>",        "<4>",        "<7>",        "<0>"};
    return tmux_->wait_for(
        [&](const std::string& s) {
          for (const std::string& w : wanted) {
            if (s.find(w) == std::string::npos) return false;
          }
          return true;
        },
        "the main menu");
  }

  // The pane's program ended with exit status 0 and gave the terminal back.
  void expect_clean_exit() {
    EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
    EXPECT_EQ(tmux_->info("#{alternate_on}"), "0") << "the terminal's own screen is back";
  }

  TestDir dir_{false};
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(LobbyE2E, WalkThroughTheMenusAndTheProgramChain) {
  tmux_->start(dir_.path(), "./lobby lathe '  4'");

  // The message for the return code the launcher was started with.
  const std::string not_found = text(60, 4);
  tmux_->wait_for_text(not_found);
  EXPECT_NE(tmux_->row(22).find(not_found), std::string::npos) << tmux_->screen();
  EXPECT_NE(tmux_->row(23).find(text(2, 1)), std::string::npos) << tmux_->screen();
  tmux_->keys("Space");
  wait_for_main_menu();
  EXPECT_EQ(tmux_->row(22).find(not_found), std::string::npos) << "the message is gone";

  // Every sub-menu, with its heading and entries, and back.
  struct Sub {
    const char* key;
    int16_t group;
    int count;
    int16_t heading;
  };
  const Sub subs[] = {{"1", 62, 4, 2}, {"2", 62, 5, 3}, {"3", 63, 3, 4}, {"6", 66, 3, 1}};
  for (const Sub& sub : subs) {
    SCOPED_TRACE(std::string("sub-menu ") + sub.key);
    tmux_->keys(sub.key);
    const std::string heading = text(64, sub.heading);
    std::string screen = tmux_->wait_for_text(heading);
    EXPECT_NE(tmux_->row(2).find(heading), std::string::npos) << screen;
    for (int i = 1; i <= sub.count; ++i) {
      EXPECT_NE(screen.find(text(sub.group, static_cast<int16_t>(i))), std::string::npos) << i;
      EXPECT_NE(screen.find("<" + std::to_string(i) + ">"), std::string::npos) << i;
    }
    EXPECT_EQ(screen.find(text(130, 3)), std::string::npos) << "the main menu is hidden";
    tmux_->keys("0");
    wait_for_main_menu();
  }

  // A stand-in started from a sub-menu, and back with return code 0 (no
  // message).
  tmux_->keys("1");
  tmux_->wait_for_text(text(64, 2));
  tmux_->keys("2");
  std::string standin = tmux_->wait_for_text("turnjob");
  EXPECT_NE(standin.find("Stellvertreter"), std::string::npos) << standin;
  EXPECT_NE(standin.find("\"turnjob\" \"lobby\" \"0\""), std::string::npos) << standin;
  tmux_->keys("Enter");
  wait_for_main_menu();
  EXPECT_EQ(tmux_->row(22).find_first_not_of(" \xe2\x95\x91\xe2\x94\x82"), std::string::npos)
      << "no message after a normal end: " << tmux_->row(22);

  // A stand-in that hands back a return code the user typed.
  tmux_->keys("2");
  tmux_->wait_for_text(text(64, 3));
  tmux_->keys("2");
  standin = tmux_->wait_for_text("milljob");
  tmux_->keys("1 2 Enter");
  const std::string video = text(60, 12);
  tmux_->wait_for_text(video);
  EXPECT_NE(tmux_->row(22).find(video), std::string::npos) << tmux_->screen();
  tmux_->keys("Space");
  wait_for_main_menu();

  // F5 acts as 5: the setup program, whose main menu prompt shows; its
  // F8 leaves to the launcher again.
  tmux_->keys("F5");
  tmux_->wait_for_text(testing_support::installed_text(dir_.path() / "tuner.spr", 132, 20));
  tmux_->keys("F8");
  wait_for_main_menu();

  // Key 0 ends the launcher.
  tmux_->keys("0");
  expect_clean_exit();
}

TEST_F(LobbyE2E, MissingModuleIsReported) {
  fs::remove(dir_.path() / "cycler");
  fs::remove(dir_.path() / "xtr");
  tmux_->start(dir_.path(), "./lobby");
  wait_for_main_menu();
  const std::string not_found = text(60, 4);
  // The grinding cycle module, from the grinding sub-menu.
  tmux_->keys("3");
  tmux_->wait_for_text(text(64, 4));
  tmux_->keys("2");
  tmux_->wait_for_text(not_found);
  EXPECT_NE(tmux_->row(22).find(not_found), std::string::npos) << tmux_->screen();
  tmux_->keys("Space");
  wait_for_main_menu();
  // The additional module, started without arguments.
  tmux_->keys("7");
  tmux_->wait_for_text(not_found);
  tmux_->keys("Space");
  wait_for_main_menu();
  tmux_->keys("0");
  expect_clean_exit();
}

TEST_F(LobbyE2E, GarbageReturnCodeShowsNoMessage) {
  for (const char* argument : {"xyz", "''", "-7"}) {
    SCOPED_TRACE(argument);
    tmux_->tmux("kill-session -t e2e");
    tmux_->start(dir_.path(), std::string("./lobby lathe ") + argument);
    wait_for_main_menu();
    EXPECT_EQ(tmux_->row(23).find(text(2, 1)), std::string::npos) << tmux_->screen();
    tmux_->keys("0");
    expect_clean_exit();
  }
}

TEST_F(LobbyE2E, EmptyDirectoryGivesTheFatalMessage) {
  TestDir empty(false);
  tmux_->start(empty.path(), shell_quote(fs::canonical(DEMO_DIR / "lobby").string()) + " lathe 4");
  expect_clean_exit();
  EXPECT_NE(tmux_->screen().find("Konfigurationsfehler oder Sprachdatei nicht gefunden"), std::string::npos)
      << tmux_->screen();
}

TEST_F(LobbyE2E, HangUpEndsTheLauncherCleanly) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_main_menu();
  const pid_t pid = tmux_->command_pid();
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  // Ended by the signal (the shell reports 128 + its number), after giving
  // the terminal back.
  EXPECT_EQ(tmux_->exit_status(), std::to_string(128 + SIGHUP));
  EXPECT_EQ(tmux_->info("#{alternate_on}"), "0") << "the terminal's own screen is back";
  EXPECT_EQ(tmux_->screen().find(text(1, 2)), std::string::npos) << "the menu is gone";
}

// A process that is gone or a zombie (ended, not yet reaped).
bool ended(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return true;
  char state = '?';
  int n = std::fscanf(f, "%*d %*s %c", &state);
  std::fclose(f);
  return n == 1 && (state == 'Z' || state == 'X');
}

TEST_F(LobbyE2E, TerminalThatGoesAwayEndsTheLauncher) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_main_menu();
  const pid_t pid = tmux_->command_pid();
  ASSERT_GT(pid, 1);
  tmux_->tmux("kill-session -t e2e");  // the pseudo-terminal is closed
  const auto until = std::chrono::steady_clock::now() + testing_support::TMUX_TIMEOUT;
  while (!ended(pid) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(ended(pid)) << "the launcher still runs without its terminal";
}

}  // namespace
