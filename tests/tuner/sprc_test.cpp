// The sprc program: its arguments, what it prints and where, its exit
// codes, and standard input as the source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "langcomp.h"
#include "testdir.h"

// POSIX leaves it to the program to declare environ. It is handed to posix_spawn below so that the
// child gets the test's own environment.
extern char** environ;

namespace sprc_testing {

// Runs the built sprc as a child process and waits for it, so the real exit code and both output
// streams can be checked. Returns the exit code, or -1 when the run could not be set up, started
// or ended by a signal; exit codes are 0 to 255, so -1 matches no expected one. The child inherits
// the current directory, so relative names in args mean the same there. A null out or err drops
// that stream.
int run_sprc(const std::vector<std::string>& args, const std::string& stdin_path, std::string* out,
             std::string* err) {
  // Output goes to files outside the current directory, which tests list.
  std::string out_path = (std::filesystem::temp_directory_path() / "sprc_out.XXXXXX").string();
  std::string err_path = (std::filesystem::temp_directory_path() / "sprc_err.XXXXXX").string();
  // mkstemp replaces the XXXXXX in the string itself, so afterwards out_path holds the real name.
  int out_fd = mkstemp(out_path.data());
  int err_fd = mkstemp(err_path.data());
  if (out_fd < 0 || err_fd < 0) return -1;
  // Only the names are needed from here on; the child opens the files itself.
  close(out_fd);
  close(err_fd);

  std::string program = std::string(TEST_BIN_DIR) + "/sprc";
  std::vector<char*> argv;
  argv.push_back(program.data());
  // argv takes writable char pointers while args is const, hence the copies. The pointers lead
  // into these strings, so neither copies nor program may change or go away before the spawn.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With no input named, the child reads end of file at once instead of waiting on the test's own
  // standard input.
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(),
                                   O_RDONLY, 0);
  // No O_CREAT is needed, since mkstemp has already made both files.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
  pid_t pid;
  int status = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // pid is set only by a successful spawn, so rc is tested before waiting on it.
  if (rc == 0 && waitpid(pid, &status, 0) == pid) {
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    status = -1;
  }
  // Read only after the wait, when the child has written all it will.
  if (out) *out = testing_support::read_file(out_path);
  if (err) *err = testing_support::read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return status;
}

}  // namespace sprc_testing

namespace {

using sprc_testing::run_sprc;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

// Seven lines, so an error reported after the whole source was read quotes "7: ENDGROUP".
const char* const SOURCE =
    "GROUP 1\nBUFSTAT GR\nPROJECTS VUVIZI\nTEXT\n0\nStart\nENDGROUP\n";

// Names only, not descending into subdirectories. A set makes the comparison independent of the
// order in which the directory is read.
std::set<std::string> listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(Sprc, WrongArgumentCountPrintsUsage) {
  TestDir dir;
  write_file("src.txt", SOURCE);
  const std::vector<std::vector<std::string>> cases = {
      {}, {"VUVIZI"}, {"VUVIZI", "src.txt"}, {"VUVIZI", "src.txt", "out.spr", "extra"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    std::string out, err;
    EXPECT_EQ(run_sprc(args, "", &out, &err), 23);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "usage: sprc project ascii_file spr_file\n");
    // Even with four arguments, where out.spr is named, no target appears.
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"src.txt"});
  }
}

TEST(Sprc, SuccessIsSilentAndMatchesTheCompileOperation) {
  TestDir dir;
  write_file("src.txt", SOURCE);
  std::string out, err;
  EXPECT_EQ(run_sprc({"VUVIZI", "src.txt", "vuvizi.spr"}, "", &out, &err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  ASSERT_EQ(cnc::compile_language_source(std::string_view("src.txt"), "direct.spr", "VUVIZI", nullptr, 0), 0);
  EXPECT_EQ(read_file("vuvizi.spr"), read_file("direct.spr"));
  // Equality alone would also hold for two empty files; 12 + 28 + 2 + 6 = 48 bytes rules that out.
  EXPECT_EQ(read_file("vuvizi.spr").size(), 12u + 2 * 14 + 2 + 6);
}

TEST(Sprc, DashReadsStandardInput) {
  TestDir dir;
  write_file("src.txt", SOURCE);
  ASSERT_EQ(cnc::compile_language_source(std::string_view("src.txt"), "direct.spr", "VUVIZI", nullptr, 0), 0);
  std::string out, err;
  EXPECT_EQ(run_sprc({"VUVIZI", "-", "stdin.spr"}, "src.txt", &out, &err), 0);
  EXPECT_EQ(out + err, "");
  EXPECT_EQ(read_file("stdin.spr"), read_file("direct.spr"));

  write_file("bad.txt", "GROUP 1\nBUFSTAT XX\n");
  EXPECT_EQ(run_sprc({"VUVIZI", "-", "stdin.spr"}, "bad.txt", &out, &err), 6);
  EXPECT_EQ(err, "-: buffer status expected\n2: BUFSTAT XX\n");
  // The failed run named the same target, which still holds the result of the good run before it.
  EXPECT_EQ(read_file("stdin.spr"), read_file("direct.spr"));
}

// Failures: the message names the source as given, the detail follows, the
// exit code is the result, an existing target stays as it was and nothing
// is left beside it.
TEST(Sprc, FailuresReportAndKeepTheTarget) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"VUVIZI", "nosuch.en", "out.spr"}, 20, "nosuch.en: unable to open ascii_file\n"},
      {{"VUVIZI", "empty.en", "nodir/out.spr"}, 21, "empty.en: unable to create spr_file\n"},
      {{"VUVIZI", "./sub/../bad.en", "out.spr"}, 13, "./sub/../bad.en: life time invalid\n2: BUFSTAT GS 0\n"},
      {{"VUVIZI", "src.txt", "nodir/out.spr"}, 21, "src.txt: unable to create spr_file\n7: ENDGROUP\n"},
      {{"VUVIZI", "src.txt", "sub"}, 22, "src.txt: error while renaming spr_file\n7: ENDGROUP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // A fresh directory for each case, so nothing left by one can hide in the next listing.
    TestDir dir;
    write_file("src.txt", SOURCE);
    write_file("bad.en", "GROUP 1\nBUFSTAT GS 0\n");
    write_file("empty.en", "");
    write_file("out.spr", "old contents");
    std::filesystem::create_directory("sub");
    std::string out, err;
    EXPECT_EQ(run_sprc(c.args, "", &out, &err), c.code);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(read_file("out.spr"), "old contents");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"src.txt", "bad.en", "empty.en", "out.spr", "sub"}));
    // In the last case sub is itself the target, so a file moved into it would show here.
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
  }
}

// A target that is no plain file: a device is written in place (a full
// one is a write error), a pipe is refused at once; neither turns into a
// file, and nothing is left beside them.
TEST(Sprc, DevicesAndPipesAreNoFilesToReplace) {
  TestDir dir;
  TestDir devices(false);
  write_file("src.txt", SOURCE);
  // Nobody opens the reading end, so a plain blocking open for writing would hang the child and
  // the wait with it.
  ASSERT_EQ(mkfifo("pipe.spr", 0600), 0);
  const std::string null_device = testing_support::device_like("/dev/null", devices);
  const std::string full_device = testing_support::device_like("/dev/full", devices);
  struct Case {
    std::string target;
    int code;
    std::string err;
  } cases[] = {
      {null_device, 0, ""},
      {full_device, 19, "src.txt: error while writing spr_file\n7: ENDGROUP\n"},
      {"pipe.spr", 21, "src.txt: unable to create spr_file\n7: ENDGROUP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string err;
    EXPECT_EQ(run_sprc({"VUVIZI", "src.txt", c.target}, "", nullptr, &err), c.code);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_TRUE(std::filesystem::is_character_file(null_device));
  EXPECT_TRUE(std::filesystem::is_character_file(full_device));
  EXPECT_TRUE(std::filesystem::is_fifo("pipe.spr"));
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"src.txt", "pipe.spr"}));
  // The devices may also lie outside this directory, and then its listing says nothing about them.
  if (devices.path() == std::filesystem::path(null_device).parent_path()) {
    EXPECT_EQ(listing(devices.path()), (std::set<std::string>{"null", "full"}));
  }
}

}  // namespace
