// Reading the terminal's keyboard: the keys of what was read, and when the
// terminal counts as gone.
#include "host/terminal_key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::Readiness;
using host::TerminalKeyReader;
using namespace std::chrono_literals;

const TerminalKeyReader::TimePoint t0 = TerminalKeyReader::TimePoint{} + 1000s;

TerminalKeyReader::Outcome ready(TerminalKeyReader& reader, Readiness r, std::string_view bytes,
                                 bool failed = false) {
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return reader.ready(r, TerminalKeyReader::Read{span, failed}, t0);
}

constexpr Readiness kReadable{true, false};
constexpr Readiness kHungUp{false, true};
constexpr Readiness kBoth{true, true};

// One readiness: its keys, and whether the terminal is gone after it.
TEST(TerminalKeyReader, OneReadiness) {
  struct Case {
    const char* name;
    Readiness readiness;
    std::string bytes;
    bool failed;
    size_t keys;
    bool gone;
  };
  const Case cases[] = {
      {"bytes give their keys", kReadable, "ab\r", false, 3, false},
      {"bytes from a line that hung up still count", kBoth, "a", false, 1, false},
      {"hung up without bytes", kHungUp, "", false, 0, true},
      {"readable and hung up without bytes", kBoth, "", false, 0, true},
      {"a read that failed", kReadable, "", true, 0, true},
      {"keys read before a read failed", kReadable, "xy", true, 2, true},
      {"readable without bytes, once", kReadable, "", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyReader reader;
    TerminalKeyReader::Outcome out = ready(reader, c.readiness, c.bytes, c.failed);
    EXPECT_EQ(out.keys.size(), c.keys);
    EXPECT_EQ(out.gone, c.gone);
  }
}

// Readiness without bytes, again and again with nothing in between, means
// the line is gone; bytes, a key taken and a reset count afresh.
TEST(TerminalKeyReader, EmptyReadiesInARow) {
  enum class Op { empty, bytes, key_taken, reset };
  struct Step {
    Op op;
    int times = 1;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int gone_at;  // the readiness (counted from 1) found gone, 0 none
  };
  const int n = TerminalKeyReader::kEmptyReadiesGone;
  const Case cases[] = {
      {"one short of the limit", {{Op::empty, n - 1}}, 0},
      {"the limit", {{Op::empty, n}}, n},
      {"bytes between", {{Op::empty, n - 1}, {Op::bytes}, {Op::empty, n - 1}}, 0},
      {"bytes between, then the limit", {{Op::empty, n - 1}, {Op::bytes}, {Op::empty, n}}, 2 * n},
      {"a key taken between", {{Op::empty, n - 1}, {Op::key_taken}, {Op::empty, n - 1}}, 0},
      {"a reset between", {{Op::empty, n - 1}, {Op::reset}, {Op::empty, n - 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyReader reader;
    int readiness = 0;
    int gone_at = 0;
    for (const Step& s : c.steps) {
      for (int i = 0; i < s.times; ++i) {
        switch (s.op) {
          case Op::empty:
          case Op::bytes:
            ++readiness;
            if (ready(reader, kReadable, s.op == Op::bytes ? "a" : "").gone && gone_at == 0) gone_at = readiness;
            break;
          case Op::key_taken: reader.key_taken(); break;
          case Op::reset: reader.reset(); break;
        }
      }
    }
    EXPECT_EQ(gone_at, c.gone_at);
  }
}

// The decoder's delay runs across readinesses: a lone Esc waits for its
// deadline, and a reset forgets it.
TEST(TerminalKeyReader, LoneEscWaitsForTheDelay) {
  TerminalKeyReader reader;
  EXPECT_TRUE(ready(reader, kReadable, "\x1b").keys.empty());
  ASSERT_TRUE(reader.deadline().has_value());
  EXPECT_TRUE(reader.timeout(t0 + 10ms).empty());
  EXPECT_EQ(reader.timeout(*reader.deadline()).size(), 1u);
  EXPECT_FALSE(reader.deadline().has_value());

  EXPECT_TRUE(reader.decode("\x1b", t0).empty());
  reader.reset();
  EXPECT_FALSE(reader.deadline().has_value());
}

}  // namespace
