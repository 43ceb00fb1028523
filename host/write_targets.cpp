#include "host/write_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_support.h"
#include "host/dospath.h"
#include "io_call.h"

namespace host {

PathInfo path_info(std::string_view dos_path) {
  PathInfo info;
  const std::string path = host_path(dos_path);
  if (path.empty()) {
    info.error = ENOENT;
    return info;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    info.error = errno;
    info.kind = errno == ENOENT ? PathKind::missing : PathKind::unreachable;
    return info;
  }
  info.kind = S_ISREG(st.st_mode)   ? PathKind::regular
              : S_ISDIR(st.st_mode) ? PathKind::directory
                                    : PathKind::special;
  info.stamp = stamp_of(st);
  return info;
}

File open_special_for_writing(const std::string& host_path) {
  // O_NONBLOCK: a FIFO without a reader fails with ENXIO at once (no
  // drive that is not ready: the user is not asked to retry).
  int open_error = 0;
  const int fd = system_call_interrupted(
      open_error, [&] { return ::open(host_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    File f;
    f.path_ = host_path;
    f.error_ = open_error;
    return f;
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    // Not what the caller took it for (it changed since it was looked at):
    // a regular file is replaced, not written in place.
    error = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  }
  if (error != 0) {
    ::close(fd);
    File f;
    f.path_ = host_path;
    f.error_ = error;
    return f;
  }
  // Writes to a slow reader wait, as they do on any open file.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return File::adopt(fd, host_path);
}

File standard_output() {
  const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    File f;
    f.path_ = "<stdout>";
    f.error_ = errno;
    return f;
  }
  return File::adopt(fd, "<stdout>");
}

}  // namespace host
