// A fresh temporary directory for one test, removed again afterwards.
// With enter = true the test runs inside it (the current directory is
// restored at the end).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TestDir {
 public:
  explicit TestDir(bool enter = true);
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_;
};

// Sets an environment variable (or unsets it, with no value) for one test;
// the old value comes back at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// A device like a system one (same kind and number) made in dir, where
// the superuser may make one, so that a test that writes it leaves the
// system's own alone whatever the code under test does; elsewhere the
// system's device itself.
std::string device_like(const std::string& system_device, const TestDir& dir);

// Whole-file helpers, byte for byte.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// The text with each LF made CRLF (how the programs end the lines they write).
std::string crlf(std::string_view text);

}  // namespace testing_support
