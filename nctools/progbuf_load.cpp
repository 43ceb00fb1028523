// Opening a program: the one reading of the whole file, which counts its
// lines and writes the line index and the left-out ranges to the store.
#include <cstring>
#include <vector>

#include "nctools/progbuf.h"
#include "progbuf_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nc {

using namespace progbuf_detail;

namespace {

// Below the allocator's threshold for memory of its own (128 KiB): a fresh
// mapping costs more in the first reading than the calls a bigger block saves.
constexpr size_t LOAD_BLOCK = 64 * 1024;

void put_le(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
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

}  // namespace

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
        system_error_ = program_.error();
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

}  // namespace nc
