// The state of one run of the setup program, in one place: the component
// lists, the families' configuration sets, the current hardware, the access
// state, the screen mode and what start-up read from the hardware
// component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "access.h"
#include "common/windows.h"
#include "components.h"

namespace tuner {

// What the screen shows.
enum ScreenMode : int16_t {
  SCREEN_NONE = -1,
  SCREEN_COMPONENT_OPEN = 0,  // text mode, a component open as configuration file
  SCREEN_TEXT = 1,            // text mode, nothing open
  SCREEN_GRAPHICS = 2,
};

inline constexpr const char* DEFAULT_MASK_DIRECTORY = ".\\masken\\";

struct Session {
  ComponentLists lists;
  ConfigurationSets sets;
  int current_hardware = -1;  // index into the hardware list
  AccessState access;
  int16_t screen_mode = SCREEN_NONE;
  std::string mask_directory = DEFAULT_MASK_DIRECTORY;
  // GRAFVIDEO of the current hardware component, as start-up read it
  // (empty when it has none).
  std::string graphics_video;
  // The starter program named on the command line, started again at the end.
  std::optional<std::string> starter;
  // The status window, made at the first pass of the main loop.
  cnc::WindowHandle status;

  ComponentList& list(Kind kind) { return lists[static_cast<size_t>(kind)]; }
  const ComponentList& list(Kind kind) const { return lists[static_cast<size_t>(kind)]; }
  bool has_set(int family) const { return sets[static_cast<size_t>(family)].present; }
  bool any_machine_set() const { return has_set(0) || has_set(1) || has_set(2); }
  bool any_set() const { return any_machine_set() || has_set(DRAWING_FAMILY); }
};

Session& session();
// A fresh session, for a new run (and for tests).
void session_reset();

// The hardware of the first machine family with a set, else the drawing
// family's; -1 when no family has one.
int current_hardware_of(const Session& s);
// The base names of a family's set.
std::vector<std::string> family_names(const Session& s, int family);
// Whether a family's set uses a component.
bool set_uses(const Session& s, int family, Kind kind, int index);
// Every family's set looked up again by name after a list changed (names:
// each family's base names before the change).
void relookup_sets(Session& s, const std::array<std::vector<std::string>, FAMILY_COUNT>& names,
                   const std::string& current_hardware_name);

}  // namespace tuner
