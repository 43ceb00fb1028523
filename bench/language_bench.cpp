// Language file reader: 1,000,000 lookups spread at random over a file of
// 100,000 texts in 1,000 groups of 100, once for each buffer mode (every
// group of the file in that mode). Each iteration opens the file afresh, so
// the loading and, for GS and TS, the aging and reloading are measured with
// the lookups.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/langfile_builder.h"
#include "common/language.h"

namespace {

// Times random text lookups through the language file reader, one benchmark per buffer mode.
// bench_file() builds the file for a mode on first use and returns its path afterwards.
// BM_LanguageLookup first compares a sample of the texts with what bench_text() gives, then closes
// the file so that every timed iteration begins with a newly opened one.
constexpr int kGroups = 1000;
constexpr int kTextsPerGroup = 100;
constexpr int kLookups = 1000000;
constexpr int kGroupLife = 20;  // GS
constexpr int kTextLife = 50;   // TS

// Some literals are split because a hex escape takes every hex digit that follows: "\xE1e" would
// be one escape, not a letter and an e.
const char* const kWords[] = {
    "Werkzeug", "Maschine", "Fr\x84ser", "Gr\x94\xE1" "e", "\x9A" "bernahme", "Datei", "Programm",
    "nicht",    "gefunden", "Speicher",  "Einstellung",    "Schnittstelle",     "Vorschub", "Spindel",
};
constexpr uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The text depends only on group and index, so the check can recompute it instead of storing it.
// Group 2, index 3 gives 83 % 4 = 3, hence four words, at positions 5, 10, 1 and 6: "2/3 Datei
// Einstellung Maschine Programm".
std::string bench_text(int group, int index) {
  std::string t = std::to_string(group) + "/" + std::to_string(index);
  const uint32_t n = 1 + static_cast<uint32_t>(group * 31 + index * 7) % 4;
  for (uint32_t k = 0; k < n; ++k) {
    t += ' ';
    t += kWords[static_cast<uint32_t>(group + index + static_cast<int>(k) * 5) % kWordCount];
  }
  return t;
}

std::string bench_file(int mode) {
  static char path[4][80];
  char* p = path[mode & 3];
  // A slot's first byte stays zero until its mode is first asked for, which marks the file as not
  // yet made.
  if (!p[0]) {
    std::snprintf(p, sizeof path[0], "/tmp/cncbench_language.%d.%d.spr", static_cast<int>(getpid()), mode);
    testing_support::LangFileBuilder b;
    const int life = mode == cnc::LANG_GS ? kGroupLife : mode == cnc::LANG_TS ? kTextLife : 0;
    for (int g = 0; g < kGroups; ++g) {
      b.group(g, mode, life);
      for (int i = 0; i < kTextsPerGroup; ++i) b.text(i, bench_text(g, i));
    }
    try {
      b.write(p);
    } catch (...) {
      return {};
    }
    static bool registered = false;
    // One exit handler serves all modes: it walks the slots and passes over those never filled.
    if (!registered) {
      registered = true;
      std::atexit([] {
        for (auto& q : path) {
          if (q[0]) std::remove(q);
        }
      });
    }
  }
  return p;
}

void BM_LanguageLookup(benchmark::State& state, int mode) {
  const std::string path = bench_file(mode);
  if (path.empty() || cnc::language_open(path) != cnc::LANG_OK) {
    state.SkipWithError("language file not written or not opened");
    return;
  }
  // The texts come out as written.
  for (int g = 0; g < kGroups; g += 97) {
    for (int i = 0; i < kTextsPerGroup; i += 13) {
      if (bench_text(g, i) != cnc::language_text(static_cast<int16_t>(g), static_cast<int16_t>(i))) {
        state.SkipWithError("wrong text");
        cnc::language_close();
        return;
      }
    }
  }
  cnc::language_close();

  size_t bytes = 0;
  for (auto _ : state) {
    // Opening and closing run with the timer stopped; what counts is the work done inside the
    // lookup loop.
    state.PauseTiming();
    cnc::language_open(path);
    state.ResumeTiming();
    // Restarting from the same seed gives every iteration and every mode the same sequence of
    // lookups.
    uint32_t seed = 4711;
    for (int k = 0; k < kLookups; ++k) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = seed >> 8;
      // One random number yields both parts: r = 1234567 gives group 567 and index 1234 % 100 =
      // 34.
      const char* t = cnc::language_text(static_cast<int16_t>(r % kGroups),
                                         static_cast<int16_t>((r / kGroups) % kTextsPerGroup));
      // Reading the first byte makes each lookup touch the text itself, not just return a pointer.
      bytes += static_cast<unsigned char>(t[0]);
      benchmark::DoNotOptimize(t);
    }
    state.PauseTiming();
    cnc::language_close();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

BENCHMARK_CAPTURE(BM_LanguageLookup, GR, cnc::LANG_GR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LanguageLookup, GS, cnc::LANG_GS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LanguageLookup, TR, cnc::LANG_TR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LanguageLookup, TS, cnc::LANG_TS)->Unit(benchmark::kMillisecond);

}  // namespace
