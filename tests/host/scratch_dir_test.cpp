// The private directory for scratch files: only its owner can get in, each
// one is new, it goes with what is still in it, also when a signal ends
// the process, and a place where none can be made is said.
#include "host/scratch_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "testdir.h"

using testing_support::ScopedEnv;
using testing_support::TestDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

TEST(ScratchDir, PrivateNewAndGoneWithItsFiles) {
  TestDir place;
  // Both directories are made under the test's own place, so the parent checks have a known path
  // to compare with and nothing is left outside it.
  ScopedEnv tmpdir("TMPDIR", place.path().c_str());
  host::ScratchDir a, b;
  ASSERT_TRUE(a.make("cncedit"));
  ASSERT_TRUE(b.make("cncedit"));
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(fs::path(a.path()).parent_path(), place.path());
  EXPECT_EQ(a.parent(), place.path().string());
  struct stat st;
  ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 also takes in the set-user, set-group and sticky bits, so a mode of 01700 would
  // fail here as well.
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "no one else may read, replace or plant files";
  EXPECT_EQ(st.st_uid, ::geteuid());
  write_file(a.file("CNCEDIT.TMP"), "left behind");
  write_file(a.file("CNCEDIT.TXT"), "and this");
  // Only the .TXT file is removed by name. The .TMP file stays, so that the later remove() has to
  // deal with a directory that is not empty.
  EXPECT_EQ(a.remove_file("CNCEDIT.TXT"), 0);
  EXPECT_EQ(a.remove_file("CNCEDIT.TXT"), ENOENT);
  // Copied before the move, so the directory can be looked up on disk whichever object holds it by
  // then.
  const std::string gone = a.path();
  host::ScratchDir moved = std::move(a);
  EXPECT_FALSE(a.is_made());
  EXPECT_TRUE(fs::exists(gone)) << "moving keeps it";
  moved.remove();
  EXPECT_FALSE(fs::exists(gone)) << "removed with the file still in it";
  EXPECT_FALSE(moved.is_made());
  const std::string other = b.path();
  { host::ScratchDir dropped = std::move(b); }
  EXPECT_FALSE(fs::exists(other)) << "dropping removes it";
}

TEST(ScratchDir, APlaceWhereNoneCanBeMadeIsSaid) {
  TestDir place;
  write_file("FILE", "");
  struct Case {
    const char* what;
    std::string tmpdir;
    int error;
  } cases[] = {
      {"no such directory", (place.path() / "NONE").string(), ENOENT},
      {"a file, not a directory", (place.path() / "FILE").string(), ENOTDIR},
  };
  for (const Case& c : cases) {
    ScopedEnv tmpdir("TMPDIR", c.tmpdir.c_str());
    host::ScratchDir d;
    EXPECT_FALSE(d.make("cncedit")) << c.what;
    // A failed make leaves its errno in error(), and parent() still names the place that was
    // tried, so a caller can report both.
    EXPECT_EQ(d.error(), c.error) << c.what;
    EXPECT_EQ(d.parent(), c.tmpdir) << c.what;
    EXPECT_FALSE(d.is_made()) << c.what;
  }
  // Without TMPDIR the system's place.
  ScopedEnv tmpdir("TMPDIR", nullptr);
  host::ScratchDir d;
  ASSERT_TRUE(d.make("cncedit"));
  EXPECT_EQ(fs::path(d.path()).parent_path(), fs::path("/tmp"));
}

TEST(ScratchDir, ASignalThatEndsTheProcessRemovesIt) {
  TestDir place;
  ScopedEnv tmpdir("TMPDIR", place.path().c_str());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      host::ScratchDir d;
      char byte = d.make("cncedit") ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1) _exit(4);
      for (;;) pause();
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking for ever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The byte is 1 when the child made its directory and 0 when it could not, which sets a failed
    // make apart from a child that never got that far.
    ASSERT_EQ(byte, 1);
    EXPECT_FALSE(fs::is_empty(place.path())) << "the directory is there";
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    // WIFSIGNALED holds only if the signal itself killed the child. A handler that cleaned up and
    // then called _exit would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the signal still ends the process";
    EXPECT_TRUE(fs::is_empty(place.path()));
  }
}

}  // namespace
