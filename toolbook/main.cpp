// toolbook: the tool book of the CNC training suite, which keeps the tools
// of the milling tool file.
#include "toolbook.h"

int main(int argc, char** argv) { toolbook::run(argc, argv, true); }
