// A process ended by a signal in the middle of an atomic replace leaves
// neither its hidden temporary file nor a changed target behind; one that
// stopped dead leaves its temporary, which a later start recognises as left
// over and removes, while it leaves alone what another program still
// writes.
#include "host/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/fault.h"
#include "host/file.h"
#include "host/replace_file.h"
#include "replace_under_way.h"
#include "testdir.h"

using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> hidden_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// A child that starts a replace of P.NC, says so on the pipe and waits.
pid_t child_in_the_middle_of_a_replace(bool ignore_hangup) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (ignore_hangup) signal(SIGHUP, SIG_IGN);
    // Earlier replaces, finished or dropped, must not use up the places
    // the registry keeps.
    for (int i = 0; i < 40; ++i) {
      host::ReplaceFile earlier(i % 2 ? "DONE.NC" : "DROPPED.NC");
      if (!earlier.file().write("x") || (i % 2 && earlier.commit() != 0)) _exit(2);
    }
    host::ReplaceFile out("P.NC");
    if (!out.is_open() || !out.file().write("new") || !out.file().flush()) _exit(3);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return started ? pid : -1;
}

TEST(TempFiles, ASignalThatEndsTheProcessRemovesTheTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TestDir dir;
    write_file("P.NC", "old");
    const pid_t pid = child_in_the_middle_of_a_replace(false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(hidden_files(dir.path()).size(), 1u) << "the replace is under way";
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the signal still ends the process";
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(read_file("P.NC"), "old");
  }
}

TEST(TempFiles, ASignalIgnoredFromTheStartStaysIgnored) {
  TestDir dir;
  write_file("P.NC", "old");
  const pid_t pid = child_in_the_middle_of_a_replace(true);
  ASSERT_GT(pid, 0);
  kill(pid, SIGHUP);
  usleep(100 * 1000);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the child lives on";
  EXPECT_EQ(hidden_files(dir.path()).size(), 1u);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

TEST(TempFiles, ACommittedOrAbandonedReplaceIsForgotten) {
  TestDir dir;
  write_file("P.NC", "old");
  {
    host::ReplaceFile out("P.NC");
    ASSERT_TRUE(out.file().write("new"));
    ASSERT_EQ(out.commit(), 0);
  }
  {
    host::ReplaceFile out("Q.NC");
    ASSERT_TRUE(out.file().write("dropped"));
  }
  // Removing "all" now must not touch the committed target.
  host::temp_files_remove_all();
  EXPECT_EQ(read_file("P.NC"), "new");
  EXPECT_FALSE(fs::exists("Q.NC"));
  EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

// ---- left-overs --------------------------------------------------------------

// Only the temporaries of the suite's own naming whose lock can be taken
// are left-overs; everything else in the directory stays as it is.
TEST(TempFiles, RemovesOnlyLeftOversOfItsOwnNaming) {
  TestDir dir;
  fs::create_directory("D");
  write_file("D/target", "keep");
  struct Entry {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool removed;
  };
  auto plain = [](const std::string& path) { write_file(path, "left over"); };
  host::File holder;
  const std::vector<Entry> entries = {
      {".P.NC.aB3dE9", plain, true},
      {".fraeser.wzd.Zz0099", plain, true},
      {".P.NC.aB3dE", plain, false},        // five
      {".P.NC.aB3d_9", plain, false},       // not a letter or digit
      {"P.NC.aB3dE9", plain, false},        // not hidden
      {"..aB3dE9", plain, false},           // no target name
      {".P.NC-aB3dE9", plain, false},       // no dot before the six
      {".Q.NC.aB3dE9", [](const std::string& path) { fs::create_directory(path); }, false},
      {".R.NC.aB3dE9", [](const std::string& path) { fs::create_symlink("target", path); }, false},
      {".S.NC.aB3dE9", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
      // Another program writes it: it holds the lock.
      {".T.NC.aB3dE9",
       [&holder, plain](const std::string& path) {
         plain(path);
         holder = host::File::open_host(path, host::Mode::update);
         ASSERT_EQ(holder.lock(host::LockKind::exclusive, 0), 0);
       },
       false},
  };
  std::vector<std::string> kept;
  for (const Entry& e : entries) {
    e.make("D/" + std::string(e.name));
    if (!e.removed) kept.push_back(e.name);
  }
  EXPECT_EQ(host::temp_files_remove_stale("d"), 2);
  std::vector<std::string> now;
  for (const auto& e : fs::directory_iterator("D")) now.push_back(e.path().filename().string());
  kept.push_back("target");
  std::sort(kept.begin(), kept.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, kept);
  EXPECT_EQ(read_file("D/target"), "keep");
  // Once its writer is gone, the held one is a left-over too.
  holder.close();
  EXPECT_EQ(host::temp_files_remove_stale("D"), 1);
  EXPECT_EQ(host::temp_files_remove_stale("NO\\SUCH\\DIR"), 0);
}

// A replace under way holds its temporary's lock from the start to the
// commit: a program that starts meanwhile leaves it alone, and the commit
// goes through.
TEST(TempFiles, AReplaceUnderWayIsLeftAlone) {
  TestDir dir;
  write_file("P.NC", "old");
  host::ReplaceFile out("P.NC");
  ASSERT_TRUE(out.is_open());
  ASSERT_TRUE(out.file().write("new"));
  ASSERT_TRUE(out.file().flush());
  EXPECT_EQ(host::temp_files_remove_stale("."), 0);
  EXPECT_EQ(hidden_files(dir.path()).size(), 1u);
  EXPECT_EQ(out.commit(), 0);
  EXPECT_EQ(read_file("P.NC"), "new");
  EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

// The temporary a stop leaves behind is a left-over: nobody holds its lock.
TEST(TempFiles, WhatAStopLeftBehindIsRemoved) {
  TestDir dir;
  write_file("P.NC", "old");
  ASSERT_EQ(testing_support::replace_stopped_before_rename("P.NC", "new"), 99);
  ASSERT_EQ(hidden_files(dir.path()).size(), 1u);
  EXPECT_EQ(host::temp_files_remove_stale("."), 1);
  EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(read_file("P.NC"), "old");
}

// The lock is taken only on the file the name still names: one that a
// program starting just then removed is given up (the writer makes
// another). The lock lasts until both descriptors are closed.
TEST(TempFiles, HoldingNeedsTheNameToNameTheFile) {
  TestDir dir;
  const std::string pattern = (dir.path() / ".P.NC.XXXXXX").string();
  std::string name = pattern;
  int fd = mkostemp(name.data(), O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int lock = host::temp_file_hold(fd, name);
  ASSERT_GE(lock, 0);
  host::File other = host::File::open_host(name, host::Mode::read);
  EXPECT_EQ(other.lock(host::LockKind::shared, 0), EAGAIN) << "held";
  close(fd);
  EXPECT_EQ(other.lock(host::LockKind::shared, 0), EAGAIN) << "held by the lock's own descriptor";
  host::temp_file_release(lock);
  EXPECT_EQ(other.lock(host::LockKind::shared, 0), 0) << "let go";
  other.close();

  name = pattern;
  fd = mkostemp(name.data(), O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(name.c_str()), 0);
  EXPECT_EQ(host::temp_file_hold(fd, name), -1);
  close(fd);
}

}  // namespace
