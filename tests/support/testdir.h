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

// Whole-file helpers, byte for byte.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// The text with each LF made CRLF (how the programs end the lines they write).
std::string crlf(std::string_view text);

}  // namespace testing_support
