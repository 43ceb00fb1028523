// The window manager and the frame screen.
#pragma once

namespace cnc {

void windows_start();
// Frees every window without touching the screen.
void windows_end();
// The full-screen background window. True when it could be opened.
bool frame_open();
void frame_close();

}  // namespace cnc
