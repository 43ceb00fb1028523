// The texts of the tool book's language file that it shows, by name.
#pragma once

#include <cstdint>

#include "common/language.h"

namespace toolbook {

using cnc::TextRef;

// Headings: the program's (row 2), the menu screen's and the commands'
// (row 5).
inline constexpr TextRef TEXT_PROGRAM_TITLE{83, 6};
inline constexpr TextRef TEXT_MENU_HEADING{83, 7};
inline constexpr TextRef TEXT_HEADING_BROWSE{81, 1};
inline constexpr TextRef TEXT_HEADING_ADD{81, 2};
inline constexpr TextRef TEXT_HEADING_CHANGE{81, 3};
inline constexpr TextRef TEXT_HEADING_DELETE{81, 4};

// Key hints (row 23).
inline constexpr TextRef TEXT_HINT_ANY_KEY{2, 1};
inline constexpr TextRef TEXT_HINT_CONFIRM{2, 2};  // Enter or Esc
inline constexpr TextRef TEXT_HINT_FORM{2, 3};     // while a number or a tool is typed
inline constexpr TextRef TEXT_HINT_BROWSE{83, 5};

// Questions and what was done (row 22).
inline constexpr TextRef TEXT_STORE_QUESTION{83, 2};
inline constexpr TextRef TEXT_DELETE_QUESTION{83, 3};
inline constexpr TextRef TEXT_TOOL_ADDED{83, 1};
inline constexpr TextRef TEXT_TOOL_CHANGED{2, 5};
inline constexpr TextRef TEXT_TOOL_DELETED{83, 4};

// What went wrong (row 22): a number that may not be used, one that is
// taken, one that is not in the file, a tool file that cannot be written,
// and one that another workstation keeps locked. The tool check's messages
// are the texts of the same group that tool_validate names.
inline constexpr int16_t TOOL_CHECK_TEXTS = 82;
inline constexpr TextRef TEXT_NUMBER_RESERVED{82, 1};
inline constexpr TextRef TEXT_NUMBER_TAKEN{82, 2};
inline constexpr TextRef TEXT_NUMBER_ABSENT{82, 8};
inline constexpr TextRef TEXT_FILE_NOT_WRITTEN{82, 11};
inline constexpr TextRef TEXT_FILE_BUSY{82, 12};

}  // namespace toolbook
