// lobby: the launcher of the CNC training suite.
#include <cstdlib>

#include "lobby.h"

int main(int argc, char** argv) { std::exit(lobby::run(argc, argv, true)); }
