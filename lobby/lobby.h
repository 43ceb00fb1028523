// The launcher (lobby): finds out which machine families are configured,
// opens its facilities from the first family's hardware component, shows
// the message for the return code of the module that has just ended, and
// offers the start menu from which the user starts a module.
//
// Starting a module replaces the launcher (run_module); the module starts
// the launcher again when it ends, so every return goes through a fresh
// start and the launcher keeps no state between module runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"

namespace lobby {

// The machine families in menu order, with their configuration files and
// the number of INFO words each needs.
struct Family {
  const char* file;
  int words;
};
inline constexpr std::array<Family, 4> FAMILIES{{
    {"dnc.knf", 3},      // turning
    {"fnc.knf", 3},      // milling
    {"snc.knf", 3},      // grinding
    {"drafter.knf", 2},  // drawing input (CAD)
}};

// What the configuration files say: a bit per configured family and the
// INFO words of each (empty for a family that is not configured).
struct Families {
  unsigned mask = 0;
  std::array<std::vector<std::string>, 4> info;
  bool configured(int index) const { return (mask & (1u << index)) != 0; }
  // The base name of the launcher's own configuration file (the hardware
  // component): the last INFO word of the first configured family.
  std::string hardware_base() const;
};
Families probe_families();

// The return code handed over on the command line: the number, or nothing
// when no message is to be shown (no argument, an empty one, one starting
// with 0x7F, one that is not a number, 0, or a number that is negative or
// beyond 16 bits).
std::optional<int> parse_return_code(const char* argument);
// The text (group, index) of the message for a return code.
using cnc::TextRef;
TextRef return_code_message(int code);

// The text shown on standard output when the launcher cannot start.
inline constexpr const char* FATAL_MESSAGE =
    "\nKonfigurationsfehler oder Sprachdatei nicht gefunden\n";

// The exit status when the terminal cannot show the screen (TERM unset, or
// a type that cannot move the cursor); the launcher says so on standard
// output. Every module hands that case over to the launcher.
inline constexpr int EXIT_NO_SCREEN = 1;

// Runs the launcher with its command line. Returns the exit status when the
// launcher ends (key 0, or the fatal end); a module start does not return.
// With use_terminal the screen is shown on the controlling terminal.
int run(int argc, char** argv, bool use_terminal);

}  // namespace lobby
