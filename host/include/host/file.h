// Files, as the suite's code sees them: binary streams with their own
// buffer, opened by DOS path, and the file system operations by DOS path.
// Text mode is in text_file.h, whole-file replacement in replace_file.h.
//
// Every file operation of the library goes through the host layer, so tests
// can make any write, flush or rename fail (see fault.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host {

// What tells one version of a file from another: which file it is (device
// and inode), and its size and time of last modification (nanoseconds) when
// it was looked at. A program that rewrites the file in place changes the
// size or the time; one that writes a new file over the name changes the
// inode.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool regular = false;  // a plain file, not a device, pipe or directory
  bool operator==(const FileStamp&) const = default;
};

// Record locks on a whole file (see File::lock).
enum class LockKind {
  shared,     // for reading: any number of holders, no exclusive one
  exclusive,  // for changing: one holder alone
};

enum class Mode {
  read,    // existing file, reading
  write,   // create or truncate, writing
  append,  // create or append, writing at the end
  update,  // existing file, reading and writing
  create_update,  // create or truncate, reading and writing
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens by DOS path. Check is_open(); error() holds the errno on failure.
  static File open(std::string_view dos_path, Mode mode);
  // Opens by host path (no DOS mapping), for callers that resolved it already.
  static File open_host(const std::string& host_path, Mode mode);

  // The process's standard input, as a file of its own (closing it leaves
  // standard input open).
  static File standard_input();

  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  // Reads up to n bytes; fewer means end of file or an error (see error()).
  size_t read(void* buffer, size_t n);
  // One byte, or -1 at end of file or on error.
  int get() {
    if (rpos_ < rlen_) return static_cast<unsigned char>(buf_[rpos_++]);
    return get_slow();
  }
  // The next byte without taking it, or -1.
  int peek() {
    if (rpos_ < rlen_) return static_cast<unsigned char>(buf_[rpos_]);
    int c = get_slow();
    if (c >= 0) --rpos_;
    return c;
  }
  // The bytes read ahead and not taken yet, after reading on when none are
  // left: for readers that scan the buffer in place. Empty at the end of
  // the file or on an error (see error()).
  std::string_view read_ahead();
  // Takes n of them (no more than read_ahead() showed).
  void skip(size_t n) { rpos_ += std::min(n, rlen_ - rpos_); }
  // Writes n bytes (buffered). False when the write failed; the file then
  // stays failed, and close() reports it too.
  bool write(const void* data, size_t n);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  bool put(char c) { return write(&c, 1); }

  bool seek(int64_t position);
  int64_t tell() const;
  int64_t size();

  // Hands buffered data to the system.
  bool flush();
  // flush, then waits until the data is on the disk, with what is needed
  // to read it back (the size); times and other metadata may follow later.
  bool sync();
  // Hands buffered data to the system and has it start writing what was
  // written so far to the disk, without waiting: a sync() later then has
  // less left to wait for. Only a hint: false when the system takes no such
  // hint or the buffered data could not be handed over (see failed()).
  bool start_writeback();
  // Flushes and closes. False when anything written was lost.
  bool close();
  // Closes without writing what is still buffered: for scratch files whose
  // contents are no longer wanted.
  void discard();
  // True once any write or flush failed.
  bool failed() const { return failed_; }
  // The open file's stamp (what was written so far handed to the system
  // first). False when it cannot be had; error() holds the errno.
  bool stamp(FileStamp& out);

  // Record locks. A lock covers the whole file and belongs to this open
  // file, not to the process: every other opening of the file, in this
  // process or another, on this machine or on another one that shares the
  // file system (the lock reaches the file server), is kept out. Closing
  // this file releases it; closing other openings of the same file does not.
  //
  // Takes a lock of that kind, waiting up to wait_ms for another holder of
  // a conflicting one to let go. 0 done; EAGAIN when it was still held
  // after the wait; ENOLCK when the file system keeps no locks (the caller
  // decides whether to go on without one); otherwise the errno. What was
  // read ahead is dropped: the file may have changed while it was unlocked.
  int lock(LockKind kind, int wait_ms);
  // Releases the lock, what is still buffered handed to the system first.
  // False when that failed (see failed()).
  bool unlock();
  // Whether the host path this file was opened by still names this very
  // file: false once the name was removed or another file was renamed
  // over it.
  bool is_at_path();

  // Closes every file that is still open (the programs' "close all streams").
  static void close_all();

 private:
  friend class ReplaceFile;
  friend bool copy_range(File& from, int64_t offset, uint64_t length, File& to);
  friend File open_special_for_writing(const std::string& host_path);
  friend File standard_output();
  // Takes over an open descriptor.
  static File adopt(int fd, const std::string& host_path);

  int get_slow();
  bool flush_write_buffer();
  void drop_read_buffer();
  void release();

  int fd_ = -1;
  int error_ = 0;
  bool failed_ = false;
  bool writing_ = false;  // buffer holds data to be written
  std::string path_;
  std::unique_ptr<char[]> buf_;
  size_t rpos_ = 0, rlen_ = 0;  // read buffer window
  size_t wlen_ = 0;             // bytes waiting to be written
  int64_t buf_origin_ = 0;      // file position of buf_[0]
  size_t fill_size_ = 0;        // next read-ahead; small after a seek, grows when reading on
  File* prev_ = nullptr;        // registry of open files
  File* next_ = nullptr;
};

// Copies length bytes of from, starting at offset, to to's position: in the
// kernel where it can (no pass through this process), through to's buffer
// where the kernel refuses (another file system, a device ...). What to
// still buffers is written first; to's position moves on by the bytes
// copied, from's position stays where it was. A call counts as one write
// for fault injection, and a disk error is put to the critical-error handler
// as a write's is. False when fewer bytes were copied: a failed write makes
// to fail as File::write does; a failed read leaves its errno in
// from.error(); the end of from sets no error.
bool copy_range(File& from, int64_t offset, uint64_t length, File& to);

// The stamp of the file a DOS path names (links followed). False when there
// is none; the errno is in *error when given.
bool file_stamp(std::string_view dos_path, FileStamp& out, int* error = nullptr);

// File system operations by DOS path. Results: 0 done, else an errno value.
bool file_exists(std::string_view dos_path);
bool directory_exists(std::string_view dos_path);
int file_remove(std::string_view dos_path);
// Renames; an existing target is replaced (atomically on one file system).
int file_rename(std::string_view from_dos, std::string_view to_dos);
// Makes one directory (its parent must exist); an existing name is EEXIST.
// Counts as a create for fault injection.
int directory_create(std::string_view dos_path);

}  // namespace host
