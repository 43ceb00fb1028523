// Replacements in the two states a program start can find their hidden
// temporaries in: stopped before the rename (a left-over that nobody holds)
// and still under way in another program (held by its writer).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/fault.h"
#include "host/file.h"
#include "host/replace_file.h"

namespace testing_support {

// Runs fn in a child process and gives its exit status, or -1 when it did
// not exit (a signal ended it).
template <class Fn>
int exit_status_of_child(Fn fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Replaces dos_path by contents in a child process that is stopped at the
// rename, so its temporary stays behind. The child's exit status: 99 when
// the stop was reached.
inline int replace_stopped_before_rename(const std::string& dos_path, const std::string& contents) {
  return exit_status_of_child([&] {
    host::fault_clear();
    host::fault_at(host::FaultOp::rename, 1, host::FaultAction::stop);
    host::ReplaceFile out(dos_path);
    if (!out.file().write(contents)) ::_exit(2);
    out.commit();
  });
}

// A replacement of dos_path under way in a child process for the lifetime
// of the object: once constructed, the child has written and flushed its
// temporary and holds it; the object's end ends the child.
class ReplaceUnderWay {
 public:
  ReplaceUnderWay(const std::string& dos_path, const std::string& contents) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      host::ReplaceFile out(dos_path);
      char byte = 1;
      if (!out.file().write(contents) || !out.file().flush() || ::write(ready[1], &byte, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    char byte = 0;
    started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~ReplaceUnderWay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ReplaceUnderWay(const ReplaceUnderWay&) = delete;
  ReplaceUnderWay& operator=(const ReplaceUnderWay&) = delete;

  // The child has its temporary written and held.
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace testing_support
