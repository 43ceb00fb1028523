// The bytes the terminal display sends, for real terminfo entries: the
// first picture, minimal updates, attributes and colours for 16, 8 and no
// colours, the cursor, resizes and the small-terminal notice.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/cp437.h"
#include "terminal_display.h"

namespace {

using host::CursorShape;
using host::TerminalCaps;
using host::TerminalRenderer;

// The 80 by 25 text screen a test edits between two presents, two bytes per cell: the character at
// the even offset, its attribute at the odd one. It starts as blanks in 0x07 with a hidden cursor,
// so a test can present it once for a known starting picture and then compare just the bytes of
// its own change.
struct Screen {
  std::array<uint8_t, host::VIDEO_BYTES> cells;
  CursorShape cursor = CursorShape::hidden;
  int cursor_x = 0, cursor_y = 0;
  bool monochrome = false;
  bool blink = true;

  Screen() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // Fills one cell per byte of text, so text is in CP437 and not UTF-8: "\xcd" is a single cell.
  // Nothing here clips or wraps, so the caller keeps x plus the length inside the row.
  void put(int x, int y, std::string_view text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::size_t at = host::video_offset(x + static_cast<int>(i), y);
      cells[at] = static_cast<uint8_t>(text[i]);
      cells[at + 1] = attribute;
    }
  }
  // Builds a new frame from the current fields for each present, so a test may change cells,
  // cursor or mode flags directly and the next present sees it.
  host::Frame frame() const {
    host::Frame f{cells};
    f.cursor = cursor;
    f.cursor_x = cursor_x;
    f.cursor_y = cursor_y;
    f.monochrome = monochrome;
    f.blink = blink;
    return f;
  }
};

// A missing terminfo entry is recorded as a failure without ending the test. The built-in ANSI
// type stands in so that there is a value to return, and byte comparisons that fail after that
// message follow from it.
TerminalCaps load(const std::string& term) {
  std::optional<TerminalCaps> caps = TerminalCaps::from_terminfo(term);
  if (!caps) ADD_FAILURE() << "no terminfo entry for " << term;
  return caps ? *caps : TerminalCaps::ansi();
}

// A renderer whose writes are kept, one string per write.
struct Rig {
  // Declared before the renderer because members are built in this order and the renderer's
  // callback appends here. The callback holds the address of this Rig, so a Rig has to stay where
  // it was built.
  std::vector<std::string> writes;
  TerminalRenderer renderer;

  explicit Rig(TerminalCaps caps, host::DisplaySize size = {})
      : renderer(std::move(caps), [this](std::string_view b) { writes.emplace_back(b); }, size) {}
  explicit Rig(const std::string& term, host::DisplaySize size = {}) : Rig(load(term), size) {}

  // What one present sends; "" when it sends nothing. Fails when it takes
  // more than one write.
  std::string present(const Screen& screen) {
    // Dropping earlier writes first makes the result the bytes of this one present, without
    // anything sent by a resize in between.
    writes.clear();
    renderer.present(screen.frame());
    // This check does not stop the test; if there were several writes, the first one would be
    // returned and compared.
    EXPECT_LE(writes.size(), 1u);
    return writes.empty() ? std::string() : writes[0];
  }
};

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The move to a cell. Tests count columns and rows from 0 with x first, the sequence counts from 1
// with the row first: cup(10, 5) is ESC [6;11H.
std::string cup(int x, int y) { return "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H"; }

TEST(TerminalRenderTest, FirstPictureIsDrawnWholeInOneWrite) {
  Rig rig("xterm-256color");
  Screen screen;
  screen.put(0, 0, "Hi", 0x1E);
  // Attribute 0x1E is foreground 14 on background 1. PC colours have blue in bit 0 where ANSI has
  // red, so yellow 14 becomes 93 and blue 1 becomes 44. The 78 spaces are the rest of the 80
  // columns after "Hi", back in the grey on black of 0x07.
  std::string expected = "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[93m\x1b[44mHi\x1b[37m\x1b[40m" + spaces(78);
  // Each further row begins with its own move, although the row before it was written up to its
  // last column, so the output does not depend on how the terminal wraps.
  for (int y = 1; y < 25; ++y) expected += cup(0, y) + spaces(80);
  expected += "\x1b[?25l";
  EXPECT_EQ(rig.present(screen), expected);
  EXPECT_EQ(rig.writes.size(), 1u);
}

TEST(TerminalRenderTest, WithoutColoursBlankCellsAreLeftToTheClear) {
  // vt100: no colours, no cursor hiding, padding in every sequence.
  Rig rig("vt100");
  Screen screen;
  screen.put(0, 0, "Hi", 0x70);
  screen.put(10, 3, "x", 0x07);
  // The clear has already made the other cells blank, so after "Hi" the output jumps straight to
  // (10, 3). The move comes before the attribute change, and the reset to 0x07 is sent just when
  // the "x" needs it.
  EXPECT_EQ(rig.present(screen), "\x1b[m\x0f\x1b[H\x1b[J\x1b[7mHi\x1b[4;11H\x1b[m\x0fx");
}

TEST(TerminalRenderTest, OnlyChangedCellsAreSent) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // each gets the next letter from 'P'
    std::string expected;
  };
  // The expected strings hold no colour sequences because the letters use 0x07, the pen left by
  // the first picture. In the gap case the unchanged cell at column 11 is skipped with a move and
  // not sent again. Passing from column 79 to the next row also takes a move.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"one cell", {{5, 3}}, "\x1b[4;6HP"},
      {"contiguous", {{10, 2}, {11, 2}, {12, 2}}, "\x1b[3;11HPQR"},
      {"gap", {{10, 2}, {12, 2}}, "\x1b[3;11HP\x1b[3;13HQ"},
      {"end of row and next row", {{79, 2}, {0, 3}}, "\x1b[3;80HP\x1b[4;1HQ"},
      {"last cell", {{79, 24}}, "\x1b[25;80HP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig("xterm-256color");
    Screen screen;
    // The first present draws everything; without it the next one would contain the whole picture
    // and not the difference.
    rig.present(screen);
    char letter = 'P';
    for (auto [x, y] : c.cells) screen.put(x, y, std::string(1, letter++), 0x07);
    EXPECT_EQ(rig.present(screen), c.expected);
    EXPECT_EQ(rig.present(screen), "");  // and nothing the second time
    EXPECT_TRUE(rig.writes.empty());
  }
}

TEST(TerminalRenderTest, AttributesChangeOnlyWhereTheyDiffer) {
  Rig rig("xterm-256color");
  Screen screen;
  rig.present(screen);
  // Each cell differs from its left neighbour in one respect. Going from 0x0F to 0x07 changes the
  // foreground alone (97 to 37), 0x87 adds blink, and the next 0x07 has to take it away again. E
  // and F share 0x1E, so one pair of colour sequences serves both.
  screen.put(0, 5, "A", 0x0F);
  screen.put(1, 5, "B", 0x07);
  screen.put(2, 5, "C", 0x87);
  screen.put(3, 5, "D", 0x07);
  screen.put(4, 5, "EF", 0x1E);
  // Blink can only be switched off with every attribute and both colours.
  EXPECT_EQ(rig.present(screen),
            "\x1b[6;1H\x1b[97mA\x1b[37mB\x1b[5mC\x1b(B\x1b[m\x1b[37m\x1b[40mD\x1b[93m\x1b[44mEF");
}

TEST(TerminalRenderTest, ColoursFor16And8AndNoColours) {
  struct Case {
    const char* term;
    uint8_t attribute;
    bool monochrome;  // mode 7 rules
    bool blink;       // attribute bit 7 blinks
    const char* expected;  // after the move to (5, 5), from the pen of a blank 0x07 cell
  };
  // The low nibble is the foreground, bits 4 to 6 the background, and bit 7 is blink or a bright
  // background. So 0x9E gives 5, 93 and 44 with blink on, but 93 and 104 with blink off; the
  // 8-colour xterm has no bright background and falls back to 44. A space in place of the A means
  // that the text is invisible, as in 0x11 where both colours are blue.
  const Case cases[] = {
      // 16 colours.
      {"xterm-256color", 0x07, false, true, "A"},
      {"xterm-256color", 0x1E, false, true, "\x1b[93m\x1b[44mA"},
      {"xterm-256color", 0x70, false, true, "\x1b[30m\x1b[47mA"},
      {"xterm-256color", 0x0F, false, true, "\x1b[97mA"},
      {"xterm-256color", 0x08, false, true, "\x1b[90mA"},
      {"xterm-256color", 0x61, false, true, "\x1b[34m\x1b[43mA"},  // blue on brown
      {"xterm-256color", 0x4C, false, true, "\x1b[91m\x1b[41mA"},
      {"xterm-256color", 0x9E, false, true, "\x1b[5m\x1b[93m\x1b[44mA"},
      {"xterm-256color", 0x9E, false, false, "\x1b[93m\x1b[104mA"},  // bright background
      {"xterm-256color", 0x00, false, true, "\x1b[30m "},  // invisible
      {"xterm-256color", 0x11, false, true, "\x1b[34m\x1b[44m "},
      // Monochrome adapter on a colour terminal.
      {"xterm-256color", 0x70, true, true, "\x1b[30m\x1b[47mA"},
      {"xterm-256color", 0x78, true, true, "\x1b[90m\x1b[47mA"},
      {"xterm-256color", 0x0F, true, true, "\x1b[97mA"},
      {"xterm-256color", 0x1F, true, true, "\x1b[97mA"},
      {"xterm-256color", 0x01, true, true, "\x1b[4mA"},
      {"xterm-256color", 0x09, true, true, "\x1b[4m\x1b[97mA"},
      {"xterm-256color", 0x08, true, true, "\x1b[30m "},
      {"xterm-256color", 0xF0, true, true, "\x1b[5m\x1b[30m\x1b[47mA"},
      // 8 colours: bright foregrounds in bold.
      {"xterm", 0x1E, false, true, "\x1b[1m\x1b[33m\x1b[44mA"},
      {"xterm", 0x0F, false, true, "\x1b[1mA"},
      {"xterm", 0x08, false, true, "\x1b[1m\x1b[30mA"},
      {"xterm", 0x9E, false, true, "\x1b[1m\x1b[5m\x1b[33m\x1b[44mA"},
      {"xterm", 0x9E, false, false, "\x1b[1m\x1b[33m\x1b[44mA"},
      {"xterm", 0x78, true, true, "\x1b[1m\x1b[30m\x1b[47mA"},
      {"linux", 0x1E, false, true, "\x1b[1m\x1b[33m\x1b[44mA"},
      {"linux", 0x70, false, true, "\x1b[30m\x1b[47mA"},
      // No colours: reverse for a background that is not black, bold for a
      // bright foreground, blink for bit 7 ...
      {"vt100", 0x07, false, true, "A"},
      {"vt100", 0x0F, false, true, "\x1b[1mA"},
      {"vt100", 0x70, false, true, "\x1b[7mA"},
      {"vt100", 0x78, false, true, "\x1b[1m\x1b[7mA"},
      {"vt100", 0x1F, false, true, "\x1b[1m\x1b[7mA"},
      {"vt100", 0x87, false, true, "\x1b[5mA"},
      {"vt100", 0xF0, false, true, "\x1b[7m\x1b[5mA"},
      {"vt100", 0x00, false, true, " "},
      // ... underline for text in a colour lighter than its background.
      {"vt100", 0x1E, false, true, "\x1b[1m\x1b[4m\x1b[7mA"},
      {"vt100", 0x31, false, true, "\x1b[7mA"},
      {"vt100", 0x47, false, true, "\x1b[7mA"},
      {"vt100", 0x0C, false, true, "\x1b[1m\x1b[4mA"},
      {"vt100", 0x87, false, false, "\x1b[7mA"},  // bright background
      {"vt100", 0x70, true, true, "\x1b[7mA"},
      {"vt100", 0x78, true, true, "\x1b[1m\x1b[7mA"},
      {"vt100", 0x01, true, true, "\x1b[4mA"},
      {"vt100", 0x0F, true, true, "\x1b[1mA"},
      {"xterm-mono", 0x87, false, true, "A"},  // cannot blink
      {"xterm-mono", 0x70, false, true, "\x1b[7mA"},
  };
  for (const Case& c : cases) {
    // The attribute is cast to int because a uint8_t would be streamed as a character and not as a
    // hex number.
    SCOPED_TRACE(testing::Message() << c.term << " 0x" << std::hex << int(c.attribute)
                                    << (c.monochrome ? " mono" : "") << (c.blink ? "" : " no blink"));
    Rig rig(c.term);
    Screen screen;
    // Both flags are set before the first present. Changing them afterwards would cause a full
    // redraw, and the second present would no longer hold just the one cell.
    screen.monochrome = c.monochrome;
    screen.blink = c.blink;
    rig.present(screen);
    screen.put(5, 5, "A", c.attribute);
    EXPECT_EQ(rig.present(screen), cup(5, 5) + c.expected);
  }
}

// Without colours every highlight the programs set beside their plain text
// must still show: the pen of the highlighted cell differs from the pen of
// the plain one on every terminal type without colours.
TEST(TerminalRenderTest, HighlightsStayVisibleWithoutColours) {
  struct Pair {
    const char* where;
    uint8_t plain, highlight;
  };
  // On vt100 some pairs differ by a single attribute. 0x1F and 0x1E are both bold and reverse, and
  // just the underline of the yellow text tells them apart; 0x13 is underlined and reverse where
  // 0x31 is reverse alone. Dropping the underline rule would make such pairs look the same.
  const Pair pairs[] = {
      {"exam tagger: marked word in the program text", 0x07, 0x1E},
      {"exam tagger: program name in the title", 0x1F, 0x1E},
      {"file selection: current entry", 0x17, 0x1F},
      {"file selection: label of the active order", 0x13, 0x31},
      {"launcher: components beside the menu text", 0x0F, 0x47},
      {"launcher: tool file notice on the backdrop", 0x0F, 0x0C},
      {"message box on the frame", 0x04, 0x47},
      {"mask on the frame", 0x04, 0x1F},
      {"converter: header over the lines", 0x07, 0x0F},
      {"frame: rules and banner", 0x04, 0x14},
  };
  // Each call uses a new Rig, so both attributes start from the same pen. Letter and position are
  // the same too, which leaves the attribute as the sole cause of a difference between two
  // results.
  auto pen_of = [](const std::string& term, uint8_t attribute) {
    Rig rig(term);
    Screen screen;
    rig.present(screen);
    screen.put(5, 5, "A", attribute);
    return rig.present(screen);
  };
  for (const char* term : {"vt100", "xterm-mono"}) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(testing::Message() << term << ", " << p.where);
      EXPECT_NE(pen_of(term, p.plain), pen_of(term, p.highlight));
    }
  }
}

// Underline marks text only: blanks and line graphics in an underlined
// colour show as in plain reverse or normal video.
TEST(TerminalRenderTest, WithoutColoursBlanksAndLinesAreNotUnderlined) {
  struct Case {
    const char* text;
    uint8_t attribute;
    const char* expected;
  };
  // The texts are CP437 bytes, the expected glyphs UTF-8. 0x13 underlines the A, but the blank and
  // the double line keep just the reverse. 0xFF is the no-break space and counts as a blank, while
  // the underscore counts as text.
  const Case cases[] = {
      {"A", 0x13, "\x1b[4m\x1b[7mA"},
      {" ", 0x13, "\x1b[7m "},
      {"\xcd", 0x13, "\x1b[7m═"},
      {"\xdb", 0x0C, "\x1b[1m█"},
      {"\xff", 0x14, "\x1b[7m\u00A0"},
      {"_", 0x04, "\x1b[4m_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int(c.attribute) << " " << c.text);
    Rig rig("vt100");
    Screen screen;
    rig.present(screen);
    screen.put(5, 5, c.text, c.attribute);
    EXPECT_EQ(rig.present(screen), cup(5, 5) + c.expected);
  }
}

TEST(TerminalRenderTest, EveryCodeGoesOutAsItsGlyph) {
  Rig rig("xterm-256color");
  Screen screen;
  // At 80 codes per row, the 256 codes fill rows 0 to 2 and the first 16 cells of row 3. Only the
  // character bytes are replaced; the attributes stay 0x07.
  for (int b = 0; b < 256; ++b) {
    std::size_t at = host::video_offset(b % 80, b / 80);
    screen.cells[at] = static_cast<uint8_t>(b);
  }
  std::string out = rig.present(screen);
  for (int y = 0; y < 4; ++y) {
    std::string row;
    for (int x = 0; x < 80; ++x) {
      host::cp437_append_glyph_utf8(row, screen.cells[host::video_offset(x, y)]);
    }
    // The row has to appear in one piece, so a control sequence or a raw control byte between its
    // glyphs fails the test.
    EXPECT_NE(out.find(row), std::string::npos) << y;
  }
  EXPECT_EQ(rig.present(screen), "");
  // The rows above were compared with the output of the conversion function itself. These codes
  // are checked against glyphs written out by hand, so an error in that function's table shows
  // here: 0x01 is a smiling face and 0x7F a house, not control characters.
  screen.put(0, 10, "\xc9\xcd\xbb\xb3\xdb\x81\x8e\xe1\x01\x7f\xff", 0x07);
  EXPECT_EQ(rig.present(screen), cup(0, 10) + "╔═╗│█üÄß☺⌂\u00A0");
}

TEST(TerminalRenderTest, CursorShapeVisibilityAndPosition) {
  struct Step {
    CursorShape shape;
    int x, y;
    std::string expected;
  };
  struct Case {
    const char* term;
    std::vector<Step> steps;
  };
  // The steps of a terminal share one renderer, so each expected string is the difference from the
  // step before. A new shape at the same place needs no move, a move alone sends no shape, and
  // moving a hidden cursor sends nothing. vt100 has no sequences for hiding or shape, which leaves
  // just the moves.
  const Case cases[] = {
      {"xterm-256color",
       {{CursorShape::underline, 10, 5, "\x1b[?12l\x1b[?25h\x1b[3 q" + cup(10, 5)},
        {CursorShape::block, 10, 5, "\x1b[?12l\x1b[?25h\x1b[1 q"},
        {CursorShape::block, 11, 5, cup(11, 5)},
        {CursorShape::block, 11, 5, ""},
        {CursorShape::hidden, 11, 5, "\x1b[?25l"},
        {CursorShape::hidden, 0, 0, ""}}},
      {"linux",
       {{CursorShape::underline, 0, 24, "\x1b[?25h\x1b[?0c" + cup(0, 24)},
        {CursorShape::block, 0, 24, "\x1b[?25h\x1b[?8c"},
        {CursorShape::hidden, 0, 24, "\x1b[?25l\x1b[?1c"}}},
      {"vt100",
       {{CursorShape::underline, 3, 3, cup(3, 3)},
        {CursorShape::hidden, 3, 3, ""},
        {CursorShape::block, 4, 3, cup(4, 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(c.term);
    Screen screen;
    rig.present(screen);
    for (const Step& step : c.steps) {
      screen.cursor = step.shape;
      screen.cursor_x = step.x;
      screen.cursor_y = step.y;
      EXPECT_EQ(rig.present(screen), step.expected);
    }
  }
}

TEST(TerminalRenderTest, CursorGoesBackAfterDrawing) {
  Rig rig("xterm-256color");
  Screen screen;
  screen.cursor = CursorShape::underline;
  screen.cursor_x = 10;
  screen.cursor_y = 5;
  rig.present(screen);
  screen.put(0, 0, "A", 0x07);
  // The A needs no colour sequence, since 0x07 is still the pen. The cursor is visible, so it must
  // be brought back to its place after the drawing.
  EXPECT_EQ(rig.present(screen), cup(0, 0) + "A" + cup(10, 5));
  // The terminal's cursor already stands on this cell, so no move is expected before the B.
  screen.put(10, 5, "B", 0x07);
  // Writing at the cursor moves it one on.
  EXPECT_EQ(rig.present(screen), "B" + cup(10, 5));
}

TEST(TerminalRenderTest, ResizeAndInvalidateAndModeChangeDrawEverything) {
  struct Case {
    const char* name;
    // Both objects are passed because some cases act on the renderer and others on the frame's
    // mode flags.
    void (*change)(Rig&, Screen&);
  };
  const Case cases[] = {
      {"larger terminal", [](Rig& r, Screen&) { r.renderer.resize({100, 30}); }},
      {"same size again", [](Rig& r, Screen&) { r.renderer.resize({80, 25}); }},
      {"invalidated", [](Rig& r, Screen&) { r.renderer.invalidate(); }},
      {"monochrome", [](Rig&, Screen& s) { s.monochrome = true; }},
      {"blink off", [](Rig&, Screen& s) { s.blink = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig("xterm-256color");
    Screen screen;
    // This text is drawn by the first present and not touched again, so finding it in the second
    // output proves that unchanged cells are sent too.
    screen.put(20, 20, "unchanged", 0x1E);
    rig.present(screen);
    c.change(rig, screen);
    std::string out = rig.present(screen);
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // output begins with the reset and the clear.
    EXPECT_EQ(out.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(out.find("unchanged"), std::string::npos);
    // The picture has 80 * 25 = 2000 cells of at least one byte each, and the sequences come on
    // top.
    EXPECT_GT(out.size(), 2000u);
  }
}

TEST(TerminalRenderTest, SmallTerminalShowsTheNoticeUntilItGrows) {
  // The notice is shared by the whole process, so the old text is copied here and put back at the
  // end. The checks in between do not stop the test, so a mismatch still reaches that last line.
  const std::string saved(host::small_terminal_notice());
  // The first two %d receive the terminal's width and height; the third has no value and is shown
  // as it stands.
  host::set_small_terminal_notice("Too small %d/%d %d");
  Rig rig("xterm-256color");
  Screen screen;
  screen.put(0, 0, "content", 0x07);
  rig.present(screen);

  rig.renderer.resize({60, 20});
  // The notice is centred: it is 18 characters long, so it starts at column (60 - 18) / 2 = 21, in
  // row (20 - 1) / 2 = 9.
  EXPECT_EQ(rig.present(screen), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l" + cup(21, 9) + "Too small 60/20 %d");
  // Changed while nothing is drawn; the cell has to turn up in the full picture once the terminal
  // is large enough.
  screen.put(0, 1, "more", 0x07);
  EXPECT_EQ(rig.present(screen), "");  // nothing while it is too small

  // One row short of the 25 needed, so the notice is drawn again with the new numbers, at column
  // (80 - 18) / 2 = 31.
  rig.renderer.resize({80, 24});
  EXPECT_EQ(rig.present(screen), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l" + cup(31, 11) + "Too small 80/24 %d");

  // A long notice is broken at blanks; a too long word is cut.
  host::set_small_terminal_notice("aaaa bbb cc d eeeeeeeeeeee");
  // With 10 columns, "aaaa bbb" takes 8 and " cc" would make 11, so the line breaks there. Each
  // line is centred by itself: 8 characters start at column 1, 4 at column 3, and the word cut to
  // 10 at column 0. The three lines fill the three rows.
  rig.renderer.resize({10, 3});
  EXPECT_EQ(rig.present(screen), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l" + cup(1, 0) + "aaaa bbb" +
                                     cup(3, 1) + "cc d" + cup(0, 2) + "eeeeeeeeee");

  // Exactly 80 by 25 is enough. The notice has overwritten the screen, so the whole picture is
  // sent again.
  rig.renderer.resize({80, 25});
  std::string out = rig.present(screen);
  EXPECT_EQ(out.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("content"), std::string::npos);
  EXPECT_NE(out.find("more"), std::string::npos);
  host::set_small_terminal_notice(saved);
}

TEST(TerminalRenderTest, TakingOverAndGivingBack) {
  struct Case {
    const char* term;
    std::string enter, leave;
  };
  // Leaving undoes entering: line wrap is switched on again (?7h after ?7l), and the xterm type
  // also leaves the alternate screen and restores the saved title. Attributes are reset before the
  // final clear, which on many terminals fills with the current background. Types without a colour
  // or cursor sequence leave out that part, as vt100 shows.
  const Case cases[] = {
      {"xterm-256color", "\x1b[?1049h\x1b[22;0;0t\x1b[?7l",
       "\x1b(B\x1b[m\x1b[39;49m\x1b[2 q\x1b[?12l\x1b[?25h\x1b[?7h\x1b[?1049l\x1b[23;0;0t"},
      // No alternate screen: the picture is cleared away.
      {"linux", "\x1b[?7l", "\x1b[m\x0f\x1b[39;49m\x1b[?25h\x1b[?0c\x1b[?7h\x1b[H\x1b[J"},
      {"vt100", "\x1b[?7l", "\x1b[m\x0f\x1b[?7h\x1b[H\x1b[J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(c.term);
    EXPECT_EQ(rig.renderer.enter_sequence(), c.enter);
    EXPECT_EQ(rig.renderer.leave_sequence(), c.leave);
  }
}

TEST(TerminalRenderTest, CornerCellIsLeftOutWhereWritingItWouldScroll) {
  TerminalCaps caps = TerminalCaps::ansi();
  // Such a terminal wraps as soon as its last column is written, and the cleared wrap_off leaves
  // no way to prevent that. Writing the bottom right cell would then scroll the picture up by a
  // row.
  caps.wrap_glitch = false;
  caps.wrap_off.clear();
  Rig rig(caps);
  Screen screen;
  // Y lands at column 78 and is sent; Z lands at column 79 of the last row, the corner cell.
  screen.put(78, 24, "YZ", 0x07);
  std::string out = rig.present(screen);
  EXPECT_NE(out.find(cup(0, 24) + spaces(78) + "Y"), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos);
  // With a larger terminal the cell is no corner.
  rig.renderer.resize({81, 25});
  // With 81 columns there is one more to the right of the Z, so writing it cannot wrap. The resize
  // redraws everything, which puts Y and Z side by side in the same output.
  EXPECT_NE(rig.present(screen).find("YZ"), std::string::npos);
}

TEST(TerminalRenderTest, TerminalTypes) {
  EXPECT_FALSE(TerminalCaps::from_terminfo("no-such-terminal-type").has_value());
  EXPECT_FALSE(TerminalCaps::from_terminfo("dumb").has_value());  // cannot move the cursor
  EXPECT_FALSE(TerminalCaps::from_terminfo("").has_value());
  struct Case {
    const char* term;
    int colours;
  };
  // The number is how many colours the renderer works with, not how many the terminal has:
  // xterm-256color counts as 16, since a PC attribute can name no more.
  const Case cases[] = {{"xterm-256color", 16}, {"xterm", 8}, {"linux", 8}, {"vt100", 0}, {"xterm-mono", 0}};
  for (const Case& c : cases) EXPECT_EQ(load(c.term).colours, c.colours) << c.term;

  // Which types can show the screen: every one that moves the cursor, and
  // one terminfo does not know (taken for ANSI); not "dumb", not none.
  const std::pair<const char*, host::TerminalType> types[] = {
      {"xterm-256color", host::TerminalType::usable},
      {"vt100", host::TerminalType::usable},
      {"no-such-terminal-type", host::TerminalType::usable},
      {"dumb", host::TerminalType::cannot_address},
      {"", host::TerminalType::unset},
      {nullptr, host::TerminalType::unset},
  };
  // The null entry needs the replacement text because a null character pointer must not be
  // streamed.
  for (auto [term, type] : types) EXPECT_EQ(TerminalCaps::type_of(term), type) << (term ? term : "(null)");

  // The built-in type, for unknown terminals, speaks xterm with 16 colours.
  Rig rig(TerminalCaps::ansi());
  Screen screen;
  rig.present(screen);
  screen.put(0, 0, "A", 0x9E);
  screen.cursor = CursorShape::block;
  // The pen is blink, yellow on blue for 0x9E. Writing the A moves the terminal's cursor to column
  // 1, so after the cursor is shown as a block it has to be moved back to the cell.
  EXPECT_EQ(rig.present(screen), "\x1b[1;1H\x1b[5m\x1b[93m\x1b[44mA\x1b[?25h\x1b[1 q\x1b[1;1H");
}

TEST(TerminalRenderTest, PaddingIsRemoved) {
  // Terminfo writes delays as $<number>, where the number may have a decimal part and be followed
  // by * or /. Text that merely resembles this, with no number or no closing bracket, has to come
  // through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"a$<2*/>b$<5.5>", "ab"},
      {"$<x>", "$<x>"},
      {"$<", "$<"},
      {"$<>", "$<>"},
      {"cost $5", "cost $5"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(host::strip_padding(in), out) << in;
}

}  // namespace
