// Files: handles and their buffers, and the file system operations by DOS
// path.
#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_support.h"
#include "host/dospath.h"
#include "io_call.h"

namespace host {

// The part before the last slash: "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so
// the result is never empty for a path with a name in it.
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
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.regular = S_ISREG(st.st_mode);
  return s;
}

// Flushes the directory itself, so that a new or renamed entry reaches the disk and not just the
// file it names. Best effort: a failure here goes unreported, and the caller's rename or mkdir
// still counts as done.
void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;
// Read-ahead after a seek: random access (language texts, record files)
// reads little at each place, so it starts small and doubles while the
// reading goes on in order.
constexpr size_t FIRST_FILL_SIZE = 4 * 1024;

// The links run through the File objects themselves, so a File that changes its address has to
// correct its neighbours, or the head, as the move assignment does.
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

// The modes whose open may make a new file; open_host applies a planned create fault to these
// alone.
bool creates(Mode mode) { return mode != Mode::read && mode != Mode::update; }

// copy_file_range errors that mean "not here" rather than "failed": the
// files are on different file systems, one is no regular file, the kernel
// or the file system has no such call, the target is opened for appending.
bool kernel_copy_refused(int error) {
  // Errors not listed here, such as ENOSPC or EIO, are real failures: copy_range stops at them and
  // marks the target as failed.
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EBADF || error == EPERM || error == ETXTBSY || error == EOVERFLOW;
}

}  // namespace

// ---- File -------------------------------------------------------------

File::~File() { close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

// Closes what this object held first, which writes out its buffer. Error state moves along with
// the descriptor, so a File that failed to open can be returned by value and still tell why.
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
  // Without a descriptor, other's destructor closes nothing; without links or buffered bytes, it
  // leaves the list and the new owner's data alone.
  other.fd_ = -1;
  other.prev_ = other.next_ = nullptr;
  other.rpos_ = other.rlen_ = other.wlen_ = 0;
  return *this;
}

// A path that maps to no host path, such as one on an unmapped drive, gives a closed File with
// ENOENT that keeps the DOS spelling as its path.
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
  if (creates(mode)) {
    f.error_ = planned_fault(FaultOp::create, EACCES, Access::open, host_path);
    if (f.error_) return f;
  }
  const int fd = system_call(Access::open, host_path, f.error_,
                             [&] { return ::open(host_path.c_str(), open_flags(mode) | O_CLOEXEC, 0666); });
  if (fd < 0) return f;
  // The system lets a directory be opened for reading, and only a later read would fail. Turning
  // it away here reports EISDIR at the open.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    f.error_ = EISDIR;
    return f;
  }
  File opened = adopt(fd, host_path);
  // Puts the position at the end, so that tell is right before the first write: 100 bytes in the
  // file give an origin of 100. Where the descriptor cannot seek, as with a pipe, counting starts
  // at 0.
  if (mode == Mode::append) {
    off_t end = lseek(fd, 0, SEEK_END);
    opened.buf_origin_ = end < 0 ? 0 : end;
  }
  return opened;
}

// Takes ownership of fd: close and the destructor close it. The new File goes to the front of the
// open list, which is how close_all finds it.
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
  // A duplicate numbered 3 or higher, so closing this File leaves descriptor 0 open. Both share
  // one file position, however, and bytes read ahead here are gone for other readers of descriptor
  // 0.
  int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    File f;
    f.path_ = "<stdin>";
    f.error_ = errno;
    return f;
  }
  return adopt(fd, "<stdin>");
}

// Unlinks this File from the open list. One that is not in the list has no links and is not the
// head, so nothing changes.
void File::release() {
  if (prev_) prev_->next_ = next_; else if (g_open_files == this) g_open_files = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

// Refills the used-up buffer and returns its first byte, or -1 at the end of the file and on an
// error; only an error sets error_. Pending writes go out first, since both directions share one
// buffer. While reading, buf_origin_ is the file position of buf_[0], and the descriptor stands at
// buf_origin_ + rlen_.
int File::get_slow() {
  if (fd_ < 0) return -1;
  if (writing_ && !flush_write_buffer()) return -1;
  if (rlen_ > 0) {  // buffer used up: move on
    buf_origin_ += static_cast<int64_t>(rlen_);
    rpos_ = rlen_ = 0;
  }
  // After a seek outside the buffer the fills ask for 4, 8, 16, 32 and then 64 KiB. A size of 0
  // means no such seek set it, and the full buffer is used at once.
  const size_t want = fill_size_ == 0 ? BUFFER_SIZE : fill_size_;
  fill_size_ = std::min(BUFFER_SIZE, want * 2);
  int error = 0;
  const ssize_t n = system_call(Access::read, path_, error, [&] { return ::read(fd_, buf_.get(), want); });
  if (n <= 0) {
    if (n < 0) error_ = error;
    return -1;
  }
  rlen_ = static_cast<size_t>(n);
  // The first byte counts as consumed, because it is the return value.
  rpos_ = 1;
  return static_cast<unsigned char>(buf_[0]);
}

std::string_view File::read_ahead() {
  // get_slow consumes the byte it returns; stepping back puts it in the view again. Nothing is
  // consumed here, and the view is empty at the end or on an error. It lasts until the buffer is
  // next refilled or dropped.
  if (rpos_ >= rlen_ && get_slow() >= 0) --rpos_;
  return std::string_view(buf_.get() + rpos_, rlen_ - rpos_);
}

// Returns fewer than n bytes at the end of the file or on an error, which error_ tells apart. With
// 1000 bytes buffered, a request for 100000 copies those and reads the other 99000 straight into
// the caller's memory. A smaller remainder goes through get_slow, whose refill the next round
// copies from.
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
      int error = 0;
      const ssize_t got = system_call(Access::read, path_, error, [&] { return ::read(fd_, out + done, n - done); });
      if (got <= 0) {
        if (got < 0) error_ = error;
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

// Moves the descriptor back from the end of the read-ahead to the logical position. With 4096
// bytes read from 0 and 100 consumed, it stands at 4096 and returns to 100; without this, a
// following write would land at 4096.
void File::drop_read_buffer() {
  if (rlen_ == 0) return;
  int64_t pos = buf_origin_ + static_cast<int64_t>(rpos_);
  lseek(fd_, pos, SEEK_SET);
  buf_origin_ = pos;
  rpos_ = rlen_ = 0;
}

// Writes the buffer out, going on after short writes. The buffer is empty afterwards even on a
// failure: what was not written is lost, failed_ records that, and the position advances only by
// what was written.
bool File::flush_write_buffer() {
  size_t done = 0;
  while (done < wlen_) {
    int error = 0;
    const ssize_t n =
        system_call(Access::write, path_, error, [&] { return ::write(fd_, buf_.get() + done, wlen_ - done); });
    if (n < 0) {
      error_ = error;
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
  if (const int error = planned_fault(FaultOp::write, ENOSPC, Access::write, path_)) {
    error_ = error;
    failed_ = true;
    return false;
  }
  // A failure sticks: once data has been lost, later writes are refused, so the file does not go
  // on with a gap in it.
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
      // The flush has ended write mode; the loop may still put bytes in the buffer, and those must
      // count as pending.
      writing_ = true;
    }
  }
  return true;
}

bool File::seek(int64_t position) {
  if (fd_ < 0 || position < 0) return false;
  if (writing_ && !flush_write_buffer()) return false;
  // The end of the buffer counts as inside: there rpos_ equals rlen_, and the next read refills
  // from where the descriptor already stands. A buffer from 1000 with 500 bytes serves 1000 to
  // 1500 without a system call.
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

// While writing, buf_origin_ is where the buffer will land, so the pending bytes are added;
// otherwise the consumed part of the read buffer is.
int64_t File::tell() const {
  if (fd_ < 0) return -1;
  if (writing_) return buf_origin_ + static_cast<int64_t>(wlen_);
  return buf_origin_ + static_cast<int64_t>(rpos_);
}

int64_t File::size() {
  if (fd_ < 0) return -1;
  // fstat knows nothing of bytes still in the buffer, so they have to go out before it is asked.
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

// Hands buffered bytes to the system, which may still hold them in memory; sync is the call that
// waits for the disk. An earlier failure makes this return false even when nothing is pending.
bool File::flush() {
  if (fd_ < 0) return false;
  if (const int error = planned_fault(FaultOp::flush, EIO, Access::write, path_)) {
    error_ = error;
    failed_ = true;
    return false;
  }
  if (writing_ && !flush_write_buffer()) return false;
  return !failed_;
}

bool File::sync() {
  if (!flush()) return false;
  int error = 0;
  if (system_call(Access::write, path_, error, [&] { return ::fdatasync(fd_); }) != 0) {
    error_ = error;
    failed_ = true;
    return false;
  }
  return true;
}

bool File::start_writeback() {
  if (fd_ < 0) return false;
  if (writing_ && !flush_write_buffer()) return false;
  // Offset 0 with length 0 means the whole file. This starts writing its dirty pages without
  // waiting for them to finish, so success here does not mean that the data is on the disk.
  return ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

// Drops the pending bytes before closing, as close would write them out. What earlier flushes
// wrote stays in the file.
void File::discard() {
  wlen_ = 0;
  writing_ = false;
  close();
}

// The descriptor is given up even when the flush or the close fails. The result covers the whole
// life of the File: false if any write was lost, and the same again on a second call.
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

// Each close takes the head off the list, which ends the loop. The File objects stay with their
// owners, closed.
void File::close_all() {
  while (g_open_files) g_open_files->close();
}

// Copies length bytes from offset in from to the current position of to, in the kernel where it
// can. Returns false when from ends early, though the bytes up to there have been copied; a length
// of 0 succeeds.
bool copy_range(File& from, int64_t offset, uint64_t length, File& to) {
  if (from.fd_ < 0 || to.fd_ < 0 || offset < 0) return false;
  if (const int error = planned_fault(FaultOp::write, ENOSPC, Access::write, to.path_)) {
    to.error_ = error;
    to.failed_ = true;
    return false;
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
    int error = 0;
    if (in_kernel) {
      const ssize_t n = system_call(Access::write, to.path_, error, [&] {
        // The kernel advances in and to's descriptor itself; buf_origin_ and left follow by hand.
        // After a refusal the loop below therefore goes on exactly where the kernel stopped.
        return ::copy_file_range(from.fd_, &in, to.fd_, nullptr, std::min(left, MOST_AT_ONCE), 0);
      });
      if (n > 0) {
        to.buf_origin_ += n;
        left -= static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) break;  // from ends before the range does
      // A refusal is no critical error: nobody was asked about it.
      if (kernel_copy_refused(error)) {
        in_kernel = false;
        continue;
      }
      to.error_ = error;
      to.failed_ = true;
      return false;
    }
    // Through to's buffer, which is empty now.
    const ssize_t got = system_call(Access::read, from.path_, error, [&] {
      return ::pread(from.fd_, to.buf_.get(), static_cast<size_t>(std::min<uint64_t>(left, BUFFER_SIZE)), in);
    });
    if (got < 0) {
      from.error_ = error;
      return false;
    }
    if (got == 0) break;
    size_t done = 0;
    while (done < static_cast<size_t>(got)) {
      const ssize_t n = system_call(Access::write, to.path_, error, [&] {
        return ::write(to.fd_, to.buf_.get() + done, static_cast<size_t>(got) - done);
      });
      if (n < 0) {
        to.error_ = error;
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
  if (const int error = planned_fault(FaultOp::remove, EACCES)) return error;
  std::string p = host_path(dos_path);
  if (p.empty()) return ENOENT;
  return ::unlink(p.c_str()) == 0 ? 0 : errno;
}

// An existing target that is a file is replaced, as the host's rename does it. Across file systems
// it fails with EXDEV; nothing is copied instead.
int file_rename(std::string_view from_dos, std::string_view to_dos) {
  if (const int error = planned_fault(FaultOp::rename, EACCES)) return error;
  std::string from = host_path(from_dos);
  std::string to = host_path(to_dos);
  if (from.empty() || to.empty()) return ENOENT;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  sync_directory(directory_of(to));
  return 0;
}

int directory_create(std::string_view dos_path) {
  if (const int error = planned_fault(FaultOp::create, EACCES)) return error;
  std::string p = host_path(dos_path);
  if (p.empty()) return ENOENT;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The trailing slashes had to go for directory_of below: "/a/b/" would give "/a/b", the new
  // directory, instead of its parent "/a", which holds the new entry.
  if (::mkdir(p.c_str(), 0777) != 0) return errno;
  sync_directory(directory_of(p));
  return 0;
}

}  // namespace host
