// The program buffer's life: its window, the line store's files from
// opening to closing, and the module's buffer the programs use.
#include "nctools/progbuf.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <random>

namespace cnc {
namespace {

// A store name no other buffer uses: the process id keeps two programs
// on one machine apart, the counter two buffers of one process, the random
// part two machines sharing a directory.
std::string store_base_name() {
  static unsigned counter = 0;
  static std::random_device device;
  char name[64];
  std::snprintf(name, sizeof name, "CNCEDIT-%ld-%u-%08x", static_cast<long>(::getpid()), ++counter,
                static_cast<unsigned>(device()));
  return name;
}

}  // namespace

ProgramBuffer::~ProgramBuffer() { close(0); }

void ProgramBuffer::reset_state() {
  window_.clear();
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
  if (!store_name_.empty()) {
    host::file_remove(store_name_ + ".TMP");
    host::file_remove(store_name_ + ".TXT");
    store_name_.clear();
  }
}

int ProgramBuffer::open(std::string_view file_name) {
  close(0);
  reset_state();
  error_ = ProgramError::none;
  std::string name(file_name);
  std::replace(name.begin(), name.end(), '*', '\x7f');

  // In the current directory, named as a DOS path names it: an absolute
  // host path would be read as a path on C:, which need not be the host's
  // root.
  std::string base = store_base_name();
  records_ = host::File::open(base + ".TMP", host::Mode::create_update);
  if (records_) texts_ = host::File::open(base + ".TXT", host::Mode::create_update);
  store_name_ = base;
  if (!records_ || !texts_) {
    drop_store();
    error_ = ProgramError::store_create;
    return 0;
  }
  // Unlinked at once: the open files are all the store needs, and nothing
  // is left behind when the process ends in any way. When the names cannot
  // be removed now, closing tries again.
  if (host::file_remove(base + ".TMP") == 0 && host::file_remove(base + ".TXT") == 0)
    store_name_.clear();

  // The lines are read from the file where they stand, so it must be a
  // plain file; the name must still name it (nobody put another file there
  // since it was opened).
  program_ = host::File::open(name, host::Mode::read);
  if (!program_ || !program_.stamp(program_stamp_) || !program_stamp_.regular) {
    drop_store();
    reset_state();
    error_ = ProgramError::program_open;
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

}  // namespace cnc
