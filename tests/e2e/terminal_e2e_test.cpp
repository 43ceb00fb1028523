// The real programs on terminals that are not the usual colour terminal of
// 80 x 25 cells: a terminal without colours (TERM=vt100), where every
// highlight must still show; a terminal type that cannot move the cursor
// (TERM=dumb) or no type at all (TERM unset), where the programs must say
// so and end without sending it any control sequence; and a terminal too
// small for the screen, where keys typed blind must not be acted on; and
// a terminal that goes away, or an installation that leaves no keyboard to
// read, where every program ends with the reason on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/strutil.h"
#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::have_tmux;
using testing_support::lines_of;
using testing_support::TestDir;
using testing_support::TmuxSession;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// The screen as capture-pane -e gives it, cell by cell: each character with
// the attributes (bold 1, underline 4, blink 5, reverse 7) it is shown in.
// tmux writes an attribute only where it changes, also across rows.
class StyledScreen {
 public:
  explicit StyledScreen(const std::string& escaped) {
    std::set<int> attributes;
    for (const std::string& line : lines_of(escaped)) {
      std::vector<Cell> row;
      for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
          size_t end = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
          if (end == std::string::npos) break;
          if (line[end] == 'm') apply(line.substr(i + 2, end - i - 2), attributes);
          i = end + 1;
          continue;
        }
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(line[i]);
        if (lead >= 0xF0) {
          length = 4;
        } else if (lead >= 0xE0) {
          length = 3;
        } else if (lead >= 0xC0) {
          length = 2;
        }
        row.push_back(Cell{line.substr(i, length), attributes});
        i += length;
      }
      rows_.push_back(std::move(row));
    }
  }

  // The attributes of cell (x, y); empty beyond what tmux wrote.
  std::set<int> at(int x, int y) const {
    if (y < 0 || y >= static_cast<int>(rows_.size())) return {};
    const std::vector<Cell>& row = rows_[static_cast<size_t>(y)];
    return x >= 0 && x < static_cast<int>(row.size()) ? row[static_cast<size_t>(x)].attributes : std::set<int>{};
  }

 private:
  struct Cell {
    std::string glyph;
    std::set<int> attributes;
  };

  static void apply(const std::string& parameters, std::set<int>& attributes) {
    std::vector<int> numbers;
    size_t from = 0;
    for (;;) {
      size_t semicolon = parameters.find(';', from);
      std::string part = parameters.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
      numbers.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
      if (semicolon == std::string::npos) break;
      from = semicolon + 1;
    }
    for (size_t k = 0; k < numbers.size(); ++k) {
      const int n = numbers[k];
      if (n == 38 || n == 48) {  // a colour by number or RGB: not an attribute
        k += k + 1 < numbers.size() && numbers[k + 1] == 2 ? 4 : 2;
        continue;
      }
      if (n == 0) attributes.clear();
      if (n == 1 || n == 4 || n == 5 || n == 7) attributes.insert(n);
      if (n == 22) attributes.erase(1);
      if (n == 24 || n == 25 || n == 27) attributes.erase(n - 20);
    }
  }

  std::vector<std::vector<Cell>> rows_;
};

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(DEMO_DIR / "lobby")) << "the demo installation is built first";
    fs::copy(DEMO_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void start_tmux() {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxSession>("terminal-e2e");
  }

  std::string launcher(int16_t group, int16_t index) {
    return testing_support::installed_text(dir_.path() / "vuvizi.spr", group, index);
  }
  std::string tagger(int16_t group, int16_t index) {
    return testing_support::installed_text(dir_.path() / "examtag.spr", group, index);
  }
  void wait_for_main_menu() {
    tmux_->wait_for_all({launcher(1, 2), launcher(130, 1), "<7>"}, "the launcher's main menu");
  }
  StyledScreen styled() { return StyledScreen(tmux_->tmux("capture-pane -p -e -t e2e")); }
  // The screen row that holds text, -1 when none does.
  int row_of(const std::string& text) {
    std::vector<std::string> rows = lines_of(tmux_->screen());
    for (size_t y = 0; y < rows.size(); ++y) {
      if (rows[y].find(text) != std::string::npos) return static_cast<int>(y);
    }
    return -1;
  }

  TestDir dir_{false};
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(TerminalE2E, WithoutColoursTheCurrentEntryAndMarkedWordsStandOut) {
  start_tmux();
  tmux_->start(dir_.path(), "TERM=vt100 ./lobby");
  wait_for_main_menu();
  tmux_->keys("2");
  tmux_->wait_for_text(launcher(64, 3));
  tmux_->keys("4");
  tmux_->wait_for_all({tagger(115, 10), "PROFIL.FRA"}, "the file selection");

  // The listing starts on its first entry; the one below it is plain.
  const int first = row_of("..\\ ");
  ASSERT_GT(first, 0) << tmux_->screen();
  const size_t column = tmux_->row(first).find("..\\ ");
  StyledScreen listing = styled();
  const int x = static_cast<int>(column);
  EXPECT_NE(listing.at(x, first), listing.at(x, first + 1)) << tmux_->tmux("capture-pane -p -e -t e2e");

  // Line 11 of the program is "G90 G00 X4.8752 Y0.": X marked, G90 not.
  tmux_->type("profil");
  tmux_->keys("Enter");
  tmux_->wait_for_all({tagger(115, 41), "PROFIL.FRA"}, "the program");
  const int line = 11;
  const int y = 3 + line;
  for (int i = 0; i < line; ++i) tmux_->keys("Down");
  tmux_->wait_for_cursor(4, y);
  tmux_->keys("Tab");
  tmux_->wait_for_cursor(8, y);
  const std::set<int> before = styled().at(8, y);
  tmux_->type("?");
  tmux_->wait_for([&](const std::string&) { return styled().at(8, y) != before; }, "the mark on X");
  StyledScreen marked = styled();
  EXPECT_TRUE(tmux_->row(y).rfind("G90 G00 X4.8752 Y0.", 0) == 0) << tmux_->screen();
  EXPECT_NE(marked.at(8, y), marked.at(0, y)) << "X marked, G90 plain";
  EXPECT_EQ(marked.at(0, y), marked.at(16, y)) << "G90 and Y plain alike";
  tmux_->keys("F10");
  tmux_->wait_for_text(tagger(115, 10));
}

// A program started on a pseudo-terminal of its own, with TERM as given
// (nullopt: unset); everything it wrote there, and how it ended.
struct PtyRun {
  std::string output;
  int status = -1;
  std::string errors;  // what it wrote to standard error, when kept apart
};

// How a program is started on its pseudo-terminal.
struct PtyStart {
  std::optional<std::string> term = "xterm-256color";
  // Its standard error goes to this file instead of the terminal.
  std::optional<fs::path> errors;
  // Started as nohup would start it: SIGHUP ignored, so that a hang-up
  // shows as what reading the terminal gives.
  bool nohup = false;
  // The terminal is closed as soon as the program reads keys from it (it
  // asked for the extended key reports) and has gone quiet.
  bool hang_up = false;
};

PtyRun run_on_pty(const fs::path& dir, const std::vector<std::string>& args, const PtyStart& how) {
  PtyRun run;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    if (how.term) {
      ::setenv("TERM", how.term->c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
    if (how.nohup) ::signal(SIGHUP, SIG_IGN);
    if (how.errors) {
      const int fd = ::open(how.errors->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(92);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(91);
  }
  bool reading_keys = false;
  auto quiet_since = std::chrono::steady_clock::now();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (master >= 0) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buffer[4096];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program and its followers have closed the terminal
      run.output.append(buffer, static_cast<size_t>(n));
      reading_keys = reading_keys || run.output.find("\x1b[>4;1m") != std::string::npos;
      quiet_since = std::chrono::steady_clock::now();
    } else if (how.hang_up && reading_keys &&
               std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(300)) {
      ::close(master);
      master = -1;
    }
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  // A program that goes on without its terminal is stopped at the limit.
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (master >= 0) ::close(master);
  if (how.errors) {
    std::ifstream in(*how.errors);
    std::ostringstream text;
    text << in.rdbuf();
    run.errors = text.str();
  }
  return run;
}

// Every program waiting for a key ends when no key can come any more: with
// status 1 when its terminal has gone away (a hang-up that does not end it
// by its signal), with status 2 when the installation reads no keyboard
// (TASTPORT 0) and has no CNC keyboard either.
TEST_F(TerminalE2E, EveryProgramEndsWhenNoKeyCanComeAnyMore) {
  const std::vector<std::vector<std::string>> programs = {
      {"./lobby"},
      {"./toolbook", "lobby", "0"},
      {"./examtag", "lobby", "fnc.knf"},
      {"./lintnc", "lobby", "dnc.knf"},
      {"./miller", "lobby", "0"},
  };
  PtyStart hanging_up;
  hanging_up.errors = dir_.path() / "stderr.txt";
  hanging_up.nohup = true;
  hanging_up.hang_up = true;
  for (const auto& args : programs) {
    SCOPED_TRACE(args[0]);
    PtyRun gone = run_on_pty(dir_.path(), args, hanging_up);
    EXPECT_EQ(gone.status, 1) << gone.errors;
    EXPECT_EQ(gone.errors, "The terminal has gone away: the program ends.\n");
  }

  for (const char* file : {"standard.khw", "dnc.knf", "fnc.knf"}) {
    const std::string path = (dir_.path() / file).string();
    std::string text = testing_support::read_file(path);
    const size_t at = text.find("TASTPORT = 1");
    ASSERT_NE(at, std::string::npos) << file;
    text.replace(at, 12, "TASTPORT = 0");
    testing_support::write_file(path, text);
  }
  for (const auto& args : programs) {
    SCOPED_TRACE(args[0]);
    PtyStart start;
    start.errors = hanging_up.errors;
    PtyRun none = run_on_pty(dir_.path(), args, start);
    EXPECT_EQ(none.status, 2) << none.errors;
    EXPECT_EQ(none.errors,
              "Waiting for a key, but there is no terminal and no CNC keyboard to give one: "
              "the program ends.\n");
  }
}

TEST_F(TerminalE2E, TerminalThatCannotMoveTheCursorGetsAMessageAndNoSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> term;
  };
  const Case cases[] = {
      {"launcher, dumb", {"./lobby"}, "dumb"},
      {"launcher, TERM unset", {"./lobby"}, std::nullopt},
      {"launcher, TERM empty", {"./lobby"}, ""},
      {"launcher started with a return code", {"./lobby", "toolbook", "12"}, "dumb"},
      {"tool book, handing over to the launcher", {"./toolbook"}, "dumb"},
      {"exam tagger, handing over to the launcher", {"./examtag", "lobby", "fnc.knf"}, "dumb"},
      {"stand-in, handing over to the launcher", {"./miller", "lobby", "0"}, std::nullopt},
  };
  const std::string cannot_move = cnc::format_text(launcher(67, 1), {"dumb"});
  const std::string unset = launcher(67, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyStart start;
    start.term = c.term;
    PtyRun run = run_on_pty(dir_.path(), c.args, start);
    EXPECT_EQ(run.status, 1);
    const std::string& expected = c.term && !c.term->empty() ? cannot_move : unset;
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no control sequence: " << run.output;
  }
}

TEST_F(TerminalE2E, KeysTypedWhileTheTerminalIsTooSmallAreNotActedOn) {
  start_tmux();
  const std::string notice = "70\u00A0x\u00A020";
  tmux_->start(dir_.path(), "./lobby lathe 4", 70, 20);
  tmux_->wait_for_text(notice);
  // The message for return code 4 waits for any key: a key typed blind
  // does not take it away.
  tmux_->type("2");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tmux_->resize(80, 25);
  tmux_->wait_for_text(launcher(60, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(tmux_->row(22).find(launcher(60, 4)), std::string::npos) << tmux_->screen();

  // Esc does: the message is gone when the screen comes back.
  tmux_->resize(70, 20);
  tmux_->wait_for_text(notice);
  tmux_->keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tmux_->resize(80, 25);
  wait_for_main_menu();
  EXPECT_EQ(tmux_->row(22).find(launcher(60, 4)), std::string::npos) << tmux_->screen();

  // 2 typed blind in the main menu does not open the milling sub-menu.
  tmux_->resize(70, 20);
  tmux_->wait_for_text(notice);
  tmux_->type("2");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tmux_->resize(80, 25);
  wait_for_main_menu();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux_->screen().find(launcher(64, 3)), std::string::npos) << tmux_->screen();
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

}  // namespace
