// A process ended by a signal in the middle of an atomic replace leaves
// neither its hidden temporary file nor a changed target behind.
#include "host/temp_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/file.h"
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

}  // namespace
