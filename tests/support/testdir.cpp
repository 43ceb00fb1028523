/*
 * Scratch directories, temporary environment values and whole-file helpers for tests. Both classes
 * save process-wide state when constructed and restore it when destroyed, so overlapping objects
 * must end in reverse order. A node from device_like goes away with its TestDir.
 */
#include "testdir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TestDir::TestDir(bool enter) : entered_(enter) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "cnctest.XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (entered_) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
}

TestDir::~TestDir() {
  std::error_code ec;
  // Leave the directory before deleting it; the error code keeps the destructor from throwing.
  if (entered_) std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = ::getenv(name)) {
    // Tells a variable set to "" from an unset one.
    had_ = true;
    // Copied, since setenv may invalidate getenv's pointer.
    old_ = old;
  }
  if (value) ::setenv(name, value, 1); else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_) ::setenv(name_.c_str(), old_.c_str(), 1); else ::unsetenv(name_.c_str());
}

std::string device_like(const std::string& system_device, const TestDir& dir) {
  struct stat st;
  if (::stat(system_device.c_str(), &st) != 0) return system_device;
  const std::string copy = dir.file(std::filesystem::path(system_device).filename().string());
  if (::mknod(copy.c_str(), st.st_mode, st.st_rdev) == 0) return copy;
  return system_device;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // "a\n" becomes "a\r\n", but an existing "\r\n" becomes "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace testing_support
