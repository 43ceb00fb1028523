// The bell goes straight to the terminal: it is no cell of the screen, and
// the terminal sounds it wherever its cursor stands.
#include "host/bell.h"

#include "host/display.h"
#include "host/testing.h"
#include "host/terminal.h"

namespace host {
namespace {

unsigned g_bells = 0;

}  // namespace

void bell() {
  ++g_bells;
  if (terminal_display_is_open()) terminal_write("\a");
}

unsigned bells_rung() { return g_bells; }

void bell_reset_count() { g_bells = 0; }

}  // namespace host
