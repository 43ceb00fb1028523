// What the screen shows, read from the video memory: a cell's character
// and attribute, a stretch of a row as text; and a picture, a copy of the
// screen taken while a program waited for a key, read the same way later.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/video.h"

namespace testing_support {

// ---- the screen now -------------------------------------------------------------

inline uint8_t char_at(int x, int y) { return host::video_memory()[host::video_offset(x, y)]; }
inline uint8_t attribute_at(int x, int y) { return host::video_memory()[host::video_offset(x, y) + 1]; }

// The characters of row y from column x1 to column x2, both included.
inline std::string screen_text(int y, int x1, int x2) {
  std::string s;
  for (int x = x1; x <= x2; ++x) s += static_cast<char>(char_at(x, y));
  return s;
}

// ---- a picture ------------------------------------------------------------------

// The screen at one moment: its cells and where the cursor was.
struct Picture {
  std::string cells;  // character, attribute; row by row
  int cursor_x = 0, cursor_y = 0;
  host::CursorShape cursor = host::CursorShape::underline;

  // The screen as it is now.
  static Picture take() {
    Picture p;
    const auto memory = host::video_memory();
    p.cells.assign(memory.begin(), memory.end());
    const host::VideoCursor c = host::video_cursor();
    p.cursor_x = c.x;
    p.cursor_y = c.y;
    p.cursor = host::video_cursor_shape();
    return p;
  }

  uint8_t char_at(int x, int y) const { return static_cast<uint8_t>(cells[host::video_offset(x, y)]); }
  uint8_t attribute(int x, int y) const { return static_cast<uint8_t>(cells[host::video_offset(x, y) + 1]); }
  // count characters of row y from column x.
  std::string text(int x, int y, int count) const {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(cells[host::video_offset(x + i, y)]);
    return out;
  }
  std::string row(int y) const { return text(0, y, host::VIDEO_COLUMNS); }
  // The characters alone, without the attributes.
  std::string characters() const {
    std::string out;
    for (size_t i = 0; i < cells.size(); i += 2) out.push_back(cells[i]);
    return out;
  }
  // Nothing but blanks from column x1 to x2 of row y (the inside of the
  // frame screen by default).
  bool row_blank(int y, int x1 = 3, int x2 = 76) const {
    return text(x1, y, x2 - x1 + 1).find_first_not_of(' ') == std::string::npos;
  }
  // Some row holds the text.
  bool shows(std::string_view t) const {
    for (int y = 0; y < host::VIDEO_ROWS; ++y)
      if (row(y).find(t) != std::string::npos) return true;
    return false;
  }
};

}  // namespace testing_support
