// The program converter (lintnc): rewrites an NC program into the number
// format of the control that the format definition (FORMATPFAD) describes.
// At start it reads the format definition and compiles the syntax
// definition (SYNTAXPFAD); its menu chooses the source program (1), the
// target program (2), converts (CONT) or leaves (ESC). The source lines and
// the written lines scroll through two log windows while it converts.
//
// Besides its module command line (argv[2] the family's configuration
// file, as the launcher starts it) it has a batch form for converting
// programs without the screen:
//
//   lintnc --batch [--unknown=drop|stop] [--overflow=cut|stop] [--lf] FORMAT_FILE SOURCE TARGET
//
// An unknown address, and a word that is text, leaves the word out (drop,
// the default) or stops; a value too long for its format stops (the
// default) or is cut. What a dialog would have asked goes to standard
// error, one line each. Target lines end with CRLF (--lf: LF). SOURCE "-"
// is standard input, TARGET "-" standard output; an existing target is
// replaced. Exit status: 0 the whole program was converted, 1 stopped by
// such an answer or at a 0x1A byte before the end of the source, 2 the
// source cannot be read (or holds a line too long), 3 the target cannot be
// created or written, 4 a wrong command line, a format definition that
// cannot be read, or source and target that are one file.
//
// Texts: group 120 of its language file, the file selection's group 103,
// and 20/1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lintnc {

inline constexpr int16_t MODULE_TURNING = 13;
inline constexpr int16_t MODULE_MILLING = 23;
inline constexpr const char* LANGUAGE_BASE = "lintnc";

// Texts of group 120.
inline constexpr int16_t TEXTS = 120;
inline constexpr int16_t TEXT_TITLE = 150;
inline constexpr int16_t TEXT_SELECT_PROMPT = 151;
inline constexpr int16_t TEXT_NO_FILES = 153;
inline constexpr int16_t TEXT_SAME_FILES = 154;
inline constexpr int16_t TEXT_MENU_TITLE = 155;
inline constexpr int16_t TEXT_MENU_SOURCE = 156;
inline constexpr int16_t TEXT_MENU_TARGET = 157;
inline constexpr int16_t TEXT_MENU_CONVERT = 158;
inline constexpr int16_t TEXT_MENU_LEAVE = 159;
inline constexpr int16_t TEXT_KEY_PROMPT = 160;
inline constexpr int16_t TEXT_OVERFLOW_TITLE = 161;
inline constexpr int16_t TEXT_OVERFLOW_CONT = 162;
inline constexpr int16_t TEXT_STOP = 163;
inline constexpr int16_t TEXT_OVERFLOW = 164;
inline constexpr int16_t TEXT_UNKNOWN_CONT = 165;
inline constexpr int16_t TEXT_UNKNOWN = 166;
inline constexpr int16_t TEXT_END = 168;
inline constexpr int16_t TEXT_SOURCE = 169;
inline constexpr int16_t TEXT_LINE = 170;
inline constexpr int16_t TEXT_TARGET = 171;
inline constexpr int16_t TEXT_WRITE_FAILED = 172;
inline constexpr int16_t TEXT_READ_FAILED = 173;
inline constexpr int16_t TEXT_NO_TARGET = 174;
inline constexpr int16_t TEXT_REPLACE = 175;    // "%s" the target's name
inline constexpr int16_t TEXT_TEXT_WORD = 179;  // "%s" the word

// Menu keys.
inline constexpr uint16_t KEY_SOURCE = '1';
inline constexpr uint16_t KEY_TARGET = '2';
inline constexpr uint16_t KEY_CONT = 11;
inline constexpr uint16_t KEY_ESC = 27;

// Whether the command line is the batch form.
bool is_batch_command(int argc, char** argv);
// Runs the batch form; the exit status. Messages go to err.
int run_batch(int argc, char** argv, std::FILE* err);

// Runs the program converter with its module command line. Never returns:
// it ends by starting the launcher.
[[noreturn]] void run(int argc, char** argv, bool use_terminal);

}  // namespace lintnc
