// The screen layer and the text driver.
//
// The layer keeps the colours, the cursor and the driver table; the text
// driver turns the colours into attribute bytes and writes cells into the
// video memory (host/video.h), which a display backend shows.
#include "common/screen.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <span>

#include "common/testing.h"
#include "host/video.h"

namespace cnc {
namespace {

// ---- operations that do nothing ------------------------------------------

int nop_open(int) { return 0; }
void nop_close(int) {}
void nop_colours(int, int, int) {}
void nop_write(int, int, std::string_view, int) {}
void nop_rect(int, int, int, int) {}
void nop_point(int, int) {}
void nop_int(int) {}
void nop() {}
int nop_read_pixel(int, int) { return 0; }
void nop_set_palette(int, uint16_t, uint16_t, uint16_t) {}
void nop_get_palette(int, uint16_t& red, uint16_t& green, uint16_t& blue) { red = green = blue = 0; }

// Every empty entry of a table becomes the operation that does nothing.
ScreenDriver complete(ScreenDriver d) {
  // With each slot filled, the screen_* functions can call through the table without testing for
  // an empty entry. The closed, text and registered tables all pass through here before they reach
  // State::table.
  if (!d.open) d.open = nop_open;
  if (!d.close) d.close = nop_close;
  if (!d.set_colours) d.set_colours = nop_colours;
  if (!d.write) d.write = nop_write;
  if (!d.scroll_up) d.scroll_up = nop_rect;
  if (!d.scroll_down) d.scroll_down = nop_rect;
  if (!d.clear) d.clear = nop_rect;
  if (!d.set_cursor) d.set_cursor = nop_point;
  if (!d.cursor_type) d.cursor_type = nop_int;
  if (!d.sync) d.sync = nop;
  if (!d.set_position) d.set_position = nop_point;
  if (!d.set_drawing_colour) d.set_drawing_colour = nop_int;
  if (!d.set_write_mode) d.set_write_mode = nop_int;
  if (!d.clear_screen) d.clear_screen = nop;
  if (!d.pixel) d.pixel = nop;
  if (!d.hline) d.hline = nop_int;
  if (!d.vline) d.vline = nop_int;
  if (!d.line) d.line = nop_point;
  if (!d.fill) d.fill = nop_rect;
  if (!d.read_pixel) d.read_pixel = nop_read_pixel;
  if (!d.set_palette) d.set_palette = nop_set_palette;
  if (!d.get_palette) d.get_palette = nop_get_palette;
  return d;
}

// The table in force before the first screen_open and after screen_close: drawing calls made then
// still update the layer's own state but reach no display.
const ScreenDriver& closed_driver() {
  static const ScreenDriver table = complete(ScreenDriver{});
  return table;
}

// ---- layer state ----------------------------------------------------------

struct State {
  // A copy, not a pointer: registering the same code again while its driver is open does not
  // change the running table.
  ScreenDriver table = closed_driver();
  int code = 0;
  ScreenLimits limits;
  Colours colours;
  int cursor_x = 0;
  int cursor_y = 0;
  int cursor_type = CURSOR_UNDERLINE;
  // Set by text_open from the equipment word; opening another driver leaves the last value
  // standing.
  bool monochrome = false;
  // Completed tables by driver code. They outlive screen_close; screen_reset drops them.
  std::map<int, ScreenDriver> registered;
};

State& state() {
  static State s;
  return s;
}

// ---- the text driver ------------------------------------------------------

uint8_t text_mode() {
  return state().monochrome ? host::VIDEO_MODE_MONO_TEXT : host::VIDEO_MODE_COLOUR_TEXT;
}

// The attribute byte of a cell from the current colours. A monochrome
// adapter knows only normal (0x07), bright (0x0F) and inverse (0x70);
// blanks cleared in inverse with a white foreground keep the bright bit
// (0x78), written text does not.
uint8_t attribute(bool clearing) {
  const State& s = state();
  const int fg = s.colours.foreground;
  const int bg = s.colours.background;
  const bool inverse = (s.colours.style & STYLE_INVERSE) != 0;
  int a;
  if (s.monochrome) {
    if (inverse) {
      // This is the one place where clearing matters: bright white inverse gives 0x78 for blanks
      // and 0x70 for text.
      a = clearing && fg == 15 ? 0x78 : 0x70;
    } else {
      a = fg == 15 ? 0x0F : 0x07;
    }
  } else if (inverse) {
    // The foreground becomes the background: only its low three bits count.
    a = ((fg << 4) | bg) & 0x7F;
  } else {
    // Background 1 with foreground 14 gives 0x1E; the inverse branch turns the same pair into 0xE1
    // & 0x7F = 0x61.
    a = (bg << 4) | fg;
  }
  // Blink has to come last, since the inverse branch masks bit 7 away: 0x70 becomes 0xF0.
  if ((s.colours.style & STYLE_BLINK) != 0) a |= 0x80;
  return static_cast<uint8_t>(a);
}

bool on_screen(int x, int y) {
  return x >= 0 && x < host::VIDEO_COLUMNS && y >= 0 && y < host::VIDEO_ROWS;
}

void put_cell(int x, int y, uint8_t character, uint8_t attr) {
  // text_write relies on this test for its clipping: text starting at column -2 loses its first
  // two characters and the rest appears from column 0.
  if (!on_screen(x, y)) return;
  auto memory = host::video_memory();
  std::size_t at = host::video_offset(x, y);
  memory[at] = character;
  memory[at + 1] = attr;
}

int text_open(int clear) {
  State& s = state();
  // Must be settled before text_mode() below, which picks the mode from this flag.
  s.monochrome =
      (host::bios_equipment_word() & host::EQUIPMENT_VIDEO_MASK) == host::EQUIPMENT_VIDEO_MONO;
  uint8_t mode = text_mode();
  if (!clear) mode |= host::VIDEO_MODE_KEEP_MEMORY;
  host::video_set_mode(mode);
  screen_set_limits(ScreenLimits{});
  return 0;
}

void text_close(int clear) {
  // Setting the mode without the keep-memory flag is what blanks the screen; with clear zero, mode
  // and picture stay as they are.
  if (clear) host::video_set_mode(text_mode());
}

// The length, not the text, decides how many cells are written: "ab" with length 5 gives two
// letters and three blanks in the current attribute, while a longer text is cut.
void text_write(int x, int y, std::string_view text, int length) {
  const uint8_t attr = attribute(false);
  for (int i = 0; i < length; ++i) {
    uint8_t c = static_cast<std::size_t>(i) < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    put_cell(x + i, y, c, attr);
  }
}

// The part of columns x1..x2 that lies on the screen; false when none does.
bool clip_columns(int& x1, int& x2) {
  x1 = std::max(x1, 0);
  x2 = std::min(x2, host::VIDEO_COLUMNS - 1);
  return x1 <= x2;
}

// Columns and rows must already be clipped, because nothing is checked here. A cell takes two
// bytes, so columns 0 to 9 move 20 bytes, attributes included.
void copy_row_part(int from_y, int to_y, int x1, int x2) {
  auto memory = host::video_memory();
  std::size_t from = host::video_offset(x1, from_y);
  std::size_t to = host::video_offset(x1, to_y);
  std::size_t bytes = static_cast<std::size_t>(x2 - x1 + 1) * 2;
  std::copy_n(memory.begin() + from, bytes, memory.begin() + to);
}

void text_scroll_up(int x1, int y1, int x2, int y2) {
  if (y1 >= y2 || !clip_columns(x1, x2)) return;
  y1 = std::max(y1, 0);
  y2 = std::min(y2, host::VIDEO_ROWS - 1);
  // Top to bottom, so each row is read before it is overwritten. Rows 2 to 4: 3 goes to 2, then 4
  // to 3; row 4 keeps its old contents until the caller clears it. An area wholly off the screen
  // leaves y1 above y2 after clamping, and the loop does not run.
  for (int y = y1; y < y2; ++y) copy_row_part(y + 1, y, x1, x2);
}

void text_scroll_down(int x1, int y1, int x2, int y2) {
  if (y1 >= y2 || !clip_columns(x1, x2)) return;
  y1 = std::max(y1, 0);
  y2 = std::min(y2, host::VIDEO_ROWS - 1);
  // Bottom to top, for otherwise row y1 would be repeated down the whole area. Row y1 itself is
  // left unchanged.
  for (int y = y2; y > y1; --y) copy_row_part(y - 1, y, x1, x2);
}

void text_clear(int x1, int y1, int x2, int y2) {
  const uint8_t attr = attribute(true);
  if (!clip_columns(x1, x2)) return;
  for (int y = std::max(y1, 0); y <= std::min(y2, host::VIDEO_ROWS - 1); ++y) {
    for (int x = x1; x <= x2; ++x) put_cell(x, y, ' ', attr);
  }
}

void text_set_cursor(int x, int y) { host::video_set_cursor_position(x, y); }

void text_cursor_type(int type) {
  const bool mono = state().monochrome;
  switch (type) {
    case CURSOR_HIDDEN:
      // The start line lies past the end line, which leaves no cursor lines to show.
      host::video_set_cursor_shape(15, 0);
      break;
    case CURSOR_UNDERLINE:
      // Monochrome cells are 14 scan lines high and colour cells 8 here, so the underline takes
      // the bottom two of either.
      if (mono) {
        host::video_set_cursor_shape(12, 13);
      } else {
        host::video_set_cursor_shape(6, 7);
      }
      break;
    case CURSOR_BLOCK:
      host::video_set_cursor_shape(0, mono ? 13 : 7);
      break;
    default:
      break;
  }
}

const ScreenDriver& text_driver_table() {
  // set_colours stays a no-op: attribute() reads the layer's colours afresh at each write or
  // clear.
  static const ScreenDriver table = [] {
    ScreenDriver d;
    d.open = text_open;
    d.close = text_close;
    d.write = text_write;
    d.scroll_up = text_scroll_up;
    d.scroll_down = text_scroll_down;
    d.clear = text_clear;
    d.set_cursor = text_set_cursor;
    d.cursor_type = text_cursor_type;
    return complete(d);
  }();
  return table;
}

}  // namespace

// ---- entry points -----------------------------------------------------------

int screen_open(int clear, int driver_code) {
  State& s = state();
  const ScreenDriver* driver = nullptr;
  if (driver_code == SCREEN_DRIVER_TEXT) {
    driver = &text_driver_table();
  } else if (auto it = s.registered.find(driver_code); it != s.registered.end()) {
    driver = &it->second;
  }
  // An unknown code returns before anything is changed, so the current driver stays in use.
  if (driver == nullptr) return 1;
  s.table = *driver;
  s.code = driver_code;
  s.limits = ScreenLimits{};
  // Table and limits are in place first, so the driver's open may set its own limits, which then
  // mask the colours set below. A nonzero result is passed on, with the driver still installed.
  int result = s.table.open(clear);
  screen_set_colours(15, 0, 0);
  screen_set_cursor(0, 0);
  s.cursor_type = CURSOR_UNDERLINE;  // the shape is what the mode set left
  return result;
}

void screen_close(int clear) {
  State& s = state();
  // The cursor goes home and close runs while the driver's table is still installed; after the
  // swap both calls would reach no-ops. Colours are kept.
  screen_set_cursor(0, 0);
  s.table.close(clear);
  s.table = closed_driver();
  s.code = 0;
  s.limits = ScreenLimits{};
}

void screen_set_colours(int foreground, int background, int style) {
  State& s = state();
  // Masking wraps rather than clamps: with a limit of 15, colour 17 becomes 1. A limit therefore
  // works as a range only when it is a power of two less one.
  s.colours.foreground = static_cast<int16_t>(foreground & s.limits.largest_foreground);
  s.colours.background = static_cast<int16_t>(background & s.limits.largest_background);
  s.colours.style = static_cast<int16_t>(style & s.limits.style_mask);
  s.table.set_colours(s.colours.foreground, s.colours.background, s.colours.style);
}

void screen_set_colours(const Colours& colours) {
  screen_set_colours(colours.foreground, colours.background, colours.style);
}

void screen_get_colours(int& foreground, int& background, int& style) {
  const Colours& c = state().colours;
  foreground = c.foreground;
  background = c.background;
  style = c.style;
}

Colours screen_colours() { return state().colours; }

void screen_write(int x, int y, std::string_view text, int length) {
  // A negative length writes nothing; zero stands for the whole text, and the second zero test
  // below catches an empty one.
  if (length < 0) return;
  if (length == 0) {
    // The driver writes at most what the row can take.
    length = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFF));
  }
  if (length == 0) return;
  state().table.write(x, y, text, length);
}

void screen_scroll_up(int x1, int y1, int x2, int y2) {
  // A single row has nothing to move, and it is not blanked either.
  if (y1 < y2) state().table.scroll_up(x1, y1, x2, y2);
}

void screen_scroll_down(int x1, int y1, int x2, int y2) {
  if (y1 < y2) state().table.scroll_down(x1, y1, x2, y2);
}

void screen_clear(int x1, int y1, int x2, int y2) { state().table.clear(x1, y1, x2, y2); }

void screen_set_cursor(int x, int y) {
  // The position is stored as given, even off the screen, and screen_get_cursor returns it without
  // asking the driver.
  State& s = state();
  s.cursor_x = x;
  s.cursor_y = y;
  s.table.set_cursor(x, y);
}

void screen_get_cursor(int& x, int& y, int& type) {
  const State& s = state();
  x = s.cursor_x;
  y = s.cursor_y;
  type = s.cursor_type;
}

void screen_cursor_type(int type) {
  // Out-of-range types are ignored, so the last valid one stays recorded.
  if (type < CURSOR_HIDDEN || type > CURSOR_BLOCK) return;
  State& s = state();
  s.cursor_type = type;
  s.table.cursor_type(type);
}

void screen_sync() { state().table.sync(); }

ScreenLimits screen_limits() { return state().limits; }

// Current colours are not masked again; new limits take effect at the next screen_set_colours.
void screen_set_limits(const ScreenLimits& limits) { state().limits = limits; }

int screen_driver_code() { return state().code; }

// Refers to the live table, whose contents change with screen_open and screen_close.
const ScreenDriver& screen_driver() { return state().table; }

const ScreenDriver& text_screen_driver() { return text_driver_table(); }

void screen_register_driver(int code, const ScreenDriver& driver) {
  // The text driver's code is reserved. Registering another code twice replaces its entry, which
  // counts from the next screen_open.
  if (code == SCREEN_DRIVER_TEXT) return;
  state().registered[code] = complete(driver);
}

bool screen_monochrome() { return state().monochrome; }

// Forgets registrations too, and does not call the open driver's close, so the video mode stays as
// it was.
void screen_reset() { state() = State{}; }

}  // namespace cnc
