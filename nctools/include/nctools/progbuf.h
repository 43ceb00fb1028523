// NC program buffer: the lines of one NC program file while a tool works on
// it, without holding the whole program in memory.
//
// Every line lives in a line store on disk; only a run of consecutive lines,
// the line window, is held in memory and moves when a line outside it is
// needed. Lines are addressed by index (0 = first line).
//
// The line store is two files created in the current directory under names
// of this process's own ("CNCEDIT-<pid>-<n>-<random>.TMP" for the line
// records, the same with ".TXT" for the line texts) and unlinked at once, so
// two tools started in one directory never share a store and nothing is
// left behind, not even after a crash. A line record is 16 bytes at
// 16 * line index: text offset (64 bits), text length (32 bits), flags
// (32 bits: bit 0 line mark, bits 1-2 line end: 0 none, 1 LF, 2 CRLF), all
// little-endian. Lines are never reordered, so a line's record number is
// its index and any line is one seek away, forwards or backwards.
//
// Program files: one program line per text line, LF or CRLF (kept per line
// on saving), any byte values (0x1A and NUL included), lines of any length.
// A first line beginning with '@' is set aside; empty lines are dropped; a
// trailing '*' marks a line and is written again on saving. A last line
// without a line end is saved without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.h"

namespace cnc {

// Why the last operation of a buffer failed.
enum class ProgramError {
  none,
  no_window,       // the window index could not be allocated
  store_create,    // the line store could not be created
  program_open,    // the program file could not be opened
  program_read,    // reading the program file failed part-way
  store_failed,    // the line store could not be written or read
  too_many_lines,  // more lines than a line index can address
  line_too_long,   // a line of 4 GiB or more
  no_memory,
  save_failed,     // the program file could not be written (old one kept)
  not_loaded,
};

// The most lines a program may have (line indexes are int).
constexpr int64_t PROGRAM_MAX_LINES = 0x7FFFFFFE;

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

  int capacity() const { return capacity_; }
  int window_first() const { return static_cast<int>(first_); }
  int window_size() const { return static_cast<int>(window_.size()); }
  // Host paths of the line store while it is still linked (empty normally).
  const std::string& store_name() const { return store_name_; }

 private:
  struct Line {
    std::string text;
    uint64_t offset = 0;   // where the text is in the text file
    uint32_t stored = 0;   // length stored there
    uint32_t flags = 0;
    bool changed = false;
  };

  void reset_state();
  void drop_store();
  bool page_in(int64_t a);
  bool read_lines(int64_t from, int64_t to, std::vector<Line>& out);
  bool release_front(size_t n);
  bool write_back(Line& line, int64_t index);
  bool flush_window();
  bool append_record(uint64_t offset, uint64_t length, uint32_t flags);
  void flush_records();
  bool load(host::File& in);
  bool write_program(host::File& out);

  int capacity_ = 10;
  std::vector<Line> window_;
  int64_t first_ = 0;       // index of the first window line
  int64_t last_line_ = -1;  // index of the last line
  std::string name_;
  bool loaded_ = false;
  std::optional<uint64_t> header_number_;
  ProgramError error_ = ProgramError::none;
  bool store_ok_ = true;
  host::File records_;
  host::File texts_;
  std::vector<uint8_t> pending_records_;  // records not yet written while loading
  uint64_t text_end_ = 0;   // size of the text file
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
// Closes the module's buffer without saving and forgets its capacity (tests).
void program_buffer_reset();

}  // namespace cnc
