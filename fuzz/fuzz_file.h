// Fuzz targets hand their input to readers that take a file name: this
// writes the input to a file in a directory of the process's own.
//
// The directory is made by mkdtemp under $TMPDIR (else /tmp): a name no
// one can guess, mode 0700, so no other user can read the inputs or plant
// a link in it. Targets may rewrite or remove the input file and put
// further files beside it (fuzz_temp_path); whatever the directory holds
// goes with it.
//
// The directory is removed when the process ends, however it ends. An
// ordinary exit (the replay driver; libFuzzer after -max_total_time or
// -runs) removes it at once, from an atexit handler. libFuzzer's other
// ends skip atexit (_Exit after a crash, a timeout or Ctrl-C), and a signal
// can end the process anywhere: for those a small remover process, forked
// before main while the process still has one thread, waits on a pipe
// whose other end only the fuzzer holds. The pipe reads end of file when
// the fuzzer is gone, whatever ended it, and the remover then removes the
// directory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz_file_detail {

// Plain bytes, never destroyed: the atexit handler can still read them
// after the static objects have gone.
struct WorkDir {
  char path[4096];
  pid_t owner;
};
inline WorkDir work_dir = {};

[[noreturn]] inline void fail(const char* what, const char* path) {
  std::fprintf(stderr, "fuzz harness: %s %s: %s\n", what, path, std::strerror(errno));
  std::abort();
}

inline void remove_work_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(work_dir.path, ignored);
}

// Removes the directory at exit, but only in the process that made it:
// a child that a target forks and that ends by exit leaves it alone.
inline void remove_at_exit() {
  if (getpid() == work_dir.owner) remove_work_dir();
}

// The remover: waits until the fuzzer's end of the pipe is closed, then
// removes the directory.
[[noreturn]] inline void run_remover(int read_end) {
  // Out of the terminal's process group, so that Ctrl-C ends the fuzzer,
  // which libFuzzer then reports, and not this process before its work;
  // and holding no output that a reader of the fuzzer's output waits on.
  setsid();
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  // Nothing is ever written to the pipe: only its end is waited for.
  for (;;) {
    char byte;
    const ssize_t n = read(read_end, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  remove_work_dir();
  _exit(0);
}

inline bool make_work_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cncfuzz.XXXXXX";
  if (pattern.size() >= sizeof work_dir.path) {
    errno = ENAMETOOLONG;
    fail("cannot make a directory in", tmp);
  }
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make the directory", pattern.c_str());
  std::memcpy(work_dir.path, pattern.c_str(), pattern.size() + 1);
  work_dir.owner = getpid();
  std::atexit(remove_at_exit);

  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) fail("cannot make the remover's pipe for", work_dir.path);
  const pid_t remover = fork();
  if (remover < 0) fail("cannot start the remover of", work_dir.path);
  if (remover == 0) {
    close(pipe_ends[1]);
    run_remover(pipe_ends[0]);
  }
  // The write end stays open, unused, until the process ends.
  close(pipe_ends[0]);
  return true;
}

// Before main: the process has one thread yet, so the remover can be
// forked safely.
inline const bool work_dir_made = make_work_dir();

}  // namespace fuzz_file_detail

// The process's own directory.
inline std::string fuzz_work_dir() { return fuzz_file_detail::work_dir.path; }

// The file that fuzz_write_input writes.
inline const std::string& fuzz_input_path() {
  static const std::string path = fuzz_work_dir() + "/input.in";
  return path;
}

// A further file of the target's own beside the input: the input's name
// followed by suffix (".fmt", ".out", ...).
inline std::string fuzz_temp_path(std::string_view suffix) {
  return fuzz_input_path() + std::string(suffix);
}

// Writes the input to fuzz_input_path() (never through a link put there)
// and returns that path. A harness that cannot write its input aborts: it
// would fuzz nothing.
inline const std::string& fuzz_write_input(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input_path();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fuzz_file_detail::fail("cannot write the input to", path.c_str());
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fuzz_file_detail::fail("cannot write the input to", path.c_str());
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) fuzz_file_detail::fail("cannot write the input to", path.c_str());
  return path;
}
