// The exam tagger (examtag): the teacher chooses an NC program, moves from
// word to word and marks the words whose values the candidates are to fill
// in. A mark is bit 7 of the word's address letter, kept in the program
// file itself. Finishing saves the program and writes beside it the exam
// sheet (".EXM"): the program with the value after every marked letter
// left out.
//
// Texts: groups 102, 103, 110 and 115 of its language file (by name in
// examtag_texts.h), and 20/1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exam_sheet.h"
#include "host/critical_error.h"
#include "nctools/scanner.h"

namespace examtag {

inline constexpr int16_t MODULE_TURNING = 14;
inline constexpr int16_t MODULE_MILLING = 24;
inline constexpr const char* LANGUAGE_BASE = "examtag";

// Rows of the program window.
inline constexpr int PROGRAM_ROWS = 22;
// Window capacity of the program buffer.
inline constexpr int WINDOW_LINES = 90;

// Keys.
inline constexpr uint16_t KEY_NEXT_WORD = 9;
inline constexpr uint16_t KEY_NEXT_WORD_2 = 31;
inline constexpr uint16_t KEY_PREVIOUS_WORD = 16;
inline constexpr uint16_t KEY_PREVIOUS_WORD_2 = 30;
inline constexpr uint16_t KEY_MARK = 63;
inline constexpr uint16_t KEY_LINE_DOWN = 10;
inline constexpr uint16_t KEY_LINE_UP = 28;
inline constexpr uint16_t KEY_PAGE_UP = 15;
inline constexpr uint16_t KEY_PAGE_DOWN = 19;
inline constexpr uint16_t KEY_PREVIOUS_MARKED = 206;
inline constexpr uint16_t KEY_NEXT_MARKED = 209;
inline constexpr uint16_t KEY_FINISH = 27;
inline constexpr uint16_t KEY_LEAVE = 215;

// Whether the word the scanner found in line can be marked: not the block
// number (s0) nor a comment, nor a word whose block number follows glued
// to it ("G01N10", "/N10").
bool word_can_be_marked(std::string_view line, const nc::NcWord& word);

// Critical errors come from the host's file layer (see critical_error.h).
using host::CriticalError;
using host::ErrorDevice;
using host::ANSWER_FAIL;
using host::ANSWER_IGNORE;
using host::ANSWER_RETRY;
// The critical-error window: the device, the error and the offered
// answers; keys are read until one is the first letter of an offered
// answer (either case). The answer.
int critical_error_window(const CriticalError& error);
// The highest error code with a text of its own (110/code+1).
inline constexpr int LAST_ERROR_CODE = host::CRITICAL_DISK_FULL;

// Reads the colour table (EDCOLOR1..9, 15 when missing).
void read_colours();

// The viewer: chooses programs and lets the user mark them until the file
// selection is left and confirmed. 0, or -1 when a window cannot be made.
int viewer();

// Runs the exam tagger with its command line. Never returns: it ends by
// starting the launcher.
[[noreturn]] void run(int argc, char** argv, bool use_terminal);

}  // namespace examtag
