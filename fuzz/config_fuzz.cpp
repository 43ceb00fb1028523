// Reads arbitrary bytes as a configuration file and works on it with every
// operation that reads or rewrites one, checking what must always hold:
//  - every key of a file that reads whole can be looked up, and gives the
//    value of its first line;
//  - file_read_key finds the same with a small block as with a large one,
//    when no line is longer than the small block;
//  - a rewrite that succeeds gives a file that reads back as the old one
//    with exactly the changes made; one that fails leaves the file
//    byte for byte as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/strutil.h"
#include "fuzz_file.h"
#include "fuzz_check.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs snapshot() {
  Pairs out;
  for (int i = 0; i < cnc::config_count(); ++i) {
    out.emplace_back(cnc::config_key_at(i), cnc::config_value_at(i));
  }
  return out;
}

void sort_pairs(Pairs& p) {
  std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Reads path into a store that holds the version entry; 0 on failure.
int read_store(const std::string& path, Pairs& out) {
  cnc::config_reset();
  int r = cnc::config_read_file(path);
  out = snapshot();
  return r;
}

std::string file_bytes(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

void restore(const std::string& bytes) {
  fuzz_write_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A value made of some of the input's bytes that reads back as it is
// written: no line feed, no 0x1A, no white space at either end.
std::string clean_value(std::string_view raw) {
  std::string v;
  for (char c : raw.substr(0, 24)) {
    if (c != '\n' && c != '\x1A') v.push_back(c);
  }
  return std::string(cnc::stripped(v));
}

bool writable(std::string_view key, std::string_view value) {
  return key.size() + 1 + value.size() <= cnc::CONFIG_LINE_MAX &&
         (std::string(key) + std::string(value)).find_first_of("\n\x1A") == std::string::npos;
}

size_t longest_line(std::string_view bytes) {
  size_t longest = 0, run = 0;
  for (char c : bytes) {
    run = c == '\n' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

void check_lookups(const Pairs& entries, int read_result) {
  for (size_t i = 0; i < entries.size() && i < 64; ++i) {
    const std::string& key = entries[i].first;
    std::string v;
    int found = cnc::config_get(key, v);
    if (read_result != 0) {
      FUZZ_CHECK(found == 1);
      // A sorted store: the first entry of the key, which the sort kept in
      // file order.
      size_t first = i;
      while (first > 0 && entries[first - 1].first == key) --first;
      FUZZ_CHECK(cnc::config_find(key) == static_cast<int>(first));
      FUZZ_CHECK(v == entries[first].second);
    }
    std::vector<std::string> words;
    int n = cnc::get_words(key, words, 8, cnc::config_get);
    if (!found) {
      FUZZ_CHECK(n == -3 && words.empty());
      continue;
    }
    FUZZ_CHECK(n >= 0 && n <= 8 && static_cast<size_t>(n) == words.size());
    for (const std::string& w : words) {
      FUZZ_CHECK(!w.empty() && w.find(' ') == std::string::npos);
    }
  }
  std::string v = "x";
  FUZZ_CHECK(cnc::config_get("\x01no such key\x01", v) == 0 && v.empty());
}

void check_file(const uint8_t* data, size_t size);

// config_write_key(key, add) with value set in the store, on the original
// file: it must give a file that reads back as before with the key's first
// line changed (or the key added), or fail and leave the file as it was;
// a key the file does not hold, without add, is not written.
void check_write_key(const std::string& path, const std::string& input, const Pairs& before,
                     const std::string& key, const std::string& value, int add) {
  restore(input);
  Pairs now;
  FUZZ_CHECK(read_store(path, now) != 0 && now == before);
  cnc::config_set(key, value, 1);
  int rc = cnc::config_write_key(path, key, add);
  const bool in_file = std::any_of(before.begin(), before.end(), [&](const auto& e) { return e.first == key; });
  if (!writable(key, value) || (!in_file && !add)) {
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(file_bytes(path) == input);
    return;
  }
  FUZZ_CHECK(rc == 1);
  Pairs expected = before;
  auto it = std::find_if(expected.begin(), expected.end(),
                         [&](const auto& e) { return e.first == key; });
  if (it != expected.end()) {
    it->second = value;
  } else if (add) {
    expected.emplace_back(key, value);
    sort_pairs(expected);
  }
  Pairs after;
  FUZZ_CHECK(read_store(path, after) != 0);
  FUZZ_CHECK(after == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  check_file(data, size);
  std::remove(fuzz_input_path().c_str());
  return 0;
}

namespace {

void check_file(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& path = fuzz_write_input(data, size);
  // The last bytes of the input make the new values.
  const std::string raw_value = input.substr(input.size() > 24 ? input.size() - 24 : 0);
  const std::string value = clean_value(raw_value);

  Pairs before;
  const int r1 = read_store(path, before);
  FUZZ_CHECK(r1 == 0 || r1 == static_cast<int>(before.size()));
  check_lookups(before, r1);

  // Keyed reads straight from the file.
  std::vector<std::string> keys = {"A", "INFO", "", "EDITVERSION"};
  for (size_t i = 1; i < before.size() && keys.size() < 20; i += 1 + before.size() / 16) {
    keys.push_back(before[i].first);
  }
  const bool short_lines = longest_line(input) < 100;
  for (const std::string& key : keys) {
    std::string small, large;
    int rs = cnc::file_read_key(path, key, small, 128);
    int rl = cnc::file_read_key(path, key, large, 10000);
    FUZZ_CHECK(rs == 0 || rs == 1);
    FUZZ_CHECK(rl == 0 || rl == 1);
    FUZZ_CHECK(large.size() <= cnc::FILE_VALUE_MAX);
    FUZZ_CHECK(large.find('\n') == std::string::npos);
    if (short_lines) FUZZ_CHECK(rs == rl && small == large);
    std::vector<std::string> words;
    int rw = cnc::file_read_words(path, key, words, 4, 10000);
    FUZZ_CHECK(rw == (rl == 0 ? 0 : static_cast<int>(words.size())));
  }
  if (r1 == 0) {
    // A file that does not read whole cannot be rewritten by file_write_keys.
    FUZZ_CHECK(cnc::file_write_key(path, "NEUKEY", "1") == -3);
    FUZZ_CHECK(file_bytes(path) == input);
    return;
  }

  // config_write_key of a key of the file, and of a new one.
  std::string key = before.size() > 1 ? before[size % before.size()].first : "NEUKEY";
  if (key == cnc::CONFIG_VERSION_KEY) key = "NEUKEY";
  check_write_key(path, input, before, key, value, static_cast<int>(size & 1));
  check_write_key(path, input, before, "NEUKEY", value, 1);

  // file_write_keys with that key and a new one, on the original file.
  restore(input);
  const std::vector<std::string> wkeys = {key, "NEUKEY2"};
  const std::vector<std::string> wvalues = {value, "x"};
  int rk = cnc::file_write_keys(path, wkeys, wvalues, 2);
  if (!writable(key, value)) {
    FUZZ_CHECK(rk == -3);
    FUZZ_CHECK(file_bytes(path) == input);
  } else {
    FUZZ_CHECK(rk == 0);
    Pairs expected;
    for (const auto& e : before) {
      if (e.first != wkeys[0] && e.first != wkeys[1]) expected.push_back(e);
    }
    expected.emplace_back(wkeys[0], wvalues[0]);
    expected.emplace_back(wkeys[1], wvalues[1]);
    sort_pairs(expected);
    Pairs after;
    FUZZ_CHECK(read_store(path, after) != 0);
    FUZZ_CHECK(after == expected);
  }

  // A value straight from the input, which may not be writable at all.
  restore(input);
  rk = cnc::file_write_key(path, "ROH", raw_value);
  if (!writable("ROH", raw_value)) {
    FUZZ_CHECK(rk == -3);
    FUZZ_CHECK(file_bytes(path) == input);
  } else {
    FUZZ_CHECK(rk == 0);
  }
}

}  // namespace
