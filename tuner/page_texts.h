// The texts the page framework and the shared pages show, by name.
#pragma once

#include "common/language.h"

namespace tuner {

using cnc::TextRef;

// Row 22.
inline constexpr TextRef TEXT_VALUE_REFUSED{40, 1};     // a value breaks its page's rule
inline constexpr TextRef TEXT_PAGE_HELP{40, 10};        // help while a page is edited
inline constexpr TextRef TEXT_MASK_UNREADABLE{40, 11};  // a page's mask file cannot be read
inline constexpr TextRef TEXT_NOT_WRITTEN{40, 12};      // a file or directory cannot be written
inline constexpr TextRef TEXT_COMPONENT_KEYS{40, 13};   // %s: a component lacks keys its pages need
inline constexpr TextRef TEXT_COMPONENT_KEY{40, 14};    // %s: a component lacks a key of this page
inline constexpr TextRef TEXT_DRIVE_UNUSABLE{44, 1};    // %s: the drive of a path
inline constexpr TextRef TEXT_MAKE_DIRECTORY{44, 2};    // %s: a directory that does not exist

// Row 23.
inline constexpr TextRef TEXT_HINT_ANY_KEY{2, 1};
inline constexpr TextRef TEXT_HINT_CORRECT{2, 2};       // Esc leaves, another key corrects
inline constexpr TextRef TEXT_HINT_EDIT{2, 3};          // Enter accepts, Esc cancels
inline constexpr TextRef TEXT_HINT_KEPT{2, 4};          // any key, the old values stay
inline constexpr TextRef TEXT_HINT_MAKE_DIRECTORY{44, 3};  // Enter makes it, Esc leaves

}  // namespace tuner
