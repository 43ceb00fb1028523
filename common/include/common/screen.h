// The screen layer: a table of driver operations, filled in when a driver
// is opened, and thin entry points that call through it.
//
// The programs install the text driver (driver code 1): it writes
// character/attribute cells of the 80 x 25 text screen straight into the
// video memory and uses the video BIOS only for the video mode, the cursor
// position and the cursor shape. The setup program adds graphics drivers to
// the same table (screen_register_driver), so windows, masks and message
// lines work on a graphics screen too.
//
// Text is code page 437 bytes. Coordinates are character cells, column x
// and row y from 0; rectangles are given by both corners, inclusive. The
// layer does not check coordinates against the screen's limits (callers
// pass cells on the screen); the text driver never writes outside the
// video memory, it leaves out cells beyond the last column or row.
#pragma once

#include <cstdint>
#include <string_view>

namespace cnc {

constexpr int SCREEN_DRIVER_TEXT = 1;

// Screen size of the text driver.
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

// Style bits of the screen colours.
constexpr int STYLE_INVERSE = 0x01;
constexpr int STYLE_BLINK = 0x04;

// Cursor types of screen_cursor_type.
constexpr int CURSOR_HIDDEN = 0;
constexpr int CURSOR_UNDERLINE = 1;
constexpr int CURSOR_BLOCK = 2;

// A colour triple: foreground 0..15, background 0..7, style (bit 0 inverse,
// bit 2 blink). The standard PC text colours: 0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8..15 the bright ones
// (14 yellow, 15 white).
struct Colours {
  int16_t foreground = 15;
  int16_t background = 0;
  int16_t style = 0;
  bool operator==(const Colours&) const = default;
};

// What the installed driver honours: colours are masked (bitwise and) with
// the largest foreground, the largest background and the style mask; the
// character grid is columns 0..largest_column, rows 0..largest_row.
struct ScreenLimits {
  int16_t largest_foreground = 15;
  int16_t largest_background = 7;
  int16_t style_mask = 5;
  int16_t largest_column = SCREEN_COLUMNS - 1;
  int16_t largest_row = SCREEN_ROWS - 1;
  bool operator==(const ScreenLimits&) const = default;
};

// The driver table. The entry points below keep the colours, the cursor
// position and the cursor type, and call the entry of the installed driver
// with the values already masked. An entry left empty (nullptr) in a
// registered table does nothing (read_pixel answers 0).
struct ScreenDriver {
  // Open-time initialisation: sets the video mode (keeping the video memory
  // when clear is 0) and the limits (screen_set_limits). 0 done, else the
  // result of screen_open.
  int (*open)(int clear) = nullptr;
  // Gives the screen back; with clear, blank.
  void (*close)(int clear) = nullptr;
  void (*set_colours)(int foreground, int background, int style) = nullptr;
  // Exactly length cells (length > 0, already resolved from the text): the
  // text cut or padded with blanks.
  void (*write)(int x, int y, std::string_view text, int length) = nullptr;
  void (*scroll_up)(int x1, int y1, int x2, int y2) = nullptr;
  void (*scroll_down)(int x1, int y1, int x2, int y2) = nullptr;
  void (*clear)(int x1, int y1, int x2, int y2) = nullptr;
  void (*set_cursor)(int x, int y) = nullptr;
  void (*cursor_type)(int type) = nullptr;
  void (*sync)() = nullptr;
  // Graphics entries (graphics drivers only; the text driver leaves them
  // doing nothing). Pixel coordinates are screen pixels.
  void (*set_position)(int x, int y) = nullptr;
  void (*set_drawing_colour)(int colour) = nullptr;
  void (*set_write_mode)(int mode) = nullptr;
  void (*clear_screen)() = nullptr;
  void (*pixel)() = nullptr;        // the point at the current position
  void (*hline)(int x) = nullptr;   // run along the current pixel row to x
  void (*vline)(int y) = nullptr;   // run along the current pixel column to y
  void (*line)(int x, int y) = nullptr;
  void (*fill)(int x1, int y1, int x2, int y2) = nullptr;
  int (*read_pixel)(int x, int y) = nullptr;
  void (*set_palette)(int number, uint16_t red, uint16_t green, uint16_t blue) = nullptr;
  void (*get_palette)(int number, uint16_t& red, uint16_t& green, uint16_t& blue) = nullptr;
};

// Opens the screen with the driver of driver_code: 0 done; 1 for a code
// that has no driver (nothing changes then); else what the driver's open
// reported. Whatever the driver reported, the colours become 15, 0, 0
// (masked), the cursor goes to (0, 0) and the cursor type counts as 1.
// clear 0 keeps what the video memory holds.
int screen_open(int clear, int driver_code);
// Cursor to (0, 0), then the driver's close: the text driver sets the text
// mode again when clear is set, which blanks the screen. Afterwards no
// driver is installed and every operation does nothing until the next open.
void screen_close(int clear);

// Stores each value masked with its limit (15, 7, 5 for the text driver).
void screen_set_colours(int foreground, int background, int style);
void screen_get_colours(int& foreground, int& background, int& style);
Colours screen_colours();
void screen_set_colours(const Colours& colours);

// Writes text at (x, y) on one row in the current colours: length 0 means
// the text's length, a shorter length cuts the text, a longer one pads the
// row after it with blanks, so that exactly length cells are written. A
// negative length writes nothing. Nothing wraps.
void screen_write(int x, int y, std::string_view text, int length = 0);
// Only when y1 < y2: rows y1+1..y2 of columns x1..x2 move up by one row;
// row y2 keeps its cells.
void screen_scroll_up(int x1, int y1, int x2, int y2);
// Only when y1 < y2: rows y1..y2-1 of columns x1..x2 move down by one row;
// row y1 keeps its cells.
void screen_scroll_down(int x1, int y1, int x2, int y2);
// Blanks the rectangle in the current colours.
void screen_clear(int x1, int y1, int x2, int y2);
// Moves the hardware cursor and records the position.
void screen_set_cursor(int x, int y);
void screen_get_cursor(int& x, int& y, int& type);
// Cursor type 0 hidden, 1 underline, 2 block; other values are ignored.
void screen_cursor_type(int type);
// Calls the driver's synchronise entry (nothing for the text driver, which
// writes directly).
void screen_sync();

// The installed driver's limits.
ScreenLimits screen_limits();
// For a driver's open entry: the limits it honours.
void screen_set_limits(const ScreenLimits& limits);
// The driver code installed, 0 when the screen is closed.
int screen_driver_code();
// The table of the installed driver (every entry callable).
const ScreenDriver& screen_driver();
// The text driver's table.
const ScreenDriver& text_screen_driver();
// Adds a driver that screen_open then accepts under code (the setup
// program's graphics drivers). Code 1 always stays the text driver.
void screen_register_driver(int code, const ScreenDriver& driver);
// True when the text driver found a monochrome adapter at its last open.
bool screen_monochrome();

}  // namespace cnc
