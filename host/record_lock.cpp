#include "record_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "host/file.h"

namespace host {
namespace {

// Set once a kernel refused open file description locks.
std::atomic<bool> g_classic_locks{false};

int set_lock(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
  fl.l_pid = 0;
  if (!g_classic_locks.load(std::memory_order_relaxed)) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINVAL) return errno;
    g_classic_locks.store(true, std::memory_order_relaxed);
  }
  return ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

void pause_for(std::chrono::nanoseconds d) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(d.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(d.count() % 1000000000);
  ::nanosleep(&ts, nullptr);
}

}  // namespace

int lock_descriptor(int fd, bool exclusive, int wait_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  // The holder of a lock keeps it for the few milliseconds one change
  // takes: look again soon, then less often.
  std::chrono::nanoseconds pause = std::chrono::microseconds(200);
  for (;;) {
    const int r = set_lock(fd, exclusive ? F_WRLCK : F_RDLCK);
    if (r == 0) return 0;
    if (r == EINTR) continue;
    if (r == ENOLCK || r == EOPNOTSUPP || r == ENOSYS) return ENOLCK;
    if (r != EAGAIN && r != EACCES) return r;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return EAGAIN;
    pause_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min<std::chrono::nanoseconds>(pause * 2, std::chrono::milliseconds(5));
  }
}

void unlock_descriptor(int fd) { set_lock(fd, F_UNLCK); }

// ---- File's locks ---------------------------------------------------------

int File::lock(LockKind kind, int wait_ms) {
  if (fd_ < 0) return EBADF;
  if (writing_ && !flush_write_buffer()) return error_ ? error_ : EIO;
  // What was read ahead may be stale once another program could write.
  drop_read_buffer();
  return lock_descriptor(fd_, kind == LockKind::exclusive, wait_ms);
}

bool File::unlock() {
  if (fd_ < 0) return false;
  const bool ok = !writing_ || flush_write_buffer();
  unlock_descriptor(fd_);
  return ok;
}

bool File::is_at_path() {
  if (fd_ < 0) return false;
  struct stat open_file, at_path;
  if (::fstat(fd_, &open_file) != 0 || ::stat(path_.c_str(), &at_path) != 0) return false;
  return open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

}  // namespace host
