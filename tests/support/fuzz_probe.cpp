// A fuzz target for the tests of the fuzz harness: it writes its input with
// the harness, prints where the input went and the modes of that file and
// its directory, and then ends the way its input says, as a fuzzing run
// can end: "return" (the driver exits), "_Exit" (libFuzzer after a crash,
// a timeout or Ctrl-C), "abort", "kill" (a signal). "link" first puts a
// link in place of the input file, to $FUZZ_PROBE_LINK_TO, and writes the
// input again.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_file.h"

namespace {

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  const std::string dir = path.substr(0, path.rfind('/'));
  // A further file beside the input, as targets make them.
  const std::string beside = fuzz_input_path() + ".out";
  if (FILE* f = std::fopen(beside.c_str(), "wb")) std::fclose(f);
  std::printf("input %s\nfile mode %o\ndirectory mode %o\n", path.c_str(), mode_of(path), mode_of(dir));
  std::fflush(stdout);

  const std::string how(reinterpret_cast<const char*>(data), size);
  if (how == "_Exit") std::_Exit(0);
  if (how == "abort") std::abort();
  if (how == "kill") raise(SIGKILL);
  if (how == "link") {
    unlink(path.c_str());
    if (symlink(std::getenv("FUZZ_PROBE_LINK_TO"), path.c_str()) != 0) return 0;
    fuzz_write_input(data, size);
    std::printf("written through the link\n");
  }
  return 0;
}
