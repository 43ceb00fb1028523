// The fault sweep on a change whose calls are known: every call is failed
// and stopped at once, in order, a stop ends the change right there, and a
// count that does not match what the change does is reported.
#include "fault_sweep.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testdir.h"

namespace {

using host::FaultOp;
using testing_support::FaultStep;
using testing_support::FaultSweep;
using testing_support::read_file;
using testing_support::TestDir;

// The change's calls, in order, after one write made before arm().
const std::vector<FaultOp> CALLS = {FaultOp::create, FaultOp::write, FaultOp::write, FaultOp::flush,
                                    FaultOp::write, FaultOp::flush};

// Each call is noted in LOG before it is made, so that what a stopped
// child got to is on disk; a failed call ends the change with its number.
int change(const std::function<void()>& arm) {
  host::fault_hit(FaultOp::write);
  arm();
  for (size_t i = 0; i < CALLS.size(); ++i) {
    std::ofstream("LOG", std::ios::app) << testing_support::fault_op_name(CALLS[i]) << ' ';
    if (host::fault_hit(CALLS[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The log of a change that ended at call number `calls` (all of them: 0).
std::string log_up_to(size_t calls) {
  std::string out;
  for (size_t i = 0; i < (calls ? calls : CALLS.size()); ++i) {
    out += std::string(testing_support::fault_op_name(CALLS[i])) + ' ';
  }
  return out;
}

// The number of the call that is the n-th one of op.
size_t call_number(FaultOp op, int n) {
  for (size_t i = 0; i < CALLS.size(); ++i)
    if (CALLS[i] == op && --n == 0) return i + 1;
  return 0;
}

struct Seen {
  std::string step;
  int result;
  bool ran_through;
  std::string log;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.step << ", " << s.result << ", " << s.ran_through << ", \"" << s.log << "\"}";
}

class FaultSweepTest : public ::testing::Test {
 protected:
  FaultSweep sweep() {
    return {[] { std::remove("LOG"); }, change,
            [this](const FaultStep& step, int result, bool ran_through) {
              seen_.push_back({step.name(), result, ran_through, read_file("LOG")});
            }};
  }
  void TearDown() override { host::fault_clear(); }
  TestDir dir_;
  std::vector<Seen> seen_;
};

TEST_F(FaultSweepTest, ACleanRunCountsTheCallsFromArmOn) {
  const testing_support::CleanRun clean =
      testing_support::count_fault_calls(sweep(), {FaultOp::create, FaultOp::write, FaultOp::flush, FaultOp::rename});
  EXPECT_EQ(clean.result, 0);
  EXPECT_EQ(clean.calls, (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(read_file("LOG"), log_up_to(0));
  EXPECT_TRUE(seen_.empty()) << "a clean run is not checked";
}

TEST_F(FaultSweepTest, EachCountedCallFailsInTurnAndStopsInTurn) {
  const std::vector<int> calls = {3, 2};
  testing_support::fail_each_call(sweep(), {FaultOp::write, FaultOp::flush}, calls);
  testing_support::stop_at_each_call(sweep(), {FaultOp::write, FaultOp::flush}, calls);
  std::vector<Seen> expected;
  for (const auto& [op, n] : std::vector<std::pair<FaultOp, int>>{
           {FaultOp::write, 1}, {FaultOp::write, 2}, {FaultOp::write, 3}, {FaultOp::flush, 1}, {FaultOp::flush, 2}}) {
    const size_t at = call_number(op, n);
    expected.push_back({FaultStep{op, n, false}.name(), static_cast<int>(at), false, log_up_to(at)});
  }
  for (const auto& [op, n] : std::vector<std::pair<FaultOp, int>>{{FaultOp::write, 1},
                                                                  {FaultOp::write, 2},
                                                                  {FaultOp::write, 3},
                                                                  {FaultOp::write, 4},
                                                                  {FaultOp::flush, 1},
                                                                  {FaultOp::flush, 2},
                                                                  {FaultOp::flush, 3}}) {
    const size_t at = call_number(op, n);
    expected.push_back({FaultStep{op, n, true}.name(), -1, at == 0, log_up_to(at)});
  }
  EXPECT_EQ(seen_, expected);
}

TEST_F(FaultSweepTest, SweepFaultsCountsByStoppingAndFailsEachCall) {
  EXPECT_EQ(testing_support::sweep_faults(sweep(), {FaultOp::flush, FaultOp::rename}), (std::vector<int>{2, 0}));
  const std::vector<Seen> expected = {
      {"stop at flush 1", -1, false, log_up_to(4)},
      {"stop at flush 2", -1, false, log_up_to(6)},
      {"stop at flush 3", -1, true, log_up_to(0)},
      {"fail at flush 1", 4, false, log_up_to(4)},
      {"fail at flush 2", 6, false, log_up_to(6)},
      {"stop at rename 1", -1, true, log_up_to(0)},
  };
  EXPECT_EQ(seen_, expected);
}

// A change that makes more calls or fewer than counted: the stops say so.
TEST_F(FaultSweepTest, StopsThatDisagreeWithTheCountAreReported) {
  EXPECT_NONFATAL_FAILURE(testing_support::stop_at_each_call(sweep(), FaultOp::write, 2), "stop at write 3");
  EXPECT_NONFATAL_FAILURE(testing_support::stop_at_each_call(sweep(), FaultOp::write, 4), "stop at write 4");
}

}  // namespace
