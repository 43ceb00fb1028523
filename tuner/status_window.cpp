// The status window's layout follows the configuration sets: a row for
// every machine family with a set under the column headings, then the
// drawing-input family; the drawing family alone has a layout of its own.
#include "status_window.h"

#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "tuner_texts.h"

namespace tuner {
namespace {

constexpr cnc::Colours WINDOW_COLOURS{15, 0, 0};
constexpr cnc::Colours NAME_COLOURS{4, 15, cnc::STYLE_INVERSE};
// The rightmost cells start at column 41 and are 10 wide, so they end at column 50, the last of
// the 51 columns.
constexpr int WINDOW_WIDTH = 51;

std::string text(TextRef ref) { return cnc::language_text(ref); }
// The family number is itself the text index; the column headings take indexes 4 to 6 of the same
// group.
std::string label(int family) { return cnc::language_text(FAMILY_LABELS, static_cast<int16_t>(family)); }

}  // namespace

// Rows are handed out only to families that have a set, two apart: with sets for families 0 and 2
// they stand on rows 2 and 4. With no set at all no cell is added and last_row stays -1, which
// status_window_show takes as nothing to show.
StatusLayout status_layout(const Session& s) {
  StatusLayout layout;
  auto add = [&](int x, int y, std::string t, int width, bool name) {
    layout.cells.push_back(StatusCell{x, y, std::move(t), width, name});
    layout.last_row = std::max(layout.last_row, y);
  };
  if (s.any_machine_set()) {
    add(21, 0, text(TEXT_HEADING_MACHINE), 10, false);
    add(31, 0, text(TEXT_HEADING_CONTROL), 10, false);
    add(41, 0, text(TEXT_HEADING_HARDWARE), 10, false);
    int row = 0;
    for (int family = 0; family < DRAWING_FAMILY; ++family) {
      if (!s.has_set(family)) continue;
      row += 2;
      const std::vector<std::string> names = family_names(s, family);
      add(0, row, label(family), 20, false);
      add(21, row, names[0], 8, true);
      add(31, row, names[1], 8, true);
      add(41, row, names[2], 8, true);
    }
    // This family has two names instead of three, so the first stands at column 25 between the
    // headings and the second under the hardware heading at 41.
    if (s.has_set(DRAWING_FAMILY)) {
      row += 2;
      const std::vector<std::string> names = family_names(s, DRAWING_FAMILY);
      add(0, row, label(DRAWING_FAMILY), 20, false);
      add(25, row, names[0], 8, true);
      add(41, row, names[1], 8, true);
    }
  } else if (s.has_set(DRAWING_FAMILY)) {
    const std::vector<std::string> names = family_names(s, DRAWING_FAMILY);
    add(0, 0, label(DRAWING_FAMILY), 20, false);
    add(31, 0, names[0], 8, true);
    add(0, 2, text(TEXT_HEADING_HARDWARE), 20, false);
    add(31, 2, names[1], 8, true);
  }
  return layout;
}

// On a grid with largest column 79 and row 24, last_row 4 gives x = 14 and y = 7. Division
// truncates toward zero, so a largest column of 50 still gives x = 0, an exact fit, while 49 gives
// -1 and false.
bool status_rectangle(int last_row, int largest_column, int largest_row, int& x, int& y) {
  x = (largest_column - WINDOW_WIDTH) / 2;
  y = (largest_row - last_row - 6) / 2;
  return x >= 0 && y >= 0;
}

int status_window_show(Session& s) {
  const StatusLayout layout = status_layout(s);
  if (layout.last_row < 0) return cnc::RC_START_FAILED;
  if (!s.status) {
    const cnc::ScreenLimits limits = cnc::screen_limits();
    int x = 0, y = 0;
    if (!status_rectangle(layout.last_row, limits.largest_column, limits.largest_row, x, y)) {
      return cnc::RC_START_FAILED;
    }
    s.status.reset(cnc::window_create(x, y, x + WINDOW_WIDTH - 1, y + layout.last_row, WINDOW_COLOURS.foreground,
                                      WINDOW_COLOURS.background, WINDOW_COLOURS.style));
    if (!s.status) return cnc::RC_NO_MEMORY;
  } else {
    cnc::window_show(s.status.get());
  }
  cnc::Window w = s.status.get();
  for (const StatusCell& cell : layout.cells) {
    const cnc::Colours& c = cell.name ? NAME_COLOURS : WINDOW_COLOURS;
    cnc::window_set_colours(w, c.foreground, c.background, c.style);
    cnc::window_write(w, cell.x, cell.y, cell.text, cell.width);
  }
  // Each layout ends with a name cell, so without this the window would be left in the name
  // colours.
  cnc::window_set_colours(w, WINDOW_COLOURS.foreground, WINDOW_COLOURS.background, WINDOW_COLOURS.style);
  return 0;
}

// The handle stays in s.status, which is how the next status_window_show knows to reuse the
// window.
void status_window_hide(Session& s) { cnc::window_hide(s.status.get()); }

}  // namespace tuner
