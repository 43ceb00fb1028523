// The NC programs the tests run over: the corpus of real programs written
// by others (CNC_NC_CORPUS, else shared/nc-corpus beside the checkout, else
// the one of this workplace); when there is none, the demo's sample
// programs, which are a few of them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace testing_support {

struct NcCorpus {
  std::vector<std::filesystem::path> programs;  // sorted by name
  bool full = false;  // the whole corpus, not only the demo's samples
};

// The programs of one directory (not its notes), sorted by name.
inline std::vector<std::filesystem::path> corpus_files(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(directory, ec))
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline NcCorpus nc_corpus() {
  namespace fs = std::filesystem;
  NcCorpus corpus;
  std::vector<fs::path> places;
  if (const char* given = std::getenv("CNC_NC_CORPUS")) places.emplace_back(given);
  places.push_back(fs::path(TEST_SOURCE_DIR) / ".." / "shared" / "nc-corpus");
  places.emplace_back("/work/shared/nc-corpus");
  std::error_code ec;
  for (const fs::path& place : places) {
    if (!fs::is_directory(place, ec)) continue;
    corpus.programs = corpus_files(place);
    if (!corpus.programs.empty()) {
      corpus.full = true;
      break;
    }
  }
  if (corpus.programs.empty()) {
    for (const char* machine : {"dreh", "fraes"})
      for (const auto& e : fs::directory_iterator(fs::path(TEST_SOURCE_DIR) / "data" / "programs" / machine, ec))
        if (e.is_regular_file()) corpus.programs.push_back(e.path());
  }
  std::sort(corpus.programs.begin(), corpus.programs.end());
  return corpus;
}

}  // namespace testing_support
