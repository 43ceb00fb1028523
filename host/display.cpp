/*
 * Chooses the display in use and provides one in memory for running without a terminal. The
 * headless display keeps a copy of the last frame presented and counts the frames, so its contents
 * can be read back as text. The active display also decides whether typed keys are kept.
 */
#include "host/display.h"

#include <algorithm>

#include "host/cp437.h"

namespace host {
namespace {

// Not owned: whoever sets a display must reset it before destroying it. Null selects the headless
// one.
Display* g_active = nullptr;

std::string& notice_text() {
  // "The terminal is too small: 80 x 25 cells needed, it has %d x %d.",
  // with no-break spaces (0xFF) inside the sizes.
  static std::string text =
      "Das Terminal ist zu klein: 80\xffx\xff" "25 Zeichen n\x94tig, es hat %d\xffx\xff%d.";
  return text;
}

}  // namespace

HeadlessDisplay::HeadlessDisplay() { clear(); }

void HeadlessDisplay::clear() {
  // Cells are pairs of bytes, the character first and its attribute second.
  for (std::size_t i = 0; i < VIDEO_BYTES; i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = 0x07;
  }
  cursor_x_ = cursor_y_ = 0;
  cursor_ = CursorShape::underline;
  monochrome_ = false;
  blink_ = true;
  presents_ = 0;
}

void HeadlessDisplay::present(const Frame& frame) {
  std::copy(frame.cells.begin(), frame.cells.end(), cells_.begin());
  cursor_x_ = frame.cursor_x;
  cursor_y_ = frame.cursor_y;
  cursor_ = frame.cursor;
  monochrome_ = frame.monochrome;
  blink_ = frame.blink;
  ++presents_;
}

std::string HeadlessDisplay::row_text(int y, int x1, int x2) const {
  std::string out;
  for (int x = x1; x <= x2; ++x) out += static_cast<char>(character(x, y));
  return out;
}

std::string HeadlessDisplay::row_utf8(int y, int x1, int x2) const {
  std::string out;
  for (int x = x1; x <= x2; ++x) cp437_append_glyph_utf8(out, character(x, y));
  return out;
}

HeadlessDisplay& headless_display() {
  static HeadlessDisplay display;
  return display;
}

Display& active_display() { return g_active ? *g_active : headless_display(); }

void set_display(Display* display) { g_active = display; }

// While the terminal is too small, every key but Escape is removed; otherwise the list stays as it
// is.
void drop_keys_typed_blind(std::vector<TerminalKey>& keys) {
  if (!active_display().too_small()) return;
  const TerminalKey escape = TerminalKey::scan_bytes({scan::kEsc, scan::kEsc | scan::kBreak});
  std::erase_if(keys, [&](const TerminalKey& key) { return key != escape; });
}

// The text is copied, which can invalidate a view that small_terminal_notice() returned earlier.
void set_small_terminal_notice(std::string_view cp437_text) { notice_text() = cp437_text; }
std::string_view small_terminal_notice() { return notice_text(); }

}  // namespace host
