/*
 * Judges whether a failed call is repeated, and sends injected faults through the same judgement
 * as real ones.
 */
#include "io_call.h"

namespace host {

bool call_again(int error, Access access, const std::string& host_path) {
  // EINTR short-circuits, so no interruption reaches critical_error_retry.
  return error == EINTR || critical_error_retry(error, access, host_path);
}

int planned_fault(FaultOp op, int usual_error) {
  return fault_hit(op) ? fault_error(op, usual_error) : 0;
}

int planned_fault(FaultOp op, int usual_error, Access access, const std::string& host_path) {
  for (;;) {
    const int error = planned_fault(op, usual_error);
    if (error == 0 || !call_again(error, access, host_path)) return error;
  }
}

}  // namespace host
