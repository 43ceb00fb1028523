// lobby: the launcher of the CNC training suite.
#include <cstdlib>

#include "common/command_line.h"
#include "common/startup.h"
#include "lobby.h"

// Answers help and version requests before the screen is in use, then passes the command line to
// run, whose result becomes the exit status.
int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: lobby [STARTER RETURN_CODE]\n"
      "The launcher of the CNC training suite: shows the start menu of the\n"
      "installation in the current directory and starts the module chosen,\n"
      "which takes its place. Every module starts it again when it ends, as\n"
      "  lobby STARTER RETURN_CODE\n"
      "STARTER is the program name of the module that ended (not used),\n"
      "RETURN_CODE its return code; the launcher first shows the message for\n"
      "a code other than 0. Key 0 in the main menu ends it.\n");
  // Registered ahead of run so that a keyboard failure inside it already finds this handler.
  cnc::keyboard_on_failure(cnc::exit_without_keys);
  // The exit is reached only when run returns, on key 0 or a fatal end; starting a module replaces
  // the process instead.
  std::exit(lobby::run(argc, argv, true));
}
