// The language build: every language file of the suite compiled from the
// language sources of one language code (the code is the sources' file
// extension), in the order of the build table.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tuner {

// One step of the build table.
struct LanguageBuildStep {
  const char* source_base;  // the source is this followed by the language code
  const char* target_base;  // the target is this followed by "spr"
  const char* project;      // the project whose groups the target holds
  // The step runs only when the step of this number (1-based; 0: none) did
  // not report a missing source: the steps of one source give up together.
  int needs_source_of;
};

// The build table, in order.
std::span<const LanguageBuildStep> language_build_table();

// A step as it was run: its names with the code filled in.
struct LanguageStep {
  int number = 0;  // 1-based
  std::string source;
  std::string target;
  std::string project;
};

// Codes that name files of the suite's own and so cannot be languages.
bool language_code_reserved(std::string_view code);
// Makes capital letters small and tells whether the code may be used:
// letters A..Z and digits only, not reserved. An empty code passes (it
// builds nothing).
bool language_code_normalise(std::string& code);

// Called after each step whose compile did not succeed, with its result
// and the error detail (at most 73 characters).
using LanguageStepFailed =
    std::function<void(const LanguageStep& step, int result, const std::string& detail)>;

// Runs the build table for code (in the current directory). The number of
// steps that ran.
int language_build(std::string_view code, const LanguageStepFailed& failed);

}  // namespace tuner
