// The controlling terminal, shared by the terminal display and the
// terminal keyboard.
//
// The terminal is opened once (counted: each terminal_open needs a
// terminal_close), taken over with terminal_activate() and given back with
// terminal_deactivate(). Taking over puts it into raw mode and writes the
// enter sequences that each user registered; giving back writes their leave
// sequences (the keyboard's first, the display's last) and restores the
// terminal modes found at the first open.
//
// The terminal is given back on every way out of the program: a normal end
// (exit), before the process image is replaced (the before-exec hook of
// process.h), SIGINT, SIGTERM, SIGHUP and SIGQUIT, and the crash signals
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Signal handlers restore the
// terminal and then let the signal take its course with the handler that
// was there before (the default one: the process ends, with a core dump
// where the signal makes one). SIGTSTP gives the terminal back before the
// process stops; after SIGCONT the next terminal_activate() takes it over
// again.
//
// Raw mode: no echo, no line editing, no signal keys (Ctrl+C arrives as the
// byte 3), no flow control, CR stays CR (Enter arrives as 13), 8-bit bytes,
// no output processing. Reads never block (VMIN 0, VTIME 0): poll
// terminal_fd() for input first.
#pragma once

#include <string>
#include <string_view>

namespace host {

// What the terminal type named by TERM allows: every program of the suite
// needs a terminal that can move the cursor. A type that terminfo does not
// know counts as usable: it is taken for an ANSI terminal.
enum class TerminalType {
  usable,
  unset,           // TERM is not set, or empty
  cannot_address,  // its terminfo entry cannot move the cursor (dumb, a printer)
};
TerminalType terminal_type();
// The value of TERM, empty when it is not set.
std::string terminal_type_name();

// Opens the terminal at path, default the controlling terminal /dev/tty.
// false when it cannot be opened, is no terminal, or its type (TERM) is not
// usable: then nothing is sent to it. A further call while it is open only
// counts (path is ignored).
bool terminal_open(const char* path = nullptr);
// Ends one terminal_open; the last one gives the terminal back and closes it.
void terminal_close();
bool terminal_is_open();
// The terminal's file descriptor for reading and polling, -1 when closed.
int terminal_fd();

// The users of the terminal, in the order in which they take it over.
enum class TerminalPart : int { display = 0, input = 1 };

// The bytes a part sends when the terminal is taken over and when it is
// given back (each at most 512 bytes). When the terminal is active, the
// enter bytes are sent at once. Empty strings remove the part's bytes.
void terminal_set_sequences(TerminalPart part, std::string_view enter, std::string_view leave);

// Takes the terminal over: raw mode, then the enter bytes of every part.
// Nothing when it is already active or not open.
void terminal_activate();
// Gives the terminal back: the leave bytes of every part, input first, then
// the terminal modes as found. Nothing when it is not active. Safe to call
// from a signal handler.
void terminal_deactivate();
bool terminal_active();
// Counts every terminal_activate that took the terminal over: when it
// changed, what the terminal shows is unknown.
unsigned terminal_activations();

// The terminal's size in cells; false when the system does not know it.
bool terminal_size(int& columns, int& rows);

// Readable when something happened that the display must answer (a resize,
// a continuation after a stop); poll it next to terminal_fd(). The next
// video_present() answers it and drains it.
int terminal_wakeup_fd();

struct TerminalEvents {
  bool resized = false;
  bool continued = false;
};
// What happened since the last call; drains the wake-up descriptor.
TerminalEvents terminal_take_events();

// Writes all bytes to the terminal (one write where the system allows).
// false on an error.
bool terminal_write(std::string_view bytes);

}  // namespace host
