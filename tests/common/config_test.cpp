// Configuration store, configuration files and the keyed file operations.
#include "common/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads by index instead of by key, so entries come out in store order and repeated keys each show
// up. A lookup through config_get would show just the entry that wins.
Pairs store_contents() {
  Pairs out;
  for (int i = 0; i < config_count(); ++i) out.emplace_back(config_key_at(i), config_value_at(i));
  return out;
}

// Every name in the current directory, hidden ones too.
std::vector<std::string> directory_names() {
  // Counting hidden names matters because a temporary file left beside the target would otherwise
  // go unnoticed by the tests that expect T.KNF alone.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives names in no particular order, so they are sorted before being
  // compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives 0 when stat fails. A file replaced by a new one of the same text gets another inode, so
// comparing inodes shows a replacement that comparing contents would miss.
ino_t inode_of(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// The tests of the store start from an empty one, without the version
// entry.
class ConfigTest : public testing_support::LibraryTest {
 protected:
  // The base class sets up first, then the store is emptied. Tests that want the version entry
  // call config_reset themselves, which is why some expected counts include one entry more than
  // the file has lines.
  void SetUp() override {
    LibraryTest::SetUp();
    config_clear();
  }
  // As a member it is built before SetUp runs and lives until the fixture goes, so relative names
  // such as T.KNF land in a fresh directory for each test.
  TestDir dir_;
};

// ---- reading a configuration file into the store -------------------------

struct ReadCase {
  const char* name;
  std::string text;
  // When false, the read must return 0, and entries then lists what was stored before the line
  // that failed.
  bool ok;
  Pairs entries;  // besides the version entry, in store order
};

// Each case starts from a reset store holding the version entry, reads one file and compares both
// the result and the whole store, so entries that should not be there are caught too.
TEST_F(ConfigTest, ReadFileParsesLines) {
  // With a two-character prefix such as "K=" this makes 255 characters, the longest text taken as
  // one line. In "A=" + x253 + "B=2" the first 255 characters are one entry and "B=2" is read as
  // the next line.
  const std::string x253(253, 'x');
  const std::vector<ReadCase> cases = {
      {"empty file", "", true, {}},
      {"comments and blank lines only",
       "# a comment\n\n   \n\t\t\n  # indented = comment\n#\n\v\f\n", true, {}},
      {"white space around key and value", " KEY \t=  a b  \t\n", true, {{"KEY", "a b"}}},
      {"tabs inside the value stay", "P\t=\ta  b\tc\n", true, {{"P", "a  b\tc"}}},
      {"second = belongs to the value", "A=b=c\n", true, {{"A", "b=c"}}},
      {"line starting with = gives the empty key", "=x\n", true, {{"", "x"}}},
      {"key without a value", "K=\nL =   \n", true, {{"K", ""}, {"L", ""}}},
      {"sorted by key", "B=2\nA=1\nC=3\n", true, {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"keys are case-sensitive", "key=1\nKEY=2\n", true, {{"KEY", "2"}, {"key", "1"}}},
      {"byte order with code page 437 letters", "\x8E" "BENE=1\nZ=2\n", true,
       {{"Z", "2"}, {"\x8E" "BENE", "1"}}},
      {"CRLF lines", "A=1\r\nB=2\r\n", true, {{"A", "1"}, {"B", "2"}}},
      {"no line end at the end", "A=1\nB=22", true, {{"A", "1"}, {"B", "22"}}},
      {"0x1A ends the text", "A=1\r\n\x1A" "B=2\r\nnonsense\r\n", true, {{"A", "1"}}},
      {"DOS path value", "MASKDIR=C:\\CNC\\MASK\\\r\n", true, {{"MASKDIR", "C:\\CNC\\MASK\\"}}},
      {"255 characters are one line", "K=" + x253 + "\nL=1\n", true, {{"K", x253}, {"L", "1"}}},
      {"a longer line is split, its rest read as a line", "A=" + x253 + "B=2\n", true,
       {{"A", x253}, {"B", "2"}}},
      {"split rest without = fails", "A=" + x253 + "xyz\n", false, {{"A", x253}}},
      {"line without = fails, entries before it stay", "B=1\nnonsense\nA=2\n", false,
       {{"B", "1"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset();
    write_file("T.KNF", c.text);
    int r = config_read_file("T.KNF");
    Pairs expected = c.entries;
    // config_reset put the version entry in before the file was read, so it stands first. That
    // position remains when the read fails, because then nothing is sorted.
    expected.insert(expected.begin(), {CONFIG_VERSION_KEY, CONFIG_VERSION_VALUE});
    if (c.ok) {
      // The result is the size of the whole store, not the number of lines read: the file "A=b=c"
      // gives 2, the version entry and A.
      EXPECT_EQ(r, static_cast<int>(expected.size()));
      // std::string compares bytes as unsigned, so a key starting with 0x8E sorts behind "Z", the
      // order the store must have. A stable sort keeps equal keys in the order they were read.
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
      EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(store_contents(), expected);
  }
}

// A directory under the name fails like an absent file, and neither failure adds to the store: the
// one entry left is the version entry.
TEST_F(ConfigTest, ReadFileFailsWithoutAFile) {
  config_reset();
  EXPECT_EQ(config_read_file("NONE.KNF"), 0);
  std::filesystem::create_directory("DIR.KNF");
  EXPECT_EQ(config_read_file("DIR.KNF"), 0);
  EXPECT_EQ(config_count(), 1);
}

// Names are given with backslashes and in letter cases that differ from the name on disk, and all
// four file functions must still reach the one file CNC/FNC.KNF.
TEST_F(ConfigTest, DosNamesAndPaths) {
  std::filesystem::create_directory("CNC");
  write_file("CNC/FNC.KNF", "WZDIR=C:\\CNC\\WZ\\\r\nSKAL=2\r\n");
  config_reset();
  // Three entries: the version entry, WZDIR and SKAL.
  EXPECT_EQ(config_read_file("cnc\\fnc.knf"), 3);
  std::string v;
  EXPECT_EQ(file_read_key("Cnc\\Fnc.Knf", "SKAL", v, 10000), 1);
  EXPECT_EQ(v, "2");
  ASSERT_EQ(config_set("SKAL", "3", 0), 1);
  // The two writers report success differently: config_write_key gives 1, file_write_key gives 0.
  // A check for a nonzero result would misread one of them.
  EXPECT_EQ(config_write_key("cnc\\fnc.knf", "SKAL", 0), 1);
  EXPECT_EQ(file_write_key("CNC\\fnc.KNF", "NEU", "1"), 0);
  // The file keeps its name and line ends; no second file appears.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("CNC")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"FNC.KNF"});
  // SKAL is replaced where it stood, while NEU goes to the end and takes over the file's CRLF line
  // ends.
  EXPECT_EQ(read_file("CNC/FNC.KNF"), "WZDIR=C:\\CNC\\WZ\\\r\nSKAL=3\r\nNEU=1\r\n");
}

// Several files read into one store, and keys that occur more than once:
// the entry that was in the store first wins, then the file's first line.
TEST_F(ConfigTest, FirstOccurrenceOfAKeyWins) {
  // The reset stores the version entry ahead of both files. That is why the value 9.99 for
  // EDITVERSION in A.KNF does not win below, although it is kept as an entry.
  config_reset();
  write_file("A.KNF", "X=1\nEDITVERSION=9.99\nY=a\nX=2\n");
  write_file("B.KNF", "X=3\nZ=b\n");
  // Five is the version entry and the four lines of A.KNF; repeated keys are kept, not merged.
  // B.KNF adds two more, which makes seven.
  ASSERT_EQ(config_read_file("A.KNF"), 5);
  ASSERT_EQ(config_read_file("B.KNF"), 7);
  std::string v;
  EXPECT_EQ(config_get("X", v), 1);
  EXPECT_EQ(v, "1");
  EXPECT_EQ(config_get(CONFIG_VERSION_KEY, v), 1);
  EXPECT_EQ(v, CONFIG_VERSION_VALUE);
  // config_set changes the entry that lookups see.
  EXPECT_EQ(config_set("X", "new", 0), 1);
  EXPECT_EQ(config_get("X", v), 1);
  // The entries for X now hold "new", "2" and "3" in lookup order. Each delete removes just the
  // front one, so the next lookups give "2" from A.KNF and then "3" from B.KNF.
  EXPECT_EQ(v, "new");
  // Deleting it brings the next one to light, in file order.
  EXPECT_EQ(config_delete("X"), 1);
  EXPECT_EQ(config_get("X", v), 1);
  EXPECT_EQ(v, "2");
  EXPECT_EQ(config_delete("X"), 1);
  EXPECT_EQ(config_get("X", v), 1);
  EXPECT_EQ(v, "3");
  // file_read_key and config_write_key see the file's first line as well.
  EXPECT_EQ(file_read_key("A.KNF", "X", v, 10000), 1);
  EXPECT_EQ(v, "1");
}

// The same in a file large enough for the sort to move entries around.
TEST_F(ConfigTest, FirstOccurrenceWinsInALargeFile) {
  // Writes 40 keys in falling order, three times over, with the round as the value. The sort has
  // to move nearly everything, and any lookup giving "1" or "2" means that it swapped entries with
  // equal keys.
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int k = 40; k-- > 0;) text += "K" + std::to_string(k) + "=" + std::to_string(round) + "\n";
  }
  write_file("BIG.KNF", text);
  // Clearing rather than resetting leaves out the version entry, so the count is exactly 3 * 40 =
  // 120.
  config_clear();
  ASSERT_EQ(config_read_file("BIG.KNF"), 120);
  for (int k = 0; k < 40; ++k) {
    std::string v;
    EXPECT_EQ(config_get("K" + std::to_string(k), v), 1);
    EXPECT_EQ(v, "0") << k;
  }
}

// ---- the store ---------------------------------------------------------

TEST_F(ConfigTest, LookupInTheSortedStore) {
  // The list is already in byte order, so a key's place in it is the index config_find must give
  // after the sort. The keys are added back to front so that an unsorted store could not pass.
  const std::vector<std::string> keys = {"", "A", "AB", "B", "MASKDIR", "WZDIR", "Z", "a", "\x81"};
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) config_add(*it, "v" + *it);
  write_file("EMPTY.KNF", "");
  // config_add alone does not sort; reading a file that adds nothing does, and returns the nine
  // entries already there.
  ASSERT_EQ(config_read_file("EMPTY.KNF"), static_cast<int>(keys.size()));  // sorts
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(config_find(keys[i]), static_cast<int>(i));
    std::string v = "junk";
    EXPECT_EQ(config_get(keys[i], v), 1);
    EXPECT_EQ(v, "v" + keys[i]);
  }
  // The keys sought fall before the first letters, between neighbours and behind the last entry.
  // "MASK" and "MASKDIRS" are a shorter and a longer form of MASKDIR, so a comparison of prefixes
  // alone would be caught.
  for (const char* missing : {"0", "AA", "C", "MASK", "MASKDIRS", "b", "\xFF"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(config_find(missing), -1);
    std::string v = "junk";
    EXPECT_EQ(config_get(missing, v), 0);
    // A failed lookup empties the caller's string, so an old value cannot be mistaken for a
    // result.
    EXPECT_EQ(v, "");
  }
}

// Before a sort, a lookup walks from the front and stops at the first key
// that is not less than the one sought; config_set searches the whole table.
TEST_F(ConfigTest, LookupInAnUnsortedStore) {
  EXPECT_EQ(config_find("A"), -1);  // empty store
  EXPECT_NE(config_add("B", "1"), 0);
  EXPECT_NE(config_add("A", "2"), 0);
  EXPECT_NE(config_add("C", "3"), 0);
  // The order is B, A, C. Seeking A stops at once on B, which is not less than A, and gives -1
  // although A is at index 1. Seeking C passes B and A, both less, and finds index 2.
  EXPECT_EQ(config_find("B"), 0);
  EXPECT_EQ(config_find("A"), -1);
  EXPECT_EQ(config_find("C"), 2);
  std::string v;
  EXPECT_EQ(config_get("A", v), 0);
  // The entry that config_find could not reach is replaced in place, and the order stays as it
  // was. Were config_set to use the same lookup, it would refuse the key here.
  EXPECT_EQ(config_set("A", "x", 0), 1);
  EXPECT_EQ(store_contents(), (Pairs{{"B", "1"}, {"A", "x"}, {"C", "3"}}));
  // Adding a key sorts the store.
  EXPECT_EQ(config_set("D", "4", 1), 1);
  EXPECT_EQ(store_contents(), (Pairs{{"A", "x"}, {"B", "1"}, {"C", "3"}, {"D", "4"}}));
  EXPECT_EQ(config_find("A"), 0);

  // A read that fails leaves what it added unsorted.
  config_clear();
  // Both good lines stay in file order, B before A, because the third line ends the read before
  // the sort. The lookup of A then stops on B just as above.
  write_file("BAD.KNF", "B=1\nA=2\nbroken\n");
  EXPECT_EQ(config_read_file("BAD.KNF"), 0);
  EXPECT_EQ(store_contents(), (Pairs{{"B", "1"}, {"A", "2"}}));
  EXPECT_EQ(config_find("A"), -1);
  EXPECT_EQ(config_find("B"), 0);
}

TEST_F(ConfigTest, ChangingTheStore) {
  EXPECT_EQ(config_clear(), 0);
  EXPECT_EQ(config_count(), 0);
  config_reset();
  EXPECT_EQ(store_contents(), (Pairs{{CONFIG_VERSION_KEY, CONFIG_VERSION_VALUE}}));

  write_file("T.KNF", "B=2\nD=4\n");
  ASSERT_EQ(config_read_file("T.KNF"), 3);

  // config_set: replace, refuse, insert in key order.
  EXPECT_EQ(config_set("B", "20", 0), 1);
  // With 0 as the last argument an unknown key is refused; with 1 it is inserted. A key that is
  // already there is replaced either way, as B is above.
  EXPECT_EQ(config_set("C", "3", 0), 0);
  EXPECT_EQ(config_set("C", "3", 1), 1);
  EXPECT_EQ(config_set("A", "1", 1), 1);
  EXPECT_EQ(config_set("Z", "", 1), 1);
  EXPECT_EQ(store_contents(), (Pairs{{"A", "1"}, {"B", "20"}, {"C", "3"}, {"D", "4"},
                                     {CONFIG_VERSION_KEY, CONFIG_VERSION_VALUE}, {"Z", ""}}));

  // config_take hands the value out and removes the entry.
  std::string v = "junk";
  EXPECT_EQ(config_take("C", v), 1);
  EXPECT_EQ(v, "3");
  EXPECT_EQ(config_find("C"), -1);
  v = "junk";
  EXPECT_EQ(config_take("C", v), 0);
  EXPECT_EQ(v, "");
  // The key may be the caller's own buffer.
  v = "B";
  // Key and result are the same string. The lookup must be done with the key before the result is
  // emptied or assigned, or the call would seek "" instead of "B".
  EXPECT_EQ(config_take(v, v), 1);
  EXPECT_EQ(v, "20");
  EXPECT_EQ(config_find("B"), -1);
  // With B and C taken out the store is A, D, the version entry, Z, so D has moved up to index 1.
  EXPECT_EQ(config_find("D"), 1);

  EXPECT_EQ(config_delete("D"), 1);
  EXPECT_EQ(config_delete("D"), 0);
  EXPECT_EQ(store_contents(),
            (Pairs{{"A", "1"}, {CONFIG_VERSION_KEY, CONFIG_VERSION_VALUE}, {"Z", ""}}));
  // Lookups still work after the removals.
  EXPECT_EQ(config_find("Z"), 2);
  EXPECT_EQ(config_get("A", v), 1);
  EXPECT_EQ(v, "1");
}

// ---- file_read_key -----------------------------------------------------

struct ReadKeyCase {
  const char* name;
  std::string text;
  std::string key;
  // 1 when the key is found, even with an empty value, and 0 when it is not. The result, not the
  // text, tells the two apart.
  int result;
  std::string value;
};

// Each file is read with several block sizes and must give the same answer, so where a block
// happens to end has no influence on what is found.
TEST_F(ConfigTest, FileReadKey) {
  // The length places the lines that follow around the end of the smallest block, which holds 127
  // bytes of text. In the key line case 103 + 21 = 124, so the block ends right after "KEY" and
  // the "=" comes with the next read.
  const std::string filler = "Z=" + std::string(100, 'z') + "\n";  // 103 bytes
  const std::string v300(300, 'v');
  const std::vector<ReadKeyCase> cases = {
      {"plain", "A=1\n", "A", 1, "1"},
      {"first line of the file", "WZDIR=C:\\WZ\\\r\nB=2\r\n", "WZDIR", 1, "C:\\WZ\\"},
      {"CRLF: no carriage return in the value", "A=1\r\nB=2\r\n", "B", 1, "2"},
      {"blanks and tabs around =, trailing blanks kept", "A \t = \t v  w  \n", "A", 1, "v  w  "},
      {"empty value", "A=\nB=2\n", "A", 1, ""},
      {"last line without line end", "A=1\nB=22", "B", 1, "22"},
      {"first match wins", "X=1\nA=2\nA=3\n", "A", 1, "2"},
      {"no leading blanks", "  A=1\n\tA=2\n", "A", 0, ""},
      {"no longer key", "AB=1\n", "A", 0, ""},
      {"no shorter key", "A=1\n", "AB", 0, ""},
      {"case-sensitive", "a=1\n", "A", 0, ""},
      {"key must be followed by =", "A 1\nA\n", "A", 0, ""},
      {"no match inside a value", "X=A=1\n", "A", 0, ""},
      {"nothing after 0x1A", "A=1\n\x1A" "B=2\n", "B", 0, ""},
      {"empty file", "", "A", 0, ""},
      // The text of a value that crosses the first block's end does not
      // count as the start of a line (it starts at byte 127).
      {"line across a block end", filler + "F=" + std::string(22, 'y') + "KEY=bad\nKEY=good\n",
       "KEY", 1, "good"},
      {"key line across a block end", filler + std::string(20, '#') + "\nKEY=" + v300.substr(0, 90) + "\n",
       "KEY", 1, v300.substr(0, 90)},
      {"line longer than a block is skipped whole",
       "L=" + std::string(400, 'l') + "KEY=bad\nKEY=good\n", "KEY", 1, "good"},
  };
  for (const ReadKeyCase& c : cases) {
    write_file("T.KNF", c.text);
    // 128 is the smallest size accepted, 129 moves each block end by one byte, 200 puts it
    // elsewhere, and 10000 holds each of these files whole.
    for (unsigned block : {128u, 129u, 200u, 10000u}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      std::string out = "junk";
      EXPECT_EQ(file_read_key("T.KNF", c.key, out, block), c.result);
      EXPECT_EQ(out, c.value);
    }
  }
}

TEST_F(ConfigTest, FileReadKeyErrorsAndLongLines) {
  std::string out = "junk";
  // -2 means that the file could not be read and -3 that the block is too small. In both cases the
  // result string is emptied.
  EXPECT_EQ(file_read_key("NONE.KNF", "A", out, 10000), -2);
  EXPECT_EQ(out, "");
  write_file("T.KNF", "A=1\n");
  out = "junk";
  EXPECT_EQ(file_read_key("T.KNF", "A", out, 127), -3);
  EXPECT_EQ(out, "");
  EXPECT_EQ(file_read_key("T.KNF", "A", out, 0), -3);
  EXPECT_EQ(file_read_key("T.KNF", "A", out, 128), 1);
  // A block far larger than the file (a caller's -1) reads it as well.
  EXPECT_EQ(file_read_key("T.KNF", "A", out, static_cast<unsigned>(-1)), 1);
  EXPECT_EQ(out, "1");
  // The key may be the caller's own buffer.
  out = "A";
  // As with config_take, the key must still be intact while the file is searched, although the
  // result goes into the same string.
  EXPECT_EQ(file_read_key("T.KNF", out, out, 128), 1);
  EXPECT_EQ(out, "1");

  // Values are taken to 255 characters.
  write_file("T.KNF", "A=" + std::string(300, 'v') + "\nB=1\n");
  EXPECT_EQ(file_read_key("T.KNF", "A", out, 10000), 1);
  // The line has 300 characters after "A=" and the value is cut without an error. The key B behind
  // it must still be found, even with a block shorter than the line of A.
  EXPECT_EQ(out, std::string(FILE_VALUE_MAX, 'v'));
  EXPECT_EQ(file_read_key("T.KNF", "B", out, 128), 1);
  EXPECT_EQ(out, "1");

  // A key line longer than the whole block gives what the block holds of it.
  write_file("T.KNF", "KEY=" + std::string(200, 'v') + "\n");
  EXPECT_EQ(file_read_key("T.KNF", "KEY", out, 128), 1);
  // A block of 128 holds 127 bytes of text, and "KEY=" takes 4 of them, which leaves 123
  // characters of the value. The larger block gives all 200.
  EXPECT_EQ(out, std::string(127 - 4, 'v'));
  EXPECT_EQ(file_read_key("T.KNF", "KEY", out, 10000), 1);
  EXPECT_EQ(out, std::string(200, 'v'));
}

// ---- words -------------------------------------------------------------

struct WordsCase {
  std::string text;
  int max;
  // The number of words stored, which is at most max; words beyond max are dropped without an
  // error.
  int result;
  std::vector<std::string> words;
};

TEST_F(ConfigTest, SplitWords) {
  const std::vector<WordsCase> cases = {
      {"one  two   three", 3, 3, {"one", "two", "three"}},
      {"one  two   three", 2, 2, {"one", "two"}},
      {"one  two   three", 5, 3, {"one", "two", "three"}},
      {"  \t one two \r\n", 5, 2, {"one", "two"}},
      {"a\tb c", 5, 2, {"a\tb", "c"}},   // tabs do not separate
      {"a \t b", 5, 2, {"a", "b"}},      // but are skipped after a blank
      {"single", 1, 1, {"single"}},
      {"     ", 3, 0, {}},
      {"", 3, 0, {}},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" max " + std::to_string(c.max));
    // Starting with a word in the list shows that split_words replaces the contents instead of
    // adding to them, also when it finds no words.
    std::vector<std::string> words = {"old"};
    EXPECT_EQ(split_words(c.text, words, c.max), c.result);
    EXPECT_EQ(words, c.words);
  }
  std::vector<std::string> words = {"a", "b", "c"};
  // Removes the first two words and keeps the rest, so the count given need not be the size of the
  // list.
  free_words(words, 2);
  EXPECT_EQ(words, std::vector<std::string>{"c"});
}

TEST_F(ConfigTest, WordsFromTheStoreAndFromAFile) {
  write_file("DNC.KNF", "# family\r\nINFO=DREH1 STEUER2  HW \r\nLEER=\r\n");
  config_reset();
  ASSERT_EQ(config_read_file("DNC.KNF"), 3);
  std::vector<std::string> words;
  // The lookup is passed in as a function, here config_get. A key that is not in the store gives
  // -3, while a key with an empty value gives 0 words.
  EXPECT_EQ(get_words("INFO", words, 3, config_get), 3);
  EXPECT_EQ(words, (std::vector<std::string>{"DREH1", "STEUER2", "HW"}));
  EXPECT_EQ(get_words("NONE", words, 3, config_get), -3);
  EXPECT_EQ(get_words("LEER", words, 3, config_get), 0);

  EXPECT_EQ(file_read_words("DNC.KNF", "INFO", words, 3, 10000), 3);
  EXPECT_EQ(words, (std::vector<std::string>{"DREH1", "STEUER2", "HW"}));
  EXPECT_EQ(file_read_words("DNC.KNF", "INFO", words, 2, 10000), 2);
  // Here an unknown key gives 0, unlike get_words, and the list is emptied. The codes -2 and -3
  // below mean the same as from file_read_key: no file, and a block under 128.
  EXPECT_EQ(file_read_words("DNC.KNF", "NONE", words, 3, 10000), 0);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(file_read_words("FNC.KNF", "INFO", words, 3, 10000), -2);
  EXPECT_EQ(file_read_words("DNC.KNF", "INFO", words, 3, 100), -3);
}

// ---- config_write_key --------------------------------------------------

struct WriteKeyCase {
  const char* name;
  std::string before;
  std::string key;
  std::string value;
  // Matters just when the file has no line for the key: 0 then leaves the file alone, 1 appends
  // the line.
  int add;
  int result;
  std::string after;  // same as before when the result is 0
};

// The lengths sit on the limit: "A=" with a value of 252 characters makes a line of 254 and is
// written, one character more makes 255 and is refused. Reading still accepts 255.
TEST_F(ConfigTest, ConfigWriteKey) {
  const std::string x253(253, 'x');
  const std::vector<WriteKeyCase> cases = {
      {"replaced in place, the rest verbatim", "# c  \n\n  A = 1  \n B  =2 \n", "A", "9", 0, 1,
       "# c  \n\nA=9\n B  =2 \n"},
      {"key with tab before =", "A\t=1\nB=2\n", "A", "9", 0, 1, "A=9\nB=2\n"},
      {"only the first line of the key", "A=1\nA=2\n", "A", "9", 0, 1, "A=9\nA=2\n"},
      {"missing, not added: nothing written", "B=2\n", "A", "9", 0, 0, ""},
      {"missing, added at the end", "B=2\n", "A", "9", 1, 1, "B=2\nA=9\n"},
      {"added behind a last line without line end", "B=2", "A", "9", 1, 1, "B=2\nA=9\n"},
      {"added to an empty file", "", "A", "9", 1, 1, "A=9\n"},
      {"last line replaced gets a line end", "B=2\nA=1", "A", "9", 0, 1, "B=2\nA=9\n"},
      {"CRLF lines stay CRLF", "B=2\r\nA=1\r\nC=3\r\n", "A", "9", 0, 1, "B=2\r\nA=9\r\nC=3\r\n"},
      {"CRLF when added", "B=2\r\n", "A", "9", 1, 1, "B=2\r\nA=9\r\n"},
      {"code page 437 bytes kept", "T=\x84\x94\x81\r\nA=1\r\n", "A", "\x8E", 0, 1,
       "T=\x84\x94\x81\r\nA=\x8E\r\n"},
      {"text after 0x1A is dropped", "A=1\r\n\x1A" "junk", "A", "9", 0, 1, "A=9\r\n"},
      {"line without = before the key", "B=2\nbroken\nA=1\n", "A", "9", 1, 0, ""},
      {"line without = after the key is kept", "A=1\nbroken\n", "A", "9", 0, 1, "A=9\nbroken\n"},
      {"rest of a long line is a line of its own", "L=" + x253 + "yy\nA=1\n", "A", "9", 0, 0, ""},
      {"value longer than a line", "A=1\n", "A", std::string(253, 'v'), 0, 0, ""},
      {"longest value", "A=1\n", "A", std::string(252 - 1, 'v') + "w", 0, 1,
       "A=" + std::string(251, 'v') + "w\n"},
      {"value with a line feed", "A=1\n", "A", "1\nB=2", 1, 0, ""},
      {"value with 0x1A", "A=1\n", "A", "1\x1A", 1, 0, ""},
  };
  for (const WriteKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("T.KNF", c.before);
    config_reset();
    // The store takes values that cannot be written as a line, such as one with a line feed, so it
    // is config_write_key that has to refuse them.
    config_set(c.key, c.value, 1);
    // Taken after the file is written and before the call, so a change can come from
    // config_write_key alone.
    const ino_t inode = inode_of("T.KNF");
    EXPECT_EQ(config_write_key("T.KNF", c.key, c.add), c.result);
    EXPECT_EQ(read_file("T.KNF"), c.result ? c.after : c.before);
    // Not written means not replaced either: the file is the same file.
    if (!c.result) {
      EXPECT_EQ(inode_of("T.KNF"), inode);
    }
    // Holds for refused writes as well: a temporary file must be gone whatever the result.
    EXPECT_EQ(directory_names(), std::vector<std::string>{"T.KNF"});
  }
}

TEST_F(ConfigTest, ConfigWriteKeyLeavesFilesAloneWhenItCannotWrite) {
  write_file("T.KNF", "A=1\n");
  config_reset();
  // Key not in the store.
  EXPECT_EQ(config_write_key("T.KNF", "A", 1), 0);
  EXPECT_EQ(read_file("T.KNF"), "A=1\n");
  // No file: none is made.
  config_set("A", "2", 1);
  EXPECT_EQ(config_write_key("NONE.KNF", "A", 1), 0);
  EXPECT_EQ(directory_names(), std::vector<std::string>{"T.KNF"});
  // The value written is the store's.
  EXPECT_EQ(config_write_key("T.KNF", "A", 1), 1);
  EXPECT_EQ(read_file("T.KNF"), "A=2\n");
}

// ---- file_write_keys ---------------------------------------------------

struct WriteKeysCase {
  const char* name;
  // Tells an absent file from an empty one: with no file, file_write_keys makes it, whereas
  // config_write_key refuses.
  std::optional<std::string> before;  // none: no file
  std::vector<std::string> keys;
  std::vector<std::string> values;
  int result;
  std::string after;  // same as before when the result is not 0
};

// Unlike config_write_key, which replaces the first line of a key in place, this drops each old
// line of the given keys and appends the new ones in array order. It also trims the other lines,
// and a line without "=" anywhere makes it refuse the file.
TEST_F(ConfigTest, FileWriteKeys) {
  const std::string x253(253, 'x');
  const std::vector<WriteKeysCase> cases = {
      {"new file holds the keys only", std::nullopt, {"A", "B"}, {"1", "2"}, 0, "A=1\nB=2\n"},
      {"keys moved to the end, white space normalised",
       "  # c  \n\n   \n  X = 1 \nA=old\n\tY=2\t\n", {"A", "B"}, {"1", "2"}, 0,
       "# c\n\n\nX = 1\nY=2\nA=1\nB=2\n"},
      {"every old line of a key goes", "A=1\nB=2\nA \t= 3\n", {"A"}, {"9"}, 0, "B=2\nA=9\n"},
      {"keys in array order", "C=0\n", {"B", "A"}, {"2", "1"}, 0, "C=0\nB=2\nA=1\n"},
      {"CRLF lines stay CRLF", "X=1\r\nA=0\r\n", {"A"}, {"5"}, 0, "X=1\r\nA=5\r\n"},
      {"last line without line end", "X=1", {"A"}, {"5"}, 0, "X=1\nA=5\n"},
      {"no keys: normalised only", " X = 1 \n", {}, {}, 0, "X = 1\n"},
      {"text after 0x1A is dropped", "X=1\r\n\x1A" "junk", {"A"}, {"5"}, 0, "X=1\r\nA=5\r\n"},
      {"start file key", std::nullopt, {"51"}, {"\x7F"}, 0, "51=\x7F\n"},
      {"line without =", "X=1\nbroken\n", {"A"}, {"5"}, -3, ""},
      {"line longer than the limit", "L=" + x253 + "yy\n", {"A"}, {"5"}, -3, ""},
      {"value with a line feed", "X=1\n", {"A"}, {"1\nB=2"}, -3, ""},
      {"value longer than a line", "X=1\n", {"A"}, {std::string(253, 'v')}, -3, ""},
      {"bad value, no file made", std::nullopt, {"A"}, {"\x1A"}, -3, ""},
  };
  for (const WriteKeysCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the case before must go, or a case without a file would find one.
    std::filesystem::remove("T.KNF");
    if (c.before) write_file("T.KNF", *c.before);
    EXPECT_EQ(file_write_keys("T.KNF", c.keys, c.values, static_cast<int>(c.keys.size())),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(read_file("T.KNF"), c.after);
      EXPECT_EQ(directory_names(), std::vector<std::string>{"T.KNF"});
    } else if (c.before) {
      EXPECT_EQ(read_file("T.KNF"), *c.before);
      EXPECT_EQ(directory_names(), std::vector<std::string>{"T.KNF"});
    } else {
      // A refused value must leave no trace at all, neither the new file nor a temporary one.
      EXPECT_TRUE(directory_names().empty());
    }
  }
}

TEST_F(ConfigTest, FileWriteKeyAndReadingBack) {
  EXPECT_EQ(file_write_key("RATIO.KHW", "RATIO", "1.0000000"), 0);
  EXPECT_EQ(file_write_key("RATIO.KHW", "C_EIN", "2"), 0);
  // An empty value is written as "RATIO=", not treated as a removal. Writing the key again also
  // moves it behind C_EIN.
  EXPECT_EQ(file_write_key("RATIO.KHW", "RATIO", ""), 0);
  EXPECT_EQ(read_file("RATIO.KHW"), "C_EIN=2\nRATIO=\n");
  // Only the first n pairs count.
  EXPECT_EQ(file_write_keys("RATIO.KHW", {"A", "B"}, {"1", "2"}, 1), 0);
  EXPECT_EQ(read_file("RATIO.KHW"), "C_EIN=2\nRATIO=\nA=1\n");
  config_reset();
  // Four entries: the version entry, C_EIN, RATIO and A.
  EXPECT_EQ(config_read_file("RATIO.KHW"), 4);
  std::string v;
  EXPECT_EQ(config_get("C_EIN", v), 1);
  EXPECT_EQ(v, "2");
}

// ---- failures part-way and machine stops --------------------------------

// One way of rewriting a file, with the result it gives when it works.
struct Rewrite {
  const char* name;
  std::function<int()> run;
  // Besides being the expected result, this tells failed_result which function is behind the
  // entry: 1 stands for config_write_key and 0 for file_write_keys. An entry added to the list has
  // to keep to that.
  int done;
};

// The list is static, so the references that the sweeps hold to its entries stay valid.
const std::vector<Rewrite>& rewrites() {
  static const std::vector<Rewrite> list = {
      {"config_write_key replace", [] { return config_write_key("T.KNF", "B", 0); }, 1},
      {"config_write_key add", [] { return config_write_key("T.KNF", "NEU", 1); }, 1},
      {"file_write_keys", [] { return file_write_keys("T.KNF", {"B", "NEU"}, {"new", "x"}, 2); }, 0},
  };
  return list;
}

// Both files have a line for B and none for NEU, so the rewrites go through replacing as well as
// adding, once for each kind of line end.
const std::vector<std::pair<const char*, std::string>>& old_files() {
  static const std::vector<std::pair<const char*, std::string>> list = {
      {"LF", "# machine\nA=1\nB=old\nC=3\n"},
      {"CRLF", "# machine\r\nA=1\r\nB=old\r\nC=3\r\n"},
  };
  return list;
}

// config_write_key takes its values from here. The file_write_keys entry brings its own, the same
// two, and does not need the store.
void prepare_store() {
  config_reset();
  config_set("B", "new", 1);
  config_set("NEU", "x", 1);
}

using testing_support::FaultStep;
using testing_support::FaultSweep;
using testing_support::FILE_CHANGE_OPS;

// The result of a rewrite that failed at op.
int failed_result(const Rewrite& w, host::FaultOp op) {
  if (w.done == 1) return 0;                      // config_write_key
  // For file_write_keys a failed rename gives -3 and a failure at any other step -2.
  // config_write_key has the single result 0 for all of them.
  return op == host::FaultOp::rename ? -3 : -2;  // file_write_keys
}

// The rewrite tried on the old file, with the check of each try.
FaultSweep rewrite_sweep(const std::string& old, const Rewrite& w,
                         std::function<void(const FaultStep&, int, bool)> check) {
  // The three parts are the preparation, the action and the check. The first two hold old and w by
  // reference, so both must outlive the sweep; the callers pass elements of the static lists.
  return {[&old] { write_file("T.KNF", old); },
          [&w](const std::function<void()>& arm) {
            // The fault is armed right before the rewrite, so that it is in place for the
            // rewrite's own first step.
            arm();
            return w.run();
          },
          std::move(check)};
}

// A clean run first counts how often each step is called; then each of those calls is made to fail
// in turn. After each failure the old text must be there and no temporary file beside it.
TEST_F(ConfigTest, FailingEachStepKeepsTheOldFile) {
  prepare_store();
  for (const auto& [kind, old] : old_files()) {
    for (const Rewrite& w : rewrites()) {
      SCOPED_TRACE(std::string(kind) + ", " + w.name);
      const FaultSweep sweep = rewrite_sweep(old, w, [&](const FaultStep& step, int result, bool) {
        EXPECT_EQ(result, failed_result(w, step.op));
        EXPECT_EQ(read_file("T.KNF"), old);
        EXPECT_EQ(directory_names(), std::vector<std::string>{"T.KNF"});
      });
      // A clean run: what the new file holds, and how often each step runs.
      const testing_support::CleanRun clean = testing_support::count_fault_calls(sweep, FILE_CHANGE_OPS);
      ASSERT_EQ(clean.result, w.done);
      const std::string fresh = read_file("T.KNF");
      // If the rewrite changed nothing, finding the old text after a failure would prove nothing.
      ASSERT_NE(fresh, old);
      for (size_t i = 0; i < FILE_CHANGE_OPS.size(); ++i) {
        // A step with no calls would be passed over silently by the sweep below, so each must
        // occur at least once.
        EXPECT_GE(clean.calls[i], 1) << testing_support::fault_op_name(FILE_CHANGE_OPS[i]);
      }
      testing_support::fail_each_call(sweep, FILE_CHANGE_OPS, clean.calls);
      // And the next try, without a fault, works.
      host::fault_clear();
      // The last failure left the old file in place, so this run starts from the same text as the
      // clean one and must end with the same result.
      EXPECT_EQ(w.run(), w.done);
      EXPECT_EQ(read_file("T.KNF"), fresh);
    }
  }
}

using testing_support::run_stopped;

// A process that is stopped cannot tidy up, so unlike after a failed step a temporary file may
// remain. What counts is that T.KNF holds the complete old text, or the complete new text if the
// rewrite ran through.
TEST_F(ConfigTest, StoppingAtEachStepLeavesACompleteFile) {
  prepare_store();
  for (const auto& [kind, old] : old_files()) {
    for (const Rewrite& w : rewrites()) {
      SCOPED_TRACE(std::string(kind) + ", " + w.name);
      // The check below reads this by reference. It must be declared before the sweep and filled
      // from the clean run before stop_at_each_call uses it.
      std::string fresh;
      const FaultSweep sweep = rewrite_sweep(old, w, [&](const FaultStep&, int, bool ran_through) {
        EXPECT_EQ(read_file("T.KNF"), ran_through ? fresh : old);
        // A temporary file left by the stop does not disturb the next write.
        host::fault_clear();
        EXPECT_EQ(w.run(), w.done);
        EXPECT_EQ(read_file("T.KNF"), fresh);
        for (const std::string& name : directory_names()) {
          // Leftovers are removed so that they do not pile up from one stop to the next; T.KNF
          // itself stays.
          if (name != "T.KNF") std::filesystem::remove(name);
        }
      });
      const testing_support::CleanRun clean = testing_support::count_fault_calls(sweep, FILE_CHANGE_OPS);
      ASSERT_EQ(clean.result, w.done);
      fresh = read_file("T.KNF");
      // Each call of each step, and one call more than the rewrite makes:
      // the child then ends normally.
      testing_support::stop_at_each_call(sweep, FILE_CHANGE_OPS, clean.calls);
    }
  }
}

// Two rewrites in a row, stopped anywhere in the second: the file holds the
// first one's result or the second one's, complete.
TEST_F(ConfigTest, StoppingBetweenTwoRewrites) {
  const std::string old = "A=1\r\nB=2\r\n";
  write_file("T.KNF", old);
  // Starts the count of calls afresh, so first_writes covers the first rewrite alone and writes,
  // read later, covers both.
  host::fault_clear();
  ASSERT_EQ(file_write_key("T.KNF", "A", "first"), 0);
  const std::string first = read_file("T.KNF");
  const int first_writes = host::fault_calls(host::FaultOp::write);
  ASSERT_EQ(file_write_key("T.KNF", "B", "second"), 0);
  EXPECT_EQ(read_file("T.KNF"), "A=first\r\nB=second\r\n");
  const int writes = host::fault_calls(host::FaultOp::write);
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    write_file("T.KNF", old);
    // Both rewrites run in the process that is stopped, and the file is put back to its old text
    // before each try.
    int status = run_stopped(host::FaultOp::write, n, [] {
      file_write_key("T.KNF", "A", "first");
      file_write_key("T.KNF", "B", "second");
    });
    EXPECT_EQ(status, 99);
    // A stop in the first rewrite's writes leaves the old text, a later one the first result. With
    // one write each, n = 1 would leave the old text and n = 2 "A=first" with B still 2.
    EXPECT_EQ(read_file("T.KNF"), n <= first_writes ? old : first);
  }
}

// Rewrites through a link that another user made to a file elsewhere are
// refused and leave that file alone; a link of one's own is followed.
TEST(ConfigRewrites, FollowOnlyLinksTheyMay) {
  namespace fs = std::filesystem;
  TestDir dir;
  fs::create_directory("elsewhere");
  write_file("elsewhere/fnc.knf", "A=1\n");
  // The target is relative to the directory of the link. The link's name differs from the
  // target's, so the checks can tell which of the two was written.
  fs::create_symlink("elsewhere/fnc.knf", "MINE.KNF");
  config_reset();
  config_set("A", "2", 1);
  EXPECT_EQ(config_write_key("MINE.KNF", "A", 0), 1);
  EXPECT_EQ(read_file("elsewhere/fnc.knf"), "A=2\n");
  // The link must survive: moving a new file onto the link's own name would turn it into a plain
  // file and leave the target with its old text.
  EXPECT_TRUE(fs::is_symlink("MINE.KNF"));
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make a link of another user";
  fs::create_symlink("elsewhere/fnc.knf", "FNC.KNF");
  // lchown changes the owner of the link itself, where chown would follow it and change the target
  // instead.
  ASSERT_EQ(lchown("FNC.KNF", 4321, 4321), 0);
  config_set("A", "3", 1);
  // The refusal shows as each function's ordinary failure result, 0 here and -2 from
  // file_write_key.
  EXPECT_EQ(config_write_key("FNC.KNF", "A", 0), 0);
  EXPECT_EQ(file_write_key("FNC.KNF", "A", "3"), -2);
  EXPECT_EQ(read_file("elsewhere/fnc.knf"), "A=2\n");
  EXPECT_TRUE(fs::is_symlink("FNC.KNF"));
  EXPECT_EQ(fs::directory_iterator("elsewhere")->path().filename(), "fnc.knf");
  config_reset();
}

}  // namespace
