/*
 * Counts calls per operation and makes a chosen one fail or end the process, each operation having
 * its own plan.
 */
#include "host/fault.h"

#include <unistd.h>

#include <array>

namespace host {
namespace {

struct Plan {
  int calls = 0;
  int at = 0;  // 0: no fault planned
  FaultAction action = FaultAction::fail;
  int error = 0;
};

std::array<Plan, static_cast<size_t>(FaultOp::count_)> g_plans;

}  // namespace

void fault_at(FaultOp op, int n, FaultAction action, int error) {
  Plan& p = g_plans[static_cast<size_t>(op)];
  // Counted from now: after 7 calls, n = 2 sets 9, so the second call from here is hit, once. Zero
  // or less cancels.
  p.at = n > 0 ? p.calls + n : 0;
  p.action = action;
  p.error = error;
}

int fault_error(FaultOp op, int fallback) {
  const int e = g_plans[static_cast<size_t>(op)].error;
  return e ? e : fallback;
}

void fault_clear() { g_plans = {}; }

int fault_calls(FaultOp op) { return g_plans[static_cast<size_t>(op)].calls; }

bool fault_hit(FaultOp op) {
  Plan& p = g_plans[static_cast<size_t>(op)];
  ++p.calls;
  if (p.at == 0 || p.calls != p.at) return false;
  if (p.action == FaultAction::stop) _exit(99);
  return true;
}

}  // namespace host
