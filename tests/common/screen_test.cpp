// The screen layer and the text driver, read back from the video memory.
#include "common/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/video.h"
#include "library_state.h"
#include "screen_probe.h"

namespace {

using cnc::CURSOR_BLOCK;
using cnc::CURSOR_HIDDEN;
using cnc::CURSOR_UNDERLINE;
using cnc::STYLE_BLINK;
using cnc::STYLE_INVERSE;

constexpr uint16_t COLOUR_EQUIPMENT = host::EQUIPMENT_DEFAULT;              // bits 4-5: 10
// OR can only set bits, so the 10 already in bits 4-5 of the default turns into 11 and every other
// bit stays as it was.
constexpr uint16_t MONO_EQUIPMENT = host::EQUIPMENT_DEFAULT | 0x0030;      // bits 4-5: 11

using testing_support::attribute_at;
using testing_support::char_at;
using testing_support::screen_text;

// Fills the whole video memory with one character and attribute, so that
// every cell an operation touches shows.
void fill_memory(uint8_t character, uint8_t attr) {
  // Each cell is two bytes, the character at the even offset and its attribute right after it,
  // hence the step of 2.
  auto m = host::video_memory();
  for (std::size_t i = 0; i < m.size(); i += 2) {
    m[i] = character;
    m[i + 1] = attr;
  }
}

// Row y holds the letter 'A' + y in every column.
void fill_rows_with_letters() {
  // Distinct letters let a moved row be recognised: rows 4 to 9 read "EFGHIJ" until something
  // scrolls them. The attribute is the same everywhere, so these rows say nothing about
  // attributes.
  auto m = host::video_memory();
  for (int y = 0; y < host::VIDEO_ROWS; ++y) {
    for (int x = 0; x < host::VIDEO_COLUMNS; ++x) {
      m[host::video_offset(x, y)] = static_cast<uint8_t>('A' + y);
      m[host::video_offset(x, y) + 1] = 0x07;
    }
  }
}

class ScreenTest : public testing_support::LibraryTest {
 protected:
  // The equipment word has to be set first, because opening picks the text mode from it. Opening
  // with clear 1 also blanks the screen and resets the colours, so tests fill the memory and set
  // colours after this call. A failed ASSERT here returns only from this helper, and the calling
  // test goes on.
  void open(uint16_t equipment) {
    host::set_bios_equipment_word(equipment);
    ASSERT_EQ(cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT), 0);
  }
};

// ---- opening and closing ----------------------------------------------------

TEST_F(ScreenTest, OpenSetsTheTextModeOfTheAdapter) {
  struct Case {
    uint16_t equipment;
    int clear;
    uint8_t mode;
    bool mono;
    bool memory_kept;
  };
  const Case cases[] = {
      {COLOUR_EQUIPMENT, 1, host::VIDEO_MODE_COLOUR_TEXT, false, false},
      {COLOUR_EQUIPMENT, 0, host::VIDEO_MODE_COLOUR_TEXT, false, true},
      {MONO_EQUIPMENT, 1, host::VIDEO_MODE_MONO_TEXT, true, false},
      {MONO_EQUIPMENT, 0, host::VIDEO_MODE_MONO_TEXT, true, true},
      // Only both bits 4-5 set mean monochrome: 40 x 25 colour and "no
      // adapter" count as colour.
      {0x0010, 1, host::VIDEO_MODE_COLOUR_TEXT, false, false},
      {0x0000, 1, host::VIDEO_MODE_COLOUR_TEXT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "equipment " << c.equipment << " clear " << c.clear);
    // The fixture is set up once per test, not once per table row, so the loop resets the library
    // itself to keep one case from leaking into the next.
    testing_support::reset_library();
    host::set_bios_equipment_word(c.equipment);
    // Memory, cursor and colours are all given values that differ from the expected ones, so the
    // defaults checked below can only come from opening.
    fill_memory('#', 0x4E);
    host::video_set_cursor_position(12, 7);
    cnc::screen_set_colours(3, 2, 1);

    EXPECT_EQ(cnc::screen_open(c.clear, 1), 0);
    EXPECT_EQ(host::video_mode(), c.mode);
    EXPECT_EQ(cnc::screen_monochrome(), c.mono);
    EXPECT_EQ(cnc::screen_driver_code(), 1);
    EXPECT_EQ(char_at(40, 12), c.memory_kept ? '#' : ' ');
    // A cleared screen has attribute 0x07, although the colours in force after opening are 15 on
    // 0, which a write on the colour adapter would turn into 0x0F. The blanks therefore do not
    // follow the current colours here.
    EXPECT_EQ(attribute_at(40, 12), c.memory_kept ? 0x4E : 0x07);
    // The state after opening: white on black, cursor (0, 0), underline.
    EXPECT_EQ(cnc::screen_colours(), (cnc::Colours{15, 0, 0}));
    // The outputs start at -1, which no check accepts, so a value that is not filled in fails the
    // test.
    int x = -1, y = -1, type = -1;
    cnc::screen_get_cursor(x, y, type);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(type, CURSOR_UNDERLINE);
    // The position is checked twice: above as the library records it, here as the video hardware
    // holds it.
    EXPECT_EQ(host::video_cursor().x, 0);
    EXPECT_EQ(host::video_cursor().y, 0);
  }
}

TEST_F(ScreenTest, OpenRefusesOtherDriverCodesAndChangesNothing) {
  open(COLOUR_EQUIPMENT);
  cnc::screen_set_colours(14, 1, 0);
  cnc::screen_write(0, 0, "keep");
  // Code 4 is refused only as long as no driver is registered under it;
  // RegisteredDriversFillTheSameTable opens that same code with success. A refusal returns 1 and
  // leaves the text driver, its colours and its screen in place.
  for (int code : {0, 2, 4, 6, 11, 13, -1}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(cnc::screen_open(1, code), 1);
    EXPECT_EQ(cnc::screen_driver_code(), 1);
    EXPECT_EQ(screen_text(0, 0, 3), "keep");
    EXPECT_EQ(cnc::screen_colours(), (cnc::Colours{14, 1, 0}));
    EXPECT_EQ(host::video_mode(), host::VIDEO_MODE_COLOUR_TEXT);
  }
}

TEST_F(ScreenTest, CloseMovesTheCursorHomeAndClearsOnlyWhenAsked) {
  for (int clear : {0, 1}) {
    SCOPED_TRACE(clear);
    // Opening again clears the screen, so the text kept by the first pass does not reach the
    // second.
    open(COLOUR_EQUIPMENT);
    cnc::screen_set_colours(14, 1, 0);
    cnc::screen_write(5, 5, "text");
    cnc::screen_set_cursor(30, 10);
    cnc::screen_close(clear);
    EXPECT_EQ(host::video_cursor().x, 0);
    EXPECT_EQ(host::video_cursor().y, 0);
    EXPECT_EQ(char_at(5, 5), clear ? ' ' : 't');
    // 0x1E is background 1 * 16 + foreground 14, the colours of the write; 0x07 is the attribute
    // of a cleared screen.
    EXPECT_EQ(attribute_at(5, 5), clear ? 0x07 : 0x1E);
    EXPECT_EQ(cnc::screen_driver_code(), 0);
    // Without a driver nothing reaches the video memory.
    cnc::screen_write(60, 20, "gone");
    // The pass with clear 0 is the telling one: the 't' at (5, 5) lies inside this rectangle and
    // must survive it.
    cnc::screen_clear(0, 0, 79, 24);
    EXPECT_EQ(char_at(60, 20), ' ');
    EXPECT_EQ(char_at(5, 5), clear ? ' ' : 't');
  }
}

// ---- attributes ---------------------------------------------------------------

TEST_F(ScreenTest, AttributesFollowTheAdapter) {
  enum Op { WRITE, CLEAR };
  struct Case {
    bool mono;
    int fg, bg, style;
    Op op;
    uint8_t attr;
  };
  // Worked through for 14 on 1 in colour: plain gives 1 * 16 + 14 = 0x1E. Inverse cuts 14 to 14 &
  // 7 = 6 and gives 6 * 16 + 1 = 0x61, and blink adds 0x80 to make 0xE1. In monochrome, writing
  // and clearing differ only for inverse with foreground 15: 0x70 against 0x78.
  const Case cases[] = {
      // Colour: background * 16 + foreground; inverse swaps them and keeps
      // only the low three bits of the foreground; blink sets bit 7.
      {false, 14, 1, 0, WRITE, 0x1E},
      {false, 14, 1, STYLE_INVERSE, WRITE, 0x61},
      {false, 14, 1, STYLE_BLINK, WRITE, 0x9E},
      {false, 14, 1, STYLE_INVERSE | STYLE_BLINK, WRITE, 0xE1},
      {false, 15, 7, 0, WRITE, 0x7F},
      {false, 7, 0, STYLE_INVERSE, WRITE, 0x70},
      {false, 14, 1, 0, CLEAR, 0x1E},
      {false, 14, 1, STYLE_INVERSE, CLEAR, 0x61},
      {false, 15, 0, STYLE_INVERSE, CLEAR, 0x70},
      // Monochrome: normal, bright for white, inverse whatever the colours.
      {true, 15, 3, 0, WRITE, 0x0F},
      {true, 7, 3, 0, WRITE, 0x07},
      {true, 14, 0, 0, WRITE, 0x07},
      {true, 0, 7, 0, WRITE, 0x07},
      {true, 15, 3, STYLE_INVERSE, WRITE, 0x70},
      {true, 2, 5, STYLE_INVERSE, WRITE, 0x70},
      {true, 15, 0, STYLE_INVERSE | STYLE_BLINK, WRITE, 0xF0},
      {true, 7, 0, STYLE_BLINK, WRITE, 0x87},
      // Blanks cleared in inverse keep the bright bit of a white foreground.
      {true, 15, 0, STYLE_INVERSE, CLEAR, 0x78},
      {true, 15, 0, STYLE_INVERSE | STYLE_BLINK, CLEAR, 0xF8},
      {true, 7, 0, STYLE_INVERSE, CLEAR, 0x70},
      {true, 15, 0, 0, CLEAR, 0x0F},
      {true, 9, 0, 0, CLEAR, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.mono ? "mono " : "colour ") << c.fg << "/" << c.bg
                                    << "/" << c.style << (c.op == WRITE ? " write" : " clear"));
    testing_support::reset_library();
    open(c.mono ? MONO_EQUIPMENT : COLOUR_EQUIPMENT);
    // This must follow open(), which puts the colours back to 15, 0, 0.
    cnc::screen_set_colours(c.fg, c.bg, c.style);
    if (c.op == WRITE) {
      cnc::screen_write(10, 3, "Ab", 0);
      EXPECT_EQ(char_at(10, 3), 'A');
    } else {
      // No case expects attribute 0x00, so both the blank and its attribute must come from the
      // clear that follows.
      fill_memory('#', 0x00);
      cnc::screen_clear(10, 3, 11, 3);
      EXPECT_EQ(char_at(10, 3), ' ');
    }
    EXPECT_EQ(attribute_at(10, 3), c.attr);
    EXPECT_EQ(attribute_at(11, 3), c.attr);
  }
}

TEST_F(ScreenTest, SetColoursMasksEachValueWithItsLimit) {
  struct Case {
    int fg, bg, style;
    cnc::Colours stored;
  };
  // The limits work as bit masks, not as a ceiling: 16 becomes 16 & 15 = 0 rather than 15.
  // Likewise 17 & 15 = 1, 9 & 7 = 1, 0x1F3 & 15 = 3 and 0x0E & 5 = 4. Style bit 1 is dropped, so
  // style 2 becomes 0.
  const Case cases[] = {
      {17, 9, 7, {1, 1, 5}},
      {15, 7, 5, {15, 7, 5}},
      {16, 8, 2, {0, 0, 0}},
      {0x1F3, 0x0C, 0x0E, {3, 4, 4}},
  };
  open(COLOUR_EQUIPMENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fg << "/" << c.bg << "/" << c.style);
    cnc::screen_set_colours(c.fg, c.bg, c.style);
    int fg = -1, bg = -1, style = -1;
    cnc::screen_get_colours(fg, bg, style);
    EXPECT_EQ(fg, c.stored.foreground);
    EXPECT_EQ(bg, c.stored.background);
    EXPECT_EQ(style, c.stored.style);
  }
  // Default-constructed limits are those of the text driver; setting colours must not alter them.
  EXPECT_EQ(cnc::screen_limits(), cnc::ScreenLimits{});
}

// ---- writing ------------------------------------------------------------------

TEST_F(ScreenTest, WriteLengthCutsOrPadsTheText) {
  struct Case {
    const char* name;
    int x;
    std::string_view text;
    int length;
    std::string row;  // columns 0..9 of the row afterwards (from '.' cells)
  };
  // In the expected rows '.' is an untouched cell and a space is a blank that was written. "ab"
  // with length 5 at column 2 covers columns 2 to 6, two letters and three blanks, and leaves 7 to
  // 9 alone.
  const Case cases[] = {
      {"length 0 writes the text", 2, "ab", 0, "..ab......"},
      {"longer length pads with blanks", 2, "ab", 5, "..ab   ..."},
      {"shorter length cuts", 2, "ab", 1, "..a......."},
      {"equal length", 2, "abc", 3, "..abc....."},
      {"empty text with a length gives blanks", 2, "", 3, "..   ....."},
      {"absent text counts as empty", 2, std::string_view{}, 2, "..  ......"},
      {"empty text and length 0 write nothing", 2, "", 0, ".........."},
      {"negative length writes nothing", 2, "ab", -1, ".........."},
      {"code page 437 bytes pass unchanged", 0, "\xC9\xCD\x84\xFA", 0, "\xC9\xCD\x84\xFA......"},
  };
  open(COLOUR_EQUIPMENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_memory('.', 0x00);
    cnc::screen_set_colours(14, 1, 0);
    cnc::screen_write(c.x, 4, c.text, c.length);
    EXPECT_EQ(screen_text(4, 0, 9), c.row);
    for (int x = 0; x < 10; ++x) {
      // The expected attribute is derived from the expected row, which works because no text in
      // the table contains '.'. Padding blanks must carry the current colours just like the
      // letters.
      EXPECT_EQ(attribute_at(x, 4), c.row[x] == '.' ? 0x00 : 0x1E) << "column " << x;
    }
    // The rows directly above and below must still hold the fill.
    EXPECT_EQ(screen_text(3, 0, 9), "..........");
    EXPECT_EQ(screen_text(5, 0, 9), "..........");
  }
}

TEST_F(ScreenTest, WritesNeverLeaveTheVideoMemory) {
  open(COLOUR_EQUIPMENT);
  fill_memory('.', 0x00);
  // Cells beyond the last column or row are left out, nothing wraps.
  cnc::screen_write(77, 10, "abcdef");
  // Only columns 77 to 79 remain on the row, so "abc" fits and "def" is dropped. Column 76 shows
  // that the text was not shifted left to make room.
  EXPECT_EQ(screen_text(10, 76, 79), ".abc");
  EXPECT_EQ(screen_text(11, 0, 3), "....");
  // The last row with a length far beyond its end: five letters fit in columns 75 to 79, and the
  // rest of the text and all the padding must be dropped.
  cnc::screen_write(75, 24, "bottom row", 300);
  EXPECT_EQ(screen_text(24, 74, 79), ".botto");
  cnc::screen_write(0, 25, "below");
  // Text starting left of the screen is clipped, not moved: 'l' and 'e' fall on columns -2 and -1,
  // so 'f' lands on column 0.
  cnc::screen_write(-2, 0, "left");
  EXPECT_EQ(screen_text(0, 0, 3), "ft..");
  // Corners outside the screen are cut back to its edges, so this clears everything up to the last
  // cell.
  cnc::screen_clear(-5, -5, 200, 200);
  EXPECT_EQ(screen_text(24, 70, 79), std::string(10, ' '));
  cnc::screen_scroll_up(-5, -5, 200, 200);
  cnc::screen_scroll_down(-5, -5, 200, 200);
  // The rest of the video state is untouched.
  EXPECT_EQ(host::video_mode(), host::VIDEO_MODE_COLOUR_TEXT);
  EXPECT_EQ(host::bios_equipment_word(), COLOUR_EQUIPMENT);
}

// ---- scrolling and clearing ---------------------------------------------------------

TEST_F(ScreenTest, ScrollMovesRowsOfTheColumnRange) {
  enum Op { UP, DOWN };
  struct Case {
    const char* name;
    Op op;
    int x1, y1, x2, y2;
    // Letters of rows 4..9 at column 10 (inside the range) and, separately,
    // at column 21 (outside it when x2 is 20).
    std::string inside, outside;
  };
  const Case cases[] = {
      {"up: rows move up, the last keeps its cells", UP, 10, 5, 20, 8, "EGHIIJ", "EFGHIJ"},
      {"down: rows move down, the first keeps its cells", DOWN, 10, 5, 20, 8, "EFFGHJ", "EFGHIJ"},
      {"up over the full width", UP, 0, 5, 79, 8, "EGHIIJ", "EGHIIJ"},
      {"down over the full width", DOWN, 0, 5, 79, 8, "EFFGHJ", "EFFGHJ"},
      {"up with y1 = y2 does nothing", UP, 10, 6, 20, 6, "EFGHIJ", "EFGHIJ"},
      {"down with y1 = y2 does nothing", DOWN, 10, 6, 20, 6, "EFGHIJ", "EFGHIJ"},
      {"up with y1 > y2 does nothing", UP, 10, 8, 20, 5, "EFGHIJ", "EFGHIJ"},
      {"two rows up", UP, 10, 5, 20, 6, "EGGHIJ", "EFGHIJ"},
  };
  open(COLOUR_EQUIPMENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_rows_with_letters();
    if (c.op == UP) {
      cnc::screen_scroll_up(c.x1, c.y1, c.x2, c.y2);
    } else {
      cnc::screen_scroll_down(c.x1, c.y1, c.x2, c.y2);
    }
    std::string inside, outside;
    // Rows 4 and 9 lie just outside the scrolled rows in every case, so their E and J show that
    // nothing spills above or below.
    for (int y = 4; y <= 9; ++y) {
      inside += static_cast<char>(char_at(10, y));
      outside += static_cast<char>(char_at(21, y));
    }
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(outside, c.outside);
    // Ranges that start at column 0 include column 9, so the check applies only to those starting
    // at 10. A spill in an upward scroll would show here as 'G'.
    if (c.x1 > 9) {
      EXPECT_EQ(char_at(9, 5), 'F');  // left of the range
    }
  }
}

TEST_F(ScreenTest, ScrollCarriesAttributes) {
  open(COLOUR_EQUIPMENT);
  cnc::screen_set_colours(14, 1, 0);
  cnc::screen_write(3, 8, "x");
  // With a range of two rows, row 7 receives row 8. Opening left row 7 with attribute 0x07, so the
  // 0x1E found there must have moved with the character.
  cnc::screen_scroll_up(0, 7, 79, 8);
  EXPECT_EQ(char_at(3, 7), 'x');
  EXPECT_EQ(attribute_at(3, 7), 0x1E);
}

TEST_F(ScreenTest, ClearFillsTheRectangleCornersIncluded) {
  open(COLOUR_EQUIPMENT);
  fill_memory('.', 0x00);
  cnc::screen_set_colours(2, 4, 0);
  cnc::screen_clear(5, 2, 8, 3);
  // The window of columns 4 to 9 is one column wider than the rectangle on each side, and rows 1
  // and 4 border it above and below, so an edge that is off by one shows.
  EXPECT_EQ(screen_text(1, 4, 9), "......");
  EXPECT_EQ(screen_text(2, 4, 9), ".    .");
  EXPECT_EQ(screen_text(3, 4, 9), ".    .");
  EXPECT_EQ(screen_text(4, 4, 9), "......");
  // Background 4 * 16 + foreground 2 = 0x42, checked at two opposite corners.
  EXPECT_EQ(attribute_at(5, 2), 0x42);
  EXPECT_EQ(attribute_at(8, 3), 0x42);
}

// ---- cursor -------------------------------------------------------------------

TEST_F(ScreenTest, CursorTypesSetTheScanLinesOfTheAdapter) {
  struct Case {
    bool mono;
    int type;
    uint8_t start, end;
    host::CursorShape shape;
  };
  // The underline takes the last two scan lines of the block, 6-7 in colour and 12-13 in
  // monochrome. The hidden cursor has a start line greater than its end line on both adapters.
  const Case cases[] = {
      {false, CURSOR_HIDDEN, 15, 0, host::CursorShape::hidden},
      {false, CURSOR_UNDERLINE, 6, 7, host::CursorShape::underline},
      {false, CURSOR_BLOCK, 0, 7, host::CursorShape::block},
      {true, CURSOR_HIDDEN, 15, 0, host::CursorShape::hidden},
      {true, CURSOR_UNDERLINE, 12, 13, host::CursorShape::underline},
      {true, CURSOR_BLOCK, 0, 13, host::CursorShape::block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.mono ? "mono " : "colour ") << c.type);
    testing_support::reset_library();
    open(c.mono ? MONO_EQUIPMENT : COLOUR_EQUIPMENT);
    // Start from another type, so that every case changes the shape.
    cnc::screen_cursor_type(c.type == CURSOR_BLOCK ? CURSOR_HIDDEN : CURSOR_BLOCK);
    cnc::screen_cursor_type(c.type);
    EXPECT_EQ(host::video_cursor().start, c.start);
    EXPECT_EQ(host::video_cursor().end, c.end);
    EXPECT_EQ(host::video_cursor_shape(), c.shape);
    int x, y, type;
    cnc::screen_get_cursor(x, y, type);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(ScreenTest, UnknownCursorTypesAreIgnored) {
  open(COLOUR_EQUIPMENT);
  cnc::screen_cursor_type(CURSOR_BLOCK);
  // These values lie just above, below and far beyond the known types. Both the recorded type and
  // the scan lines must stay those of the block, so the two cannot drift apart.
  for (int type : {3, -1, 255}) {
    cnc::screen_cursor_type(type);
    int x, y, t;
    cnc::screen_get_cursor(x, y, t);
    EXPECT_EQ(t, CURSOR_BLOCK);
    EXPECT_EQ(host::video_cursor().start, 0);
    EXPECT_EQ(host::video_cursor().end, 7);
  }
}

TEST_F(ScreenTest, SetCursorMovesTheHardwareCursorAndRecordsIt) {
  open(COLOUR_EQUIPMENT);
  cnc::screen_set_cursor(42, 17);
  EXPECT_EQ(host::video_cursor().x, 42);
  EXPECT_EQ(host::video_cursor().y, 17);
  int x, y, type;
  cnc::screen_get_cursor(x, y, type);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(y, 17);
  // Writing does not move it.
  cnc::screen_write(0, 0, "abc");
  EXPECT_EQ(host::video_cursor().x, 42);
}

// ---- driver table -------------------------------------------------------------

// A driver of the kind the setup program adds: it fills only some entries.
int g_opened_with = -1;
int g_written = 0;
// Setting the limits inside the open entry matters: the opening colours are masked with them
// afterwards. The 2 is an answer the text driver does not give in these tests, so it can be
// recognised when screen_open passes it on.
int probe_open(int clear) {
  g_opened_with = clear;
  cnc::screen_set_limits({1, 1, 1, 89, 24});
  return 2;
}
// Adds the length argument, not the size of the text, so a test can see what length reaches the
// driver.
void probe_write(int, int, std::string_view, int length) { g_written += length; }

TEST_F(ScreenTest, RegisteredDriversFillTheSameTable) {
  cnc::ScreenDriver probe;
  probe.open = probe_open;
  probe.write = probe_write;
  // Registering does not open anything; the entries are used once screen_open is called with code
  // 4.
  cnc::screen_register_driver(4, probe);
  g_opened_with = -1;
  g_written = 0;

  // The driver's answer is passed on, and the colours are masked with the
  // limits it set.
  EXPECT_EQ(cnc::screen_open(0, 4), 2);
  EXPECT_EQ(g_opened_with, 0);
  EXPECT_EQ(cnc::screen_driver_code(), 4);
  // The opening foreground 15 is masked with this driver's limit: 15 & 1 = 1.
  EXPECT_EQ(cnc::screen_colours(), (cnc::Colours{1, 0, 0}));
  EXPECT_EQ(cnc::screen_limits().largest_column, 89);
  cnc::screen_write(0, 0, "abc", 5);
  // The driver gets the requested length 5, not the 3 letters of the text, so padding is left to
  // its write entry.
  EXPECT_EQ(g_written, 5);
  // Entries it left empty do nothing; the read-pixel entry answers 0.
  cnc::screen_clear(0, 0, 79, 24);
  cnc::screen_scroll_up(0, 0, 79, 24);
  cnc::screen_sync();
  EXPECT_EQ(cnc::screen_driver().read_pixel(3, 3), 0);
  // Starting from 1 makes the zero sum below prove that all three outputs were written, even
  // though this driver has no palette entry of its own.
  uint16_t r = 1, g = 1, b = 1;
  cnc::screen_driver().get_palette(2, r, g, b);
  EXPECT_EQ(r + g + b, 0);
  // The probe has no close entry either, so closing must cope with an empty one.
  cnc::screen_close(1);
  // Back in text mode the limits are the text driver's again.
  EXPECT_EQ(cnc::screen_open(1, 1), 0);
  EXPECT_EQ(cnc::screen_limits(), cnc::ScreenLimits{});
  // Code 1 stays the text driver whatever is registered under it.
  cnc::screen_register_driver(1, probe);
  EXPECT_EQ(cnc::screen_open(1, 1), 0);
  // The value is still the 0 from opening code 4. Had the probe replaced the text driver, its open
  // entry would have stored the 1 passed just above.
  EXPECT_EQ(g_opened_with, 0);
}

TEST_F(ScreenTest, TextDriverGraphicsEntriesDoNothing) {
  open(COLOUR_EQUIPMENT);
  fill_memory('.', 0x00);
  // The entries are called straight from the table, so each must be callable in text mode too,
  // even those that do nothing.
  const cnc::ScreenDriver& d = cnc::screen_driver();
  d.set_position(3, 3);
  d.set_drawing_colour(1);
  d.set_write_mode(2);
  d.pixel();
  d.hline(100);
  d.vline(100);
  d.line(50, 50);
  d.fill(0, 0, 10, 10);
  // The one entry here that could be expected to wipe the text: the fill of '.' with attribute
  // 0x00 must survive it.
  d.clear_screen();
  d.set_palette(1, 0xFFFF, 0, 0);
  d.sync();
  EXPECT_EQ(d.read_pixel(0, 0), 0);
  EXPECT_EQ(screen_text(0, 0, 9), "..........");
  EXPECT_EQ(attribute_at(0, 0), 0x00);
}

}  // namespace
