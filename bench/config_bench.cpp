// Reading a configuration file into the store, and looking keys up in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config.h"

namespace {

constexpr int kKeys = 10000;
constexpr int kLookups = 100000;

// Key i of the file; 7919 is prime to kKeys, so i = 0 .. kKeys-1 gives
// every key once.
std::string bench_key(int i) { return "SCHLUESSEL" + std::to_string((i % kKeys) * 7919 % kKeys); }

char g_path[64];

// A configuration file of kKeys keys in no particular order, with a
// comment every 50 lines and CRLF line ends, as an installation keeps them.
const char* config_file() {
  static const bool written = [] {
    std::snprintf(g_path, sizeof g_path, "/tmp/cncbench_config.%d.knf", static_cast<int>(getpid()));
    std::string text;
    for (int i = 0; i < kKeys; ++i) {
      if (i % 50 == 0) text += "# Abschnitt " + std::to_string(i / 50) + "\r\n";
      text += bench_key(i) + " = C:\\CNC\\DATEN\\WERT" + std::to_string(i) + "\\ 1 2 3\r\n";
    }
    FILE* f = std::fopen(g_path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    std::atexit([] { std::remove(g_path); });
    return ok;
  }();
  return written ? g_path : "";
}

void BM_ConfigReadFile(benchmark::State& state) {
  const char* path = config_file();
  for (auto _ : state) {
    cnc::config_reset();
    int n = cnc::config_read_file(path);
    if (n != kKeys + 1) state.SkipWithError("configuration file not read");
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  cnc::config_clear();
}
BENCHMARK(BM_ConfigReadFile)->Unit(benchmark::kMillisecond);

void BM_ConfigGet(benchmark::State& state) {
  cnc::config_reset();
  if (cnc::config_read_file(config_file()) != kKeys + 1) {
    state.SkipWithError("configuration file not read");
    return;
  }
  // Keys in an order of their own, every tenth one missing.
  std::vector<std::string> keys;
  keys.reserve(kLookups);
  for (int i = 0; i < kLookups; ++i) {
    keys.push_back(i % 10 == 9 ? "FEHLT" + std::to_string(i) : bench_key(i * 31 + 5));
  }
  std::string value;
  for (auto _ : state) {
    int found = 0;
    for (const std::string& k : keys) found += cnc::config_get(k, value);
    if (found != kLookups - kLookups / 10) state.SkipWithError("lookups went wrong");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  cnc::config_clear();
}
BENCHMARK(BM_ConfigGet)->Unit(benchmark::kMillisecond);

}  // namespace
