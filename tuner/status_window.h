// The status window: which components each configured family is built
// from, shown above the menus for the whole run.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace tuner {

// One text of the window: at (x, y) of the window, cut or padded to width;
// names in the name colours, labels and headings in the window's.
struct StatusCell {
  int x = 0;
  int y = 0;
  std::string text;
  int width = 0;
  bool name = false;
  bool operator==(const StatusCell&) const = default;
};
struct StatusLayout {
  std::vector<StatusCell> cells;
  int last_row = -1;  // -1: no family has a set, no window
};
StatusLayout status_layout(const Session& s);

// The window's rectangle for a layout on a grid of largest column and row:
// columns x..x+50, rows y..y+last_row; false when it does not fit.
bool status_rectangle(int last_row, int largest_column, int largest_row, int& x, int& y);

// Shows the status window: makes it the first time, shows it again later,
// and writes its texts. 0, or the return code: 101 it does not fit or no
// family has a set, 102 it cannot be made.
int status_window_show(Session& s);
// Takes it off the screen (kept for the next show).
void status_window_hide(Session& s);

}  // namespace tuner
