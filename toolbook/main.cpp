// toolbook: the tool book of the CNC training suite, which keeps the tools
// of the milling tool file.

#include "common/command_line.h"
#include "common/startup.h"
#include "toolbook.h"

int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: toolbook STARTER RETURN_CODE\n"
      "The tool book of the CNC training suite: browses, adds, changes and\n"
      "deletes the tools of the milling tool file (fraeser.wzd in the directory\n"
      "that WZDIR of fnc.knf names). The launcher starts it (module 25) in the\n"
      "installation directory as\n"
      "  toolbook lobby 0\n"
      "Its arguments are not used: it always reads fnc.knf. When it ends it\n"
      "starts the launcher, or the milling simulation, with its return code.\n");
  cnc::keyboard_on_failure(cnc::exit_without_keys);
  toolbook::run(argc, argv, true);
}
