// Fault injection for tests: make a chosen file operation fail, or stop the
// process there as a power cut would, to prove that files survive it.
#pragma once

namespace host {

enum class FaultOp {
  create,  // opening a file for writing
  write,   // File::write (each call)
  flush,   // File::flush and File::sync (each call)
  rename,  // rename / replace
  remove,
  count_,
};

enum class FaultAction {
  fail,  // the operation reports an error (ENOSPC, EIO, EACCES ...)
  stop,  // the process ends at once with _exit(99), nothing more reaches the disk
};

// The n-th call of op from now on (1 = the next one) takes the action.
// A fail reports the error given, or the operation's usual one when 0.
void fault_at(FaultOp op, int n, FaultAction action = FaultAction::fail, int error = 0);
// Forget every planned fault and reset the counters.
void fault_clear();
// Calls of op seen since the last fault_clear.
int fault_calls(FaultOp op);

// Used by the file layer: counts the call and tells whether it must fail.
bool fault_hit(FaultOp op);
// The error a planned fail of op reports (fallback when none was given).
int fault_error(FaultOp op, int fallback);

}  // namespace host
