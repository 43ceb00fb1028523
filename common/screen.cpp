// The screen driver. Only the text driver exists in these programs; the
// terminal backend that shows it arrives with the window manager.
#include "common/screen.h"

namespace cnc {

int screen_open(int, int driver_code) { return driver_code == SCREEN_DRIVER_TEXT ? 0 : 1; }

void screen_close(int) {}

}  // namespace cnc
