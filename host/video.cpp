/*
 * Keeps the text screen of an emulated video adapter in memory: character cells, mode, cursor,
 * blink and equipment word. Setters change one shared state, and video_present() builds a Frame
 * from it and hands it to the active display; nothing is drawn until then. Cursor values are
 * stored as given and judged only when a shape or frame is asked for.
 */
#include "host/video.h"

#include <array>

#include "host/display.h"
#include "host/testing.h"

namespace host {
namespace {

struct VideoState {
  std::array<uint8_t, VIDEO_BYTES> memory{};
  uint8_t mode = VIDEO_MODE_COLOUR_TEXT;
  VideoCursor cursor;
  bool blink = true;
  uint16_t equipment = EQUIPMENT_DEFAULT;

  VideoState() { clear(); }
  void clear() {
    // A cell is a character byte followed by its attribute; 0x07 is light grey on black.
    // VIDEO_BYTES must be even.
    for (std::size_t i = 0; i < VIDEO_BYTES; i += 2) {
      memory[i] = ' ';
      memory[i + 1] = 0x07;
    }
  }
};

VideoState& state() {
  static VideoState s;
  return s;
}

// Scan lines of a character cell: 8 on colour adapters, 14 on monochrome ones.
int cell_height(uint8_t mode) { return mode == VIDEO_MODE_MONO_TEXT ? 14 : 8; }

}  // namespace

std::span<uint8_t, VIDEO_BYTES> video_memory() { return state().memory; }

void video_set_mode(uint8_t mode) {
  VideoState& s = state();
  // Bit 7 is not part of the stored mode; the request to keep the memory is tested on the unmasked
  // argument.
  s.mode = mode & 0x7F;
  if ((mode & VIDEO_MODE_KEEP_MEMORY) == 0) s.clear();
  s.cursor.x = 0;
  s.cursor.y = 0;
  if (s.mode == VIDEO_MODE_MONO_TEXT) {
    s.cursor.start = 11;
    s.cursor.end = 12;
  } else {
    s.cursor.start = 6;
    s.cursor.end = 7;
  }
  s.blink = true;
}

uint8_t video_mode() { return state().mode; }

void video_set_cursor_position(int x, int y) {
  state().cursor.x = x;
  state().cursor.y = y;
}

void video_set_cursor_shape(uint8_t start, uint8_t end) {
  state().cursor.start = start;
  state().cursor.end = end;
}

VideoCursor video_cursor() { return state().cursor; }

CursorShape video_cursor_shape() {
  const VideoState& s = state();
  int height = cell_height(s.mode);
  int start = s.cursor.start;
  int end = s.cursor.end & 0x1F;
  if ((start & 0x20) != 0 || start > end || start >= height) return CursorShape::hidden;
  if (end >= height) end = height - 1;
  // A cursor that covers half of the cell or more is a block.
  return (end - start + 1) * 2 >= height ? CursorShape::block : CursorShape::underline;
}

void video_set_blink(bool blink) { state().blink = blink; }
bool video_blink() { return state().blink; }

uint16_t bios_equipment_word() { return state().equipment; }
void set_bios_equipment_word(uint16_t word) { state().equipment = word; }

Frame video_frame() {
  const VideoState& s = state();
  Frame f{s.memory};
  f.cursor_x = s.cursor.x;
  f.cursor_y = s.cursor.y;
  f.cursor = video_cursor_shape();
  // Positions are not checked when set, so one outside the screen hides the cursor here.
  if (s.cursor.x < 0 || s.cursor.x >= VIDEO_COLUMNS || s.cursor.y < 0 || s.cursor.y >= VIDEO_ROWS) {
    f.cursor = CursorShape::hidden;
  }
  f.monochrome = s.mode == VIDEO_MODE_MONO_TEXT;
  f.blink = s.blink;
  return f;
}

void video_present() { active_display().present(video_frame()); }

void video_reset() {
  // Assigns into the same object, so spans from video_memory() stay valid and see the cleared
  // screen.
  state() = VideoState();
}

}  // namespace host
