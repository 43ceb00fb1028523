// The scan of a program file on opening: its lines, line index and
// left-out ranges, found 64 bytes at a time.
#include "progbuf_scan.h"

#include <cstring>

#include "progbuf_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nc::progbuf_detail {

namespace {

void append_le(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  for (int i = 0; i < 8; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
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

}  // namespace

ProgramScan::ProgramScan(Limits limits) : limits_(limits) {
  // Room for what fills a store block and one entry more, so the caller's
  // taking at STORE_BLOCK keeps them from growing in the common case.
  index_.reserve(STORE_BLOCK + INDEX_ENTRY);
  ranges_.reserve(STORE_BLOCK + RANGE_ENTRY);
}

void ProgramScan::add_entry(uint64_t at) { append_le(index_, at); }

void ProgramScan::end_range() {
  if (!range_open_) return;
  append_le(ranges_, range_start_);
  append_le(ranges_, range_end_);
  ++left_out_;
  range_open_ = false;
}

void ProgramScan::leave_out(uint64_t from, uint64_t to) {
  if (range_open_ && range_end_ == from) {
    range_end_ = to;
    return;
  }
  end_range();
  range_open_ = true;
  range_start_ = from;
  range_end_ = to;
}

// Whether a line of so many bytes before its line feed (lf), or before the
// end of the program, holds more text than a line may once a CR before the
// line feed and the mark are not counted; end1 and end2 are those bytes'
// last two.
bool ProgramScan::too_long(uint64_t bytes, bool lf, unsigned char end1, unsigned char end2) const {
  const bool crlf = lf && end1 == '\r';
  const uint64_t text = bytes - (crlf ? 1 : 0);
  const bool mark = text > 0 && (crlf ? end2 : end1) == '*';
  return text - (mark ? 1 : 0) > limits_.line_length;
}

// The '@' line's bytes from..to (not its line feed): its number is the
// digits after blanks and tabs, up to the first other byte.
void ProgramScan::header_bytes(const char* from, const char* to) {
  for (const char* q = from; q < to; ++q) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c >= '0' && c <= '9' && header_blanks_) {
      header_digits_ = true;
      header_ = header_ > (UINT64_MAX - 9) / 10 ? UINT64_MAX : header_ * 10 + (c - '0');
    } else if (!((c == ' ' || c == '\t') && !header_digits_)) {
      header_blanks_ = false;
    }
  }
}

// One chunk: width bytes (64, fewer at the block's end) at in_block of the
// block, read from bytes. False when the program is refused.
__attribute__((always_inline)) inline bool ProgramScan::chunk(const char* block, size_t in_block, const char* bytes,
                                                               size_t width) {
  uint64_t lf, cr;
  byte_masks(bytes, lf, cr);
  const uint64_t at = pos_ + in_block;
  if (lf != 0) {
    const uint64_t after_lf = (lf << 1) | lf_carry_;
    const uint64_t after_cr = (cr << 1) | cr_carry_;
    const uint64_t two_after_lf = (lf << 2) | lf2_carry_;
    const uint64_t empty = lf & (after_lf | (after_cr & two_after_lf));
    const uint64_t ends = lf & ~empty;  // line feeds that end a program line
    // Only the first line ending here can be longer than the chunk.
    const int first = __builtin_ctzll(lf);
    const uint64_t first_bytes = at + static_cast<uint64_t>(first) - line_from_;
    if (first_bytes > limits_.line_length && (ends >> first & 1) != 0) {
      const size_t i = in_block + static_cast<size_t>(first);
      const unsigned char e1 = i >= 1 ? static_cast<unsigned char>(block[i - 1]) : last_;
      const unsigned char e2 = i >= 2 ? static_cast<unsigned char>(block[i - 2]) : i == 1 ? last_ : before_last_;
      if (too_long(first_bytes, true, e1, e2)) {
        error_ = ProgramError::line_too_long;
        return false;
      }
    }
    if (ends != 0) {
      const int64_t lines = bit_count(ends);
      if (count_ + lines > limits_.lines) {
        error_ = ProgramError::too_many_lines;
        return false;
      }
      // The next index entry is where the line after the one that makes
      // the count a multiple of the step starts.
      const int64_t to_entry = PROGRAM_INDEX_STEP - (count_ & (PROGRAM_INDEX_STEP - 1));
      if (lines >= to_entry) {
        uint64_t m = ends;
        for (int64_t k = 1; k < to_entry; ++k) m &= m - 1;
        add_entry(at + static_cast<uint64_t>(__builtin_ctzll(m)) + 1);
      }
      count_ += lines;
    }
    for (uint64_t m = empty; m != 0; m &= m - 1) {
      const int j = __builtin_ctzll(m);
      const uint64_t from = at + static_cast<uint64_t>(j) - ((after_lf >> j & 1) ? 0 : 1);
      leave_out(from, at + static_cast<uint64_t>(j) + 1);
    }
    line_from_ = at + static_cast<uint64_t>(63 - __builtin_clzll(lf)) + 1;
  }
  lf2_carry_ = width >= 2 ? (lf >> (width - 2)) & 3 : ((lf & 1) << 1) | lf_carry_;
  lf_carry_ = (lf >> (width - 1)) & 1;
  cr_carry_ = (cr >> (width - 1)) & 1;
  return true;
}

// Reads the program in chunks of 64 bytes taken as masks of their line
// feeds and carriage returns, so a line costs no work of its own: an empty
// line is a line feed right after a line feed (or the start), or after a CR
// that follows one.
bool ProgramScan::feed(const char* data, size_t n) {
  if (n == 0) return true;
  const char* p = data;
  const char* const end = data + n;
  if (at_start_) {
    at_start_ = false;
    if (*p == '@') {
      in_header_ = true;
      ++p;
    } else {
      add_entry(0);
    }
  }
  if (in_header_) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    header_bytes(p, nl ? nl : end);
    if (!nl) {
      pos_ += n;
      return true;
    }
    in_header_ = false;
    if (header_digits_) header_number_ = header_;
    p = nl + 1;
    line_from_ = pos_ + static_cast<uint64_t>(p - data);
    leave_out(0, line_from_);
    add_entry(line_from_);
  }
  for (; end - p >= 64; p += 64)
    if (!chunk(data, static_cast<size_t>(p - data), p, 64)) return false;
  if (p < end) {
    // The block's end, padded with bytes that are neither.
    char tail[64];
    const size_t width = static_cast<size_t>(end - p);
    std::memcpy(tail, p, width);
    std::memset(tail + width, 0, sizeof tail - width);
    if (!chunk(data, static_cast<size_t>(p - data), tail, width)) return false;
  }
  // The block's last two bytes, for a line that goes on in the next one.
  before_last_ = n >= 2 ? static_cast<unsigned char>(data[n - 2]) : last_;
  last_ = static_cast<unsigned char>(data[n - 1]);
  pos_ += n;
  return true;
}

bool ProgramScan::finish() {
  if (in_header_) {
    if (header_digits_) header_number_ = header_;
    leave_out(0, pos_);
  } else if (pos_ > line_from_) {  // a last line without a line end
    if (count_ + 1 > limits_.lines) {
      error_ = ProgramError::too_many_lines;
      return false;
    }
    if (too_long(pos_ - line_from_, false, last_, before_last_)) {
      error_ = ProgramError::line_too_long;
      return false;
    }
    ++count_;
  }
  end_range();
  return true;
}

}  // namespace nc::progbuf_detail
