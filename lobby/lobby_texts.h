// The texts of the launcher's language file that it shows, by name. Texts
// that come as a row of a list are named by their group, with the rule
// that gives the index.
#pragma once

#include <cstdint>

#include "common/language.h"
#include "common/startup.h"

namespace lobby {

using cnc::TextRef;

// The last two rows of every menu: key 0 and the choice line.
inline constexpr TextRef TEXT_MENU_END{1, 1};
inline constexpr TextRef TEXT_MENU_CHOICE{1, 2};
// The key hint below a message.
inline constexpr TextRef TEXT_ANY_KEY{2, 1};

// The message for the return code of the module that has just ended: text
// code of group 60 for 1 to 99, text code - 100 of group 3 from 100 on.
inline constexpr int16_t RETURN_CODE_TEXTS = 60;
inline constexpr int16_t LARGE_RETURN_CODE_TEXTS = 3;
// Two of them the launcher shows for its own failures.
inline constexpr TextRef TEXT_NO_WINDOW{RETURN_CODE_TEXTS, 2};  // a menu window cannot be made
inline constexpr TextRef TEXT_TABLET_FAILED{RETURN_CODE_TEXTS, cnc::RC_TABLET};

// The main menu: the families (text family of group 130, 0 turning to 3
// drawing input), the column headings, what stands beside a family that is
// not set up, and choices 5, 6 and 7.
inline constexpr int16_t FAMILY_TEXTS = 130;
inline constexpr TextRef TEXT_COLUMN_MACHINE{130, 4};
inline constexpr TextRef TEXT_COLUMN_CONTROL{130, 5};
inline constexpr TextRef TEXT_NOT_SET_UP{61, 1};
inline constexpr TextRef TEXT_CHOICE_SETUP{61, 5};
inline constexpr TextRef TEXT_CHOICE_PROCESS{61, 3};
inline constexpr TextRef TEXT_CHOICE_EXTRA{61, 4};

// The sub-menus: choice i is text i of the menu's group (the turning menu
// shows texts 1 to 4 of the group of the milling menu, which has 5).
inline constexpr int16_t MACHINING_MENU_TEXTS = 62;
inline constexpr int16_t GRINDING_MENU_TEXTS = 63;
inline constexpr int16_t PROCESS_MENU_TEXTS = 66;
// Their headings.
inline constexpr TextRef TEXT_HEADING_PROCESS{64, 1};
inline constexpr TextRef TEXT_HEADING_TURNING{64, 2};
inline constexpr TextRef TEXT_HEADING_MILLING{64, 3};
inline constexpr TextRef TEXT_HEADING_GRINDING{64, 4};

// The notice that the turning tool file is missing: texts 1 to 8 of the
// group, one a row.
inline constexpr int16_t TOOL_FILE_NOTICE_TEXTS = 65;
inline constexpr int16_t TOOL_FILE_NOTICE_LINES = 8;

// On standard output, when the terminal cannot show the screen: the type
// TERM names (%s) cannot move the cursor, or TERM is not set.
inline constexpr TextRef TEXT_TERMINAL_WITHOUT_CURSOR{67, 1};
inline constexpr TextRef TEXT_TERMINAL_UNSET{67, 2};

}  // namespace lobby
