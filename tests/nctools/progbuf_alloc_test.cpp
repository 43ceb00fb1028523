// The program buffer holds the lines of its window without an allocation
// of its own per line: paging through a long program asks the allocator
// only now and then (while its few stores grow), however many lines go by.
// The program's own allocations are counted by replacing operator new, so
// this runs as a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "nctools/progbuf.h"
#include "testdir.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(ProgBufAllocations, PagingAllocatesNothingPerLine) {
  testing_support::TestDir dir;
  std::string prog;
  const int lines = 100000;
  for (int i = 0; i < lines; ++i) prog += "N" + std::to_string(i) + " G01 X" + std::to_string(i % 977) + " Y12.5\n";
  testing_support::write_file("P.NC", prog);
  nc::ProgramBuffer buf;
  ASSERT_EQ(buf.init(90), 90);
  ASSERT_EQ(buf.open("P.NC"), 1);
  std::string text;
  text.reserve(256);
  g_counting = true;
  {
    // The count sees what is allocated (the replacement took).
    const std::vector<int> probe(1000);
    ASSERT_EQ(g_allocations.exchange(0), 1);
  }
  // Down to the end and back up, a page at a time, with a mark on the way.
  for (int top = 0; top < lines; top += 22)
    for (int i = top; i < std::min(lines, top + 22); ++i) buf.get_line(i, text);
  ASSERT_EQ(buf.get_line(50000, text), 1);
  text[0] = static_cast<char>(text[0] | 0x80);
  ASSERT_EQ(buf.replace_line(50000, text), 1);
  for (int top = (lines - 1) / 22 * 22; top >= 0; top -= 22)
    for (int i = std::min(lines, top + 22) - 1; i >= top; --i) buf.get_line(i, text);
  g_counting = false;
  EXPECT_LT(g_allocations.load(), 200) << "for " << 2 * lines << " lines brought in";
  ASSERT_EQ(buf.get_line(50000, text), 1);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 'N' | 0x80);
  EXPECT_EQ(buf.close(0), 1);
}

}  // namespace
