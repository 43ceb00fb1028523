// The setup program in a real terminal, started from the launcher (key 5)
// in a copy of the demo installation: three wrong passwords end it with
// bells and return code 0, the right one lets in, and the suite's programs
// still run after the password was written; a new milling control made
// from a template, its program page refused and then saved, the milling
// configuration generated again on the question's yes; a new turning
// control chosen for turning, with dnc.knf generated anew and the launcher
// naming it. The files are checked on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"
#include "tuner_demo_session.h"

namespace fs = std::filesystem;
using testing_support::have_tmux;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::TmuxSession;

namespace {

// Where the fields are edited: the start page's password, the new
// component's name, the file selection's name, and fields 1, 7 and 8 of
// the control's program page.
constexpr int PASSWORD_X = 9 + 24, PASSWORD_Y = 5 + 3;
constexpr int NEW_NAME_X = 36, NEW_NAME_Y = 22;
constexpr int SELECT_NAME_X = 40, SELECT_NAME_Y = 8;
constexpr int PROGRAM_PAGE_X = 42, PROGRAM_PATH_Y = 7, EDIT_START_Y = 13, EDIT_LENGTH_Y = 14;
// The longest name the file selection's name field holds.
constexpr int SELECT_NAME_LENGTH = 13;

class TunerE2E : public testing_support::TunerDemoSession {
 protected:
  TunerE2E() : TunerDemoSession("tuner-e2e") {}

  void wait_for_menu() { tmux_->wait_for_text(tuner(132, 1)); }
  void wait_for_page_menu(const std::string& file_name) {
    tmux_->wait_for_all({": " + file_name, tuner(1, 1), tuner(1, 2)}, "the page menu of " + file_name);
  }

  // The command line of the program that runs in the pane now.
  std::vector<std::string> running() {
    const pid_t pid = tmux_->command_pid();
    if (pid <= 0) return {};
    const std::string bytes = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find('\0', at);
      argv.push_back(bytes.substr(at, end - at));
      at = end == std::string::npos ? bytes.size() : end + 1;
    }
    return argv;
  }

  // Chooses a file in the file selection by typing its name over the one
  // shown there.
  void select(const std::string& name) {
    tmux_->wait_for_cursor(SELECT_NAME_X, SELECT_NAME_Y);
    for (int i = 0; i < SELECT_NAME_LENGTH; ++i) tmux_->keys("DC");
    tmux_->type(name);
    tmux_->keys("Enter");
  }
  // Component menu item 1: a new component from the template, under the
  // new name; its page menu opens.
  void new_component(const std::string& template_file, const std::string& name, const std::string& file_name) {
    tmux_->keys("F1");
    tmux_->wait_for_text(tuner(135, 13));
    select(template_file);
    tmux_->wait_for_text(tuner(135, 11));
    tmux_->wait_for_cursor(NEW_NAME_X, NEW_NAME_Y);
    tmux_->type(name);
    tmux_->keys("Enter");
    wait_for_page_menu(file_name);
  }

  std::string password_field() {
    const std::string bytes = file("LOBBY.EXE");
    const size_t at = bytes.find("emucore");
    EXPECT_NE(at, std::string::npos);
    const std::string f = bytes.substr(at + 7, 64);
    return f.substr(0, f.find('\0'));
  }

};

TEST_F(TunerE2E, ThreeWrongPasswordsRingAndEndWithZeroTheRightOneEntersAndTheProgramsStillRun) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  tmux_->keys("5");
  wait_for_main_menu();
  tmux_->keys("F6");
  tmux_->wait_for_text(tuner(71, 2));
  tmux_->wait_for_cursor(PASSWORD_X, PASSWORD_Y);
  tmux_->type("Werkstatt9");
  tmux_->keys("Enter");
  const std::string start_page = tuner(71, 2), main_menu = tuner(132, 20);
  tmux_->wait_for(
      [&](const std::string& s) {
        return s.find(start_page) == std::string::npos && s.find(main_menu) != std::string::npos;
      },
      "the main menu after the start page");
  ASSERT_FALSE(password_field().empty()) << "a password is stored";
  EXPECT_EQ(file("LOBBY.EXE").find("Werkstatt9"), std::string::npos) << "no clear text";
  EXPECT_EQ(file("LOBBY.EXE").find("WERKSTATT9"), std::string::npos) << "no clear text";
  tmux_->keys("F8");
  wait_for_launcher();

  // Two wrong tries are told and ring nothing; the third rings the bell
  // and hands return code 0 to the launcher, which shows no message.
  tmux_->keys("5");
  wait_for_prompt();
  for (const char* wrong : {"Werkstatt", "Werkstatt8"}) {
    tmux_->type(wrong);
    tmux_->keys("Enter");
    tmux_->wait_for_text(tuner(40, 3));
  }
  EXPECT_EQ(tmux_->info("#{window_bell_flag}"), "0") << "no bell before the third wrong try";
  tmux_->type("Werk9");
  tmux_->keys("Enter");
  wait_for_launcher();
  EXPECT_EQ(tmux_->info("#{window_bell_flag}"), "1") << "the bells of the third wrong try";
  EXPECT_EQ(running(), (std::vector<std::string>{"lobby", "tuner", "0"}));
  EXPECT_EQ(tmux_->screen().find(launcher(3, 1)), std::string::npos) << tmux_->screen();

  // The right one lets in; the main menu offers everything.
  tmux_->keys("5");
  wait_for_prompt();
  tmux_->type("Werkstatt9");
  tmux_->keys("Enter");
  wait_for_main_menu();
  EXPECT_EQ(running().at(0), "tuner");
  tmux_->keys("F8");
  wait_for_launcher();

  // The converter, the exam tagger and the tool book start from the
  // launcher and come back to it.
  tmux_->keys("1");
  tmux_->wait_for_text(launcher(64, 2));
  tmux_->keys("3");
  tmux_->wait_for_text(text("lintnc.spr", 120, 155));
  EXPECT_EQ(running(), (std::vector<std::string>{"lintnc", "lobby", "dnc.knf"}));
  tmux_->keys("Escape");
  wait_for_launcher();

  tmux_->keys("1");
  tmux_->wait_for_text(launcher(64, 2));
  tmux_->keys("4");
  tmux_->wait_for_text(text("examtag.spr", 115, 10));
  EXPECT_EQ(running(), (std::vector<std::string>{"examtag", "lobby", "dnc.knf"}));
  tmux_->keys("Escape");
  tmux_->wait_for_text(text("examtag.spr", 115, 11));
  tmux_->type("j");
  wait_for_launcher();

  tmux_->keys("2");
  tmux_->wait_for_text(launcher(64, 3));
  tmux_->keys("5");
  tmux_->wait_for_all({text("toolbook.spr", 83, 6), text("toolbook.spr", 83, 7)}, "the tool book's menu");
  EXPECT_EQ(running().at(0), "toolbook");
  tmux_->keys("0");
  wait_for_launcher();
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

// The lines of a configuration file's part that a component gave.
std::vector<std::string> lines_between(const std::vector<std::string>& lines, const std::string& first,
                                       const std::string& last) {
  std::vector<std::string> part;
  bool in = false;
  for (const std::string& line : lines) {
    if (line.rfind(first, 0) == 0) in = true;
    if (in) part.push_back(line);
    if (in && line.rfind(last, 0) == 0) break;
  }
  return part;
}

TEST_F(TunerE2E, ANewMillingControlIsEditedAndFncKnfGeneratedAgainOnYes) {
  const std::string template_bytes = file("fraes810.kfs");
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  tmux_->keys("5");
  wait_for_main_menu();

  // Milling, its control components, a new one from the demo's control.
  tmux_->keys("F2");
  wait_for_menu();
  tmux_->keys("F5");
  tmux_->wait_for_text(tuner(132, 3));
  new_component("fraes810.kfs", "fraes2", "FRAES2.kfs");
  EXPECT_EQ(file("FRAES2.kfs"), template_bytes) << "the template's lines, copied";
  tmux_->keys("0");
  wait_for_menu();
  tmux_->keys("F8");
  wait_for_menu();

  // Chosen as the milling control: fnc.knf names it.
  tmux_->keys("F2");
  tmux_->wait_for_text(tuner(135, 12));
  select("fraes2.kfs");
  wait_for_menu();
  EXPECT_NE(file("fnc.knf").find("\nINFO = fraese FRAES2 standard\n"), std::string::npos) << file("fnc.knf");

  // Its program page: a first editor line of 19 leaves room for one line
  // only, so 15 lines are refused (the message, then field 8 again); 1 is
  // saved.
  tmux_->keys("F5");
  tmux_->wait_for_text(tuner(132, 3));
  tmux_->keys("F2");
  tmux_->wait_for_text(tuner(135, 12));
  select("fraes2.kfs");
  wait_for_page_menu("FRAES2.kfs");
  tmux_->keys("5");
  tmux_->wait_for_cursor(PROGRAM_PAGE_X, PROGRAM_PATH_Y);
  for (int field = 1; field < 7; ++field) tmux_->keys("Tab");
  tmux_->wait_for_cursor(PROGRAM_PAGE_X, EDIT_START_Y);
  tmux_->type("19");
  tmux_->keys("Enter");
  tmux_->wait_for_text(tuner(40, 1));
  EXPECT_EQ(file("FRAES2.kfs"), template_bytes) << "nothing saved while a value is refused";
  tmux_->keys("Space");
  tmux_->wait_for_cursor(PROGRAM_PAGE_X, EDIT_LENGTH_Y);
  tmux_->type("1");
  tmux_->keys("Enter");
  wait_for_page_menu("FRAES2.kfs");

  // The page's keys moved to the end of the component, as saved.
  const std::vector<std::string> component = lines_of(file("FRAES2.kfs"));
  const std::vector<std::string> page_keys{"PROGRAMMWAHLPFAD=programm\\fraes\\", "PROGRAMMWAHLEXT=*.*",
                                           "DEFAULTEXTENSION=FRA", "PFAD_AENDERBAR=1", "STARTSATZNUMMER=10",
                                           "SATZNUMMERNINKREMENT=10", "EDITBEREICHSTART=19", "EDITBEREICHLAENGE=1"};
  ASSERT_GT(component.size(), page_keys.size());
  EXPECT_EQ(std::vector<std::string>(component.end() - static_cast<long>(page_keys.size()), component.end()), page_keys);
  EXPECT_EQ(file("FRAES2.kfs").find("EDITBEREICHSTART = 3"), std::string::npos) << "the old line is gone";

  // Leaving the pages asks whether to generate the files that use it: yes.
  const std::string fnc_before = file("fnc.knf");
  tmux_->keys("0");
  tmux_->wait_for_all({tuner(45, 9), "FRAES2", tuner(45, 10), tuner(45, 11)}, "the question");
  tmux_->keys("F1");
  wait_for_menu();
  const std::string fnc = file("fnc.knf");
  EXPECT_NE(fnc, fnc_before);
  EXPECT_EQ(fnc, file("fraese.kfm") + file("FRAES2.kfs") + file("standard.khw") + "INFO = fraese FRAES2 standard\n");
  const std::vector<std::string> lines = lines_of(fnc);
  EXPECT_EQ(lines.back(), "INFO = fraese FRAES2 standard");
  EXPECT_EQ(lines_between(lines, "PROGRAMMWAHLPFAD=", "EDITBEREICHLAENGE="), page_keys)
      << "the control's page keys at the end of its part";

  // Back to the launcher, which shows the new control for milling.
  tmux_->keys("F8");
  wait_for_menu();
  tmux_->keys("F8");
  wait_for_main_menu();
  tmux_->keys("F8");
  wait_for_launcher();
  tmux_->wait_for_text("FRAES2");
}

TEST_F(TunerE2E, AnotherControlChosenForTurningRegeneratesDncKnfAndTheLauncherNamesIt) {
  tmux_->start(dir_.path(), "./lobby");
  wait_for_launcher();
  tmux_->keys("5");
  wait_for_main_menu();
  tmux_->keys("F1");
  wait_for_menu();
  tmux_->keys("F5");
  tmux_->wait_for_text(tuner(132, 3));
  new_component("dreh810.kds", "dreh2", "DREH2.kds");
  tmux_->keys("0");
  wait_for_menu();
  tmux_->keys("F8");
  wait_for_menu();
  EXPECT_NE(file("dnc.knf").find("INFO = drehbank dreh810 standard\n"), std::string::npos) << "not in use yet";

  tmux_->keys("F2");
  tmux_->wait_for_text(tuner(135, 12));
  select("dreh2.kds");
  wait_for_menu();
  EXPECT_EQ(file("dnc.knf"), file("drehbank.kdm") + file("DREH2.kds") + file("standard.khw") +
                                 "INFO = drehbank DREH2 standard\n");
  // The status window names it in the turning row.
  tmux_->wait_for_text("DREH2");

  tmux_->keys("F8");
  wait_for_main_menu();
  tmux_->keys("F8");
  wait_for_launcher();
  // The launcher's menu: turning with its machine and the new control.
  bool named = false;
  for (const std::string& row : lines_of(tmux_->screen())) {
    if (row.find(launcher(130, 0)) != std::string::npos && row.find("<1>") != std::string::npos) {
      named = row.find("drehbank") != std::string::npos && row.find("DREH2") != std::string::npos;
      EXPECT_TRUE(named) << row;
      break;
    }
  }
  EXPECT_TRUE(named) << tmux_->screen();
}

}  // namespace
