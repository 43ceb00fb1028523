// Files, as the suite's code sees them: binary streams with their own
// buffer, opened by DOS path, and the text-mode reading and writing that DOS
// programs relied on (CRLF or LF line ends, 0x1A ends the text).
//
// Every file operation of the library goes through here, so tests can make
// any write, flush or rename fail (see fault.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct stat;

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

// Text-mode reading: CRLF reads as LF, a 0x1A byte ends the text, and lines
// are delivered in pieces of at most a given size, the way the suite's
// readers took them.
class TextReader {
 public:
  explicit TextReader(File& file) : file_(file) {}

  // Reads the next piece: up to max characters, ending after the first
  // line feed. The line feed is kept in the piece. False at the end.
  bool read_piece(std::string& out, size_t max);
  // Reads up to n translated bytes (as fread in text mode).
  size_t read(char* out, size_t n);
  // One translated byte, or -1 at the end.
  int get();
  // True when the first line end seen was CRLF.
  bool saw_crlf() const { return crlf_ == 1; }
  bool saw_line_end() const { return crlf_ >= 0; }

 private:
  File& file_;
  bool ended_ = false;
  int crlf_ = -1;  // -1 no line end seen, 0 LF, 1 CRLF
};

// Text-mode writing: each "\n" is written as the line end chosen.
class TextWriter {
 public:
  TextWriter(File& file, bool crlf) : file_(file), crlf_(crlf) {}
  bool write(std::string_view text);

 private:
  File& file_;
  bool crlf_;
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

// Writes a whole new version of a file so that the old contents stay in
// place until the new ones are complete on the disk: the data goes to a
// temporary file beside the target, which is flushed, synced and renamed
// over the target; the directory is synced after the rename. Dropping the
// object without commit() removes the temporary file, and so does a signal
// that ends the process before the commit. The temporary file is held under
// an exclusive record lock from its creation to the commit or the abort, so
// that a program starting meanwhile knows it is being written and leaves it
// alone (temp_files_remove_stale).
//
// The target is what the name leads to:
//  - a symbolic link is followed, and stays a link, when it is the user's
//    own or the superuser's, or its owner owns the file it leads to; a link
//    that another user made to a file that user does not own is refused
//    (EACCES), and so is a chain of more than 40 links (ELOOP);
//  - a device (character or block) is written in place: there is no old
//    contents to keep, and a replacement would turn it into a plain file;
//  - a pipe, a socket or anything else that is not a plain file (nor a
//    directory, which the rename cannot replace: commit() fails) is
//    refused (EINVAL), so is_open() is false; so is a commit when such a
//    thing has taken the file's place meanwhile.
// A new file gets mode 0666 less the umask; a plain file rewritten keeps
// its permission bits (not set-user-id or set-group-id), and its owner and
// group where they may be set; when the group cannot be kept, the
// permissions are no more than the umask lets a new file have.
class ReplaceFile {
 public:
  explicit ReplaceFile(std::string_view target_dos_path);
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  bool is_open() const { return file_.is_open(); }
  int error() const { return error_ ? error_ : file_.error(); }
  File& file() { return file_; }
  // Makes the new contents the file's. 0 done, else an errno value; on
  // failure the target keeps its old contents and the temporary is removed.
  int commit();
  // Removes the temporary file; the target stays as it was.
  void abort();
  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temp_; }
  // True when the target is a device, written in place.
  bool in_place() const { return device_; }

 private:
  // Follows path's links where that is allowed (see above); st is the
  // target's status (all zero when there is none yet). 0, or an errno.
  static int follow_links(std::string& path, struct stat& st);
  void open_device();

  std::string target_;  // host path
  std::string temp_;    // host path
  int temp_slot_ = -1;  // removed by a signal that ends the process (temp_files.h)
  int temp_lock_ = -1;  // holds the temporary's lock until the commit or abort
  File file_;
  int error_ = 0;
  bool done_ = false;
  bool device_ = false;
};

}  // namespace host
