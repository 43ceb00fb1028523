#include "nctools/progbuf.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cnc {
namespace {

constexpr size_t INDEX_ENTRY = 8;    // line start
constexpr size_t RANGE_ENTRY = 16;   // start, end of a left-out range
// Below the allocator's threshold for memory of its own (128 KiB): a fresh
// mapping costs more in the first reading than the calls a bigger block saves.
constexpr size_t LOAD_BLOCK = 64 * 1024;
constexpr size_t SCAN_BLOCK = 16 * 1024;
constexpr size_t STORE_BLOCK = 64 * 1024;  // index entries or ranges gathered before writing
// Runs of the old file at least this long are copied by the system when
// saving; shorter ones go through the new file's buffer with what is around
// them, which costs less than a call of their own.
constexpr uint64_t KERNEL_COPY_MIN = 64 * 1024;
constexpr uint64_t WRITEBACK_SLICE = 4 * 1024 * 1024;

void put_le(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

void append_le(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  put_le(out.data() + at, v, 8);
}

// Bit i of lf / cr set where byte i of the 64 at p is a line feed / a
// carriage return.
inline void byte_masks(const char* p, uint64_t& lf, uint64_t& cr) {
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  const __m128i v0 = _mm_loadu_si128(v), v1 = _mm_loadu_si128(v + 1);
  const __m128i v2 = _mm_loadu_si128(v + 2), v3 = _mm_loadu_si128(v + 3);
  auto bits = [](__m128i eq) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(eq))); };
  lf = bits(_mm_cmpeq_epi8(v0, nl)) | bits(_mm_cmpeq_epi8(v1, nl)) << 16 | bits(_mm_cmpeq_epi8(v2, nl)) << 32 |
       bits(_mm_cmpeq_epi8(v3, nl)) << 48;
  cr = bits(_mm_cmpeq_epi8(v0, ret)) | bits(_mm_cmpeq_epi8(v1, ret)) << 16 | bits(_mm_cmpeq_epi8(v2, ret)) << 32 |
       bits(_mm_cmpeq_epi8(v3, ret)) << 48;
#else
  lf = cr = 0;
  for (int i = 0; i < 64; ++i) {
    lf |= static_cast<uint64_t>(p[i] == '\n') << i;
    cr |= static_cast<uint64_t>(p[i] == '\r') << i;
  }
#endif
}

// Set bits of x (without a library call where the processor's own count
// cannot be assumed).
inline int bit_count(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// A text line of the program file as read: where it starts, where the next
// one starts, and its last two bytes before the line feed, which tell a CR
// LF line end and a trailing '*'.
struct RawLine {
  uint64_t start = 0;
  uint64_t next = 0;
  uint64_t bytes = 0;  // before the line feed
  bool lf = false;
  unsigned char last = 0, prev = 0;

  bool crlf() const { return lf && bytes > 0 && last == '\r'; }
  uint64_t text_bytes() const { return bytes - (crlf() ? 1 : 0); }  // '*' included
  bool empty() const { return text_bytes() == 0; }
  bool marked() const { return !empty() && (crlf() ? prev : last) == '*'; }
  // The program line's text: without the line end and the mark.
  uint64_t length() const { return text_bytes() - (marked() ? 1 : 0); }
};

// Reads the program file line by line from a given offset.
class LineScanner {
 public:
  LineScanner(host::File& file, uint64_t at, std::vector<char>& buffer)
      : file_(file), buffer_(buffer), pos_(at), want_(std::min<size_t>(1024, buffer.size())),
        ok_(file.seek(static_cast<int64_t>(at))) {}

  // The next line; its bytes before the line feed are appended to text
  // when given. False at the end of the file, or when reading failed.
  bool next(RawLine& line, std::string* text) {
    line = RawLine{};
    line.start = pos_;
    for (;;) {
      if (at_ == len_ && !fill()) break;
      const char* p = buffer_.data() + at_;
      const size_t avail = len_ - at_;
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
      const size_t k = nl ? static_cast<size_t>(nl - p) : avail;
      if (k > 0) {
        if (text) text->append(p, k);
        line.prev = k >= 2 ? static_cast<unsigned char>(p[k - 2]) : line.last;
        line.last = static_cast<unsigned char>(p[k - 1]);
        line.bytes += k;
      }
      at_ += k;
      pos_ += k;
      if (nl) {
        ++at_;
        ++pos_;
        line.lf = true;
        line.next = pos_;
        return true;
      }
    }
    line.next = pos_;
    return line.bytes > 0;
  }
  bool failed() const { return !ok_ || file_.error() != 0; }

 private:
  // A window's worth of lines is a few kilobytes: the first read takes
  // little, and each next one twice as much, up to the buffer's size.
  bool fill() {
    if (!ok_) return false;
    at_ = 0;
    len_ = file_.read(buffer_.data(), want_);
    want_ = std::min(buffer_.size(), want_ * 2);
    return len_ > 0;
  }

  host::File& file_;
  std::vector<char>& buffer_;
  uint64_t pos_;
  size_t at_ = 0, len_ = 0;
  size_t want_;
  bool ok_;
};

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

// Reads the program file once, in blocks: counts its lines, writes an index
// entry for every PROGRAM_INDEX_STEP-th line and the ranges that saving
// leaves out (the '@' line, empty lines; neighbouring ones as one range).
// Nothing of it stays in memory but the block and the entries not yet
// written. The bytes are taken 64 at a time as masks of their line feeds
// and carriage returns, so a line costs no work of its own: an empty line
// is a line feed right after a line feed (or the start), or after a CR
// that follows one.
bool ProgramBuffer::load() {
  std::vector<char> buf(LOAD_BLOCK);
  std::vector<uint8_t> index, ranges;
  index.reserve(STORE_BLOCK + INDEX_ENTRY);
  ranges.reserve(STORE_BLOCK + RANGE_ENTRY);
  auto write_out = [&](host::File& store, std::vector<uint8_t>& entries) {
    if (!entries.empty() && !store.write(entries.data(), entries.size())) store_ok_ = false;
    entries.clear();
  };
  auto add_entry = [&](uint64_t at) {
    append_le(index, at);
    if (index.size() >= STORE_BLOCK) write_out(records_, index);
  };
  bool range_open = false;
  uint64_t range_start = 0, range_end = 0;
  auto end_range = [&] {
    if (!range_open) return;
    append_le(ranges, range_start);
    append_le(ranges, range_end);
    ++left_out_;
    range_open = false;
    if (ranges.size() >= STORE_BLOCK) write_out(texts_, ranges);
  };
  auto leave_out = [&](uint64_t from, uint64_t to) {
    if (range_open && range_end == from) {
      range_end = to;
      return;
    }
    end_range();
    range_open = true;
    range_start = from;
    range_end = to;
  };

  int64_t count = 0;        // program lines so far
  uint64_t line_from = 0;   // where the line being read starts
  // The chunk before, as the masks of the next one need it: a line feed at
  // its last byte (or the start of the lines), at its last but one, a CR at
  // its last byte. The last two bytes of the block before.
  uint64_t lf_carry = 1, lf2_carry = 2, cr_carry = 0;
  unsigned char last = 0, before_last = 0;
  // A line of 4 GiB or more (without its line end and mark) is refused.
  auto too_long = [&](uint64_t bytes, bool lf, unsigned char end1, unsigned char end2) {
    const bool crlf = lf && end1 == '\r';
    const uint64_t text = bytes - (crlf ? 1 : 0);
    const bool mark = text > 0 && (crlf ? end2 : end1) == '*';
    return text - (mark ? 1 : 0) > UINT32_MAX;
  };
  char tail[64];

  bool at_start = true;
  bool in_header = false;
  bool header_digits = false, header_blanks = true;
  uint64_t header = 0;
  uint64_t pos = 0;  // file offset of buf[0]
  for (;;) {
    const size_t n = program_.read(buf.data(), buf.size());
    if (n == 0) {
      if (program_.error() != 0) {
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
      } else {
        add_entry(0);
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
      if (!nl) {
        pos += n;
        continue;
      }
      in_header = false;
      if (header_digits) header_number_ = header;
      p = nl + 1;
      line_from = pos + static_cast<uint64_t>(p - buf.data());
      leave_out(0, line_from);
      add_entry(line_from);
    }
    // One chunk of 64 bytes (fewer at the block's end: padded with bytes
    // that are neither); false when the program is refused.
    const char* const block = buf.data();
    auto chunk_lines = [&](const char* chunk, size_t width) __attribute__((always_inline)) {
      uint64_t lf, cr;
      byte_masks(chunk, lf, cr);
      const size_t in_block = static_cast<size_t>(p - block);
      const uint64_t at = pos + in_block;
      if (lf != 0) {
        const uint64_t after_lf = (lf << 1) | lf_carry;
        const uint64_t after_cr = (cr << 1) | cr_carry;
        const uint64_t two_after_lf = (lf << 2) | lf2_carry;
        const uint64_t empty = lf & (after_lf | (after_cr & two_after_lf));
        const uint64_t ends = lf & ~empty;  // line feeds that end a program line
        // Only the first line ending here can be longer than the chunk.
        const int first = __builtin_ctzll(lf);
        const uint64_t first_bytes = at + static_cast<uint64_t>(first) - line_from;
        if (first_bytes > UINT32_MAX && (ends >> first & 1) != 0) {
          const size_t i = in_block + static_cast<size_t>(first);
          const unsigned char e1 = i >= 1 ? static_cast<unsigned char>(block[i - 1]) : last;
          const unsigned char e2 = i >= 2 ? static_cast<unsigned char>(block[i - 2]) : i == 1 ? last : before_last;
          if (too_long(first_bytes, true, e1, e2)) {
            error_ = ProgramError::line_too_long;
            return false;
          }
        }
        if (ends != 0) {
          const int64_t lines = bit_count(ends);
          if (count + lines > PROGRAM_MAX_LINES) {
            error_ = ProgramError::too_many_lines;
            return false;
          }
          // The next index entry is where the line after the one that
          // makes the count a multiple of the step starts.
          const int64_t to_entry = PROGRAM_INDEX_STEP - (count & (PROGRAM_INDEX_STEP - 1));
          if (lines >= to_entry) {
            uint64_t m = ends;
            for (int64_t i = 1; i < to_entry; ++i) m &= m - 1;
            add_entry(at + static_cast<uint64_t>(__builtin_ctzll(m)) + 1);
          }
          count += lines;
        }
        for (uint64_t m = empty; m != 0; m &= m - 1) {
          const int j = __builtin_ctzll(m);
          const uint64_t from = at + static_cast<uint64_t>(j) - ((after_lf >> j & 1) ? 0 : 1);
          leave_out(from, at + static_cast<uint64_t>(j) + 1);
        }
        line_from = at + static_cast<uint64_t>(63 - __builtin_clzll(lf)) + 1;
      }
      lf2_carry = width >= 2 ? (lf >> (width - 2)) & 3 : ((lf & 1) << 1) | lf_carry;
      lf_carry = (lf >> (width - 1)) & 1;
      cr_carry = (cr >> (width - 1)) & 1;
      return true;
    };
    for (; end - p >= 64; p += 64)
      if (!chunk_lines(p, 64)) return false;
    if (p < end) {
      const size_t width = static_cast<size_t>(end - p);
      std::memcpy(tail, p, width);
      std::memset(tail + width, 0, sizeof tail - width);
      if (!chunk_lines(tail, width)) return false;
    }
    // The block's last two bytes, for a line that goes on in the next one.
    before_last = n >= 2 ? static_cast<unsigned char>(block[n - 2]) : last;
    last = static_cast<unsigned char>(block[n - 1]);
    pos += n;
    if (!store_ok_) return true;  // reported by the caller
  }
  if (in_header) {
    if (header_digits) header_number_ = header;
    leave_out(0, pos);
  } else if (pos > line_from) {  // a last line without a line end
    if (count + 1 > PROGRAM_MAX_LINES) {
      error_ = ProgramError::too_many_lines;
      return false;
    }
    if (too_long(pos - line_from, false, last, before_last)) {
      error_ = ProgramError::line_too_long;
      return false;
    }
    ++count;
  }
  end_range();
  write_out(records_, index);
  write_out(texts_, ranges);
  program_size_ = pos;
  text_end_ = left_out_ * RANGE_ENTRY;
  last_line_ = count - 1;
  if (static_cast<int64_t>(pos) != program_stamp_.size) {  // it changed while it was read
    error_ = ProgramError::program_changed;
    return false;
  }
  return true;
}

// True while the open program file is as it was loaded and, with by_name,
// its name still names it (or nothing: saving then writes it anew from
// the lines here).
bool ProgramBuffer::program_unchanged(bool by_name) {
  host::FileStamp now;
  if (!program_.stamp(now) || now != program_stamp_) return false;
  if (by_name) {
    host::FileStamp named;
    int error = 0;
    if (host::file_stamp(name_, named, &error)) return name_stamped_ && named == name_stamp_;
    return error == ENOENT;
  }
  return true;
}

bool ProgramBuffer::write_back(Line& line, int64_t index) {
  if (!line.changed) return true;
  auto [it, fresh] = replaced_.try_emplace(index);
  Replaced& r = it->second;
  if (fresh) {
    r.start = line.start;
    r.length = line.length;
  }
  const uint64_t size = line.text.size();
  if (fresh || size > r.room) {  // longer than its place: goes to the end
    r.stored_at = text_end_;
    r.room = size;
    text_end_ += size;
  }
  const bool ok = texts_.seek(static_cast<int64_t>(r.stored_at)) && texts_.write(line.text);
  r.stored = size;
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
    bool ok = read_lines(win_end, end, &window_.back(), lines);
    for (Line& l : lines) window_.push_back(std::move(l));
    return ok;
  }
  if (!window_.empty() && start < first_ && end >= first_) {
    for (int64_t i = end + 1; i < win_end; ++i) write_back(window_[static_cast<size_t>(i - first_)], i);
    window_.resize(static_cast<size_t>(end + 1 - first_));
    if (!read_lines(start, first_ - 1, nullptr, lines)) return false;
    window_.insert(window_.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    first_ = start;
    return true;
  }
  release_front(window_.size());
  first_ = start;
  bool ok = read_lines(start, end, nullptr, lines);
  for (Line& l : lines) window_.push_back(std::move(l));
  return ok;
}

// Reads the lines from..to (in order) from the program file, a replaced
// line's text from the store. Reading starts after the line before, when
// that is given, else at the index entry at or before from.
bool ProgramBuffer::read_lines(int64_t from, int64_t to, const Line* before, std::vector<Line>& out) {
  if (from > to) return true;
  if (!program_unchanged(false)) {
    error_ = ProgramError::program_changed;
    return false;
  }
  auto store_failed = [&] {
    store_ok_ = false;
    error_ = ProgramError::store_failed;
    return false;
  };
  uint64_t at;
  int64_t line;
  if (before) {
    at = before->next;
    line = from;
  } else {
    const int64_t entry = from / PROGRAM_INDEX_STEP;
    uint8_t e[INDEX_ENTRY];
    if (!records_.seek(entry * static_cast<int64_t>(INDEX_ENTRY)) || records_.read(e, sizeof e) != sizeof e)
      return store_failed();
    at = get_le(e, 8);
    line = entry * PROGRAM_INDEX_STEP;
  }
  scan_buffer_.resize(SCAN_BLOCK);
  LineScanner scan(program_, at, scan_buffer_);
  auto rep = replaced_.lower_bound(from);
  out.reserve(static_cast<size_t>(to - from + 1));
  RawLine raw;
  std::string text;
  while (line <= to) {
    const bool replaced = rep != replaced_.end() && rep->first == line;
    const bool wanted = line >= from && !replaced;
    text.clear();
    if (!scan.next(raw, wanted ? &text : nullptr)) {
      // Ends before the lines counted when it was loaded.
      error_ = scan.failed() ? ProgramError::program_read : ProgramError::program_changed;
      return false;
    }
    ++lines_read_;
    if (raw.empty()) continue;
    if (line >= from) {
      Line l;
      l.start = raw.start;
      l.length = raw.length();
      l.next = raw.next;
      l.marked = raw.marked();
      if (replaced) {
        const Replaced& r = rep->second;
        l.text.resize(r.stored);
        if (r.stored > 0 &&
            (!texts_.seek(static_cast<int64_t>(r.stored_at)) || texts_.read(l.text.data(), r.stored) != r.stored))
          return store_failed();
        ++rep;
      } else {
        text.resize(l.length);
        l.text = std::move(text);
      }
      out.push_back(std::move(l));
    }
    ++line;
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
  return window_[static_cast<size_t>(index - first_)].marked;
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

// n bytes of from at offset at, to the end of out: a long run in the
// system, a short one through out's buffer.
bool ProgramBuffer::copy_out(host::File& from, uint64_t at, uint64_t n, host::File& out) {
  if (n == 0) return true;
  if (n >= KERNEL_COPY_MIN) {
    // In slices: the disk starts writing one while the next is copied, and
    // the sync at the end has only the rest to wait for.
    while (n > 0) {
      const uint64_t take = std::min(n, WRITEBACK_SLICE);
      if (!host::copy_range(from, static_cast<int64_t>(at), take, out)) return false;
      if (take == WRITEBACK_SLICE) out.start_writeback();
      at += take;
      n -= take;
    }
    return true;
  }
  if (!from.seek(static_cast<int64_t>(at))) return false;
  scan_buffer_.resize(SCAN_BLOCK);
  while (n > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, scan_buffer_.size()));
    if (from.read(scan_buffer_.data(), take) != take || !out.write(scan_buffer_.data(), take)) return false;
    n -= take;
  }
  return true;
}

// The new program: the old file's bytes as they are, but for the ranges
// left out (the '@' line, empty lines) and the replaced lines' texts, which
// are written in the place of the old ones. A replaced line's '*' and line
// end are the old file's, copied with the run after it.
bool ProgramBuffer::write_program(host::File& out) {
  std::vector<uint8_t> ranges;
  size_t in_ranges = 0;
  uint64_t ranges_left = left_out_;
  int64_t ranges_at = 0;
  uint64_t range_start = 0, range_end = 0;
  // The next left-out range: 1, or 0 when there is none, -1 when the store
  // cannot be read.
  auto next_range = [&]() -> int {
    if (in_ranges == ranges.size()) {
      if (ranges_left == 0) return 0;
      const uint64_t take = std::min<uint64_t>(ranges_left, STORE_BLOCK / RANGE_ENTRY);
      ranges.resize(static_cast<size_t>(take) * RANGE_ENTRY);
      if (!texts_.seek(ranges_at) || texts_.read(ranges.data(), ranges.size()) != ranges.size()) {
        store_ok_ = false;
        return -1;
      }
      ranges_at += static_cast<int64_t>(ranges.size());
      ranges_left -= take;
      in_ranges = 0;
    }
    range_start = get_le(ranges.data() + in_ranges, 8);
    range_end = get_le(ranges.data() + in_ranges + 8, 8);
    in_ranges += RANGE_ENTRY;
    return 1;
  };
  uint64_t cursor = 0;
  int range = next_range();
  auto rep = replaced_.begin();
  while (range > 0 || rep != replaced_.end()) {
    if (range > 0 && (rep == replaced_.end() || range_start < rep->second.start)) {
      if (!copy_out(program_, cursor, range_start - cursor, out)) return false;
      cursor = range_end;
      range = next_range();
      continue;
    }
    const Replaced& r = rep->second;
    if (!copy_out(program_, cursor, r.start - cursor, out)) return false;
    if (!copy_out(texts_, r.stored_at, r.stored, out)) {
      if (!out.failed()) store_ok_ = false;
      return false;
    }
    cursor = r.start + r.length;
    ++rep;
  }
  return range == 0 && copy_out(program_, cursor, program_size_ - cursor, out);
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
  // Saving over a file another program changed would lose its changes, and
  // copying from it would mix the two versions.
  if (!program_unchanged(true)) {
    error_ = ProgramError::program_changed;
    return 0;
  }
  host::ReplaceFile target(name_);
  host::FileStamp written;
  bool ok = target.is_open() && write_program(target.file()) && target.file().stamp(written);
  // Checked again: it may have changed while it was copied.
  if (!program_unchanged(true)) {
    target.abort();
    error_ = ProgramError::program_changed;
    return 0;
  }
  if (!ok || target.commit() != 0) {
    target.abort();
    error_ = store_ok_ ? ProgramError::save_failed : ProgramError::store_failed;
    return 0;
  }
  // The name now stands for the file just written; the lines are still read
  // from the old one, which stays open and unchanged.
  name_stamp_ = written;
  name_stamped_ = true;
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
