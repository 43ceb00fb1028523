// Finding and starting the next program: the lookup of DOS, the argument
// vector handed over exactly, and the DOS error numbers of a failed start.
#include "host/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/dospath.h"
#include "testdir.h"

namespace {

using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

void make_program(const std::string& path, mode_t mode = 0755) {
  write_file(path, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Keeps PATH as it was around a test.
class SavedPath {
 public:
  SavedPath() {
    if (const char* p = std::getenv("PATH")) old_ = p;
  }
  ~SavedPath() {
    if (old_) {
      setenv("PATH", old_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

class FindProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::drive_unmap_all();
    namespace fs = std::filesystem;
    fs::create_directory(dir.path() / "bin1");
    fs::create_directory(dir.path() / "bin2");
    fs::create_directory(dir.path() / "dirprog");  // a directory, no program
    make_program(dir.file("prog"));
    make_program(dir.file("bin1/prog"));
    make_program(dir.file("bin1/tool"));
    make_program(dir.file("bin2/tool"));
    make_program(dir.file("bin2/only2"));
    make_program(dir.file("data"), 0644);  // not executable here ...
    make_program(dir.file("bin2/data"));   // ... but on the path
    make_program(dir.file("bin1/dirprog"));
    // A program beside a data file of the same name in another case.
    make_program(dir.file("Mixed"), 0644);
    make_program(dir.file("mixed"));
    // A DOS program copied along with an installation, and the one that
    // runs here.
    make_program(dir.file("LOBBY.EXE"));
    make_program(dir.file("lobby"));
    make_program(dir.file("bin2/Setup.Bat"));
    setenv("PATH", "bin1:bin2", 1);
  }
  void TearDown() override { host::drive_unmap_all(); }

  SavedPath saved_path;
  TestDir dir;
};

TEST_F(FindProgramTest, LookupTable) {
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"prog", "./prog"},  // the current directory comes first
      {"PROG", "./prog"},
      {"Prog.Exe", "./prog"},
      {"PROG.COM", "./prog"},
      {"prog.bat", "./prog"},
      {"tool", "bin1/tool"},  // then PATH, in order
      {"TOOL.EXE", "bin1/tool"},
      {"only2", "bin2/only2"},
      {"ONLY2.EXE", "bin2/only2"},
      {"data", "bin2/data"},     // a file without execute permission is no program
      {"dirprog", "bin1/dirprog"},  // nor is a directory
      {"MIXED", "./mixed"},
      {"Mixed", "./mixed"},
      {"lobby", "./lobby"},
      {"LOBBY.EXE", "./lobby"},  // the program of this machine before the DOS file
      {"setup.bat", "bin2/Setup.Bat"},  // as given when nothing without it exists
      {"SETUP", ""},  // an extension is never added
      {"none", ""},
      {"NONE.EXE", ""},
      {"", ""},
      // A directory part: there only, found like any DOS path.
      {"BIN1\\TOOL.EXE", "bin1/tool"},
      {"bin2\\tool", "bin2/tool"},
      {".\\PROG", "./prog"},
      {"BIN2\\PROG", ""},
      {"BIN1\\", ""},
      {"NODIR\\PROG", ""},
      {"Q:\\PROG", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::find_program(c.name), c.found) << "name \"" << c.name << "\"";
  }
}

TEST_F(FindProgramTest, PathVariants) {
  host::drive_map('D', dir.file("bin2"));
  EXPECT_EQ(host::find_program("D:\\TOOL.EXE"), dir.file("bin2") + "/tool");
  EXPECT_EQ(host::find_program("D:tool"), dir.file("bin2") + "/tool");

  setenv("PATH", (dir.file("bin2") + ":" + dir.file("bin1")).c_str(), 1);
  EXPECT_EQ(host::find_program("tool"), dir.file("bin2") + "/tool");
  EXPECT_EQ(host::find_program("prog"), "./prog");

  // An empty entry of PATH is the current directory.
  std::filesystem::current_path(dir.path() / "bin1");
  setenv("PATH", "::../bin2", 1);
  EXPECT_EQ(host::find_program("only2"), "../bin2/only2");
  EXPECT_EQ(host::find_program("TOOL"), "./tool");

  unsetenv("PATH");
  EXPECT_EQ(host::find_program("tool"), "./tool");
  EXPECT_EQ(host::find_program("only2"), "");
  std::filesystem::current_path(dir.path());
}

// ---- exec ------------------------------------------------------------------

struct ChildResult {
  int status = -1;       // exit status, or -1 when killed
  std::string dump;      // what argv_dump recorded
};

// Runs body in a child process and returns its exit status and the dump
// file. body returns the code the child exits with when exec returned.
ChildResult run_child(const TestDir& dir, const std::function<int()>& body) {
  std::string dump = dir.file("dump.txt");
  std::remove(dump.c_str());
  std::fflush(nullptr);  // nothing of ours is written twice
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
    setenv("ARGV_DUMP_EXIT", "7", 1);
    setenv("PATH", TEST_HELPER_DIR, 1);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.dump = read_file(dump);
  return r;
}

std::string expected_dump(const TestDir& dir, const std::vector<std::string>& argv) {
  std::string out = "cwd=" + std::filesystem::canonical(dir.path()).string() + "\n";
  for (const auto& a : argv) out += a + "\n";
  return out + "--\n";
}

// The before-exec hook of the tests: leaves a line in hook_marker.
std::string hook_marker;
void write_hook_marker() {
  if (FILE* f = std::fopen(hook_marker.c_str(), "a")) {
    std::fputs("hook\n", f);
    std::fclose(f);
  }
}

// Exit codes of a child whose exec returned: 100 + the error number.
constexpr int RETURNED = 100;

class ExecTest : public ::testing::Test {
 protected:
  void TearDown() override { host::remove_before_exec_hook(write_hook_marker); }
  TestDir dir;
};

TEST_F(ExecTest, ArgumentVectorArrivesExactly) {
  const std::vector<std::vector<std::string>> vectors = {
      {"argv_dump", "lobby", "0"},
      {"argv_dump", "lobby", "  4"},         // leading blanks kept
      {"argv_dump", "lintnc", "fnc.knf"},
      {"argv_dump"},                          // module 61: the name alone
      {"argv_dump", "lobby", ""},             // an empty argument stays one
      {"xtr", "with blank", "*.*", "$HOME", "a\\b", "\x8E\x99\x9A", "'\""},  // no shell between
  };
  for (const auto& argv : vectors) {
    ChildResult r = run_child(dir, [&] { return RETURNED + host::exec_program("argv_dump", argv); });
    EXPECT_EQ(r.status, 7) << argv[0];
    EXPECT_EQ(r.dump, expected_dump(dir, argv)) << argv[0];
  }
  // Without an argument vector the program still gets its name.
  {
    ChildResult r = run_child(dir, [&] { return RETURNED + host::exec_program("argv_dump", {}); });
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.dump, expected_dump(dir, {"argv_dump"}));
  }
  // Found the DOS way: case ignored, DOS extension dropped.
  ChildResult r = run_child(dir, [&] { return RETURNED + host::exec_program("ARGV_DUMP.EXE", {"ARGV_DUMP.EXE", "x"}); });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.dump, expected_dump(dir, {"ARGV_DUMP.EXE", "x"}));
}

TEST_F(ExecTest, HookRunsAndBuffersAreFlushedBeforeTheImageGoes) {
  hook_marker = dir.file("dump.txt");
  const std::string& marker = hook_marker;
  host::add_before_exec_hook(write_hook_marker);
  ChildResult r = run_child(dir, [&] {
    // Output still in a stdio buffer when the program is replaced.
    FILE* f = std::fopen(marker.c_str(), "a");
    std::fputs("buffered\n", f);
    return RETURNED + host::exec_program("argv_dump", {"argv_dump", "lobby", "0"});
  });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.dump, "buffered\nhook\n" + expected_dump(dir, {"argv_dump", "lobby", "0"}));
}

TEST_F(ExecTest, FailedStartsGiveDosErrorNumbers) {
  write_file(dir.file("garbage"), "\x01\x02\x03 neither a binary nor a script\n");
  chmod(dir.file("garbage").c_str(), 0755);
  write_file(dir.file("nointerp"), "#!/nonexistent/interpreter\n");
  chmod(dir.file("nointerp").c_str(), 0755);
  write_file(dir.file("noexec"), "#!/bin/sh\n");
  chmod(dir.file("noexec").c_str(), 0644);
  const std::string huge(200000, 'a');  // longer than one argument may be
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int error;
  } cases[] = {
      {"nosuchprogram", {"nosuchprogram"}, host::EXEC_NOT_FOUND},
      {"noexec", {"noexec"}, host::EXEC_NOT_FOUND},  // no program by that name
      {"nointerp", {"nointerp"}, host::EXEC_NOT_FOUND},
      {"garbage", {"garbage"}, ENOEXEC},  // other errors: the system's number
      {"argv_dump", {"argv_dump", huge}, E2BIG},
  };
  for (const auto& c : cases) {
    ChildResult r = run_child(dir, [&] {
      setenv("PATH", (std::string(TEST_HELPER_DIR) + ":.").c_str(), 1);
      return RETURNED + host::exec_program(c.name, c.argv);
    });
    EXPECT_EQ(r.status, RETURNED + c.error) << c.name;
    EXPECT_EQ(r.dump, "") << c.name;
  }
  EXPECT_NE(ENOEXEC, host::EXEC_NOT_FOUND);
  EXPECT_NE(E2BIG, host::EXEC_NOT_FOUND);
}

// A write to a pipe whose reader has gone: without the disposition the
// signal ends the process; with it the write fails and the process goes on.
TEST_F(ExecTest, BrokenPipesEndTheProcessUnlessIgnored) {
  const auto write_to_closed_pipe = [](bool ignore) {
    if (ignore) host::ignore_broken_pipes();
    int ends[2];
    if (pipe(ends) != 0) return 1;
    close(ends[0]);
    const bool failed = write(ends[1], "x", 1) == -1 && errno == EPIPE;
    return failed ? 0 : 2;
  };
  EXPECT_EQ(run_child(dir, [&] { return write_to_closed_pipe(true); }).status, 0);
  EXPECT_EQ(run_child(dir, [&] { return write_to_closed_pipe(false); }).status, -1) << "killed by SIGPIPE";
}

}  // namespace
