#include "host/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/dospath.h"
#include "record_lock.h"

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

// ---- naming, locks and left-overs -----------------------------------------

namespace {

constexpr std::string_view RANDOM_PART = "XXXXXX";

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How long making a temporary waits for a program that is just looking at
// it (it holds its lock for a moment only).
constexpr int HOLD_WAIT_MS = 2000;

}  // namespace

std::string temp_file_pattern(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  return dir + "." + base + "." + std::string(RANDOM_PART);
}

bool is_temp_file_name(std::string_view name) {
  // "." + at least one character of the target's name + "." + six.
  const size_t random = RANDOM_PART.size();
  if (name.size() < random + 3 || name[0] != '.' || name[name.size() - random - 1] != '.') return false;
  for (char c : name.substr(name.size() - random)) {
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

int temp_file_hold(int fd, const std::string& host_path) {
  const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lock_fd < 0) return -1;
  const int r = lock_descriptor(lock_fd, true, HOLD_WAIT_MS);
  struct stat open_file, at_path;
  if ((r != 0 && r != ENOLCK) || ::fstat(fd, &open_file) != 0 || ::lstat(host_path.c_str(), &at_path) != 0 ||
      !same_file(open_file, at_path)) {
    ::close(lock_fd);
    errno = ENOENT;
    return -1;
  }
  return lock_fd;
}

void temp_file_release(int lock_fd) {
  if (lock_fd >= 0) ::close(lock_fd);
}

int temp_files_remove_stale(std::string_view dos_directory) {
  const std::string dir = host_path(dos_directory);
  if (dir.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const struct dirent* e = ::readdir(d)) {
    if (!is_temp_file_name(e->d_name)) continue;
    const std::string path = (dir.back() == '/' ? dir : dir + "/") + e->d_name;
    // Only plain files are opened: opening a device can do things.
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, now;
    // A writer holds its lock from the creation to the end: a lock that
    // can be taken means nobody writes the file. While this lock is held no
    // writer can take its own, so the file checked is the file removed.
    if (::fstat(fd, &opened) == 0 && same_file(opened, named) && lock_descriptor(fd, false, 0) == 0 &&
        ::lstat(path.c_str(), &now) == 0 && same_file(now, opened) && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

}  // namespace host
