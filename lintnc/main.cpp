// lintnc: the program converter of the CNC training suite, which rewrites
// an NC program into the number format of a particular control.
#include <csignal>
#include <cstdio>

#include "lintnc.h"

int main(int argc, char** argv) {
  if (lintnc::is_batch_command(argc, argv)) {
    // Standard error read by a pipe that is closed early (`| head`) must
    // not end the conversion half-way: its lines are only reports.
    std::signal(SIGPIPE, SIG_IGN);
    return lintnc::run_batch(argc, argv, stderr);
  }
  lintnc::run(argc, argv, true);
}
