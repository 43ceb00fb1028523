#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/process.h"

namespace host {
namespace {

constexpr int kParts = 2;
constexpr std::size_t kSequenceMax = 512;

// Fixed storage, so that a signal handler can send the bytes.
struct Sequence {
  char bytes[kSequenceMax];
  volatile sig_atomic_t length;
};

Sequence g_enter[kParts];
Sequence g_leave[kParts];

int g_fd = -1;
int g_open_count = 0;
struct termios g_saved;
volatile sig_atomic_t g_active = 0;
unsigned g_activations = 0;

int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

bool g_process_hooks = false;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];

// write() until everything is out; only async-signal-safe calls. With a
// flag given, the write stops (false) as soon as the flag is cleared.
bool write_all(int fd, const char* data, std::size_t size, const volatile sig_atomic_t* while_set = nullptr) {
  while (size > 0) {
    if (while_set && !*while_set) return false;
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

void send(const Sequence& s) {
  if (g_fd >= 0 && s.length > 0) write_all(g_fd, s.bytes, static_cast<std::size_t>(s.length));
}

void store(Sequence& s, std::string_view bytes) {
  s.length = 0;
  std::size_t n = bytes.size() < kSequenceMax ? bytes.size() : kSequenceMax;
  if (n > 0) std::memcpy(s.bytes, bytes.data(), n);
  s.length = static_cast<sig_atomic_t>(n);
}

struct termios raw_modes() {
  struct termios t = g_saved;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

// Gives the terminal back; async-signal-safe, signals blocked by the caller.
void deactivate_now() {
  if (!g_active || g_fd < 0) return;
  g_active = 0;
  for (int part = kParts - 1; part >= 0; --part) send(g_leave[part]);
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

// Blocks the signals whose handlers touch the terminal while the normal
// program path changes its state.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

void wake() {
  if (g_wake[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(g_wake[1], &byte, 1);
    (void)ignored;
  }
}

void on_end_or_crash(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  deactivate_now();
  // The signal takes its course with the handler that was there before.
  ::sigaction(sig, &g_previous[sig], nullptr);
  bool hardware_fault =
      (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info && info->si_code > 0;
  // A fault comes again when the instruction is retried; anything else is
  // sent again, and arrives as soon as this handler returns.
  if (!hardware_fault) ::raise(sig);
  errno = saved_errno;
}

void on_resize(int) {
  int saved_errno = errno;
  g_resized = 1;
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  g_continued = 1;
  wake();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int, siginfo_t*, void*));

void on_stop(int sig, siginfo_t*, void*) {
  int saved_errno = errno;
  deactivate_now();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here
  install(sig, on_stop);
  g_continued = 1;
  wake();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa = {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

void install_simple(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

bool ignored(int sig) {
  struct sigaction current;
  return ::sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

void install_process_hooks() {
  if (g_process_hooks) return;
  g_process_hooks = true;
  for (int sig : kEndSignals) {
    // A signal the program was started to ignore (nohup, background jobs)
    // stays ignored.
    if (ignored(sig)) continue;
    ::sigaction(sig, nullptr, &g_previous[sig]);
    install(sig, on_end_or_crash);
  }
  for (int sig : kCrashSignals) {
    ::sigaction(sig, nullptr, &g_previous[sig]);
    install(sig, on_end_or_crash);
  }
  if (!ignored(SIGTSTP)) install(SIGTSTP, on_stop);
  install_simple(SIGWINCH, on_resize);
  install_simple(SIGCONT, on_continue);
  std::atexit([] { terminal_deactivate(); });
  add_before_exec_hook([] { terminal_deactivate(); });
}

}  // namespace

bool terminal_open(const char* path) {
  if (g_fd >= 0) {
    ++g_open_count;
    return true;
  }
  if (terminal_type() != TerminalType::usable) return false;
  int fd = ::open(path ? path : "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios modes;
  if (!::isatty(fd) || ::tcgetattr(fd, &modes) != 0) {
    ::close(fd);
    return false;
  }
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  {
    SignalBlock block;
    g_saved = modes;
    g_fd = fd;
    g_open_count = 1;
    g_active = 0;
  }
  install_process_hooks();
  return true;
}

void terminal_close() {
  if (g_fd < 0 || g_open_count == 0) return;
  if (--g_open_count > 0) return;
  SignalBlock block;
  deactivate_now();
  ::close(g_fd);
  g_fd = -1;
}

bool terminal_is_open() { return g_fd >= 0; }
int terminal_fd() { return g_fd; }

void terminal_set_sequences(TerminalPart part, std::string_view enter, std::string_view leave) {
  auto index = static_cast<int>(part);
  if (index < 0 || index >= kParts) return;
  SignalBlock block;
  store(g_enter[index], enter);
  store(g_leave[index], leave);
  if (g_active) send(g_enter[index]);
}

void terminal_activate() {
  SignalBlock block;
  if (g_fd < 0 || g_active) return;
  struct termios raw = raw_modes();
  ::tcsetattr(g_fd, TCSANOW, &raw);
  g_active = 1;
  ++g_activations;
  for (int part = 0; part < kParts; ++part) send(g_enter[part]);
}

void terminal_deactivate() {
  SignalBlock block;
  deactivate_now();
}

bool terminal_active() { return g_active != 0; }
unsigned terminal_activations() { return g_activations; }

bool terminal_size(int& columns, int& rows) {
  struct winsize ws = {};
  if (g_fd < 0 || ::ioctl(g_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

int terminal_wakeup_fd() { return g_wake[0]; }

TerminalEvents terminal_take_events() {
  if (g_wake[0] >= 0) {
    char buffer[64];
    while (::read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
  }
  TerminalEvents events;
  SignalBlock block;
  events.resized = g_resized != 0;
  events.continued = g_continued != 0;
  g_resized = 0;
  g_continued = 0;
  // After a stop the shell may have changed the modes behind our back.
  if (events.continued && g_active && g_fd >= 0) {
    struct termios raw = raw_modes();
    ::tcsetattr(g_fd, TCSANOW, &raw);
  }
  return events;
}

bool terminal_write(std::string_view bytes) {
  if (g_fd < 0) return false;
  // When the terminal is given back half-way (SIGTSTP), the rest of the
  // bytes would land on the user's shell screen: they are dropped, and the
  // display draws everything again when it takes the terminal over.
  return write_all(g_fd, bytes.data(), bytes.size(), g_active ? &g_active : nullptr);
}

}  // namespace host
