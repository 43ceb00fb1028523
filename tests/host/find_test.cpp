// Find-first/find-next: DOS wildcard rules, attributes, packed date and
// time, sizes and error numbers.
#include "host/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dospath.h"
#include "testdir.h"

namespace {

using testing_support::TestDir;
using testing_support::write_file;

// One row of the wildcard table: a DOS pattern, a file name and whether the pattern must match it.
struct MatchCase {
  const char* pattern;
  const char* name;
  bool match;
};

// The expected results treat a name as a base part and an extension, each as if padded with
// blanks. So "PROG?.NC" takes "PROG.NC", where the "?" falls on a blank, but not "PROG12.NC",
// where the "2" has no place in the pattern. A "*" swallows the rest of its own part only: in
// "*.T*X" the "T" must match and the "X" is dropped, which lets "A.TAB" through and stops "A.BAT"
// at its "B".
TEST(DosWildcard, MatchTable) {
  const MatchCase cases[] = {
      // "*.*" matches every name, with or without an extension.
      {"*.*", "FNC.KNF", true},
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"*.*", "LONGFILENAME.TEXT", true},
      // "*" and "*." match only names without an extension.
      {"*", "README", true},
      {"*", "FNC.KNF", false},
      {"*.", "README", true},
      {"*.", "FNC.KNF", false},
      {"*.", "A", true},
      // Exact names, case ignored.
      {"FNC.KNF", "FNC.KNF", true},
      {"fnc.knf", "FNC.KNF", true},
      {"FNC.KNF", "fnc.Knf", true},
      {"FNC.KNF", "FNC.KN", false},
      {"FNC.KN", "FNC.KNF", false},
      {"FNC", "FNC.KNF", false},
      {"FNC.KNF", "FNC", false},
      {"FNC.KNF", "DNC.KNF", false},
      // Extensions.
      {"*.KNF", "FNC.KNF", true},
      {"*.knf", "dnc.knf", true},
      {"*.KNF", "FNC.KHW", false},
      {"*.KNF", "KNF", false},
      {"*.K*", "FNC.KHW", true},
      {"*.K*", "FNC", false},
      {"FNC.*", "FNC.KNF", true},
      {"FNC.*", "FNC", true},
      {"FNC.*", "FNCX.KNF", false},
      {"F*.*", "FNC.KNF", true},
      {"F*.*", "DNC.KNF", false},
      {"F*", "FRAESER", true},
      {"F*", "FRAESER.WZD", false},
      // "?" matches any character and the padding after the name.
      {"PROG?.NC", "PROG1.NC", true},
      {"PROG?.NC", "PROG.NC", true},
      {"PROG?.NC", "PROG12.NC", false},
      {"PROG??.NC", "PROG1.NC", true},
      {"????????.???", "ABCDEFGH.IJK", true},
      {"????????.???", "A.B", true},
      {"????????.???", "A", true},
      {"?.?", "A", true},
      {"?.?", "AB", false},
      {"*.N?", "P.NC", true},
      {"*.N?", "P.N", true},
      {"*.N?", "P.NCC", false},
      {"*.?", "P", true},
      // Text after "*" in the same part is ignored.
      {"*1.NC", "PROG2.NC", true},
      {"A*Z.TXT", "ABC.TXT", true},
      {"*.T*X", "A.TXT", true},
      {"*.T*X", "A.TAB", true},
      {"*.T*X", "A.BAT", false},
      {"A*.*Q", "ABC.DEF", true},
      // Parts longer than 8.3 in the pattern are cut to 8.3 for names that
      // fit it, as DOS cut them.
      {"ABCDEFGHXYZ.TXT", "ABCDEFGH.TXT", true},
      {"ABC.TXTX", "ABC.TXT", true},
      // Host names longer than 8.3 are compared over their whole length.
      {"LONGNAME*", "LONGNAMEFILE", true},
      {"LONGNAME", "LONGNAMEFILE", false},
      {"LONGNAMEFILE", "LONGNAMEFILE", true},
      {"LONGNAM?", "LONGNAMEFILE", false},
      {"*.HTM", "INDEX.HTML", false},
      {"*.HTM*", "INDEX.HTML", true},
      {"INDEX.HTML", "index.html", true},
      // A name with several dots: the extension is what follows the last.
      {"*.GZ", "ARCHIVE.TAR.GZ", true},
      {"*.TAR", "ARCHIVE.TAR.GZ", false},
      {"ARCHIVE.*", "ARCHIVE.TAR.GZ", false},
      {"ARCHIVE.TAR.*", "ARCHIVE.TAR.GZ", true},
      {"*.*", "ARCHIVE.TAR.GZ", true},
      {"*", "ARCHIVE.TAR.GZ", false},
      // "." and "..".
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", ".", true},
      {".", ".", true},
      {"..", "..", true},
      {".", "..", false},
      {"..", ".", false},
      {"*.KNF", ".", false},
      // An empty pattern matches nothing.
      {"", "A", false},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a failing row, and the message names the pair, since every
    // row reports the same source line.
    EXPECT_EQ(host::dos_wildcard_match(c.pattern, c.name), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(DosWildcard, PackedDateAndTime) {
  // A date packs the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits
  // 0 to 4. The first day is (0 << 9) | (1 << 5) | 1 = 0x21.
  EXPECT_EQ(host::dos_pack_date(1980, 1, 1), 0x0021);
  EXPECT_EQ(host::dos_pack_date(2021, 3, 4), (41 << 9) | (3 << 5) | 4);
  // The last date that fits: 2107 is year 127, which fills the seven year bits, so 0xFE00 | 0x180
  // | 0x1F gives 0xFF9F.
  EXPECT_EQ(host::dos_pack_date(2107, 12, 31), 0xFF9F);
  EXPECT_EQ(host::dos_pack_time(0, 0, 0), 0);
  // Seconds are stored halved to fit five bits: 59 becomes 29, and an odd second is lost.
  EXPECT_EQ(host::dos_pack_time(23, 59, 59), (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(host::dos_pack_time(5, 6, 8), (5 << 11) | (6 << 5) | 4);
}

// Builds a timestamp from local wall-clock time, so the packed fields expected below do not depend
// on the time zone of the machine that runs the tests. struct tm counts years from 1900 and months
// from 0, hence the two subtractions.
time_t local_time(int year, int month, int day, int h, int m, int s) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // A negative value makes mktime work out daylight saving itself. Left at 0, a time that falls in
  // the summer period would come out an hour off.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Sets access and modification time to a whole second. ASSERT_EQ needs a function returning void,
// and on failure it leaves only this helper, so the calling test carries on.
void set_mtime(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

// Runs one search to its end and returns the host names in the order they were delivered. It
// expects the search to end with DOS_NO_MORE_FILES, also when nothing matched, so a pattern that
// should give another error has to call first() directly, as ErrorNumbers does.
std::vector<std::string> list(std::string_view pattern, uint8_t attrib, int* first_result = nullptr) {
  host::FindSearch s;
  host::FindEntry e;
  std::vector<std::string> names;
  int r = s.first(pattern, attrib, e);
  if (first_result) *first_result = r;
  while (r == 0) {
    names.push_back(e.name);
    r = s.next(e);
  }
  EXPECT_EQ(r, host::DOS_NO_MORE_FILES) << pattern;
  // The end must be lasting: one more next() gives the same code again.
  EXPECT_EQ(s.next(e), host::DOS_NO_MORE_FILES) << pattern;
  return names;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drive mappings are global to the process, so each test starts from none, whatever ran before
    // it.
    host::drive_unmap_all();
    namespace fs = std::filesystem;
    for (const char* name : {"FNC.KNF", "dnc.knf", "README", "PROG1.NC", "prog2.nc", "LONGFILENAME.TEXT",
                             "archive.tar.gz", ".hidden", "-first.txt"}) {
      // Each file holds its own name as content, so its size is the length of the name: 7 for
      // "FNC.KNF", 6 for "README". The size checks below rely on this.
      write_file(dir.file(name), name);
    }
    // The three directories differ on purpose: one without an extension, one with, and one hidden
    // by its leading dot.
    fs::create_directory(dir.path() / "NC");
    fs::create_directory(dir.path() / "sub.dir");
    fs::create_directory(dir.path() / ".git");
    write_file(dir.file("NC/P1.NC"), "G0");
  }
  // Runs even when an ASSERT ends the test early, and while dir still exists, so no mapping
  // outlives the directory it names.
  void TearDown() override { host::drive_unmap_all(); }
  TestDir dir;
};

using Names = std::vector<std::string>;

// Names are expected in byte order, with "." and ".." ahead of the rest: "-" sorts before ".", and
// capitals before small letters, so "README" precedes "archive.tar.gz". The attribute widens a
// search and does not filter it: plain files are listed with every value used here, and D or H
// adds directories or hidden files to them.
TEST_F(FindTest, ListingsByPatternAndAttribute) {
  const uint8_t D = host::ATTR_DIRECTORY, H = host::ATTR_HIDDEN;
  struct Case {
    const char* pattern;
    uint8_t attrib;
    Names names;
  } cases[] = {
      {"*.*", 0, {"-first.txt", "FNC.KNF", "LONGFILENAME.TEXT", "PROG1.NC", "README", "archive.tar.gz",
                  "dnc.knf", "prog2.nc"}},
      {"*.*", D, {".", "..", "-first.txt", "FNC.KNF", "LONGFILENAME.TEXT", "NC", "PROG1.NC", "README",
                  "archive.tar.gz", "dnc.knf", "prog2.nc", "sub.dir"}},
      {"*.*", H, {"-first.txt", ".hidden", "FNC.KNF", "LONGFILENAME.TEXT", "PROG1.NC", "README",
                  "archive.tar.gz", "dnc.knf", "prog2.nc"}},
      // a hidden directory needs both bits
      {"*.*", D | H, {".", "..", "-first.txt", ".git", ".hidden", "FNC.KNF", "LONGFILENAME.TEXT", "NC",
                      "PROG1.NC", "README", "archive.tar.gz", "dnc.knf", "prog2.nc", "sub.dir"}},
      {"*", 0, {"README"}},
      {"*", D, {".", "..", "NC", "README"}},
      {"*.", D, {".", "..", "NC", "README"}},
      {"*.KNF", 0, {"FNC.KNF", "dnc.knf"}},
      {"*.knf", D, {"FNC.KNF", "dnc.knf"}},
      {"PROG?.NC", 0, {"PROG1.NC", "prog2.nc"}},
      {"*.NC", D, {"PROG1.NC", "prog2.nc"}},
      {"NC", 0, {}},
      {"NC", D, {"NC"}},
      {"*.DIR", D, {"sub.dir"}},
      {"fnc.knf", 0, {"FNC.KNF"}},
      {"*.TEXT", 0, {"LONGFILENAME.TEXT"}},
      {"*.GZ", 0, {"archive.tar.gz"}},
      {".\\*.KNF", 0, {"FNC.KNF", "dnc.knf"}},
      {"nc\\*.*", D, {".", "..", "P1.NC"}},
      {"NC\\..\\*.KNF", 0, {"FNC.KNF", "dnc.knf"}},
  };
  for (const auto& c : cases) {
    // The cast prints the attribute as a number; a uint8_t would go to the stream as a character.
    EXPECT_EQ(list(c.pattern, c.attrib), c.names) << "pattern \"" << c.pattern << "\" attrib "
                                                  << int(c.attrib);
  }
}

TEST_F(FindTest, DriveRootHasNoDotEntries) {
  // The same directory that lists "." and ".." while unmapped must list neither once it is the
  // root of a drive.
  host::drive_map('D', dir.path().string());
  EXPECT_EQ(list("D:\\*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  EXPECT_EQ(list("D:*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  // What counts is the directory the path ends in, not its spelling: going into NC and back up is
  // the root again.
  EXPECT_EQ(list("D:\\NC\\..\\*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  EXPECT_EQ(list("D:\\NC\\*.*", host::ATTR_DIRECTORY), (Names{".", "..", "P1.NC"}));
  host::drive_map('C', dir.path().string());
  EXPECT_EQ(list("C:\\*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  // Without a drive letter, a leading backslash leads to the root of C:.
  EXPECT_EQ(list("\\*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  // The tests run in that directory: a relative pattern lists the root too.
  EXPECT_EQ(list("*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  EXPECT_EQ(list("NC\\..\\*", host::ATTR_DIRECTORY), (Names{"NC", "README"}));
  host::drive_unmap_all();
  Names root = list("C:\\*.*", host::ATTR_DIRECTORY);
  EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
  EXPECT_EQ(std::count(root.begin(), root.end(), ".."), 0);
  EXPECT_EQ(std::count(root.begin(), root.end(), "tmp"), 1);
}

TEST_F(FindTest, EntryAttributesDateTimeAndSize) {
  set_mtime(dir.file("FNC.KNF"), local_time(2021, 3, 4, 5, 6, 9));
  // The time goes on after SetUp has put P1.NC into NC, because adding a file would renew the
  // directory's own modification time.
  set_mtime(dir.file("NC"), local_time(1999, 12, 31, 23, 59, 58));
  set_mtime(dir.file("README"), local_time(1975, 6, 1, 12, 0, 0));  // before DOS dates begin
  ASSERT_EQ(chmod(dir.file("README").c_str(), 0444), 0);
  host::FindSearch s;
  host::FindEntry e;

  ASSERT_EQ(s.first("fnc.KNF", 0, e), 0);
  EXPECT_EQ(e.name, "FNC.KNF");
  EXPECT_EQ(e.attrib, host::ATTR_ARCHIVE);
  EXPECT_EQ(e.date, (41 << 9) | (3 << 5) | 4);
  // 9 seconds halve to 4, which reads back as 8.
  EXPECT_EQ(e.time, (5 << 11) | (6 << 5) | 4);  // two-second steps
  EXPECT_EQ(e.size, 7u);

  // Only the directory bit is tested; other attribute bits may be set as well.
  ASSERT_EQ(s.first("NC", host::ATTR_DIRECTORY, e), 0);
  EXPECT_EQ(e.attrib & host::ATTR_DIRECTORY, host::ATTR_DIRECTORY);
  EXPECT_EQ(e.date, (19 << 9) | (12 << 5) | 31);
  EXPECT_EQ(e.time, (23 << 11) | (59 << 5) | 29);

  ASSERT_EQ(s.first("README", 0, e), 0);
  EXPECT_EQ(e.attrib, host::ATTR_ARCHIVE | host::ATTR_READONLY);
  // 1975 would need a negative year field, so the date is held at the earliest one, 1 January
  // 1980.
  EXPECT_EQ(e.date, host::dos_pack_date(1980, 1, 1));
  EXPECT_EQ(e.size, 6u);

  ASSERT_EQ(s.first(".hidden", host::ATTR_HIDDEN, e), 0);
  EXPECT_EQ(e.attrib, host::ATTR_ARCHIVE | host::ATTR_HIDDEN);

  // 100000 is above 65535, so a size cut to 16 bits would show here.
  std::string big(100000, 'b');
  write_file(dir.file("BIG.DAT"), big);
  ASSERT_EQ(s.first("BIG.DAT", 0, e), 0);
  EXPECT_EQ(e.size, 100000u);
}

TEST_F(FindTest, SpecialFilesOnlyWhenAsked) {
  ASSERT_EQ(mkfifo(dir.file("PIPE").c_str(), 0600), 0);
  // The targets are relative and resolve against the directory holding the link: "FNC.KNF" exists
  // there, "NONE" does not.
  std::filesystem::create_symlink("FNC.KNF", dir.path() / "LINK.KNF");
  std::filesystem::create_symlink("NONE", dir.path() / "DEAD.KNF");
  EXPECT_EQ(list("PIPE", 0), Names{});
  host::FindSearch s;
  host::FindEntry e;
  ASSERT_EQ(s.first("PIPE", host::ATTR_SYSTEM, e), 0);
  EXPECT_EQ(e.attrib & host::ATTR_SYSTEM, host::ATTR_SYSTEM);
  // A link reads as what it points to; a dangling one is not listed.
  EXPECT_EQ(list("*.KNF", 0), (Names{"FNC.KNF", "LINK.KNF", "dnc.knf"}));
}

// Patterns are code page 437, as the programs hold them; the host's names
// are UTF-8. A pattern's "?" stands for one character, and letter case
// folds for the umlauts too.
TEST_F(FindTest, CodePage437PatternsMatchUtf8Names) {
  // The literals are split because a hex escape takes in every hex digit that follows: "\x9cB"
  // would read the "B" as part of the number.
  for (const char* name : {"\xc3\x9c" "BUNG.FRA", "\xc3\xbc" "bung2.fra", "\xe2\x82\xac" "uro.FRA", "XBUNG.FRA"}) {
    write_file(dir.file(name), "x");
  }
  struct Case {
    const char* pattern;
    Names names;
  } cases[] = {
      {"\x9a" "*.FRA", {"\xc3\x9c" "BUNG.FRA", "\xc3\xbc" "bung2.fra"}},
      {"\x81" "BUNG.*", {"\xc3\x9c" "BUNG.FRA"}},
      {"?BUNG.FRA", {"XBUNG.FRA", "\xc3\x9c" "BUNG.FRA"}},
      {"??BUNG.FRA", {}},
      {"*.FRA", {"XBUNG.FRA", "\xc3\x9c" "BUNG.FRA", "\xc3\xbc" "bung2.fra", "\xe2\x82\xac" "uro.FRA"}},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.pattern, 0), c.names) << c.pattern;
  // Each entry carries the name a DOS path uses for it and its 8.3 name.
  host::FindSearch s;
  host::FindEntry e;
  ASSERT_EQ(s.first("*.FRA", 0, e), 0);
  // The expected names of one entry. The euro sign has no place in code page 437, so that file
  // gets "_URO~1.FRA" even for use in a path. The umlaut names fit 8.3 once converted, so they
  // keep their spelling and letter case, and alias stays false.
  struct Named {
    const char* host;
    const char* dos;
    const char* short_name;
    bool alias;
  } named[] = {
      {"XBUNG.FRA", "XBUNG.FRA", "XBUNG.FRA", false},
      {"\xc3\x9c" "BUNG.FRA", "\x9a" "BUNG.FRA", "\x9a" "BUNG.FRA", false},
      {"\xc3\xbc" "bung2.fra", "\x81" "bung2.fra", "\x81" "bung2.fra", false},
      {"\xe2\x82\xac" "uro.FRA", "_URO~1.FRA", "_URO~1.FRA", true},
  };
  for (const Named& n : named) {
    EXPECT_EQ(e.name, n.host);
    EXPECT_EQ(e.dos_name, n.dos) << n.host;
    EXPECT_EQ(e.short_name, n.short_name) << n.host;
    EXPECT_EQ(e.alias, n.alias) << n.host;
    // first() has already filled e for the first row, so the search moves on only after the
    // checks.
    if (s.next(e) != 0) break;
  }
  // Long names keep their name for a path and list under an alias.
  ASSERT_EQ(s.first("LONGFILENAME.TEXT", 0, e), 0);
  EXPECT_EQ(e.dos_name, "LONGFILENAME.TEXT");
  // The alias takes the first six characters, "~1" and three of the extension: LONGFI, ~1, TEX.
  EXPECT_EQ(e.short_name, "LONGFI~1.TEX");
  EXPECT_TRUE(e.alias);
}

TEST_F(FindTest, ErrorNumbers) {
  host::FindSearch s;
  host::FindEntry e;
  EXPECT_EQ(s.first("*.XYZ", host::ATTR_DIRECTORY, e), host::DOS_NO_MORE_FILES);
  // Calling next() after a first() that found nothing is allowed and reports the same end.
  EXPECT_EQ(s.next(e), host::DOS_NO_MORE_FILES);
  EXPECT_EQ(s.first("NODIR\\*.*", 0, e), host::DOS_PATH_NOT_FOUND);
  EXPECT_EQ(s.first("FNC.KNF\\*.*", 0, e), host::DOS_PATH_NOT_FOUND);  // a file, not a directory
  EXPECT_EQ(s.first("Q:\\*.*", 0, e), host::DOS_PATH_NOT_FOUND);  // drive not mapped
  EXPECT_EQ(s.first("NC", 0, e), host::DOS_NO_MORE_FILES);  // a directory, not asked for
  // A failed search leaves nothing to continue.
  ASSERT_EQ(s.first("*.KNF", 0, e), 0);
  // "dnc.knf" was still to come from the search before. The failed first() on the same object
  // drops it, so next() must not return it.
  EXPECT_EQ(s.first("*.XYZ", 0, e), host::DOS_NO_MORE_FILES);
  EXPECT_EQ(s.next(e), host::DOS_NO_MORE_FILES);
}

// first() fixes the result list, and later changes to the directory do not reach it. "ANEW.KNF"
// never turns up, and the deleted "dnc.knf" is still returned with its old size of 7, so a caller
// can be handed a name that no longer exists.
TEST_F(FindTest, ListingIsASnapshot) {
  host::FindSearch s;
  host::FindEntry e;
  ASSERT_EQ(s.first("*.KNF", 0, e), 0);
  EXPECT_EQ(e.name, "FNC.KNF");
  write_file(dir.file("ANEW.KNF"), "x");
  std::filesystem::remove(dir.path() / "dnc.knf");
  ASSERT_EQ(s.next(e), 0);
  EXPECT_EQ(e.name, "dnc.knf");
  EXPECT_EQ(e.size, 7u);
  EXPECT_EQ(s.next(e), host::DOS_NO_MORE_FILES);
  // Two searches at once do not disturb each other.
  host::FindSearch a, b;
  host::FindEntry ea, eb;
  ASSERT_EQ(a.first("*.KNF", 0, ea), 0);
  ASSERT_EQ(b.first("*.NC", 0, eb), 0);
  // A new search reads the directory afresh, so the added file now comes first.
  EXPECT_EQ(ea.name, "ANEW.KNF");
  EXPECT_EQ(eb.name, "PROG1.NC");
  // The calls on a and b alternate, which would mix up the results if the position were shared
  // between objects.
  ASSERT_EQ(a.next(ea), 0);
  EXPECT_EQ(ea.name, "FNC.KNF");
  ASSERT_EQ(b.next(eb), 0);
  EXPECT_EQ(eb.name, "prog2.nc");
}

}  // namespace
