/*
 * Compares each picture with a record of what the terminal already shows and hands the difference
 * to the sink as one string. Cell by cell, an attribute byte becomes a pen, the pen becomes the
 * control sequences that lead there from the current one, and the character follows as UTF-8. The
 * record of cells, pen and cursor must match the bytes sent: whatever adds output here updates it,
 * and invalidate() drops it when something else has written to the terminal. A terminal that is
 * too small gets a centred notice through the same pen and cursor bookkeeping.
 */
#include <algorithm>

#include "host/cp437.h"
#include "terminal_display.h"

namespace host {
namespace {

// The notice with "%d" filled in: first the columns, then the rows.
std::string fill_notice(std::string_view text, int columns, int rows) {
  std::string out;
  int filled = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // After two numbers are filled in, a further "%d" is copied as plain text.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd' && filled < 2) {
      out += std::to_string(filled == 0 ? columns : rows);
      ++filled;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Breaks text into lines of at most width characters, at blanks where it can.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  // With no width the splitting loop below would cut off nothing and never end.
  if (width == 0) return lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end + 1;
    // A word too long for a line is cut hard, after the line collected so far so that the order is
    // kept: at width 5 "terminal" gives "termi" and leaves "nal" to start the next line.
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    // Two blanks in a row, or a word that was cut up exactly, leave an empty word, which must not
    // add a blank.
    if (word.empty()) continue;
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
    } else {
      lines.push_back(std::move(line));
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// How light each PC colour looks (its luminance on a VGA, 0..255).
constexpr int kLightness[16] = {0, 12, 122, 134, 36, 48, 97, 170, 85, 97, 206, 218, 121, 133, 242, 255};

// Text in a colour of its own (not black, grey or white) that stands out
// lighter than its background: yellow or red on black or blue, cyan on
// blue, but not blue on cyan.
bool coloured_text(int fg, int bg) {
  const bool grey = fg == 0 || fg == 7 || fg == 8 || fg == 15;
  // 0x1E passes with 242 over 12; 0x31 fails with 12 over 134.
  return !grey && kLightness[fg] > kLightness[bg];
}

// Cells that an underline would only strike through: blanks, and the line
// and block graphics of window borders and bars.
bool blank_or_line(uint8_t character) {
  return character == 0x00 || character == ' ' || character == 0xFF || (character >= 0xB0 && character <= 0xDF);
}

}  // namespace

TerminalRenderer::TerminalRenderer(TerminalCaps caps, Sink sink, DisplaySize size)
    : caps_(std::move(caps)), sink_(std::move(sink)), size_(size) {}

void TerminalRenderer::resize(DisplaySize size) {
  size_ = size;
  invalidate();
}

void TerminalRenderer::invalidate() {
  // The old cells stay in sent_ but are not compared again until a full drawing has overwritten
  // them.
  sent_valid_ = false;
  notice_shown_ = false;
  pen_known_ = false;
  cursor_x_ = cursor_y_ = -1;
  cursor_shape_known_ = false;
}

std::string TerminalRenderer::enter_sequence() const { return caps_.alt_screen_on + caps_.wrap_off; }

std::string TerminalRenderer::leave_sequence() const {
  // Attributes go off first, because many terminals clear with the current background colour.
  std::string out = caps_.attrs_off + caps_.colours_off + caps_.shape_reset + caps_.cursor_show +
                    caps_.wrap_on;
  // Without an alternate screen the picture would stay behind the shell.
  out += caps_.alt_screen_off.empty() ? caps_.clear_all : caps_.alt_screen_off;
  return out;
}

TerminalRenderer::Pen TerminalRenderer::pen_for(uint8_t attribute, uint8_t character, bool monochrome,
                                                bool blink, bool& invisible) const {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  bool bit7 = (attribute & 0x80) != 0;
  bool underline = false;
  if (monochrome) {
    // The mask drops bits 7 and 3, so 0x78 counts as 0x70, and 0x09 as 0x01: underlined, with
    // foreground 15. For 0x00 and 0x08 both colours become 0, which the test for equal colours
    // below then finds.
    int kind = attribute & 0x77;
    bool bright = (attribute & 0x08) != 0;
    if (kind == 0x00) {
      fg = bg = 0;
    } else if (kind == 0x70) {
      fg = bright ? 8 : 0;
      bg = 7;
    } else {
      fg = bright ? 15 : 7;
      bg = 0;
      underline = kind == 0x01;
    }
  }
  bool wants_blink = bit7 && blink;
  // 0x9E has background 1: with blinking on it stays 1 and the cell blinks, with blinking off it
  // becomes 9.
  int shown_bg = bit7 && !blink ? bg + 8 : bg;
  invisible = fg == shown_bg;

  Pen pen;
  pen.underline = underline;
  switch (caps_.colours) {
    case 16:
      pen.fg = fg;
      pen.bg = shown_bg;
      if (wants_blink) {
        if (caps_.blink_on.empty()) {
          pen.bg = bg + 8;
        } else {
          pen.blink = true;
        }
      }
      break;
    case 8:
      // 0x1E becomes colour 6 in bold on background 1.
      pen.fg = fg & 7;
      pen.bold = (fg & 8) != 0;
      pen.bg = bg;
      pen.blink = wants_blink && !caps_.blink_on.empty();
      break;
    default:
      // fg and bg stay -1 here, so set_pen() never reaches for colour sequences, which are empty
      // on such a terminal. 0x1E gives reverse, bold and, for a letter, underline.
      pen.reverse = shown_bg != 0;
      pen.bold = (fg & 8) != 0;
      pen.underline = underline || (coloured_text(fg, shown_bg) && !blank_or_line(character));
      pen.blink = wants_blink && !caps_.blink_on.empty();
      break;
  }
  return pen;
}

void TerminalRenderer::set_pen(std::string& out, const Pen& pen) {
  if (pen_known_ && pen == pen_) return;
  // Attributes can only be switched off all together, colours with them.
  if (!pen_known_ || (pen_.bold && !pen.bold) || (pen_.underline && !pen.underline) ||
      (pen_.reverse && !pen.reverse) || (pen_.blink && !pen.blink) || (pen_.fg >= 0 && pen.fg < 0) ||
      (pen_.bg >= 0 && pen.bg < 0)) {
    // The reset also loses what should stay. Setting pen_ to the default makes the lines below
    // send that again: from bold yellow on blue to plain yellow on blue, both colours go out once
    // more.
    out += caps_.attrs_off;
    pen_ = Pen{};
    pen_known_ = true;
  }
  if (pen.bold && !pen_.bold) out += caps_.bold_on;
  if (pen.underline && !pen_.underline) out += caps_.underline_on;
  if (pen.reverse && !pen_.reverse) out += caps_.reverse_on;
  if (pen.blink && !pen_.blink) out += caps_.blink_on;
  if (pen.fg >= 0 && pen.fg != pen_.fg) out += caps_.fg[static_cast<std::size_t>(pen.fg)];
  if (pen.bg >= 0 && pen.bg != pen_.bg) out += caps_.bg[static_cast<std::size_t>(pen.bg)];
  pen_ = pen;
}

void TerminalRenderer::move_to(std::string& out, int x, int y) {
  if (x == cursor_x_ && y == cursor_y_) return;
  out += caps_.goto_cell(x, y);
  cursor_x_ = x;
  cursor_y_ = y;
}

void TerminalRenderer::draw_notice(std::string& out) {
  out += caps_.attrs_off;
  pen_ = Pen{};
  pen_known_ = true;
  out += caps_.clear_all;
  out += caps_.cursor_hide;
  // Recorded so that show_cursor() sends the cursor's sequence again once pictures return.
  cursor_shape_ = CursorShape::hidden;
  cursor_shape_known_ = true;
  cursor_x_ = cursor_y_ = 0;
  // goto_table covers just 80 x 25 cells, so a terminal of 120 x 20 centres the notice within 80
  // columns.
  int width = std::min(size_.columns, VIDEO_COLUMNS);
  int height = std::min(size_.rows, VIDEO_ROWS);
  std::vector<std::string> lines =
      wrap(fill_notice(small_terminal_notice(), size_.columns, size_.rows), static_cast<std::size_t>(width));
  // With 20 rows and 3 lines the notice starts at row 8; lines beyond the last row are left out.
  int top = std::max(0, (height - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < height; ++i) {
    const std::string& line = lines[i];
    move_to(out, (width - static_cast<int>(line.size())) / 2, top + static_cast<int>(i));
    for (char ch : line) cp437_append_glyph_utf8(out, static_cast<uint8_t>(ch));
    // The column after the text is not tracked, so the next line is sure to get a cursor movement.
    cursor_x_ = -1;
  }
}

void TerminalRenderer::show_cursor(std::string& out, const Frame& frame) {
  CursorShape shape = frame.cursor;
  if (!cursor_shape_known_ || shape != cursor_shape_) {
    if (shape == CursorShape::hidden) {
      out += caps_.cursor_hide;
    } else if (shape == CursorShape::block && caps_.shape_block.empty() &&
               !caps_.cursor_show_block.empty()) {
      out += caps_.cursor_show_block;
    } else {
      out += caps_.cursor_show;
      out += shape == CursorShape::block ? caps_.shape_block : caps_.shape_underline;
    }
    cursor_shape_ = shape;
    cursor_shape_known_ = true;
  }
  // This comes after all cells, since drawing them leaves the cursor behind the last one written.
  if (shape != CursorShape::hidden) move_to(out, frame.cursor_x, frame.cursor_y);
}

void TerminalRenderer::present(const Frame& frame) {
  std::string out;
  if (size_.columns < VIDEO_COLUMNS || size_.rows < VIDEO_ROWS) {
    // The notice is drawn once and stays until resize() or invalidate() clears the flag, so a new
    // size also brings new numbers.
    if (!notice_shown_) {
      draw_notice(out);
      notice_shown_ = true;
      sent_valid_ = false;
    }
    if (!out.empty()) sink_(out);
    return;
  }
  if (notice_shown_) {
    notice_shown_ = false;
    sent_valid_ = false;
  }
  // The same attribute byte gives another pen under other rules, so equal bytes no longer mean an
  // equal look.
  if (sent_monochrome_ != frame.monochrome || sent_blink_ != frame.blink) sent_valid_ = false;

  bool after_clear = false;
  if (!sent_valid_) {
    out += caps_.attrs_off;
    pen_ = Pen{};
    pen_known_ = true;
    out += caps_.clear_all;
    // clear_all homes the cursor, so a first character at 0,0 needs no movement.
    cursor_x_ = cursor_y_ = 0;
    after_clear = true;
  }
  // Writing the bottom right cell of a terminal that wraps at once would
  // scroll the screen: that cell is left out there.
  bool keep_corner = caps_.auto_wrap && !caps_.wrap_glitch && caps_.wrap_off.empty() &&
                     size_.columns == VIDEO_COLUMNS && size_.rows == VIDEO_ROWS;

  for (int y = 0; y < VIDEO_ROWS; ++y) {
    for (int x = 0; x < VIDEO_COLUMNS; ++x) {
      std::size_t at = video_offset(x, y);
      uint8_t ch = frame.cells[at];
      uint8_t attribute = frame.cells[at + 1];
      // After a clear the old bytes in sent_ say nothing about the screen, so every cell is looked
      // at.
      if (!after_clear && sent_[at] == ch && sent_[at + 1] == attribute) continue;
      sent_[at] = ch;
      sent_[at + 1] = attribute;
      // The cell is already recorded as sent, so it is not tried again with each picture.
      if (keep_corner && x == VIDEO_COLUMNS - 1 && y == VIDEO_ROWS - 1) continue;
      bool invisible = false;
      Pen pen = pen_for(attribute, ch, frame.monochrome, frame.blink, invisible);
      uint8_t shown = invisible ? ' ' : ch;
      // A cleared screen already shows blanks in the default attributes.
      if (after_clear && pen == Pen{} && cp437_glyph(shown) == U' ') continue;
      move_to(out, x, y);
      set_pen(out, pen);
      cp437_append_glyph_utf8(out, shown);
      // Past the terminal's last column the cursor's place depends on how it wraps, so it counts
      // as unknown. With 100 columns, column 79 leads to a known 80.
      cursor_x_ = x + 1 < size_.columns ? x + 1 : -1;
    }
  }
  sent_valid_ = true;
  sent_monochrome_ = frame.monochrome;
  sent_blink_ = frame.blink;
  show_cursor(out, frame);
  if (!out.empty()) sink_(out);
}

}  // namespace host
