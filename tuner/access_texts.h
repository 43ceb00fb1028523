// The texts the access password, the start page and the language page
// show, by name (the page framework's own are in page_texts.h).
#pragma once

#include "common/language.h"

namespace tuner {

inline constexpr cnc::TextRef TEXT_PASSWORD_WRONG{40, 3};        // row 20: another try
inline constexpr cnc::TextRef TEXT_LANGUAGE_BUILDING{40, 5};     // row 21 while the build runs
inline constexpr cnc::TextRef TEXT_NO_ACCESS{40, 15};            // a change needs the password
inline constexpr cnc::TextRef TEXT_PASSWORD_NOT_STORED{40, 16};  // the new password is not stored
inline constexpr cnc::TextRef TEXT_PASSWORD_UNREADABLE{40, 17};  // start-up: no stored password
inline constexpr cnc::TextRef TEXT_PASSWORD_PROMPT{40, 18};      // row 21: type the password
inline constexpr cnc::TextRef TEXT_PASSWORD_HINT{40, 19};        // row 22: typed blind, Enter, Esc
inline constexpr cnc::TextRef TEXT_REMOVE_PASSWORD{45, 20};      // question: field 1 left empty

}  // namespace tuner
