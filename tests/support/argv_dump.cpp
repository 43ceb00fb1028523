// Stands in for a program that another one replaces itself by: appends its
// argument vector and working directory to the file named by ARGV_DUMP_FILE
// (one item per line, a line "--" after each start) and exits with the code
// in ARGV_DUMP_EXIT (0 when unset).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <climits>

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGV_DUMP_FILE");
  if (out) {
    if (FILE* f = std::fopen(out, "a")) {
      char cwd[PATH_MAX];
      std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
      for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fprintf(f, "--\n");
      std::fclose(f);
    }
  }
  const char* code = std::getenv("ARGV_DUMP_EXIT");
  return code ? std::atoi(code) : 0;
}
