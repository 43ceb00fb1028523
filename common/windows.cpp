// The window manager. Windows and the frame screen arrive with the screen
// layer; start-up can already open and close the facilities.
#include "common/windows.h"

namespace cnc {

void windows_start() {}

void windows_end() {}

bool frame_open() { return true; }

void frame_close() {}

}  // namespace cnc
