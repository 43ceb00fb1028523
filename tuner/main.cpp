// tuner: the setup program of the CNC training suite.
#include <cstdlib>

#include "common/command_line.h"
#include "common/graphics.h"
#include "common/startup.h"
#include "tuner.h"

int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: tuner [STARTER [RETURN_CODE]]\n"
      "The setup program of the CNC training suite, for the installation in\n"
      "the current directory: which machine, control and hardware component\n"
      "each machine family uses, the settings of each component page by\n"
      "page, the access password and the language. It generates each\n"
      "family's configuration file (dnc.knf, fnc.knf, snc.knf, drafter.knf)\n"
      "from its component files. The launcher starts it with key 5; when it\n"
      "ends it starts STARTER again, or the launcher.\n");
  // The setup program alone draws some pages in graphics.
  cnc::graphics_register_drivers();
  cnc::keyboard_on_failure(cnc::exit_without_keys);
  std::exit(tuner::run(argc, argv, true));
}
