// examtag: the exam tagger of the CNC training suite, which marks the NC
// words of a program the candidates are to fill in.
#include "examtag.h"

int main(int argc, char** argv) { examtag::run(argc, argv, true); }
