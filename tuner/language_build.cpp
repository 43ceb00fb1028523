/*
 * Builds the binary language files for one language code by running the language compiler over a
 * fixed table of steps. The code becomes the extension of each source file, while the targets end
 * in "spr". A failed step is reported through a callback and the run goes on, leaving out steps
 * that depend on a source that could not be opened. language_build takes the code as given, so
 * callers pass it through language_code_normalise first.
 */
#include "language_build.h"

#include <array>

#include "langcomp.h"

namespace tuner {
namespace {

// The last column is the 1-based number of an earlier step, or 0 for none; the step is skipped if
// that one's source could not be opened. Inserting or moving a row means renumbering this column.
constexpr std::array<LanguageBuildStep, 10> BUILD_TABLE{{
    {"zebtext.", "vuvizi.", "VUVIZI", 0},
    {"zebtext.", "tuner.", "TUNER", 1},
    {"zebtext.", "toolbook.", "TOOLBOOK", 1},
    {"emutext.", "lathe.", "LATHE", 0},
    {"emutext.", "miller.", "MILLER", 4},
    {"emutext.", "examtag.", "EXM", 4},
    {"emutext.", "lintnc.", "KONVERT", 4},
    {"emutext.", "prozess.", "PPDF", 4},
    {"tracer.", "tracer.", "TRACER", 0},
    {"emutext.", "editor.", "EDITOR", 9},
}};

// Lower case only, as the comparison is exact. With "spr" as code, the source and the target of
// the tracer step would be the same file.
constexpr std::array<std::string_view, 19> RESERVED{
    "exe", "com", "bat", "knf", "bak", "spr", "syn", "for", "tmp", "dat",
    "chr", "msk", "dnc", "fnc", "snc", "sps", "dps", "fps", "rem"};

// The detail buffer of the compiler: 74 bytes with its end.
constexpr size_t DETAIL_SIZE = 74;
constexpr size_t CODE_MAX = 3;

bool letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::span<const LanguageBuildStep> language_build_table() { return BUILD_TABLE; }

bool language_code_reserved(std::string_view code) {
  for (std::string_view r : RESERVED) {
    if (code == r) return true;
  }
  return false;
}

// Changes code to lower case in place, even when it then returns false. An empty code passes.
bool language_code_normalise(std::string& code) {
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (code.size() > CODE_MAX) return false;
  for (char c : code) {
    if (!letter_or_digit(c)) return false;
  }
  return !language_code_reserved(code);
}

// Returns the number of steps tried, failed ones included. If only the zebtext source is missing,
// steps 2 and 3 are skipped and the result is 8.
int language_build(std::string_view code, const LanguageStepFailed& failed) {
  // Indexed by step number from 1, hence the extra element; element 0 stays unused.
  std::array<bool, BUILD_TABLE.size() + 1> source_missing{};
  int ran = 0;
  for (size_t i = 0; i < BUILD_TABLE.size(); ++i) {
    const LanguageBuildStep& entry = BUILD_TABLE[i];
    if (entry.needs_source_of > 0 && source_missing[static_cast<size_t>(entry.needs_source_of)])
      continue;
    LanguageStep step;
    step.number = static_cast<int>(i + 1);
    step.source = std::string(entry.source_base) + std::string(code);
    step.target = std::string(entry.target_base) + "spr";
    step.project = entry.project;
    std::string detail;
    const int result =
        cnc::compile_language_source(step.source, step.target, step.project, &detail, DETAIL_SIZE);
    ++ran;
    // Only a source that cannot be opened holds back later steps; after any other error they still
    // run.
    if (result == cnc::LC_CANNOT_OPEN_SOURCE) source_missing[i + 1] = true;
    if (result != cnc::LC_OK && failed) failed(step, result, detail);
  }
  return ran;
}

}  // namespace tuner
