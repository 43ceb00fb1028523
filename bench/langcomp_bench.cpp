// Language compiler: a generated source of 100,000 texts in 1,000 groups
// (and the same number in 10,000 small groups), compiled from a file into a
// language file, the whole run: reading, parsing, writing, sync and rename.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "langcomp.h"

namespace {

// Measures cnc::compile_language_source() on sources made in memory and written to a scratch
// directory. BM_LangCompCompile asks the one shared Sources object for its input, which generate()
// produces on first use, and each iteration compiles that file to the same target path. The object
// lives until the program exits and then removes the directory, so repeated calls of the benchmark
// reuse the sources.
const char* const WORDS[] = {
    "Werkzeug", "Maschine", "Fr\x84ser", "Gr\x94\xE1" "e", "\x9A" "bernahme", "Datei", "Programm",
    "nicht",    "gefunden", "Speicher",  "Einstellung",    "Schnittstelle",     "Vorschub", "Spindel",
    "Werkst\x81" "ck", "l\x94schen", "Fehler", "bei", "der", "Eingabe", "ung\x81ltig", "%s", "%d",
};
constexpr uint32_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

std::string generate(int texts, int groups) {
  // The seed is fixed, so the same counts give the same source in every run and timings stay
  // comparable.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat with short periods; the shift drops them before the
    // modulo picks a word.
    return seed >> 8;
  };
  static const char* const MODES[] = {"GR", "GS 20", "TR", "TS 50"};
  std::string s = "# generated language source\r\n";
  for (int g = 0; g < groups; ++g) {
    // The first texts % groups groups take one text more, so the counts add up: 10 texts in 4
    // groups give 3, 3, 2 and 2.
    int count = texts / groups + (g < texts % groups ? 1 : 0);
    s += "GROUP " + std::to_string(g) + "\r\n   BUFSTAT " + MODES[g % 4] + "\r\n";
    s += g % 3 == 0 ? "   PROJECTS VUVIZI TUNER \\\r\n            BENCH\r\n" : "   NOT_PROJECTS LATHE # other\r\n";
    s += "   TEXT\r\n";
    for (int i = 0; i < count; ++i) {
      s += std::to_string(i) + "\r\n";
      int words = 2 + static_cast<int>(next() % 9);
      for (int w = 0; w < words; ++w) {
        if (w) s += ' ';
        s += WORDS[next() % WORD_COUNT];
      }
      s += "\r\n";
    }
    s += "ENDGROUP\r\n";
  }
  return s;
}

class Sources {
 public:
  Sources() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "langcomp_bench.XXXXXX").string();
    // mkdtemp() replaces the X's in the string's own buffer, so tmpl names the real directory only
    // after this call.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~Sources() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The source file for (texts, groups), written on first use.
  std::string source(int texts, int groups) {
    std::string path = dir_ + "/src" + std::to_string(texts) + "_" + std::to_string(groups) + ".txt";
    // A failed write aborts the program, so a file found here was completed by an earlier call.
    if (!std::filesystem::exists(path)) {
      std::string s = generate(texts, groups);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) std::abort();
    }
    return path;
  }
  std::string target() const { return dir_ + "/out.spr"; }

 private:
  std::string dir_;
};

Sources& sources() {
  static Sources s;
  return s;
}

void BM_LangCompCompile(benchmark::State& state) {
  const int texts = static_cast<int>(state.range(0));
  const int groups = static_cast<int>(state.range(1));
  const std::string source = sources().source(texts, groups);
  const std::string target = sources().target();
  std::string detail;
  for (auto _ : state) {
    int r = cnc::compile_language_source(source, target, "BENCH", &detail, 74);
    if (r != 0) {
      state.SkipWithError(("compile failed: " + cnc::language_compiler_message(r, source) + " " + detail).c_str());
      // SkipWithError() does not leave a range-based loop by itself.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * texts);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(source)));
}
BENCHMARK(BM_LangCompCompile)->Args({100000, 1000})->Args({100000, 10000})->Unit(benchmark::kMillisecond);

}  // namespace
