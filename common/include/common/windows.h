// The window manager and the frame screen.
//
// Overlapping text windows on the screen. Each window keeps a complete copy
// of its contents (text and colours of every cell), so it can be covered,
// uncovered, hidden and shown again without its owner redrawing anything.
// The windows form one stack, the newest on top; each keeps the region
// (region.h) where it is visible, and every screen change is limited to it.
// All drawing goes through the screen layer (screen.h); after every
// operation that draws, the screen layer's colours are what they were
// before and its synchronise entry has been called.
//
// A Window is a handle owned by the window manager. An absent handle
// (nullptr), or one whose window no longer exists, is accepted by every
// operation and does nothing. Coordinates given to window_write,
// window_set_cursor, window_insert_line and window_delete_line are relative
// to the window's top-left cell; text is code page 437 bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/region.h"
#include "common/screen.h"

namespace cnc {

struct WindowRecord;
using Window = WindowRecord*;

// A new window with the rectangle (x1, y1)-(x2, y2), corners included, and
// the given colours, on top of the stack, blank and drawn; the screen
// cursor goes to its top-left cell. No window (nullptr) when memory runs
// out or the rectangle is empty or leaves the screen's character grid.
Window window_create(int x1, int y1, int x2, int y2, int foreground, int background, int style);
// Takes the window off the screen (uncovering what lies below) and frees it.
void window_destroy(Window window);

// Owns a window and destroys it when it goes, so that every way out of the
// code that made the window (a return, a module start, an error exit)
// takes it off the screen. Where the order of windows going matters,
// reset() destroys it at that point. A window the manager has freed
// meanwhile (windows_end) is left alone, as every operation leaves it; a
// handle must not be kept across windows_end into a new start of the
// facility, whose windows might reuse its address.
struct WindowDestroyer {
  void operator()(WindowRecord* window) const { window_destroy(window); }
};
using WindowHandle = std::unique_ptr<WindowRecord, WindowDestroyer>;
// Raises the window to the top, marks it shown and draws it whole.
void window_show(Window window);
// Takes the window off the screen and keeps its contents; a hidden top
// window goes to the bottom of the stack.
void window_hide(Window window);
// Writes text into row y from column x in the window's colours: length 0
// means the text's length, else the text is cut or padded with blanks to
// length characters; it is cut at the window's right edge. Draws the cells
// that are visible. An absent text (a string_view without data), a
// position outside the window or a negative length writes nothing.
void window_write(Window window, int x, int y, std::string_view text, int length = 0);
// The colours of later writes, cleared rows and new rows (no redraw).
void window_set_colours(Window window, int foreground, int background, int style);
// Ignored outside the window; moves the screen cursor when the window is
// on top.
void window_set_cursor(Window window, int x, int y);
// A blank row at row (0 .. height-1); the last row is lost.
void window_insert_line(Window window, int row);
// Deletes row; a blank row is added at the bottom.
void window_delete_line(Window window, int row);
// All rows move up by one; the bottom row repeats the row above it. Only
// for windows of more than one row.
void window_scroll_up(Window window);
// All rows move down by one; the top row repeats the row below it.
void window_scroll_down(Window window);
// A double-line border on the window's outermost cells, in its colours.
void window_frame(Window window);
// Blanks row between the border columns and writes text centred on it; a
// text longer than width - 4 is not written.
void window_title(Window window, int row, std::string_view text);
// With flag 0 nothing; otherwise every visible region of every window is
// drawn again (after the screen was switched back from graphics).
void windows_redraw_all(int flag);

// The facility FAC_WINDOWS: start (the stack starts empty) and end, which
// frees every window without touching the screen.
void windows_start();
void windows_end();

// The frame screen (FAC_FRAME): a full-screen background window with a
// banner line on rows 0 and 24, blank side columns and two rules. false
// when the window cannot be created.
bool frame_open();
void frame_close();
// The frame window, absent while the frame screen is closed.
Window frame_window();

// The banner lines of the frame screen, line 1 on row 0 and line 2 on row
// 24, in code page 437, cut or padded with blanks to the 80 columns: the
// value of the configuration key BANNER1 or BANNER2 when the store holds it
// (a school's own line, from the hardware component), else text 1 or 2 of
// group 9 of the language file, else (no language file) blanks.
std::string frame_banner(int line);

// ---- inspection -------------------------------------------------------------

// The window's screen rectangle; nothing for an absent window.
std::optional<Rect> window_rect(Window window);
bool window_shown(Window window);
Colours window_colours(Window window);
// The window's text cursor (relative to the window).
void window_get_cursor(Window window, int& x, int& y);
// Where the window is visible (a copy).
Region window_region(Window window);
// The contents of one row: its text, and the colours of one cell.
std::string window_row_text(Window window, int row);
Colours window_cell_colours(Window window, int x, int y);
// The stack: top (front-most) and bottom window, and a window's neighbours.
Window windows_top();
Window windows_bottom();
Window window_below(Window window);
Window window_above(Window window);

}  // namespace cnc
