// The line window: lines read into it from the program file where they
// stand (found through the line index), replaced lines kept in the store
// until the program is saved.
#include <algorithm>
#include <cstring>
#include <vector>

#include "nctools/progbuf.h"
#include "progbuf_internal.h"

namespace nc {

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

}  // namespace

// Reads the program file line by line from a given offset, taking the bytes
// from the buffer's read run and reading the next run when it is used up:
// in order, one long read for many pages of lines. Reading starts again at
// an earlier place when the lines before the window are wanted (paging
// back); the run is then read so that it ends a little after that place,
// and the pages before it are in it as well.
class ProgramBuffer::LineScanner {
 public:
  // The lines in out (and the window's) are the ones that may take their
  // texts from the run.
  LineScanner(ProgramBuffer& buffer, std::vector<Line>& out, uint64_t at) : b_(buffer), out_(out), pos_(at) {
    if (b_.run_.size() != READ_RUN) b_.run_.resize(READ_RUN);
  }

  // The next line. When it lies whole in the read run, in_run is set and its
  // bytes are there; otherwise, and when text is given, its bytes before
  // the line feed are appended to text piece by piece as the runs go by.
  // False at the end of the file, or when reading failed.
  bool next(RawLine& line, bool& in_run, std::string* text) {
    line = RawLine{};
    line.start = pos_;
    in_run = true;
    for (;;) {
      if (!this->in_run()) {
        if (line.bytes > 0) in_run = false;  // the line goes on in the next run
        if (!fill()) {
          if (failed_ || changed_) return false;  // no part of a line
          break;
        }
      }
      const size_t at = static_cast<size_t>(pos_ - b_.run_at_);
      const char* p = b_.run_.data() + at;
      const size_t avail = b_.run_length_ - at;
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
      const size_t k = nl ? static_cast<size_t>(nl - p) : avail;
      if (k > 0) {
        line.prev = k >= 2 ? static_cast<unsigned char>(p[k - 2]) : line.last;
        line.last = static_cast<unsigned char>(p[k - 1]);
        line.bytes += k;
      }
      pos_ += k;
      if (nl && in_run) return finish(line);
      // The line goes past the run's end (or came from an earlier one): its
      // pieces are kept before the run moves on.
      if (text) text->append(p, k);
      in_run = false;
      if (nl) return finish(line);
    }
    line.next = pos_;
    return line.bytes > 0;
  }
  bool failed() const { return failed_; }

 private:
  bool in_run() const { return pos_ >= b_.run_at_ && pos_ - b_.run_at_ < b_.run_length_; }
  bool finish(RawLine& line) {
    ++pos_;
    line.lf = true;
    line.next = pos_;
    return true;
  }

  bool fill() {
    if (ended_ || failed_) return false;
    if (!b_.program_unchanged(false)) {
      changed_ = true;
      return false;
    }
    // The lines that take their texts from the run keep them.
    b_.keep_texts(b_.window_);
    b_.keep_texts(out_);
    uint64_t start = pos_;
    if (b_.run_length_ > 0 && pos_ < b_.run_at_) {
      const uint64_t ahead = READ_RUN / 8;
      start = pos_ + ahead >= READ_RUN ? pos_ + ahead - READ_RUN : 0;
    }
    b_.run_length_ = 0;
    if (!b_.program_.seek(static_cast<int64_t>(start))) {
      failed_ = true;
      return false;
    }
    const size_t n = b_.program_.read(b_.run_.data(), b_.run_.size());
    if (b_.program_.error() != 0) failed_ = true;
    b_.run_at_ = start;
    b_.run_length_ = n;
    if (!in_run()) {
      ended_ = true;
      return false;
    }
    return true;
  }

  ProgramBuffer& b_;
  std::vector<Line>& out_;
  uint64_t pos_;
  bool ended_ = false;
  bool failed_ = false;
  bool changed_ = false;  // the file is not as it was loaded: nothing more is read
};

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
  const uint64_t size = text_of(line).size();
  if (fresh || size > r.room) {  // longer than its place: goes to the end
    r.stored_at = text_end_;
    r.room = size;
    text_end_ += size;
  }
  const bool ok = texts_.seek(static_cast<int64_t>(r.stored_at)) && texts_.write(text_of(line));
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
  incoming_.clear();
  bool ok;
  if (!window_.empty() && start >= first_ && start < win_end) {
    release_front(static_cast<size_t>(start - first_));
    first_ = start;
    ok = read_lines(win_end, end, &window_.back(), incoming_);
    window_.insert(window_.end(), incoming_.begin(), incoming_.end());
  } else if (!window_.empty() && start < first_ && end >= first_) {
    for (int64_t i = end + 1; i < win_end; ++i) write_back(window_[static_cast<size_t>(i - first_)], i);
    window_.resize(static_cast<size_t>(end + 1 - first_));
    ok = read_lines(start, first_ - 1, nullptr, incoming_);
    if (ok) {
      window_.insert(window_.begin(), incoming_.begin(), incoming_.end());
      first_ = start;
    }
  } else {
    release_front(window_.size());
    first_ = start;
    ok = read_lines(start, end, nullptr, incoming_);
    window_.insert(window_.end(), incoming_.begin(), incoming_.end());
  }
  incoming_.clear();
  compact_texts();
  return ok;
}

// Texts of lines that left the window (or were replaced) stay in the text
// store until they take more room than the window's own: then the texts
// still wanted are copied together, into a store kept from the last time,
// so that this too allocates nothing once the stores have grown to what
// the window needs.
void ProgramBuffer::compact_texts() {
  size_t live = 0;
  for (const Line& l : window_) live += l.stored ? l.text_size : 0;
  if (window_text_.size() <= 2 * live + STORE_BLOCK) return;
  spare_text_.clear();
  for (Line& l : window_) {
    if (!l.stored) continue;
    const size_t at = spare_text_.size();
    spare_text_.append(text_of(l));
    l.text_at = at;
  }
  window_text_.swap(spare_text_);
}

void ProgramBuffer::keep_texts(std::vector<Line>& lines) {
  for (Line& l : lines) {
    if (l.stored) continue;
    l.text_at = window_text_.size();
    window_text_.append(text_of(l));
    l.text_size = l.length;
    l.stored = true;
  }
}

// Reads the lines from..to (in order) from the program file, a replaced
// line's text from the store. Reading starts after the line before, when
// that is given, else at the index entry at or before from.
bool ProgramBuffer::read_lines(int64_t from, int64_t to, const Line* before, std::vector<Line>& out) {
  if (from > to) return true;
  // Lines are read only from the file as it was loaded: its stamp is looked
  // at when reading starts at another place and before each run is read.
  // Going on after the window in the run read last takes bytes that were
  // read while the file was unchanged.
  if (!before && !program_unchanged(false)) {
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
  LineScanner scan(*this, out, at);
  auto rep = replaced_.lower_bound(from);
  RawLine raw;
  while (line <= to) {
    const bool replaced = rep != replaced_.end() && rep->first == line;
    const bool wanted = line >= from && !replaced;
    bool in_run = false;
    line_text_.clear();
    if (!scan.next(raw, in_run, wanted ? &line_text_ : nullptr)) {
      // Ends before the lines counted when it was loaded.
      error_ = scan.failed() ? ProgramError::program_read : ProgramError::program_changed;
      if (scan.failed()) system_error_ = program_.error();
      return false;
    }
    const size_t text_at = window_text_.size();
    ++lines_read_;
    if (raw.empty()) continue;
    if (line >= from) {
      // Made in its place: a Line put together on the stack and copied costs
      // more than the rest of its reading.
      Line& l = out.emplace_back();
      l.start = raw.start;
      l.length = raw.length();
      l.next = raw.next;
      l.marked = raw.marked();
      l.text_at = text_at;
      l.stored = replaced || !in_run;
      if (replaced) {
        const Replaced& r = rep->second;
        window_text_.resize(text_at + r.stored);
        if (r.stored > 0 && (!texts_.seek(static_cast<int64_t>(r.stored_at)) ||
                             texts_.read(window_text_.data() + text_at, r.stored) != r.stored))
          return store_failed();
        l.text_size = r.stored;
        ++rep;
      } else if (l.stored) {
        window_text_.append(line_text_, 0, l.length);  // without the CR and the mark
        l.text_size = l.length;
      }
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
  out.assign(text_of(window_[static_cast<size_t>(index - first_)]));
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
  // The new text goes to the end of the text store; the old one is left
  // for the next compacting.
  Line& line = window_[static_cast<size_t>(index - first_)];
  line.text_at = window_text_.size();
  window_text_.append(text);
  line.text_size = text.size();
  line.stored = true;
  line.changed = true;
  return 1;
}

}  // namespace nc
