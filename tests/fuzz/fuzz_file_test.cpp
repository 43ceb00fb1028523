// The fuzz harness's input file: private (a directory of the process's
// own, readable by its user only, under $TMPDIR), never written through a
// link, and gone after the process, however the process ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

struct ProbeRun {
  bool exited = false;  // ended by exit, with status
  int status = -1;
  int signal = 0;       // or by this signal
  std::string out;
};

// Runs the probe on one input file with the environment given added.
ProbeRun run_probe(const std::string& input_file, const std::vector<std::string>& environment) {
  const std::string program = std::string(TEST_HELPER_DIR) + "/fuzz_probe";
  const std::string out_file = input_file + ".stdout";
  std::vector<std::string> args = {program, input_file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProbeRun run;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
      run.exited = WIFEXITED(status);
      run.status = run.exited ? WEXITSTATUS(status) : -1;
      run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_file(out_file);
  return run;
}

// The value printed after label.
std::string printed(const std::string& out, const std::string& label) {
  const size_t at = out.find(label + " ");
  if (at == std::string::npos) return "";
  const size_t start = at + label.size() + 1;
  return out.substr(start, out.find('\n', start) - start);
}

// Whether path is gone within a few seconds (the remover of a process that
// did not exit works just after the process has ended).
bool gone_soon(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(FuzzInputFile, PrivateAndRemovedHoweverTheProcessEnds) {
  struct Case {
    const char* input;
    bool exits;  // ends by exit, else by a signal
  };
  const Case cases[] = {{"return", true}, {"_Exit", true}, {"abort", false}, {"kill", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TestDir dir;
    fs::create_directory("tmp");
    write_file("seed", c.input);
    const std::string tmp = fs::absolute("tmp").string();
    ProbeRun run = run_probe(fs::absolute("seed").string(), {"TMPDIR=" + tmp});
    EXPECT_EQ(run.exited, c.exits) << run.out;
    const fs::path input = printed(run.out, "input");
    ASSERT_FALSE(input.empty()) << run.out;
    EXPECT_EQ(input.parent_path().parent_path(), fs::path(tmp)) << "a directory of its own under $TMPDIR";
    EXPECT_EQ(printed(run.out, "directory mode"), "700");
    EXPECT_EQ(printed(run.out, "file mode"), "600");
    EXPECT_TRUE(gone_soon(input)) << input;
    EXPECT_TRUE(gone_soon(input.parent_path())) << input;
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

TEST(FuzzInputFile, NeverWrittenThroughALink) {
  TestDir dir;
  fs::create_directory("tmp");
  write_file("seed", "link");
  write_file("elsewhere", "not for the fuzzer");
  ProbeRun run = run_probe(fs::absolute("seed").string(),
                           {"TMPDIR=" + fs::absolute("tmp").string(),
                            "FUZZ_PROBE_LINK_TO=" + fs::absolute("elsewhere").string()});
  EXPECT_EQ(run.signal, SIGABRT) << "the harness stops: " << run.out;
  EXPECT_EQ(run.out.find("written through the link"), std::string::npos);
  EXPECT_EQ(read_file("elsewhere"), "not for the fuzzer");
  EXPECT_TRUE(gone_soon(fs::path(printed(run.out, "input")).parent_path()));
}

}  // namespace
