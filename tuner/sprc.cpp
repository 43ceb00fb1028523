// sprc project ascii_file spr_file
//
// Compiles one language source into the language file of one project. An
// ascii_file of "-" reads the source from standard input. On success it
// prints nothing; on failure it prints the compiler's message for the
// result, filled with the source name as given, and the error detail, one
// line each, on standard error, and exits with the result code.
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "langcomp.h"

int main(int argc, char** argv) {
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
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
  }
  return r;
}
