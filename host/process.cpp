#include "host/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/dospath.h"

namespace host {
namespace {

BeforeExecHook g_before_exec = nullptr;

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
    if (equal_ignoring_case(ext, e)) return std::string(name.substr(0, name.size() - 4));
  }
  return {};
}

std::string find_in(const std::string& dir, std::string_view name) {
  std::string path = find_in_directory(dir, name);
  if (is_program(path)) return path;
  std::string bare = without_dos_extension(name);
  if (!bare.empty()) {
    path = find_in_directory(dir, bare);
    if (is_program(path)) return path;
  }
  return {};
}

}  // namespace

std::string find_program(std::string_view name) {
  if (name.empty()) return {};
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    std::string path = host_path(name);
    if (is_program(path)) return path;
    std::string bare = without_dos_extension(name);
    if (!bare.empty() && is_program(host_path(bare))) return host_path(bare);
    return {};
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
  args.push_back(nullptr);
  std::fflush(nullptr);
  if (g_before_exec) g_before_exec();
  execv(path.c_str(), args.data());
  int err = errno;
  if (err == ENOENT) return EXEC_NOT_FOUND;
  if (err == ENOMEM) return EXEC_NO_MEMORY;
  return err;
}

void set_before_exec_hook(BeforeExecHook hook) { g_before_exec = hook; }

}  // namespace host
