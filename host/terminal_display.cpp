#include "terminal_display.h"

#include <cstdlib>

#include "host/terminal.h"

namespace host {
namespace {

DisplaySize current_terminal_size() {
  DisplaySize size;
  int columns = 0, rows = 0;
  if (terminal_size(columns, rows)) size = {columns, rows};
  return size;
}

// Never destroyed: the terminal may be given back from exit handlers and
// signal handlers after static destructors have run.
TerminalDisplay* g_terminal_display = nullptr;

}  // namespace

TerminalDisplay::TerminalDisplay(TerminalCaps caps)
    : renderer_(std::move(caps), [](std::string_view bytes) { terminal_write(bytes); },
                current_terminal_size()) {
  terminal_set_sequences(TerminalPart::display, renderer_.enter_sequence(), renderer_.leave_sequence());
}

TerminalDisplay::~TerminalDisplay() { terminal_set_sequences(TerminalPart::display, {}, {}); }

void TerminalDisplay::present(const Frame& frame) {
  TerminalEvents events = terminal_take_events();
  if (events.resized) renderer_.resize(current_terminal_size());
  if (events.continued) renderer_.invalidate();
  if (!terminal_active()) terminal_activate();
  if (!terminal_active()) return;
  if (terminal_activations() != activation_seen_) {
    activation_seen_ = terminal_activations();
    renderer_.invalidate();
  }
  renderer_.present(frame);
}

bool TerminalDisplay::too_small() const {
  DisplaySize size = renderer_.size();
  int columns = 0, rows = 0;
  if (terminal_size(columns, rows)) size = {columns, rows};
  return size.columns < VIDEO_COLUMNS || size.rows < VIDEO_ROWS;
}

void TerminalDisplay::suspend() { terminal_deactivate(); }

void TerminalDisplay::resume() {
  terminal_activate();
  renderer_.invalidate();
}

bool open_terminal_display() {
  if (g_terminal_display != nullptr) return true;
  if (!terminal_open()) return false;
  const char* term = std::getenv("TERM");
  std::optional<TerminalCaps> caps;
  if (term != nullptr && *term != '\0') caps = TerminalCaps::from_terminfo(term);
  g_terminal_display = new TerminalDisplay(caps ? std::move(*caps) : TerminalCaps::ansi());
  // A colour adapter also for a terminal without colours: the attributes
  // keep every colour, and the renderer shows each highlight in reverse,
  // bold or underline. A monochrome adapter would make most of them alike.
  uint16_t equipment = bios_equipment_word() & ~EQUIPMENT_VIDEO_MASK;
  set_bios_equipment_word(equipment | EQUIPMENT_VIDEO_COLOUR_80);
  set_display(g_terminal_display);
  terminal_activate();
  return true;
}

void close_terminal_display() {
  if (g_terminal_display == nullptr) return;
  if (&active_display() == g_terminal_display) set_display(nullptr);
  terminal_deactivate();
  delete g_terminal_display;
  g_terminal_display = nullptr;
  terminal_close();
}

bool terminal_display_is_open() { return g_terminal_display != nullptr; }

}  // namespace host
