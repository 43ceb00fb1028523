// Headless runs of the suite's programs inside a test: a program ends by
// starting the next module, which here is caught as an exception, so the
// test sees what would have been started; a program that waits for a key
// after the last one given is stopped the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A program start that the program asked for.
struct Started {
  std::string name;
  std::vector<std::string> argv;
};
// The program waited for a key after the last one was given.
struct OutOfKeys {};

// Stands in for starting a program (FacilityOps::exec_program).
[[noreturn]] inline int throw_started(std::string_view name, const std::vector<std::string>& argv) {
  throw Started{std::string(name), argv};
}

}  // namespace testing_support
