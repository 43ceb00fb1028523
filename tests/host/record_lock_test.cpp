// Record locks on open files: which openings they keep out, how long a
// lock waits for its holder, what taking one drops, and whether an open
// file is still the file its path names.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "host/file.h"
#include "testdir.h"

namespace {

using host::File;
using host::LockKind;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

File open_update(const char* name) { return File::open(name, host::Mode::update); }

// Two openings of one file in one process exclude each other as two
// programs do: the lock belongs to the opening.
TEST(RecordLocks, KeepOtherOpeningsOut) {
  TestDir dir;
  write_file("L.DAT", "x");
  File a = open_update("L.DAT"), b = open_update("L.DAT");
  ASSERT_TRUE(a && b);
  struct Case {
    LockKind held, wanted;
    int result;
  } cases[] = {
      {LockKind::shared, LockKind::shared, 0},
      {LockKind::shared, LockKind::exclusive, EAGAIN},
      {LockKind::exclusive, LockKind::shared, EAGAIN},
      {LockKind::exclusive, LockKind::exclusive, EAGAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " " + std::to_string(static_cast<int>(c.wanted)));
    ASSERT_EQ(a.lock(c.held, 0), 0);
    EXPECT_EQ(b.lock(c.wanted, 0), c.result);
    EXPECT_TRUE(a.unlock());
    EXPECT_EQ(b.lock(c.wanted, 0), 0) << "free once unlocked";
    EXPECT_TRUE(b.unlock());
  }
  // The holder's lock outlives the closing of any other opening of the
  // file in the process, and goes with the holder's own closing.
  ASSERT_EQ(a.lock(LockKind::exclusive, 0), 0);
  File c = open_update("L.DAT");
  ASSERT_TRUE(c);
  c.close();
  EXPECT_EQ(b.lock(LockKind::shared, 0), EAGAIN);
  a.close();
  EXPECT_EQ(b.lock(LockKind::shared, 0), 0);
  File closed;
  EXPECT_EQ(closed.lock(LockKind::shared, 0), EBADF);
}

// A lock held by another process: the wait gives up after its time, or
// gets the lock once the holder lets go.
TEST(RecordLocks, WaitForTheHolderUpToTheWait) {
  TestDir dir;
  write_file("L.DAT", "x");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    File f = open_update("L.DAT");
    char byte = 1;
    if (!f || f.lock(LockKind::exclusive, 0) != 0 || write(ready[1], &byte, 1) != 1) _exit(2);
    usleep(300 * 1000);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  File f = open_update("L.DAT");
  ASSERT_TRUE(f);
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(f.lock(LockKind::shared, 30), EAGAIN);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  start = Clock::now();
  EXPECT_EQ(f.lock(LockKind::exclusive, 5000), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000)) << "taken when the holder ended";
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
}

// What was read ahead before the lock may be stale: after the lock the
// file is read again, and what was written before the unlock is in the
// file.
TEST(RecordLocks, TakingALockDropsWhatWasReadAhead) {
  TestDir dir;
  write_file("L.DAT", "old contents");
  File reader = open_update("L.DAT"), writer = open_update("L.DAT");
  ASSERT_TRUE(reader && writer);
  char buf[4] = {};
  ASSERT_EQ(reader.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "old");
  ASSERT_EQ(writer.lock(LockKind::exclusive, 0), 0);
  ASSERT_TRUE(writer.write("new"));
  ASSERT_TRUE(writer.unlock());
  EXPECT_EQ(read_file("L.DAT"), "new contents");
  ASSERT_EQ(reader.lock(LockKind::shared, 0), 0);
  ASSERT_TRUE(reader.seek(0));
  ASSERT_EQ(reader.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "new");
}

TEST(RecordLocks, IsAtPathUntilTheNameNamesAnotherFile) {
  TestDir dir;
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void()> change;
    bool still;
  } cases[] = {
      {"nothing", [] {}, true},
      {"written to", [] { write_file("L.DAT", "more"); }, true},
      {"another file renamed over it", [] {
         write_file("N.DAT", "new");
         fs::rename("N.DAT", "L.DAT");
       }, false},
      {"removed", [] { fs::remove("L.DAT"); }, false},
      {"renamed away", [] { fs::rename("L.DAT", "M.DAT"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("L.DAT", "x");
    File f = open_update("l.dat");  // found by its DOS name
    ASSERT_TRUE(f);
    c.change();
    EXPECT_EQ(f.is_at_path(), c.still);
  }
}

}  // namespace
