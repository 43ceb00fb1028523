// The start of the two NC tools, the program converter (lintnc) and the
// exam tagger (examtag), from the command line the launcher gives them:
//
//   PROGRAM STARTER CONFIG_FILE
//
// CONFIG_FILE is the machine family's configuration file: a name starting
// with "d" is turning (machine type 0, the tool's turning module), any other
// milling (machine type 1, its milling module). The start gives the tool's
// profile with the NC tools' library variant, reads the configuration file
// alone, takes the video mode from EDITVIDEO (the text driver when the value
// begins with "TEXT", in upper case; else a mode whose opening fails), runs
// the tool's own step, and then opens the other facilities
// (FACS_NC_PROGRAM) with the tool's language file.
//
// A start that fails takes the error exit to the launcher: 101 for too few
// arguments, 103 when the configuration file cannot be read or has no
// EDITVIDEO, and startup_return_code for a facility that does not open.
#pragma once

#include <cstdint>
#include <functional>

#include "common/startup.h"

namespace nc {

struct ToolStart {
  int16_t turning_module;     // the tool's module codes (13 and 23, 14 and 24)
  int16_t milling_module;
  const char* language_base;  // its language file, without extension
  // The program's profile; the start gives it with the NC tools' variant
  // whatever its variant says.
  cnc::ProgramProfile profile;
  // The tool's own step once its configuration is read, before the screen
  // is taken over and the language file is read (the converter reads its
  // definitions here: the syntax compiler's errors go to standard output,
  // which must not write over the screen). None when empty.
  std::function<void()> before_screen;
};

// Starts the tool; returns only when every facility is open.
void start_tool(int argc, char** argv, const ToolStart& tool);

}  // namespace nc
