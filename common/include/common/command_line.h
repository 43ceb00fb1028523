// --help and --version, which every program of the suite answers before it
// starts up. Between modules argv[1] is always a program name, never an
// option, so the two words cannot be mistaken for the program chain's
// arguments.
#pragma once

#include <string_view>

namespace cnc {

// The suite's version, set by the build: the same in every program.
const char* suite_version();

// When argv[1] is "--help" or "--version": prints usage (a text of whole
// lines) followed by the lines of these two options, or the program's name and the suite's version on standard output
// and ends the process, with status 0, or 1 when the text cannot be
// written. Returns (and does nothing) otherwise.
void answer_help_and_version(int argc, char** argv, std::string_view usage);

}  // namespace cnc
