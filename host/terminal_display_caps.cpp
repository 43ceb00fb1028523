// Reads the control sequences of a terminal type from terminfo. This is the
// only file that includes <term.h>: its capability macros (columns, lines,
// clear_screen ...) would clash with ordinary names elsewhere.
#include "terminal_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <term.h>

namespace host {
namespace {

// Terminal colour numbers (ANSI order) of the PC colours 0..7.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string cap_string(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return strip_padding(s);
}

std::string cap_param(const std::string& format, int p1, int p2 = 0) {
  if (format.empty()) return {};
  char* s = tiparm(format.c_str(), p1, p2);
  return s ? strip_padding(s) : std::string();
}

// setupterm changes the library's current terminal: this keeps the one
// that was current (another user's) and frees ours again.
class ScopedTerminal {
 public:
  explicit ScopedTerminal(const std::string& name) {
    previous_ = set_curterm(nullptr);
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ok_ = setupterm(name.c_str(), null_fd >= 0 ? null_fd : STDERR_FILENO, &error_) == 0;
    if (null_fd >= 0) ::close(null_fd);
  }
  ~ScopedTerminal() {
    TERMINAL* mine = set_curterm(previous_);
    if (mine != nullptr && mine != previous_) del_curterm(mine);
  }
  ScopedTerminal(const ScopedTerminal&) = delete;
  ScopedTerminal& operator=(const ScopedTerminal&) = delete;
  bool ok() const { return ok_; }
  // Refused because the type is a printing terminal (setupterm's error 1
  // on failure; 0 is an unknown type, -1 no terminfo database).
  bool printer() const { return !ok_ && error_ == 1; }

 private:
  TERMINAL* previous_ = nullptr;
  bool ok_ = false;
  int error_ = 0;
};

}  // namespace

std::string strip_padding(std::string_view sequence) {
  std::string out;
  out.reserve(sequence.size());
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] == '$' && i + 1 < sequence.size() && sequence[i + 1] == '<') {
      std::size_t end = sequence.find('>', i + 2);
      if (end != std::string_view::npos) {
        std::string_view inside = sequence.substr(i + 2, end - i - 2);
        if (!inside.empty() &&
            inside.find_first_not_of("0123456789.*/") == std::string_view::npos) {
          i = end;
          continue;
        }
      }
    }
    out += sequence[i];
  }
  return out;
}

TerminalType TerminalCaps::type_of(const char* term_name) {
  if (term_name == nullptr || *term_name == '\0') return TerminalType::unset;
  ScopedTerminal terminal(term_name);
  // A type terminfo does not know is taken for an ANSI terminal; one it
  // knows must be able to move the cursor (not "dumb", not a printer).
  if (!terminal.ok()) return terminal.printer() ? TerminalType::cannot_address : TerminalType::usable;
  return cap_string("cup").empty() ? TerminalType::cannot_address : TerminalType::usable;
}

TerminalType terminal_type() { return TerminalCaps::type_of(std::getenv("TERM")); }

std::string terminal_type_name() {
  const char* term = std::getenv("TERM");
  return term ? term : "";
}

std::optional<TerminalCaps> TerminalCaps::from_terminfo(const std::string& term_name) {
  if (term_name.empty()) return std::nullopt;
  ScopedTerminal terminal(term_name);
  if (!terminal.ok()) return std::nullopt;

  TerminalCaps caps;
  caps.name = term_name;
  std::string cup = cap_string("cup");
  if (cup.empty()) return std::nullopt;
  caps.goto_table.reserve(VIDEO_COLUMNS * VIDEO_ROWS);
  for (int y = 0; y < VIDEO_ROWS; ++y) {
    for (int x = 0; x < VIDEO_COLUMNS; ++x) caps.goto_table.push_back(cap_param(cup, y, x));
  }

  caps.auto_wrap = tigetflag("am") > 0;
  caps.wrap_glitch = tigetflag("xenl") > 0;
  caps.clear_all = cap_string("clear");
  if (caps.clear_all.empty()) caps.clear_all = caps.goto_cell(0, 0) + cap_string("ed");
  caps.attrs_off = cap_string("sgr0");
  caps.colours_off = cap_string("op");
  caps.bold_on = cap_string("bold");
  caps.blink_on = cap_string("blink");
  caps.reverse_on = cap_string("rev");
  caps.underline_on = cap_string("smul");

  // Colours by setaf/setab (ANSI order), else setf/setb (PC order).
  int colours = tigetnum("colors");
  std::string setaf = cap_string("setaf"), setab = cap_string("setab");
  bool ansi_order = !setaf.empty() && !setab.empty();
  if (!ansi_order) {
    setaf = cap_string("setf");
    setab = cap_string("setb");
  }
  if (colours >= 8 && !setaf.empty() && !setab.empty()) {
    caps.colours = colours >= 16 ? 16 : 8;
    for (int c = 0; c < 16; ++c) {
      int base = ansi_order ? kAnsiOfPc[c & 7] : (c & 7);
      int number = caps.colours == 16 && c >= 8 ? base + 8 : base;
      caps.fg[c] = cap_param(setaf, number);
      caps.bg[c] = cap_param(setab, number);
    }
  }

  caps.cursor_hide = cap_string("civis");
  caps.cursor_show = cap_string("cnorm");
  caps.cursor_show_block = cap_string("cvvis");
  std::string ss = cap_string("Ss");
  if (!ss.empty()) {
    // Blinking, as the PC's cursor.
    caps.shape_block = cap_param(ss, 1);
    caps.shape_underline = cap_param(ss, 3);
    caps.shape_reset = cap_string("Se");
    if (caps.shape_reset.empty()) caps.shape_reset = cap_param(ss, 0);
  }
  caps.alt_screen_on = cap_string("smcup");
  caps.alt_screen_off = cap_string("rmcup");
  caps.wrap_off = cap_string("rmam");
  caps.wrap_on = cap_string("smam");
  return caps;
}

TerminalCaps TerminalCaps::ansi() {
  TerminalCaps caps;
  caps.name = "ansi (built in)";
  caps.colours = 16;
  caps.auto_wrap = true;
  caps.wrap_glitch = true;
  caps.clear_all = "\x1b[H\x1b[2J";
  caps.attrs_off = "\x1b[m";
  caps.colours_off = "\x1b[39;49m";
  caps.bold_on = "\x1b[1m";
  caps.blink_on = "\x1b[5m";
  caps.reverse_on = "\x1b[7m";
  caps.underline_on = "\x1b[4m";
  for (int c = 0; c < 16; ++c) {
    int base = kAnsiOfPc[c & 7];
    caps.fg[c] = "\x1b[" + std::to_string((c >= 8 ? 90 : 30) + base) + "m";
    caps.bg[c] = "\x1b[" + std::to_string((c >= 8 ? 100 : 40) + base) + "m";
  }
  caps.cursor_hide = "\x1b[?25l";
  caps.cursor_show = "\x1b[?25h";
  caps.shape_block = "\x1b[1 q";
  caps.shape_underline = "\x1b[3 q";
  caps.shape_reset = "\x1b[0 q";
  caps.alt_screen_on = "\x1b[?1049h";
  caps.alt_screen_off = "\x1b[?1049l";
  caps.wrap_off = "\x1b[?7l";
  caps.wrap_on = "\x1b[?7h";
  caps.goto_table.reserve(VIDEO_COLUMNS * VIDEO_ROWS);
  for (int y = 0; y < VIDEO_ROWS; ++y) {
    for (int x = 0; x < VIDEO_COLUMNS; ++x) {
      caps.goto_table.push_back("\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H");
    }
  }
  return caps;
}

}  // namespace host
