// The one reading of a program file when it is opened, as a scanner of the
// bytes passed in: it counts the program lines, finds where every
// PROGRAM_INDEX_STEP-th line starts (the line index) and the byte ranges
// that saving leaves out (the '@' line, empty lines; neighbouring ones as
// one range), and takes the number of an '@' first line. Not part of the
// library's interface: the program buffer feeds it the file block by block
// and writes what it finds to its line store.
//
// Blocks may be of any size and split the program anywhere. Index entries
// and ranges come out in the store's layout (progbuf_internal.h) and stay
// until the caller has taken them, so what is held grows with one block,
// never with the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "nctools/progbuf.h"

namespace nc::progbuf_detail {

class ProgramScan {
 public:
  // What a program may hold: lines in all, and bytes of one line's text
  // (without its line end and mark). The line limit is 64 or more: only a
  // line that can be longer than the 64 bytes taken at a time is measured.
  struct Limits {
    int64_t lines = PROGRAM_MAX_LINES;
    uint64_t line_length = UINT32_MAX;
  };

  ProgramScan() : ProgramScan(Limits{}) {}
  explicit ProgramScan(Limits limits);

  // Takes the next n bytes of the program. False when the program is
  // refused (error() says why); nothing more is to be fed then.
  bool feed(const char* data, size_t n);
  // The end of the program: a last line without a line end, an '@' line
  // that runs to the end. False when the program is refused.
  bool finish();

  // ProgramError::none, too_many_lines or line_too_long.
  ProgramError error() const { return error_; }

  // Index entries (INDEX_ENTRY bytes each) and left-out ranges
  // (RANGE_ENTRY bytes each) found and not yet taken; taking empties them.
  const std::vector<uint8_t>& index() const { return index_; }
  const std::vector<uint8_t>& ranges() const { return ranges_; }
  void index_taken() { index_.clear(); }
  void ranges_taken() { ranges_.clear(); }

  // Program lines found (a last line without a line end counts once
  // finish() has seen it), left-out ranges found (those ended), bytes fed.
  int64_t lines() const { return count_; }
  uint64_t left_out() const { return left_out_; }
  uint64_t bytes() const { return pos_; }
  // The number of an '@' first line, once that line has ended.
  std::optional<uint64_t> header_number() const { return header_number_; }

 private:
  void add_entry(uint64_t at);
  void leave_out(uint64_t from, uint64_t to);
  void end_range();
  bool too_long(uint64_t bytes, bool lf, unsigned char end1, unsigned char end2) const;
  void header_bytes(const char* from, const char* to);
  bool chunk(const char* block, size_t in_block, const char* bytes, size_t width);

  Limits limits_;
  ProgramError error_ = ProgramError::none;
  std::vector<uint8_t> index_, ranges_;

  int64_t count_ = 0;       // program lines so far
  uint64_t line_from_ = 0;  // where the line being read starts
  uint64_t pos_ = 0;        // bytes fed so far: file offset of the next block
  // The bytes before the next chunk, as its masks need them: a line feed at
  // the last byte (or the start of the lines); line feeds at the last but
  // one (bit 0) and the last byte (bit 1); a CR at the last byte. The last
  // two bytes fed.
  uint64_t lf_carry_ = 1, lf2_carry_ = 2, cr_carry_ = 0;
  unsigned char last_ = 0, before_last_ = 0;

  // The '@' first line while it is read.
  bool at_start_ = true;
  bool in_header_ = false;
  bool header_digits_ = false, header_blanks_ = true;
  uint64_t header_ = 0;
  std::optional<uint64_t> header_number_;

  // The left-out range that may still grow.
  bool range_open_ = false;
  uint64_t range_start_ = 0, range_end_ = 0;
  uint64_t left_out_ = 0;
};

}  // namespace nc::progbuf_detail
