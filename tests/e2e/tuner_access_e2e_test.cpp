// The setup program's access password and language switch in a real
// terminal, started from the launcher in a copy of the demo installation:
// a password set on the start page, the program started again and left
// after three wrong tries, entered with the right one, and the language
// switched to English and back with the launcher following. LOBBY.EXE is
// checked on disk; the launcher's own program is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"
#include "tuner_demo_session.h"

namespace fs = std::filesystem;
using testing_support::have_tmux;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::TmuxSession;

namespace {

// Where the start page edits its password field, and the language page its
// code.
constexpr int PASSWORD_X = 9 + 24, PASSWORD_Y = 5 + 3;
constexpr int CODE_X = 15 + 42, CODE_Y = 6 + 3;

class TunerAccess : public testing_support::TunerDemoSession {
 protected:
  TunerAccess() : TunerDemoSession("tuner-access-e2e") {}

  // The launcher's key 5, then the password when one is asked for.
  void enter_setup(const std::string& password) {
    tmux_->keys("5");
    wait_for_prompt();
    tmux_->type(password);
    tmux_->keys("Enter");
    wait_for_main_menu();
  }
  std::string field() {
    const std::string bytes = read_file((dir_.path() / "LOBBY.EXE").string());
    const size_t at = bytes.find("emucore");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find("emucore", at + 1), std::string::npos) << "the marker once";
    const std::string f = bytes.substr(at + 7, 64);
    return f.substr(0, f.find('\0'));
  }

};

TEST_F(TunerAccess, APasswordSetLocksTheProgramUntilItIsTyped) {
  const fs::path launcher_program = fs::canonical(dir_.path() / "lobby");
  const std::string launcher_before = read_file(launcher_program.string());
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();

  // No password yet: the setup program opens at once; the start page sets
  // one (the blank does not count), the switch left as it stands.
  tmux_->keys("5");
  wait_for_main_menu();
  EXPECT_EQ(field(), "");
  tmux_->keys("F6");
  tmux_->wait_for_text(tuner(71, 2));
  tmux_->wait_for_cursor(PASSWORD_X, PASSWORD_Y);
  tmux_->type("Ge heim7");
  tmux_->keys("Enter");
  wait_for_main_menu();
  const std::string form = field();
  EXPECT_EQ(form.rfind("$i2m16$", 0), 0u) << form;
  const std::string lobby = read_file((dir_.path() / "LOBBY.EXE").string());
  for (const char* clear : {"GEHEIM7", "Geheim7", "geheim7", "heim"}) {
    EXPECT_EQ(lobby.find(clear), std::string::npos) << "no clear text in LOBBY.EXE: " << clear;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "start.knf")) << "entry stays locked";
  tmux_->keys("F8");
  wait_for_launcher();

  // Three wrong tries: back in the launcher with return code 0 (no message).
  tmux_->keys("5");
  wait_for_prompt();
  for (const char* wrong : {"falsch", "geheim"}) {
    tmux_->type(wrong);
    tmux_->keys("Enter");
    tmux_->wait_for_text(tuner(40, 3));
  }
  tmux_->type("Ge heim8");
  tmux_->keys("Enter");
  wait_for_launcher();
  EXPECT_EQ(tmux_->screen().find(launcher(3, 1)), std::string::npos);

  // Esc without open entry: the launcher's message for return code 101.
  tmux_->keys("5");
  wait_for_prompt();
  tmux_->keys("Escape");
  tmux_->wait_for_text(launcher(3, 1));
  tmux_->keys("x");
  wait_for_launcher();

  // The right password, typed without the blank, lets in.
  enter_setup("Geheim7");
  tmux_->keys("F8");
  wait_for_launcher();

  EXPECT_EQ(field(), form) << "nothing changed the field since";
  EXPECT_EQ(read_file(launcher_program.string()), launcher_before) << "the launcher's program is never written";
}

TEST_F(TunerAccess, TheLanguageSwitchesToEnglishAndBackWithTheLauncherFollowing) {
  const std::string german_menu = tuner(132, 20);
  const std::string german_launcher = launcher(130, 1);
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  tmux_->keys("5");
  wait_for_main_menu();

  tmux_->keys("F7");
  tmux_->wait_for_cursor(CODE_X, CODE_Y);
  tmux_->type("EN");
  tmux_->keys("Enter");
  // The setup program speaks English at once: its own file was built anew
  // and loaded again.
  tmux_->wait_for(
      [&](const std::string& s) { return s.find(german_menu) == std::string::npos && s.find("F1") != std::string::npos; },
      "the English main menu");
  const std::string english_menu = tuner(132, 20);
  EXPECT_NE(english_menu, german_menu);
  tmux_->wait_for_text(english_menu);
  EXPECT_EQ(tmux_->screen().find("ascii_file"), std::string::npos) << "every source was found";
  tmux_->keys("F8");
  tmux_->wait_for_text(launcher(130, 1));
  EXPECT_NE(launcher(130, 1), german_launcher) << "the launcher speaks English";

  tmux_->keys("5");
  wait_for_main_menu();
  tmux_->keys("F7");
  tmux_->wait_for_cursor(CODE_X, CODE_Y);
  tmux_->type("de");
  tmux_->keys("Enter");
  tmux_->wait_for_text(german_menu);
  tmux_->keys("F8");
  tmux_->wait_for_text(german_launcher);
  EXPECT_EQ(launcher(130, 1), german_launcher);
}

}  // namespace
