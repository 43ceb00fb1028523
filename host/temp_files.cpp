#include "host/temp_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// A few at a time are ever open; a fixed table keeps the signal handler
// free of allocation and locks.
constexpr int SLOTS = 16;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
Slot g_slots[SLOTS];

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[NSIG];
std::atomic<bool> g_installed{false};

void on_end(int sig) {
  const int saved_errno = errno;
  temp_files_remove_all();
  // The signal takes its course with the handler that was there before.
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void install_handlers() {
  if (g_installed.exchange(true)) return;
  for (int sig : END_SIGNALS) {
    struct sigaction current;
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // A signal the program was started to ignore (nohup) stays ignored.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    g_previous[sig] = current;
    struct sigaction sa = {};
    sa.sa_handler = on_end;
    sa.sa_flags = SA_RESTART;
    sigfillset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

int temp_file_register(const char* host_path) {
  const size_t length = std::strlen(host_path);
  if (length >= PATH_MAX) return -1;
  install_handlers();
  for (int i = 0; i < SLOTS; ++i) {
    Slot& s = g_slots[i];
    if (s.used.load(std::memory_order_acquire)) continue;
    std::memcpy(s.path, host_path, length + 1);
    s.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void temp_file_unregister(int slot) {
  if (slot >= 0 && slot < SLOTS) g_slots[slot].used.store(false, std::memory_order_release);
}

void temp_files_remove_all() {
  for (Slot& s : g_slots)
    if (s.used.exchange(false, std::memory_order_acq_rel) && ::unlink(s.path) != 0 && errno == EISDIR)
      ::rmdir(s.path);  // a scratch directory (scratch_dir.h): goes when empty
}

}  // namespace host
