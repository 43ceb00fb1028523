// The setup program in a real terminal: a copy of the demo installation in
// a test directory, a tmux session to start the launcher in, the texts of
// the installed language files, and the waits for the screens every such
// test passes through (the launcher's menu, the password prompt, the setup
// program's main menu).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace testing_support {

class TunerDemoSession : public ::testing::Test {
 protected:
  // session names the tmux server, one per test program.
  explicit TunerDemoSession(std::string session) : session_(std::move(session)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path demo = fs::path(TEST_BIN_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(demo / "LOBBY.EXE")) << "the demo installation is built first";
    ASSERT_FALSE(fs::read_symlink(demo / "tuner").filename() == "standin") << "the demo runs the setup program";
    fs::copy(demo, dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    tmux_ = std::make_unique<TmuxSession>(session_);
  }

  std::string text(const char* file, int16_t group, int16_t index) {
    return installed_text(dir_.path() / file, group, index);
  }
  std::string launcher(int16_t group, int16_t index) { return text("vuvizi.spr", group, index); }
  std::string tuner(int16_t group, int16_t index) { return text("tuner.spr", group, index); }
  // A file of the installation, whole.
  std::string file(const std::string& name) { return read_file((dir_.path() / name).string()); }

  void wait_for_launcher() { tmux_->wait_for_all({launcher(1, 2), launcher(130, 1), "<5>"}, "the launcher's menu"); }
  void wait_for_main_menu() { tmux_->wait_for_text(tuner(132, 20)); }
  void wait_for_prompt() { tmux_->wait_for_all({tuner(40, 18), tuner(40, 19)}, "the password prompt"); }

  TestDir dir_{false};
  std::unique_ptr<TmuxSession> tmux_;

 private:
  std::string session_;
};

}  // namespace testing_support
