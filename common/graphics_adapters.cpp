// The graphics drivers: each adapter as a raster of colour numbers, text
// drawn from the adapter's font on its character grid, the cursor by
// exclusive-or, and the adapter's colour table.
//
// No video memory layout (banks, planes) and no register programming is
// reproduced: the raster is the picture those would have made.
#include "graphics_adapters.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "common/screen.h"
#include "host/bios_font.h"
#include "host/file.h"

namespace cnc::graphics_detail {
namespace {

using enum FontSource;

// code, pixels, largest colour, grid, cell height, largest fg/bg, glyphs,
// palette bits
constexpr Adapter adapters[] = {
    {GRAPHICS_HERC, 720, 348, 1, 90, 25, 14, 1, 1, file, "herc.chr", 8, 0},
    {GRAPHICS_MCGA, 640, 480, 1, 80, 30, 16, 1, 1, bios, nullptr, 0, 0},
    {GRAPHICS_CGA, 640, 200, 1, 80, 25, 8, 1, 1, file, "cga.chr", 0, 0},
    {GRAPHICS_EGA, 640, 350, 15, 80, 25, 14, 15, 15, bios, nullptr, 0, 2},
    {GRAPHICS_VGA, 640, 480, 15, 80, 30, 16, 15, 15, bios, nullptr, 0, 6},
    // The PGA draws text with characters of its own; its colours are the
    // low eight bits.
    {GRAPHICS_PGA, 640, 480, 15, 80, 30, 16, 0xFF, 0xFF, none, nullptr, 0, 0},
    {GRAPHICS_OLIVETTI, 640, 400, 1, 80, 25, 16, 1, 1, file, "olivetti.chr", 0, 0},
    {GRAPHICS_SVGA, 800, 600, 15, 100, 37, 16, 15, 15, file, "olivetti.chr", 0, 6},
    {GRAPHICS_F_OLIVET, 640, 400, 15, 80, 25, 16, 15, 15, file, "olivetti.chr", 0, 0},
    {GRAPHICS_YVGA, 1024, 768, 15, 128, 48, 16, 15, 15, file, "olivetti.chr", 0, 6},
};

// Dereferences the adapter pointer, so it may only be called while a screen is open.
bool two_colour() { return screen().adapter->largest_colour == 1; }

// Reads the glyph table of a font file; false when it is missing or short.
// Never more than the table's size is read.
bool read_font_file(const Adapter& a, std::vector<uint8_t>& out) {
  host::File f = host::File::open(a.font_file, host::Mode::read);
  if (!f) return false;
  // One byte per pixel row for 256 characters: herc.chr with 14 rows needs 256 * 14 = 3584 bytes,
  // plus its 8 header bytes, 3592 in all.
  const std::size_t table = 256u * static_cast<std::size_t>(a.cell_height);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(a.font_header) + table);
  std::size_t got = 0;
  // A single read may deliver less than was asked for, so reading goes on until the buffer is full
  // or a read brings nothing.
  while (got < bytes.size()) {
    std::size_t n = f.read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  // A short file leaves out untouched, so the caller never sees half a table.
  if (got < bytes.size()) return false;
  out.assign(bytes.begin() + a.font_header, bytes.end());
  return true;
}

// ---- the cursor -------------------------------------------------------------

void invert_cursor() {
  Screen& s = screen();
  const Adapter& a = *s.adapter;
  if (s.cursor_type == CURSOR_HIDDEN) return;
  const int x0 = s.cursor_x * 8;
  const int top = s.cursor_y * a.cell_height;
  // The underline is the cell's last pixel row alone; other visible types fill the cell. With
  // 16-row cells, cursor row 2 starts at pixel row 32 and its underline lies on 47.
  const int first = s.cursor_type == CURSOR_UNDERLINE ? top + a.cell_height - 1 : top;
  for (int y = first; y < top + a.cell_height && y < a.height; ++y) {
    if (y < 0 || x0 < 0 || x0 + 8 > a.width) continue;
    uint8_t* row = s.pixels.data() + static_cast<std::size_t>(y) * a.width;
    // Exclusive-or is its own inverse: a second call with the same position and type restores the
    // picture without a saved copy. With largest colour 15, colour 1 turns into 14 and back into
    // 1.
    for (int x = x0; x < x0 + 8; ++x) row[x] ^= static_cast<uint8_t>(a.largest_colour);
  }
}

// Must run before the pixels under the cursor, its position or its type change, because the second
// inversion has to hit exactly the pixels of the first. The flag keeps the inversions paired, so
// repeated calls do no harm.
void hide_cursor() {
  if (screen().cursor_shown) invert_cursor();
  screen().cursor_shown = false;
}

void show_cursor() {
  if (!screen().cursor_shown) invert_cursor();
  screen().cursor_shown = true;
}

// ---- text ---------------------------------------------------------------------

// The colours of set and clear glyph bits in the current screen colours.
void text_colours(int& set, int& clear) {
  const Colours c = screen_colours();
  const bool inverse = (c.style & STYLE_INVERSE) != 0;
  // Two-colour adapters ignore the current foreground and background; only the inverse style makes
  // a difference there.
  if (two_colour()) {
    set = 1;
    clear = 0;
  } else {
    set = c.foreground;
    clear = c.background;
  }
  if (inverse) std::swap(set, clear);
}

// One cell: glyph bits in `set`, the rest in `clear`; a blank when glyphs is
// absent. Rows or columns beyond the raster are left out (the Hercules
// grid's last row is two pixel rows taller than its raster).
void draw_cell(int column, int row, int character, int set, int clear) {
  Screen& s = screen();
  const Adapter& a = *s.adapter;
  if (column < 0 || column >= a.columns || row < 0 || row >= a.rows) return;
  // Glyphs lie one after another, so character 65 in a 16-row font starts at byte 1040.
  const uint8_t* glyph = s.glyphs ? s.glyphs + character * a.cell_height : nullptr;
  for (int i = 0; i < a.cell_height; ++i) {
    const int y = row * a.cell_height + i;
    if (y >= a.height) break;
    const uint8_t bits = glyph ? glyph[i] : 0;
    // No test of the right edge is needed here: in every row of the adapter table columns * 8
    // equals the width, and the column was checked above.
    uint8_t* p = s.pixels.data() + static_cast<std::size_t>(y) * a.width + column * 8;
    // The top bit is the leftmost pixel: a glyph byte of 0xC0 sets the two left pixels of the
    // cell.
    for (int b = 0; b < 8; ++b) p[b] = static_cast<uint8_t>((bits & (0x80 >> b)) ? set : clear);
  }
}

// Records the text of a cell for the displays.
void note_cell(int column, int row, uint8_t character, int set, int clear) {
  Screen& s = screen();
  const Adapter& a = *s.adapter;
  if (column < 0 || column >= a.columns || row < 0 || row >= a.rows) return;
  host::RasterCell& cell = s.cells[static_cast<std::size_t>(row) * a.columns + column];
  cell.has_text = true;
  cell.character = character;
  // Background in the high four bits, foreground in the low four: set 15 on clear 1 gives 0x1F.
  // PGA colours above 15 keep only their low four bits here, while the raster holds all eight.
  cell.attribute = static_cast<uint8_t>(((clear & 0x0F) << 4) | (set & 0x0F));
}

// The length decides how many cells are written, not the text: "AB" with length 4 writes A, B and
// two blanks, and a longer text is cut. Cells off the grid are dropped one by one, so a text
// starting left of column 0 still shows its remainder. The cursor stays hidden until g_sync or a
// cursor call draws it again.
void g_write(int x, int y, std::string_view text, int length) {
  hide_cursor();
  int set, clear;
  text_colours(set, clear);
  for (int i = 0; i < length; ++i) {
    const bool blank = static_cast<std::size_t>(i) >= text.size();
    // Without the cast, codes above 127 would be negative where char is signed and would index in
    // front of the glyph table.
    const int c = blank ? ' ' : static_cast<uint8_t>(text[i]);
    if (blank) {
      // Both colours are the clear one, so padding comes out plain whatever the font holds for
      // character 32.
      draw_cell(x + i, y, ' ', clear, clear);
    } else {
      draw_cell(x + i, y, c, set, clear);
    }
    note_cell(x + i, y, static_cast<uint8_t>(c), set, clear);
  }
}

// Both corners belong to the rectangle. It is cut to the grid, and a rectangle whose second corner
// lies before the first clears nothing.
void g_clear(int x1, int y1, int x2, int y2) {
  hide_cursor();
  int set, clear;
  text_colours(set, clear);
  const Adapter& a = *screen().adapter;
  for (int r = std::max(y1, 0); r <= std::min(y2, a.rows - 1); ++r) {
    for (int c = std::max(x1, 0); c <= std::min(x2, a.columns - 1); ++c) {
      draw_cell(c, r, ' ', clear, clear);
      note_cell(c, r, ' ', set, clear);
    }
  }
}

void g_set_cursor(int x, int y) {
  // Erased at the old position first; after the assignment the old cell could no longer be
  // restored.
  hide_cursor();
  screen().cursor_x = x;
  screen().cursor_y = y;
  show_cursor();
}

void g_cursor_type(int type) {
  // Erased in its old shape first, since invert_cursor picks the pixel rows by the type.
  hide_cursor();
  screen().cursor_type = type;
  show_cursor();
}

void g_sync() { show_cursor(); }

// ---- open and close -------------------------------------------------------------

int g_open(const Adapter& a) {
  Screen& s = screen();
  s.adapter = &a;
  s.pixels.assign(static_cast<std::size_t>(a.width) * a.height, 0);
  s.font.clear();
  // The pointer may lead into the font vector just cleared, so it is dropped as well; null makes
  // draw_cell paint blanks.
  s.glyphs = nullptr;
  s.cells.assign(static_cast<std::size_t>(a.columns) * a.rows, host::RasterCell{});
  s.cursor_shown = false;
  s.cursor_x = s.cursor_y = 0;
  s.cursor_type = CURSOR_UNDERLINE;
  std::copy(std::begin(ega_default_palette), std::end(ega_default_palette), s.ega_palette);
  // The first 64 entries reproduce the EGA colours at six bits a component: 0xAA becomes 42, 0x55
  // becomes 21 and 0xFF becomes 63. The palette functions reach them through ega_default_palette.
  for (int n = 0; n < 64; ++n) {
    const Rgb c = ega_colour(n);
    s.dac[n][0] = c.red >> 2;
    s.dac[n][1] = c.green >> 2;
    s.dac[n][2] = c.blue >> 2;
  }
  for (int n = 64; n < 256; ++n) s.dac[n][0] = s.dac[n][1] = s.dac[n][2] = 0;

  int result = 0;
  if (a.font_source == file) {
    if (read_font_file(a, s.font)) {
      s.glyphs = s.font.data();
    } else {
      // A missing font does not stop the opening: everything below is still set up, text cells are
      // painted blank, and the caller learns of it from the result.
      result = SCREEN_OPEN_NO_FONT;
    }
  } else {
    // The BIOS table for bios adapters; the PGA's own characters otherwise.
    auto table = host::bios_graphics_font(a.cell_height);
    // Only a table with all 256 glyphs is taken, because draw_cell indexes it with any byte
    // without a check.
    if (table.size() >= 256u * a.cell_height) s.glyphs = table.data();
  }

  DisplayInfo& d = info();
  d.adapter = static_cast<int16_t>(a.code);
  // For the PGA the display information names 15 as the largest text colour, while the screen
  // limits below take the full 0xFF from the table.
  d.largest_foreground = static_cast<int16_t>(a.code == GRAPHICS_PGA ? 15 : a.largest_foreground);
  d.largest_background = static_cast<int16_t>(a.code == GRAPHICS_PGA ? 15 : a.largest_background);
  d.style_mask = STYLE_INVERSE;
  d.largest_column = static_cast<int16_t>(a.columns - 1);
  d.largest_row = static_cast<int16_t>(a.rows - 1);
  d.cell_height = static_cast<int16_t>(a.cell_height);
  d.cell_width = 8;
  d.largest_x = static_cast<int16_t>(a.width - 1);
  d.largest_y = static_cast<int16_t>(a.height - 1);
  d.largest_colour = static_cast<int16_t>(a.largest_colour);
  // The PGA reports no font, although its text is drawn here from the glyphs found above.
  d.font = a.font_source == none ? nullptr : s.glyphs;
  d.palette_bits = static_cast<int16_t>(a.palette_bits);

  ScreenLimits limits;
  limits.largest_foreground = static_cast<int16_t>(a.largest_foreground);
  limits.largest_background = static_cast<int16_t>(a.largest_background);
  limits.style_mask = STYLE_INVERSE;
  limits.largest_column = static_cast<int16_t>(a.columns - 1);
  limits.largest_row = static_cast<int16_t>(a.rows - 1);
  screen_set_limits(limits);

  graphics_set_write_mode(WRITE_REPLACE);
  graphics_set_colour(1);
  graphics_set_viewport(0, 0, a.width - 1, a.height - 1);
  return result;
}

void g_close(int) {
  Screen& s = screen();
  // A fresh Screen releases the raster and nulls the adapter, after which g_read_pixel returns 0
  // and graphics_frame an empty frame.
  s = Screen{};
}

void g_clear_screen() {
  Screen& s = screen();
  std::fill(s.pixels.begin(), s.pixels.end(), uint8_t{0});
  std::fill(s.cells.begin(), s.cells.end(), host::RasterCell{});
  // The cursor was wiped with the raster, so only the flag is reset; left true, the next
  // hide_cursor would invert a cell that shows no cursor.
  s.cursor_shown = false;
}

int g_read_pixel(int x, int y) {
  const Screen& s = screen();
  if (!s.adapter || x < 0 || y < 0 || x >= s.adapter->width || y >= s.adapter->height) return 0;
  return s.pixels[static_cast<std::size_t>(y) * s.adapter->width + x];
}

// ---- colour table ------------------------------------------------------------------

bool vga_class(int code) {
  return code == GRAPHICS_VGA || code == GRAPHICS_SVGA || code == GRAPHICS_YVGA;
}

void g_set_palette(int n, uint16_t red, uint16_t green, uint16_t blue) {
  Screen& s = screen();
  const Adapter& a = *s.adapter;
  if (n < 0 || n > a.largest_colour || a.palette_bits == 0) return;
  if (a.code == GRAPHICS_EGA) {
    // Each component keeps its top two bits, bit 15 as the strong and bit 14 as the weak EGA bit:
    // red 0xC000 gives 0x24, red 0x8000 gives 0x04.
    int v = 0;
    if (red & 0x8000) v |= 0x04;
    if (red & 0x4000) v |= 0x20;
    if (green & 0x8000) v |= 0x02;
    if (green & 0x4000) v |= 0x10;
    if (blue & 0x8000) v |= 0x01;
    if (blue & 0x4000) v |= 0x08;
    s.ega_palette[n] = static_cast<uint8_t>(v);
  } else if (vga_class(a.code)) {
    // A colour number reaches the colour table by way of the default EGA palette, so colour 6
    // changes entry 20 and colour 8 entry 56. The shift keeps the top six bits: 0xFFFF is stored
    // as 63.
    uint8_t* r = s.dac[ega_default_palette[n]];
    r[0] = static_cast<uint8_t>(red >> 10);
    r[1] = static_cast<uint8_t>(green >> 10);
    r[2] = static_cast<uint8_t>(blue >> 10);
  }
}

void g_get_palette(int n, uint16_t& red, uint16_t& green, uint16_t& blue) {
  // Zeroed first, so a colour number out of range or an adapter without a palette reads as black.
  red = green = blue = 0;
  const Screen& s = screen();
  const Adapter& a = *s.adapter;
  if (n < 0 || n > a.largest_colour || a.palette_bits == 0) return;
  if (a.code == GRAPHICS_EGA) {
    const int v = s.ega_palette[n];
    // Bits dropped by g_set_palette do not come back: a component set to 0xFFFF reads as 0xC000
    // here, and as 0xFC00 on the VGA class.
    red = static_cast<uint16_t>(((v & 0x04) ? 0x8000 : 0) + ((v & 0x20) ? 0x4000 : 0));
    green = static_cast<uint16_t>(((v & 0x02) ? 0x8000 : 0) + ((v & 0x10) ? 0x4000 : 0));
    blue = static_cast<uint16_t>(((v & 0x01) ? 0x8000 : 0) + ((v & 0x08) ? 0x4000 : 0));
  } else if (vga_class(a.code)) {
    const uint8_t* r = s.dac[ega_default_palette[n]];
    red = static_cast<uint16_t>(r[0] << 10);
    green = static_cast<uint16_t>(r[1] << 10);
    blue = static_cast<uint16_t>(r[2] << 10);
  }
}

// The driver's open callback carries no adapter code, so the code is compiled in, giving each
// driver an open function of its own.
template <int Code>
int open_code(int) {
  return g_open(*adapter_of(Code));
}

template <int Code>
ScreenDriver driver_for() {
  ScreenDriver d;
  d.open = open_code<Code>;
  d.close = g_close;
  d.write = g_write;
  d.clear = g_clear;
  d.set_cursor = g_set_cursor;
  d.cursor_type = g_cursor_type;
  d.sync = g_sync;
  d.clear_screen = g_clear_screen;
  d.read_pixel = g_read_pixel;
  d.set_palette = g_set_palette;
  d.get_palette = g_get_palette;
  return d;
}

}  // namespace

// Colour 6 maps to 20, not 6, which gives brown (0xAA, 0x55, 0) instead of dark yellow. Colours 8
// to 15 are 56 to 63: the colours 0 to 7 with all three weak bits added.
const uint8_t ega_default_palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The strong bit adds 0xAA and the weak one 0x55, together 0xFF; so 56, weak bits only, is the
// dark grey 0x55, 0x55, 0x55.
Rgb ega_colour(int v) {
  auto level = [](bool primary, bool secondary) {
    return static_cast<uint8_t>((primary ? 0xAA : 0) + (secondary ? 0x55 : 0));
  };
  return Rgb{level(v & 0x04, v & 0x20), level(v & 0x02, v & 0x10), level(v & 0x01, v & 0x08)};
}

const Adapter* adapter_of(int code) {
  for (const Adapter& a : adapters) {
    if (a.code == code) return &a;
  }
  return nullptr;
}

// The one instance that drivers and frame copy share, built at the first call.
Screen& screen() {
  static Screen s;
  return s;
}

// A new adapter needs a line here and a row in the adapter table, as open_code dereferences the
// row it looks up without a test.
void register_all() {
  screen_register_driver(GRAPHICS_HERC, driver_for<GRAPHICS_HERC>());
  screen_register_driver(GRAPHICS_MCGA, driver_for<GRAPHICS_MCGA>());
  screen_register_driver(GRAPHICS_CGA, driver_for<GRAPHICS_CGA>());
  screen_register_driver(GRAPHICS_EGA, driver_for<GRAPHICS_EGA>());
  screen_register_driver(GRAPHICS_VGA, driver_for<GRAPHICS_VGA>());
  screen_register_driver(GRAPHICS_PGA, driver_for<GRAPHICS_PGA>());
  screen_register_driver(GRAPHICS_OLIVETTI, driver_for<GRAPHICS_OLIVETTI>());
  screen_register_driver(GRAPHICS_SVGA, driver_for<GRAPHICS_SVGA>());
  screen_register_driver(GRAPHICS_F_OLIVET, driver_for<GRAPHICS_F_OLIVET>());
  screen_register_driver(GRAPHICS_YVGA, driver_for<GRAPHICS_YVGA>());
}

}  // namespace cnc::graphics_detail
