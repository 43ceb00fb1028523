// The one place where the program waits: for the terminal, for the serial
// devices, for the end of a short delay.
//
// On the PC the keyboard and the serial ports raised interrupts whose
// routines put key codes into the key buffer while the program looped on
// it. Here the program waits in event_loop_wait(), which polls every
// descriptor registered with event_loop_add_fd() and runs the handler of
// each one that is ready: the interrupt routines, run at a safe point. There
// are no threads, and a program waiting for a key uses no processor time.
//
// The terminal's wake-up descriptor (terminal.h) is watched as well while
// it exists: after a resize or a continuation the screen is presented again
// (video.h), so the picture is redrawn while the program waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace host {

// What a watched descriptor was found ready for. Both may hold at once:
// bytes still to be read from a line that has hung up.
struct Readiness {
  bool readable = false;  // there is something to read
  bool hung_up = false;   // the other end is gone, or the descriptor failed
  bool operator==(const Readiness&) const = default;
};

// Called when the descriptor is ready.
using FdHandler = std::function<void(Readiness ready)>;

// Watches fd for input. A descriptor added again gets the new handler.
// Handlers may add and remove descriptors, their own included.
void event_loop_add_fd(int fd, FdHandler handler);
// Stops watching fd; nothing when it is not watched.
void event_loop_remove_fd(int fd);
bool event_loop_watches(int fd);
// Descriptors watched (the terminal's wake-up descriptor is not counted).
std::size_t event_loop_fd_count();

// Waits until a watched descriptor is ready or the timeout has passed
// (nullopt: no limit) and runs the handlers of the ready descriptors.
// Returns how many handlers ran: 0 after a time-out, a wake-up of the
// terminal or a signal. Returns -1 at once when there is nothing to wait
// for: no descriptor and no time-out (the wait would never end).
int event_loop_wait(std::optional<std::chrono::milliseconds> timeout);

}  // namespace host
