// DOS paths to host paths: separators, drives, "." and "..", and the
// case-insensitive lookup that lets a directory copied from DOS run as it is.
#include "host/dospath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "host/file.h"
#include "testdir.h"

namespace {

using testing_support::TestDir;
using testing_support::write_file;

struct LexicalCase {
  const char* dos;
  const char* host;
};

class DosPathLexical : public ::testing::Test {
 protected:
  void SetUp() override { host::drive_unmap_all(); }
  void TearDown() override { host::drive_unmap_all(); }
};

TEST_F(DosPathLexical, SeparatorsDrivesAndDots) {
  host::drive_map('D', "/srv/d");
  host::drive_map('a', "/media/floppy/");  // trailing slash on the mapping
  const LexicalCase cases[] = {
      {"FNC.KNF", "FNC.KNF"},
      {"MASK\\WZDEF.MSK", "MASK/WZDEF.MSK"},
      {"MASK/WZDEF.MSK", "MASK/WZDEF.MSK"},
      {"MASK\\\\WZDEF.MSK", "MASK/WZDEF.MSK"},
      {"MASK\\", "MASK"},
      {"", "."},
      {".", "."},
      {".\\A\\.\\B", "A/B"},
      {"A\\..\\B", "B"},
      {"A\\B\\..\\..\\C", "C"},
      // A name ending in "." has an empty extension: the dot is no part of it.
      {"PROG.", "PROG"},
      {"NC.\\PROG..", "NC/PROG"},
      {"...", "..."},
      {"..\\A", "../A"},
      {"..\\..\\A", "../../A"},
      {"A\\..\\..\\B", "../B"},
      // No drive and C: both mean this machine's own file system.
      {"\\CNC\\FNC.KNF", "/CNC/FNC.KNF"},
      {"C:\\CNC\\FNC.KNF", "/CNC/FNC.KNF"},
      {"c:\\cnc", "/cnc"},
      {"C:", "/"},
      {"C:\\", "/"},
      // The host keeps no current directory per drive: "C:NAME" is taken
      // from the drive's root.
      {"C:NAME", "/NAME"},
      // ".." never leaves the root of a drive.
      {"C:\\..\\X", "/X"},
      {"\\..\\..\\X", "/X"},
      {"D:\\..\\..\\X", "/srv/d/X"},
      {"D:\\SUB\\..\\..\\X", "/srv/d/X"},
      // Mapped drives, letter case of the drive ignored.
      {"D:\\NC\\PROG.NC", "/srv/d/NC/PROG.NC"},
      {"d:\\NC", "/srv/d/NC"},
      {"D:PROG.NC", "/srv/d/PROG.NC"},
      {"D:", "/srv/d"},
      {"A:\\DISK.DAT", "/media/floppy/DISK.DAT"},
      // A drive that is not mapped has no host path.
      {"E:\\X", ""},
      {"e:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::host_path_lexical(c.dos), c.host) << "DOS path \"" << c.dos << "\"";
  }
}

TEST_F(DosPathLexical, MappedDriveC) {
  host::drive_map('C', "/inst");
  const LexicalCase cases[] = {
      {"C:\\FNC.KNF", "/inst/FNC.KNF"},
      {"c:fnc.knf", "/inst/fnc.knf"},
      {"\\FNC.KNF", "/inst/FNC.KNF"},
      {"C:\\..\\..\\etc\\passwd", "/inst/etc/passwd"},
      {"FNC.KNF", "FNC.KNF"},  // relative paths stay relative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::host_path_lexical(c.dos), c.host) << "DOS path \"" << c.dos << "\"";
  }
}

TEST_F(DosPathLexical, DriveMapped) {
  host::drive_map('d', "/srv/d");
  EXPECT_TRUE(host::drive_mapped('C'));  // always there
  EXPECT_TRUE(host::drive_mapped('c'));
  EXPECT_TRUE(host::drive_mapped('D'));
  EXPECT_TRUE(host::drive_mapped('d'));
  EXPECT_FALSE(host::drive_mapped('E'));
  EXPECT_FALSE(host::drive_mapped('1'));
  EXPECT_EQ(host::host_path_lexical("1:\\X"), "1:/X");  // not a drive: a name
  host::drive_unmap_all();
  EXPECT_FALSE(host::drive_mapped('D'));
  EXPECT_EQ(host::host_path_lexical("D:\\X"), "");
}

// A small installation as it looks after copying it from DOS and after
// some files were added on the host with other letter cases.
class DosPathResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    host::drive_unmap_all();
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() / "Mask");
    fs::create_directories(dir.path() / "data" / "NC");
    fs::create_directories(dir.path() / "dup");
    write_file(dir.file("Mask/wzdef.msk"), "mask");
    write_file(dir.file("data/fnc.knf"), "fnc");
    write_file(dir.file("data/NC/Prog1.nc"), "prog");
    write_file(dir.file("FNC.KNF"), "top");
    // Three names that differ only in letter case, created out of order.
    write_file(dir.file("dup/readme.TXT"), "3");
    write_file(dir.file("dup/Readme.txt"), "2");
    write_file(dir.file("dup/README.TXT"), "1");
  }
  void TearDown() override { host::drive_unmap_all(); }

  TestDir dir;  // the tests run inside it
};

TEST_F(DosPathResolve, RelativePaths) {
  const LexicalCase cases[] = {
      // Exact names are taken as they are.
      {"FNC.KNF", "FNC.KNF"},
      {"Mask/wzdef.msk", "Mask/wzdef.msk"},
      // Every component is looked up ignoring case.
      {"MASK\\WZDEF.MSK", "Mask/wzdef.msk"},
      {"mask\\WzDef.Msk", "Mask/wzdef.msk"},
      {"DATA\\NC\\PROG1.NC", "data/NC/Prog1.nc"},
      {"Data\\nc\\prog1.NC", "data/NC/Prog1.nc"},
      {"fnc.knf", "FNC.KNF"},
      {".\\DATA\\.\\FNC.KNF", "data/fnc.knf"},
      {"MASK\\..\\DATA\\FNC.KNF", "data/fnc.knf"},
      {"DATA\\NC\\..\\..\\MASK", "Mask"},
      {"MASK.\\WZDEF.MSK", "Mask/wzdef.msk"},
      {"mask\\NEU.", "Mask/NEU"},
      // Several host names that differ only in case: the exact one when it
      // is there, else always the first in byte order.
      {"dup\\Readme.txt", "dup/Readme.txt"},
      {"dup\\readme.TXT", "dup/readme.TXT"},
      {"DUP\\README.TXT", "dup/README.TXT"},
      {"dup\\readme.txt", "dup/README.TXT"},
      {"dup\\ReadMe.Txt", "dup/README.TXT"},
      // Names that do not exist keep the spelling the program gives,
      // below the part that exists.
      {"MASK\\NEU.MSK", "Mask/NEU.MSK"},
      {"DATA\\neu\\Sub.Txt", "data/neu/Sub.Txt"},
      {"NEW\\DATA\\FNC.KNF", "NEW/DATA/FNC.KNF"},
      {"data\\NC\\Prog2.NC", "data/NC/Prog2.NC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::host_path(c.dos), c.host) << "DOS path \"" << c.dos << "\"";
  }
}

// Names in code page 437, as the programs hold them, and the host's
// names in UTF-8 (a few copied from DOS in their raw bytes).
TEST_F(DosPathResolve, CodePage437NamesFindTheHostsUtf8Names) {
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "\xc3\x9c" "bungen");  // Übungen
  write_file(dir.file("\xc3\x9c" "bungen/\xc3\x9c" "BUNG.FRA"), "1");   // ÜBUNG.FRA
  write_file(dir.file("\xc3\x9c" "bungen/stra\xc3\x9f" "e.nc"), "2");   // straße.nc
  write_file(dir.file("\xc3\x9c" "bungen/PR\x9a" "F.NC"), "3");          // raw code page 437
  write_file(dir.file("\xc3\x9c" "bungen/\xc3\x81" "RBOL.NC"), "4");     // ÁRBOL: no Á in code page 437
  write_file(dir.file("\xc3\x9c" "bungen/\xe2\x82\xac" "uro.nc"), "5"); // €uro: no €
  // Each pair of letters code page 437 has in both cases, the capital on
  // the host and the small letter typed, and the other way round.
  const char* const pairs[][4] = {
      {"\x81", "\x9a", "\xc3\xbc", "\xc3\x9c"}, {"\x84", "\x8e", "\xc3\xa4", "\xc3\x84"},
      {"\x94", "\x99", "\xc3\xb6", "\xc3\x96"}, {"\x82", "\x90", "\xc3\xa9", "\xc3\x89"},
      {"\x86", "\x8f", "\xc3\xa5", "\xc3\x85"}, {"\x87", "\x80", "\xc3\xa7", "\xc3\x87"},
      {"\x91", "\x92", "\xc3\xa6", "\xc3\x86"}, {"\xa4", "\xa5", "\xc3\xb1", "\xc3\x91"},
  };
  for (const auto& p : pairs) {
    write_file(dir.file(std::string("UP") + p[3] + ".NC"), "u");
    write_file(dir.file(std::string("lo") + p[2] + ".nc"), "l");
    EXPECT_EQ(host::host_path(std::string("up") + p[0] + ".nc"), std::string("UP") + p[3] + ".NC");
    EXPECT_EQ(host::host_path(std::string("LO") + p[1] + ".NC"), std::string("lo") + p[2] + ".nc");
  }
  const LexicalCase cases[] = {
      {"\x9a" "BUNGEN\\\x9a" "BUNG.FRA", "\xc3\x9c" "bungen/\xc3\x9c" "BUNG.FRA"},
      {"\x81" "bungen\\\x81" "bung.fra", "\xc3\x9c" "bungen/\xc3\x9c" "BUNG.FRA"},
      {"\x9a" "BUNGEN\\STRA\xe1" "E.NC", "\xc3\x9c" "bungen/stra\xc3\x9f" "e.nc"},
      // ß has no capital; "SS" is another name.
      {"\x9a" "BUNGEN\\STRASSE.NC", "\xc3\x9c" "bungen/STRASSE.NC"},
      // A name copied from DOS in its raw bytes, by its letters.
      {"\x9a" "BUNGEN\\pr\x81" "f.nc", "\xc3\x9c" "bungen/PR\x9a" "F.NC"},
      // á is not folded (code page 437 has no Á), nor does "_" stand for a
      // character it lacks: neither finds a file.
      {"\x9a" "BUNGEN\\\xa0" "RBOL.NC", "\xc3\x9c" "bungen/\xc3\xa1" "RBOL.NC"},
      {"\x9a" "BUNGEN\\_URO.NC", "\xc3\x9c" "bungen/_URO.NC"},
      // The name that leads to it is its alias.
      {"\x9a" "BUNGEN\\_URO~1.NC", "\xc3\x9c" "bungen/\xe2\x82\xac" "uro.nc"},
      // A host path handed over as the host spells it (a command line).
      {"\xc3\x9c" "bungen/\xc3\x9c" "BUNG.FRA", "\xc3\x9c" "bungen/\xc3\x9c" "BUNG.FRA"},
      // A new file gets the name in UTF-8.
      {"\x9a" "BUNGEN\\NEU\x84.NC", "\xc3\x9c" "bungen/NEU\xc3\xa4.NC"},
      {"NEU\x94\\X.NC", "NEU\xc3\xb6/X.NC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::host_path(c.dos), c.host) << "DOS path \"" << c.dos << "\"";
  }
  host::File in = host::File::open("\x9a" "bungen\\\x9a" "bung.fra", host::Mode::read);
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(in.get(), '1');
  EXPECT_TRUE(host::file_exists("\x81" "BUNGEN\\_uro~1.nc"));
}

// ".." of a relative path climb no higher than the root of the drive that
// holds the current directory, or than the current directory itself when
// no drive holds it (an installation confined to its own directories).
TEST_F(DosPathResolve, DotDotStopsAtTheDriveRoot) {
  namespace fs = std::filesystem;
  const std::string root = fs::canonical(dir.path()).string();
  struct Case {
    const char* mapped_c;  // relative to the test directory; nullptr: not mapped
    const char* cwd;       // relative to the test directory
    const char* dos;
    const char* host;
    bool root_of_drive;    // is_drive_root(".")
  } cases[] = {
      // C: here, the current directory its root.
      {".", ".", "..\\FNC.KNF", "FNC.KNF", true},
      {".", ".", "..\\..\\MASK\\WZDEF.MSK", "Mask/wzdef.msk", true},
      {".", ".", "\\..\\FNC.KNF", "@/FNC.KNF", true},
      {".", ".", "C:\\..\\FNC.KNF", "@/FNC.KNF", true},
      // One level down: one ".." is allowed.
      {".", "data", "..\\FNC.KNF", "../FNC.KNF", false},
      {".", "data", "..\\..\\..\\FNC.KNF", "../FNC.KNF", false},
      {".", "data/NC", "..\\..\\..\\Mask", "../../Mask", false},
      // C: elsewhere and no drive here: the current directory is the limit.
      {"data", ".", "..\\FNC.KNF", "FNC.KNF", true},
      {"data", "Mask", "..\\..\\wzdef.msk", "wzdef.msk", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dos) + " in " + c.cwd);
    host::drive_unmap_all();
    fs::current_path(dir.path());
    if (c.mapped_c) host::drive_map('C', c.mapped_c);
    fs::current_path(dir.path() / c.cwd);
    std::string expected = c.host;
    if (expected[0] == '@') expected = root + expected.substr(1);
    EXPECT_EQ(host::host_path(c.dos), expected);
    EXPECT_EQ(host::is_drive_root("."), c.root_of_drive);
  }
  fs::current_path(dir.path());
  // Another drive's directory reached by a relative path is a directory of
  // this drive, with its "..": only the drive's own path is its root.
  host::drive_unmap_all();
  host::drive_map('C', ".");
  host::drive_map('A', "data");
  EXPECT_FALSE(host::is_drive_root("data"));
  EXPECT_TRUE(host::is_drive_root("A:\\"));
  EXPECT_TRUE(host::is_drive_root("data\\.."));
  // Unmapped, C: is the machine's root: ".." climb up to it, as ever.
  host::drive_unmap_all();
  size_t depth = static_cast<size_t>(std::count(root.begin(), root.end(), '/'));
  std::string up;
  for (size_t i = 0; i < depth + 3; ++i) up += "..\\";
  std::string expected;
  for (size_t i = 0; i < depth; ++i) expected += "../";
  EXPECT_EQ(host::host_path(up + "etc"), expected + "etc");
  EXPECT_FALSE(host::is_drive_root("."));
}

TEST_F(DosPathResolve, DrivesAndAbsolutePaths) {
  const std::string root = dir.path().string();
  host::drive_map('D', root);
  const LexicalCase cases[] = {
      {"D:\\MASK\\WZDEF.MSK", "/Mask/wzdef.msk"},
      {"d:mask\\wzdef.msk", "/Mask/wzdef.msk"},
      {"D:\\..\\DATA\\FNC.KNF", "/data/fnc.knf"},
      {"D:\\dup\\readme.txt", "/dup/README.TXT"},
      {"D:\\MASK\\NEU.MSK", "/Mask/NEU.MSK"},
      {"D:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::host_path(c.dos), root + c.host) << "DOS path \"" << c.dos << "\"";
  }
  // An absolute path on C: is looked up the same way, from the root.
  std::string dos = "C:" + root + "\\MASK\\WZDEF.MSK";
  for (char& ch : dos) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(host::host_path(dos), root + "/Mask/wzdef.msk");
  EXPECT_EQ(host::host_path("E:\\MASK"), "");
}

TEST_F(DosPathResolve, ChoiceDoesNotDependOnDirectoryOrder) {
  // The same three names created in the other order give the same answer.
  std::filesystem::create_directories(dir.path() / "dup2");
  write_file(dir.file("dup2/README.TXT"), "1");
  write_file(dir.file("dup2/Readme.txt"), "2");
  write_file(dir.file("dup2/readme.TXT"), "3");
  EXPECT_EQ(host::host_path("DUP2\\readme.txt"), "dup2/README.TXT");
  EXPECT_EQ(host::find_in_directory("dup2", "readme.txt"), "dup2/README.TXT");
  EXPECT_EQ(host::find_in_directory("dup2", "Readme.txt"), "dup2/Readme.txt");
  EXPECT_EQ(host::find_in_directory("dup2", "other.txt"), "");
}

TEST_F(DosPathResolve, FileOperationsUseTheMapping) {
  // An existing file is found whatever the case the program uses.
  EXPECT_TRUE(host::file_exists("MASK\\WZDEF.MSK"));
  EXPECT_FALSE(host::file_exists("MASK"));
  EXPECT_TRUE(host::directory_exists("mask"));
  EXPECT_FALSE(host::directory_exists("MASK\\WZDEF.MSK"));
  EXPECT_FALSE(host::file_exists("MASK\\NONE.MSK"));
  EXPECT_FALSE(host::file_exists("Q:\\X"));

  host::File in = host::File::open("data\\NC\\PROG1.NC", host::Mode::read);
  ASSERT_TRUE(in.is_open());
  char buf[8] = {};
  EXPECT_EQ(in.read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "prog");

  // A new file is created with the name as spelled, in the existing
  // directory found ignoring case.
  {
    host::File out = host::File::open("MASK\\Neu.Msk", host::Mode::write);
    ASSERT_TRUE(out.is_open());
    EXPECT_TRUE(out.write("x"));
    EXPECT_TRUE(out.close());
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Mask" / "Neu.Msk"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "MASK"));
  // Writing an existing file by another spelling rewrites that file
  // instead of making a second one beside it.
  {
    host::File out = host::File::open("DATA\\FNC.KNF", host::Mode::write);
    ASSERT_TRUE(out.is_open());
    EXPECT_TRUE(out.write("new"));
  }
  EXPECT_EQ(testing_support::read_file(dir.file("data/fnc.knf")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "FNC.KNF"));

  EXPECT_EQ(host::file_rename("MASK\\NEU.MSK", "MASK\\Alt.Msk"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Mask" / "Alt.Msk"));
  EXPECT_EQ(host::file_remove("mask\\alt.msk"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Mask" / "Alt.Msk"));
  EXPECT_EQ(host::file_remove("mask\\alt.msk"), ENOENT);
  EXPECT_EQ(host::file_remove("Q:\\X"), ENOENT);
  EXPECT_EQ(host::file_rename("MASK\\NONE.MSK", "MASK\\X.MSK"), ENOENT);
}

}  // namespace
