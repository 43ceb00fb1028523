// A change of files tried with every file operation of a kind failing in
// turn, and with the process stopping dead at each in turn, as a machine
// that loses power would: after each try the test looks at what the files
// hold.
//
// The change arms the faults itself (arm()), at the moment its counting is
// to begin: a whole program run resets the file layer's faults at its
// start, and only the part after its setup is to be swept. How many calls
// of each operation the change makes is counted in a clean run first
// (count_fault_calls), or by stopping at call 1, 2, ... until the change
// runs to its end (sweep_faults); each of those calls is then failed in
// turn, and stopped at in turn.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/fault.h"
#include "stop_child.h"

namespace testing_support {

inline const char* fault_op_name(host::FaultOp op) {
  static const char* const names[] = {"create", "write", "flush", "rename", "remove"};
  return names[static_cast<int>(op)];
}

using FaultOps = std::vector<host::FaultOp>;

// Every kind of call a rewrite of a file makes: creating the new file,
// writing, flushing and syncing it, renaming it over the old one.
inline const FaultOps FILE_CHANGE_OPS = {host::FaultOp::create, host::FaultOp::write, host::FaultOp::flush,
                                         host::FaultOp::rename};

struct FaultStep {
  host::FaultOp op;
  int n;          // the n-th call of op from arm() on
  bool stopped;   // the process stopped there (else the call failed)
  std::string name() const {
    return std::string(stopped ? "stop at " : "fail at ") + fault_op_name(op) + " " + std::to_string(n);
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

// A clean run of the change: its result, and how often it called each of
// the operations from arm() on (in the order given).
struct CleanRun {
  int result = 0;
  std::vector<int> calls;
};

inline CleanRun count_fault_calls(const FaultSweep& s, const FaultOps& ops) {
  s.prepare();
  host::fault_clear();
  CleanRun clean;
  clean.result = s.run([] { host::fault_clear(); });
  for (const host::FaultOp op : ops) clean.calls.push_back(host::fault_calls(op));
  host::fault_clear();
  return clean;
}

// Fails call 1 ... calls of op in turn, in this process.
inline void fail_each_call(const FaultSweep& s, host::FaultOp op, int calls) {
  for (int n = 1; n <= calls; ++n) {
    const FaultStep step{op, n, false};
    SCOPED_TRACE(step.name());
    s.prepare();
    host::fault_clear();
    const int result = s.run([&] {
      host::fault_clear();
      host::fault_at(op, n, host::FaultAction::fail);
    });
    host::fault_clear();
    s.check(step, result, false);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Stops at call 1, 2, ... of op in turn, each in a child that ends with
// 99 at the stop and with 0 when the change ran to its end. With the calls
// counted in a clean run, it must stop at each of them and run through at
// one call past the last; without, the stops go on until the change runs
// through (so a whole program run counts its calls itself, whatever it
// does with the file layer's faults at its end). Returns the calls the
// change made.
inline int stop_at_each_call(const FaultSweep& s, host::FaultOp op, std::optional<int> calls = std::nullopt) {
  const int last = calls ? *calls + 1 : 9999;
  for (int n = 1; n <= last; ++n) {
    const FaultStep step{op, n, true};
    SCOPED_TRACE(step.name());
    s.prepare();
    const int status = run_in_child([&] {
      s.run([&] {
        host::fault_clear();
        host::fault_at(op, n, host::FaultAction::stop);
      });
    });
    EXPECT_NE(status, -1) << "the child did not exit";
    if (calls) {
      EXPECT_EQ(status, n <= *calls ? 99 : 0);
    } else if (status != 0) {
      EXPECT_EQ(status, 99);
    }
    const bool ran_through = status == 0;
    s.check(step, -1, ran_through);
    // A fatal failure in a check ends the sweep, as it ends a test.
    if (::testing::Test::HasFatalFailure()) return n - 1;
    if (!calls && (ran_through || status == -1)) return n - 1;
  }
  return calls ? *calls : 0;
}

inline void fail_each_call(const FaultSweep& s, const FaultOps& ops, const std::vector<int>& calls) {
  for (size_t i = 0; i < ops.size() && !::testing::Test::HasFatalFailure(); ++i) {
    fail_each_call(s, ops[i], calls[i]);
  }
}
inline void stop_at_each_call(const FaultSweep& s, const FaultOps& ops, const std::vector<int>& calls) {
  for (size_t i = 0; i < ops.size() && !::testing::Test::HasFatalFailure(); ++i) {
    stop_at_each_call(s, ops[i], calls[i]);
  }
}

// Sweeps the change over every call of each operation, operation by
// operation: the stops, which count the calls, then the failures. Returns
// how many calls of each the change made (in the order given).
inline std::vector<int> sweep_faults(const FaultSweep& s,
                                     const FaultOps& ops = {host::FaultOp::write, host::FaultOp::flush,
                                                            host::FaultOp::rename}) {
  std::vector<int> calls;
  for (const host::FaultOp op : ops) {
    calls.push_back(stop_at_each_call(s, op));
    fail_each_call(s, op, calls.back());
  }
  return calls;
}

}  // namespace testing_support
