// The texts of the video page, its adapter test and the screen-proportion
// measurement, by name.
#pragma once

#include "common/language.h"

namespace tuner {

using cnc::TextRef;

// The mask's captions are group 12.
inline constexpr int16_t VIDEO_PAGE_CAPTIONS = 12;
inline constexpr TextRef TEXT_ADJUST_CAPTION{12, 5};  // field 4's caption, left out without the offer

// Refusals on row 22.
inline constexpr TextRef TEXT_UNKNOWN_ADAPTER{43, 6};   // field 1: no adapter letter
inline constexpr TextRef TEXT_BAD_MODE{43, 7};          // field 2: not two hexadecimal digits
inline constexpr TextRef TEXT_ADJUST_NEEDS_MEASURE{43, 8};  // field 4 "1" with field 3 "0"

// The window for an adapter the program cannot test.
inline constexpr TextRef TEXT_UNTESTED_1{18, 11};
inline constexpr TextRef TEXT_UNTESTED_2{18, 12};
inline constexpr TextRef TEXT_UNTESTED_3{18, 13};

// The window when the adapter test finds another adapter: title, the chosen
// one (%s), three rows of explanation, the continue key (%s: the chosen
// one) and Enter (%s: the detected one) with Esc.
inline constexpr TextRef TEXT_MISMATCH_TITLE{49, 1};
inline constexpr TextRef TEXT_MISMATCH_CHOSEN{49, 2};
inline constexpr TextRef TEXT_MISMATCH_3{49, 3};
inline constexpr TextRef TEXT_MISMATCH_4{49, 4};
inline constexpr TextRef TEXT_MISMATCH_5{49, 5};
inline constexpr TextRef TEXT_MISMATCH_KEEP{49, 6};
inline constexpr TextRef TEXT_MISMATCH_TAKE{49, 7};

// The measurement's line above the key hint 2/3.
inline constexpr TextRef TEXT_MEASURE_HELP{43, 5};

}  // namespace tuner
