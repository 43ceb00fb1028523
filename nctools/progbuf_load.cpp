// Opening a program: the one reading of the whole file, which counts its
// lines and writes the line index and the left-out ranges to the store.
#include <vector>

#include "nctools/progbuf.h"
#include "progbuf_internal.h"
#include "progbuf_scan.h"

namespace nc {

using namespace progbuf_detail;

namespace {

// Below the allocator's threshold for memory of its own (128 KiB): a fresh
// mapping costs more in the first reading than the calls a bigger block saves.
constexpr size_t LOAD_BLOCK = 64 * 1024;

}  // namespace

// Reads the program file once, in blocks, through the scan (progbuf_scan.h),
// and writes what it finds to the store a store block at a time. Nothing of
// it stays in memory but the block and the entries not yet written.
bool ProgramBuffer::load() {
  std::vector<char> buf(LOAD_BLOCK);
  ProgramScan scan;
  auto write_out = [&](host::File& store, const std::vector<uint8_t>& entries) {
    if (!entries.empty() && !store.write(entries.data(), entries.size())) store_ok_ = false;
  };
  for (;;) {
    const size_t n = program_.read(buf.data(), buf.size());
    if (n == 0) {
      if (program_.error() != 0) {
        error_ = ProgramError::program_read;
        system_error_ = program_.error();
        return false;
      }
      break;
    }
    if (!scan.feed(buf.data(), n)) {
      error_ = scan.error();
      return false;
    }
    if (scan.index().size() >= STORE_BLOCK) {
      write_out(records_, scan.index());
      scan.index_taken();
    }
    if (scan.ranges().size() >= STORE_BLOCK) {
      write_out(texts_, scan.ranges());
      scan.ranges_taken();
    }
    if (!store_ok_) return true;  // reported by the caller
  }
  if (!scan.finish()) {
    error_ = scan.error();
    return false;
  }
  write_out(records_, scan.index());
  write_out(texts_, scan.ranges());
  header_number_ = scan.header_number();
  left_out_ = scan.left_out();
  program_size_ = scan.bytes();
  text_end_ = left_out_ * RANGE_ENTRY;
  last_line_ = scan.lines() - 1;
  if (static_cast<int64_t>(program_size_) != program_stamp_.size) {  // it changed while it was read
    error_ = ProgramError::program_changed;
    return false;
  }
  return true;
}

}  // namespace nc
