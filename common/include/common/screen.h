// The screen driver.
#pragma once

namespace cnc {

constexpr int SCREEN_DRIVER_TEXT = 1;

// Opens the screen driver. 0 done; 1 for a driver code this program does
// not have.
int screen_open(int clear, int driver_code);
void screen_close(int clear);

}  // namespace cnc
