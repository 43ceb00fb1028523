// Times the setup program's generation of the four configuration files
// (dnc.knf, fnc.knf, snc.knf, drafter.knf) from the demo installation's
// components, each file written aside, flushed and put in place as the
// program does it, in a scratch copy of the installation's components.
//
//   generate_timing DEMO_DIR [RUNS]
//
// Prints one line in the manner of chain_timing.py, which runs it beside
// the launcher's and the setup program's start.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "components.h"

namespace fs = std::filesystem;

namespace {

struct Family {
  std::string file;
  std::vector<std::string> components;
  std::vector<std::string> names;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "generate_timing: %s\n", message.c_str());
  std::exit(1);
}

// The sets of the configured families, as their INFO lines name them.
std::vector<Family> families() {
  std::vector<Family> out;
  for (int f = 0; f < tuner::FAMILY_COUNT; ++f) {
    const tuner::FamilyInfo& info = tuner::family_info(f);
    const auto words = tuner::read_info_words(info.file, info.words);
    if (!words) fail(std::string(info.file) + " names no components");
    Family family{info.file, {}, *words};
    for (int i = 0; i < info.words; ++i) {
      family.components.push_back(tuner::component_file_name(
          (*words)[static_cast<size_t>(i)], tuner::kind_info(info.kinds[static_cast<size_t>(i)]).extension));
    }
    out.push_back(std::move(family));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: generate_timing DEMO_DIR [RUNS]\n", stderr);
    return 2;
  }
  const fs::path demo = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  std::string scratch = (fs::temp_directory_path() / "generate_timing.XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr) fail("no scratch directory");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(demo)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && extension.size() == 4 && (extension[1] == 'k' || extension[1] == 'K')) {
      fs::copy_file(entry.path(), fs::path(scratch) / entry.path().filename(), error);
      if (error) fail("cannot copy " + entry.path().string());
    }
  }
  if (::chdir(scratch.c_str()) != 0) fail("cannot enter " + scratch);

  const std::vector<Family> sets = families();
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (const Family& family : sets) {
      const tuner::GenerateResult r = tuner::generate_configuration(family.file, family.components, family.names);
      if (r.result != tuner::Generated::done) fail(family.file + " not generated");
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (::chdir(demo.c_str()) != 0) fail("cannot leave " + scratch);
  fs::remove_all(scratch, error);

  std::sort(ms.begin(), ms.end());
  std::printf("%-22s median %6.1f ms  best %6.1f ms  (%d runs)\n", "generate four files", ms[ms.size() / 2], ms.front(),
              runs);
  return 0;
}
