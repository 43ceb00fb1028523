// Where a graphics frame is shown; see raster_display.h.
#include "host/raster_display.h"

#include "host/display.h"
#include "host/raster_snapshot.h"
#include "host/raster_window.h"
#include "host/terminal.h"

namespace host {
namespace {

// Stands in for the terminal's text display while the terminal shows the
// raster: takes the text pictures without sending them, and draws the
// raster again when the terminal changed under it.
class TextHeldBack final : public Display {
 public:
  explicit TextHeldBack(Display& text) : text_(text) {}
  void present(const Frame&) override {
    const TerminalEvents events = terminal_take_events();
    if (!terminal_active()) terminal_activate();
    if (events.resized || events.continued || terminal_activations() != activations_) redraw_whole();
  }
  int colours() const override { return text_.colours(); }
  DisplaySize size() const override { return text_.size(); }
  void resize(DisplaySize size) override { text_.resize(size); }
  bool too_small() const override { return false; }
  void suspend() override { text_.suspend(); }
  void resume() override {
    text_.resume();
    redraw_whole();
  }

  Display& text() { return text_; }
  // The first frame on a cleared terminal; later ones change what differs.
  void show(const RasterFrame& frame) {
    const bool first = !last_.consistent();
    last_ = frame;
    if (first) {
      redraw_whole();
    } else {
      raster_terminal_show(last_);
    }
  }

 private:
  void redraw_whole() {
    activations_ = terminal_activations();
    if (!last_.consistent()) return;
    terminal_write("\x1b[0m\x1b[H\x1b[2J");
    raster_terminal_forget();
    raster_terminal_show(last_);
  }

  Display& text_;
  RasterFrame last_;
  unsigned activations_ = 0;
};

RasterTarget g_target = RasterTarget::none;
TextHeldBack* g_held = nullptr;

}  // namespace

RasterTarget raster_display_begin(const std::string& title) {
  raster_display_end();
  if (raster_window_open(title)) {
    g_target = RasterTarget::window;
  } else if (terminal_display_is_open()) {
    g_held = new TextHeldBack(active_display());
    set_display(g_held);
    g_target = RasterTarget::terminal;
  }
  return g_target;
}

RasterTarget raster_display_target() { return g_target; }

RasterShown raster_display_show(const RasterFrame& frame) {
  switch (g_target) {
    case RasterTarget::window:
      if (!frame.consistent()) return RasterShown::no_terminal;
      raster_window_show(frame);
      return RasterShown::shown;
    case RasterTarget::terminal: {
      int columns = 0, rows = 0;
      if (terminal_size(columns, rows) && !raster_fits_terminal(frame, columns, rows))
        return RasterShown::too_small;
      g_held->show(frame);
      return RasterShown::shown;
    }
    case RasterTarget::none:
      break;
  }
  return RasterShown::no_terminal;
}

void raster_display_end() {
  if (g_target == RasterTarget::window) raster_window_close();
  if (g_held) {
    Display& text = g_held->text();
    set_display(&text);
    delete g_held;
    g_held = nullptr;
    // What the terminal shows is not the text screen: all of it again.
    text.resize(text.size());
    terminal_write("\x1b[0m\x1b[H\x1b[2J");
  }
  raster_snapshot_forget();
  raster_terminal_forget();
  g_target = RasterTarget::none;
}

}  // namespace host
