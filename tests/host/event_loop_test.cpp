// The host event loop: waiting on descriptors, their handlers, and the
// readiness each handler is given.
#include "host/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host/testing.h"

namespace {

using namespace std::chrono_literals;

TEST(EventLoopTest, NothingToWaitFor) {
  host::event_loop_reset();
  EXPECT_EQ(host::event_loop_wait(std::nullopt), -1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host::event_loop_wait(20ms), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
}

TEST(EventLoopTest, HandlersOfReadyDescriptorsRun) {
  int a[2], b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  std::string seen;
  host::event_loop_add_fd(a[0], [&](host::Readiness) {
    char c;
    ASSERT_EQ(::read(a[0], &c, 1), 1);
    seen += c;
    host::event_loop_remove_fd(b[0]);  // removed before its turn
  });
  host::event_loop_add_fd(b[0], [&](host::Readiness) { seen += "b"; });
  EXPECT_EQ(host::event_loop_fd_count(), 2u);
  ASSERT_EQ(::write(a[1], "x", 1), 1);
  ASSERT_EQ(::write(b[1], "y", 1), 1);
  EXPECT_EQ(host::event_loop_wait(std::nullopt), 1);
  EXPECT_EQ(seen, "x");
  EXPECT_FALSE(host::event_loop_watches(b[0]));
  host::event_loop_reset();
  for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

// A handler learns whether there is something to read and whether the
// other end has gone; both at once for bytes left behind by a writer that
// has gone.
TEST(EventLoopTest, HandlersAreToldReadableAndHungUp) {
  struct Case {
    const char* name;
    bool bytes;          // the writer wrote a byte
    bool writer_closed;  // and then went away
    host::Readiness expected;
  };
  const Case cases[] = {
      {"bytes to read", true, false, {true, false}},
      {"bytes left by a writer that has gone", true, true, {true, true}},
      {"the writer has gone", false, true, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    if (c.bytes) {
      ASSERT_EQ(::write(p[1], "x", 1), 1);
    }
    if (c.writer_closed) ::close(p[1]);
    host::Readiness told{};
    int calls = 0;
    host::event_loop_add_fd(p[0], [&](host::Readiness r) {
      told = r;
      ++calls;
    });
    EXPECT_EQ(host::event_loop_wait(1000ms), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(told, c.expected);
    host::event_loop_reset();
    ::close(p[0]);
    if (!c.writer_closed) ::close(p[1]);
  }
}

}  // namespace
