// A machine that loses power in the middle of a change: the body runs in a
// child process that stops dead at the n-th call of a file operation.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "host/fault.h"

namespace testing_support {

// Runs body in a child process. The child's exit status: what body ended
// it with (a planned stop ends it with 99), 0 when body returned; -1 when
// the child did not exit.
inline int run_in_child(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's exit status: 99 when the stop came, 0 when the body ran to
// its end; -1 when the child did not exit.
inline int run_stopped(host::FaultOp op, int n, const std::function<void()>& body) {
  return run_in_child([&] {
    host::fault_clear();
    host::fault_at(op, n, host::FaultAction::stop);
    body();
  });
}

}  // namespace testing_support
