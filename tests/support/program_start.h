// Headless runs of the suite's programs inside a test: a program ends by
// starting the next module, which here is caught as an exception, so the
// test sees what would have been started; a program that waits for a key
// after the last one given is stopped the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/keyboard.h"
#include "common/startup.h"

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

// The facility operations of a headless run: module starts are caught.
inline cnc::FacilityOps catching_module_starts() {
  cnc::FacilityOps ops = cnc::default_facility_ops();
  ops.exec_program = throw_started;
  return ops;
}

// What a headless run ended with.
struct HeadlessRun {
  std::optional<int> status;       // the program's entry returned this
  std::optional<Started> started;  // it replaced itself with another module
  bool out_of_keys = false;        // it waited for more keys
};

// Runs a program's entry (called with argc and argv as main would pass
// them) with its keys from key_source and the facility operations given;
// module starts and running out of keys end the run.
template <class Entry>
HeadlessRun run_headless(Entry entry, std::vector<std::string> args, cnc::KeySource key_source,
                         const cnc::FacilityOps& ops = catching_module_starts()) {
  cnc::startup_set_facility_ops(ops);
  cnc::keyboard_set_key_source(std::move(key_source));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  HeadlessRun run;
  try {
    const int argc = static_cast<int>(args.size());
    if constexpr (std::is_void_v<decltype(entry(argc, argv.data()))>) {
      entry(argc, argv.data());
    } else {
      run.status = entry(argc, argv.data());
    }
  } catch (const Started& s) {
    run.started = s;
  } catch (const OutOfKeys&) {
    run.out_of_keys = true;
  }
  cnc::keyboard_set_key_source(nullptr);
  return run;
}

}  // namespace testing_support
