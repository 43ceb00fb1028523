// Reads arbitrary bytes as a keyed record file and checks what must always
// hold:
//  - the file opens exactly when a plain reading of its bytes finds a
//    header and an index that describe it (index inside the file, every
//    record inside the record data, live keys terminated and in order);
//  - an open file gives every live key in order, each record's bytes and
//    nothing more, and finds each key where it stands;
//  - a record added and one deleted leave a file that reads plainly as the
//    old one with exactly those changes, and packing it keeps the records
//    and leaves nothing else in the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "fuzz_file.h"
#include "fuzz_check.h"

namespace {

struct Plain {
  uint32_t index_offset = 0;
  uint16_t deleted = 0, live = 0;
  std::vector<std::string> keys;           // live keys in index order
  std::map<std::string, std::string> records;
};

uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

std::optional<Plain> plain_reading(const std::string& b) {
  if (b.size() < 8) return std::nullopt;
  Plain p;
  p.index_offset = get32(b, 0);
  p.deleted = static_cast<uint16_t>(static_cast<unsigned char>(b[4]) | (static_cast<unsigned char>(b[5]) << 8));
  p.live = static_cast<uint16_t>(static_cast<unsigned char>(b[6]) | (static_cast<unsigned char>(b[7]) << 8));
  const uint64_t n = uint64_t{p.deleted} + p.live;
  if (p.index_offset < 8 || p.index_offset + 29 * n > b.size()) return std::nullopt;
  for (uint64_t i = 0; i < n; ++i) {
    const size_t at = p.index_offset + 29 * i;
    const uint32_t offset = get32(b, at + 21), length = get32(b, at + 25);
    if (offset < 8 || uint64_t{offset} + length > p.index_offset) return std::nullopt;
    if (i >= p.live) continue;
    const char* k = b.data() + at;
    if (!std::memchr(k, '\0', 21)) return std::nullopt;
    std::string key(k);
    if (!p.keys.empty() && !(p.keys.back() < key)) return std::nullopt;
    p.keys.push_back(key);
    p.records[key] = b.substr(offset, length);
  }
  return p;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> library_reading(cnc::RecordFile* f) {
  std::map<std::string, std::string> out;
  const int n = cnc::record_file_count(f);
  std::string key;
  for (int i = 0; i < n; ++i) {
    FUZZ_CHECK(cnc::record_file_key_at(f, i, key) == cnc::RECORD_OK);
    FUZZ_CHECK(cnc::record_file_find(f, key) == cnc::RECORD_OK);
    FUZZ_CHECK(cnc::record_file_position() == i);
    FUZZ_CHECK(cnc::record_file_get(f, key, [&](std::string_view r) {
                 out[key] = std::string(r);
                 return 7;
               }) == 7);
  }
  FUZZ_CHECK(cnc::record_file_key_at(f, n, key) == cnc::RECORD_NOT_FOUND);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& path = fuzz_write_input(data, size);
  const std::optional<Plain> plain = plain_reading(input);
  cnc::RecordFileHandle f(cnc::record_file_open(path));
  FUZZ_CHECK(bool(f) == plain.has_value());
  if (!f) {
    FUZZ_CHECK(cnc::record_file_error() == cnc::RECORD_INDEX_ERROR);
    return 0;
  }
  std::map<std::string, std::string> expected = plain->records;
  FUZZ_CHECK(cnc::record_file_count(f.get()) == plain->live);
  FUZZ_CHECK(library_reading(f.get()) == expected);

  // A new record under a key the file does not have.
  std::string key = "fuzz";
  while (expected.count(key)) key += '+';
  if (key.size() <= cnc::RECORD_KEY_MAX) {
    const std::string record = input.substr(0, 40);
    const int r = cnc::record_file_put(f.get(), key, [&](std::string& out) {
      out = record;
      return 0;
    });
    if (plain->deleted + size_t{plain->live} + 1 > cnc::RECORD_ENTRIES_MAX) {
      FUZZ_CHECK(r == cnc::RECORD_NO_MEMORY);
    } else {
      FUZZ_CHECK(r == cnc::RECORD_OK);
      expected[key] = record;
    }
    const std::optional<Plain> after = plain_reading(file_bytes(path));
    FUZZ_CHECK(after && after->records == expected);
  }
  // The first record deleted.
  if (!expected.empty()) {
    const std::string first = expected.begin()->first;
    FUZZ_CHECK(cnc::record_file_delete(f.get(), first) == cnc::RECORD_OK);
    expected.erase(first);
    const std::optional<Plain> after = plain_reading(file_bytes(path));
    FUZZ_CHECK(after && after->records == expected);
  }
  FUZZ_CHECK(library_reading(f.get()) == expected);
  f.reset();

  FUZZ_CHECK(cnc::record_file_pack(path) == cnc::RECORD_OK);
  const std::string packed = file_bytes(path);
  const std::optional<Plain> after = plain_reading(packed);
  FUZZ_CHECK(after && after->records == expected && after->deleted == 0);
  size_t compact = 8 + 29 * expected.size();
  for (const auto& [k, r] : expected) compact += r.size();
  FUZZ_CHECK(packed.size() == compact);
  return 0;
}
