// Critical errors: which failures are put to the user, what the handler is
// told, and that the answer is acted on.
#include "host/critical_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dospath.h"
#include "host/fault.h"
#include "host/file.h"
#include "host/replace_file.h"
#include "testdir.h"

using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

// Puts a recording handler in place of the user, makes file operations fail on purpose, and checks
// what the handler was told, what the operation returned and what became of the file. The handler
// is a plain function, so questions and answers pass through two globals that the fixture empties
// before each test. Failures come from faults armed in advance or from a device that is full by
// nature. The fixture also undoes the handler, the fault and the drive mappings, which outlive a
// single test.
std::vector<host::CriticalError> g_asked;
std::vector<int> g_answers;  // taken from the front; fail when none is left

// Records the question before choosing an answer, so questions that get the default answer are
// counted too.
int answer_from_list(const host::CriticalError& e) {
  g_asked.push_back(e);
  // Running out of answers means fail, which ends the retries of an operation that can never
  // succeed.
  if (g_answers.empty()) return host::ANSWER_FAIL;
  const int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

class CriticalErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    g_asked.clear();
    g_answers.clear();
    // Kept so that TearDown can put back whatever handler was installed, also after a test that
    // replaces this one.
    previous_ = host::set_critical_error_handler(answer_from_list);
  }
  void TearDown() override {
    host::set_critical_error_handler(previous_);
    // Drops a fault that was armed but did not strike, which would otherwise hit a file operation
    // of a later test.
    host::fault_clear();
    host::drive_unmap_all();
  }
  host::CriticalErrorHandler previous_ = nullptr;
};

// Calls the mapping directly, without a handler. The access matters for EIO, which becomes a write
// fault or a read fault, while the missing-device errors give the same code for opening and
// reading.
TEST_F(CriticalErrors, SystemErrorsMapToTheCodesTheUserIsShown) {
  const struct {
    int error;
    host::Access access;
    int code;  // -1: not a critical error
  } cases[] = {
      {EROFS, host::Access::write, host::CRITICAL_WRITE_PROTECTED},
      {ENXIO, host::Access::open, host::CRITICAL_NOT_READY},
      {ENODEV, host::Access::read, host::CRITICAL_NOT_READY},
      {ENOMEDIUM, host::Access::open, host::CRITICAL_NOT_READY},
      {ENOSPC, host::Access::write, host::CRITICAL_DISK_FULL},
      {EDQUOT, host::Access::write, host::CRITICAL_DISK_FULL},
      {EIO, host::Access::write, host::CRITICAL_WRITE_FAULT},
      {EIO, host::Access::read, host::CRITICAL_READ_FAULT},
      {ENOENT, host::Access::open, -1},
      {EACCES, host::Access::open, -1},
      {EISDIR, host::Access::open, -1},
  };
  for (const auto& c : cases) {
    host::CriticalError e;
    const bool critical = host::critical_error_of(c.error, c.access, "/tmp/x", e);
    // Depends on the real codes being zero or more, so that -1 can mark an ordinary error.
    EXPECT_EQ(critical, c.code >= 0) << c.error;
    if (!critical) continue;
    EXPECT_EQ(e.code, c.code) << c.error;
    EXPECT_EQ(e.device, host::ErrorDevice::disk);
    EXPECT_FALSE(e.may_ignore) << "ignoring would lose data silently";
    EXPECT_TRUE(e.may_retry);
    EXPECT_TRUE(e.may_fail);
  }
}

// Drives count from 0 for A. The deepest mapping wins: /srv/cnc/programs/P.NC lies below both D
// and E and gives 4. Whole directory names are compared, so /srv/cncx is not below /srv/cnc and
// falls to 2, drive C, as does a path below no mapping. The mapped directory itself counts as on
// its drive.
TEST_F(CriticalErrors, TheDriveIsTheMappedDirectoryThatHoldsThePath) {
  host::drive_map('A', "/media/floppy");
  host::drive_map('D', "/srv/cnc");
  host::drive_map('E', "/srv/cnc/programs");
  const struct {
    const char* path;
    int drive;
  } cases[] = {{"/media/floppy/P.NC", 0}, {"/srv/cnc/P.NC", 3}, {"/srv/cnc/programs/P.NC", 4},
               {"/srv/cncx/P.NC", 2}, {"/home/p.nc", 2}, {"/media/floppy", 0}};
  for (const auto& c : cases) {
    host::CriticalError e;
    ASSERT_TRUE(host::critical_error_of(ENOSPC, host::Access::write, c.path, e));
    EXPECT_EQ(e.drive, c.drive) << c.path;
  }
}

// The drive the user is told of is the one the file is on as the programs
// see it: a file named relative to a current directory that a drive
// reaches through a symbolic link is on that drive.
TEST_F(CriticalErrors, TheDriveOfAFileBelowALinkedDrive) {
  TestDir dir;
  std::filesystem::create_directories(dir.path() / "real");
  std::filesystem::create_directory_symlink("real", dir.path() / "link");
  // C holds the real directory and E reaches it through the link, so the file's resolved path lies
  // below C alone; the answer 4 shows that the link is taken into account.
  host::drive_map('C', dir.path().string());
  host::drive_map('E', (dir.path() / "link").string());
  std::filesystem::current_path(dir.path() / "real");
  write_file("P.NC", "old");
  host::fault_at(host::FaultOp::write, 1, host::FaultAction::fail, ENOSPC);
  {
    // The inner block destroys the replacement uncommitted before the old content is read back.
    host::ReplaceFile out("P.NC");
    ASSERT_TRUE(out.is_open());
    // No answers are queued, so the handler is asked once and says fail.
    EXPECT_FALSE(out.file().write("new"));
  }
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].drive, 4);
  EXPECT_EQ(read_file("P.NC"), "old");
}

// The fault strikes the first operation of its kind and not the repeat, so one retry is enough to
// succeed. EACCES goes straight back to the caller: its queued retry is not used and nobody is
// asked.
TEST_F(CriticalErrors, RetryRepeatsTheOperationAndFailReportsIt) {
  TestDir dir;
  const struct {
    const char* what;
    host::FaultOp op;
    int error;
    std::vector<int> answers;
    bool written;
    size_t asked;
  } cases[] = {
      {"full disk, retried", host::FaultOp::write, ENOSPC, {host::ANSWER_RETRY}, true, 1},
      {"full disk, failed", host::FaultOp::write, ENOSPC, {host::ANSWER_FAIL}, false, 1},
      {"device not ready at create, retried", host::FaultOp::create, ENXIO, {host::ANSWER_RETRY}, true, 1},
      {"write fault at flush, failed", host::FaultOp::flush, EIO, {host::ANSWER_FAIL}, false, 1},
      {"no access is no critical error", host::FaultOp::create, EACCES, {host::ANSWER_RETRY}, false, 0},
  };
  for (const auto& c : cases) {
    // Starts each case from known content, since a successful one leaves "new" behind.
    write_file("P.NC", "old");
    g_asked.clear();
    g_answers = c.answers;
    host::fault_at(c.op, 1, host::FaultAction::fail, c.error);
    bool ok = false;
    {
      host::ReplaceFile out("P.NC");
      // Stops at the first step that fails, so a fault at create, write or flush ends up in the
      // same result.
      ok = out.is_open() && out.file().write("new") && out.commit() == 0;
    }
    host::fault_clear();
    EXPECT_EQ(ok, c.written) << c.what;
    // A failed replacement must leave the old content whole, not empty or partly written.
    EXPECT_EQ(read_file("P.NC"), c.written ? "new" : "old") << c.what;
    ASSERT_EQ(g_asked.size(), c.asked) << c.what;
    if (c.asked) {
      // No drive is mapped in this test, so the file counts as on drive C, number 2.
      EXPECT_EQ(g_asked[0].drive, 2) << c.what;
    }
  }
}

TEST_F(CriticalErrors, WithoutAHandlerTheOperationFailsAtOnce) {
  TestDir dir;
  // TearDown still restores the handler from before the test, as previous_ is not changed here.
  host::set_critical_error_handler(nullptr);
  host::fault_at(host::FaultOp::write, 1, host::FaultAction::fail, ENOSPC);
  host::File f = host::File::open("P.NC", host::Mode::write);
  ASSERT_TRUE(f.is_open());
  EXPECT_FALSE(f.write("x"));
  EXPECT_EQ(f.error(), ENOSPC);
  EXPECT_TRUE(g_asked.empty());
}

// A handler that makes system calls of its own (it draws a dialog, reads a
// key) leaves errno changed: the error the operation reports is still its
// own. /dev/full fails every write with a full disk.
int answer_after_a_failing_call(const host::CriticalError& e) {
  g_asked.push_back(e);
  [[maybe_unused]] const int ignored = ::close(-1);  // errno EBADF
  if (g_answers.empty()) return host::ANSWER_FAIL;
  const int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

TEST_F(CriticalErrors, TheErrorReportedIsTheOperationsNotTheHandlers) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  host::set_critical_error_handler(answer_after_a_failing_call);
  // The first round has no answer queued and is asked once; the second retries, fails again
  // because the device stays full, and is asked twice.
  for (const std::vector<int>& answers : {std::vector<int>{}, std::vector<int>{host::ANSWER_RETRY}}) {
    g_asked.clear();
    g_answers = answers;
    host::File f = host::File::open_host("/dev/full", host::Mode::write);
    ASSERT_TRUE(f.is_open());
    // Succeeds because the byte is buffered; the device refuses it at the flush.
    EXPECT_TRUE(f.write("x"));
    EXPECT_FALSE(f.flush());
    // Would be EBADF if errno were read after the handler had returned.
    EXPECT_EQ(f.error(), ENOSPC) << answers.size() << " retries";
    EXPECT_EQ(g_asked.size(), answers.size() + 1);
  }
}

}  // namespace
