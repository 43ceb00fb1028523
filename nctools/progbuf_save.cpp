// Saving a program: a new file of the old one's unchanged runs (copied by
// the system) and the replaced texts in their places, never over a file
// another program changed.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/replace_file.h"
#include "nctools/progbuf.h"
#include "progbuf_internal.h"

namespace nc {

using namespace progbuf_detail;

namespace {

// Runs of the old file at least this long are copied by the system when
// saving; shorter ones go through the new file's buffer with what is around
// them, which costs less than a call of their own.
constexpr uint64_t KERNEL_COPY_MIN = 64 * 1024;
constexpr uint64_t WRITEBACK_SLICE = 4 * 1024 * 1024;

}  // namespace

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
  system_error_ = 0;
  // A store that lost a write would give a broken program: refuse.
  if (!flush_window()) {
    error_ = ProgramError::store_failed;
    system_error_ = records_.error() ? records_.error() : texts_.error();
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
  if (!ok) system_error_ = target.error();
  // Checked again: it may have changed while it was copied.
  if (!program_unchanged(true)) {
    target.abort();
    error_ = ProgramError::program_changed;
    return 0;
  }
  if (ok) {
    if (const int committed = target.commit(); committed != 0) {
      ok = false;
      system_error_ = committed;
    }
  }
  if (!ok) {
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

}  // namespace nc
