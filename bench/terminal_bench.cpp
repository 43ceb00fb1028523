// What the terminal output costs: bytes sent and time for
//   (a) the launcher's main menu drawn on a blank screen,
//   (b) one keystroke in a menu (main menu -> milling sub-menu, and back),
//   (c) a log window scrolling by one row,
//   (d) a full redraw after a resize,
// each beside its lower bound: the UTF-8 bytes of the changed cells alone,
// without any cursor movement or colour change.
//
//   terminal_bench [DEMO_DIR [TERM]]
//
// The launcher runs for real in the demo installation, on a display that
// renders every picture for the terminal type and counts the bytes.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/keyboard.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/cp437.h"
#include "host/display.h"
#include "host/video.h"
#include "lobby.h"
#include "../host/terminal_display.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
  std::size_t bytes = 0;        // what the renderer sent
  std::size_t lower_bound = 0;  // UTF-8 bytes of the changed cells
  std::size_t cells = 0;        // changed cells
  double microseconds = 0;      // time of the present
};

// A display that renders for a terminal type and remembers the cost of
// the last picture.
class CountingDisplay final : public host::Display {
 public:
  explicit CountingDisplay(host::TerminalCaps caps)
      : renderer_(std::move(caps), [this](std::string_view out) { bytes_ += out.size(); }) {
    shown_.fill(0);
    for (std::size_t i = 0; i < shown_.size(); i += 2) {
      shown_[i] = ' ';
      shown_[i + 1] = 0x07;
    }
  }

  void present(const host::Frame& frame) override {
    Measure m;
    for (std::size_t i = 0; i < host::VIDEO_BYTES; i += 2) {
      if (frame.cells[i] != shown_[i] || frame.cells[i + 1] != shown_[i + 1]) {
        ++m.cells;
        std::string glyph;
        host::cp437_append_glyph_utf8(glyph, frame.cells[i]);
        m.lower_bound += glyph.size();
      }
    }
    bytes_ = 0;
    const auto start = Clock::now();
    renderer_.present(frame);
    m.microseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    m.bytes = bytes_;
    std::copy(frame.cells.begin(), frame.cells.end(), shown_.begin());
    last = m;
  }
  int colours() const override { return renderer_.colours(); }
  host::DisplaySize size() const override { return renderer_.size(); }
  void resize(host::DisplaySize size) override {
    renderer_.resize(size);
    // Everything counts as changed: the terminal shows nothing we know of.
    shown_.fill(0xFF);
  }
  void suspend() override {}
  void resume() override {}

  Measure last;

 private:
  host::TerminalRenderer renderer_;
  std::array<uint8_t, host::VIDEO_BYTES> shown_{};
  std::size_t bytes_ = 0;
};

void report(const char* what, const Measure& m) {
  std::printf("%-44s %6zu bytes  %5zu cells  lower bound %6zu bytes  ratio %5.2f  %7.1f us\n", what,
              m.bytes, m.cells, m.lower_bound,
              m.lower_bound ? static_cast<double>(m.bytes) / static_cast<double>(m.lower_bound) : 0.0,
              m.microseconds);
}

host::TerminalCaps caps_for(const char* term) {
  if (auto caps = host::TerminalCaps::from_terminfo(term)) return *caps;
  std::fprintf(stderr, "terminal type %s unknown, using the built-in ANSI set\n", term);
  return host::TerminalCaps::ansi();
}

// (a) and (b): the launcher itself, keys from a script.
void launcher_frames(const char* term) {
  CountingDisplay display(caps_for(term));
  host::set_display(&display);
  std::vector<Measure> frames;
  const std::vector<uint16_t> keys = {'2', '0', '0'};  // milling sub-menu, back, end
  std::size_t next = 0;
  cnc::keyboard_set_key_source([&] {
    frames.push_back(display.last);
    if (next == keys.size()) return false;
    cnc::key_put(keys[next++]);
    return true;
  });
  char name[] = "lobby";
  char* argv[] = {name, nullptr};
  const int status = lobby::run(1, argv, false);
  cnc::keyboard_set_key_source(nullptr);
  host::set_display(nullptr);
  if (status != 0 || frames.size() < 3) {
    std::fprintf(stderr, "the launcher did not run through (status %d, %zu frames)\n", status, frames.size());
    std::exit(1);
  }
  report("(a) main menu on a blank screen", frames[0]);
  report("(b) key 2: main menu -> milling sub-menu", frames[1]);
  report("(b) key 0: sub-menu -> main menu", frames[2]);
}

// (c) and (d): a log window as the converter and the setup program use it.
void log_window_frames(const char* term) {
  CountingDisplay display(caps_for(term));
  host::set_display(&display);
  cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT);
  cnc::windows_start();
  cnc::Window log = cnc::window_create(2, 4, 77, 20, 15, 1, 0);
  cnc::window_frame(log);
  for (int row = 1; row < 16; ++row) {
    cnc::window_write(log, 2, row, "N" + std::to_string(row * 10) + " G01 X12.500 Y-3.250 Z0.000 F200");
  }
  host::video_present();

  // Scroll the inside of the frame by one row and write the new line.
  cnc::window_delete_line(log, 1);
  cnc::window_insert_line(log, 15);
  cnc::window_frame(log);
  cnc::window_write(log, 2, 15, "N160 G02 X20.000 Y-3.250 I3.750 J0.000");
  host::video_present();
  report("(c) log window scrolls by one row", display.last);

  display.resize({100, 30});
  host::video_present();
  report("(d) full redraw after a resize", display.last);

  cnc::windows_end();
  cnc::screen_close(1);
  host::set_display(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* demo = argc > 1 ? argv[1] : DEMO_DIR;
  const char* term = argc > 2 ? argv[2] : "xterm-256color";
  if (chdir(demo) != 0) {
    std::perror(demo);
    return 1;
  }
  std::printf("terminal type %s, demo installation %s\n", term, demo);
  launcher_frames(term);
  log_window_frames(term);
  return 0;
}
