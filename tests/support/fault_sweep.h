// A change of files tried with every file operation of a kind failing in
// turn, and with the process stopping dead at each in turn, as a machine
// that loses power would: after each try the test looks at what the files
// hold.
//
// The change arms the faults itself (arm()), at the moment its counting is
// to begin: a whole program run resets the file layer's faults at its
// start, and only the part after its setup is to be swept. The number of
// calls a clean change makes is found by stopping at call 1, 2, ... until
// the change runs to its end.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/fault.h"

namespace testing_support {

struct FaultStep {
  host::FaultOp op;
  int n;          // the n-th call of op from arm() on
  bool stopped;   // the process stopped there (else the call failed)
  std::string name() const {
    static const char* const names[] = {"create", "write", "flush", "rename", "remove"};
    return std::string(stopped ? "stop at " : "fail at ") + names[static_cast<int>(op)] + " " +
           std::to_string(n);
  }
};

struct FaultSweep {
  // Puts the starting files in place before each try.
  std::function<void()> prepare;
  // Makes the change, calling arm() where the faults are to start; its
  // result (0 done).
  std::function<int(const std::function<void()>& arm)> run;
  // What the files must hold after a try: result is the change's, or -1
  // after a stop. ran_through: the fault came after the change's last call.
  std::function<void(const FaultStep& step, int result, bool ran_through)> check;
};

// Sweeps the change over every call of each operation. Returns how many
// calls of each the change made (in the order given).
inline std::vector<int> sweep_faults(const FaultSweep& s,
                                     std::initializer_list<host::FaultOp> ops = {host::FaultOp::write,
                                                                                 host::FaultOp::flush,
                                                                                 host::FaultOp::rename}) {
  std::vector<int> calls;
  for (const host::FaultOp op : ops) {
    int last = 0;
    // Stops: in a child, which ends with 99 at the stop, 0 at the end.
    for (int n = 1; n < 10000; ++n) {
      const FaultStep step{op, n, true};
      SCOPED_TRACE(step.name());
      s.prepare();
      const pid_t pid = fork();
      if (pid == 0) {
        s.run([&] {
          host::fault_clear();
          host::fault_at(op, n, host::FaultAction::stop);
        });
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status)) << "the child did not exit";
      const bool ran_through = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!ran_through) {
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 99);
      }
      s.check(step, -1, ran_through);
      if (ran_through || !WIFEXITED(status)) {
        last = n - 1;
        break;
      }
    }
    calls.push_back(last);
    // Failures, in this process.
    for (int n = 1; n <= last; ++n) {
      const FaultStep step{op, n, false};
      SCOPED_TRACE(step.name());
      s.prepare();
      const int result = s.run([&] {
        host::fault_clear();
        host::fault_at(op, n, host::FaultAction::fail);
      });
      host::fault_clear();
      s.check(step, result, false);
    }
  }
  return calls;
}

}  // namespace testing_support
