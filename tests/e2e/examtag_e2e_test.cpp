// The real exam tagger in a real terminal, started from the launcher: each
// test copies the demo installation into a fresh directory, starts lobby in
// a tmux pane of 80 x 25 cells on a tmux server of its own, goes to the
// turning (1) or milling (2) sub-menu and starts the exam tagger (4). The
// program and the exam sheet are then checked on disk byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "host/cp437.h"
#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::have_tmux;
using testing_support::TmuxSession;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";
// The program window starts in this screen row.
constexpr int PROGRAM_TOP = 3;

// The program with bit 7 set on the letter at each offset.
std::string marked(std::string program, const std::vector<size_t>& at) {
  for (size_t i : at) program[i] = static_cast<char>(program[i] | 0x80);
  return program;
}

// Byte offset of a line's first byte (lines end with LF).
size_t line_start(const std::string& program, int line) {
  size_t at = 0;
  for (int i = 0; i < line; ++i) at = program.find('\n', at) + 1;
  return at;
}

class ExamTaggerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(DEMO_DIR / "examtag")) << "the demo installation is built first";
    ASSERT_FALSE(fs::read_symlink(DEMO_DIR / "examtag").filename() == "standin")
        << "the demo runs the exam tagger itself";
    fs::copy(DEMO_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    tmux_ = std::make_unique<TmuxSession>("examtag-e2e");
  }

  // A text of a language file of the installation, as the terminal shows it.
  std::string text(const char* file, int16_t group, int16_t index) {
    return testing_support::installed_text(dir_.path() / file, group, index);
  }
  std::string launcher(int16_t group, int16_t index) { return text("vuvizi.spr", group, index); }
  std::string tagger(int16_t group, int16_t index) { return text("examtag.spr", group, index); }

  void wait_for_main_menu() {
    tmux_->wait_for_all({launcher(1, 2), launcher(130, 1), "<7>"}, "the launcher's main menu");
  }
  // From the launcher's main menu into the exam tagger's file selection.
  void start_tagger(const char* family_key, const std::string& sub_menu_title) {
    tmux_->start(dir_.path(), "./lobby");
    wait_for_main_menu();
    tmux_->keys(family_key);
    tmux_->wait_for_text(sub_menu_title);
    tmux_->keys("4");
    wait_for_selection();
  }
  void wait_for_selection() { tmux_->wait_for_text(tagger(115, 10)); }
  // Types a name into the file selection and waits for the program.
  void open(const std::string& name, const std::string& shown) {
    tmux_->type(name);
    tmux_->keys("Enter");
    tmux_->wait_for_all({tagger(115, 41), shown}, "the program " + shown);
  }
  // The cursor stands on the word at column x of program line y (the
  // view does not scroll in these tests).
  void expect_cursor(int x, int line) { tmux_->wait_for_cursor(x, PROGRAM_TOP + line); }
  void down(int n) {
    for (int i = 0; i < n; ++i) tmux_->keys("Down");
  }
  void mark() { tmux_->type("?"); }
  // Leaving the file selection and confirming: back to the launcher, which
  // then ends with 0.
  void leave_to_launcher() {
    tmux_->keys("Escape");
    tmux_->wait_for_text(tagger(115, 11));
    tmux_->type("j");
    wait_for_main_menu();
    tmux_->keys("0");
    EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  }

  TestDir dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ExamTaggerE2E, MillingMarkFinishLeaveUnchangedAndBackToTheLauncher) {
  const fs::path program_file = dir_.path() / "programm" / "fraes" / "PROFIL.FRA";
  const fs::path sheet_file = dir_.path() / "programm" / "fraes" / "PROFIL.EXM";
  const std::string original = read_file(program_file.string());
  start_tagger("2", launcher(64, 3));
  // The default extension FRA completes the name.
  open("profil", "PROFIL.FRA");

  // Line 11 is "G90 G00 X4.8752 Y0.": the cursor starts on the second word.
  const int line = 11;
  ASSERT_EQ(original.substr(line_start(original, line), 20), "G90 G00 X4.8752 Y0.\n");
  down(line);
  expect_cursor(4, line);
  tmux_->keys("Tab");
  expect_cursor(8, line);  // X
  mark();
  tmux_->wait_for([&](const std::string&) { return tmux_->row(PROGRAM_TOP + line).find("X4.8752") != std::string::npos; },
                  "the marked X still shown with its value");
  tmux_->keys("Tab");
  expect_cursor(16, line);  // Y
  mark();
  mark();  // and unmarked again
  tmux_->keys("BTab");
  tmux_->keys("BTab");
  expect_cursor(4, line);
  tmux_->keys("Tab");
  expect_cursor(8, line);
  // Finishing saves the program and writes the sheet, then the file
  // selection comes back.
  tmux_->keys("Escape");
  wait_for_selection();

  const size_t x_at = line_start(original, line) + 8;
  const std::string saved = marked(original, {x_at});
  EXPECT_EQ(read_file(program_file.string()), saved);
  std::string sheet = saved;
  sheet.erase(x_at + 1, 6);  // "4.8752"
  EXPECT_EQ(read_file(sheet_file.string()), sheet);

  // F10 leaves a program unchanged on disk, whatever was marked.
  open("PROFIL.FRA", "PROFIL.FRA");
  down(line);
  tmux_->keys("Tab");
  tmux_->keys("Tab");
  expect_cursor(16, line);
  mark();
  tmux_->keys("F10");
  wait_for_selection();
  EXPECT_EQ(read_file(program_file.string()), saved);
  EXPECT_EQ(read_file(sheet_file.string()), sheet);

  // The exam sheet shows the gap as X, "?" and blanks to the width of X's
  // number format (sign, four and three digits, point: nine).
  open("PROFIL.EXM", "PROFIL.EXM");
  tmux_->wait_for([&](const std::string&) { return tmux_->row(PROGRAM_TOP + line).rfind("G90 G00 X?         Y0.", 0) == 0; },
                  "the gap on the exam sheet");
  tmux_->keys("F10");
  wait_for_selection();
  leave_to_launcher();
}

TEST_F(ExamTaggerE2E, TurningMarksGluedWordsOfAProgramWithoutLastLineEnd) {
  const fs::path program_file = dir_.path() / "programm" / "dreh" / "O131.DRE";
  const std::string original = read_file(program_file.string());
  ASSERT_NE(original.back(), '\n') << "the sample has no last line end";
  start_tagger("1", launcher(64, 2));
  open("O131", "O131.DRE");
  // Line 4 is "N100G21G40G80G140" (line 3 is empty, and empty lines are
  // not shown): on the screen it is line 3, one word per block.
  const int line = 3;
  ASSERT_EQ(original.substr(line_start(original, 4), 18), "N100G21G40G80G140\n");
  down(line);
  tmux_->wait_for([&](const std::string&) { return tmux_->row(PROGRAM_TOP + line).rfind("N100 G21 G40 G80 G140", 0) == 0; },
                  "the glued words drawn apart");
  expect_cursor(4, line);  // the second word, G21, at its place in the line
  mark();
  tmux_->keys("Escape");
  wait_for_selection();
  // Empty lines are dropped on saving; the last line keeps its missing
  // line end.
  std::string saved;
  for (size_t at = 0; at < original.size();) {
    const size_t end = std::min(original.find('\n', at), original.size() - 1) + 1;
    if (original.compare(at, end - at, "\n") != 0) saved += original.substr(at, end - at);
    at = end;
  }
  saved = marked(saved, {line_start(saved, line) + 4});
  EXPECT_EQ(read_file(program_file.string()), saved);
  std::string sheet = saved;
  sheet.erase(line_start(saved, line) + 5, 2);  // "21"
  EXPECT_EQ(read_file((dir_.path() / "programm" / "dreh" / "O131.EXM").string()), sheet);
  leave_to_launcher();
}

}  // namespace
