// Keyed record files: the layout byte for byte, every operation, the files
// that must be refused, and changes that fail or stop at every write and
// every flush.
#include "common/recfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/testing.h"
#include "host/fault.h"
#include "fault_sweep.h"
#include "library_state.h"
#include "stop_child.h"
#include "testdir.h"

namespace {

using namespace cnc;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

// ---- the file as bytes, built and read without the library -------------

std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string header(uint32_t index_offset, uint16_t deleted, uint16_t live) {
  return le32(index_offset) + le16(deleted) + le16(live);
}
// An index entry; the key field is padded with zeros, or with pad.
std::string entry(std::string_view key, uint32_t offset, uint32_t length, char pad = '\0') {
  std::string k(key);
  k.resize(21, pad);
  if (key.size() < 21) k[key.size()] = '\0';
  return k + le32(offset) + le32(length);
}

struct Entry {
  std::string key;  // up to the zero byte
  uint32_t offset = 0, length = 0;
  bool operator==(const Entry&) const = default;
};

struct Image {
  uint32_t index_offset = 0;
  uint16_t deleted = 0, live = 0;
  std::vector<Entry> entries;
  std::map<std::string, std::string> records;  // live key -> record bytes
  bool operator==(const Image&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Image& im) {
  os << "header " << im.index_offset << "/" << im.deleted << "/" << im.live << ", entries";
  for (const Entry& e : im.entries) os << " [" << e.key << " " << e.offset << "+" << e.length << "]";
  return os;
}

uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Reads a record file the way any reader of the format would; nullopt when
// header and index do not describe a sound file.
std::optional<Image> parse(const std::string& b) {
  if (b.size() < 8) return std::nullopt;
  Image im;
  im.index_offset = get32(b, 0);
  im.deleted = static_cast<uint16_t>(get32(b, 4) & 0xFFFF);
  im.live = static_cast<uint16_t>(get32(b, 4) >> 16);
  const size_t n = size_t{im.deleted} + im.live;
  if (im.index_offset < 8 || im.index_offset + 29 * n > b.size()) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = im.index_offset + 29 * i;
    Entry e;
    e.key = std::string(b.data() + at, strnlen(b.data() + at, 21));
    e.offset = get32(b, at + 21);
    e.length = get32(b, at + 25);
    if (e.offset < 8 || uint64_t{e.offset} + e.length > im.index_offset) return std::nullopt;
    if (i < im.live) {
      if (i > 0 && !(im.entries.back().key < e.key)) return std::nullopt;
      im.records[e.key] = b.substr(e.offset, e.length);
    }
    im.entries.push_back(e);
  }
  return im;
}

Image image_of(const std::string& path) {
  std::optional<Image> im = parse(read_file(path));
  EXPECT_TRUE(im.has_value()) << path << " is not a sound record file";
  return im.value_or(Image{});
}

using Records = std::map<std::string, std::string>;

// What the library reads from an open file.
Records records_of(RecordFile* f) {
  Records out;
  std::string key;
  for (int i = 0; i < record_file_count(f); ++i) {
    EXPECT_EQ(record_file_key_at(f, i, key), RECORD_OK);
    EXPECT_EQ(record_file_get(f, key, [&](std::string_view r) {
                out[key] = std::string(r);
                return 0;
              }),
              RECORD_OK);
  }
  return out;
}

RecordWriter bytes(std::string data) {
  return [data](std::string& out) {
    out = data;
    return 0;
  };
}

std::string record(char c, size_t n) { return std::string(n, c); }

class RecordFileTest : public testing_support::LibraryTest {
 protected:

  // A file made through the library.
  void make(const std::string& path, const std::vector<std::pair<std::string, std::string>>& puts) {
    RecordFileHandle f(record_file_create(path));
    ASSERT_TRUE(f);
    for (const auto& [k, v] : puts) ASSERT_EQ(record_file_put(f.get(), k, bytes(v)), RECORD_OK) << k;
  }

  TestDir dir_;
};

// ---- layout -------------------------------------------------------------

TEST_F(RecordFileTest, NewFileAndFirstRecordByteForByte) {
  RecordFileHandle f(record_file_create("T.DAT"));
  ASSERT_TRUE(f);
  EXPECT_EQ(record_file_error(), RECORD_OK);
  EXPECT_EQ(read_file("T.DAT"), header(8, 0, 0));
  ASSERT_EQ(record_file_put(f.get(), "KEY1", bytes(record('a', 40))), RECORD_OK);
  EXPECT_EQ(read_file("T.DAT"), header(48, 0, 1) + record('a', 40) + entry("KEY1", 8, 40));
  f.reset();
  // Closing writes nothing.
  EXPECT_EQ(read_file("T.DAT"), header(48, 0, 1) + record('a', 40) + entry("KEY1", 8, 40));
}

// A file as another program may have left it: records in any order with a
// hole, deleted entries, key fields with bytes after the zero, and bytes
// after the index.
const std::string kHandMade = header(38, 1, 2) +  //
                              "hole" +             // 8: the deleted record
                              "second" +           // 12
                              "first-record" +     // 18
                              "ZZZZZZZZ" +         // 30: unused
                              entry("alpha", 18, 12, 'x') + entry("beta", 12, 6) +
                              entry("gone", 8, 4) + "trailing bytes";

TEST_F(RecordFileTest, ReadsAHandMadeFile) {
  write_file("H.DAT", kHandMade);
  RecordFileHandle f(record_file_open("H.DAT"));
  ASSERT_TRUE(f) << record_file_error();
  EXPECT_EQ(record_file_count(f.get()), 2);
  EXPECT_EQ(records_of(f.get()), (Records{{"alpha", "first-record"}, {"beta", "second"}}));
  EXPECT_EQ(record_file_find(f.get(), "gone"), RECORD_NOT_FOUND);
  std::string key;
  EXPECT_EQ(record_file_key_at(f.get(), 2, key), RECORD_NOT_FOUND);
  EXPECT_EQ(record_file_key_at(f.get(), -1, key), RECORD_NOT_FOUND);
  // A reader's result is the operation's result.
  EXPECT_EQ(record_file_get(f.get(), "beta", [](std::string_view) { return 55; }), 55);
  EXPECT_EQ(record_file_error(), 55);
  f.reset();
  EXPECT_EQ(read_file("H.DAT"), kHandMade);
}

TEST_F(RecordFileTest, ChangesKeepTheEntriesOtherProgramsWrote) {
  write_file("H.DAT", kHandMade);
  RecordFileHandle f(record_file_open("H.DAT"));
  ASSERT_TRUE(f);
  ASSERT_EQ(record_file_put(f.get(), "aaa", bytes("new")), RECORD_OK);
  const std::string b = read_file("H.DAT");
  const Image im = image_of("H.DAT");
  ASSERT_EQ(im.entries.size(), 4u);
  EXPECT_EQ(im.records, (Records{{"aaa", "new"}, {"alpha", "first-record"}, {"beta", "second"}}));
  // The unchanged entries are written back as they were, bytes after the
  // key's zero included.
  EXPECT_NE(b.find(entry("alpha", 18, 12, 'x')), std::string::npos);
  EXPECT_NE(b.find(entry("gone", 8, 4)), std::string::npos);
  EXPECT_EQ(im.entries[3], (Entry{"gone", 8, 4}));
}

// Where entries go in the index: a new live entry moves the first deleted
// entry to the end; a deleted entry becomes the first deleted one.
TEST_F(RecordFileTest, OrderOfDeletedEntries) {
  write_file("O.DAT", header(116, 2, 1) + record('b', 100) + "xxxxyyyy" + entry("b", 8, 100) +
                          entry("x", 108, 4) + entry("y", 112, 4));
  RecordFileHandle f(record_file_open("O.DAT"));
  ASSERT_TRUE(f);
  ASSERT_EQ(record_file_put(f.get(), "a", bytes("aaaa")), RECORD_OK);
  std::vector<std::string> keys;
  for (const Entry& e : image_of("O.DAT").entries) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "y", "x"}));
  ASSERT_EQ(record_file_delete(f.get(), "a"), RECORD_OK);
  keys.clear();
  const Image im = image_of("O.DAT");
  for (const Entry& e : im.entries) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "y", "x"}));
  EXPECT_EQ(im.live, 1);
  EXPECT_EQ(im.deleted, 3);
}

// ---- search -------------------------------------------------------------

TEST_F(RecordFileTest, SearchPositions) {
  make("S.DAT", {{"001", "a"}, {"005", "b"}, {"009", "c"}});
  RecordFileHandle f(record_file_open("S.DAT"));
  ASSERT_TRUE(f);
  struct Case {
    const char* key;
    int result;
    int position;
  } cases[] = {
      {"000", RECORD_NOT_FOUND, 0}, {"001", RECORD_OK, 0},       {"003", RECORD_NOT_FOUND, 1},
      {"005", RECORD_OK, 1},        {"0051", RECORD_NOT_FOUND, 2}, {"009", RECORD_OK, 2},
      {"MAX", RECORD_NOT_FOUND, 3}, {"", RECORD_NOT_FOUND, 0},
      // Bytes compare unsigned: 0x84 sorts after every ASCII letter.
      {"\x84", RECORD_NOT_FOUND, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(record_file_find(f.get(), c.key), c.result);
    EXPECT_EQ(record_file_position(), c.position);
  }
}

TEST_F(RecordFileTest, KeysSortByUnsignedBytes) {
  make("K.DAT", {{"\x84rger", "1"}, {"Zange", "2"}, {"abc", "3"}, {"", "4"}});
  RecordFileHandle f(record_file_open("K.DAT"));
  ASSERT_TRUE(f);
  std::vector<std::string> keys(4);
  for (int i = 0; i < 4; ++i) record_file_key_at(f.get(), i, keys[static_cast<size_t>(i)]);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Zange", "abc", "\x84rger"}));
}

// ---- operations -----------------------------------------------------------

TEST_F(RecordFileTest, WithoutAFile) {
  std::string key;
  struct Op {
    const char* name;
    std::function<int()> run;
  } ops[] = {
      {"find", [] { return record_file_find(nullptr, "a"); }},
      {"key_at", [&] { return record_file_key_at(nullptr, 0, key); }},
      {"put", [] { return record_file_put(nullptr, "a", bytes("x")); }},
      {"replace", [] { return record_file_replace(nullptr, "a", bytes("x")); }},
      {"get", [] { return record_file_get(nullptr, "a", [](std::string_view) { return 0; }); }},
      {"delete", [] { return record_file_delete(nullptr, "a"); }},
      {"copy", [] { return record_file_copy(nullptr, "b", "a"); }},
      {"rename", [] { return record_file_rename(nullptr, "b", "a"); }},
  };
  for (const Op& op : ops) {
    record_file_reset();
    EXPECT_EQ(op.run(), RECORD_NO_FILE) << op.name;
    EXPECT_EQ(record_file_error(), RECORD_NO_FILE) << op.name;
  }
  EXPECT_EQ(record_file_count(nullptr), 0);
  EXPECT_EQ(record_file_error(), RECORD_NO_FILE);
}

TEST_F(RecordFileTest, PutRefusals) {
  make("P.DAT", {{"a", "one"}});
  const std::string before = read_file("P.DAT");
  RecordFileHandle f(record_file_open("P.DAT"));
  ASSERT_TRUE(f);
  EXPECT_EQ(record_file_put(f.get(), "a", bytes("two")), RECORD_KEY_EXISTS);
  EXPECT_EQ(record_file_put(f.get(), "b", [](std::string& out) {
              out = "half written";
              return 42;
            }),
            42);
  EXPECT_EQ(record_file_error(), 42);
  EXPECT_EQ(record_file_put(f.get(), std::string(21, 'k'), bytes("x")), RECORD_NOT_FOUND);
  EXPECT_EQ(record_file_put(f.get(), std::string("n\0l", 3), bytes("x")), RECORD_NOT_FOUND);
  EXPECT_EQ(read_file("P.DAT"), before);
  EXPECT_EQ(record_file_put(f.get(), std::string(20, 'k'), bytes("x")), RECORD_OK);
  EXPECT_EQ(records_of(f.get()), (Records{{"a", "one"}, {std::string(20, 'k'), "x"}}));
}

TEST_F(RecordFileTest, CopyAndRename) {
  make("C.DAT", {{"b", "bee"}, {"d", "dee"}});
  RecordFileHandle f(record_file_open("C.DAT"));
  ASSERT_TRUE(f);
  struct Case {
    const char* what;
    std::function<int()> run;
    int result;
    Records after;
  } cases[] = {
      {"copy from absent key", [&] { return record_file_copy(f.get(), "e", "x"); }, RECORD_NOT_FOUND,
       {{"b", "bee"}, {"d", "dee"}}},
      {"copy onto present key", [&] { return record_file_copy(f.get(), "d", "b"); }, RECORD_KEY_EXISTS,
       {{"b", "bee"}, {"d", "dee"}}},
      {"copy", [&] { return record_file_copy(f.get(), "a", "d"); }, RECORD_OK,
       {{"a", "dee"}, {"b", "bee"}, {"d", "dee"}}},
      {"rename onto present key", [&] { return record_file_rename(f.get(), "a", "b"); },
       RECORD_KEY_EXISTS, {{"a", "dee"}, {"b", "bee"}, {"d", "dee"}}},
      {"rename absent key", [&] { return record_file_rename(f.get(), "c", "x"); }, RECORD_NOT_FOUND,
       {{"a", "dee"}, {"b", "bee"}, {"d", "dee"}}},
      {"rename to empty key", [&] { return record_file_rename(f.get(), "", "a"); }, RECORD_NOT_FOUND,
       {{"a", "dee"}, {"b", "bee"}, {"d", "dee"}}},
      {"rename to a later place", [&] { return record_file_rename(f.get(), "z", "a"); }, RECORD_OK,
       {{"b", "bee"}, {"d", "dee"}, {"z", "dee"}}},
      {"rename to an earlier place", [&] { return record_file_rename(f.get(), "a", "d"); }, RECORD_OK,
       {{"a", "dee"}, {"b", "bee"}, {"z", "dee"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(records_of(f.get()), c.after);
    EXPECT_EQ(image_of("C.DAT").records, c.after);
  }
}

TEST_F(RecordFileTest, RenameKeepsDeletedEntries) {
  make("R.DAT", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4444444444"}, {"e", "5555555555"}});
  RecordFileHandle f(record_file_open("R.DAT"));
  ASSERT_TRUE(f);
  ASSERT_EQ(record_file_delete(f.get(), "b"), RECORD_OK);
  const Image before = image_of("R.DAT");
  ASSERT_EQ(before.deleted, 1);
  ASSERT_EQ(record_file_rename(f.get(), "f", "a"), RECORD_OK);
  const Image after = image_of("R.DAT");
  EXPECT_EQ(after.deleted, 1);
  EXPECT_EQ(after.entries.back(), before.entries.back());
  EXPECT_EQ(after.entries[3], (Entry{"f", before.entries[0].offset, 1}));
}

TEST_F(RecordFileTest, ReplaceAddsOrReplacesInOneChange) {
  make("X.DAT", {{"a", "old a"}, {"b", "old b"}});
  RecordFileHandle f(record_file_open("X.DAT"));
  ASSERT_TRUE(f);
  const Image before = image_of("X.DAT");
  ASSERT_EQ(record_file_replace(f.get(), "a", bytes("new a")), RECORD_OK);
  Image im = image_of("X.DAT");
  EXPECT_EQ(im.records, (Records{{"a", "new a"}, {"b", "old b"}}));
  // The old record is the last deleted entry.
  EXPECT_EQ(im.deleted, 1);
  EXPECT_EQ(im.entries.back(), before.entries[0]);
  ASSERT_EQ(record_file_replace(f.get(), "c", bytes("c")), RECORD_OK);
  EXPECT_EQ(image_of("X.DAT").records, (Records{{"a", "new a"}, {"b", "old b"}, {"c", "c"}}));
  EXPECT_EQ(record_file_replace(f.get(), "b", [](std::string&) { return 9; }), 9);
  EXPECT_EQ(records_of(f.get()), (Records{{"a", "new a"}, {"b", "old b"}, {"c", "c"}}));
}

// Ten records of 100 bytes: the record data and header are 1008 bytes, so
// the fourth deletion makes the deleted records more than 30 % of it.
TEST_F(RecordFileTest, DeletingPacksInPlaceBeyondThirtyPercent) {
  std::vector<std::pair<std::string, std::string>> puts;
  for (char c = '0'; c <= '9'; ++c) puts.emplace_back(std::string("k") + c, record(c, 100));
  make("D.DAT", puts);
  RecordFileHandle f(record_file_open("D.DAT"));
  ASSERT_TRUE(f);
  Records expected(puts.begin(), puts.end());
  const char* order[] = {"k3", "k0", "k9"};
  for (const char* k : order) {
    ASSERT_EQ(record_file_delete(f.get(), k), RECORD_OK);
    expected.erase(k);
    const Image im = image_of("D.DAT");
    EXPECT_EQ(im.records, expected);
    EXPECT_EQ(im.deleted, expected.size() == 9 ? 1 : expected.size() == 8 ? 2 : 3);
  }
  EXPECT_EQ(record_file_delete(f.get(), "nothing"), RECORD_NOT_FOUND);
  ASSERT_EQ(record_file_delete(f.get(), "k5"), RECORD_OK);
  expected.erase("k5");
  const Image im = image_of("D.DAT");
  EXPECT_EQ(im.records, expected);
  EXPECT_EQ(im.deleted, 0);
  EXPECT_EQ(im.live, 6);
  // The records fill the record data without a gap, the index right behind.
  EXPECT_EQ(im.index_offset, 8u + 600u);
  std::vector<Entry> by_offset = im.entries;
  std::sort(by_offset.begin(), by_offset.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
  uint32_t at = 8;
  for (const Entry& e : by_offset) {
    EXPECT_EQ(e.offset, at) << e.key;
    at += e.length;
  }
  EXPECT_EQ(records_of(f.get()), expected);
  // And the file goes on working.
  ASSERT_EQ(record_file_put(f.get(), "k3", bytes("back")), RECORD_OK);
  expected["k3"] = "back";
  EXPECT_EQ(image_of("D.DAT").records, expected);
}

TEST_F(RecordFileTest, DeletingTheLastRecordLeavesAnEmptyFile) {
  make("E.DAT", {{"only", record('o', 40)}});
  RecordFileHandle f(record_file_open("E.DAT"));
  ASSERT_TRUE(f);
  ASSERT_EQ(record_file_delete(f.get(), "only"), RECORD_OK);
  EXPECT_EQ(read_file("E.DAT").substr(0, 8), header(8, 0, 0));
  EXPECT_EQ(record_file_count(f.get()), 0);
  ASSERT_EQ(record_file_put(f.get(), "again", bytes("x")), RECORD_OK);
  EXPECT_EQ(image_of("E.DAT").records, (Records{{"again", "x"}}));
}

TEST_F(RecordFileTest, IndexHasRoomFor2259Entries) {
  // A hand-made file one entry short of the limit (empty records).
  std::string index;
  for (size_t i = 0; i + 1 < RECORD_ENTRIES_MAX; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%05zu", i);
    index += entry(key, 8, 0);
  }
  write_file("F.DAT", header(8, 0, static_cast<uint16_t>(RECORD_ENTRIES_MAX - 1)) + index);
  RecordFileHandle f(record_file_open("F.DAT"));
  ASSERT_TRUE(f);
  ASSERT_EQ(record_file_put(f.get(), "last", bytes("x")), RECORD_OK);
  const std::string full = read_file("F.DAT");
  EXPECT_EQ(record_file_put(f.get(), "more", bytes("x")), RECORD_NO_MEMORY);
  EXPECT_EQ(record_file_copy(f.get(), "more", "last"), RECORD_NO_MEMORY);
  EXPECT_EQ(record_file_replace(f.get(), "last", bytes("y")), RECORD_NO_MEMORY);
  EXPECT_EQ(read_file("F.DAT"), full);
  EXPECT_EQ(record_file_count(f.get()), static_cast<int>(RECORD_ENTRIES_MAX));
}

// A file cut short behind the library's back: the open file finds the cut
// when it reads header and index again before each operation, reports it,
// and reads and writes nothing from it.
TEST_F(RecordFileTest, RecordsThatCannotBeRead) {
  // The first record is larger than what the file layer reads ahead.
  make("T.DAT", {{"a", record('a', 70000)}, {"b", record('b', 100)}});
  RecordFileHandle f(record_file_open("T.DAT"));
  ASSERT_TRUE(f);
  const Image im = image_of("T.DAT");
  ASSERT_EQ(im.entries.size(), 2u);
  std::filesystem::resize_file("T.DAT", im.entries[1].offset + 50);
  const std::string cut = read_file("T.DAT");
  bool called = false;
  EXPECT_EQ(record_file_get(f.get(), "b", [&](std::string_view) {
              called = true;
              return 0;
            }),
            RECORD_INDEX_ERROR);
  EXPECT_FALSE(called);
  EXPECT_EQ(record_file_copy(f.get(), "c", "b"), RECORD_INDEX_ERROR);
  EXPECT_EQ(read_file("T.DAT"), cut);
}

// ---- create, open, pack -----------------------------------------------------

TEST_F(RecordFileTest, CreateNeverOverwrites) {
  write_file("A.DAT", "precious");
  EXPECT_EQ(record_file_create("A.DAT"), nullptr);
  EXPECT_EQ(record_file_error(), RECORD_CANNOT_OPEN);
  EXPECT_EQ(read_file("A.DAT"), "precious");
  std::filesystem::create_directory("SUB");
  EXPECT_EQ(record_file_create("SUB"), nullptr);
  EXPECT_EQ(record_file_create("MISSING\\NEW.DAT"), nullptr);
  EXPECT_EQ(record_file_error(), RECORD_CANNOT_OPEN);
}

TEST_F(RecordFileTest, OpenFindsTheFileByDosPath) {
  std::filesystem::create_directory("werkzeug");
  make("werkzeug/fraeser.wzd", {{"000", "zero"}});
  RecordFileHandle f(record_file_open("WERKZEUG\\FRAESER.WZD"));
  ASSERT_TRUE(f);
  EXPECT_EQ(record_file_find(f.get(), "000"), RECORD_OK);
}

TEST_F(RecordFileTest, RefusesFilesThatDoNotDescribeThemselves) {
  const std::string rec = "0123456789";  // records at 8
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {
      {"empty", "", RECORD_INDEX_ERROR},
      {"short header", header(8, 0, 0).substr(0, 7), RECORD_INDEX_ERROR},
      {"index offset inside the header", header(4, 0, 0), RECORD_INDEX_ERROR},
      {"index offset past the end", header(9, 0, 0), RECORD_INDEX_ERROR},
      {"index cut short", header(18, 0, 1) + rec + entry("a", 8, 10).substr(0, 28), RECORD_INDEX_ERROR},
      {"more entries than the file holds", header(18, 1, 1) + rec + entry("a", 8, 10),
       RECORD_INDEX_ERROR},
      {"huge counts", header(18, 0xFFFF, 0xFFFF) + rec + entry("a", 8, 10), RECORD_INDEX_ERROR},
      {"record in the header", header(18, 0, 1) + rec + entry("a", 4, 6), RECORD_INDEX_ERROR},
      {"record reaching into the index", header(18, 0, 1) + rec + entry("a", 8, 11),
       RECORD_INDEX_ERROR},
      {"record offset past the file", header(18, 0, 1) + rec + entry("a", 0xFFFFFFF0u, 4),
       RECORD_INDEX_ERROR},
      {"record length wrapping around", header(18, 0, 1) + rec + entry("a", 8, 0xFFFFFFFFu),
       RECORD_INDEX_ERROR},
      {"deleted record past the index", header(18, 1, 0) + rec + entry("a", 8, 200),
       RECORD_INDEX_ERROR},
      {"live key without its zero", header(18, 0, 1) + rec + std::string(21, 'k') + le32(8) + le32(1),
       RECORD_INDEX_ERROR},
      {"live keys out of order", header(18, 0, 2) + rec + entry("b", 8, 1) + entry("a", 9, 1),
       RECORD_INDEX_ERROR},
      {"live key twice", header(18, 0, 2) + rec + entry("a", 8, 1) + entry("a", 9, 1),
       RECORD_INDEX_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("BAD.DAT", c.bytes);
    EXPECT_EQ(record_file_open("BAD.DAT"), nullptr);
    EXPECT_EQ(record_file_error(), c.result);
    EXPECT_EQ(record_file_pack("BAD.DAT"), c.result);
    EXPECT_EQ(read_file("BAD.DAT"), c.bytes);
  }
  // Deleted entries may hold any key bytes.
  write_file("OK.DAT", header(18, 1, 0) + rec + std::string(21, 'k') + le32(8) + le32(10));
  RecordFileHandle f(record_file_open("OK.DAT"));
  EXPECT_TRUE(f);
  EXPECT_EQ(record_file_open("NONE.DAT"), nullptr);
  EXPECT_EQ(record_file_error(), RECORD_CANNOT_OPEN);
  std::filesystem::create_directory("DIR.DAT");
  EXPECT_EQ(record_file_open("DIR.DAT"), nullptr);
  EXPECT_EQ(record_file_error(), RECORD_CANNOT_OPEN);
}

// The names in the current directory, hidden ones too.
std::vector<std::string> directory_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RecordFileTest, PackRewritesInKeyOrderByteForByte) {
  // Records put in the order c, a, b; a deleted entry, unused space.
  make("P.DAT", {{"c", "CCC"}, {"x", "d"}, {"a", "A"}, {"b", "BB"}});
  {
    RecordFileHandle f(record_file_open("P.DAT"));
    ASSERT_TRUE(f);
    ASSERT_EQ(record_file_delete(f.get(), "x"), RECORD_OK);
  }
  ASSERT_GT(image_of("P.DAT").deleted, 0);
  write_file("ZEB.$$$", "left over from an earlier run");
  ASSERT_EQ(record_file_pack("P.DAT"), RECORD_OK);
  EXPECT_EQ(read_file("P.DAT"), header(14, 0, 3) + "A" + "BB" + "CCC" + entry("a", 8, 1) +
                                    entry("b", 9, 2) + entry("c", 11, 3));
  EXPECT_EQ(directory_names(), (std::vector<std::string>{"P.DAT", "ZEB.$$$"}));
  // A compact file stays as it is, even with its records out of key order.
  const std::string compact = header(10, 0, 2) + "BA" + entry("a", 9, 1) + entry("b", 8, 1);
  write_file("Q.DAT", compact);
  ASSERT_EQ(record_file_pack("Q.DAT"), RECORD_OK);
  EXPECT_EQ(read_file("Q.DAT"), compact);
  // Bytes after the index go.
  write_file("Q.DAT", compact + "tail");
  ASSERT_EQ(record_file_pack("Q.DAT"), RECORD_OK);
  EXPECT_EQ(read_file("Q.DAT"), header(10, 0, 2) + "AB" + entry("a", 8, 1) + entry("b", 9, 1));
  EXPECT_EQ(record_file_pack("NONE.DAT"), RECORD_CANNOT_OPEN);
}

// ---- failures and stops at every write and flush ------------------------------

// One change to a file, run on a file opened for it.
struct Change {
  const char* name;
  // Makes the starting file through the library.
  std::function<void(RecordFile*)> prepare;
  // The change; its result.
  std::function<int(const std::string& path)> run;
  bool whole_file;  // record_file_pack: the file is compared byte for byte
};

int on_open(const std::string& path, const std::function<int(RecordFile*)>& op) {
  RecordFileHandle f(record_file_open(path));
  if (!f) return -1;
  return op(f.get());
}

void put_all(RecordFile* f, const std::vector<std::pair<std::string, std::string>>& puts) {
  for (const auto& [k, v] : puts) ASSERT_EQ(record_file_put(f, k, bytes(v)), RECORD_OK);
}

// A file of a few records with one deleted entry and room to pack.
void typical(RecordFile* f) {
  put_all(f, {{"017", record('a', 60)},
              {"003", record('b', 61)},
              {"MAX", record('c', 62)},
              {"000", record('d', 63)},
              {"042", record('e', 64)},
              {"100", record('f', 65)},
              {"101", record('g', 66)}});
  ASSERT_EQ(record_file_delete(f, "101"), RECORD_OK);
}

// The same, with deleted records just below 30 % of the record data.
void nearly_packed(RecordFile* f) {
  typical(f);
  ASSERT_EQ(record_file_delete(f, "003"), RECORD_OK);
}

const std::vector<Change>& changes() {
  static const std::vector<Change> list = {
      {"put into a new file", [](RecordFile*) {},
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_put(f, "first", bytes("x")); });
       },
       false},
      {"put", typical,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_put(f, "050", bytes(record('n', 70))); });
       },
       false},
      {"replace", typical,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_replace(f, "042", bytes("changed")); });
       },
       false},
      {"replace that packs", nearly_packed,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_replace(f, "MAX", bytes("short")); });
       },
       false},
      {"delete", typical,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_delete(f, "017"); });
       },
       false},
      {"delete that packs", nearly_packed,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_delete(f, "MAX"); });
       },
       false},
      {"copy", typical,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_copy(f, "043", "042"); });
       },
       false},
      {"rename", typical,
       [](const std::string& p) {
         return on_open(p, [](RecordFile* f) { return record_file_rename(f, "999", "003"); });
       },
       false},
      {"pack", typical, [](const std::string& p) { return record_file_pack(p); }, true},
  };
  return list;
}

using testing_support::FaultStep;
using testing_support::FaultSweep;
using testing_support::FILE_CHANGE_OPS;

struct Outcome {
  std::string bytes;
  Image image;
};

class RecordFileFaultTest : public RecordFileTest {
 protected:
  // The change tried on the starting file, with the check of each try.
  FaultSweep sweep(const Change& c, std::function<void(const FaultStep&, int, bool)> check) {
    return {[this] { write_file("T.DAT", old_.bytes); },
            [&c](const std::function<void()>& arm) {
              arm();
              return c.run("T.DAT");
            },
            std::move(check)};
  }

  // The starting file and the file after a clean run of the change, with
  // the number of calls of each file operation the clean run made.
  void prepare(const Change& c) {
    std::filesystem::remove("T.DAT");
    {
      RecordFileHandle f(record_file_create("T.DAT"));
      ASSERT_TRUE(f);
      c.prepare(f.get());
    }
    old_ = {read_file("T.DAT"), image_of("T.DAT")};
    const testing_support::CleanRun clean = testing_support::count_fault_calls(sweep(c, nullptr), FILE_CHANGE_OPS);
    ASSERT_EQ(clean.result, RECORD_OK);
    calls_ = clean.calls;
    fresh_ = {read_file("T.DAT"), image_of("T.DAT")};
    if (!c.whole_file) {
      ASSERT_NE(fresh_.image.records, old_.image.records);
    }
  }

  bool is_old(const std::string& bytes) const {
    if (whole_file_) return bytes == old_.bytes;
    std::optional<Image> im = parse(bytes);
    return im && *im == old_.image;
  }
  bool is_new(const std::string& bytes) const {
    if (whole_file_) return bytes == fresh_.bytes;
    std::optional<Image> im = parse(bytes);
    return im && im->records == fresh_.image.records;
  }

  // No file but T.DAT (and the left-over test file) in the directory.
  void expect_no_temporary_files() {
    for (const std::string& name : directory_names()) {
      EXPECT_TRUE(name == "T.DAT") << "left behind: " << name;
    }
  }

  Outcome old_, fresh_;
  std::vector<int> calls_;  // of each of FILE_CHANGE_OPS
  bool whole_file_ = false;
};

TEST_F(RecordFileFaultTest, FailingAnyWriteOrFlushKeepsOldOrNewContents) {
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.name);
    whole_file_ = c.whole_file;
    prepare(c);
    ASSERT_EQ(calls_.size(), FILE_CHANGE_OPS.size());
    EXPECT_GE(calls_[1], 1);  // writes
    EXPECT_GE(calls_[2], 1);  // flushes
    testing_support::fail_each_call(sweep(c, [&](const FaultStep&, int result, bool) {
      const std::string now = read_file("T.DAT");
      // A failure is reported exactly when the old contents stayed.
      if (result == RECORD_OK) {
        EXPECT_TRUE(is_new(now)) << parse(now).value_or(Image{});
      } else {
        EXPECT_TRUE(is_old(now)) << result << ": " << parse(now).value_or(Image{});
      }
      expect_no_temporary_files();
      // The file opens, and the change can be made again.
      {
        RecordFileHandle f(record_file_open("T.DAT"));
        ASSERT_TRUE(f) << record_file_error();
      }
      if (result != RECORD_OK) {
        EXPECT_EQ(c.run("T.DAT"), RECORD_OK);
        EXPECT_TRUE(is_new(read_file("T.DAT")));
      }
    }), FILE_CHANGE_OPS, calls_);
  }
}

// After a failed change, the same open file reads what the disk holds and
// takes the change when it is tried again.
TEST_F(RecordFileFaultTest, TheOpenFileGoesOnAfterAFailure) {
  for (const host::FaultOp op : {host::FaultOp::write, host::FaultOp::flush}) {
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      std::filesystem::remove("T.DAT");
      {
        RecordFileHandle f(record_file_create("T.DAT"));
        ASSERT_TRUE(f);
        typical(f.get());
      }
      RecordFileHandle f(record_file_open("T.DAT"));
      ASSERT_TRUE(f);
      const Records before = records_of(f.get());
      host::fault_at(op, n, host::FaultAction::fail);
      const int result = record_file_put(f.get(), "050", bytes("fifty"));
      host::fault_clear();
      Records expected = before;
      if (result == RECORD_OK) expected["050"] = "fifty";
      EXPECT_EQ(records_of(f.get()), expected);
      EXPECT_EQ(image_of("T.DAT").records, expected);
      ASSERT_EQ(record_file_replace(f.get(), "050", bytes("fifty")), RECORD_OK);
      ASSERT_EQ(record_file_delete(f.get(), "042"), RECORD_OK);
      expected["050"] = "fifty";
      expected.erase("042");
      EXPECT_EQ(records_of(f.get()), expected);
      EXPECT_EQ(image_of("T.DAT").records, expected);
    }
  }
}

// When the file cannot be opened again after a failure, the open file
// refuses everything rather than guess.
TEST_F(RecordFileTest, AFileThatCannotBeReopenedIsRefused) {
  make("T.DAT", {{"a", "1"}});
  RecordFileHandle f(record_file_open("T.DAT"));
  ASSERT_TRUE(f);
  std::filesystem::remove("T.DAT");
  host::fault_at(host::FaultOp::write, 1);
  EXPECT_EQ(record_file_put(f.get(), "b", bytes("2")), RECORD_INDEX_ERROR);
  host::fault_clear();
  EXPECT_EQ(record_file_find(f.get(), "a"), RECORD_INDEX_ERROR);
  EXPECT_EQ(record_file_put(f.get(), "c", bytes("3")), RECORD_INDEX_ERROR);
}

using testing_support::run_stopped;

TEST_F(RecordFileFaultTest, StoppingAtAnyWriteOrFlushLeavesOldOrNewContents) {
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.name);
    whole_file_ = c.whole_file;
    prepare(c);
    // Each call of each operation, and one call more than the change
    // makes: the child then ends normally.
    testing_support::stop_at_each_call(sweep(c, [&](const FaultStep&, int, bool ran_through) {
      const std::string now = read_file("T.DAT");
      EXPECT_TRUE(is_old(now) || is_new(now)) << parse(now).value_or(Image{});
      if (ran_through) {
        EXPECT_TRUE(is_new(now));
      }
      RecordFileHandle f(record_file_open("T.DAT"));
      ASSERT_TRUE(f) << record_file_error();
      f.reset();
      // A temporary file a stop left behind does not disturb the next run.
      write_file("T.DAT", old_.bytes);
      EXPECT_EQ(c.run("T.DAT"), RECORD_OK);
      EXPECT_TRUE(is_new(read_file("T.DAT")));
      for (const std::string& name : directory_names()) {
        if (name != "T.DAT") std::filesystem::remove(name);
      }
    }), FILE_CHANGE_OPS, calls_);
  }
}

TEST_F(RecordFileTest, CreateFailsWhole) {
  for (const host::FaultOp op : FILE_CHANGE_OPS) {
    SCOPED_TRACE(testing_support::fault_op_name(op));
    host::fault_clear();
    host::fault_at(op, 1);
    EXPECT_EQ(record_file_create("N.DAT"), nullptr);
    EXPECT_EQ(record_file_error(), op == host::FaultOp::create ? RECORD_CANNOT_OPEN : RECORD_INDEX_ERROR);
    host::fault_clear();
    EXPECT_TRUE(directory_names().empty());
    const int status = run_stopped(op, 1, [] { record_file_create("N.DAT"); });
    EXPECT_EQ(status, 99);
    EXPECT_FALSE(std::filesystem::exists("N.DAT"));
    for (const std::string& name : directory_names()) std::filesystem::remove(name);
  }
  RecordFileHandle f(record_file_create("N.DAT"));
  EXPECT_TRUE(f);
}

// ---- a long run of changes --------------------------------------------------

// Random changes checked against a plain map after each one, through the
// open file and through an independent reading of the bytes. The unused
// space the changes leave stays bounded.
TEST_F(RecordFileTest, ManyChangesAgreeWithAModel) {
  std::mt19937 rng(20240611);
  RecordFileHandle f(record_file_create("M.DAT"));
  ASSERT_TRUE(f);
  Records model;
  auto any_key = [&] {
    char k[8];
    std::snprintf(k, sizeof k, "%03u", static_cast<unsigned>(rng() % 60));
    return std::string(k);
  };
  auto any_record = [&] { return std::string(1 + rng() % 120, static_cast<char>('a' + rng() % 26)); };
  size_t largest = 0;
  for (int step = 0; step < 600; ++step) {
    const std::string k = any_key();
    const bool present = model.count(k) > 0;
    switch (rng() % 5) {
      case 0:
      case 1: {
        const std::string r = any_record();
        ASSERT_EQ(record_file_put(f.get(), k, bytes(r)), present ? RECORD_KEY_EXISTS : RECORD_OK);
        if (!present) model[k] = r;
        break;
      }
      case 2: {
        const std::string r = any_record();
        ASSERT_EQ(record_file_replace(f.get(), k, bytes(r)), RECORD_OK);
        model[k] = r;
        break;
      }
      case 3:
        ASSERT_EQ(record_file_delete(f.get(), k), present ? RECORD_OK : RECORD_NOT_FOUND);
        model.erase(k);
        break;
      case 4: {
        const std::string to = any_key();
        if (rng() % 2) {
          const int r = record_file_copy(f.get(), to, k);
          ASSERT_EQ(r, !present ? RECORD_NOT_FOUND : model.count(to) ? RECORD_KEY_EXISTS : RECORD_OK);
          if (r == RECORD_OK) model[to] = model[k];
        } else {
          const int r = record_file_rename(f.get(), to, k);
          ASSERT_EQ(r, model.count(to) ? RECORD_KEY_EXISTS : !present ? RECORD_NOT_FOUND : RECORD_OK);
          if (r == RECORD_OK) {
            model[to] = model[k];
            model.erase(k);
          }
        }
        break;
      }
    }
    ASSERT_EQ(records_of(f.get()), model) << "step " << step;
    ASSERT_EQ(image_of("M.DAT").records, model) << "step " << step;
    size_t compact = 8 + 29 * model.size();
    for (const auto& [key, r] : model) compact += r.size();
    largest = std::max(largest, compact);
  }
  // Within a few index sizes and one record reserve of the largest compact
  // file the run saw, and twice that while packing in place.
  const size_t size = read_file("M.DAT").size();
  std::printf("after the run: %zu bytes, largest compact file %zu bytes\n", size, largest);
  EXPECT_LE(size, 2 * (largest + 4 * 29 * 60 + 256 + 120));
  f.reset();
  ASSERT_EQ(record_file_pack("M.DAT"), RECORD_OK);
  size_t compact = 8 + 29 * model.size();
  for (const auto& [key, r] : model) compact += r.size();
  EXPECT_EQ(read_file("M.DAT").size(), compact);
  EXPECT_EQ(image_of("M.DAT").records, model);
}


// ---- many records -----------------------------------------------------------

// A compact file of these records, made byte for byte without the library.
std::string compact_file(const Records& records) {
  std::string data, index;
  uint32_t at = 8;
  for (const auto& [key, r] : records) {
    data += r;
    index += entry(key, at, static_cast<uint32_t>(r.size()));
    at += static_cast<uint32_t>(r.size());
  }
  return header(at, 0, static_cast<uint16_t>(records.size())) + data + index;
}

// Two thousand records and a summary record that every change replaces
// too, as the tool book keeps its tools and the MAX tool: every change
// leaves two deleted entries, far below the share of holes that packs the
// file, until the index would outgrow its 16-bit size. The file is packed
// then, and the session goes on.
TEST_F(RecordFileTest, TwoThousandRecordsTakeChangesAllSessionLong) {
  Records model;
  for (int i = 1; i <= 2000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%04d", i);
    model[key] = "Schaftfraeser " + std::string(key) + "\n3 2 72.000000 22.000000 4.000000 5.000000\n";
  }
  model["MAX"] = "MAX-Werkzeug\n3 0 0 0 0 0\n";
  write_file("T.DAT", compact_file(model));
  RecordFileHandle f(record_file_open("T.DAT"));
  ASSERT_TRUE(f);
  size_t largest = 0;
  for (int round = 0; round < 400; ++round) {
    char key[8];
    std::snprintf(key, sizeof key, "%04d", 1 + (round * 7) % 2000);
    const std::string changed = "changed in round " + std::to_string(round) + "\n4 1 80 40 4 4\n";
    const std::string max = "MAX-Werkzeug\n3 0 " + std::to_string(round) + " 0 0 0\n";
    ASSERT_EQ(record_file_replace(f.get(), key, bytes(changed)), RECORD_OK) << "round " << round;
    ASSERT_EQ(record_file_replace(f.get(), "MAX", bytes(max)), RECORD_OK) << "round " << round;
    model[key] = changed;
    model["MAX"] = max;
    largest = std::max(largest, read_file("T.DAT").size());
  }
  const Image im = image_of("T.DAT");
  EXPECT_EQ(im.records, model);
  EXPECT_LE(im.entries.size(), RECORD_ENTRIES_MAX);
  EXPECT_EQ(records_of(f.get()), model);
  // The packing gave the space back: the file never grew far beyond two
  // copies of its records and index.
  EXPECT_LT(largest, 3 * compact_file(model).size());
}

// ---- several programs on one file -----------------------------------------

// Another program's view of the same file: an opening of its own.
TEST_F(RecordFileTest, TwoOpenFilesKeepEachOthersChanges) {
  make("T.DAT", {{"000", "zero"}, {"MAX", "max"}});
  RecordFileHandle a(record_file_open("T.DAT"));
  RecordFileHandle b(record_file_open("T.DAT"));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  struct Step {
    const char* what;
    std::function<int()> run;
    int result;
  } steps[] = {
      {"a adds 701", [&] { return record_file_put(a.get(), "701", bytes("seven-o-one")); }, RECORD_OK},
      {"b adds 702", [&] { return record_file_put(b.get(), "702", bytes("seven-o-two")); }, RECORD_OK},
      {"b finds 701", [&] { return record_file_find(b.get(), "701"); }, RECORD_OK},
      {"b cannot add 701 again", [&] { return record_file_put(b.get(), "701", bytes("x")); }, RECORD_KEY_EXISTS},
      {"a changes 702", [&] { return record_file_replace(a.get(), "702", bytes("702 by a")); }, RECORD_OK},
      {"b deletes 701", [&] { return record_file_delete(b.get(), "701"); }, RECORD_OK},
      {"a no longer finds 701", [&] { return record_file_find(a.get(), "701"); }, RECORD_NOT_FOUND},
      {"a renames MAX", [&] { return record_file_rename(a.get(), "ZZZ", "MAX"); }, RECORD_OK},
      {"b copies ZZZ", [&] { return record_file_copy(b.get(), "MAX", "ZZZ"); }, RECORD_OK},
  };
  for (const Step& s : steps) EXPECT_EQ(s.run(), s.result) << s.what;
  const Records expected{{"000", "zero"}, {"702", "702 by a"}, {"MAX", "max"}, {"ZZZ", "max"}};
  EXPECT_EQ(image_of("T.DAT").records, expected);
  EXPECT_EQ(records_of(a.get()), expected);
  EXPECT_EQ(records_of(b.get()), expected);
}

// Packing puts a new file at the path; an open file finds it there and
// makes its next change in it, and reads what it holds.
TEST_F(RecordFileTest, AChangeAfterAnotherProgramPackedGoesToTheNewFile) {
  make("T.DAT", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  RecordFileHandle f(record_file_open("T.DAT"));
  ASSERT_TRUE(f);
  {
    RecordFileHandle other(record_file_open("T.DAT"));
    ASSERT_TRUE(other);
    ASSERT_EQ(record_file_replace(other.get(), "b", bytes("two")), RECORD_OK);
  }
  ASSERT_EQ(record_file_pack("T.DAT"), RECORD_OK);
  ASSERT_EQ(record_file_put(f.get(), "d", bytes("4")), RECORD_OK);
  const Records expected{{"a", "1"}, {"b", "two"}, {"c", "3"}, {"d", "4"}};
  EXPECT_EQ(image_of("T.DAT").records, expected);
  EXPECT_EQ(records_of(f.get()), expected);
}

// Another program holds the file's lock (here through an opening of its
// own, which this process's locks exclude as another process's would).
TEST_F(RecordFileTest, OperationsWaitForAnotherProgramsLock) {
  make("T.DAT", {{"a", "1"}});
  RecordFileHandle f(record_file_open("T.DAT"));
  ASSERT_TRUE(f);
  const std::string before = read_file("T.DAT");
  const int other = ::open("T.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  auto hold = [&](short type) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(other, F_OFD_SETLK, &fl);
  };
  record_file_set_lock_wait(50);
  struct Case {
    short held;
    int find, put;
  } cases[] = {
      {F_RDLCK, RECORD_OK, RECORD_BUSY},
      {F_WRLCK, RECORD_BUSY, RECORD_BUSY},
      {F_UNLCK, RECORD_OK, RECORD_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    ASSERT_EQ(hold(c.held), 0);
    EXPECT_EQ(record_file_find(f.get(), "a"), c.find);
    EXPECT_EQ(record_file_put(f.get(), "b", bytes("2")), c.put);
    EXPECT_EQ(record_file_error(), c.put);
    if (c.put != RECORD_OK) {
      EXPECT_EQ(read_file("T.DAT"), before);
      EXPECT_EQ(record_file_pack("T.DAT"), RECORD_BUSY);
    }
  }
  ::close(other);
  EXPECT_EQ(image_of("T.DAT").records, (Records{{"a", "1"}, {"b", "2"}}));
}

// The record a writer stores under a key in a version: its key and version
// and a length of its own, so that a reader can tell a record from bytes
// that belong elsewhere.
std::string versioned(const std::string& key, int version) {
  return key + "#" + std::to_string(version) + "#" + std::string(5 + (key.back() * 7 + version) % 90, 'r');
}

bool is_record_of(const std::string& key, std::string_view r) {
  const size_t a = r.find('#'), b = r.find('#', a + 1);
  if (a == std::string_view::npos || b == std::string_view::npos || r.substr(0, a) != key) return false;
  return r == versioned(key, std::stoi(std::string(r.substr(a + 1, b - a - 1))));
}

// What writer w does with the file, and the records it leaves: adds keys,
// changes some, deletes others.
constexpr int kWriterSteps = 120;
Records writer_steps(int w, RecordFile* f, bool& ok) {
  Records model;
  auto key = [w](int i) { return "w" + std::to_string(w) + "-" + std::to_string(1000 + i); };
  for (int i = 0; i < kWriterSteps; ++i) {
    const std::string k = key(i);
    if (f && record_file_put(f, k, bytes(versioned(k, 0))) != RECORD_OK) ok = false;
    model[k] = versioned(k, 0);
    if (i % 3 == 2) {
      const std::string c = key(i - 1);
      if (f && record_file_replace(f, c, bytes(versioned(c, i))) != RECORD_OK) ok = false;
      model[c] = versioned(c, i);
    }
    if (i % 5 == 4) {
      const std::string d = key(i - 2);
      if (f && record_file_delete(f, d) != RECORD_OK) ok = false;
      model.erase(d);
    }
  }
  return model;
}

// Two writers, a program that packs the file again and again, and a reader
// that reads every record again and again, all on one file at once: no
// change is lost, and the reader only ever reads whole records.
TEST_F(RecordFileTest, SeveralProgramsChangingOneFileAtOnceLoseNothing) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove("T.DAT");
    make("T.DAT", {{"000", "zero"}});
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // 0 and 1 write, 2 packs, 3 reads; each exits 0 when all went right.
    std::vector<pid_t> children;
    for (int role = 0; role < 4; ++role) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 0) _exit(3);  // all start together, at the close
        bool ok = true;
        if (role < 2) {
          RecordFileHandle f(record_file_open("T.DAT"));
          if (!f) _exit(2);
          writer_steps(role, f.get(), ok);
        } else if (role == 2) {
          for (int i = 0; i < 40; ++i) {
            if (record_file_pack("T.DAT") != RECORD_OK) ok = false;
            usleep(2000);
          }
        } else {
          for (int i = 0; i < 40; ++i) {
            RecordFileHandle f(record_file_open("T.DAT"));
            if (!f) {
              std::fprintf(stderr, "the reader cannot open the file: %d\n", record_file_error());
              _exit(2);
            }
            std::string key;
            for (int n = 0; record_file_key_at(f.get(), n, key) == RECORD_OK; ++n) {
              const int r = record_file_get(f.get(), key, [&](std::string_view rec) {
                return key == "000" ? (rec == "zero" ? 0 : 1) : is_record_of(key, rec) ? 0 : 1;
              });
              // A key another program deleted meanwhile is no longer found.
              if (r != RECORD_OK && r != RECORD_NOT_FOUND) ok = false;
            }
          }
        }
        _exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      waitpid(children[i], &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i << " status " << status;
    }
    bool unused = true;
    Records expected = writer_steps(0, nullptr, unused);
    expected.merge(writer_steps(1, nullptr, unused));
    expected["000"] = "zero";
    EXPECT_EQ(image_of("T.DAT").records, expected);
    RecordFileHandle f(record_file_open("T.DAT"));
    ASSERT_TRUE(f);
    EXPECT_EQ(records_of(f.get()), expected);
  }
}

}  // namespace
