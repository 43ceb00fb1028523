// The line window: lines read into it from the program file where they
// stand (found through the line index), replaced lines kept in the store
// until the program is saved.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "nctools/progbuf.h"
#include "progbuf_internal.h"

namespace cnc {

using namespace progbuf_detail;

namespace {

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

}  // namespace

// A changed line leaves the window for the store: its new text goes where
// its last one was when it fits there, so replacing a line again and again
// does not grow the store.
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

}  // namespace cnc
