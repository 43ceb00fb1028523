// The setup program's soft-key menus below the main menu: the family
// menus, the component menus and the question after an edit; and what
// their items do with the components and the configuration files.
#pragma once

#include <optional>
#include <string>

#include "common/language.h"
#include "components.h"
#include "session.h"

namespace tuner {

using cnc::TextRef;

// The enable masks of the menus (bit n - 1 for item n).
uint16_t main_menu_mask(const Session& s);
inline constexpr uint16_t FAMILY_MENU_MASK = 0xBF;
inline constexpr uint16_t DRAWING_MENU_MASK = 0xAD;
inline constexpr uint16_t COMPONENT_MENU_MASK = 0x87;
inline constexpr uint16_t HARDWARE_MENU_MASK = 0xC7;  // from the main menu: with apply
inline constexpr uint16_t YES_NO_MASK = 0x81;

// A message on row 21 and the key hint on row 22; waits for a key.
void tell(const std::string& message);
void tell(TextRef text);

// Writes a family's configuration file anew from its set; a failure is
// told. True when written.
bool generate_family(Session& s, int family);
// Every family whose set uses the component: generated anew.
void regenerate_users(Session& s, Kind kind, int index);
// Whether any family's set uses the component.
bool component_in_use(const Session& s, Kind kind, int index);

// Why a component may not be deleted, or nothing.
std::optional<TextRef> delete_refusal(const Session& s, Kind kind, int index);

// The menus. family: 0..2 a machine family, DRAWING_FAMILY the drawing one.
void run_family_menu(Session& s, int family);
void run_component_menu(Session& s, Kind kind, bool from_main_menu);

// The question after an edit: whether the configuration files that use
// the component are to be generated anew. True for yes.
bool ask_regenerate(const std::string& base);

}  // namespace tuner
