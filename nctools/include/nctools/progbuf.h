// NC program buffer: the lines of one NC program file while a tool works on
// it, without holding the whole program in memory.
//
// The program file itself stays open while it is loaded, and lines are read
// from it where they stand; only a run of consecutive lines, the line
// window, is held in memory and moves when a line outside it is needed.
// Lines are addressed by index (0 = first line). The file is read for the
// window in long runs of a fixed size, one after the other while the
// window moves on, so paging through a program reads it about once; the
// window's lines take their texts from the run while it holds them.
//
// Opening reads the file once and keeps, in a line store on disk, a sparse
// line index: entry k (64 bits little-endian) is the byte offset in the file
// where line k * PROGRAM_INDEX_STEP starts, or the empty lines before it, so
// any line is one index entry and at most PROGRAM_INDEX_STEP - 1 lines of
// reading away, forwards or backwards. The store also holds the byte ranges
// of the file that saving leaves out (the '@' line, empty lines; start and
// end, 64 bits each) and the texts of replaced lines. Which lines were
// replaced, and where their new texts are, is kept in memory: that grows
// with the user's changes only, never with the program.
//
// The line store is two files ("CNCEDIT.TMP" for the line index,
// "CNCEDIT.TXT" for the left-out ranges followed by the replaced texts) in
// a private directory of the buffer's own, made for each program in the
// host's place for temporary files (host/scratch_dir.h): the current
// directory need not be writable, two tools never share a store, and no one
// else can read or change it. The files are unlinked at once and the
// directory goes when the program is closed (or a signal ends the process),
// so nothing is left behind, not even after a crash but for an empty
// directory.
//
// Saving writes a new file beside the old one and renames it over it: the
// unchanged runs of the old file are copied by the system, the replaced
// texts are written in their places. The program file is not to be changed
// by anyone else while it is loaded: its identity (device, inode, size,
// modification time) is taken at opening, lines are not read from a file
// that changed (the stamp is looked at whenever reading starts at another
// place and before each run is read), and such a file is not saved over
// (program_changed; the file is left as the other program wrote it). A program file removed while
// loaded is written anew on saving: its lines are whole in the open file.
// (A rewrite in place at the same size within one tick of the file system's
// clock goes unseen: the stamp cannot tell it.)
//
// Program files: one program line per text line, LF or CRLF (kept per line
// on saving), any byte values (0x1A and NUL included), lines of any length.
// A first line beginning with '@' is set aside; empty lines are dropped; a
// trailing '*' marks a line and is written again on saving. A last line
// without a line end is saved without one. Only plain files are programs
// (not devices or pipes: the buffer reads the file where the lines stand).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.h"
#include "host/scratch_dir.h"

namespace nc {

// Why the last operation of a buffer failed.
enum class ProgramError {
  none,
  no_window,       // the window index could not be allocated
  store_create,    // the line store could not be created
  program_open,    // the program file could not be opened
  not_a_file,      // the program is a directory, device or pipe, not a plain file
  program_read,    // reading the program file failed part-way
  store_failed,    // the line store could not be written or read
  too_many_lines,  // more lines than a line index can address
  line_too_long,   // a line of 4 GiB or more
  no_memory,
  save_failed,     // the program file could not be written (old one kept)
  not_loaded,
  program_changed,  // the program file was changed by another program while
                    // loaded: its lines are not read and it is not saved over
};

// The most lines a program may have (line indexes are int).
constexpr int64_t PROGRAM_MAX_LINES = 0x7FFFFFFE;
// Lines per entry of the line index.
constexpr int PROGRAM_INDEX_STEP = 64;

class ProgramBuffer {
 public:
  ProgramBuffer() = default;
  // Closes without saving.
  ~ProgramBuffer();
  ProgramBuffer(const ProgramBuffer&) = delete;
  ProgramBuffer& operator=(const ProgramBuffer&) = delete;

  // Window capacity (at least 10); releases any window and empties the
  // buffer (a loaded program is closed without saving). The capacity, or 0.
  int init(int capacity);
  // Loads a program file (every '*' in the name stands for 0x7F). 1 / 0.
  int open(std::string_view file_name);
  // Writes the program file (a new version replaces the old one only when
  // it is complete on disk). The buffer stays loaded. 1 / 0.
  int save();
  // Saves when asked, then closes. 1 done, 0 when the save failed (the
  // buffer is closed all the same and the old file is left as it was).
  int close(int save_flag);

  bool loaded() const { return loaded_; }
  int line_count() const { return static_cast<int>(last_line_ + 1); }
  // 1 and the line's text, or 0 and an empty text.
  int get_line(int index, std::string& out);
  // 0 when the index is out of range or the text holds a line feed (it
  // would split the line on saving); 1 when replaced or unchanged.
  int replace_line(int index, std::string_view text);
  // The line mark ('*' in the file); false out of range.
  bool line_marked(int index);

  const std::string& program_name() const { return name_; }
  // The number of an '@' first line, when the program had one.
  std::optional<uint64_t> header_number() const { return header_number_; }
  ProgramError last_error() const { return error_; }
  // The system's error number behind the last failure, 0 when there was
  // none (or the failure was no system call's).
  int last_system_error() const { return system_error_; }

  int capacity() const { return capacity_; }
  int window_first() const { return static_cast<int>(first_); }
  int window_size() const { return static_cast<int>(window_.size()); }
  // Host paths of the line store while it is still linked (empty normally).
  const std::string& store_name() const { return store_name_; }
  // Host path of the line store's directory while a program is loaded.
  const std::string& store_directory() const { return store_dir_.path(); }
  // Where the line store's directories are made (the host's place for
  // temporary files), as of the last opening.
  const std::string& store_place() const { return store_dir_.parent(); }
  // Lines read from the program file since it was opened (the opening's
  // own reading not counted), empty lines included: what moving costs.
  uint64_t lines_read() const { return lines_read_; }

 private:
  // A line of the window. Bringing lines in allocates nothing per line:
  // the text of a line as the file has it is taken from the read run as
  // long as the run holds it; a replaced text, a line that went on past the
  // run's end, and the lines of the window when the run moves on are kept
  // in the window's text store.
  struct Line {
    uint64_t start = 0;   // where the line starts in the program file
    uint64_t length = 0;  // its text there (without '*' and the line end)
    uint64_t next = 0;    // where the line after it (or an empty one) starts
    size_t text_at = 0;   // stored: its text in window_text_
    size_t text_size = 0;
    bool stored = false;  // else its text is the file's, in run_
    bool marked = false;
    bool changed = false;
  };
  // A replaced line: its old text in the program file, its new one in the
  // store (room: the bytes its place there can take).
  struct Replaced {
    uint64_t start = 0, length = 0;
    uint64_t stored_at = 0, stored = 0, room = 0;
  };

  class LineScanner;

  void reset_state();
  void drop_store();
  bool page_in(int64_t a);
  bool read_lines(int64_t from, int64_t to, const Line* before, std::vector<Line>& out);
  std::string_view text_of(const Line& line) const {
    if (line.stored) return std::string_view(window_text_).substr(line.text_at, line.text_size);
    return std::string_view(run_.data() + (line.start - run_at_), line.length);
  }
  // The texts still taken from the read run go to the text store.
  void keep_texts(std::vector<Line>& lines);
  void compact_texts();
  bool release_front(size_t n);
  bool write_back(Line& line, int64_t index);
  bool flush_window();
  bool load();
  bool program_unchanged(bool by_name);
  bool copy_out(host::File& from, uint64_t at, uint64_t n, host::File& out);
  bool write_program(host::File& out);

  int capacity_ = 10;
  std::vector<Line> window_;
  std::string window_text_;   // stored texts of the window's lines, and dropped ones until compacted
  std::string spare_text_;    // compacting copies the texts still wanted here
  std::vector<Line> incoming_;  // lines being read into the window
  std::string line_text_;       // a line that went on past the read run's end, while it is read
  // The bytes of the program file read last: a long run read at once, from
  // which the window's lines are taken, so paging reads the file about once
  // and with few calls. Its size is fixed: memory does not grow with the
  // program.
  std::vector<char> run_;
  uint64_t run_at_ = 0;    // file offset of run_[0]
  size_t run_length_ = 0;  // bytes of run_ that hold the file
  int64_t first_ = 0;       // index of the first window line
  int64_t last_line_ = -1;  // index of the last line
  std::string name_;
  bool loaded_ = false;
  std::optional<uint64_t> header_number_;
  ProgramError error_ = ProgramError::none;
  int system_error_ = 0;
  bool store_ok_ = true;
  host::File program_;            // the program file, open while loaded
  host::FileStamp program_stamp_;  // the open file as it was loaded
  host::FileStamp name_stamp_;     // the file under its name, as loaded or last saved
  bool name_stamped_ = false;
  uint64_t program_size_ = 0;
  host::ScratchDir store_dir_;  // holds the line store
  host::File records_;      // the line index
  host::File texts_;        // left-out ranges, then replaced texts
  uint64_t left_out_ = 0;   // number of left-out ranges
  uint64_t text_end_ = 0;   // size of the text file
  std::map<int64_t, Replaced> replaced_;  // by line index
  std::vector<char> scan_buffer_;  // saving copies short runs through it
  uint64_t lines_read_ = 0;
  std::string store_name_;  // set while the store names are still linked
};

// The module's buffer, as the programs use it.
int init_program_buffer(int capacity);
int open_program(std::string_view file_name);
int close_program(int save_flag);
int close_all_programs();
int program_line_count();
int get_program_line(int index, std::string& buffer);
int replace_program_line(int index, std::string_view text);
ProgramBuffer& program_buffer();

}  // namespace nc
