// The PC's text video hardware as the screen driver sees it: the 80 x 25
// video memory of character/attribute cells, the video BIOS services the
// driver uses (mode set, cursor position, cursor shape, blink or bright
// background), and the BIOS equipment word that tells a colour adapter from
// a monochrome one.
//
// Nothing here reaches a terminal by itself: video_present() hands the
// current picture to the active display backend (display.h). The keyboard
// layer calls it when the program waits for a key, so bulk screen work is
// never slowed down by the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

constexpr int VIDEO_COLUMNS = 80;
constexpr int VIDEO_ROWS = 25;
constexpr std::size_t VIDEO_ROW_BYTES = VIDEO_COLUMNS * 2;
constexpr std::size_t VIDEO_BYTES = VIDEO_ROW_BYTES * VIDEO_ROWS;  // 4000

// Byte offset of cell (x, y): the character, the attribute follows it.
constexpr std::size_t video_offset(int x, int y) {
  return static_cast<std::size_t>(y) * VIDEO_ROW_BYTES + static_cast<std::size_t>(x) * 2;
}

// Video modes (video BIOS function 0).
constexpr uint8_t VIDEO_MODE_COLOUR_TEXT = 3;     // 80 x 25, 16 colours
constexpr uint8_t VIDEO_MODE_MONO_TEXT = 7;       // 80 x 25, monochrome adapter
constexpr uint8_t VIDEO_MODE_KEEP_MEMORY = 0x80;  // or-ed into the mode: do not clear

// Bits 4-5 of the equipment word: the initial video mode of the machine.
constexpr uint16_t EQUIPMENT_VIDEO_MASK = 0x0030;
constexpr uint16_t EQUIPMENT_VIDEO_COLOUR_80 = 0x0020;  // 80 x 25 colour
constexpr uint16_t EQUIPMENT_VIDEO_MONO = 0x0030;       // 80 x 25 monochrome
// What the model PC reports: floppy drive, coprocessor, 80 x 25 colour,
// two serial ports, one printer.
constexpr uint16_t EQUIPMENT_DEFAULT = 0x4423;

// How the cursor shows on the screen.
enum class CursorShape : uint8_t { hidden, underline, block };

// One picture of the screen, as a display backend shows it.
struct Frame {
  std::span<const uint8_t, VIDEO_BYTES> cells;  // character, attribute; row by row
  int cursor_x = 0;
  int cursor_y = 0;
  CursorShape cursor = CursorShape::underline;  // hidden when off the screen
  bool monochrome = false;  // mode 7: attributes follow the monochrome adapter
  bool blink = true;        // attribute bit 7 blinks; false: it brightens the background
};

// The video memory: VIDEO_BYTES bytes, cell (x, y) at video_offset(x, y).
std::span<uint8_t, VIDEO_BYTES> video_memory();

// Video BIOS function 0. Sets the mode (bit 7 cleared) and, unless bit 7 is
// set, clears the memory to blanks with attribute 0x07. Like the BIOS it
// moves the cursor to (0, 0), gives it the mode's usual shape (scan lines
// 6-7, or 11-12 in mode 7) and turns blinking on.
void video_set_mode(uint8_t mode);
// The current mode (video BIOS function 0x0F).
uint8_t video_mode();

// Video BIOS function 2 (page 0): the cursor position, column x, row y.
// A position off the screen hides the cursor.
void video_set_cursor_position(int x, int y);
// Video BIOS function 1: the cursor's first and last scan line. A first
// line after the last one (15, 0) or with bit 5 set hides the cursor.
void video_set_cursor_shape(uint8_t start, uint8_t end);

struct VideoCursor {
  int x = 0, y = 0;
  uint8_t start = 6, end = 7;
};
// Video BIOS function 3.
VideoCursor video_cursor();
// The shape that the scan lines give in the current mode.
CursorShape video_cursor_shape();

// Video BIOS function 0x10, subfunction 3: attribute bit 7 blinks (true,
// the default after a mode set) or selects the bright backgrounds 8..15.
void video_set_blink(bool blink);
bool video_blink();

// BIOS interrupt 0x11. EQUIPMENT_DEFAULT at start; the terminal display
// sets the video bits to monochrome when the terminal has no colours.
uint16_t bios_equipment_word();
void set_bios_equipment_word(uint16_t word);

// The current picture of the screen.
Frame video_frame();
// Hands the current picture to the active display backend.
void video_present();

}  // namespace host
