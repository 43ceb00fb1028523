#include "host/file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/dospath.h"
#include "host/critical_error.h"
#include "host/fault.h"
#include "host/temp_files.h"

namespace host {
namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;
// Read-ahead after a seek: random access (language texts, record files)
// reads little at each place, so it starts small and doubles while the
// reading goes on in order.
constexpr size_t FIRST_FILL_SIZE = 4 * 1024;

File* g_open_files = nullptr;  // head of the list of open files

int open_flags(Mode mode) {
  switch (mode) {
    case Mode::read: return O_RDONLY;
    case Mode::write: return O_WRONLY | O_CREAT | O_TRUNC;
    case Mode::append: return O_WRONLY | O_CREAT | O_APPEND;
    case Mode::update: return O_RDWR;
    case Mode::create_update: return O_RDWR | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

bool creates(Mode mode) { return mode != Mode::read && mode != Mode::update; }

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.regular = S_ISREG(st.st_mode);
  return s;
}

// copy_file_range errors that mean "not here" rather than "failed": the
// files are on different file systems, one is no regular file, the kernel
// or the file system has no such call, the target is opened for appending.
bool kernel_copy_refused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EBADF || error == EPERM || error == ETXTBSY || error == EOVERFLOW;
}

void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// ---- File -------------------------------------------------------------

File::~File() { close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  close();
  fd_ = other.fd_;
  error_ = other.error_;
  failed_ = other.failed_;
  writing_ = other.writing_;
  path_ = std::move(other.path_);
  buf_ = std::move(other.buf_);
  rpos_ = other.rpos_;
  rlen_ = other.rlen_;
  wlen_ = other.wlen_;
  buf_origin_ = other.buf_origin_;
  if (fd_ >= 0) {
    // take other's place in the list of open files
    prev_ = other.prev_;
    next_ = other.next_;
    if (prev_) prev_->next_ = this; else g_open_files = this;
    if (next_) next_->prev_ = this;
  }
  other.fd_ = -1;
  other.prev_ = other.next_ = nullptr;
  other.rpos_ = other.rlen_ = other.wlen_ = 0;
  return *this;
}

File File::open(std::string_view dos_path, Mode mode) {
  std::string path = host_path(dos_path);
  if (path.empty()) {
    File f;
    f.error_ = ENOENT;
    f.path_ = std::string(dos_path);
    return f;
  }
  return open_host(path, mode);
}

File File::open_host(const std::string& host_path, Mode mode) {
  File f;
  f.path_ = host_path;
  while (creates(mode) && fault_hit(FaultOp::create)) {
    f.error_ = fault_error(FaultOp::create, EACCES);
    if (!critical_error_retry(f.error_, Access::open, host_path)) return f;
  }
  int fd;
  do {
    fd = ::open(host_path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
  } while (fd < 0 && (errno == EINTR || critical_error_retry(errno, Access::open, host_path)));
  if (fd < 0) {
    f.error_ = errno;
    return f;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    f.error_ = EISDIR;
    return f;
  }
  File opened = adopt(fd, host_path);
  if (mode == Mode::append) {
    off_t end = lseek(fd, 0, SEEK_END);
    opened.buf_origin_ = end < 0 ? 0 : end;
  }
  return opened;
}

File File::adopt(int fd, const std::string& host_path) {
  File f;
  f.path_ = host_path;
  f.fd_ = fd;
  f.buf_ = std::make_unique<char[]>(BUFFER_SIZE);
  f.next_ = g_open_files;
  if (g_open_files) g_open_files->prev_ = &f;
  g_open_files = &f;
  return f;
}

File File::standard_input() {
  int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    File f;
    f.path_ = "<stdin>";
    f.error_ = errno;
    return f;
  }
  return adopt(fd, "<stdin>");
}

void File::release() {
  if (prev_) prev_->next_ = next_; else if (g_open_files == this) g_open_files = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

int File::get_slow() {
  if (fd_ < 0) return -1;
  if (writing_ && !flush_write_buffer()) return -1;
  if (rlen_ > 0) {  // buffer used up: move on
    buf_origin_ += static_cast<int64_t>(rlen_);
    rpos_ = rlen_ = 0;
  }
  const size_t want = fill_size_ == 0 ? BUFFER_SIZE : fill_size_;
  fill_size_ = std::min(BUFFER_SIZE, want * 2);
  ssize_t n;
  do {
    n = ::read(fd_, buf_.get(), want);
  } while (n < 0 && (errno == EINTR || critical_error_retry(errno, Access::read, path_)));
  if (n <= 0) {
    if (n < 0) error_ = errno;
    return -1;
  }
  rlen_ = static_cast<size_t>(n);
  rpos_ = 1;
  return static_cast<unsigned char>(buf_[0]);
}

size_t File::read(void* buffer, size_t n) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (rpos_ < rlen_) {
      size_t take = std::min(n - done, rlen_ - rpos_);
      std::memcpy(out + done, buf_.get() + rpos_, take);
      rpos_ += take;
      done += take;
      continue;
    }
    if (n - done >= BUFFER_SIZE && !writing_) {
      // A large request goes straight to the caller's buffer.
      if (rlen_ > 0) {
        buf_origin_ += static_cast<int64_t>(rlen_);
        rpos_ = rlen_ = 0;
      }
      ssize_t got;
      do {
        got = ::read(fd_, out + done, n - done);
      } while (got < 0 && (errno == EINTR || critical_error_retry(errno, Access::read, path_)));
      if (got <= 0) {
        if (got < 0) error_ = errno;
        break;
      }
      buf_origin_ += got;
      done += static_cast<size_t>(got);
      continue;
    }
    int c = get_slow();
    if (c < 0) break;
    out[done++] = static_cast<char>(c);
  }
  return done;
}

void File::drop_read_buffer() {
  if (rlen_ == 0) return;
  int64_t pos = buf_origin_ + static_cast<int64_t>(rpos_);
  lseek(fd_, pos, SEEK_SET);
  buf_origin_ = pos;
  rpos_ = rlen_ = 0;
}

bool File::flush_write_buffer() {
  size_t done = 0;
  while (done < wlen_) {
    ssize_t n = ::write(fd_, buf_.get() + done, wlen_ - done);
    if (n < 0) {
      if (errno == EINTR || critical_error_retry(errno, Access::write, path_)) continue;
      error_ = errno;
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  buf_origin_ += static_cast<int64_t>(done);
  bool ok = done == wlen_;
  wlen_ = 0;
  writing_ = false;
  return ok;
}

bool File::write(const void* data, size_t n) {
  if (fd_ < 0) return false;
  while (fault_hit(FaultOp::write)) {
    error_ = fault_error(FaultOp::write, ENOSPC);
    if (!critical_error_retry(error_, Access::write, path_)) {
      failed_ = true;
      return false;
    }
  }
  if (failed_) return false;
  if (!writing_) {
    drop_read_buffer();
    writing_ = true;
  }
  const char* in = static_cast<const char*>(data);
  while (n > 0) {
    size_t take = std::min(n, BUFFER_SIZE - wlen_);
    std::memcpy(buf_.get() + wlen_, in, take);
    wlen_ += take;
    in += take;
    n -= take;
    if (wlen_ == BUFFER_SIZE) {
      if (!flush_write_buffer()) return false;
      writing_ = true;
    }
  }
  return true;
}

bool File::seek(int64_t position) {
  if (fd_ < 0 || position < 0) return false;
  if (writing_ && !flush_write_buffer()) return false;
  if (rlen_ > 0 && position >= buf_origin_ &&
      position <= buf_origin_ + static_cast<int64_t>(rlen_)) {
    rpos_ = static_cast<size_t>(position - buf_origin_);  // inside the buffer
    return true;
  }
  rpos_ = rlen_ = 0;
  fill_size_ = FIRST_FILL_SIZE;
  if (lseek(fd_, position, SEEK_SET) < 0) {
    error_ = errno;
    return false;
  }
  buf_origin_ = position;
  return true;
}

int64_t File::tell() const {
  if (fd_ < 0) return -1;
  if (writing_) return buf_origin_ + static_cast<int64_t>(wlen_);
  return buf_origin_ + static_cast<int64_t>(rpos_);
}

int64_t File::size() {
  if (fd_ < 0) return -1;
  if (writing_ && !flush_write_buffer()) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::stamp(FileStamp& out) {
  if (fd_ < 0) return false;
  if (writing_ && !flush_write_buffer()) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    error_ = errno;
    return false;
  }
  out = stamp_of(st);
  return true;
}

bool File::flush() {
  if (fd_ < 0) return false;
  while (fault_hit(FaultOp::flush)) {
    error_ = fault_error(FaultOp::flush, EIO);
    if (!critical_error_retry(error_, Access::write, path_)) {
      failed_ = true;
      return false;
    }
  }
  if (writing_ && !flush_write_buffer()) return false;
  return !failed_;
}

bool File::sync() {
  if (!flush()) return false;
  int synced;
  do {
    synced = ::fdatasync(fd_);
  } while (synced != 0 && (errno == EINTR || critical_error_retry(errno, Access::write, path_)));
  if (synced != 0) {
    error_ = errno;
    failed_ = true;
    return false;
  }
  return true;
}

bool File::start_writeback() {
  if (fd_ < 0) return false;
  if (writing_ && !flush_write_buffer()) return false;
  return ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

void File::discard() {
  wlen_ = 0;
  writing_ = false;
  close();
}

bool File::close() {
  if (fd_ < 0) return !failed_;
  bool ok = true;
  if (writing_ || wlen_ > 0) ok = flush();
  if (::close(fd_) != 0 && ok) {
    error_ = errno;
    failed_ = true;
    ok = false;
  }
  fd_ = -1;
  release();
  buf_.reset();
  rpos_ = rlen_ = wlen_ = 0;
  writing_ = false;
  return ok && !failed_;
}

void File::close_all() {
  while (g_open_files) g_open_files->close();
}

bool copy_range(File& from, int64_t offset, uint64_t length, File& to) {
  if (from.fd_ < 0 || to.fd_ < 0 || offset < 0) return false;
  while (fault_hit(FaultOp::write)) {
    to.error_ = fault_error(FaultOp::write, ENOSPC);
    if (!critical_error_retry(to.error_, Access::write, to.path_)) {
      to.failed_ = true;
      return false;
    }
  }
  if (to.failed_) return false;
  // The system must see what either file still buffers: from's writes so
  // that they are copied, to's so that the copy lands after them. to's
  // descriptor is then at its position, where the copy writes; from is
  // read at an offset of its own, so its descriptor and buffer stay valid.
  if (from.writing_ && !from.flush_write_buffer()) return false;
  if (to.writing_ && !to.flush_write_buffer()) return false;
  to.drop_read_buffer();
  off_t in = static_cast<off_t>(offset);
  uint64_t left = length;
  bool in_kernel = true;
  constexpr uint64_t MOST_AT_ONCE = uint64_t{1} << 30;
  while (left > 0) {
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(from.fd_, &in, to.fd_, nullptr, std::min(left, MOST_AT_ONCE), 0);
      if (n > 0) {
        to.buf_origin_ += n;
        left -= static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) break;  // from ends before the range does
      if (errno == EINTR) continue;
      if (kernel_copy_refused(errno)) {
        in_kernel = false;
        continue;
      }
      if (critical_error_retry(errno, Access::write, to.path_)) continue;
      to.error_ = errno;
      to.failed_ = true;
      return false;
    }
    // Through to's buffer, which is empty now.
    const ssize_t got = ::pread(from.fd_, to.buf_.get(), static_cast<size_t>(std::min<uint64_t>(left, BUFFER_SIZE)), in);
    if (got < 0) {
      if (errno == EINTR || critical_error_retry(errno, Access::read, from.path_)) continue;
      from.error_ = errno;
      return false;
    }
    if (got == 0) break;
    size_t done = 0;
    while (done < static_cast<size_t>(got)) {
      const ssize_t n = ::write(to.fd_, to.buf_.get() + done, static_cast<size_t>(got) - done);
      if (n < 0) {
        if (errno == EINTR || critical_error_retry(errno, Access::write, to.path_)) continue;
        to.error_ = errno;
        to.failed_ = true;
        to.buf_origin_ += static_cast<int64_t>(done);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    to.buf_origin_ += got;
    in += got;
    left -= static_cast<uint64_t>(got);
  }
  return left == 0;
}

// ---- text mode ----------------------------------------------------------

int TextReader::get() {
  if (ended_) return -1;
  int c = file_.get();
  if (c == 0x1A || c < 0) {
    ended_ = true;
    return -1;
  }
  if (c == '\r' && file_.peek() == '\n') {
    file_.get();
    if (crlf_ < 0) crlf_ = 1;
    return '\n';
  }
  if (c == '\n' && crlf_ < 0) crlf_ = 0;
  return c;
}

bool TextReader::read_piece(std::string& out, size_t max) {
  out.clear();
  while (out.size() < max) {
    int c = get();
    if (c < 0) break;
    out.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !out.empty();
}

size_t TextReader::read(char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    int c = get();
    if (c < 0) break;
    out[done++] = static_cast<char>(c);
  }
  return done;
}

bool TextWriter::write(std::string_view text) {
  if (!crlf_) return file_.write(text);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (!file_.write(text.substr(start, i - start)) || !file_.write("\r\n", 2)) return false;
    start = i + 1;
  }
  return file_.write(text.substr(start));
}

// ---- file system ------------------------------------------------------

bool file_exists(std::string_view dos_path) {
  std::string p = host_path(dos_path);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directory_exists(std::string_view dos_path) {
  std::string p = host_path(dos_path);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_stamp(std::string_view dos_path, FileStamp& out, int* error) {
  std::string p = host_path(dos_path);
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) {
    if (error) *error = p.empty() ? ENOENT : errno;
    return false;
  }
  out = stamp_of(st);
  return true;
}

int file_remove(std::string_view dos_path) {
  if (fault_hit(FaultOp::remove)) return EACCES;
  std::string p = host_path(dos_path);
  if (p.empty()) return ENOENT;
  return ::unlink(p.c_str()) == 0 ? 0 : errno;
}

int file_rename(std::string_view from_dos, std::string_view to_dos) {
  if (fault_hit(FaultOp::rename)) return EACCES;
  std::string from = host_path(from_dos);
  std::string to = host_path(to_dos);
  if (from.empty() || to.empty()) return ENOENT;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  sync_directory(directory_of(to));
  return 0;
}

// ---- ReplaceFile ------------------------------------------------------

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
  while (fault_hit(FaultOp::create)) {
    error_ = fault_error(FaultOp::create, EACCES);
    if (!critical_error_retry(error_, Access::open, target_)) return;
    error_ = 0;
  }
  // A hidden name beside the target: the rename then stays on one file
  // system, and directory listings do not show the file.
  const std::string pattern = temp_file_pattern(target_);
  std::string name;
  int fd;
  for (int attempt = 1;; ++attempt) {
    do {
      name = pattern;
      fd = mkostemp(name.data(), O_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || critical_error_retry(errno, Access::open, target_)));
    if (fd < 0) {
      error_ = errno;
      return;
    }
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

int ReplaceFile::follow_links(std::string& path, struct stat& st) {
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

void ReplaceFile::open_device() {
  // Not blocking while opening, in case the device was changed for a pipe
  // in the meantime; a terminal does not become the controlling one.
  int fd;
  do {
    fd = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && (errno == EINTR || critical_error_retry(errno, Access::open, target_)));
  if (fd < 0) {
    error_ = errno;
    return;
  }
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

int ReplaceFile::commit() {
  if (device_ && !done_) {
    // Written in place: what the device took is all there is to make.
    done_ = true;
    int err = 0;
    if (!file_.flush()) err = file_.error() ? file_.error() : EIO;
    if (!err && ::fdatasync(file_.fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
    if (!file_.close() && !err) err = file_.error() ? file_.error() : EIO;
    error_ = err;
    return err;
  }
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
  if (!err && fault_hit(FaultOp::rename)) err = EACCES;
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
