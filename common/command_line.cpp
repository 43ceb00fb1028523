#include "common/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef CNC_SUITE_VERSION
#error "the build gives the suite's version as CNC_SUITE_VERSION"
#endif

namespace cnc {
namespace {

// The program's name as it was started: the last part of argv[0], so that
// the stand-in answers with the module name it was started under.
std::string_view program_name(int argc, char** argv) {
  std::string_view path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? std::string_view("cnc") : path;
}

[[noreturn]] void print_and_exit(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A help that did not arrive (a full disk, a closed pipe) is a failure.
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  std::exit(written ? 0 : 1);
}

}  // namespace

const char* suite_version() { return CNC_SUITE_VERSION; }

void answer_help_and_version(int argc, char** argv, std::string_view usage) {
  if (argc < 2 || argv[1] == nullptr) return;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::string text(usage);
    text.append("  --help     show this help and exit\n"
                "  --version  show the version and exit\n");
    print_and_exit(text);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::string line(program_name(argc, argv));
    line.append(" (CNC training suite) ").append(suite_version()).append("\n");
    print_and_exit(line);
  }
}

}  // namespace cnc
