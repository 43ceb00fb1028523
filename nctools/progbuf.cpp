// The program buffer's life: its window, the line store's files from
// opening to closing, and the module's buffer the programs use.
#include "nctools/progbuf.h"

#include <algorithm>
#include <new>

#include "host/write_targets.h"
#include "nctools/testing.h"

namespace nc {

ProgramBuffer::~ProgramBuffer() { close(0); }

void ProgramBuffer::reset_state() {
  window_.clear();
  window_text_.clear();
  run_length_ = 0;  // of a file that is no longer read
  first_ = 0;
  last_line_ = -1;
  name_.clear();
  loaded_ = false;
  header_number_.reset();
  store_ok_ = true;
  program_.close();
  program_stamp_ = {};
  name_stamp_ = {};
  name_stamped_ = false;
  program_size_ = 0;
  left_out_ = 0;
  text_end_ = 0;
  replaced_.clear();
  lines_read_ = 0;
}

int ProgramBuffer::init(int capacity) {
  close(0);
  capacity_ = std::max(10, capacity);
  std::vector<Line>().swap(window_);
  try {
    window_.reserve(static_cast<size_t>(capacity_));
  } catch (const std::exception&) {
    error_ = ProgramError::no_window;
    capacity_ = 10;
    return 0;
  }
  return capacity_;
}

void ProgramBuffer::drop_store() {
  // The store is scratch: what it still buffers is not wanted any more.
  records_.discard();
  texts_.discard();
  store_dir_.remove();
  store_name_.clear();
}

int ProgramBuffer::open(std::string_view file_name) {
  close(0);
  reset_state();
  error_ = ProgramError::none;
  system_error_ = 0;
  std::string name(file_name);
  std::replace(name.begin(), name.end(), '*', '\x7f');

  if (!store_dir_.make("cncedit")) {
    error_ = ProgramError::store_create;
    system_error_ = store_dir_.error();
    return 0;
  }
  records_ = host::File::open_host(store_dir_.file("CNCEDIT.TMP"), host::Mode::create_update);
  if (records_) texts_ = host::File::open_host(store_dir_.file("CNCEDIT.TXT"), host::Mode::create_update);
  if (!records_ || !texts_) {
    system_error_ = records_ ? texts_.error() : records_.error();
    drop_store();
    error_ = ProgramError::store_create;
    return 0;
  }
  // Unlinked at once: the open files are all the store needs, and nothing
  // is left behind when the process ends in any way. When the names cannot
  // be removed now, closing removes them with the directory.
  if (store_dir_.remove_file("CNCEDIT.TMP") != 0 || store_dir_.remove_file("CNCEDIT.TXT") != 0)
    store_name_ = store_dir_.file("CNCEDIT");

  // The lines are read from the file where they stand, so it must be a
  // plain file; the name must still name it (nobody put another file there
  // since it was opened).
  // A FIFO or device is refused before it is opened: opening a FIFO that
  // nothing writes would wait for ever.
  if (host::path_info(name).kind == host::PathKind::special) {
    error_ = ProgramError::not_a_file;
    drop_store();
    reset_state();
    return 0;
  }
  program_ = host::File::open(name, host::Mode::read);
  const bool opened = program_ && program_.stamp(program_stamp_);
  if (!opened || !program_stamp_.regular) {
    // A directory is refused by the opening itself (EISDIR).
    system_error_ = opened ? 0 : program_.error();
    error_ = opened ? ProgramError::not_a_file : ProgramError::program_open;
    drop_store();
    reset_state();
    return 0;
  }
  name_stamped_ = host::file_stamp(name, name_stamp_);
  bool ok = false;
  if (!name_stamped_ || name_stamp_ != program_stamp_) {
    error_ = ProgramError::program_changed;
  } else {
    try {
      ok = load();
    } catch (const std::bad_alloc&) {
      error_ = ProgramError::no_memory;
    }
  }
  // The store's last blocks are handed to the system now, so a full disk
  // shows when the program is opened, not as empty lines later.
  if (ok && (!records_.flush() || !texts_.flush())) store_ok_ = false;
  if (ok && !store_ok_) {
    error_ = ProgramError::store_failed;
    system_error_ = records_.error() ? records_.error() : texts_.error();
    ok = false;
  }
  if (ok && !program_unchanged(false)) {
    error_ = ProgramError::program_changed;
    ok = false;
  }
  if (!ok) {
    drop_store();
    reset_state();
    return 0;
  }
  name_ = name;
  loaded_ = true;
  if (last_line_ >= 0) page_in(0);
  return 1;
}

int ProgramBuffer::close(int save_flag) {
  if (!loaded_) {
    drop_store();
    return 1;
  }
  int result = save_flag ? save() : 1;
  drop_store();
  reset_state();
  return result;
}

// ---- the module's buffer ------------------------------------------------

namespace {
ProgramBuffer& global_buffer() {
  static ProgramBuffer buffer;
  return buffer;
}
}  // namespace

ProgramBuffer& program_buffer() { return global_buffer(); }
int init_program_buffer(int capacity) { return global_buffer().init(capacity); }
int open_program(std::string_view file_name) { return global_buffer().open(file_name); }
int close_program(int save_flag) { return global_buffer().close(save_flag); }

int close_all_programs() {
  int result = global_buffer().close(1);
  global_buffer().init(10);
  return result;
}

int program_line_count() { return global_buffer().line_count(); }
int get_program_line(int index, std::string& buffer) { return global_buffer().get_line(index, buffer); }
int replace_program_line(int index, std::string_view text) {
  return global_buffer().replace_line(index, text);
}
void program_buffer_reset() { global_buffer().init(10); }

}  // namespace nc
