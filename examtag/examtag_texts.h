// The texts of the exam tagger's language file that it shows, by name.
#pragma once

#include <cstdint>

#include "common/language.h"

namespace examtag {

using cnc::TextRef;

// The viewer.
inline constexpr TextRef TEXT_SEARCHING_MARK{102, 42};  // while a marked line is looked for
inline constexpr TextRef TEXT_PROGRAM_EMPTY{102, 43};   // the chosen program has no lines
inline constexpr TextRef TEXT_PROGRAM_LABEL{115, 41};   // before the program's name in the title
inline constexpr TextRef TEXT_SAVING{115, 5};           // while the program and the sheet are written

// The file selection: its title and the hint below it, and the question
// when it is left.
inline constexpr TextRef TEXT_SELECT_TITLE{115, 10};
inline constexpr TextRef TEXT_SELECT_HINT{103, 2};
inline constexpr TextRef TEXT_QUIT_QUESTION{115, 11};

// What went wrong. "%s" stand for names and reasons as each says.
inline constexpr TextRef TEXT_CANNOT_OPEN{115, 12};
inline constexpr TextRef TEXT_CANNOT_SAVE{115, 13};
inline constexpr TextRef TEXT_NO_FORMAT{115, 14};           // %s the format definition
inline constexpr TextRef TEXT_SHEET_NOT_WRITTEN{115, 15};   // %s the sheet
inline constexpr TextRef TEXT_STORE_NOT_MADE{115, 16};      // %s the directory, %s the reason
inline constexpr TextRef TEXT_PROGRAM_NOT_OPENED{115, 17};  // %s the program, %s the reason
inline constexpr TextRef TEXT_PROGRAM_NOT_READ{115, 18};    // %s the program, %s the reason
inline constexpr TextRef TEXT_STORE_NOT_WRITTEN{115, 19};   // %s the reason
inline constexpr TextRef TEXT_NOT_A_PROGRAM_FILE{115, 20};  // %s the name
inline constexpr TextRef TEXT_PROGRAM_CHANGED{115, 21};     // %s the program
inline constexpr TextRef TEXT_PROGRAM_TOO_LARGE{115, 22};   // %s the program
inline constexpr TextRef TEXT_NOT_SAVED_BECAUSE{115, 23};   // %s the program, %s the reason

// The reasons the system gives.
inline constexpr TextRef TEXT_REASON_NO_ACCESS{115, 60};
inline constexpr TextRef TEXT_REASON_NOT_FOUND{115, 61};
inline constexpr TextRef TEXT_REASON_DISK_FULL{115, 62};
inline constexpr TextRef TEXT_REASON_READ_ONLY{115, 63};
inline constexpr TextRef TEXT_REASON_TOO_MANY_FILES{115, 64};
inline constexpr TextRef TEXT_REASON_IO_ERROR{115, 65};
inline constexpr TextRef TEXT_REASON_NO_MEMORY{115, 66};
inline constexpr TextRef TEXT_REASON_NOT_A_FILE{115, 67};
inline constexpr TextRef TEXT_REASON_NAME_TOO_LONG{115, 68};
inline constexpr TextRef TEXT_REASON_OTHER{115, 69};  // %d the error number

// The critical-error window: the error of code c is text c + 1 of the
// group; the device, and the three answers, whose first letters are their
// keys.
inline constexpr int16_t CRITICAL_ERROR_TEXTS = 110;
inline constexpr TextRef TEXT_DISK_ERROR{110, 20};  // followed by the drive letter
// Character devices, named by attribute bits 8, 4, 2 and 1 in turn.
inline constexpr TextRef TEXT_CLOCK_DEVICE_ERROR{110, 21};
inline constexpr TextRef TEXT_NULL_DEVICE_ERROR{110, 22};
inline constexpr TextRef TEXT_OUTPUT_DEVICE_ERROR{110, 23};
inline constexpr TextRef TEXT_INPUT_DEVICE_ERROR{110, 24};
inline constexpr TextRef TEXT_DEVICE_ERROR{110, 25};  // any other device
inline constexpr TextRef TEXT_ANSWER_IGNORE{110, 30};
inline constexpr TextRef TEXT_ANSWER_RETRY{110, 31};
inline constexpr TextRef TEXT_ANSWER_FAIL{110, 32};

}  // namespace examtag
