// A module for tests of the start-up and the program chain: opens the
// configuration and the language facilities the way every program does,
// prints what it found, then hands over to the next module.
//
//   startup_probe CONFIG LANGBASE KEY GROUP INDEX NEXT CODE
//
// Its module code comes from its own program name (argv[0]), so a copy named
// like a module of the suite starts as that module. Output on standard
// output, one item a line:
//   startup=<result of module_startup>
//   module=<current module code>
//   KEY=<value of KEY in the store> (or "KEY missing")
//   dir=yes|no   whether the value names an existing directory
//   text=<language text GROUP/INDEX>
// then run_module(NEXT, CODE), which never returns; after a failed start-up
// run_module(1, return code of the failure) instead.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/language.h"
#include "common/startup.h"
#include "host/file.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s CONFIG LANGBASE KEY GROUP INDEX NEXT CODE\n", argv[0]);
    return 64;
  }
  const int16_t module = cnc::module_code_of_program(argv[0]);
  const uint16_t result = cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_LANGUAGE, module, 1,
                                              argv[1], argv[2]);
  std::printf("startup=%u\n", static_cast<unsigned>(result));
  std::printf("module=%d\n", cnc::current_module());
  std::string value;
  if (cnc::config_get(argv[3], value)) {
    std::printf("%s=%s\n", argv[3], value.c_str());
    std::printf("dir=%s\n", host::directory_exists(value) ? "yes" : "no");
  } else {
    std::printf("%s missing\n", argv[3]);
  }
  const auto group = static_cast<int16_t>(std::atoi(argv[4]));
  const auto index = static_cast<int16_t>(std::atoi(argv[5]));
  std::printf("text=%s\n", cnc::language_text(group, index));
  // A failed start-up takes the error exit to the launcher, as every
  // program does.
  if (result != 0) cnc::run_module(cnc::MODULE_LAUNCHER, cnc::startup_return_code(result));
  cnc::run_module(static_cast<int16_t>(std::atoi(argv[6])), std::atoi(argv[7]));
}
