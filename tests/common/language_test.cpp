// Language file reader: opening, lookups in every buffer mode, aging,
// release, and damaged or truncated files.
#include "common/language.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing.h"
#include "langfile_builder.h"
#include "library_state.h"
#include "testdir.h"

using namespace cnc;
using testing_support::LangFileBuilder;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

constexpr int kModes[] = {LANG_GR, LANG_GS, LANG_TR, LANG_TS};
const char* mode_name(int mode) {
  static const char* names[] = {"GR", "GS", "TR", "TS"};
  return names[mode & 3];
}

std::string text(int16_t group, int16_t index) { return language_text(group, index); }

std::string placeholder(int group, int index) {
  return "(" + std::to_string(group) + "|" + std::to_string(index) + ")undefined";
}

// CP437 umlauts and sharp s, and every byte value but zero.
const std::string kUmlauts = "\x84\x94\x81\x8E\x99\x9A\xE1";
std::string all_bytes() {
  std::string s;
  for (int c = 1; c < 256; ++c) s.push_back(static_cast<char>(c));
  return s;
}

class LanguageTest : public testing_support::LibraryTest {
 protected:
  int open_bytes(const std::string& bytes, const std::string& name = "test.spr") {
    write_file(dir_.file(name), bytes);
    return language_open(name);
  }
  int open(const LangFileBuilder& b, const std::string& name = "test.spr") {
    return open_bytes(b.bytes(), name);
  }
  TestDir dir_;
};

// --- Opening ---------------------------------------------------------------

TEST_F(LanguageTest, OpenResults) {
  LangFileBuilder good;
  good.group(0, LangFileBuilder::GR).text(0, "a");
  const std::string valid = good.bytes();
  std::string any_two = valid;
  any_two[8] = '\xFF';
  any_two[9] = '\x01';
  std::string wrong_version = valid;
  wrong_version[6] = '1';
  std::string no_zero = valid;
  no_zero[7] = 'X';
  std::string zero_groups = valid.substr(0, 10) + std::string("\0\0", 2);
  std::string negative_groups = valid.substr(0, 10) + std::string("\xFF\xFF", 2);
  LangFileBuilder three;
  three.group(2, LangFileBuilder::GR).text(0, "x");
  std::string short_directory = three.bytes().substr(0, 12 + 14 * 2 + 5);
  std::string huge_count = valid.substr(0, 10) + std::string("\xFF\x7F", 2) + valid.substr(12);

  struct Case {
    const char* name;
    std::string bytes;
    int result;
    int groups;
  } cases[] = {
      {"valid", valid, LANG_OK, 1},
      {"any two bytes after the string", any_two, LANG_OK, 1},
      {"empty file", "", LANG_READ_ERROR, 0},
      {"header cut short", valid.substr(0, 9), LANG_READ_ERROR, 0},
      {"other version", wrong_version, LANG_BAD_HEADER, 0},
      {"string without its zero byte", no_zero, LANG_BAD_HEADER, 0},
      {"plain text", "GROUP 1\r\nBUFSTAT GR\r\n", LANG_BAD_HEADER, 0},
      {"no group count", valid.substr(0, 10), LANG_READ_ERROR, 0},
      {"half a group count", valid.substr(0, 11), LANG_READ_ERROR, 0},
      {"zero groups", zero_groups, LANG_NO_GROUPS, 0},
      {"negative group count", negative_groups, LANG_NO_GROUPS, 0},
      {"directory cut short", short_directory, LANG_READ_ERROR, 0},
      {"count beyond the file", huge_count, LANG_READ_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_bytes(c.bytes), c.result);
    EXPECT_EQ(language_is_open(), c.result == LANG_OK);
    EXPECT_EQ(language_group_count(), c.groups);
    if (c.result != LANG_OK) {
      EXPECT_EQ(text(0, 0), placeholder(0, 0));
    }
    language_close();
  }
}

TEST_F(LanguageTest, OpenMissingFileOrDirectory) {
  EXPECT_EQ(language_open("nothere.spr"), LANG_CANNOT_OPEN);
  EXPECT_FALSE(language_is_open());
  ASSERT_EQ(mkdir(dir_.file("adir.spr").c_str(), 0755), 0);
  EXPECT_EQ(language_open("adir.spr"), LANG_CANNOT_OPEN);
  EXPECT_FALSE(language_is_open());
}

TEST_F(LanguageTest, OpenFindsFileWhateverItsCase) {
  LangFileBuilder b;
  b.group(0, LangFileBuilder::GR).text(0, "da");
  write_file(dir_.file("LINTNC.SPR"), b.bytes());
  ASSERT_EQ(language_open("lintnc.spr"), LANG_OK);
  EXPECT_EQ(text(0, 0), "da");
}

// A failed open leaves nothing of the file open before it.
TEST_F(LanguageTest, FailedOpenClosesPreviousFile) {
  LangFileBuilder b;
  b.group(0, LangFileBuilder::GR).text(0, "alt");
  ASSERT_EQ(open(b), LANG_OK);
  EXPECT_EQ(text(0, 0), "alt");
  EXPECT_EQ(open_bytes("SPR 1.0", "bad.spr"), LANG_READ_ERROR);
  EXPECT_FALSE(language_is_open());
  EXPECT_EQ(text(0, 0), placeholder(0, 0));
}

// --- Lookups ---------------------------------------------------------------

// The same file in each buffer mode gives the same texts, byte for byte,
// both when they are first loaded and when they come from memory.
TEST_F(LanguageTest, LookupsInEveryMode) {
  const std::string every = all_bytes();
  struct Case {
    int16_t group, index;
    std::string expected;
    int result;
  } cases[] = {
      {2, 0, "Hallo", LANG_OK},
      {2, 1, placeholder(2, 1), LANG_TEXT_ABSENT},    // absent inside the group
      {2, 2, "", LANG_OK},                            // present and empty
      {2, 3, kUmlauts, LANG_OK},
      {2, 4, placeholder(2, 4), LANG_TEXT_ABSENT},
      {2, 5, every, LANG_OK},
      {2, 6, "Ende", LANG_OK},
      {2, 8, placeholder(2, 8), LANG_TEXT_ABSENT},    // trailing absent slot
      {2, 9, placeholder(2, 9), LANG_TEXT_ABSENT},    // index not below M
      {2, -1, placeholder(2, -1), LANG_TEXT_ABSENT},
      {1, 0, placeholder(1, 0), LANG_TEXT_ABSENT},    // empty group slot
      {3, 0, placeholder(3, 0), LANG_TEXT_ABSENT},    // beyond N
      {-1, 0, placeholder(-1, 0), LANG_TEXT_ABSENT},
      {-32768, -32768, "(-32768|-32768)undefined", LANG_TEXT_ABSENT},
      {32767, 32767, "(32767|32767)undefined", LANG_TEXT_ABSENT},
      {0, 0, "null", LANG_OK},
  };
  for (int mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    LangFileBuilder b;
    b.group(0, mode, 50).text(0, "null");
    b.group(2, mode, 50)
        .text(0, "Hallo")
        .text(2, "")
        .text(3, kUmlauts)
        .text(5, every)
        .text(6, "Ende")
        .slots(9);
    ASSERT_EQ(open(b), LANG_OK);
    EXPECT_EQ(language_group_count(), 3);
    for (int pass = 0; pass < 2; ++pass) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pass " << pass << " (" << c.group << "|" << c.index << ")");
        EXPECT_EQ(text(c.group, c.index), c.expected);
        EXPECT_EQ(language_last_result(), c.result);
      }
    }
    language_close();
  }
}

TEST_F(LanguageTest, PlaceholderIsOverwrittenByTheNext) {
  LangFileBuilder b;
  b.group(0, LangFileBuilder::GR).text(0, "x");
  ASSERT_EQ(open(b), LANG_OK);
  const char* first = language_text(9, 9);
  EXPECT_STREQ(first, "(9|9)undefined");
  const char* second = language_text(-8, 12345);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "(-8|12345)undefined");
  // A real text in between leaves the placeholder alone.
  EXPECT_STREQ(language_text(0, 0), "x");
  EXPECT_STREQ(second, "(-8|12345)undefined");
}

// Group modes load the whole group at the first lookup (even of an absent
// text); text modes load the table and only the text looked up, and keep
// nothing when that text is absent.
TEST_F(LanguageTest, WhatOneLookupLoads) {
  struct Case {
    int mode;
    int16_t lookup;
    bool group_loaded, text0, text2;
  } cases[] = {
      {LANG_GR, 0, true, true, true},  {LANG_GS, 0, true, true, true},
      {LANG_TR, 0, true, true, false}, {LANG_TS, 0, true, true, false},
      {LANG_GR, 1, true, true, true},  {LANG_GS, 1, true, true, true},
      {LANG_TR, 1, false, false, false}, {LANG_TS, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << mode_name(c.mode) << " lookup " << c.lookup);
    LangFileBuilder b;
    b.group(0, c.mode, 10).text(0, "eins").text(2, "drei");
    ASSERT_EQ(open(b), LANG_OK);
    EXPECT_FALSE(language_group_loaded(0));
    language_text(0, c.lookup);
    EXPECT_EQ(language_group_loaded(0), c.group_loaded);
    EXPECT_EQ(language_text_loaded(0, 0), c.text0);
    EXPECT_EQ(language_text_loaded(0, 2), c.text2);
    EXPECT_FALSE(language_text_loaded(0, 1));
    // Once in memory, a lookup gives the same pointer again.
    const char* p = language_text(0, 2);
    EXPECT_STREQ(p, "drei");
    EXPECT_EQ(language_text(0, 2), p);
    language_close();
  }
}

// --- Aging -----------------------------------------------------------------

// Group 0: TS life 1; 1: TS life 3; 2: GS life 1 (text 1 absent);
// 3: GS life 2; 4: GR; 5: TR; 6: TS with life word 0xC002 (life 2);
// 7: TS life 0 (not written by the compiler); 8: TS life 1, text 1 absent.
LangFileBuilder aging_file() {
  LangFileBuilder b;
  b.group(0, LangFileBuilder::TS, 1).text(0, "0a").text(1, "0b").text(2, "0c").text(3, "0d");
  b.group(1, LangFileBuilder::TS, 3).text(0, "1a").text(1, "1b").text(2, "1c").text(3, "1d");
  b.group(2, LangFileBuilder::GS, 1).text(0, "2a").text(2, "2c");
  b.group(3, LangFileBuilder::GS, 2).text(0, "3a").text(1, "3b");
  b.group(4, LangFileBuilder::GR).text(0, "4a");
  b.group(5, LangFileBuilder::TR).text(0, "5a");
  b.group(6, LangFileBuilder::TS, 2).text(0, "6a");
  b.override_group(6).life = 0xC002;
  b.group(7, LangFileBuilder::TS, 0).text(0, "7a");
  b.group(8, LangFileBuilder::TS, 1).text(0, "8a").text(2, "8c");
  return b;
}

struct Ref {
  int16_t group, index;  // index -1: the group's end-offset table
};

TEST_F(LanguageTest, Aging) {
  struct Case {
    const char* name;
    std::vector<Ref> lookups;
    std::vector<Ref> loaded, unloaded;
  } cases[] = {
      {"TS life 1: the next other text unloads it", {{0, 0}, {0, 1}}, {{0, 1}}, {{0, 0}}},
      {"TS life 1: a text of another TS group counts", {{0, 0}, {1, 0}}, {{1, 0}}, {{0, 0}}},
      {"last text gone frees the group table", {{0, 0}, {1, 0}}, {{1, -1}}, {{0, -1}}},
      {"repeats in a row count once",
       {{1, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 2}}, {{1, 0}, {1, 1}, {1, 2}}, {}},
      {"life 3: the third other lookup unloads",
       {{1, 0}, {1, 1}, {1, 1}, {1, 2}, {1, 3}}, {{1, 1}, {1, 2}, {1, 3}}, {{1, 0}}},
      {"repeats apart count each time",
       {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}, {{1, 1}, {1, 2}, {1, 3}}, {{1, 0}}},
      {"a text looked up again starts over",
       {{1, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 3}}, {{1, 0}, {1, 2}, {1, 3}}, {{1, 1}}},
      {"an unloaded text loads again", {{0, 0}, {0, 1}, {0, 0}}, {{0, 0}}, {{0, 1}}},
      {"GS groups age as whole groups", {{2, 0}, {3, 0}}, {{3, -1}, {3, 1}}, {{2, -1}, {2, 0}}},
      {"texts of one GS group count once", {{3, 0}, {2, 0}, {2, 2}, {2, 0}}, {{3, 0}, {2, 0}}, {}},
      {"GS lookup of an absent text ages the group", {{2, 1}, {3, 0}}, {{3, -1}}, {{2, -1}}},
      {"TS lookups leave GS groups alone",
       {{2, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{2, -1}}, {{0, 0}}},
      {"GS lookups leave TS texts alone",
       {{0, 0}, {2, 0}, {3, 0}, {2, 0}, {3, 1}}, {{0, 0}, {3, -1}}, {{2, -1}}},
      {"GR and TR never unload",
       {{4, 0}, {5, 0}, {0, 0}, {0, 1}, {2, 0}, {3, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}},
       {{4, 0}, {5, 0}}, {}},
      {"GR and TR lookups do not age", {{0, 0}, {4, 0}, {5, 0}, {4, 0}}, {{0, 0}}, {}},
      {"life time bits 14-15 ignored", {{6, 0}, {0, 0}, {0, 1}}, {{0, 1}}, {{6, 0}}},
      {"life time 0 lasts until the next other lookup", {{7, 0}, {0, 0}}, {{0, 0}}, {{7, 0}}},
      {"absent TS texts are no aging step",
       {{1, 0}, {8, 1}, {0, 0}, {8, 1}, {0, 1}, {8, 7}}, {{1, 0}, {0, 1}}, {{8, -1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open(aging_file()), LANG_OK);
    for (const Ref& r : c.lookups) language_text(r.group, r.index);
    auto loaded = [](const Ref& r) {
      return r.index < 0 ? language_group_loaded(r.group) : language_text_loaded(r.group, r.index);
    };
    for (const Ref& r : c.loaded) EXPECT_TRUE(loaded(r)) << "(" << r.group << "|" << r.index << ")";
    for (const Ref& r : c.unloaded) EXPECT_FALSE(loaded(r)) << "(" << r.group << "|" << r.index << ")";
    // What aging unloaded is no longer counted as held.
    for (int16_t g = 0; g < language_group_count(); ++g) language_release_group(g);
    EXPECT_EQ(language_bytes_held(), 0u);
    language_close();
  }
}

// Texts that are unloaded and loaded again are the same bytes.
TEST_F(LanguageTest, AgedTextsReloadUnchanged) {
  LangFileBuilder b;
  b.group(0, LangFileBuilder::TS, 1).text(0, kUmlauts).text(1, "zwei");
  b.group(1, LangFileBuilder::GS, 1).text(0, "g" + kUmlauts);
  b.group(2, LangFileBuilder::GS, 1).text(0, "h");
  ASSERT_EQ(open(b), LANG_OK);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(text(0, 0), kUmlauts);
    EXPECT_EQ(text(0, 1), "zwei");
    EXPECT_EQ(text(1, 0), "g" + kUmlauts);
    EXPECT_EQ(text(2, 0), "h");
  }
  EXPECT_FALSE(language_text_loaded(0, 0));
  EXPECT_FALSE(language_group_loaded(1));
}

// --- Release ---------------------------------------------------------------

TEST_F(LanguageTest, ReleaseGroupInEveryMode) {
  for (int mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    LangFileBuilder b;
    b.group(0, mode, 5).text(0, "a").text(1, "b");
    b.group(1, LangFileBuilder::GR).text(0, "other");
    ASSERT_EQ(open(b), LANG_OK);
    EXPECT_EQ(text(0, 0), "a");
    EXPECT_EQ(text(0, 1), "b");
    EXPECT_EQ(text(1, 0), "other");
    language_release_group(0);
    EXPECT_FALSE(language_group_loaded(0));
    EXPECT_FALSE(language_text_loaded(0, 0));
    EXPECT_FALSE(language_text_loaded(0, 1));
    EXPECT_TRUE(language_text_loaded(1, 0));
    // Out of range, and groups with nothing loaded, are ignored.
    language_release_group(0);
    language_release_group(-1);
    language_release_group(2);
    language_release_group(32767);
    EXPECT_TRUE(language_text_loaded(1, 0));
    EXPECT_EQ(text(0, 1), "b");
    EXPECT_TRUE(language_group_loaded(0));
    language_close();
  }
}

// After a release, aging goes on as before: the released items' entries are
// gone, and a text loaded again right after is aged again (not taken for a
// repeat of the lookup before the release).
TEST_F(LanguageTest, ReleaseAndAging) {
  ASSERT_EQ(open(aging_file()), LANG_OK);
  language_text(0, 0);
  language_release_group(0);
  language_text(0, 0);
  EXPECT_TRUE(language_text_loaded(0, 0));
  language_text(1, 0);
  EXPECT_FALSE(language_text_loaded(0, 0));

  language_text(2, 0);
  language_release_group(2);
  language_text(2, 0);
  language_text(3, 0);
  EXPECT_FALSE(language_group_loaded(2));
  EXPECT_TRUE(language_group_loaded(3));

  // A released group's old entries unload nothing of its reloaded texts.
  language_text(1, 1);  // life 3
  language_text(1, 2);
  language_release_group(1);
  language_text(1, 2);
  language_text(0, 1);
  language_text(0, 2);
  EXPECT_TRUE(language_text_loaded(1, 2));
  language_text(0, 3);
  EXPECT_FALSE(language_text_loaded(1, 2));
}

// --- Close and reopen ------------------------------------------------------

TEST_F(LanguageTest, CloseAndReopen) {
  LangFileBuilder one, two;
  one.group(0, LangFileBuilder::TS, 1).text(0, "eins-a").text(1, "eins-b");
  two.group(0, LangFileBuilder::GR).text(0, "zwei");
  two.group(1, LangFileBuilder::GR).text(0, "zwei-1");
  write_file(dir_.file("one.spr"), one.bytes());
  write_file(dir_.file("two.spr"), two.bytes());

  language_close();  // nothing open: harmless
  ASSERT_EQ(language_open("one.spr"), LANG_OK);
  EXPECT_EQ(text(0, 0), "eins-a");
  ASSERT_EQ(language_open("two.spr"), LANG_OK);  // replaces the first
  EXPECT_EQ(language_group_count(), 2);
  EXPECT_EQ(text(0, 0), "zwei");
  EXPECT_EQ(text(1, 0), "zwei-1");
  language_close();
  EXPECT_FALSE(language_is_open());
  EXPECT_EQ(language_group_count(), 0);
  EXPECT_FALSE(language_group_loaded(0));
  EXPECT_EQ(text(0, 0), placeholder(0, 0));
  language_close();

  // A fresh start: the last aged key of the first run does not carry over.
  ASSERT_EQ(language_open("one.spr"), LANG_OK);
  EXPECT_EQ(text(0, 0), "eins-a");
  language_close();
  ASSERT_EQ(language_open("one.spr"), LANG_OK);
  EXPECT_EQ(text(0, 0), "eins-a");
  EXPECT_EQ(text(0, 1), "eins-b");
  EXPECT_FALSE(language_text_loaded(0, 0));
}

// --- Truncated and damaged files --------------------------------------------

// Group 0: texts "alpha", "beta"; group 1: texts "gamma", "delta". The
// directory is intact in every cut, so the file opens and the lookups fail.
// Group modes read the whole block at once, so a cut anywhere in it fails
// every text of the group; text modes fail only the texts cut.
TEST_F(LanguageTest, TruncatedFiles) {
  enum Cut { kInTable0, kInBlock0, kInText1Of1 };
  struct Case {
    const char* name;
    Cut cut;
    int16_t group;
    std::vector<int16_t> lookups;
    std::vector<int> by_group, by_text;  // results in group and in text modes
    bool loaded_by_group, loaded_by_text;
  } cases[] = {
      {"inside group 0's table", kInTable0, 0, {0, 1},
       {LANG_READ_ERROR, LANG_READ_ERROR}, {LANG_READ_ERROR, LANG_READ_ERROR}, false, false},
      {"last byte of group 0's block", kInBlock0, 0, {1, 0, 1},
       {LANG_READ_ERROR, LANG_READ_ERROR, LANG_READ_ERROR}, {LANG_READ_ERROR, LANG_OK, LANG_READ_ERROR},
       false, true},
      {"inside group 1's second text", kInText1Of1, 1, {1, 0, 1},
       {LANG_READ_ERROR, LANG_READ_ERROR, LANG_READ_ERROR}, {LANG_READ_ERROR, LANG_OK, LANG_READ_ERROR},
       false, true},
  };
  const char* good[2][2] = {{"alpha", "beta"}, {"gamma", "delta"}};
  for (int mode : kModes) {
    const bool by_group = mode == LANG_GR || mode == LANG_GS;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << mode_name(mode) << ": " << c.name);
      LangFileBuilder b;
      b.group(0, mode, 9).text(0, "alpha").text(1, "beta");
      b.group(1, mode, 9).text(0, "gamma").text(1, "delta");
      std::string bytes = b.bytes();
      size_t at = 0;
      switch (c.cut) {
        case kInTable0: at = b.table_offset(0) + 3; break;
        case kInBlock0: at = b.block_offset(0) + 10; break;
        case kInText1Of1: at = b.block_offset(1) + 6 + 3; break;
      }
      ASSERT_EQ(open_bytes(bytes.substr(0, at)), LANG_OK);
      const std::vector<int>& results = by_group ? c.by_group : c.by_text;
      for (size_t k = 0; k < c.lookups.size(); ++k) {
        const int16_t index = c.lookups[k];
        const std::string got = text(c.group, index);
        EXPECT_EQ(language_last_result(), results[k]) << "index " << index;
        EXPECT_EQ(got, results[k] == LANG_OK ? std::string(good[c.group][index]) : placeholder(c.group, index));
      }
      EXPECT_EQ(language_group_loaded(c.group), by_group ? c.loaded_by_group : c.loaded_by_text);
      language_close();
    }
  }
}

// Offsets and counts that do not fit the file are refused text by text; the
// rest of the file goes on working, and every mode gives the same answer.
// A table that is wrong but still describes ranges inside the block gives
// whatever bytes lie there, up to the first zero byte.
TEST_F(LanguageTest, DamagedDirectoryAndTables) {
  struct Lookup {
    int16_t group, index;
    int result;
    const char* expected;  // the text when result is LANG_OK
  };
  struct Case {
    const char* name;
    void (*damage)(LangFileBuilder&, std::string&);
    std::vector<Lookup> lookups;
  };
  // Group 0: "eins", "zwei", "drei"; group 1: "vier".
  const Case cases[] = {
      {"table offset beyond the file",
       [](LangFileBuilder&, std::string& s) { LangFileBuilder::patch32(s, LangFileBuilder::dir_entry(0) + 6, 100000); },
       {{0, 0, LANG_READ_ERROR, nullptr}, {1, 0, LANG_OK, "vier"}}},
      {"table offset 0xFFFFFFFF",
       [](LangFileBuilder&, std::string& s) { LangFileBuilder::patch32(s, LangFileBuilder::dir_entry(0) + 6, 0xFFFFFFFF); },
       {{0, 2, LANG_READ_ERROR, nullptr}, {1, 0, LANG_OK, "vier"}}},
      {"block offset beyond the file",
       [](LangFileBuilder&, std::string& s) { LangFileBuilder::patch32(s, LangFileBuilder::dir_entry(0) + 10, 0x7FFFFFF0); },
       {{0, 1, LANG_READ_ERROR, nullptr}, {1, 0, LANG_OK, "vier"}}},
      {"M larger than the file holds",
       [](LangFileBuilder&, std::string& s) { LangFileBuilder::patch16(s, LangFileBuilder::dir_entry(1) + 4, 30000); },
       {{1, 0, LANG_READ_ERROR, nullptr}, {1, 29999, LANG_READ_ERROR, nullptr}, {0, 1, LANG_OK, "zwei"}}},
      {"negative M",
       [](LangFileBuilder&, std::string& s) { LangFileBuilder::patch16(s, LangFileBuilder::dir_entry(0) + 4, 0xFFFB); },
       {{0, 0, LANG_TEXT_ABSENT, nullptr}, {0, -5, LANG_TEXT_ABSENT, nullptr}, {1, 0, LANG_OK, "vier"}}},
      {"end offsets going backwards",
       [](LangFileBuilder& b, std::string& s) { LangFileBuilder::patch16(s, b.table_offset(0) + 2, 0x8002); },
       {{0, 1, LANG_BAD_TEXT, nullptr}, {0, 0, LANG_OK, "eins"}, {0, 2, LANG_OK, "ns"}}},
      {"end offset beyond the block",
       [](LangFileBuilder& b, std::string& s) { LangFileBuilder::patch16(s, b.table_offset(0) + 2, 0xFFFF); },
       {{0, 1, LANG_BAD_TEXT, nullptr}, {0, 0, LANG_OK, "eins"}, {0, 2, LANG_BAD_TEXT, nullptr}}},
      {"present text of length 0",
       [](LangFileBuilder& b, std::string& s) { LangFileBuilder::patch16(s, b.table_offset(0) + 2, 0x8005); },
       {{0, 1, LANG_BAD_TEXT, nullptr}, {0, 0, LANG_OK, "eins"}, {0, 2, LANG_OK, "zwei"}}},
      {"text without its zero byte",
       [](LangFileBuilder& b, std::string& s) { s[b.block_offset(0) + 4] = 'X'; },
       {{0, 0, LANG_BAD_TEXT, nullptr}, {0, 1, LANG_OK, "zwei"}}},
      {"last text without its zero byte",
       [](LangFileBuilder& b, std::string& s) { s[b.block_offset(1) + 4] = 'X'; },
       {{1, 0, LANG_BAD_TEXT, nullptr}, {0, 0, LANG_OK, "eins"}}},
      {"block size 0 with texts marked present",
       [](LangFileBuilder& b, std::string& s) { LangFileBuilder::patch16(s, b.table_offset(0) + 4, 0x8000); },
       {{0, 0, LANG_BAD_TEXT, nullptr}, {0, 2, LANG_BAD_TEXT, nullptr}}},
      {"flag bits 2-15 set",
       [](LangFileBuilder&, std::string& s) {
         const size_t at = LangFileBuilder::dir_entry(0);
         LangFileBuilder::patch16(s, at, static_cast<uint16_t>(0xFFFC | (s[at] & 3)));
       },
       {{0, 0, LANG_OK, "eins"}, {0, 2, LANG_OK, "drei"}}},
      {"two groups on the same bytes",
       [](LangFileBuilder& b, std::string& s) {
         LangFileBuilder::patch16(s, LangFileBuilder::dir_entry(1) + 4, 3);
         LangFileBuilder::patch32(s, LangFileBuilder::dir_entry(1) + 6, b.table_offset(0));
         LangFileBuilder::patch32(s, LangFileBuilder::dir_entry(1) + 10, b.block_offset(0));
       },
       {{1, 2, LANG_OK, "drei"}, {0, 2, LANG_OK, "drei"}}},
  };
  for (int mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << mode_name(mode) << ": " << c.name);
      LangFileBuilder b;
      b.group(0, mode, 9).text(0, "eins").text(1, "zwei").text(2, "drei");
      b.group(1, mode, 9).text(0, "vier");
      std::string bytes = b.bytes();
      c.damage(b, bytes);
      ASSERT_EQ(open_bytes(bytes), LANG_OK);
      for (int pass = 0; pass < 2; ++pass) {
        for (const Lookup& l : c.lookups) {
          SCOPED_TRACE(testing::Message() << "(" << l.group << "|" << l.index << ") pass " << pass);
          const std::string got = text(l.group, l.index);
          EXPECT_EQ(language_last_result(), l.result);
          EXPECT_EQ(got, l.result == LANG_OK ? std::string(l.expected) : placeholder(l.group, l.index));
        }
      }
      language_close();
    }
  }
}

// A file that cannot seek (here a pipe) gives the seek error for offsets
// outside what has been read already.
TEST_F(LanguageTest, SeekError) {
  for (int mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    LangFileBuilder b;
    b.group(0, mode, 3).text(0, "nah");
    b.group(1, mode, 3).text(0, "fern");
    b.override_group(1).table_offset = 1000000;
    const std::string bytes = b.bytes();
    const std::string fifo = dir_.file("pipe.spr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      (void)n;
      ::close(fd);
    });
    const int opened = language_open("pipe.spr");
    writer.join();
    ASSERT_EQ(opened, LANG_OK);
    EXPECT_EQ(text(0, 0), "nah");  // inside the bytes read so far
    EXPECT_EQ(text(1, 0), placeholder(1, 0));
    EXPECT_EQ(language_last_result(), LANG_SEEK_ERROR);
    EXPECT_FALSE(language_group_loaded(1));
    language_close();
    unlink(fifo.c_str());
  }
}

// Groups whose directory entries point at the same bytes could make a small
// file fill the memory many times over: a file is never held more than once.
TEST_F(LanguageTest, SharedBytesAreHeldOnce) {
  for (int mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    LangFileBuilder b;
    b.group(0, mode, 100).text(0, std::string(600, 'x'));
    b.group(5, mode, 100);
    b.bytes();
    for (int g = 1; g <= 5; ++g) {
      auto& o = b.override_group(g);
      o.flags = static_cast<uint16_t>(mode);
      o.life = 100;
      o.count = 1;
      o.table_offset = b.table_offset(0);
      o.block_offset = b.block_offset(0);
    }
    const std::string bytes = b.bytes();
    ASSERT_EQ(open_bytes(bytes), LANG_OK);
    EXPECT_EQ(text(0, 0), std::string(600, 'x'));
    EXPECT_EQ(language_bytes_held(), 2u + 601u);
    EXPECT_EQ(text(1, 0), placeholder(1, 0));
    EXPECT_EQ(language_last_result(), LANG_NO_MEMORY);
    EXPECT_FALSE(language_group_loaded(1));
    EXPECT_LE(language_bytes_held(), bytes.size());
    language_release_group(0);
    EXPECT_EQ(language_bytes_held(), 0u);
    EXPECT_EQ(text(3, 0), std::string(600, 'x'));
    language_close();
  }
}

// --- Memory short ------------------------------------------------------------

// Allocations of a lookup, in order: group modes: table, block; text modes:
// table, text pointer array, text; for GS/TS the aging entry after those.
TEST_F(LanguageTest, MemoryShort) {
  struct Case {
    int mode;
    int fail_at;
    bool second_text_first;  // text 1 loaded before the failing lookup
    int result;
    bool group_loaded_after;
  } cases[] = {
      {LANG_GR, 1, false, LANG_NO_MEMORY, false}, {LANG_GR, 2, false, LANG_NO_MEMORY, false},
      {LANG_GS, 2, false, LANG_NO_MEMORY, false}, {LANG_TR, 1, false, LANG_NO_MEMORY, false},
      {LANG_TR, 2, false, LANG_NO_MEMORY, false}, {LANG_TS, 3, false, LANG_NO_MEMORY, false},
      {LANG_TS, 1, true, LANG_NO_MEMORY, true},
      {LANG_TR, 1, true, LANG_NO_MEMORY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << mode_name(c.mode) << " allocation " << c.fail_at
                                    << (c.second_text_first ? " after text 1" : ""));
    LangFileBuilder b;
    b.group(0, c.mode, 5).text(0, "null").text(1, "eins");
    ASSERT_EQ(open(b), LANG_OK);
    if (c.second_text_first) {
      EXPECT_EQ(text(0, 1), "eins");
    }
    language_fail_allocation(c.fail_at);
    EXPECT_EQ(text(0, 0), placeholder(0, 0));
    EXPECT_EQ(language_last_result(), c.result);
    EXPECT_EQ(language_group_loaded(0), c.group_loaded_after);
    EXPECT_FALSE(language_text_loaded(0, 0));
    if (c.second_text_first) {
      EXPECT_TRUE(language_text_loaded(0, 1));
    }
    language_fail_allocation(0);
    EXPECT_EQ(text(0, 0), "null");
    EXPECT_EQ(language_last_result(), LANG_OK);
    language_close();
  }
}

TEST_F(LanguageTest, MemoryShortAtOpen) {
  LangFileBuilder b;
  b.group(0, LangFileBuilder::GR).text(0, "x");
  write_file(dir_.file("test.spr"), b.bytes());
  language_fail_allocation(1);
  EXPECT_EQ(language_open("test.spr"), LANG_NO_MEMORY);
  EXPECT_FALSE(language_is_open());
  EXPECT_EQ(language_group_count(), 0);
  EXPECT_EQ(language_open("test.spr"), LANG_OK);
}

// Without memory for its aging entry an item is not aged, and stays loaded.
TEST_F(LanguageTest, MemoryShortForAgingEntry) {
  struct Case {
    int mode;
    int fail_at;  // the allocation of the aging entry
    Ref first, other;
  } cases[] = {
      {LANG_TS, 4, {0, 0}, {0, 1}},
      {LANG_GS, 3, {0, -1}, {1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mode_name(c.mode));
    LangFileBuilder b;
    b.group(0, c.mode, 1).text(0, "a").text(1, "b");
    b.group(1, c.mode, 1).text(0, "c").text(1, "d");
    ASSERT_EQ(open(b), LANG_OK);
    language_fail_allocation(c.fail_at);
    EXPECT_EQ(text(0, 0), "a");  // the text itself is there
    language_fail_allocation(0);
    text(c.other.group, c.other.index < 0 ? 0 : c.other.index);
    text(1, 1);
    if (c.first.index < 0) {
      EXPECT_TRUE(language_group_loaded(0));
    } else {
      EXPECT_TRUE(language_text_loaded(0, 0));
    }
    language_close();
  }
}

}  // namespace
