// The controlling terminal as the PC keyboard: read in the event loop,
// decoded, and handed up as finished keys.
//
// terminal_keys_open() takes the terminal (terminal.h) for the keyboard:
// it asks for the extended key reports, watches the terminal in the event
// loop and puts it into raw mode at once, so that keys typed before the
// first wait are neither echoed nor held back for a line end. Whenever the
// program waits (terminal_keys_wait), what the terminal sent is read,
// decoded (TerminalKeyReader) and kept until terminal_keys_take() hands it
// up; keys typed while the screen cannot be seen are dropped then, the Esc
// key excepted (drop_keys_typed_blind, display.h). A lone Esc is told from
// the start of a sequence by the decoder's delay, which the wait keeps.
//
// When the terminal goes away (a hang-up, a read that fails, readiness
// without bytes again and again), it is no longer watched and is given
// back, and the wait says so; the caller decides what becomes of the
// program.
#pragma once

#include <string_view>
#include <vector>

#include "host/terminal_input.h"

namespace host {

// Takes the controlling terminal for the keyboard; false when there is
// none to take (terminal_open fails), and nothing is watched then. The
// decoder starts afresh either way.
bool terminal_keys_open();
// Gives it up: no longer watched, the extended key reports turned off, the
// terminal_open of terminal_keys_open ended. The decoder starts afresh.
void terminal_keys_close();
// The terminal is open for the keyboard (also after it has gone away,
// until terminal_keys_close).
bool terminal_keys_is_open();

// Takes the terminal over again when it was given back meanwhile (a stop
// and a continuation): keys must arrive raw. Nothing when it has gone away.
void terminal_keys_resume();

enum class KeysWait : uint8_t {
  waited,               // something happened, or the decoder's delay ended
  nothing_to_wait_for,  // no watched descriptor and no delay: it would never end
  terminal_gone,        // the terminal went away during the wait
};
// Waits in the event loop (event_loop.h) for the terminal and every other
// watched descriptor, at most until the decoder must decide about bytes it
// holds, and resolves them then.
KeysWait terminal_keys_wait();

// The keys read and decoded since the last call, in order.
std::vector<TerminalKey> terminal_keys_take();

// A key was taken by the program: readiness without bytes counts afresh.
void terminal_keys_key_taken();

// A key from another keyboard the user can see while typing (the graphics
// window, raster_window.h): kept for terminal_keys_take as it is.
void terminal_keys_put(TerminalKey key);

// Bytes decoded as if they had been read from the terminal now, for tests.
void terminal_keys_feed(std::string_view bytes);

}  // namespace host
