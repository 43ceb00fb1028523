// Whole-file replacement: a temporary beside the target, synced and renamed
// over it.
#include "host/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "file_support.h"
#include "host/dospath.h"
#include "host/temp_files.h"
#include "io_call.h"

namespace host {
namespace {

// Follows path's links where that is allowed (see replace_file.h); st is
// the target's status (all zero when there is none yet). 0, or an errno.
int follow_links(std::string& path, struct stat& st) {
  // Each link on the way is checked: one that another user made is
  // followed only when that user owns the file it leads to (and so could
  // have written it anyway).
  std::vector<uid_t> owners;
  for (int hops = 0;; ++hops) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      st = {};  // nothing there: a new file
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == 40) return ELOOP;
    owners.push_back(st.st_uid);
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return ENOENT;
    path = link[0] == '/' ? link : directory_of(path) + "/" + link;
  }
  const uid_t me = ::geteuid();
  for (const uid_t owner : owners) {
    const bool owns_target = st.st_mode != 0 && owner == st.st_uid;
    if (owner != me && owner != 0 && !owns_target) return EACCES;
  }
  return 0;
}

}  // namespace

ReplaceFile::ReplaceFile(std::string_view target_dos_path) {
  target_ = host_path(target_dos_path);
  if (target_.empty()) {
    error_ = ENOENT;
    return;
  }
  // A link is followed (when it may be): the file it names gets the new
  // contents, and the link stays a link.
  struct stat st;
  error_ = follow_links(target_, st);
  if (error_) return;
  if (st.st_mode != 0 && !S_ISREG(st.st_mode)) {
    // A device takes the new contents as they come; nothing else that is
    // not a plain file can be replaced without destroying it.
    // (A directory is left to the rename, which cannot replace it.)
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      open_device();
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      error_ = EINVAL;
      return;
    }
  }
  error_ = planned_fault(FaultOp::create, EACCES, Access::open, target_);
  if (error_) return;
  open_temporary();
}

void ReplaceFile::open_temporary() {
  // A hidden name beside the target: the rename then stays on one file
  // system, and directory listings do not show the file.
  const std::string pattern = temp_file_pattern(target_);
  std::string name;
  int fd;
  for (int attempt = 1;; ++attempt) {
    fd = system_call(Access::open, target_, error_, [&] {
      name = pattern;
      return mkostemp(name.data(), O_CLOEXEC);
    });
    if (fd < 0) return;
    // Locked from now until the commit or the abort.
    temp_lock_ = temp_file_hold(fd, name);
    if (temp_lock_ >= 0) break;
    const int lost = errno;
    ::close(fd);
    if (attempt == 5) {
      error_ = lost;
      return;
    }
  }
  temp_ = name;
  temp_slot_ = temp_file_register(temp_.c_str());
  file_ = File::adopt(fd, temp_);
}

void ReplaceFile::open_device() {
  // Not blocking while opening, in case the device was changed for a pipe
  // in the meantime; a terminal does not become the controlling one.
  const int fd = system_call(Access::open, target_, error_, [&] {
    return ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    error_ = EINVAL;
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  device_ = true;
  file_ = File::adopt(fd, target_);
}

ReplaceFile::~ReplaceFile() {
  if (!done_) abort();
}

void ReplaceFile::abort() {
  if (device_) {
    file_.discard();  // what is still buffered never reaches the device
  } else {
    file_.close();
  }
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_file_unregister(temp_slot_);
  temp_slot_ = -1;
  temp_file_release(temp_lock_);
  temp_lock_ = -1;
  temp_.clear();
  done_ = true;
}

int ReplaceFile::commit_device() {
  // Written in place: what the device took is all there is to make.
  done_ = true;
  int err = 0;
  if (!file_.flush()) err = file_.error() ? file_.error() : EIO;
  if (!err && ::fdatasync(file_.fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
  if (!file_.close() && !err) err = file_.error() ? file_.error() : EIO;
  error_ = err;
  return err;
}

int ReplaceFile::commit() {
  if (device_ && !done_) return commit_device();
  if (done_ || temp_.empty()) return error_ ? error_ : EBADF;
  int err = 0;
  if (file_.failed() || !file_.sync()) err = file_.error() ? file_.error() : EIO;
  mode_t mask = ::umask(0);
  ::umask(mask);
  // A new file gets the usual mode; a file rewritten keeps its permissions
  // (not its set-id bits), and its owner and group where we may set them
  // (a file an administrator rewrites keeps its owner). Where the group
  // cannot be kept, the old group's permissions are not handed to ours
  // beyond what a new file of ours would get.
  mode_t mode = 0666 & ~mask;
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      err = err ? err : EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
      err = err ? err : EINVAL;  // something else took the file's place meanwhile
    } else if (!err) {
      mode = st.st_mode & 0777;
      if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        if (::fchown(file_.fd_, st.st_uid, st.st_gid) != 0) {
          [[maybe_unused]] int ignored = ::fchown(file_.fd_, static_cast<uid_t>(-1), st.st_gid);
        }
      }
      struct stat now;
      if (::fstat(file_.fd_, &now) != 0 || now.st_gid != st.st_gid) mode &= ~mask;
    }
  } else if (errno != ENOENT && !err) {
    err = errno;
  }
  if (!err && ::fchmod(file_.fd_, mode) != 0) err = errno;
  if (!file_.close() && !err) err = file_.error() ? file_.error() : EIO;
  if (!err) err = planned_fault(FaultOp::rename, EACCES);
  if (!err && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    error_ = err;
    abort();
    return err;
  }
  temp_file_unregister(temp_slot_);
  temp_slot_ = -1;
  temp_.clear();
  done_ = true;
  sync_directory(directory_of(target_));
  // The new file is in place: its lock goes only now, so a program that
  // waits for the file's lock finds the complete file.
  temp_file_release(temp_lock_);
  temp_lock_ = -1;
  return 0;
}

}  // namespace host
