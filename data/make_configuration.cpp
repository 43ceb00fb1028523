// Generates a family's configuration file of the demo installation with
// the setup program's own generation: the lines of its component files in
// order, then the INFO line that names them. Run in the installation
// directory:
//
//   make_configuration CONFIG_FILE COMPONENT_FILE...
//
// Exit status 0 written, 1 a component cannot be read or the file cannot
// be written (the old file stays as it was), 2 a wrong command line.
#include <cstdio>
#include <string>
#include <vector>

#include "components.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_configuration CONFIG_FILE COMPONENT_FILE...\n", stderr);
    return 2;
  }
  std::vector<std::string> files;
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) {
    const std::string file = argv[i];
    files.push_back(file);
    names.push_back(file.substr(0, file.rfind('.')));
  }
  const tuner::GenerateResult result = tuner::generate_configuration(argv[1], files, names);
  switch (result.result) {
    case tuner::Generated::done: return 0;
    case tuner::Generated::component_unreadable:
      std::fprintf(stderr, "make_configuration: %s cannot be read\n", result.failed_component.c_str());
      return 1;
    case tuner::Generated::not_written:
      std::fprintf(stderr, "make_configuration: %s cannot be written\n", argv[1]);
      return 1;
  }
  return 1;
}
