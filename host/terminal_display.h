// The terminal display: the picture of the video memory on a terminal.
//
// TerminalCaps holds the control sequences of one terminal type, taken
// from its terminfo description (or built in for an unknown type).
// TerminalRenderer turns pictures into bytes for that terminal and hands
// them to a sink: the terminal in the program, a string in the tests.
// TerminalDisplay is the Display backend that feeds the controlling
// terminal (terminal.h).
//
// How attributes show:
//  - 16 colours: foreground 0..15 and background 0..7 as the PC colours
//    (blue, green, cyan, red, magenta, brown = the terminal's yellow 3, ...).
//    Attribute bit 7 blinks (the terminal's blink attribute) while the video
//    BIOS has blinking on; where the terminal cannot blink, and whenever
//    blinking is off, it brightens the background instead, as a VGA does.
//  - 8 colours: the bright foregrounds 8..15 are the normal ones in bold;
//    bit 7 blinks where the terminal can, else it is not shown.
//  - no colours: reverse video wherever the background is not black
//    (0x70, 0x17, 0x47 ...), bold for the bright foregrounds 8..15,
//    underline for text in a colour of its own (not black, grey or white)
//    that is lighter than its background (0x0C, 0x1E, 0x13, not 0x31), and
//    blink for bit 7 (with blinking off it brightens the background, which
//    then is not black). Blanks and line graphics take no underline. So the
//    highlights the programs set beside their plain text stay apart: 0x1E
//    marked words in 0x07 text, the 0x1F current entry of a 0x17 list, its
//    0x31 active label beside 0x13 ones, 0x47 boxes and components beside
//    0x0F or 0x04 text. Two colours that differ only in hue, beside each
//    other on two backgrounds that are not black, or as two texts of a
//    colour of their own of equal brightness, still look alike.
//  - Mode 7 (monochrome adapter) follows that adapter's rules: attribute
//    0x70 and 0x78 reverse video, the low bits 0x01 underline, 0x00 and
//    0x08 invisible, anything else normal; bit 3 bright; on a colour
//    terminal these show in grey, white and black.
//  - Text in a cell whose foreground equals its background is invisible.
//
// Output: only cells that differ from the last picture are sent; the cursor
// is moved only where the output is not contiguous; attributes and colours
// only where they change; the whole picture leaves in one write. Every
// character goes out as UTF-8 (the glyph table of cp437.h). A change of
// size, a return of the terminal or a change between colour and monochrome
// rules draws everything again. While the terminal is smaller than 80 x 25
// it shows the small-terminal notice (display.h) instead.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/display.h"
#include "host/terminal.h"

namespace host {

struct TerminalCaps {
  std::string name;
  int colours = 0;            // colours used: 16, 8 or 0
  bool auto_wrap = false;     // the last column moves the cursor to the next row
  bool wrap_glitch = false;   // ... only when the next character comes
  std::string clear_all;      // clears the screen and homes the cursor
  std::string attrs_off;      // every attribute off, default colours
  std::string colours_off;    // default colours
  std::string bold_on, blink_on, reverse_on, underline_on;
  std::array<std::string, 16> fg, bg;  // by PC colour number; empty without colours
  std::string cursor_hide, cursor_show, cursor_show_block;
  std::string shape_underline, shape_block, shape_reset;  // cursor shape (DECSCUSR)
  std::string alt_screen_on, alt_screen_off;
  std::string wrap_off, wrap_on;
  std::vector<std::string> goto_table;  // cursor to each cell of 80 x 25

  const std::string& goto_cell(int x, int y) const {
    return goto_table[static_cast<std::size_t>(y * VIDEO_COLUMNS + x)];
  }

  // The sequences of a terminal type from the terminfo database; empty when
  // the type is unknown or cannot address the cursor.
  static std::optional<TerminalCaps> from_terminfo(const std::string& term_name);
  // What a terminal type allows (terminal.h); nullptr or "" is unset.
  static TerminalType type_of(const char* term_name);
  // An ANSI/xterm-style terminal with 16 colours, for an unknown type.
  static TerminalCaps ansi();
};

// Removes terminfo padding ("$<5>", "$<2*/>") from a sequence.
std::string strip_padding(std::string_view sequence);

class TerminalRenderer {
 public:
  using Sink = std::function<void(std::string_view)>;

  TerminalRenderer(TerminalCaps caps, Sink sink, DisplaySize size = {});

  // Sends what the picture changes on the terminal, in one piece.
  void present(const Frame& frame);
  // The terminal's new size; the next picture is drawn whole.
  void resize(DisplaySize size);
  // What the terminal shows is unknown; the next picture is drawn whole.
  void invalidate();

  DisplaySize size() const { return size_; }
  int colours() const { return caps_.colours; }
  const TerminalCaps& caps() const { return caps_; }

  // Sent when the terminal is taken over and when it is given back.
  std::string enter_sequence() const;
  std::string leave_sequence() const;

 private:
  struct Pen {
    int fg = -1, bg = -1;  // PC colour, -1 the terminal's default
    bool bold = false, underline = false, reverse = false, blink = false;
    bool operator==(const Pen&) const = default;
  };

  Pen pen_for(uint8_t attribute, uint8_t character, bool monochrome, bool blink, bool& invisible) const;
  void set_pen(std::string& out, const Pen& pen);
  void move_to(std::string& out, int x, int y);
  void draw_notice(std::string& out);
  void show_cursor(std::string& out, const Frame& frame);

  TerminalCaps caps_;
  Sink sink_;
  DisplaySize size_;

  std::array<uint8_t, VIDEO_BYTES> sent_{};
  bool sent_valid_ = false;  // sent_ is what the terminal shows
  bool sent_monochrome_ = false;
  bool sent_blink_ = true;
  bool notice_shown_ = false;
  Pen pen_;
  bool pen_known_ = false;
  int cursor_x_ = -1, cursor_y_ = -1;  // the terminal's cursor, -1 unknown
  CursorShape cursor_shape_ = CursorShape::underline;
  bool cursor_shape_known_ = false;
};

class TerminalDisplay final : public Display {
 public:
  // Draws on the terminal of terminal.h, which must be open.
  explicit TerminalDisplay(TerminalCaps caps);
  ~TerminalDisplay() override;

  void present(const Frame& frame) override;
  int colours() const override { return renderer_.colours(); }
  DisplaySize size() const override { return renderer_.size(); }
  void resize(DisplaySize size) override { renderer_.resize(size); }
  // The terminal's size now, which the next picture will see.
  bool too_small() const override;
  void suspend() override;
  void resume() override;

 private:
  TerminalRenderer renderer_;
  unsigned activation_seen_ = 0;
};

}  // namespace host
