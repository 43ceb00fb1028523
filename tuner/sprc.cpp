// sprc project ascii_file spr_file
//
// Compiles one language source into the language file of one project. An
// ascii_file of "-" reads the source from standard input. On success it
// prints nothing; on failure it prints the compiler's message for the
// result, filled with the source name as given, and the error detail (the
// number and text of the source line it stopped at, when it read one), one
// line each, on standard error, and exits with the result code.
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "langcomp.h"

int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: sprc project ascii_file spr_file\n"
      "Compiles the language source ascii_file (\"-\": standard input) into the\n"
      "language file spr_file of one project: the groups whose PROJECTS or\n"
      "NOT_PROJECTS list takes the project in. The build makes the language\n"
      "files of the demo installation with it, for example\n"
      "  sprc VUVIZI zebtext.de vuvizi.spr\n"
      "(the setup program uses the same compiler). It prints nothing and\n"
      "exits with 0 on success; on failure it prints the error and the\n"
      "source line it stopped at on standard error and exits with the\n"
      "compiler's result code, 23 for a wrong command line.\n");
  if (argc != 4) {
    std::fprintf(stderr, "%s\n", cnc::language_compiler_message(cnc::LC_USAGE, "sprc").c_str());
    return cnc::LC_USAGE;
  }
  std::optional<std::string_view> source;
  if (std::strcmp(argv[2], "-") != 0) source = argv[2];
  std::string detail;
  int r = cnc::compile_language_source(source, argv[3], argv[1], &detail,
                                       std::numeric_limits<size_t>::max());
  if (r != cnc::LC_OK) {
    std::string message = cnc::language_compiler_message(r, argv[2]);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    // Line 0: the compiler stopped before it read a line, so there is none
    // to show (the source could not be opened, or was empty).
    if (detail != "0: ") {
      std::fwrite(detail.data(), 1, detail.size(), stderr);
      std::fputc('\n', stderr);
    }
  }
  return r;
}
