// The terminal's bell: the BEL character, as a PC beeped when a program
// wrote it to the screen.
#pragma once

namespace host {

// Rings the bell: writes BEL to the terminal while the terminal display is
// open (the headless display has no bell). Every ring is counted, shown or
// not, so tests can see it.
void bell();
// Bells rung since the start of the program (or, in tests, the last
// bell_reset_count of host/testing.h).
unsigned bells_rung();

}  // namespace host
