#include "host/process.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/dosname.h"
#include "host/dospath.h"

namespace host {
namespace {

std::vector<BeforeExecHook>& before_exec_hooks() {
  static std::vector<BeforeExecHook> hooks;
  return hooks;
}

bool is_program(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The name without a DOS program extension (.EXE, .COM, .BAT), which
// programs on this machine do not carry; empty when it has none.
std::string without_dos_extension(std::string_view name) {
  if (name.size() < 5 || name[name.size() - 4] != '.') return {};
  std::string_view ext = name.substr(name.size() - 3);
  for (const char* e : {"EXE", "COM", "BAT"}) {
    if (cp437_equal_ignoring_case(ext, e)) return std::string(name.substr(0, name.size() - 4));
  }
  return {};
}

// Every entry of dir that is name ignoring case: the exact spelling first,
// then the others in byte order, so the choice never depends on the order
// of the directory.
std::vector<std::string> candidates(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::vector<std::string> others;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n != name && cp437_equal_ignoring_case(n, name)) others.emplace_back(n);
    }
    closedir(d);
  }
  std::sort(others.begin(), others.end());
  out.push_back(base + name);
  for (const auto& o : others) out.push_back(base + o);
  return out;
}

// The program called name in dir. A DOS name with a program extension
// ("LOBBY.EXE") is looked up without it first: programs on this machine
// carry none, and a DOS program of that name copied along with an
// installation cannot run here.
std::string find_in(const std::string& dir, std::string_view name) {
  std::vector<std::string> names;
  std::string bare = without_dos_extension(name);
  if (!bare.empty()) names.push_back(bare);
  names.emplace_back(name);
  for (const auto& n : names) {
    for (const auto& path : candidates(dir, n)) {
      if (is_program(path)) return path;
    }
  }
  return {};
}

}  // namespace

std::string find_program(std::string_view name) {
  if (name.empty()) return {};
  size_t sep = name.find_last_of("\\/:");
  if (sep != std::string_view::npos) {
    // A directory part: only there. The directory is found as any DOS
    // path is, the program in it as below.
    std::string_view dir = name.substr(0, sep + 1);
    std::string_view file = name.substr(sep + 1);
    if (file.empty()) return {};
    std::string host_dir = host_path(dir);
    if (host_dir.empty()) return {};
    return find_in(host_dir, file);
  }
  std::string found = find_in(".", name);
  if (!found.empty()) return found;
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env ? path_env : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view entry = dirs.substr(0, colon);
    std::string dir = entry.empty() ? std::string(".") : std::string(entry);
    found = find_in(dir, name);
    if (!found.empty()) return found;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

int exec_program(std::string_view name, const std::vector<std::string>& argv) {
  std::string path = find_program(name);
  if (path.empty()) return EXEC_NOT_FOUND;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // A program always gets its name: many read argv[0] unchecked.
  std::string own_name(name);
  if (args.empty()) args.push_back(own_name.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  const std::vector<BeforeExecHook> hooks = before_exec_hooks();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  execv(path.c_str(), args.data());
  int err = errno;
  if (err == ENOENT) return EXEC_NOT_FOUND;
  if (err == ENOMEM) return EXEC_NO_MEMORY;
  return err;
}

void add_before_exec_hook(BeforeExecHook hook) {
  auto& hooks = before_exec_hooks();
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void remove_before_exec_hook(BeforeExecHook hook) {
  auto& hooks = before_exec_hooks();
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace host
