/*
 * Lets the user stretch a rectangle with the cursor keys until it looks right on the screen, and
 * stores its height divided by its width as RATIO. proportion_measurement is the whole course: it
 * takes the previous ratio, switches to graphics, runs the key loop of proportion_measure,
 * switches back and only then writes the component file and the loaded configuration. The box is
 * drawn in XOR mode, so drawing it again at the same place removes it. A negative value stands for
 * no measurement inside this code; the caller gets 0 instead.
 */
#include "proportion.h"

#include <charconv>
#include <cmath>

#include "common/config.h"
#include "common/graphics.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/messages.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "page.h"
#include "page_texts.h"
#include "screen_mode.h"
#include "video_texts.h"

namespace tuner {

using namespace cnc;

namespace {

// The shifted cursor keys.
constexpr uint16_t KEY_SHIFT_UP = 206, KEY_SHIFT_RIGHT = 208, KEY_SHIFT_DOWN = 209, KEY_SHIFT_LEFT = 211;
// The keys do not shrink a side below this, which also keeps the divisor in proportion_of above
// zero.
constexpr int SMALLEST_SIDE = 3;
constexpr int MEASURE_COLOUR = 3;
// Narrower grids leave the help lines out.
constexpr int HELP_COLUMNS = 77;

}  // namespace

// With largest_x 639 and largest_y 479 the corner is at 127, 95, the width is 42 and the limits
// are 383 and 287. The box grows right and down from its fixed corner; at full width it ends at
// 127 + 383 - 1 = 509, still on the screen.
ProportionBox proportion_box(int largest_x, int largest_y, double previous) {
  ProportionBox b;
  b.x = largest_x / 5;
  b.y = largest_y / 5;
  b.width = b.x / 3;
  b.height = static_cast<int>(std::lround(b.width * previous));
  b.max_width = 3 * largest_x / 5;
  b.max_height = 3 * largest_y / 5;
  return b;
}

// A size key at its limit changes nothing but still returns true; false means only that the key is
// not a size key.
bool proportion_key(ProportionBox& b, uint16_t key) {
  switch (key) {
    case KEY_RIGHT: case KEY_SHIFT_RIGHT:
      if (b.width < b.max_width) ++b.width;
      return true;
    case KEY_LEFT: case KEY_SHIFT_LEFT:
      if (b.width > SMALLEST_SIDE) --b.width;
      return true;
    case KEY_UP: case KEY_SHIFT_UP:
      if (b.height < b.max_height) ++b.height;
      return true;
    case KEY_DOWN: case KEY_SHIFT_DOWN:
      if (b.height > SMALLEST_SIDE) --b.height;
      return true;
    default:
      return false;
  }
}

double proportion_of(const ProportionBox& b) {
  if (b.width <= 0) return 0;
  const double p = static_cast<double>(b.height) / b.width;
  // Rounds to seven decimals: 53 / 42 = 1.26190476... becomes 1.2619048.
  return std::trunc(p * 10000000.0 + 0.5) / 10000000.0;
}

// from_chars does not skip white space, hence the loop before it. Text after the number is
// ignored; an empty, unreadable or out-of-range ratio gives 1.0, which starts the box as a square.
double previous_proportion(std::string_view ratio) {
  size_t at = 0;
  while (at < ratio.size() && is_white(ratio[at])) ++at;
  double value = 0;
  const auto r = std::from_chars(ratio.data() + at, ratio.data() + ratio.size(), value, std::chars_format::general);
  if (r.ec != std::errc() || value < PROPORTION_LOW || value > PROPORTION_HIGH) return 1.0;
  return value;
}

std::string ratio_text(double& proportion) {
  // Written as a negated range so that NaN, which fails every comparison, is turned into 0 as
  // well.
  if (!(proportion >= PROPORTION_LOW && proportion <= PROPORTION_HIGH)) {
    proportion = 0;
    return "";
  }
  // "%lf" as the C locale writes it, whatever the locale.
  char buffer[32];
  // Six decimals are kept, so 1.2619048 is stored as "1.261905". to_chars writes no ending zero,
  // so the string is built from the end pointer.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, proportion, std::chars_format::fixed, 6);
  return std::string(buffer, r.ptr);
}

void proportion_draw(const ProportionBox& b) {
  // Both edges belong to the box: x 127 and width 42 cover columns 127 to 168.
  const int right = b.x + b.width - 1;
  const int bottom = b.y + b.height - 1;
  graphics_set_write_mode(WRITE_XOR);
  graphics_move_to(b.x, b.y);
  graphics_hline_to(right);
  graphics_move_to(b.x, bottom);
  graphics_hline_to(right);
  // The sides without the corners the rows drew.
  if (bottom - b.y >= 2) {
    // In XOR mode a corner drawn by both a row and a side would vanish, so the sides run from one
    // below the top to one above the bottom.
    graphics_move_to(b.x, b.y + 1);
    graphics_vline_to(bottom - 1);
    graphics_move_to(right, b.y + 1);
    graphics_vline_to(bottom - 1);
  }
}

double proportion_measure(double previous) {
  graphics_clear();
  graphics_set_colour(MEASURE_COLOUR);
  const DisplayInfo& info = *graphics_info();
  if (info.largest_column + 1 >= HELP_COLUMNS) {
    message_line(TEXT_MEASURE_HELP, info.largest_row - 1);
    message_line(TEXT_HINT_EDIT, info.largest_row);
  }
  ProportionBox box = proportion_box(info.largest_x, info.largest_y, previous);
  proportion_draw(box);
  for (;;) {
    const uint16_t key = key_wait();
    if (key == KEY_ENTER) return proportion_of(box);
    // KEY_NONE ends the measurement like Esc. The result is -1 because 0 is a value proportion_of
    // can return.
    if (key == KEY_ESCAPE || key == KEY_NONE) return -1;
    // The key changes a copy, as the old box is still needed to erase its outline. At a limit both
    // are equal, and the two draws cancel out to the same picture.
    ProportionBox next = box;
    if (!proportion_key(next, key)) continue;
    proportion_draw(box);
    proportion_draw(next);
    box = next;
  }
}

double proportion_measurement(Session& s, std::string_view component_file) {
  const double previous = previous_proportion(config_value("RATIO"));
  double proportion = -1;
  const SwitchResult opened = screen_mode_switch(s, SCREEN_GRAPHICS);
  if (opened == SwitchResult::failed) run_module(MODULE_LAUNCHER, RC_VIDEO);
  // Graphics that cannot be shown (the switch said why) measure nothing.
  if (opened == SwitchResult::done) proportion = proportion_measure(previous);
  // Back to text with the component open, as the page menu has it; after a
  // switch that failed this does nothing.
  const SwitchResult back = screen_mode_switch(s, SCREEN_COMPONENT_OPEN, component_file);
  if (back == SwitchResult::failed) run_module(MODULE_LAUNCHER, RC_VIDEO);
  // Tested only after the switch back, so a cancelled measurement also returns to text mode with
  // the component open.
  if (proportion < 0) return 0;
  // An out-of-range measurement becomes 0 with an empty text; that empty RATIO is written, and the
  // function returns 0.
  const std::string text = ratio_text(proportion);
  if (file_write_key(component_file, "RATIO", text) != 0) {
    page_tell(TEXT_NOT_WRITTEN, TEXT_HINT_ANY_KEY);
    return 0;
  }
  // The loaded configuration changes only after the file has been written, so a failed write
  // leaves the old ratio in use.
  config_set("RATIO", text, 1);
  return proportion;
}

}  // namespace tuner
