// examtag: the exam tagger of the CNC training suite, which marks the NC
// words of a program the candidates are to fill in.

#include "common/command_line.h"
#include "common/startup.h"
#include "examtag.h"

int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: examtag STARTER CONFIG_FILE\n"
      "The exam tagger of the CNC training suite: shows an NC program, lets the\n"
      "user mark the words whose values the candidates are to fill in, saves\n"
      "the marks with the program and writes the exam sheet (.EXM) beside it.\n"
      "The launcher starts it in the installation directory, for turning\n"
      "(module 14) and milling (module 24):\n"
      "  examtag lobby dnc.knf\n"
      "  examtag lobby fnc.knf\n"
      "STARTER is the program that started it (not used); CONFIG_FILE is the\n"
      "machine family's configuration file (a name starting with \"d\" is\n"
      "turning). When it ends it starts the launcher with its return code.\n");
  cnc::keyboard_on_failure(cnc::exit_without_keys);
  examtag::run(argc, argv, true);
}
