// The suite's programs in a real terminal: a copy of the demo installation
// in a test directory, a tmux session to start them in, the texts of the
// installed language files, and the changes a test makes to the copy
// (a serial device named in host.knf, a key's value in a configuration or
// component file).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace testing_support {

class DemoSession : public ::testing::Test {
 protected:
  // session names the tmux server, one per test program.
  explicit DemoSession(std::string session) : session_(std::move(session)) {}

  static std::filesystem::path demo_dir() { return std::filesystem::path(TEST_BIN_DIR) / ".." / "demo"; }

  void SetUp() override {
    namespace fs = std::filesystem;
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(demo_dir() / "lobby")) << "the demo installation is built first";
    fs::copy(demo_dir(), dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    tmux_ = std::make_unique<TmuxSession>(session_);
  }

  std::string text(const char* file, int16_t group, int16_t index) {
    return installed_text(dir_.path() / file, group, index);
  }
  std::string launcher(int16_t group, int16_t index) { return text("vuvizi.spr", group, index); }
  // A file of the installation, whole.
  std::string file(const std::string& name) { return read_file((dir_.path() / name).string()); }
  void wait_for_launcher() { tmux_->wait_for_all({launcher(1, 2), launcher(130, 1), "<5>"}, "the launcher's menu"); }
  // The terminal's keys still drive the launcher: "1" opens the turning
  // menu, "0" goes back.
  void turning_menu_from_the_terminal() {
    tmux_->keys("1");
    tmux_->wait_for_text(launcher(64, 2));
    tmux_->keys("0");
    wait_for_launcher();
  }

  // Serial port n is the given device.
  void name_serial_device(int port, const std::string& device) {
    std::ofstream(dir_.path() / "host.knf", std::ios::app) << "COM" << port << " = " << device << "\n";
  }
  // The line of a file that begins with from begins with to instead.
  void set_key(const char* name, const std::string& from, const std::string& to) {
    const std::filesystem::path path = dir_.path() / name;
    std::string contents = read_file(path.string());
    const size_t where = contents.find("\n" + from) + 1;
    ASSERT_NE(where, 0u) << name << " has no line " << from;
    contents.replace(where, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  }

  TestDir dir_{false};
  std::unique_ptr<TmuxSession> tmux_;

 private:
  std::string session_;
};

}  // namespace testing_support
