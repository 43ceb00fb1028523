// The setup program (tuner): builds every family's configuration file from
// component files, edits those components page by page, keeps the access
// password and the language of the installation in the current directory.
//
// It is module 51. It starts the starter program named on its command line
// again when it ends, else the launcher.
#pragma once

#include <string>
#include <string_view>

namespace tuner {

// The banner line on standard output at the start, after twelve line
// feeds: the two texts filled into the suite's line.
std::string banner_line(std::string_view name, std::string_view version);

// Runs the program with its command line. Returns only in tests (a module
// start or the error exit end the program); with use_terminal the screen
// is shown on the controlling terminal.
int run(int argc, char** argv, bool use_terminal);

}  // namespace tuner
