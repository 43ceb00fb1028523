// Display backends: what shows the picture of the video memory.
//
// The active backend receives each picture through present(); by default
// that is the headless display, which keeps the last picture for tests to
// read. open_terminal_display() puts the controlling terminal in its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal_input.h"
#include "host/video.h"

namespace host {

struct DisplaySize {
  int columns = VIDEO_COLUMNS;
  int rows = VIDEO_ROWS;
  bool operator==(const DisplaySize&) const = default;
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows the picture. Only what differs from the last picture needs to be
  // sent to the device.
  virtual void present(const Frame& frame) = 0;
  // Colours the device can show: 16, 8, or 0 (attributes only).
  virtual int colours() const = 0;
  // The device's size in cells, and a change of it (the next present shows
  // everything again).
  virtual DisplaySize size() const = 0;
  virtual void resize(DisplaySize size) = 0;
  // True while the device is smaller than the screen and shows the
  // small-terminal notice in its place: the user cannot see the screen.
  virtual bool too_small() const {
    const DisplaySize s = size();
    return s.columns < VIDEO_COLUMNS || s.rows < VIDEO_ROWS;
  }
  // Gives the device back as it was found (before another program runs),
  // and takes it over again; the next present shows everything again.
  virtual void suspend() = 0;
  virtual void resume() = 0;
};

// Keeps the last picture presented, for tests to read.
class HeadlessDisplay final : public Display {
 public:
  HeadlessDisplay();

  void present(const Frame& frame) override;
  int colours() const override { return colours_; }
  DisplaySize size() const override { return size_; }
  void resize(DisplaySize size) override { size_ = size; }
  void suspend() override { suspended_ = true; }
  void resume() override { suspended_ = false; }

  void set_colours(int colours) { colours_ = colours; }

  // The last picture: character (code page 437) and attribute of a cell,
  // the code page 437 text of columns x1..x2 of a row, the same as UTF-8.
  uint8_t character(int x, int y) const { return cells_[video_offset(x, y)]; }
  uint8_t attribute(int x, int y) const { return cells_[video_offset(x, y) + 1]; }
  std::string row_text(int y, int x1 = 0, int x2 = VIDEO_COLUMNS - 1) const;
  std::string row_utf8(int y, int x1 = 0, int x2 = VIDEO_COLUMNS - 1) const;
  int cursor_x() const { return cursor_x_; }
  int cursor_y() const { return cursor_y_; }
  CursorShape cursor() const { return cursor_; }
  bool monochrome() const { return monochrome_; }
  bool blink() const { return blink_; }
  bool suspended() const { return suspended_; }
  // How many pictures were presented since construction or clear().
  int presents() const { return presents_; }

  // Back to the state before the first picture: blanks with attribute 0x07.
  void clear();

 private:
  std::array<uint8_t, VIDEO_BYTES> cells_{};
  int cursor_x_ = 0, cursor_y_ = 0;
  CursorShape cursor_ = CursorShape::underline;
  bool monochrome_ = false;
  bool blink_ = true;
  bool suspended_ = false;
  int presents_ = 0;
  int colours_ = 16;
  DisplaySize size_;
};

// The headless display that is active when no other one is.
HeadlessDisplay& headless_display();

// The backend that video_present() feeds.
Display& active_display();
// Makes display the active backend (not owned); nullptr: the headless one.
void set_display(Display* display);

// Shows the screen on the controlling terminal (/dev/tty), with the
// terminal type of TERM (a plain ANSI terminal when it is unknown). Takes
// the terminal over at once (raw mode, alternate screen) and sets the video
// bits of the equipment word to a colour adapter, also for a terminal
// without colours. false when there is no controlling terminal, or when
// TERM is unset or names a type that cannot move the cursor
// (terminal_type(), terminal.h): nothing is sent to it then, and the
// headless display stays active.
bool open_terminal_display();
// Gives the terminal back and makes the headless display active again.
void close_terminal_display();
bool terminal_display_is_open();

// Keys typed while the active display is too small (too_small()) are typed
// blind: the user cannot see what they would do. Of those only the Esc key
// stays, which may end the program as it would; the others are dropped.
void drop_keys_typed_blind(std::vector<TerminalKey>& keys);

// The text shown instead of the screen while the terminal is smaller than
// 80 x 25, in code page 437; the first "%d" becomes the terminal's columns,
// the second its rows.
void set_small_terminal_notice(std::string_view cp437_text);
std::string_view small_terminal_notice();

}  // namespace host
