// --help and --version of every program, run as the real programs: what
// they print and where, their exit status, and that they answer without
// starting up (no screen, no configuration, no program chain).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestDir;

struct Outcome {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out, err;
};

// Runs program with args in the current directory, in a session of its own
// (no controlling terminal, so a program that did start up could not take
// one over), with standard input from /dev/null and standard output to
// out_path (a file outside the current directory unless given).
Outcome run_program(const fs::path& program, const std::vector<std::string>& args,
                const std::string& out_path = "") {
  TestDir capture(false);
  const std::string out_file = out_path.empty() ? capture.file("out") : out_path;
  const std::string err_file = capture.file("err");
  std::vector<std::string> copies = {program.string()};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  Outcome run;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (out_path.empty()) run.out = read_file(out_file);
  run.err = read_file(err_file);
  return run;
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

const fs::path BIN = TEST_BIN_DIR;
const fs::path DEMO = fs::path(TEST_BIN_DIR) / ".." / "demo";

struct Program {
  fs::path path;
  std::string name;        // the name it answers --version with
  std::string start_line;  // how the suite starts it, as the usage shows it
};

// Every program, and the stand-in under a module's name as the demo
// installation has it.
const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {BIN / "lobby", "lobby", "lobby STARTER RETURN_CODE"},
      {BIN / "lintnc", "lintnc", "lintnc lobby fnc.knf"},
      {BIN / "examtag", "examtag", "examtag lobby dnc.knf"},
      {BIN / "toolbook", "toolbook", "toolbook lobby 0"},
      {BIN / "sprc", "sprc", "sprc VUVIZI zebtext.de vuvizi.spr"},
      {BIN / "standin", "standin", "miller lobby 0"},
      {DEMO / "miller", "miller", "miller lobby 0"},
  };
  return list;
}

TEST(CommandLine, HelpAndVersion) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.path.string());
    ASSERT_TRUE(fs::exists(p.path));
    TestDir dir;  // an empty directory: nothing of an installation to find

    Outcome help = run_program(p.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find(p.start_line), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out.back(), '\n');

    Outcome version = run_program(p.path, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, p.name + " (CNC training suite) " CNC_PROJECT_VERSION "\n");

    // Later arguments do not matter; the option must come first.
    EXPECT_EQ(run_program(p.path, {"--version", "fnc.knf"}).out, version.out);
    EXPECT_TRUE(listing(dir.path()).empty()) << "nothing written in the current directory";
  }
}

// A help that cannot be written is no success.
TEST(CommandLine, OutputThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.path.string());
    TestDir dir;
    EXPECT_EQ(run_program(p.path, {"--help"}, "/dev/full").status, 1);
    EXPECT_EQ(run_program(p.path, {"--version"}, "/dev/full").status, 1);
  }
}

}  // namespace
