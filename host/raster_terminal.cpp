/*
 * Turns a palette raster into terminal output, either as one sixel picture or as rows of
 * half-block characters, where a cell shows two colours one above the other. raster_terminal_show
 * checks that the frame fits, remembers it for the snapshot key, chooses the form from GRAFTERM
 * and the terminal type, and writes it. In the half-block form it sends only rows that differ from
 * g_rows_sent. Code that clears or overwrites the screen therefore has to call
 * raster_terminal_forget before the next frame, or unchanged rows would stay missing.
 */
#include "host/raster_terminal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/cp437.h"

namespace host {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view s, std::string_view suffix) {
  // Without the size test the subtraction would wrap for a short string and substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The ANSI colours as terminals show them by default (VGA-like), in ANSI
// order: black, red, green, yellow, blue, magenta, cyan, white, then bright.
constexpr std::array<RasterRgb, 16> kAnsiRgb{{
    {0, 0, 0},       {170, 0, 0},     {0, 170, 0},     {170, 85, 0},
    {0, 0, 170},     {170, 0, 170},   {0, 170, 170},   {170, 170, 170},
    {85, 85, 85},    {255, 85, 85},   {85, 255, 85},   {255, 255, 85},
    {85, 85, 255},   {255, 85, 255},  {85, 255, 255},  {255, 255, 255},
}};

// Compares squared RGB distances; on a tie the lower number stays. With 8 colours, dark grey (85,
// 85, 85) becomes 3 at distance 14450, as black and 7 are both 21675 away.
int nearest_ansi(const RasterRgb& c, int colours) {
  const int count = colours >= 16 ? 16 : 8;
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < count; ++i) {
    const long dr = c.red - kAnsiRgb[i].red, dg = c.green - kAnsiRgb[i].green,
               db = c.blue - kAnsiRgb[i].blue;
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// The colour that most non-black pixels of the rectangle have (ties: the
// lower number); 0 when all are 0 or the rectangle lies outside the raster.
// Pixels beyond the frame's palette_size count as 0.
uint8_t dominant_colour(const RasterFrame& f, int x0, int y0, int x1, int y1) {
  std::array<int, 256> count{};
  // Only the far edges are clipped; a rectangle that starts beyond them leaves the loops empty and
  // gives 0.
  x1 = std::min(x1, f.width);
  y1 = std::min(y1, f.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++count[f.pixel(x, y)];
  // Only the adapter's colours can be there (16 at most but for a 256-colour
  // table): the search stops at its size.
  int best = 0;
  // While best is 0, any colour present beats black, however many black pixels there are, so thin
  // lines survive. With 100 pixels of 0, 3 of colour 4 and 5 of colour 9, best goes from 0 to 4 to
  // 9.
  for (int c = 1; c < f.palette_size; ++c)
    if (count[c] > count[best] || (best == 0 && count[c] > 0)) best = c;
  return static_cast<uint8_t>(best);
}

// Writes a colour sequence only when something changes. The starting colours of -1 match no real
// one, so the first set() always writes.
class PenWriter {
 public:
  explicit PenWriter(std::string& out) : out_(out) {}
  void set(int fg, int bg, bool reverse) {
    if (fg == fg_ && bg == bg_ && reverse == reverse_) return;
    // The leading 0 resets all attributes, which is also how reverse video is switched off.
    out_ += "\x1b[0";
    if (reverse) out_ += ";7";
    out_ += ';';
    // Colours 8 to 15 use the bright codes: 12 gives 94 here and 104 as background.
    out_ += std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8);
    out_ += ';';
    out_ += std::to_string(bg < 8 ? 40 + bg : 100 + bg - 8);
    out_ += 'm';
    fg_ = fg;
    bg_ = bg;
    reverse_ = reverse;
  }

 private:
  std::string& out_;
  int fg_ = -1, bg_ = -1;
  bool reverse_ = false;
};

}  // namespace

RasterView raster_view_mode(std::string_view grafterm, std::string_view term) {
  if (grafterm == "sixel") return RasterView::sixel;
  if (grafterm == "blocks") return RasterView::half_blocks;
  // An unknown GRAFTERM value ends up here too, and the terminal type decides.
  for (std::string_view name : {"mlterm", "yaft", "foot", "contour"})
    if (starts_with(term, name)) return RasterView::sixel;
  if (ends_with(term, "-sixel")) return RasterView::sixel;
  return RasterView::half_blocks;
}

bool raster_fits_terminal(const RasterFrame& frame, int columns, int rows) {
  return columns >= frame.columns && rows >= frame.rows;
}

namespace {

// A terminal without colours: the halves that hold a lit pixel are drawn
// as the block characters' shapes, text cells in reverse video where their
// background is the brighter colour.
int brightness(const RasterRgb& c) { return c.red * 3 + c.green * 6 + c.blue; }

// Assumes that reverse video is off at the start, which the caller's reset ensures, and may leave
// it on at the end.
void append_mono_row(std::string& out, const RasterFrame& f, int row) {
  bool reverse = false;
  auto set = [&](bool on) {
    if (on == reverse) return;
    out += on ? "\x1b[7m" : "\x1b[0m";
    reverse = on;
  };
  // With an odd height the upper half gets the extra line: 15 splits into 8 and 7.
  const int upper = (f.cell_height + 1) / 2;
  for (int column = 0; column < f.columns; ++column) {
    const RasterCell& cell = f.cell(column, row);
    const bool cursor = f.cursor_shown && f.cursor_column == column && f.cursor_row == row;
    if (cell.has_text) {
      // The high four bits of the attribute are the background, the low four the foreground. The
      // cursor flips the result, so it also shows on a cell that is already reversed.
      const bool inverse =
          brightness(f.palette[cell.attribute >> 4]) > brightness(f.palette[cell.attribute & 0x0F]);
      set(inverse != cursor);
      cp437_append_glyph_utf8(out, cell.character == 0 ? uint8_t{' '} : cell.character);
      continue;
    }
    const int x0 = column * f.cell_width, y0 = row * f.cell_height;
    const bool top = dominant_colour(f, x0, y0, x0 + f.cell_width, y0 + upper) != 0;
    const bool bottom = dominant_colour(f, x0, y0 + upper, x0 + f.cell_width, y0 + f.cell_height) != 0;
    set(cursor);
    out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
  }
}

void append_colour_row(std::string& out, const RasterFrame& f, int row, const std::array<int, 256>& ansi) {
  // A new pen for each row makes the row set its own colours, so it can be sent without the rows
  // before it.
  PenWriter pen(out);
  const int upper = (f.cell_height + 1) / 2;
  for (int column = 0; column < f.columns; ++column) {
    const RasterCell& cell = f.cell(column, row);
    const bool cursor = f.cursor_shown && f.cursor_column == column && f.cursor_row == row;
    if (cell.has_text) {
      pen.set(ansi[cell.attribute & 0x0F], ansi[cell.attribute >> 4], cursor);
      cp437_append_glyph_utf8(out, cell.character == 0 ? uint8_t{' '} : cell.character);
      continue;
    }
    const int x0 = column * f.cell_width, y0 = row * f.cell_height;
    const int top = ansi[dominant_colour(f, x0, y0, x0 + f.cell_width, y0 + upper)];
    const int bottom = ansi[dominant_colour(f, x0, y0 + upper, x0 + f.cell_width, y0 + f.cell_height)];
    // The upper half block paints top as foreground and leaves bottom as background; when both are
    // equal a space is enough.
    pen.set(top, bottom, cursor);
    out += top == bottom ? " " : "\u2580";
  }
}

}  // namespace

std::vector<std::string> raster_half_block_rows(const RasterFrame& f, int colours) {
  std::vector<std::string> rows;
  if (!f.consistent()) return rows;
  std::array<int, 256> ansi{};
  // Mapped once per frame, so the cells need only a lookup.
  for (int c = 0; c < 256; ++c) ansi[c] = nearest_ansi(f.palette[c], colours);
  rows.reserve(static_cast<std::size_t>(f.rows));
  for (int row = 0; row < f.rows; ++row) {
    // Terminal rows count from 1. With its own position, a row can be sent alone.
    std::string out = "\x1b[" + std::to_string(row + 1) + ";1H";
    if (colours <= 0) {
      out += "\x1b[0m";
      append_mono_row(out, f, row);
    } else {
      append_colour_row(out, f, row, ansi);
    }
    rows.push_back(std::move(out));
  }
  return rows;
}

std::string raster_half_blocks(const RasterFrame& f, int colours) {
  std::string out;
  for (const std::string& row : raster_half_block_rows(f, colours)) out += row;
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

int raster_sixel_row_repeat(const RasterFrame& f) {
  if (!f.consistent()) return 1;
  // A pixel is this many times as high as it is wide.
  const double ratio = (static_cast<double>(f.aspect_height) * f.width) /
                       (static_cast<double>(f.aspect_width) * f.height);
  // With aspect 4 by 3, a 640 x 200 frame gives 1920 / 800 = 2.4, so each line is drawn twice. The
  // minimum of 1 also keeps raster_sixel from dividing by zero.
  return std::max(1, static_cast<int>(std::lround(ratio)));
}

std::string raster_sixel(const RasterFrame& f) {
  if (!f.consistent()) return {};
  const int repeat = raster_sixel_row_repeat(f);
  const int height = f.height * repeat;
  auto pixel = [&](int x, int y) { return f.pixel(x, y / repeat); };

  std::array<bool, 256> used{};
  for (uint8_t p : f.pixels) used[p] = true;

  // The header declares square pixels, which is why the height was already multiplied by repeat.
  std::string out = "\x1bP9;1;0q\"1;1;" + std::to_string(f.width) + ';' + std::to_string(height);
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    const RasterRgb& rgb = f.palette[c];
    // Sixel colours run from 0 to 100, rounded here: 170 becomes 67.
    auto percent = [](uint8_t v) { return std::to_string((v * 100 + 127) / 255); };
    out += '#' + std::to_string(c) + ";2;" + percent(rgb.red) + ';' + percent(rgb.green) + ';' +
           percent(rgb.blue);
  }

  std::vector<char> line(static_cast<std::size_t>(f.width));
  // A sixel character covers six lines of one column, so the picture goes out in bands of six; the
  // last may be lower.
  for (int band = 0; band < height; band += 6) {
    const int band_end = std::min(band + 6, height);
    std::array<bool, 256> in_band{};
    for (int y = band; y < band_end; ++y)
      for (int x = 0; x < f.width; ++x) in_band[pixel(x, y)] = true;
    bool first = true;
    for (int c = 0; c < 256; ++c) {
      if (!in_band[c]) continue;
      // Returns to the left edge, so the next colour is laid over the same band.
      if (!first) out += '$';
      first = false;
      out += '#' + std::to_string(c);
      for (int x = 0; x < f.width; ++x) {
        int bits = 0;
        for (int y = band; y < band_end; ++y)
          if (pixel(x, y) == c) bits |= 1 << (y - band);
        line[static_cast<std::size_t>(x)] = static_cast<char>('?' + bits);
      }
      // Runs of four or more of a sixel go out as "!count sixel".
      for (int x = 0; x < f.width;) {
        int run = 1;
        while (x + run < f.width && line[static_cast<std::size_t>(x + run)] ==
                                        line[static_cast<std::size_t>(x)])
          ++run;
        // "!4" and the sixel take three characters, so shorter runs would save nothing.
        if (run >= 4)
          out += '!' + std::to_string(run) + line[static_cast<std::size_t>(x)];
        else
          out.append(static_cast<std::size_t>(run), line[static_cast<std::size_t>(x)]);
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace host

#include <cstdlib>

#include "host/raster_snapshot.h"
#include "host/terminal.h"
#include "terminal_display.h"

namespace host {
namespace {

// The rows of half blocks the terminal shows now: a frame sends only the
// rows that changed. Empty: the terminal shows something else.
std::vector<std::string> g_rows_sent;

}  // namespace

void raster_terminal_forget() { g_rows_sent.clear(); }

RasterShown raster_terminal_show(const RasterFrame& frame) {
  if (!terminal_is_open() || !frame.consistent()) return RasterShown::no_terminal;
  int columns = 0, rows = 0;
  // When the size cannot be found out, the frame is drawn anyway.
  if (terminal_size(columns, rows) && !raster_fits_terminal(frame, columns, rows))
    return RasterShown::too_small;
  // Comes after the checks, so a frame turned away does not replace the one the snapshot key
  // saves.
  raster_snapshot_remember(frame);
  const char* grafterm = std::getenv("GRAFTERM");
  const std::string term = terminal_type_name();
  if (raster_view_mode(grafterm ? grafterm : "", term) == RasterView::sixel) {
    // The whole picture goes out every time; g_rows_sent plays no part in this form.
    terminal_write("\x1b[H" + raster_sixel(frame));
  } else {
    const auto caps = TerminalCaps::from_terminfo(term);
    std::vector<std::string> lines = raster_half_block_rows(frame, caps ? caps->colours : 16);
    std::string out;
    // After a forget the list is empty, so every row counts as changed.
    for (std::size_t r = 0; r < lines.size(); ++r)
      if (r >= g_rows_sent.size() || lines[r] != g_rows_sent[r]) out += lines[r];
    // Rows end with their last colours still set, hence the reset; an unchanged frame writes
    // nothing.
    if (!out.empty()) terminal_write(out + "\x1b[0m");
    g_rows_sent = std::move(lines);
  }
  return RasterShown::shown;
}

}  // namespace host
