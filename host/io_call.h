// How the file layer makes its system calls: each one again after an
// interruption, and again after a critical error the user chose to retry;
// and the fault-injection hook of the tests, which fails an operation as
// the system would (see fault.h).
#pragma once

#include <cerrno>
#include <string>

#include "host/critical_error.h"
#include "host/fault.h"

namespace host {

// Whether a call that failed with error is to be made again: after an
// interruption (EINTR), and after a critical error the user chose to retry.
bool call_again(int error, Access access, const std::string& host_path);

// Makes a system call (one that returns a negative value with errno set on
// failure) until it succeeds or fails for good, as again(error) decides.
// The errno is taken before again runs, which may make calls of its own
// (the critical-error handler does). Returns the call's last result; error
// gets its errno, 0 on success.
template <typename Call, typename Again>
auto call_until_done(int& error, Call&& call, Again&& again) {
  for (;;) {
    const auto result = call();
    if (result >= 0) {
      error = 0;
      return result;
    }
    error = errno;
    if (!again(error)) return result;
  }
}

// A call of the file layer: again after an interruption and after a
// critical error the user chose to retry.
template <typename Call>
auto system_call(Access access, const std::string& host_path, int& error, Call&& call) {
  return call_until_done(error, call,
                         [&](int failed) { return call_again(failed, access, host_path); });
}

// The same, again only after an interruption: for calls whose failures no
// user can mend (a FIFO nobody reads is no drive that is not ready).
template <typename Call>
auto system_call_interrupted(int& error, Call&& call) {
  return call_until_done(error, call, [](int failed) { return failed == EINTR; });
}

// The fault hook: called once where operation op begins. The error a
// planned fault makes it fail with (its usual one unless the plan names
// another); 0 when the operation goes on.
int planned_fault(FaultOp op, int usual_error);

// The same, with the fault put to the user as a real failure of the
// operation is: retried while the user asks for it and the plan fails the
// next call too.
int planned_fault(FaultOp op, int usual_error, Access access, const std::string& host_path);

}  // namespace host
