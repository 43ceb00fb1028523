// End-to-end tests run the real programs in a real terminal: a tmux server
// of the test's own (its own socket, never the user's), with one pane of
// 80 x 25 cells, keys sent and the screen read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline constexpr auto TMUX_TIMEOUT = std::chrono::seconds(20);

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a command and gives its standard output.
inline std::string capture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

inline bool have_tmux() {
  int status = -1;
  capture("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TmuxSession {
 public:
  explicit TmuxSession(const std::string& name) {
    static int counter = 0;
    socket_ = "cnc-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // A placeholder session keeps the server up while the options are set.
    tmux("-f /dev/null new-session -d -s keep -x 80 -y 25 'sleep 600'");
    tmux("set-option -g history-limit 0");
  }
  ~TmuxSession() { tmux("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::string tmux(const std::string& args) {
    return capture("tmux -u -L " + socket_ + " " + args + " 2>&1");
  }

  // Starts the command (a shell command line) in the given directory. A
  // shell around it writes its exit status on the screen when it ends and
  // then stays, so the screen can be read (tmux does not always learn the
  // status of a program itself, nor keep the last output of a pane that
  // dies right after it).
  void start(const std::string& dir, const std::string& command, int columns = 80, int rows = 25) {
    const std::string wrapped = command + "; echo \"[exit $?]\"; exec sleep 600";
    tmux("new-session -d -s e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
         shell_quote(dir) + " " + shell_quote("exec sh -c " + shell_quote(wrapped)));
  }
  // The pane gets a new size, as when the user resizes the terminal.
  void resize(int columns, int rows) {
    tmux("resize-window -t e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  // The process of the command: the shell's child.
  pid_t command_pid() {
    std::string shell = info("#{pane_pid}");
    std::string child = capture("pgrep -P " + shell);
    return child.empty() ? 0 : static_cast<pid_t>(std::stol(child));
  }
  // The exit status the shell wrote, once the command has ended.
  std::string exit_status() {
    std::string s = wait_for_text("[exit ");
    size_t at = s.find("[exit ") + 6;
    return s.substr(at, s.find(']', at) - at);
  }

  // Named keys as tmux knows them (Enter, Tab, BTab, Escape, Space, F5) or
  // literal characters.
  void keys(const std::string& keys) { tmux("send-keys -t e2e " + keys); }
  // Characters typed as they are.
  void type(const std::string& text) { tmux("send-keys -t e2e -l " + shell_quote(text)); }

  std::string screen() { return tmux("capture-pane -p -t e2e"); }
  std::string row(int y) {
    std::vector<std::string> rows = lines_of(screen());
    return y < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(y)] : std::string();
  }
  std::string info(const std::string& format) {
    std::string s = tmux("display-message -p -t e2e " + shell_quote(format));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  // Waits until the screen satisfies the condition; the screen then.
  std::string wait_for(const std::function<bool(const std::string&)>& condition, const std::string& what) {
    const auto until = std::chrono::steady_clock::now() + TMUX_TIMEOUT;
    std::string s;
    for (;;) {
      s = screen();
      if (condition(s)) return s;
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ADD_FAILURE() << "timed out waiting for " << what << " (alternate screen "
                  << info("#{alternate_on}") << "); the screen:\n" << s;
    return s;
  }
  std::string wait_for_text(const std::string& text) {
    return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; },
                    "\"" + text + "\"");
  }
  // Waits until every text is on the screen at once.
  std::string wait_for_all(const std::vector<std::string>& texts, const std::string& what) {
    return wait_for(
        [&](const std::string& s) {
          return std::all_of(texts.begin(), texts.end(),
                             [&](const std::string& t) { return s.find(t) != std::string::npos; });
        },
        what);
  }
  // Waits until the terminal's cursor is at (x, y). The programs show the
  // screen when they wait for a key, so the cursor in a field means the
  // field is being edited; keys typed earlier may be dropped, as the mask
  // editor drops keys queued more than 100 ms before it enters a field.
  void wait_for_cursor(int x, int y) {
    const std::string want = std::to_string(x) + " " + std::to_string(y);
    const auto until = std::chrono::steady_clock::now() + TMUX_TIMEOUT;
    std::string at;
    for (;;) {
      at = info("#{cursor_x} #{cursor_y}");
      if (at == want) return;
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "timed out waiting for the cursor at " << want << " (it is at " << at
                  << "); the screen:\n" << screen();
  }

 private:
  std::string socket_;
};

}  // namespace testing_support
