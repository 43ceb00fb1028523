// The texts of the setup program's own flow, by name. The pages name
// theirs in page_texts.h. Texts that come as an item of a menu are named
// by their group.
#pragma once

#include <cstdint>

#include "common/language.h"

namespace tuner {

using cnc::TextRef;

// The banner line on standard output at the start: the program's name and
// the word before the version.
inline constexpr TextRef TEXT_BANNER_NAME{125, 1};
inline constexpr TextRef TEXT_BANNER_VERSION{125, 2};

// The status window: the family labels (index = family), the column
// headings.
inline constexpr int16_t FAMILY_LABELS = 130;
inline constexpr TextRef TEXT_HEADING_MACHINE{130, 4};
inline constexpr TextRef TEXT_HEADING_CONTROL{130, 5};
inline constexpr TextRef TEXT_HEADING_HARDWARE{130, 6};

// Row 1 while a menu waits: the main menu's prompt and the others'. Row 16
// of a component menu names the kind: index KindInfo::name_index.
inline constexpr TextRef TEXT_MAIN_PROMPT{132, 20};
inline constexpr TextRef TEXT_MENU_PROMPT{132, 1};
inline constexpr int16_t KIND_NAMES = 132;

// The soft-key menus: item n is text n of the group.
inline constexpr int16_t MAIN_MENU = 141;
inline constexpr int16_t FAMILY_MENU = 142;
inline constexpr int16_t COMPONENT_MENU = 143;
inline constexpr int16_t DRAWING_MENU = 144;
inline constexpr int16_t YES_NO_MENU = 45;

// The question after an edit: text, component name, text, text.
inline constexpr TextRef TEXT_REGENERATE_1{45, 9};
inline constexpr TextRef TEXT_REGENERATE_2{45, 10};
inline constexpr TextRef TEXT_REGENERATE_3{45, 11};

// The page menu: the kind's title (group 41, index KindInfo::title_index),
// its items (group KindInfo::page_menu_group), the last two rows.
inline constexpr int16_t KIND_TITLES = 41;
inline constexpr TextRef TEXT_MENU_END{1, 1};
inline constexpr TextRef TEXT_MENU_CHOICE{1, 2};
inline constexpr TextRef TEXT_NO_PAGE_IN_THIS_EDITION{1, 200};

// Messages of the component work, row 21 (then a key).
inline constexpr TextRef TEXT_NOT_GENERATED{135, 1};         // %s: a configuration file not written
inline constexpr TextRef TEXT_COMPONENT_UNREADABLE{135, 2};  // %s: a component file cannot be read
inline constexpr TextRef TEXT_NAME_EXISTS{135, 3};           // %s: a component of that name exists
inline constexpr TextRef TEXT_NAME_INVALID{135, 4};          // the name is no DOS base name
inline constexpr TextRef TEXT_NOT_CREATED{135, 5};           // %s: the new file cannot be written
inline constexpr TextRef TEXT_ONLY_ONE{135, 6};              // the only component of its kind
inline constexpr TextRef TEXT_IN_USE{135, 7};                // used by a set, or the current hardware
inline constexpr TextRef TEXT_NOT_DELETED{135, 8};           // %s: the file cannot be deleted
inline constexpr TextRef TEXT_NOT_IN_LIST{135, 9};           // %s: no component of this kind
inline constexpr TextRef TEXT_NOT_AVAILABLE{135, 10};        // the page comes with a later edition
inline constexpr TextRef TEXT_NEW_NAME_PROMPT{135, 11};      // row 21 above the name field
inline constexpr TextRef TEXT_CHOOSE_TITLE{135, 12};         // the file selection: title
inline constexpr TextRef TEXT_TEMPLATE_TITLE{135, 13};       // the file selection of a template
inline constexpr TextRef TEXT_CHOOSE_HELP{135, 14};          // its help line
inline constexpr TextRef TEXT_GENERATED{135, 15};            // %s: written anew

// From the access part: changes need the password; the key hint.
inline constexpr TextRef TEXT_ACCESS_REFUSED{40, 15};
inline constexpr TextRef TEXT_ANY_KEY{2, 1};
// The graphics cannot be shown: its font file (%s) is missing or short;
// the terminal is smaller than the adapter's grid (%s: "80 x 30").
inline constexpr TextRef TEXT_GRAPHICS_NO_FONT{40, 20};
inline constexpr TextRef TEXT_GRAPHICS_TERMINAL_TOO_SMALL{40, 21};
// From the pages: a component lacks keys its pages need (%s: the file).
inline constexpr TextRef TEXT_KEYS_MISSING{40, 13};

}  // namespace tuner
