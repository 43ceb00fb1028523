// The real program converter in a real terminal, started from the
// launcher: each test copies the demo installation into a fresh directory,
// starts lobby in a tmux pane of 80 x 25 cells on a tmux server of its own,
// goes to a family's sub-menu and starts the converter (3). Source and
// target are chosen in the file selection, the dialogs answered with CONT
// (F11) or ESC, and the target checked on disk byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/strutil.h"
#include "common/language.h"
#include "host/cp437.h"
#include "lintnc.h"
#include "nctools/convert.h"
#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::have_tmux;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::TmuxSession;
using testing_support::write_file;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// A turning program in the demo's dialect with a word whose address the
// format definition does not know ($5) and a value too long for its
// format (X12345.6 against four integer digits).
const std::string SOURCE = "N10 G90 X12.5 Z-3\nN20 G1 $5 X1\nN30 X12345.6 Z0.5\nN40 M30\n";
const std::string TARGET =
    "N00010 G90 X+0012.500 Z-0003.000\r\nN00020 G01 X+0001.000\r\nN00030 X+1234 Z+0000.500\r\nN00040 M30\r\n";

class ConverterE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(DEMO_DIR / "lintnc")) << "the demo installation is built first";
    ASSERT_FALSE(fs::read_symlink(DEMO_DIR / "lintnc").filename() == "standin")
        << "the demo runs the program converter itself";
    fs::copy(DEMO_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    write_file((dir_.path() / "programm" / "dreh" / "TEST.DRE").string(), SOURCE);
    tmux_ = std::make_unique<TmuxSession>("lintnc-e2e");
  }

  // A text of a language file of the installation, as the terminal shows it.
  std::string text(const char* file, int16_t group, int16_t index) {
    return testing_support::installed_text(dir_.path() / file, group, index);
  }
  std::string launcher(int16_t group, int16_t index) { return text("vuvizi.spr", group, index); }
  std::string converter(int16_t index) { return text("lintnc.spr", lintnc::TEXTS, index); }

  void wait_for_main_menu() {
    tmux_->wait_for_all({launcher(1, 2), launcher(130, 1), "<7>"}, "the launcher's main menu");
  }
  void wait_for_menu() {
    tmux_->wait_for_all({converter(lintnc::TEXT_MENU_TITLE), converter(lintnc::TEXT_MENU_SOURCE),
                         converter(lintnc::TEXT_MENU_LEAVE), "Z E B"},
                        "the converter's menu");
  }
  // From the launcher's main menu into the converter's menu.
  void start_converter(const char* family_key, const std::string& sub_menu_title) {
    tmux_->start(dir_.path(), "./lobby");
    wait_for_main_menu();
    tmux_->keys(family_key);
    tmux_->wait_for_text(sub_menu_title);
    tmux_->keys("3");
    wait_for_menu();
  }
  void choose(const char* menu_key, const std::string& name, int16_t title) {
    tmux_->keys(menu_key);
    tmux_->wait_for_text(converter(lintnc::TEXT_SELECT_PROMPT));
    // The name field starts with the name of the listing's current entry,
    // typed over: what stays of it behind the typed name is deleted.
    tmux_->type(name);
    for (int i = 0; i < 13; ++i) tmux_->keys("DC");
    tmux_->keys("Enter");
    tmux_->wait_for_all({" " + converter(title) + " : " + name + ".DRE ", converter(lintnc::TEXT_MENU_TITLE)},
                        "the header of " + name);
  }
  void message_and_back(int16_t index) {
    // A message of several lines is found by its first one.
    const std::string t = converter(index);
    tmux_->wait_for_text(t.substr(0, t.find('|')));
    tmux_->keys("Enter");
    wait_for_menu();
  }
  void leave_to_launcher() {
    tmux_->keys("Escape");
    wait_for_main_menu();
    tmux_->keys("0");
    EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  }
  std::string target() { return read_file((dir_.path() / "programm" / "dreh" / "ZIEL.DRE").string()); }

  TestDir dir_{false};
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ConverterE2E, ConvertsThroughBothDialogsWithCont) {
  start_converter("1", launcher(64, 2));
  // CONT before any file is chosen.
  tmux_->keys("F11");
  message_and_back(lintnc::TEXT_NO_FILES);
  choose("1", "TEST", lintnc::TEXT_SOURCE);
  choose("2", "ZIEL", lintnc::TEXT_TARGET);
  tmux_->keys("F11");
  tmux_->wait_for_text(cnc::format_text(converter(lintnc::TEXT_UNKNOWN), {"$"}));
  tmux_->keys("F11");
  const std::string overflow = cnc::format_text(converter(lintnc::TEXT_OVERFLOW), {"X12345.6", "X+1234"});
  const std::string s = tmux_->wait_for_all({overflow, converter(lintnc::TEXT_OVERFLOW_TITLE)}, "the overflow dialog");
  // The logs behind the dialog: the source lines so far and the lines written.
  EXPECT_NE(s.find("N30 X12345.6 Z0.5"), std::string::npos) << s;
  EXPECT_NE(s.find("N00020 G01 X+0001.000"), std::string::npos) << s;
  tmux_->keys("F11");
  message_and_back(lintnc::TEXT_END);
  EXPECT_EQ(target(), TARGET);
  // The names are empty again.
  tmux_->keys("F11");
  message_and_back(lintnc::TEXT_NO_FILES);
  leave_to_launcher();
}

TEST_F(ConverterE2E, EscInADialogStopsWithTheLinesSoFar) {
  start_converter("1", launcher(64, 2));
  choose("1", "TEST", lintnc::TEXT_SOURCE);
  choose("2", "ZIEL", lintnc::TEXT_TARGET);
  tmux_->keys("F11");
  tmux_->wait_for_text(converter(lintnc::TEXT_UNKNOWN_CONT));
  tmux_->keys("Escape");
  EXPECT_EQ(tmux_->screen().find(converter(lintnc::TEXT_END)), std::string::npos);
  message_and_back(nc::TEXT_CONVERT_STOPPED);
  EXPECT_EQ(target(), TARGET.substr(0, TARGET.find('\n') + 1));
  leave_to_launcher();
}

TEST_F(ConverterE2E, AnExistingTargetIsReplacedOnlyAfterYes) {
  write_file((dir_.path() / "programm" / "dreh" / "ZIEL.DRE").string(), "old\r\n");
  start_converter("1", launcher(64, 2));
  choose("1", "TEST", lintnc::TEXT_SOURCE);
  choose("2", "ZIEL", lintnc::TEXT_TARGET);
  const std::string question = cnc::format_text(converter(lintnc::TEXT_REPLACE), {"ZIEL.DRE"});
  // n: kept, and back in the menu.
  tmux_->keys("F11");
  tmux_->wait_for_text(question.substr(0, question.find('|')));
  tmux_->keys("n");
  wait_for_menu();
  EXPECT_EQ(target(), "old\r\n");
  // j: replaced.
  tmux_->keys("F11");
  tmux_->wait_for_text(question.substr(0, question.find('|')));
  tmux_->keys("j");
  tmux_->wait_for_text(cnc::format_text(converter(lintnc::TEXT_UNKNOWN), {"$"}));
  tmux_->keys("F11");
  tmux_->wait_for_text(converter(lintnc::TEXT_OVERFLOW_TITLE));
  tmux_->keys("F11");
  message_and_back(lintnc::TEXT_END);
  EXPECT_EQ(target(), TARGET);
  leave_to_launcher();
}

TEST_F(ConverterE2E, StartsFromTheMillingMenuAndSurvivesSyntaxErrors) {
  // A faulty syntax definition: the compiler's lines go to standard output
  // before the screen is taken over, so the menu stands whole.
  write_file((dir_.path() / "fraes810.syn").string(), "<@> = N\n");
  start_converter("2", launcher(64, 3));
  const std::string s = tmux_->screen();
  EXPECT_EQ(s.find("error:"), std::string::npos) << s;
  EXPECT_EQ(tmux_->info("#{alternate_on}"), "1");
  leave_to_launcher();
}

}  // namespace
