// The screen-proportion measurement of the video page: on the graphics
// screen a rectangle that the user shapes with the cursor keys until it
// looks square; its height over its width is how much taller than wide a
// pixel of this screen looks, kept as RATIO in the hardware component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session.h"

namespace tuner {

// Proportions outside this range are no measurement.
inline constexpr double PROPORTION_LOW = 0.2;
inline constexpr double PROPORTION_HIGH = 5.0;

// The rectangle, in screen pixels: the top-left corner, width and height
// (pixels covered), and the limits the keys keep them in.
struct ProportionBox {
  int x = 0, y = 0;
  int width = 0, height = 0;
  int max_width = 0, max_height = 0;
};

// The starting rectangle on a screen of largest_x by largest_y for the
// previous proportion (RATIO when it lies in range, else 1.0).
ProportionBox proportion_box(int largest_x, int largest_y, double previous);
// Applies a key of the measurement (the cursor keys, shifted or not);
// false for any other key.
bool proportion_key(ProportionBox& box, uint16_t key);
// height / width rounded to 7 decimals.
double proportion_of(const ProportionBox& box);
// RATIO's value as stored: a number written "%lf" when it lies in range.
double previous_proportion(std::string_view ratio);
// The text RATIO is written with: "%lf" of the proportion, or empty (and
// the proportion 0) outside the range.
std::string ratio_text(double& proportion);
// Draws the rectangle's outline in exclusive-or, each pixel once, so that
// drawing it again takes it away.
void proportion_draw(const ProportionBox& box);

// The measurement on the open graphics screen: clear it, colour 3, the
// help lines when the grid is wide enough, the rectangle, the keys until
// Enter (the proportion, 0 when out of range) or Esc (-1).
double proportion_measure(double previous);

// The whole measurement from the video page: graphics on, the
// measurement, RATIO written into the component file and set in the
// store, and back to text with the component open. The proportion, or 0
// when nothing was written (Esc, out of range, graphics not available, a
// write that failed).
double proportion_measurement(Session& s, std::string_view component_file);

}  // namespace tuner
