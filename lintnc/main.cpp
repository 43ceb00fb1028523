// lintnc: the program converter of the CNC training suite, which rewrites
// an NC program into the number format of a particular control.
#include <cstdio>

#include "common/command_line.h"
#include "common/startup.h"
#include "host/process.h"
#include "lintnc.h"

int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: lintnc STARTER CONFIG_FILE\n"
      "       lintnc --batch [OPTION]... FORMAT_FILE SOURCE TARGET\n"
      "The program converter of the CNC training suite: rewrites an NC program\n"
      "into the number format of a control, as the format definition of the\n"
      "machine's configuration describes it. The launcher starts it in the\n"
      "installation directory, for turning (module 13) and milling (module 23):\n"
      "  lintnc lobby dnc.knf\n"
      "  lintnc lobby fnc.knf\n"
      "STARTER is the program that started it (not used); CONFIG_FILE is the\n"
      "machine family's configuration file (a name starting with \"d\" is\n"
      "turning). When it ends it starts the launcher with its return code.\n"
      "With --batch it converts one program without the screen; without\n"
      "further arguments that form prints its own usage.\n");
  if (lintnc::is_batch_command(argc, argv)) {
    // Standard error read by a pipe that is closed early (`| head`) must
    // not end the conversion half-way: its lines are only reports.
    host::ignore_broken_pipes();
    return lintnc::run_batch(argc, argv, stderr);
  }
  cnc::keyboard_on_failure(cnc::exit_without_keys);
  lintnc::run(argc, argv, true);
}
