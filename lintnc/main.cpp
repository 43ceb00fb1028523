// lintnc: the program converter of the CNC training suite, which rewrites
// an NC program into the number format of a particular control.
#include <cstdio>

#include "lintnc.h"

int main(int argc, char** argv) {
  if (lintnc::is_batch_command(argc, argv)) return lintnc::run_batch(argc, argv, stderr);
  lintnc::run(argc, argv, true);
}
