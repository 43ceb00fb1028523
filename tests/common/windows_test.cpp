// The window manager, its region algebra and the frame screen, checked on
// the cells of the video memory.
#include "common/windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/language.h"
#include "common/region.h"
#include "common/screen.h"
#include "common/startup.h"
#include "host/video.h"
#include "langfile_builder.h"
#include "library_state.h"
#include "screen_probe.h"
#include "testdir.h"

namespace cnc {
// Readable rectangles in failure messages.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << ")";
}
// gtest finds PrintTo through the namespace of the type, so it has to stand in cnc; in the unnamed
// namespace below it would not be used for failures. The order is that of the initialisers:
// foreground, background, style.
void PrintTo(const Colours& c, std::ostream* os) {
  *os << "{" << c.foreground << "," << c.background << "," << c.style << "}";
}
}  // namespace cnc

namespace {

using cnc::Colours;
using cnc::Rect;
using cnc::Region;
using cnc::Window;

// ---- region algebra ---------------------------------------------------------

using Cells = std::set<std::pair<int, int>>;

Cells cells_of(const Region& region) {
  Cells cells;
  for (const Rect& r : region) {
    // Both corners belong to the rectangle, so the loops run up to and including x2 and y2:
    // (3,3,5,5) has nine cells. A set keeps a cell once, so overlapping rectangles go unnoticed
    // here and need a check of their own.
    for (int y = r.y1; y <= r.y2; ++y) {
      for (int x = r.x1; x <= r.x2; ++x) cells.emplace(x, y);
    }
  }
  return cells;
}

Cells cells_of(const Rect& r) { return cells_of(Region{r}); }

std::string describe(const Region& region) {
  std::string s = "[";
  for (const Rect& r : region) {
    s += "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) + "," +
         std::to_string(r.y2) + ")";
  }
  return s + "]";
}

TEST(Region, SubtractSplitsAroundTheRectangle) {
  // The pieces come in a fixed order, left, top, right, bottom, and empty ones are left out. Top
  // and bottom take the full width, left and right only the rows of the cut: (3,3,5,5) out of
  // (0,0,9,9) leaves (0,3,2,5) beside it and (0,0,9,2) above it.
  struct Case {
    const char* name;
    Region in;
    Rect r;
    bool changed;
    Region out;
  };
  const Case cases[] = {
      {"apart: nothing changes", {{0, 0, 9, 9}}, {20, 0, 25, 5}, false, {{0, 0, 9, 9}}},
      {"touching is not overlapping", {{0, 0, 9, 9}}, {10, 0, 15, 9}, false, {{0, 0, 9, 9}}},
      {"hole in the middle: left, top, right, bottom",
       {{0, 0, 9, 9}},
       {3, 3, 5, 5},
       true,
       {{0, 3, 2, 5}, {0, 0, 9, 2}, {6, 3, 9, 5}, {0, 6, 9, 9}}},
      {"covered whole", {{2, 2, 4, 4}}, {0, 0, 9, 9}, true, {}},
      {"left half taken", {{0, 0, 9, 4}}, {0, 0, 4, 9}, true, {{5, 0, 9, 4}}},
      {"top rows taken", {{0, 0, 9, 9}}, {0, 0, 9, 3}, true, {{0, 4, 9, 9}}},
      {"corner taken", {{0, 0, 9, 9}}, {5, 5, 20, 20}, true, {{0, 5, 4, 9}, {0, 0, 9, 4}}},
      {"every rectangle of the region", {{0, 0, 4, 4}, {10, 0, 14, 4}}, {3, 2, 11, 2}, true,
       {{0, 2, 2, 2}, {0, 0, 4, 1}, {0, 3, 4, 4}, {10, 0, 14, 1}, {12, 2, 14, 2}, {10, 3, 14, 4}}},
      // What is left merges: the top part of the first rectangle and the
      // second have the same rows and touch.
      {"the rest merges", {{0, 0, 4, 9}, {5, 0, 9, 4}}, {0, 5, 4, 9}, true, {{0, 0, 9, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region region = c.in;
    // The return value tells whether any cell was taken away. The region itself is changed in
    // place, so the case's region is copied first.
    EXPECT_EQ(cnc::region_subtract(region, c.r), c.changed);
    // Equality includes the order of the rectangles, so a change in how the pieces are cut or
    // merged shows up here even if they cover the same cells.
    EXPECT_EQ(region, c.out) << describe(region);
  }
}

TEST(Region, CleanUpRemovesMarksAndMerges) {
  struct Case {
    const char* name;
    Region in;
    Region out;
  };
  // Two rectangles touch when one ends in the column or row just before the other begins, as 4 and
  // 5 do. In "reshape, then merge" the first two become (0,1,4,2) and (0,0,9,0); only now does
  // (0,1,4,2) have the columns of (0,3,4,5) and touch it, which gives (0,1,4,5).
  const Case cases[] = {
      {"side by side, same rows", {{0, 0, 4, 2}, {5, 0, 9, 2}}, {{0, 0, 9, 2}}},
      {"side by side, the other order", {{5, 0, 9, 2}, {0, 0, 4, 2}}, {{0, 0, 9, 2}}},
      {"one above the other, same columns", {{0, 3, 4, 5}, {0, 0, 4, 2}}, {{0, 0, 4, 5}}},
      {"a gap keeps them apart", {{0, 0, 4, 2}, {6, 0, 9, 2}}, {{0, 0, 4, 2}, {6, 0, 9, 2}}},
      {"same rows but overlapping is no merge", {{0, 0, 5, 2}, {5, 0, 9, 2}},
       {{0, 0, 5, 2}, {5, 0, 9, 2}}},
      {"three in a row", {{0, 0, 1, 0}, {4, 0, 5, 0}, {2, 0, 3, 0}}, {{0, 0, 5, 0}}},
      {"a block of four", {{0, 0, 4, 4}, {5, 5, 9, 9}, {5, 0, 9, 4}, {0, 5, 4, 9}}, {{0, 0, 9, 9}}},
      // L shapes sharing the top row: the shorter part spans both column
      // ranges, the taller keeps the rows below it.
      {"same top, second shorter", {{0, 0, 4, 2}, {5, 0, 9, 0}}, {{0, 1, 4, 2}, {0, 0, 9, 0}}},
      {"same top, first shorter", {{0, 0, 4, 0}, {5, 0, 9, 2}}, {{0, 0, 9, 0}, {5, 1, 9, 2}}},
      // Sharing the bottom row: the taller keeps the rows above.
      {"same bottom, second shorter", {{0, 0, 4, 2}, {5, 2, 9, 2}}, {{0, 0, 4, 1}, {0, 2, 9, 2}}},
      {"same bottom, first shorter", {{0, 2, 4, 2}, {5, 0, 9, 2}}, {{0, 2, 9, 2}, {5, 0, 9, 1}}},
      // The reshape lets a later pass merge the taller part's rest.
      {"reshape, then merge", {{0, 0, 4, 2}, {5, 0, 9, 0}, {0, 3, 4, 5}}, {{0, 1, 4, 5}, {0, 0, 9, 0}}},
      {"marked rectangles go", {{cnc::RECT_DELETED, 0, 3, 3}, {0, 0, 1, 1}, {cnc::RECT_DELETED, 5, 5, 5}},
       {{0, 0, 1, 1}}},
      {"empty stays empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region region = c.in;
    // One call has to go on until nothing merges any more: the block of four needs pairs joined
    // first and then the two halves.
    cnc::region_clean_up(region);
    EXPECT_EQ(region, c.out) << describe(region);
  }
}

TEST(Region, ExposeHandsTheCommonPartToTheWindow) {
  // Unlike subtracting, exposing may leave pieces that overlap: with (3,3,5,5) taken from
  // (0,0,9,9), the left piece (0,0,2,9) runs the full height and the top piece (0,0,9,2) the full
  // width, so both hold the upper left corner.
  struct Case {
    const char* name;
    Region exposed;
    Rect window;
    Region window_region;
    Region received;
    Region exposed_after;
    Region window_region_after;
  };
  const Case cases[] = {
      {"no common cells", {{0, 0, 9, 9}}, {20, 20, 30, 24}, {{20, 20, 30, 24}}, {}, {{0, 0, 9, 9}},
       {{20, 20, 30, 24}}},
      {"window inside: the rest overlaps in the corners",
       {{0, 0, 9, 9}},
       {3, 3, 5, 5},
       {},
       {{3, 3, 5, 5}},
       {{0, 0, 2, 9}, {0, 0, 9, 2}, {6, 0, 9, 9}, {0, 6, 9, 9}},
       {{3, 3, 5, 5}}},
      {"all of it", {{2, 2, 4, 4}}, {0, 0, 9, 9}, {{0, 0, 1, 9}}, {{2, 2, 4, 4}}, {}, {{2, 2, 4, 4}, {0, 0, 1, 9}}},
      {"what the window gets merges with its region",
       {{5, 0, 14, 4}},
       {0, 0, 9, 4},
       {{0, 0, 4, 4}},
       {{5, 0, 9, 4}},
       {{10, 0, 14, 4}},
       {{0, 0, 9, 4}}},
      {"each part goes to the front",
       {{0, 0, 2, 0}, {0, 2, 2, 2}},
       {0, 0, 9, 9},
       {{5, 5, 6, 6}},
       {{0, 0, 2, 0}, {0, 2, 2, 2}},
       {},
       {{0, 2, 2, 2}, {0, 0, 2, 0}, {5, 5, 6, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region exposed = c.exposed;
    Region window_region = c.window_region;
    // Three results of one call: the returned parts are only what the window newly gets, the
    // exposed region loses them, and the window's region gains them at its front and merges. Two
    // parts received one after the other therefore stand in reverse order there.
    Region received = cnc::region_expose_to(exposed, c.window, window_region);
    EXPECT_EQ(received, c.received) << describe(received);
    EXPECT_EQ(exposed, c.exposed_after) << describe(exposed);
    EXPECT_EQ(window_region, c.window_region_after) << describe(window_region);
  }
}

Rect random_rect(std::mt19937& rng, int columns, int rows) {
  std::uniform_int_distribution<int> xs(0, columns - 1), ys(0, rows - 1);
  int x1 = xs(rng), x2 = xs(rng), y1 = ys(rng), y2 = ys(rng);
  // The corners are drawn independently and then put in order, so the rectangle is never inverted
  // and always lies inside the area. A single cell is possible and wanted. The casts are needed
  // because braces refuse narrowing from int.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
          static_cast<int16_t>(y2)};
}

// Whatever the shapes, subtracting keeps exactly the cells outside the
// rectangle, in rectangles that do not overlap, and exposing splits the
// cells between the window and the rest.
TEST(Region, SubtractAndExposeKeepTheCells) {
  // A fixed seed, so that a failing round comes again in the next run.
  std::mt19937 rng(1988);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Region region{random_rect(rng, 20, 12)};
    // The expected cells are kept as a plain set and the cuts made there cell by cell, independent
    // of the rectangle arithmetic under test.
    Cells expected = cells_of(region);
    for (int step = 0; step < 6; ++step) {
      Rect r = random_rect(rng, 20, 12);
      cnc::region_subtract(region, r);
      for (const auto& cell : cells_of(r)) expected.erase(cell);
      ASSERT_EQ(cells_of(region), expected) << describe(region);
      int total = 0;
      // Adds up the areas, overlaps counted twice. Only when no two rectangles overlap does the
      // sum equal the number of different cells, which the set comparison above can't show.
      for (const Rect& b : region) total += (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
      ASSERT_EQ(total, static_cast<int>(expected.size())) << "overlap in " << describe(region);
      EXPECT_EQ(cnc::region_cell_count(region), static_cast<int>(expected.size()));
    }

    Region exposed = region;
    // Empty at the start, so afterwards the window's region must cover the same cells as what was
    // received.
    Region window_region;
    Rect window = random_rect(rng, 20, 12);
    Region received = cnc::region_expose_to(exposed, window, window_region);
    Cells in_window;
    for (const auto& cell : expected) {
      if (cells_of(window).count(cell)) in_window.insert(cell);
    }
    EXPECT_EQ(cells_of(received), in_window);
    EXPECT_EQ(cells_of(window_region), in_window);
    Cells rest = expected;
    for (const auto& cell : in_window) rest.erase(cell);
    // Only the cells are compared and not the areas, since the pieces left by exposing may
    // overlap.
    EXPECT_EQ(cells_of(exposed), rest) << describe(exposed);
  }
}

// ---- windows on the screen -------------------------------------------------------

using testing_support::attribute_at;
using testing_support::char_at;
using testing_support::screen_text;

std::vector<uint8_t> snapshot() {
  // Copies the video memory, so a later comparison is with the screen as it was now and not with
  // the live one.
  auto m = host::video_memory();
  return {m.begin(), m.end()};
}

// Attribute of colours with style 0 on a colour adapter.
uint8_t attr_of(const Colours& c) { return static_cast<uint8_t>((c.background << 4) | c.foreground); }

std::vector<Window> stack_top_down() {
  std::vector<Window> ws;
  // Walks from the top window down to the null below the last one. Hidden windows have a place in
  // the stack and appear here too.
  for (Window w = cnc::windows_top(); w != nullptr; w = cnc::window_below(w)) ws.push_back(w);
  return ws;
}

bool holds(const Rect& r, int x, int y) { return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2; }

// Every cell a shown window covers shows the contents of the top-most such
// window (windows in these tests use style 0), and each window's region is
// exactly where it is visible.
void expect_screen_shows_stack() {
  const std::vector<Window> ws = stack_top_down();
  std::vector<Region> regions;
  // The regions are fetched once for the whole check, in the same order as ws, so the index i
  // below means the same window in both.
  for (Window w : ws) regions.push_back(cnc::window_region(w));
  for (int y = 0; y < cnc::SCREEN_ROWS; ++y) {
    for (int x = 0; x < cnc::SCREEN_COLUMNS; ++x) {
      Window visible = nullptr;
      for (Window w : ws) {
        // The list runs from the top down, so the first shown window that holds the cell is the
        // one to be seen. Hidden windows are passed over.
        if (cnc::window_shown(w) && holds(*cnc::window_rect(w), x, y)) {
          visible = w;
          break;
        }
      }
      for (std::size_t i = 0; i < ws.size(); ++i) {
        // Asks both ways: the visible window must have the cell in its region and no other window
        // may. A hidden window is never the visible one, so its region must be empty. Where no
        // window covers the cell, visible stays null and no region may hold it.
        if (cnc::region_contains(regions[i], x, y) != (ws[i] == visible)) {
          ADD_FAILURE() << "region of window at (" << cnc::window_rect(ws[i])->x1 << ","
                        << cnc::window_rect(ws[i])->y1 << ") wrong at cell (" << x << "," << y << ")";
          // Stops at the first wrong cell; one mistake often spoils hundreds of cells and would
          // bury the first message.
          return;
        }
      }
      // What stands outside the windows depends on the screen colours at the time it was
      // uncovered, so it is left to the individual tests.
      if (visible == nullptr) continue;
      const Rect r = *cnc::window_rect(visible);
      // Window rows and columns count from 0 at the window's own corner, so its screen position is
      // subtracted.
      const char expected = cnc::window_row_text(visible, y - r.y1)[x - r.x1];
      const uint8_t attr = attr_of(cnc::window_cell_colours(visible, x - r.x1, y - r.y1));
      // The cast makes characters above 0x7F compare equal where char is signed: '\xC9' would
      // otherwise be negative.
      if (char_at(x, y) != static_cast<uint8_t>(expected) || attribute_at(x, y) != attr) {
        ADD_FAILURE() << "cell (" << x << "," << y << ") shows '" << char_at(x, y) << "'/"
                      << int(attribute_at(x, y)) << ", window has '" << expected << "'/" << int(attr);
        return;
      }
    }
  }
}

// Fills every row of the window with one character.
void fill(Window w, char c) {
  const Rect r = *cnc::window_rect(w);
  // The + 1 is there because the right column belongs to the window: columns 10 to 29 are 20
  // characters. window_rect is taken without a check, so the window must exist.
  for (int y = 0; y <= r.y2 - r.y1; ++y) cnc::window_write(w, 0, y, std::string(r.x2 - r.x1 + 1, c));
}

class WindowsTest : public testing_support::LibraryTest {
 protected:
  static constexpr Colours CALLER{7, 0, 0};  // the screen colours of the caller: 0x07

  void SetUp() override {
    // The base class sets up first, then the screen is opened on top of that. The caller's colours
    // are set before any window exists, so uncovered cells normally come out as 0x07.
    LibraryTest::SetUp();
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
    cnc::screen_set_colours(CALLER);
  }
};

TEST_F(WindowsTest, CreateDrawsABlankWindowOnTop) {
  // Different from the colours of the window and of the screen so far, to show that creating a
  // window neither draws with these nor changes them.
  cnc::screen_set_colours(2, 0, 0);
  Window w = cnc::window_create(10, 5, 19, 9, 14, 1, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(cnc::windows_top(), w);
  EXPECT_EQ(cnc::windows_bottom(), w);
  // Columns 9 to 20, the ten of the window and one on each side.
  EXPECT_EQ(screen_text(5, 9, 20), "            ");
  // Foreground 14 on background 1: the background goes into the upper four bits, so 1 * 16 + 14 is
  // 0x1E. Both outer corners are checked, and the cells just beyond them must still be 0x07.
  EXPECT_EQ(attribute_at(10, 5), 0x1E);
  EXPECT_EQ(attribute_at(19, 9), 0x1E);
  EXPECT_EQ(attribute_at(9, 5), 0x07);
  EXPECT_EQ(attribute_at(20, 9), 0x07);
  EXPECT_EQ(attribute_at(10, 10), 0x07);
  // The window's own cursor starts at its upper left cell, and the screen cursor follows because a
  // new window is on top.
  EXPECT_EQ(host::video_cursor().x, 10);
  EXPECT_EQ(host::video_cursor().y, 5);
  EXPECT_EQ(cnc::screen_colours(), (Colours{2, 0, 0}));
  EXPECT_EQ(cnc::window_region(w), (Region{{10, 5, 19, 9}}));
  EXPECT_TRUE(cnc::window_shown(w));
}

TEST_F(WindowsTest, CreateRefusesRectanglesOffTheScreen) {
  // Two rectangles with swapped corners, two starting at -1 and three reaching column 80 or row
  // 25, each just one beyond the last.
  const Rect bad[] = {{5, 0, 4, 3}, {0, 5, 4, 3}, {-1, 0, 4, 3}, {0, -1, 4, 3},
                      {0, 0, 80, 3}, {0, 0, 4, 25}, {79, 24, 80, 24}};
  const auto before = snapshot();
  for (const Rect& r : bad) {
    SCOPED_TRACE(describe({r}));
    EXPECT_EQ(cnc::window_create(r.x1, r.y1, r.x2, r.y2, 15, 1, 0), nullptr);
  }
  EXPECT_EQ(cnc::windows_top(), nullptr);
  EXPECT_EQ(snapshot(), before);
  // The two extremes that are still allowed: the whole screen, and the single cell in its last
  // corner.
  EXPECT_NE(cnc::window_create(0, 0, 79, 24, 15, 1, 0), nullptr);
  EXPECT_NE(cnc::window_create(79, 24, 79, 24, 15, 1, 0), nullptr);
}

TEST_F(WindowsTest, CreateWithoutMemoryLeavesNoTrace) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(a, 'A');
  const auto before = snapshot();
  // The window record, the first, the third and the last of its five rows.
  for (int n : {1, 2, 4, 6}) {
    SCOPED_TRACE(n);
    // Lets the n-th allocation from here fail. Rows 5 to 9 and the record make six, so 1, 2, 4 and
    // 6 cover failing at the start, in between and at the very end.
    cnc::windows_fail_allocation_at(n);
    EXPECT_EQ(cnc::window_create(20, 5, 59, 9, 14, 4, 0), nullptr);
    EXPECT_EQ(stack_top_down(), std::vector<Window>{a});
    // The region of the window below must not have been cut for a window that never came to be.
    EXPECT_EQ(cnc::window_region(a), (Region{{0, 0, 39, 9}}));
    EXPECT_EQ(snapshot(), before);
  }
  // Turned off again: the same call now succeeds, so the failed attempts left nothing behind that
  // stands in its way.
  cnc::windows_fail_allocation_at(0);
  EXPECT_NE(cnc::window_create(20, 5, 59, 9, 14, 4, 0), nullptr);
  expect_screen_shows_stack();
}

TEST_F(WindowsTest, DestroyUncoversWhatLayBelow) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(a, 'A');
  Window b = cnc::window_create(20, 5, 59, 14, 14, 4, 0);
  fill(b, 'B');
  EXPECT_EQ(char_at(25, 7), 'B');
  EXPECT_EQ(char_at(15, 7), 'A');
  expect_screen_shows_stack();
  // The overlap is columns 20 to 39 and rows 5 to 9, 100 of the 400 cells of the lower window.
  EXPECT_EQ(cnc::region_cell_count(cnc::window_region(a)), 40 * 10 - 20 * 5);

  // Cells no window covers become blanks in the screen colours of the
  // moment, which the operation leaves as they were.
  cnc::screen_set_colours(3, 5, 0);
  cnc::window_destroy(b);
  EXPECT_EQ(cnc::screen_colours(), (Colours{3, 5, 0}));
  EXPECT_EQ(screen_text(7, 0, 39), std::string(40, 'A'));
  EXPECT_EQ(attribute_at(25, 7), 0x1F);
  EXPECT_EQ(char_at(45, 12), ' ');
  // Foreground 3 on background 5 gives 0x53. The cell in the next line lies just below the last
  // row of the lower window, where the uncovered part begins.
  EXPECT_EQ(attribute_at(45, 12), 0x53);
  EXPECT_EQ(attribute_at(20, 10), 0x53);
  // The returned cells must merge with the rest into one rectangle; left in pieces, the region
  // would grow longer with each window opened and closed.
  EXPECT_EQ(cnc::window_region(a), (Region{{0, 0, 39, 9}}));
  expect_screen_shows_stack();
  EXPECT_EQ(stack_top_down(), std::vector<Window>{a});
}

TEST_F(WindowsTest, DestroyHandsCellsDownThroughSeveralWindows) {
  Window a = cnc::window_create(0, 0, 29, 11, 15, 1, 0);
  fill(a, 'a');
  Window b = cnc::window_create(20, 4, 49, 15, 14, 2, 0);
  fill(b, 'b');
  Window c = cnc::window_create(10, 8, 59, 19, 13, 3, 0);
  fill(c, 'c');
  Window d = cnc::window_create(5, 2, 54, 17, 12, 4, 0);
  fill(d, 'd');
  expect_screen_shows_stack();
  // The cells of the top window go to the highest window below that covers them: (25,5) lies in a
  // and b and goes to b, (25,9) lies in a, b and c and goes to c. Nothing else covers (52,5), so
  // it becomes blank.
  cnc::window_destroy(d);
  expect_screen_shows_stack();
  EXPECT_EQ(char_at(5, 2), 'a');
  EXPECT_EQ(char_at(25, 5), 'b');
  EXPECT_EQ(char_at(25, 9), 'c');
  EXPECT_EQ(char_at(52, 5), ' ');
  // This one lies between others in the stack: what it showed falls to a, but where c covers it
  // nothing may be drawn.
  cnc::window_destroy(b);
  expect_screen_shows_stack();
  EXPECT_EQ(char_at(25, 5), 'a');
  cnc::window_destroy(c);
  cnc::window_destroy(a);
  EXPECT_EQ(cnc::windows_top(), nullptr);
  EXPECT_EQ(cnc::windows_bottom(), nullptr);
  for (int y = 0; y < 25; ++y) EXPECT_EQ(screen_text(y, 0, 79), std::string(80, ' '));
}

TEST_F(WindowsTest, DestroyMovesTheCursorToTheNewTopWindow) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  cnc::window_set_cursor(a, 3, 4);
  Window b = cnc::window_create(20, 5, 59, 14, 14, 4, 0);
  cnc::window_set_cursor(b, 1, 1);
  // The window's column 20 plus its own cursor column 1.
  EXPECT_EQ(host::video_cursor().x, 21);
  cnc::window_destroy(b);
  // Each window keeps its own cursor, so the position stored before it was covered comes back when
  // it is on top again.
  EXPECT_EQ(host::video_cursor().x, 3);
  EXPECT_EQ(host::video_cursor().y, 4);
  // A window that is not on top leaves the cursor where it is.
  Window c = cnc::window_create(50, 0, 59, 4, 15, 1, 0);
  cnc::window_set_cursor(c, 2, 2);
  cnc::window_destroy(a);
  EXPECT_EQ(host::video_cursor().x, 52);
  EXPECT_EQ(host::video_cursor().y, 2);
}

TEST_F(WindowsTest, HideMovesTheTopWindowToTheBottomAndShowBringsItBack) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(a, 'A');
  cnc::window_set_cursor(a, 5, 6);
  Window b = cnc::window_create(20, 5, 59, 14, 14, 4, 0);
  fill(b, 'B');
  cnc::window_write(b, 0, 0, "contents of B");

  cnc::window_hide(b);
  EXPECT_FALSE(cnc::window_shown(b));
  // The hidden window moves below the one still shown, so the other becomes the top window and
  // gets the cursor.
  EXPECT_EQ(stack_top_down(), (std::vector<Window>{a, b}));
  // A hidden window owns no cell of the screen, so writing to it can't draw anything.
  EXPECT_TRUE(cnc::window_region(b).empty());
  EXPECT_EQ(char_at(25, 7), 'A');
  EXPECT_EQ(char_at(45, 12), ' ');
  EXPECT_EQ(host::video_cursor().x, 5);
  EXPECT_EQ(host::video_cursor().y, 6);
  expect_screen_shows_stack();

  cnc::window_show(b);
  EXPECT_TRUE(cnc::window_shown(b));
  EXPECT_EQ(stack_top_down(), (std::vector<Window>{b, a}));
  // The contents outlive the hiding: the text written before stands there again without the caller
  // writing it anew. The cursor too returns to the window's own position.
  EXPECT_EQ(screen_text(5, 20, 32), "contents of B");
  EXPECT_EQ(char_at(45, 12), 'B');
  EXPECT_EQ(cnc::window_region(b), (Region{{20, 5, 59, 14}}));
  EXPECT_EQ(host::video_cursor().x, 20);
  EXPECT_EQ(host::video_cursor().y, 5);
  expect_screen_shows_stack();
}

TEST_F(WindowsTest, HideAndShowAWindowInTheMiddle) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(a, 'A');
  Window b = cnc::window_create(10, 3, 49, 12, 14, 4, 0);
  fill(b, 'B');
  Window c = cnc::window_create(30, 6, 69, 15, 13, 2, 0);
  fill(c, 'C');
  cnc::window_set_cursor(c, 1, 2);

  // Not the top window: it stays in its place, and the cursor stays.
  cnc::window_hide(b);
  // Only the top window is moved when it is hidden; this one keeps its place between the others.
  EXPECT_EQ(stack_top_down(), (std::vector<Window>{c, b, a}));
  EXPECT_EQ(host::video_cursor().x, 31);
  expect_screen_shows_stack();
  // Windows destroyed above it pass it by.
  cnc::window_destroy(c);
  // The hidden window would cover this cell and no other does, so it must become blank: uncovered
  // cells are not handed to hidden windows.
  EXPECT_EQ(char_at(45, 10), ' ');
  expect_screen_shows_stack();
  cnc::window_show(b);
  EXPECT_EQ(stack_top_down(), (std::vector<Window>{b, a}));
  expect_screen_shows_stack();
  // Showing a window that is covered raises it.
  cnc::window_show(a);
  // Showing a window that is already shown simply brings it to the top.
  EXPECT_EQ(stack_top_down(), (std::vector<Window>{a, b}));
  EXPECT_EQ(char_at(15, 5), 'A');
  expect_screen_shows_stack();
  // Hiding the only shown window above a hidden one.
  cnc::window_hide(b);
  // The second window was hidden first and was not on top, so it stayed where it was. This one is
  // the top window and moves below it, which leaves the order b, a with nothing shown.
  cnc::window_hide(a);
  EXPECT_EQ(char_at(15, 5), ' ');
  EXPECT_EQ(stack_top_down(), (std::vector<Window>{b, a}));
  expect_screen_shows_stack();
}

TEST_F(WindowsTest, WritesToCoveredWindowsShowOnlyWhereVisible) {
  Window a = cnc::window_create(10, 5, 29, 9, 15, 1, 0);
  Window b = cnc::window_create(0, 0, 79, 24, 14, 4, 0);
  const auto covered = snapshot();
  cnc::window_write(a, 2, 1, "hidden text");
  // A write to a window that is covered completely must not change a single byte of the screen,
  // yet the text has to be there when the cover goes.
  EXPECT_EQ(snapshot(), covered);
  cnc::window_destroy(b);
  EXPECT_EQ(screen_text(6, 12, 22), "hidden text");
  EXPECT_EQ(attribute_at(12, 6), 0x1F);

  // Partly covered: only the visible part reaches the screen.
  Window c = cnc::window_create(20, 0, 39, 24, 14, 4, 0);
  cnc::window_write(a, 0, 3, "0123456789abcdefghij");
  EXPECT_EQ(screen_text(8, 10, 19), "0123456789");
  EXPECT_EQ(screen_text(8, 20, 29), std::string(10, ' '));
  // The covered half keeps the blank and the colours of the covering window, 14 on 4, so neither
  // character nor attribute shines through.
  EXPECT_EQ(attribute_at(20, 8), 0x4E);
  cnc::window_destroy(c);
  EXPECT_EQ(screen_text(8, 10, 29), "0123456789abcdefghij");
  // Hidden windows keep what is written to them.
  cnc::window_hide(a);
  cnc::window_write(a, 0, 0, "while hidden");
  // Nothing of the text is to be seen until the window is shown again, when it appears with the
  // rest of the contents.
  EXPECT_EQ(screen_text(5, 10, 21), std::string(12, ' '));
  cnc::window_show(a);
  EXPECT_EQ(screen_text(5, 10, 21), "while hidden");
}

TEST_F(WindowsTest, WriteCutsPadsAndStopsAtTheRightEdge) {
  struct Case {
    const char* name;
    int x, y;
    std::string_view text;
    // 0 takes the text as long as it is. A positive length is the width of the field: shorter text
    // is padded with blanks, longer text is cut. "ab" with 6 overwrites four x with blanks. The
    // window's right edge limits both.
    int length;
    std::string row1;  // window row 1 afterwards, from a row of 'x'
    std::string screen_right;  // screen columns 28..31 of row 3 (the window ends at 29)
  };
  const Case cases[] = {
      {"text at column 0", 0, 1, "hello", 0, "helloxxxxxxxxxxxxxxx", "xx.."},
      {"past the right edge it is cut", 17, 1, "hello", 0, "xxxxxxxxxxxxxxxxxhel", "el.."},
      {"at the last column", 19, 1, "hello", 0, "xxxxxxxxxxxxxxxxxxxh", "xh.."},
      {"beyond the edge nothing", 20, 1, "hello", 0, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
      {"negative column nothing", -1, 1, "hello", 0, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
      {"row below the window nothing", 0, 5, "hello", 0, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
      {"negative row nothing", 0, -1, "hello", 0, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
      {"padded to the length", 3, 1, "ab", 6, "xxxab    xxxxxxxxxxx", "xx.."},
      {"cut to the length", 3, 1, "abc", 1, "xxxaxxxxxxxxxxxxxxxx", "xx.."},
      {"padding is cut at the edge too", 15, 1, "ab", 40, "xxxxxxxxxxxxxxxab   ", "  .."},
      {"empty text with a length blanks", 4, 1, "", 3, "xxxx   xxxxxxxxxxxxx", "xx.."},
      {"empty text alone nothing", 4, 1, "", 0, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
      {"absent text nothing", 4, 1, std::string_view{}, 3, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
      {"negative length nothing", 4, 1, "ab", -2, "xxxxxxxxxxxxxxxxxxxx", "xx.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no windows and a fresh screen, so the dots below can't come from the
    // case before.
    cnc::windows_reset();
    host::video_reset();
    ASSERT_EQ(cnc::screen_open(1, 1), 0);
    auto m = host::video_memory();
    // The window is laid over the first two of the four dots. The other two stand just right of it
    // and would be overwritten by a write that runs past the edge.
    for (int x = 28; x < 32; ++x) m[host::video_offset(x, 3)] = '.';
    Window w = cnc::window_create(10, 2, 29, 6, 15, 1, 0);
    fill(w, 'x');
    cnc::window_write(w, c.x, c.y, c.text, c.length);
    EXPECT_EQ(cnc::window_row_text(w, 1), c.row1);
    // The window starts in screen row 2, so its row 1 is screen row 3. The stored row and the
    // screen must agree.
    EXPECT_EQ(screen_text(3, 10, 29), c.row1);
    EXPECT_EQ(screen_text(3, 28, 31), c.screen_right);
    // The rows above and below must still be full of x, so text that does not fit may not run on
    // into the next row.
    EXPECT_EQ(cnc::window_row_text(w, 0), std::string(20, 'x'));
    EXPECT_EQ(cnc::window_row_text(w, 2), std::string(20, 'x'));
  }
}

TEST_F(WindowsTest, WritesTakeTheWindowColoursCellByCell) {
  Window w = cnc::window_create(0, 0, 9, 1, 15, 1, 0);
  const Colours white_on_blue{15, 1, 0}, red{4, 7, 0}, green{2, 0, 0};
  cnc::window_set_colours(w, red.foreground, red.background, red.style);
  cnc::window_write(w, 2, 0, "rr");
  cnc::window_set_colours(w, green.foreground, green.background, green.style);
  // Overwrites the second of the two red characters, so column 2 stays red, columns 3 to 5 are
  // green and the other cells keep the colours the window was made with.
  cnc::window_write(w, 3, 0, "ggg");
  const std::vector<Colours> expected{white_on_blue, white_on_blue, red, green, green,
                                      green, white_on_blue, white_on_blue, white_on_blue, white_on_blue};
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(cnc::window_cell_colours(w, x, 0), expected[x]) << "column " << x;
    EXPECT_EQ(attribute_at(x, 0), attr_of(expected[x])) << "column " << x;
  }
  // A write over the whole row makes it one colour again.
  cnc::window_write(w, 0, 0, "", 10);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(cnc::window_cell_colours(w, x, 0), green);
  // Setting colours alone redraws nothing.
  cnc::window_set_colours(w, 14, 4, 0);
  // The second row was not written since the window was made, so it keeps 0x1F whatever colours
  // are set for later writes.
  EXPECT_EQ(attribute_at(0, 1), 0x1F);
  EXPECT_EQ(cnc::window_colours(w), (Colours{14, 4, 0}));
  // Covered and uncovered again, the colours come back cell by cell.
  cnc::window_write(w, 5, 1, "y");
  // Covers the window exactly, so all that can be seen afterwards has been drawn again from the
  // stored cells. Column 5 was written in 14 on 4 and must come back as 0x4E between neighbours in
  // 0x1F.
  Window cover = cnc::window_create(0, 0, 9, 1, 0, 7, 0);
  cnc::window_destroy(cover);
  EXPECT_EQ(attribute_at(4, 1), 0x1F);
  EXPECT_EQ(attribute_at(5, 1), 0x4E);
  EXPECT_EQ(attribute_at(0, 0), attr_of(green));
}

TEST_F(WindowsTest, SetCursorMovesTheScreenCursorOnlyForTheTopWindow) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  Window b = cnc::window_create(40, 10, 59, 14, 15, 1, 0);
  cnc::window_set_cursor(b, 3, 2);
  EXPECT_EQ(host::video_cursor().x, 43);
  EXPECT_EQ(host::video_cursor().y, 12);
  // The lower window's position waits until it is on top; reading it back shows that it was
  // stored.
  cnc::window_set_cursor(a, 7, 7);  // not on top: only stored
  EXPECT_EQ(host::video_cursor().x, 43);
  int x, y;
  cnc::window_get_cursor(a, x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 7);
  // Outside the window: ignored.
  for (auto [cx, cy] : {std::pair{20, 0}, std::pair{0, 5}, std::pair{-1, 0}, std::pair{0, -1}}) {
    cnc::window_set_cursor(b, cx, cy);
    cnc::window_get_cursor(b, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
  }
  EXPECT_EQ(host::video_cursor().x, 43);
  // The last cell is still inside: 40 + 19 is column 59, 10 + 4 is row 14.
  cnc::window_set_cursor(b, 19, 4);
  EXPECT_EQ(host::video_cursor().x, 59);
  EXPECT_EQ(host::video_cursor().y, 14);
}

// Rows "row 0", "row 1", ... in a window.
void number_rows(Window w) {
  const Rect r = *cnc::window_rect(w);
  // Writes only the five characters of the label and leaves the rest of the row, so the windows
  // used with it start blank.
  for (int y = 0; y <= r.y2 - r.y1; ++y) cnc::window_write(w, 0, y, "row " + std::to_string(y));
}

// Five characters are just enough for "row 0" to "row 9"; a window with more than ten rows would
// need a larger n.
std::vector<std::string> row_starts(Window w, std::size_t n = 5) {
  std::vector<std::string> rows;
  const Rect r = *cnc::window_rect(w);
  for (int y = 0; y <= r.y2 - r.y1; ++y) rows.push_back(cnc::window_row_text(w, y).substr(0, n));
  return rows;
}

TEST_F(WindowsTest, ScrollRepeatsTheRowThatMovedAlong) {
  Window w = cnc::window_create(10, 10, 29, 13, 15, 1, 0);
  number_rows(w);
  cnc::window_scroll_up(w);
  // The last row has nothing below it to move up, so it stays and appears twice. Going down from
  // here it is the first row that is doubled, which gives 1, 1, 2, 3.
  EXPECT_EQ(row_starts(w), (std::vector<std::string>{"row 1", "row 2", "row 3", "row 3"}));
  expect_screen_shows_stack();
  cnc::window_scroll_down(w);
  EXPECT_EQ(row_starts(w), (std::vector<std::string>{"row 1", "row 1", "row 2", "row 3"}));
  expect_screen_shows_stack();
  // The repeated row is a copy: writing to one leaves the other.
  cnc::window_write(w, 0, 0, "first");
  // If both rows shared one piece of storage, the word "first" would now stand in both.
  EXPECT_EQ(cnc::window_row_text(w, 1).substr(0, 5), "row 1");

  // One row: nothing moves.
  Window one = cnc::window_create(40, 20, 59, 20, 14, 4, 0);
  cnc::window_write(one, 0, 0, "single");
  const auto before = snapshot();
  cnc::window_scroll_up(one);
  cnc::window_scroll_down(one);
  // With one row there is no neighbour to move in, so neither direction may clear it or draw it
  // differently.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(cnc::window_row_text(one, 0).substr(0, 6), "single");
}

TEST_F(WindowsTest, ScrollAPartlyCoveredWindow) {
  Window w = cnc::window_create(0, 0, 29, 9, 15, 1, 0);
  number_rows(w);
  Window cover = cnc::window_create(2, 3, 49, 5, 14, 4, 0);
  fill(cover, '#');
  cnc::window_scroll_up(w);
  expect_screen_shows_stack();
  EXPECT_EQ(screen_text(2, 0, 4), "row 3");
  EXPECT_EQ(screen_text(6, 0, 4), "row 7");
  // The cover begins in column 2, so two characters of the row can be seen in front of its marks.
  // Moving the video rows as a block would drag the cover's cells along.
  EXPECT_EQ(screen_text(3, 0, 4), "ro###");
  // Two steps back after one forward: "row 0" is gone for good, "row 1" stands in the first three
  // rows, and "row 3" ends in row 4. That row is under the cover, so the check after destroying it
  // shows that hidden parts moved as well.
  cnc::window_scroll_down(w);
  cnc::window_scroll_down(w);
  expect_screen_shows_stack();
  cnc::window_destroy(cover);
  expect_screen_shows_stack();
  EXPECT_EQ(screen_text(0, 0, 4), "row 1");
  EXPECT_EQ(screen_text(4, 0, 4), "row 3");
}

TEST_F(WindowsTest, InsertAndDeleteLineOnAPartlyCoveredWindow) {
  Window w = cnc::window_create(0, 0, 29, 9, 15, 1, 0);
  number_rows(w);
  Window cover = cnc::window_create(10, 3, 39, 5, 14, 4, 0);
  fill(cover, '#');
  // Set after the rows were written, so that blank rows made from here on differ in colour from
  // the old ones.
  cnc::window_set_colours(w, 2, 0, 0);

  cnc::window_insert_line(w, 2);
  // The rows from the given one on move down by one and the last, "row 9", is lost. Rows above it
  // stay.
  EXPECT_EQ(row_starts(w), (std::vector<std::string>{"row 0", "row 1", "     ", "row 2", "row 3",
                                                      "row 4", "row 5", "row 6", "row 7", "row 8"}));
  // The new row is blank in the window's current colours.
  EXPECT_EQ(cnc::window_cell_colours(w, 0, 2), (Colours{2, 0, 0}));
  EXPECT_EQ(attribute_at(0, 2), 0x02);
  EXPECT_EQ(screen_text(4, 10, 15), "######");
  expect_screen_shows_stack();

  cnc::window_delete_line(w, 0);
  // The rows below the deleted one move up and the last becomes blank in the current colours.
  // Deleting does not bring back the row lost by inserting.
  EXPECT_EQ(row_starts(w), (std::vector<std::string>{"row 1", "     ", "row 2", "row 3", "row 4",
                                                      "row 5", "row 6", "row 7", "row 8", "     "}));
  EXPECT_EQ(cnc::window_cell_colours(w, 0, 9), (Colours{2, 0, 0}));
  expect_screen_shows_stack();

  // At the last row: insert replaces it, delete blanks it.
  cnc::window_insert_line(w, 9);
  // Text is put into the last row so that the deletion has something to blank; there are no rows
  // below to move up.
  cnc::window_write(w, 0, 9, "last");
  cnc::window_delete_line(w, 9);
  EXPECT_EQ(cnc::window_row_text(w, 9), std::string(30, ' '));
  // Rows outside the window: nothing.
  const auto before = snapshot();
  // The window has rows 0 to 9, so 10 and -1 are the nearest rows outside it.
  cnc::window_insert_line(w, 10);
  cnc::window_delete_line(w, -1);
  EXPECT_EQ(snapshot(), before);
  expect_screen_shows_stack();

  cnc::window_destroy(cover);
  expect_screen_shows_stack();
  EXPECT_EQ(screen_text(3, 0, 4), "row 3");
}

TEST_F(WindowsTest, FrameDrawsADoubleLineBorder) {
  Window w = cnc::window_create(5, 5, 14, 8, 15, 1, 0);
  fill(w, '.');
  // The frame takes the colours set now, 14 on 1, while the dots inside keep those they were
  // written in, as the attributes below show.
  cnc::window_set_colours(w, 14, 1, 0);
  cnc::window_frame(w);
  // In the PC's character set these bytes are the double line: C9 and BB the upper corners, CD the
  // horizontal, BA the vertical line, C8 and BC the lower corners.
  EXPECT_EQ(screen_text(5, 5, 14), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(screen_text(6, 5, 14), "\xBA........\xBA");
  EXPECT_EQ(screen_text(7, 5, 14), "\xBA........\xBA");
  EXPECT_EQ(screen_text(8, 5, 14), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(attribute_at(5, 5), 0x1E);
  EXPECT_EQ(attribute_at(14, 7), 0x1E);
  EXPECT_EQ(attribute_at(6, 6), 0x1F);

  // The smallest windows.
  Window two = cnc::window_create(30, 5, 31, 6, 15, 1, 0);
  cnc::window_frame(two);
  // With two rows and two columns only the corners are left; no line piece may overwrite them.
  EXPECT_EQ(screen_text(5, 30, 31), "\xC9\xBB");
  EXPECT_EQ(screen_text(6, 30, 31), "\xC8\xBC");
  Window one = cnc::window_create(40, 5, 40, 5, 15, 1, 0);
  cnc::window_frame(one);
  // All four corners fall on the same cell, and the one that remains is the lower left.
  EXPECT_EQ(char_at(40, 5), 0xC8);
}

TEST_F(WindowsTest, TitleIsCentredBetweenTheBorders) {
  struct Case {
    int width;
    std::string text;
    std::optional<int> column;  // where the text starts, if written
  };
  // The text starts at (width - length) / 2, rounded down: 40 and 10 give 15, and 41 gives 15 too.
  // The longest text allowed is width - 4, so 36 in 40 columns starts at 2 and leaves a blank
  // beside each border; 37 is not written.
  const Case cases[] = {
      {40, "0123456789", 15},
      {41, "0123456789", 15},
      {40, "", std::nullopt},
      {40, std::string(36, 't'), 2},
      {40, std::string(35, 't'), 2},
      {40, std::string(37, 't'), std::nullopt},  // longer than width - 4
      {40, std::string(60, 't'), std::nullopt},
      {12, "ab", 5},
      {4, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " columns, " << c.text.size() << " characters");
    cnc::windows_reset();
    Window w = cnc::window_create(0, 0, c.width - 1, 3, 15, 1, 0);
    fill(w, '.');
    cnc::window_frame(w);
    cnc::window_title(w, 1, c.text);
    // The dots between the borders are expected to be blank even where no text is written: a title
    // clears its row first, also when it turns out to be empty or too long.
    std::string expected = "\xBA" + std::string(c.width - 2, ' ') + "\xBA";
    if (c.column) expected.replace(*c.column, c.text.size(), c.text);
    EXPECT_EQ(cnc::window_row_text(w, 1), expected);
    EXPECT_EQ(screen_text(1, 0, c.width - 1), expected);
  }
}

TEST_F(WindowsTest, RedrawAllDrawsEveryVisibleRegionAgain) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(a, 'A');
  Window b = cnc::window_create(20, 5, 59, 14, 14, 4, 0);
  fill(b, 'B');
  Window hidden = cnc::window_create(60, 20, 79, 24, 13, 0, 0);
  fill(hidden, 'H');
  cnc::window_hide(hidden);

  // As when the setup program comes back from a graphics screen.
  cnc::screen_close(0);
  ASSERT_EQ(cnc::screen_open(1, 1), 0);
  cnc::screen_set_colours(CALLER);
  // With 0 the call draws nothing, so the cell is still blank although the window holds an A
  // there.
  cnc::windows_redraw_all(0);
  EXPECT_EQ(char_at(5, 5), ' ');
  // Different colours from before, to see at the end that drawing the windows in their own colours
  // has put these back.
  cnc::screen_set_colours(3, 0, 0);
  cnc::windows_redraw_all(1);
  expect_screen_shows_stack();
  EXPECT_EQ(char_at(5, 5), 'A');
  EXPECT_EQ(char_at(25, 7), 'B');
  // The hidden window has letters in this cell, but a hidden window has no visible region to draw.
  EXPECT_EQ(char_at(70, 22), ' ');
  EXPECT_EQ(cnc::screen_colours(), (Colours{3, 0, 0}));
}

TEST_F(WindowsTest, EndFreesEveryWindowWithoutTouchingTheScreen) {
  Window a = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(a, 'A');
  Window b = cnc::window_create(20, 5, 59, 14, 14, 4, 0);
  fill(b, 'B');
  const auto before = snapshot();
  // Unlike destroying the windows one by one, this uncovers nothing: the screen keeps the last
  // picture.
  cnc::windows_end();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(cnc::windows_top(), nullptr);
  EXPECT_EQ(cnc::windows_bottom(), nullptr);
  // Handles of windows that are gone are ignored like absent ones.
  cnc::window_write(a, 0, 0, "stale");
  cnc::window_destroy(b);
  cnc::window_show(a);
  EXPECT_EQ(snapshot(), before);
  // An empty result is how a caller can tell that a handle no longer stands for a window. Helpers
  // here that use the rectangle without asking must not be given one.
  EXPECT_FALSE(cnc::window_rect(a).has_value());
}

// A handle takes its window off the screen on every way out of its scope,
// as window_destroy does; one that outlives windows_end leaves the screen
// alone.
TEST_F(WindowsTest, AHandleDestroysItsWindowWhenItGoes) {
  Window below = cnc::window_create(0, 0, 39, 9, 15, 1, 0);
  fill(below, 'A');
  const auto uncovered = snapshot();
  const auto cover = [] {
    cnc::WindowHandle w(cnc::window_create(20, 5, 59, 14, 14, 4, 0));
    fill(w.get(), 'B');
    // Returned by value, so ownership passes to the caller and the window stays on the screen when
    // this function ends.
    return w;
  };

  {
    cnc::WindowHandle w = cover();
    EXPECT_EQ(char_at(25, 7), 'B');
  }
  EXPECT_EQ(snapshot(), uncovered);
  EXPECT_EQ(stack_top_down(), std::vector<Window>{below});

  try {
    cnc::WindowHandle w = cover();
    // Leaving the block by an exception runs the destructor of the handle too, so the window must
    // be gone before the checks after the catch.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(snapshot(), uncovered);
  EXPECT_EQ(stack_top_down(), std::vector<Window>{below});

  cnc::WindowHandle w = cover();
  w.reset();
  // After the reset the handle is empty, so going out of scope later does not destroy the window a
  // second time.
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(snapshot(), uncovered);

  w = cover();
  const auto covered = snapshot();
  cnc::windows_end();
  // The handle still holds a window that has already been freed. Letting go of it must neither
  // draw nor bring anything back into the stack.
  w.reset();
  EXPECT_EQ(snapshot(), covered);
  EXPECT_EQ(cnc::windows_top(), nullptr);
}

// Every operation accepts an absent window and does nothing; every drawing
// operation leaves the screen colours as it found them.
const std::vector<std::pair<const char*, std::function<void(Window)>>>& operations() {
  // Built on the first call and kept, so both tests below run the same list and a new drawing
  // function needs to be added only here.
  static const std::vector<std::pair<const char*, std::function<void(Window)>>> ops = {
      {"write", [](Window w) { cnc::window_write(w, 1, 1, "text", 0); }},
      {"set colours", [](Window w) { cnc::window_set_colours(w, 2, 3, 0); }},
      {"set cursor", [](Window w) { cnc::window_set_cursor(w, 1, 1); }},
      {"insert line", [](Window w) { cnc::window_insert_line(w, 1); }},
      {"delete line", [](Window w) { cnc::window_delete_line(w, 1); }},
      {"scroll up", [](Window w) { cnc::window_scroll_up(w); }},
      {"scroll down", [](Window w) { cnc::window_scroll_down(w); }},
      {"frame", [](Window w) { cnc::window_frame(w); }},
      {"title", [](Window w) { cnc::window_title(w, 0, "title"); }},
      {"hide", [](Window w) { cnc::window_hide(w); }},
      {"show", [](Window w) { cnc::window_show(w); }},
      {"destroy", [](Window w) { cnc::window_destroy(w); }},
  };
  return ops;
}

TEST_F(WindowsTest, AbsentWindowsAreIgnored) {
  Window a = cnc::window_create(5, 5, 24, 9, 15, 1, 0);
  fill(a, 'A');
  cnc::window_set_cursor(a, 2, 2);
  const auto before = snapshot();
  for (const auto& [name, op] : operations()) {
    SCOPED_TRACE(name);
    op(nullptr);
    EXPECT_EQ(snapshot(), before);
    // Window column 5 plus cursor column 2. "Does nothing" covers the cursor and the stack as well
    // as the picture.
    EXPECT_EQ(host::video_cursor().x, 7);
    EXPECT_EQ(stack_top_down(), std::vector<Window>{a});
  }
}

TEST_F(WindowsTest, DrawingLeavesTheScreenColoursAsTheyWere) {
  for (const auto& [name, op] : operations()) {
    SCOPED_TRACE(name);
    // Operations such as hide and destroy change the stack, so each one gets two new overlapping
    // windows.
    cnc::windows_reset();
    Window below = cnc::window_create(0, 0, 39, 9, 12, 3, 0);
    fill(below, 'b');
    // The window's colours and style differ from those set below, so drawing has to switch the
    // screen colours. An operation that forgets to put them back is then found out.
    Window w = cnc::window_create(10, 2, 49, 12, 14, 1, cnc::STYLE_INVERSE);
    fill(w, 'w');
    // Set after the windows are made and filled, so only the operation itself can be responsible
    // for a difference.
    cnc::screen_set_colours(5, 2, cnc::STYLE_BLINK);
    op(w);
    EXPECT_EQ(cnc::screen_colours(), (Colours{5, 2, cnc::STYLE_BLINK}));
  }
  cnc::windows_reset();
  cnc::screen_set_colours(6, 1, 0);
  Window w = cnc::window_create(10, 2, 49, 12, 14, 1, cnc::STYLE_INVERSE);
  EXPECT_EQ(cnc::screen_colours(), (Colours{6, 1, 0}));
  cnc::windows_redraw_all(1);
  EXPECT_EQ(cnc::screen_colours(), (Colours{6, 1, 0}));
  cnc::window_destroy(w);
  // Opening and closing the frame screen draw the whole screen, and they too have to hand back the
  // colours 6 on 1.
  EXPECT_TRUE(cnc::frame_open());
  EXPECT_EQ(cnc::screen_colours(), (Colours{6, 1, 0}));
  cnc::frame_close();
  EXPECT_EQ(cnc::screen_colours(), (Colours{6, 1, 0}));
}

// Random sequences of operations on overlapping windows: after each step
// the screen shows the stack and every region is where its window is seen.
TEST_F(WindowsTest, RandomOperationsKeepScreenAndRegionsInStep) {
  for (unsigned seed : {1u, 7u, 42u, 2024u}) {
    SCOPED_TRACE(seed);
    cnc::windows_reset();
    std::mt19937 rng(seed);
    // Both limits are included, so pick(0, 8) can give each of the nine operations.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Window> ws;
    char letter = 'a';
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      // Without a window there is nothing to work on, so the step creates one.
      const int op = ws.empty() ? 0 : pick(0, 8);
      Window w = ws.empty() ? nullptr : ws[static_cast<std::size_t>(pick(0, static_cast<int>(ws.size()) - 1))];
      switch (op) {
        case 0: {
          // At eight windows the step changes nothing. This keeps the stack small enough for
          // windows to lie free now and then.
          if (ws.size() >= 8) break;
          Rect r = random_rect(rng, 80, 25);
          Window n = cnc::window_create(r.x1, r.y1, r.x2, r.y2, pick(0, 15), pick(0, 7), 0);
          ASSERT_NE(n, nullptr);
          // Each new window gets the next letter, so a cell showing the wrong window is seen even
          // where the colours happen to be equal.
          fill(n, letter);
          letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
          ws.push_back(n);
          break;
        }
        case 1:
          cnc::window_destroy(w);
          // Forgotten here as well, otherwise later steps would pick a window that is gone, and
          // those calls would test nothing.
          std::erase(ws, w);
          break;
        case 2:
          cnc::window_hide(w);
          break;
        case 3:
          cnc::window_show(w);
          break;
        case 4:
          cnc::window_set_colours(w, pick(0, 15), pick(0, 7), 0);
          // The position may lie outside the window or the text run over its edge; both must be
          // cut or ignored without disturbing the screen. The row numbers of the two cases below
          // may miss the window too.
          cnc::window_write(w, pick(0, 30), pick(0, 10), "written " + std::to_string(step));
          break;
        case 5:
          cnc::window_insert_line(w, pick(0, 10));
          break;
        case 6:
          cnc::window_delete_line(w, pick(0, 10));
          break;
        case 7:
          cnc::window_scroll_up(w);
          break;
        case 8:
          cnc::window_scroll_down(w);
          break;
      }
      expect_screen_shows_stack();
      // Later steps would only repeat the damage; the traces name the seed and the step at which
      // it began.
      if (HasFailure()) return;
    }
  }
}

// ---- frame screen ----------------------------------------------------------------

TEST_F(WindowsTest, FrameScreenLayout) {
  ASSERT_TRUE(cnc::frame_open());
  Window f = cnc::frame_window();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(*cnc::window_rect(f), (Rect{0, 0, 79, 24}));
  // Banners and side columns: blue on red, inverse (0x14); the rest red on
  // black (0x04).
  for (int x = 0; x < 80; ++x) {
    // Foreground 1 on background 4 would be 0x41; inverse exchanges the two and gives 0x14.
    EXPECT_EQ(attribute_at(x, 0), 0x14);
    EXPECT_EQ(attribute_at(x, 24), 0x14);
  }
  for (int y = 1; y <= 23; ++y) {
    SCOPED_TRACE(y);
    for (int x : {0, 1, 78, 79}) {
      EXPECT_EQ(char_at(x, y), ' ');
      EXPECT_EQ(attribute_at(x, y), 0x14);
    }
    const std::string middle = screen_text(y, 2, 77);
    // Rows 3 and 21 hold the lines, in the 76 columns between the two side columns of two cells
    // each.
    EXPECT_EQ(middle, (y == 3 || y == 21) ? std::string(76, '_') : std::string(76, ' '));
    EXPECT_EQ(attribute_at(2, y), 0x04);
    EXPECT_EQ(attribute_at(77, y), 0x04);
  }

  // Opening again draws it again in the same window.
  cnc::window_set_colours(f, 15, 1, 0);
  // Spoils one of the lines in other colours, so that opening again has something to repair. The
  // stack must still hold just the one window.
  cnc::window_write(f, 0, 3, std::string(80, '*'));
  ASSERT_TRUE(cnc::frame_open());
  EXPECT_EQ(cnc::frame_window(), f);
  EXPECT_EQ(stack_top_down(), std::vector<Window>{f});
  EXPECT_EQ(screen_text(3, 2, 77), std::string(76, '_'));
  EXPECT_EQ(attribute_at(10, 3), 0x04);

  // Windows above it uncover the frame again.
  Window box = cnc::window_create(20, 8, 59, 15, 15, 1, 0);
  cnc::window_destroy(box);
  EXPECT_EQ(attribute_at(30, 10), 0x04);
  EXPECT_EQ(char_at(30, 10), ' ');

  cnc::frame_close();
  EXPECT_EQ(cnc::frame_window(), nullptr);
  EXPECT_EQ(cnc::windows_top(), nullptr);
  EXPECT_EQ(screen_text(0, 0, 79), std::string(80, ' '));
  // With the frame gone, the uncovered cells take the colours of the caller and not those of the
  // frame.
  EXPECT_EQ(attribute_at(0, 0), 0x07);
  cnc::frame_close();  // closing twice is harmless
}

// The banner lines: a school's own from the keys BANNER1 and BANNER2 of
// the configuration (the hardware component's keys), else the language
// file's texts 9/1 and 9/2, each cut or padded to the 80 columns.
TEST_F(WindowsTest, FrameBannersFromTheConfigurationOrTheLanguageFile) {
  // 70 x and ten digits fill the 80 columns exactly, so the words "cut off" begin at the first
  // character that must be missing.
  const std::string long_text = std::string(70, 'x') + "0123456789cut off";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> keys;
    bool language;  // a language file with both texts is open
    std::string top, bottom;
  };
  const Case cases[] = {
      {"the language file's texts", {}, true, "  Ausbildungssystem", "Betreuung: Schule"},
      {"the keys take their place",
       {{"BANNER1", "Berufsschule M\x81nster \xFA Werkstatt 3"}, {"BANNER2", "Tel. 0251 12345"}},
       true,
       "Berufsschule M\x81nster \xFA Werkstatt 3",
       "Tel. 0251 12345"},
      {"one key, the other line from the language file",
       {{"BANNER2", "Hausmeister: Zimmer 12"}},
       true,
       "  Ausbildungssystem",
       "Hausmeister: Zimmer 12"},
      {"longer than the row: cut", {{"BANNER1", long_text}}, true, long_text.substr(0, 80), "Betreuung: Schule"},
      {"an empty key: a blank line", {{"BANNER1", ""}}, true, "", "Betreuung: Schule"},
      {"no language file, no keys: blank lines", {}, false, "", ""},
      {"no language file, keys", {{"BANNER1", "Oben"}, {"BANNER2", "Unten"}}, false, "Oben", "Unten"},
  };
  testing_support::TestDir dir;
  testing_support::LangFileBuilder language;
  language.group(9, testing_support::LangFileBuilder::GR).text(1, "  Ausbildungssystem").text(2, "Betreuung: Schule");
  const std::string language_file = dir.file("frame.spr");
  language.write(language_file);
  auto padded = [](std::string t) {
    // resize cuts as well as fills, so the one call gives a row of 80 characters for short and
    // long texts.
    t.resize(80, ' ');
    return t;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys set for one case would still hold in the next, so each starts without any. An empty
    // value is a set key and gives a blank line; only a missing key lets the language file have
    // its turn.
    cnc::config_clear();
    for (const auto& [key, value] : c.keys) cnc::config_set(key, value, 1);
    if (c.language) {
      ASSERT_EQ(cnc::language_open(language_file), cnc::LANG_OK);
    }
    ASSERT_TRUE(cnc::frame_open());
    EXPECT_EQ(screen_text(0, 0, 79), padded(c.top));
    EXPECT_EQ(screen_text(24, 0, 79), padded(c.bottom));
    // The last column has the banner's colour although the text ends far before it in most cases:
    // the blanks of the padding belong to the banner.
    EXPECT_EQ(attribute_at(79, 0), 0x14);
    cnc::frame_close();
    // Closed after each case, so that the cases without a language file really have none.
    cnc::language_close();
  }
  cnc::config_clear();
}

TEST_F(WindowsTest, FrameScreenFailsWithoutMemory) {
  // Strikes in the middle of making the frame window, after its first two allocations. These have
  // to be given back, and no half-made window may be reported or left in the stack.
  cnc::windows_fail_allocation_at(3);
  EXPECT_FALSE(cnc::frame_open());
  EXPECT_EQ(cnc::frame_window(), nullptr);
  EXPECT_EQ(cnc::windows_top(), nullptr);
  // Succeeds without the fault being switched off: the third allocation has failed once and later
  // ones are not affected.
  EXPECT_TRUE(cnc::frame_open());
  // After the window manager ended, the frame screen is made anew.
  cnc::windows_end();
  // The window manager freed the frame window along with the others. The frame must notice this
  // and not hand out the old handle, and closing it then is harmless.
  EXPECT_EQ(cnc::frame_window(), nullptr);
  cnc::frame_close();
  EXPECT_TRUE(cnc::frame_open());
  EXPECT_NE(cnc::frame_window(), nullptr);
}

// Module start-up opens the screen, the window manager and the frame
// screen; teardown closes them again and leaves a blank screen.
TEST_F(WindowsTest, StartupOpensAndTeardownClosesTheScreenFacilities) {
  // Undoes the screen opened by the fixture, so the start-up has to do all of it by itself.
  testing_support::reset_library();
  const uint16_t flags = cnc::FAC_VIDEO | cnc::FAC_WINDOWS | cnc::FAC_FRAME;
  ASSERT_EQ(cnc::module_startup(flags, 1, 1, std::nullopt, std::nullopt), 0);
  // The mask leaves out other facilities; of these three, all must be reported as open.
  EXPECT_EQ(cnc::facility_state() & flags, flags);
  EXPECT_EQ(cnc::screen_driver_code(), cnc::SCREEN_DRIVER_TEXT);
  EXPECT_NE(cnc::frame_window(), nullptr);
  EXPECT_EQ(attribute_at(0, 0), 0x14) << "the frame's banner";
  // Left open on purpose, so the teardown has a window of the program to clear away besides the
  // frame.
  cnc::window_create(10, 10, 20, 12, 15, 1, 0);

  cnc::module_teardown(flags);
  EXPECT_EQ(cnc::facility_state() & flags, 0);
  EXPECT_EQ(cnc::frame_window(), nullptr);
  EXPECT_EQ(cnc::windows_top(), nullptr);
  // 0 stands for no open driver, which is also what the screen reports after the teardown. The
  // blank row in 0x07 shows that the frame was taken off before the screen was closed.
  EXPECT_EQ(cnc::screen_driver_code(), 0);
  EXPECT_EQ(screen_text(0, 0, 79), std::string(80, ' '));
  EXPECT_EQ(attribute_at(0, 0), 0x07);

  // Video mode 0 (an NC program whose EDITVIDEO is not TEXT) has no driver.
  cnc::startup_reset();
  // On failure the return value is the flag of the facility that did not start, and the reason is
  // asked for separately by that flag.
  EXPECT_EQ(cnc::module_startup(cnc::FAC_VIDEO, 1, 0, std::nullopt, std::nullopt), cnc::FAC_VIDEO);
  EXPECT_EQ(cnc::startup_return_code(cnc::FAC_VIDEO), cnc::RC_VIDEO);
  // Clears the recorded failure, so it does not carry over into what runs next.
  cnc::startup_reset();
}

}  // namespace
