#include "nctools/progbuf.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

namespace cnc {
namespace {

constexpr size_t RECORD_SIZE = 16;
constexpr uint32_t FLAG_MARK = 1;
constexpr uint32_t EOL_SHIFT = 1;
constexpr uint32_t EOL_MASK = 3u << EOL_SHIFT;
constexpr uint32_t EOL_NONE = 0, EOL_LF = 1, EOL_CRLF = 2;
constexpr size_t BLOCK = 64 * 1024;
constexpr int64_t RECORDS_PER_READ = 4096;

void put_le(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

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
  text_end_ = 0;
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

  std::error_code ec;
  std::string base = store_base_name();
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec) base = (cwd / base).string();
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

  host::File in = host::File::open(name, host::Mode::read);
  if (!in) {
    drop_store();
    error_ = ProgramError::program_open;
    return 0;
  }
  bool ok = false;
  try {
    ok = load(in);
  } catch (const std::bad_alloc&) {
    error_ = ProgramError::no_memory;
  }
  // The store's last blocks are handed to the system now, so a full disk
  // shows when the program is opened, not as empty lines later.
  if (ok && (!records_.flush() || !texts_.flush())) store_ok_ = false;
  if (ok && !store_ok_) {
    error_ = ProgramError::store_failed;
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

bool ProgramBuffer::append_record(uint64_t offset, uint64_t length, uint32_t flags) {
  if (last_line_ + 1 >= PROGRAM_MAX_LINES) {
    error_ = ProgramError::too_many_lines;
    return false;
  }
  if (length > UINT32_MAX) {
    error_ = ProgramError::line_too_long;
    return false;
  }
  const size_t at = pending_records_.size();
  pending_records_.resize(at + RECORD_SIZE);
  uint8_t* rec = pending_records_.data() + at;
  put_le(rec, offset, 8);
  put_le(rec + 8, length, 4);
  put_le(rec + 12, flags, 4);
  if (pending_records_.size() >= BLOCK) flush_records();
  ++last_line_;
  return true;
}

void ProgramBuffer::flush_records() {
  if (!pending_records_.empty() && !records_.write(pending_records_.data(), pending_records_.size()))
    store_ok_ = false;
  pending_records_.clear();
}

// Reads the program file in blocks. The bytes after the '@' line go to the
// text file a block at a time, so a line of any length costs no memory; a
// line's record holds where its text starts and its length without the line
// end and a trailing '*'.
bool ProgramBuffer::load(host::File& in) {
  std::vector<char> buf(BLOCK);
  pending_records_.clear();
  pending_records_.reserve(BLOCK + RECORD_SIZE);
  bool at_start = true;
  bool in_header = false;
  bool header_digits = false, header_blanks = true;
  uint64_t header = 0;
  uint64_t line_start = 0, len = 0;
  unsigned char last = 0, prev = 0;

  auto finish_line = [&](bool line_end, uint64_t next_start) {
    const bool crlf = line_end && len > 0 && last == '\r';
    const uint64_t text_len = len - (crlf ? 1 : 0);
    bool ok = true;
    if (text_len > 0) {
      const unsigned char end_byte = crlf ? prev : last;
      const bool mark = end_byte == '*';
      const uint32_t eol = !line_end ? EOL_NONE : crlf ? EOL_CRLF : EOL_LF;
      ok = append_record(line_start, text_len - (mark ? 1 : 0),
                         (mark ? FLAG_MARK : 0) | (eol << EOL_SHIFT));
    }
    line_start = next_start;
    len = 0;
    last = prev = 0;
    return ok;
  };

  for (;;) {
    size_t n = in.read(buf.data(), buf.size());
    if (n == 0) {
      if (in.error() != 0) {
        error_ = ProgramError::program_read;
        return false;
      }
      break;
    }
    const char* p = buf.data();
    const char* end = p + n;
    if (at_start) {
      at_start = false;
      if (*p == '@') {
        in_header = true;
        ++p;
      }
    }
    if (in_header) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      for (const char* q = p; q < (nl ? nl : end); ++q) {
        unsigned char c = static_cast<unsigned char>(*q);
        if (c >= '0' && c <= '9' && header_blanks) {
          header_digits = true;
          header = header > (UINT64_MAX - 9) / 10 ? UINT64_MAX : header * 10 + (c - '0');
        } else if (!((c == ' ' || c == '\t') && !header_digits)) {
          header_blanks = false;
        }
      }
      if (!nl) continue;
      in_header = false;
      if (header_digits) header_number_ = header;
      p = nl + 1;
    }
    // Text offset of the byte at q in this block.
    const char* from = p;
    const uint64_t base = text_end_;
    auto offset_of = [&](const char* q) { return base + static_cast<uint64_t>(q - from); };
    if (p < end) {
      if (!texts_.write(p, static_cast<size_t>(end - p))) store_ok_ = false;
      text_end_ += static_cast<uint64_t>(end - p);
    }
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* seg_end = nl ? nl : end;
      const size_t k = static_cast<size_t>(seg_end - p);
      if (k > 0) {
        len += k;
        prev = k >= 2 ? static_cast<unsigned char>(seg_end[-2]) : last;
        last = static_cast<unsigned char>(seg_end[-1]);
      }
      if (!nl) break;
      if (!finish_line(true, offset_of(nl + 1))) return false;
      p = nl + 1;
    }
    if (!store_ok_) return true;  // reported by the caller
  }
  if (in_header && header_digits) header_number_ = header;
  if (!in_header && len > 0 && !finish_line(false, text_end_)) return false;
  flush_records();
  return true;
}

bool ProgramBuffer::write_back(Line& line, int64_t index) {
  if (!line.changed) return true;
  bool ok = true;
  const size_t size = line.text.size();
  if (size > line.stored) {  // longer than its place: goes to the end
    line.offset = text_end_;
    text_end_ += size;
  }
  ok = texts_.seek(static_cast<int64_t>(line.offset)) && texts_.write(line.text);
  line.stored = static_cast<uint32_t>(size);
  uint8_t rec[RECORD_SIZE];
  put_le(rec, line.offset, 8);
  put_le(rec + 8, size, 4);
  put_le(rec + 12, line.flags, 4);
  ok = ok && records_.seek(index * static_cast<int64_t>(RECORD_SIZE)) && records_.write(rec, sizeof rec);
  line.changed = false;
  if (!ok) {
    store_ok_ = false;
    error_ = ProgramError::store_failed;
  }
  return ok;
}

bool ProgramBuffer::release_front(size_t n) {
  n = std::min(n, window_.size());
  bool ok = true;
  for (size_t i = 0; i < n; ++i) ok = write_back(window_[i], first_ + static_cast<int64_t>(i)) && ok;
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(n));
  first_ = window_.empty() ? 0 : first_ + static_cast<int64_t>(n);
  return ok;
}

bool ProgramBuffer::flush_window() {
  bool ok = true;
  for (size_t i = 0; i < window_.size(); ++i) ok = write_back(window_[i], first_ + static_cast<int64_t>(i)) && ok;
  return ok && store_ok_;
}

// Brings line a into the window: the window then starts a quarter of its
// capacity before a, so that a few earlier lines stay at hand. Lines of the
// new range that are in the window already stay there (moving back a page
// reads only the lines before the window); the others are written back
// when changed and released.
bool ProgramBuffer::page_in(int64_t a) {
  if (a < 0 || a > last_line_) return false;
  const int64_t start = std::max<int64_t>(0, a - capacity_ / 4);
  const int64_t end = std::min<int64_t>(start + capacity_ - 1, last_line_);
  const int64_t win_end = first_ + static_cast<int64_t>(window_.size());
  std::vector<Line> lines;
  if (!window_.empty() && start >= first_ && start < win_end) {
    release_front(static_cast<size_t>(start - first_));
    first_ = start;
    bool ok = read_lines(win_end, end, lines);
    for (Line& l : lines) window_.push_back(std::move(l));
    return ok;
  }
  if (!window_.empty() && start < first_ && end >= first_) {
    for (int64_t i = end + 1; i < win_end; ++i) write_back(window_[static_cast<size_t>(i - first_)], i);
    window_.resize(static_cast<size_t>(end + 1 - first_));
    if (!read_lines(start, first_ - 1, lines)) return false;
    window_.insert(window_.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    first_ = start;
    return true;
  }
  release_front(window_.size());
  first_ = start;
  bool ok = read_lines(start, end, lines);
  for (Line& l : lines) window_.push_back(std::move(l));
  return ok;
}

// Reads the lines from..to (in order) from the store.
bool ProgramBuffer::read_lines(int64_t from, int64_t to, std::vector<Line>& out) {
  if (from > to) return true;
  const int64_t count = to - from + 1;
  std::vector<uint8_t> recs(static_cast<size_t>(count) * RECORD_SIZE);
  if (!records_.seek(from * static_cast<int64_t>(RECORD_SIZE)) ||
      records_.read(recs.data(), recs.size()) != recs.size()) {
    store_ok_ = false;
    error_ = ProgramError::store_failed;
    return false;
  }
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* r = recs.data() + i * RECORD_SIZE;
    Line line;
    line.offset = get_le(r, 8);
    line.stored = static_cast<uint32_t>(get_le(r + 8, 4));
    line.flags = static_cast<uint32_t>(get_le(r + 12, 4));
    line.text.resize(line.stored);
    if (line.stored > 0 &&
        (!(texts_.tell() == static_cast<int64_t>(line.offset) || texts_.seek(static_cast<int64_t>(line.offset))) ||
         texts_.read(line.text.data(), line.stored) != line.stored)) {
      store_ok_ = false;
      error_ = ProgramError::store_failed;
      return false;
    }
    out.push_back(std::move(line));
  }
  return true;
}

int ProgramBuffer::get_line(int index, std::string& out) {
  out.clear();
  if (!loaded_ || index < 0 || index > last_line_) return 0;
  if (index < first_ || index >= first_ + static_cast<int64_t>(window_.size())) page_in(index);
  if (index < first_ || index >= first_ + static_cast<int64_t>(window_.size())) return 0;
  out = window_[static_cast<size_t>(index - first_)].text;
  return 1;
}

bool ProgramBuffer::line_marked(int index) {
  std::string ignored;
  if (!get_line(index, ignored)) return false;
  return (window_[static_cast<size_t>(index - first_)].flags & FLAG_MARK) != 0;
}

int ProgramBuffer::replace_line(int index, std::string_view text) {
  std::string current;
  if (!get_line(index, current)) return 0;
  if (text.find('\n') != std::string_view::npos || text.size() > UINT32_MAX) return 0;
  if (text == current) return 1;
  Line& line = window_[static_cast<size_t>(index - first_)];
  line.text.assign(text);
  line.changed = true;
  return 1;
}

// Copies every line from the store to out: the text, '*' for a marked
// line, and the line end the line had in the file. The texts are read and
// the program written in blocks of their own; a line longer than a block
// goes through on its own.
bool ProgramBuffer::write_program(host::File& out) {
  std::vector<uint8_t> recs;
  std::vector<char> in_buf(BLOCK);
  int64_t in_origin = 0;
  size_t in_len = 0;
  // The file buffers the writes itself.
  auto emit = [&](const char* data, size_t n) { return out.write(data, n); };
  for (int64_t i = 0; i <= last_line_; i += RECORDS_PER_READ) {
    const int64_t count = std::min<int64_t>(RECORDS_PER_READ, last_line_ + 1 - i);
    recs.resize(static_cast<size_t>(count) * RECORD_SIZE);
    if (!records_.seek(i * static_cast<int64_t>(RECORD_SIZE)) ||
        records_.read(recs.data(), recs.size()) != recs.size())
      return false;
    for (int64_t j = 0; j < count; ++j) {
      const uint8_t* r = recs.data() + j * RECORD_SIZE;
      const int64_t offset = static_cast<int64_t>(get_le(r, 8));
      const uint64_t length = get_le(r + 8, 4);
      const uint32_t flags = static_cast<uint32_t>(get_le(r + 12, 4));
      if (length > 0) {
        if (offset < in_origin || offset + static_cast<int64_t>(length) > in_origin + static_cast<int64_t>(in_len)) {
          if (length <= BLOCK) {  // the block that starts with this line
            if (!texts_.seek(offset)) return false;
            in_origin = offset;
            in_len = texts_.read(in_buf.data(), in_buf.size());
            if (in_len < length) return false;
          } else {  // a long line, streamed
            if (!texts_.seek(offset)) return false;
            in_len = 0;
            for (uint64_t left = length; left > 0;) {
              const size_t take = static_cast<size_t>(std::min<uint64_t>(left, BLOCK));
              if (texts_.read(in_buf.data(), take) != take || !emit(in_buf.data(), take)) return false;
              left -= take;
            }
          }
        }
        if (in_len > 0 && !emit(in_buf.data() + (offset - in_origin), static_cast<size_t>(length))) return false;
      }
      if ((flags & FLAG_MARK) && !emit("*", 1)) return false;
      const uint32_t eol = (flags & EOL_MASK) >> EOL_SHIFT;
      if (eol == EOL_LF && !emit("\n", 1)) return false;
      if (eol == EOL_CRLF && !emit("\r\n", 2)) return false;
    }
  }
  return true;
}

int ProgramBuffer::save() {
  if (!loaded_) {
    error_ = ProgramError::not_loaded;
    return 0;
  }
  // A store that lost a write would give a broken program: refuse.
  if (!flush_window()) {
    error_ = ProgramError::store_failed;
    return 0;
  }
  host::ReplaceFile target(name_);
  if (!target.is_open() || !write_program(target.file()) || target.commit() != 0) {
    target.abort();
    error_ = store_ok_ ? ProgramError::save_failed : ProgramError::store_failed;
    return 0;
  }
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
