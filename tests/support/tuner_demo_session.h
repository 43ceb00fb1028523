// The setup program in a real terminal, started from the launcher in a copy
// of the demo installation, with the waits for the screens every such test
// passes through (the password prompt, the setup program's main menu).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "demo_session.h"

namespace testing_support {

class TunerDemoSession : public DemoSession {
 protected:
  explicit TunerDemoSession(std::string session) : DemoSession(std::move(session)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(demo_dir() / "LOBBY.EXE")) << "the demo installation is built first";
    ASSERT_FALSE(fs::read_symlink(demo_dir() / "tuner").filename() == "standin") << "the demo runs the setup program";
    DemoSession::SetUp();
  }

  std::string tuner(int16_t group, int16_t index) { return text("tuner.spr", group, index); }
  void wait_for_main_menu() { tmux_->wait_for_text(tuner(132, 20)); }
  void wait_for_prompt() { tmux_->wait_for_all({tuner(40, 18), tuner(40, 19)}, "the password prompt"); }
};

}  // namespace testing_support
