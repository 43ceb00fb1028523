// Fuzz targets hand their input to readers that take a file name: this
// writes the input to a file of the process's own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The file is removed again when the process ends.
inline const std::string& fuzz_input_path() {
  static const std::string path = [] {
    std::string p = "/tmp/cncfuzz." + std::to_string(getpid()) + ".in";
    std::atexit([] { std::remove(fuzz_input_path().c_str()); });
    return p;
  }();
  return path;
}

inline const std::string& fuzz_write_input(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input_path();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}
