// The terminal view of a graphics raster: where no window can be opened,
// the raster is shown on the terminal itself.
//
// Two forms:
//  - sixel: the raster's pixels as a sixel image (DEC graphics), for the
//    terminals that can show one (mlterm, foot, xterm -ti vt340, ...). The
//    text is in the pixels already. Pixel rows are repeated so that the
//    picture keeps roughly the adapter's screen shape.
//  - half blocks: one terminal cell for each cell of the adapter's
//    character grid, each cell the upper half block U+2580 with the upper
//    half's colour in front and the lower half's behind. A half takes the
//    colour that most of its non-black pixels have, so thin lines stay
//    visible. A cell that holds text shows the text as a terminal
//    character in its colours, so masks and messages stay readable. The
//    colours are the terminal's 16 (or 8) ANSI colours, the nearest to the
//    adapter's colours.
//
// Which form: raster_view_mode() below.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/raster_frame.h"

namespace host {

enum class RasterView : unsigned char { half_blocks, sixel };

// The form for a terminal: the value of GRAFTERM forces one ("sixel" or
// "blocks"); else the terminal type names one that shows sixel images
// (TERM beginning with "mlterm", "yaft", "foot" or "contour", or ending in
// "-sixel"); else half blocks, which every terminal with colours shows.
RasterView raster_view_mode(std::string_view grafterm, std::string_view term);

// The terminal is large enough for the frame's character grid: the switch
// to graphics falls back to text with a message when it is not.
bool raster_fits_terminal(const RasterFrame& frame, int columns, int rows);

// The bytes that draw the frame at the terminal's top left corner, as
// half blocks in colours of a terminal with colours 16 or 8 (more count as
// 16, 1 to 7 as 8). A terminal without colours (0 or less) gets the shapes:
// a half that holds lit pixels is drawn (the blocks U+2580, U+2584,
// U+2588), text cells in reverse video where their background is the
// brighter colour. Empty for a frame that is not consistent().
std::string raster_half_blocks(const RasterFrame& frame, int colours);
// The same, one string for each row of the character grid, each starting
// at its row and setting its own colours first (the colours are not reset
// at its end).
std::vector<std::string> raster_half_block_rows(const RasterFrame& frame, int colours);

// The frame as one sixel image, drawn at the cursor (the caller homes it).
// Empty for a frame that is not consistent().
std::string raster_sixel(const RasterFrame& frame);

// How often each pixel row is repeated in the sixel image to keep the
// adapter's screen shape (1 for square pixels, 2 for the CGA's 640 x 200).
int raster_sixel_row_repeat(const RasterFrame& frame);

}  // namespace host

namespace host {

enum class RasterShown : unsigned char {
  shown,
  too_small,    // the terminal is smaller than the frame's character grid
  no_terminal,  // the terminal is not open, or the frame is not consistent
};

// Draws the frame on the terminal of terminal.h in the form of
// raster_view_mode (GRAFTERM and TERM of the environment); nothing is sent
// when it is too small. A frame shown is the one the snapshot key writes
// (raster_snapshot.h) until raster_snapshot_forget() on the way back to text.
// Half blocks: only the rows that differ from the ones shown last are sent.
RasterShown raster_terminal_show(const RasterFrame& frame);
// The terminal was cleared or drawn over: the next show sends every row.
void raster_terminal_forget();

}  // namespace host
