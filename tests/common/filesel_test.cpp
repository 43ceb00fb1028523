// The file selection dialog, its directory listing and the path operations:
// listings of a temporary directory (DOS wildcards, hidden files, long and
// odd host names), sort orders, page lines, and the dialog driven with keys
// on the headless screen.
#include "common/filesel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/fields.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/screen.h"
#include "common/testing.h"
#include "common/windows.h"
#include "host/dosname.h"
#include "host/dospath.h"
#include "host/find.h"
#include "host/video.h"
#include "langfile_builder.h"
#include "library_state.h"
#include "screen_probe.h"
#include "testdir.h"

namespace {

using namespace cnc;
using testing_support::LangFileBuilder;
using testing_support::TestDir;
using testing_support::write_file;

constexpr uint16_t K_SHIFT_RIGHT = 208;
constexpr uint16_t K_SHIFT_LEFT = 211;

std::vector<std::string> names_of(const std::vector<DirEntry>& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing) out.push_back(e.name);
  return out;
}

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

// ---- path operations ----------------------------------------------------------

TEST(Paths, MakeTable) {
  struct Case {
    const char* dir;
    const char* name;
    const char* ext;  // nullptr: none
    const char* out;
  } cases[] = {
      {"C:\\NC", "PROG", "NC", "C:\\NC\\PROG.NC"},
      {"C:\\NC\\", "PROG", "NC", "C:\\NC\\PROG.NC"},
      {"C:", "PROG", ".NC", "C:PROG.NC"},
      {"", "PROG", "NC", "PROG.NC"},
      {"A\\B", "*.*", nullptr, "A\\B\\*.*"},
      {"A\\", "PROG", "", "A\\PROG"},
      {"", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> ext;
    if (c.ext) ext = c.ext;
    EXPECT_EQ(path_make(c.dir, c.name, ext), c.out) << c.dir << " + " << c.name;
  }
}

TEST(Paths, SplitTable) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* name_ext;
  } cases[] = {
      {"C:\\NC\\SUB\\PROG.NC", "C:\\NC\\SUB\\", "PROG", "NC", "PROG.NC"},
      {"C:PROG.NC", "C:", "PROG", "NC", "PROG.NC"},
      {"PROG", "", "PROG", "", "PROG"},
      {"PROG.", "", "PROG", "", "PROG"},
      {"A.B\\C", "A.B\\", "C", "", "C"},
      {"X\\ARCH.TAR.GZ", "X\\", "ARCH", "TAR.GZ", "ARCH.TAR.GZ"},
      {"C:\\NC\\", "C:\\NC\\", "", "", ""},
      {"*.*", "", "*", "*", "*.*"},
  };
  for (const auto& c : cases) {
    std::string d, n, e;
    path_split(c.path, &d, &n, &e);
    EXPECT_EQ(d, c.dir) << c.path;
    EXPECT_EQ(n, c.name) << c.path;
    EXPECT_EQ(e, c.ext) << c.path;
    EXPECT_EQ(path_directory(c.path), c.dir) << c.path;
    EXPECT_EQ(path_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(path_name_and_extension(c.path), c.name_ext) << c.path;
  }
  std::string only_name;
  path_split("C:\\A\\B.C", nullptr, &only_name, nullptr);  // absent outs are fine
  EXPECT_EQ(only_name, "B");
}

TEST(Paths, ParentTable) {
  struct Case {
    const char* dir;
    const char* parent;
  } cases[] = {
      {"C:\\A\\B\\", "C:\\A\\"}, {"C:\\A\\", "C:\\"}, {"C:\\", "C:\\"}, {"\\", "\\"},
      {"C:", "C:"},              {"SUB\\", ""},       {"A\\B\\", "A\\"}, {"C:SUB\\", "C:"},
      {"", ""},                  {"C:\\A\\B", "C:\\A\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_parent(c.dir), c.parent) << c.dir;
}

TEST(Paths, DefaultExtensionTable) {
  struct Case {
    const char* path;
    const char* ext;
    const char* out;
  } cases[] = {
      {"C:\\NC\\PROG", "NC", "C:\\NC\\PROG.NC"},
      {"C:\\NC\\PROG.", "NC", "C:\\NC\\PROG"},
      {"C:\\NC\\PROG.TXT", "NC", "C:\\NC\\PROG.TXT"},
      {"PROG", ".NC", "PROG.NC"},
      {"PROG", "", "PROG"},
      // A dot in a directory name is not the name's extension.
      {"C:\\A.B\\PROG", "NC", "C:\\A.B\\PROG.NC"},
      {"..\\PROG", "NC", "..\\PROG.NC"},
  };
  for (const auto& c : cases) {
    std::string p = c.path;
    path_default_extension(p, c.ext);
    EXPECT_EQ(p, c.out) << c.path << " + " << c.ext;
  }
}

TEST(Paths, CurrentDirectoryAndAbsolute) {
  TestDir dir;  // current directory
  std::filesystem::create_directories(dir.path() / "NC" / "SUB");
  std::filesystem::current_path(dir.path() / "NC" / "SUB");
  host::drive_unmap_all();
  host::drive_map('D', dir.path().string());
  EXPECT_EQ(path_current_directory(), "D:\\NC\\SUB");
  struct Case {
    const char* path;
    const char* out;
  } cases[] = {
      {"PROG.NC", "D:\\NC\\SUB\\PROG.NC"},
      {"..\\PROG.NC", "D:\\NC\\PROG.NC"},
      {"..\\..\\PROG.NC", "D:\\PROG.NC"},
      {".\\PROG.NC", "D:\\NC\\SUB\\PROG.NC"},
      {"\\X\\PROG.NC", "D:\\X\\PROG.NC"},
      {"E:\\PROG.NC", "E:\\PROG.NC"},
      {"..", "D:\\NC\\"},
      {".PROFILE", "D:\\NC\\SUB\\.PROFILE"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_absolute(c.path), c.out) << c.path;

  // The deepest drive wins; unmapped, C: is the machine's root.
  host::drive_map('E', (dir.path() / "NC").string());
  EXPECT_EQ(path_current_directory(), "E:\\SUB");
  host::drive_unmap_all();
  std::string expected = "C:" + std::filesystem::canonical(dir.path() / "NC" / "SUB").string();
  for (char& ch : expected) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(path_current_directory(), expected);
  // C: mapped somewhere else and no drive reaching here: paths stay relative.
  TestDir other(false);
  host::drive_map('C', other.path().string());
  EXPECT_EQ(path_current_directory(), "");
  EXPECT_EQ(path_absolute("PROG.NC"), "PROG.NC");
  host::drive_unmap_all();
}

// A drive mapped through a symbolic link holds what the link leads to: the
// current directory below the link's target is on that drive, and so is
// every host path there, however it is spelled (through the link or not,
// relative, a file that does not exist yet).
TEST(Paths, TheDriveOfADirectoryIsOneAnswerThroughALink) {
  TestDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "real" / "SUB");
  fs::create_directory_symlink("real", dir.path() / "link");
  write_file(dir.file("real/SUB/P.NC"), "p");
  write_file(dir.file("TOP.NC"), "t");
  host::drive_unmap_all();
  host::drive_map('C', dir.path().string());
  host::drive_map('D', (dir.path() / "link").string());
  fs::current_path(dir.path() / "real" / "SUB");
  EXPECT_EQ(path_current_directory(), "D:\\SUB");
  const std::string here = fs::canonical(".").string();
  const struct {
    std::string path;
    char drive;
  } cases[] = {
      {here, 'D'},
      {here + "/P.NC", 'D'},
      {here + "/NEW.NC", 'D'},
      {dir.file("link/SUB/P.NC"), 'D'},
      {dir.file("real/SUB/NEW/X.NC"), 'D'},
      {"P.NC", 'D'},
      {"NEW.NC", 'D'},
      {"../../TOP.NC", 'C'},
      {dir.file("TOP.NC"), 'C'},
  };
  for (const auto& c : cases) EXPECT_EQ(host::drive_of_host_path(c.path), c.drive) << c.path;
  host::drive_unmap_all();
}

// ---- names ---------------------------------------------------------------------

TEST(Names, FieldFormPerProgram) {
  file_select_reset();
  EXPECT_EQ(filesel_field_form("prog\x7f.nc"), "PROG*.NC");
  // The letters code page 437 has in both cases go up too; ß stays.
  EXPECT_EQ(filesel_field_form("\x81" "b\x84\x94\x82\x86\x87\x91\xa4\xe1"),
            "\x9a" "B\x8e\x99\x90\x8f\x80\x92\xa5\xe1");
  EXPECT_TRUE(filesel_same_name("\x81" "bung.fra", "\x9a" "BUNG.FRA"));
  EXPECT_TRUE(filesel_same_name("prog.nc", "PROG.NC"));
  file_select_set_style(FileSelectStyle::keep_case);
  EXPECT_EQ(filesel_field_form("prog\x7f.nc"), "prog*.nc");
  EXPECT_FALSE(filesel_same_name("prog.nc", "PROG.NC"));
  EXPECT_TRUE(filesel_same_name("a\x7f", "a*"));
  file_select_reset();
}

// ---- listing -------------------------------------------------------------------

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::drive_unmap_all();
    file_select_reset();
    for (const char* f : {"PROG1.NC", "prog2.nc", "PROG.NC", "Very Long Program.nc", "Very Long Prize.nc",
                          "notes.text", "README", ".hidden.nc", "a:b.nc", "back\\slash.nc", "trail.",
                          "Pr\xc3\xbc" "fung.nc", "VERYLO~1.NC"}) {
      write_file(dir_.file(f), "x");
    }
    std::filesystem::create_directory(dir_.path() / "SUB");
    std::filesystem::create_directory(dir_.path() / "Long Directory");
  }
  void TearDown() override { file_select_reset(); }
  TestDir dir_;
};

TEST_F(ListingTest, WildcardsHiddenAndOddNames) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // sorted by name
  } cases[] = {
      // A real VERYLO~1.NC keeps its name; the long names get the next aliases.
      {"*.NC",
       {"PROG.NC", "PROG1.NC", "Pr\x81" "fung.nc", "VERYLO~1.NC", "VERYLO~2.NC", "VERYLO~3.NC", "prog2.nc"}},
      {"PROG?.NC", {"PROG.NC", "PROG1.NC", "prog2.nc"}},
      // Byte order of the names with "\" appended: "..\" before ".\".
      {"*", {"..\\", ".\\", "LONGDI~1\\", "README", "SUB\\"}},
      // A host name longer than 8.3 is matched over its whole length.
      {"*.TEX*", {"NOTES~1.TEX"}},
      {"*.TEX", {}},
      {"NOTES.*", {"NOTES~1.TEX"}},
      {"NOSUCH\\*.*", {}},
  };
  for (const auto& c : cases) {
    auto listing = read_listing(c.pattern, SORT_NAME);
    EXPECT_EQ(names_of(listing), c.names) << c.pattern;
  }
  // With the directory in the pattern, upper and lower case alike.
  auto all = read_listing(dir_.file("*.*"), SORT_NAME);
  EXPECT_EQ(all.size(), 13u);  // 13 files less 4 (hidden, ":", "\", "."), 2 dirs, "." and ".."
  for (const auto& e : all) {
    bool exact = true;
    const bool is_dir = e.host_name.ends_with("\\");
    std::string host = is_dir ? e.host_name.substr(0, e.host_name.size() - 1) : e.host_name;
    std::string cp = host::cp437_name_of(host, exact);
    EXPECT_EQ(e.alias, !(exact && host::fits_dos_name(cp))) << e.name;
    EXPECT_EQ(e.alias ? e.name.size() <= 13 : e.name == cp + (is_dir ? "\\" : ""), true) << e.name;
    // The name for a path leads back to the entry.
    std::string dos = is_dir ? e.dos_name.substr(0, e.dos_name.size() - 1) : e.dos_name;
    if (host != "." && host != "..") {
      EXPECT_EQ(host::host_path(dos), host) << e.name;
    }
  }
  auto find_host = [&](const std::string& host_name) -> const DirEntry* {
    for (const auto& e : all) {
      if (e.host_name == host_name) return &e;
    }
    return nullptr;
  };
  ASSERT_NE(find_host("Very Long Program.nc"), nullptr);
  EXPECT_EQ(find_host("Very Long Program.nc")->name, "VERYLO~3.NC");
  EXPECT_EQ(find_host("Very Long Prize.nc")->name, "VERYLO~2.NC");
  ASSERT_NE(find_host("Long Directory\\"), nullptr);
  EXPECT_EQ(find_host("Long Directory\\")->attributes & ENTRY_DIRECTORY, ENTRY_DIRECTORY);
  EXPECT_EQ(find_host("a:b.nc"), nullptr);
  EXPECT_EQ(find_host("back\\slash.nc"), nullptr);
  EXPECT_EQ(find_host("trail."), nullptr);
}

TEST_F(ListingTest, SortOrders) {
  TestDir d;
  struct File {
    const char* name;
    size_t size;
    int day, hour, minute;
  } files[] = {
      {"C.NC", 300, 5, 10, 0}, {"A.NC", 100, 7, 9, 0}, {"B.NC", 200, 5, 11, 30}, {"D.NC", 100, 7, 9, 0},
  };
  for (const auto& f : files) {
    write_file(d.file(f.name), std::string(f.size, 'x'));
    set_mtime(d.file(f.name), 2024, 3, f.day, f.hour, f.minute);
  }
  struct Case {
    int order;
    std::vector<std::string> names;
  } cases[] = {
      {SORT_NONE, {"A.NC", "B.NC", "C.NC", "D.NC"}},  // the system's (host byte) order
      {SORT_NAME, {"A.NC", "B.NC", "C.NC", "D.NC"}},
      {SORT_DATE, {"A.NC", "D.NC", "B.NC", "C.NC"}},  // newest first; equal stamps keep their order
      {SORT_SIZE, {"A.NC", "D.NC", "B.NC", "C.NC"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(read_listing("*.NC", c.order)), c.names) << c.order;
  // Re-sorting a listing in another order.
  auto listing = read_listing("*.NC", SORT_SIZE);
  sort_listing(listing, SORT_NAME);
  EXPECT_EQ(names_of(listing), cases[1].names);
  // Date and time as the entry carries them.
  EXPECT_EQ(listing[1].date, host::dos_pack_date(2024, 3, 5));
  EXPECT_EQ(listing[1].time, host::dos_pack_time(11, 30, 0));
  EXPECT_EQ(listing[1].size, 200u);
}

TEST(EntryLine, Formats) {
  auto entry = [](uint16_t attributes, uint16_t time, uint16_t date, uint32_t size, const char* name) {
    DirEntry e;
    e.attributes = attributes;
    e.time = time;
    e.date = date;
    e.size = size;
    e.name = name;
    return e;
  };
  struct Case {
    DirEntry entry;
    const char* line;
  } cases[] = {
      {entry(0x20, host::dos_pack_time(9, 5, 0), host::dos_pack_date(1994, 3, 7), 1234, "PROG.NC"),
       "PROG.NC        7.03.94   9.05      1234"},
      {entry(0x20, host::dos_pack_time(23, 59, 58), host::dos_pack_date(2026, 12, 22), 12345678, "A\x7f.NC"),
       "A*.NC         22.12.26  23.59  12345678"},
      {entry(0x10, 0, host::dos_pack_date(2000, 1, 1), 0, "ABCDEFGH.IJK\\"),
       "ABCDEFGH.IJK\\   1.01.00   0.00         0"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_line(c.entry), c.line);
}

// ---- the dialog ----------------------------------------------------------------

using testing_support::attribute_at;
using testing_support::screen_text;

// Screen columns and rows of the dialog: the window is 10,1 - 69,24.
constexpr int kListX = 20;
constexpr int kListY = 12;

class DialogTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    host::drive_unmap_all();
    LibraryTest::SetUp();
    ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
    LangFileBuilder b;
    b.group(103, LangFileBuilder::GR)
        .text(1, "Pfad:")
        .text(3, "Name:")
        .text(4, "Name")
        .text(5, "Datum   Zeit")
        .text(6, "Gr\x94\xe1" "e")
        .text(7, "Enter w\x84hlen  Esc Abbruch");
    b.write(langdir_.file("TEST.SPR"));
    ASSERT_EQ(language_open(langdir_.file("TEST.SPR")), LANG_OK);
    keyboard_set_key_source([this] {
      screens_.push_back(snapshot());
      label_attributes_.push_back({attribute_at(20, 10), attribute_at(34, 10), attribute_at(51, 10)});
      if (!keys_.empty()) {
        key_put(keys_.front());
        keys_.pop_front();
      } else {
        // Out of keys: Esc ends the dialog (Enter ends a pattern edit).
        ++extra_;
        key_put(extra_ % 2 ? 27 : 13);
      }
      return true;
    });
  }
  std::vector<std::string> snapshot() {
    std::vector<std::string> rows;
    for (int y = 0; y < SCREEN_ROWS; ++y) rows.push_back(screen_text(y, 0, SCREEN_COLUMNS - 1));
    return rows;
  }
  // Listing names on the page as the screen showed them before key k.
  std::vector<std::string> page_names(size_t k) {
    std::vector<std::string> out;
    for (int i = 0; i < FILESEL_PAGE; ++i) {
      std::string s = screens_.at(k)[static_cast<size_t>(kListY + i)].substr(kListX, 13);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.push_back(s);
    }
    return out;
  }
  std::string field_text(size_t k) { return screens_.at(k)[8].substr(40, 13); }

  int run(std::vector<uint16_t> keys, std::string& pattern, std::string* last = nullptr,
          std::string_view ext = "", int path_change = 1) {
    keys_.assign(keys.begin(), keys.end());
    screens_.clear();
    label_attributes_.clear();
    extra_ = 0;
    return file_select(result_, "Titel", "Hilfe", pattern, last, ext, path_change);
  }

  void make_files(int n) {
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.NC", i);
      write_file(dir_.file(name), "x");
    }
  }

  TestDir langdir_{false};
  TestDir dir_;  // current directory
  std::deque<uint16_t> keys_;
  std::vector<std::vector<std::string>> screens_;
  std::vector<std::vector<uint8_t>> label_attributes_;  // name, date, size labels before each key
  int extra_ = 0;
  std::string result_ = "old";
};

TEST_F(DialogTest, LayoutAndEsc) {
  make_files(3);
  std::filesystem::create_directory(dir_.path() / "SUB");
  std::string pattern = "*.*";
  EXPECT_EQ(run({27}, pattern), 0);
  EXPECT_EQ(result_, "");
  EXPECT_EQ(extra_, 0);
  ASSERT_EQ(screens_.size(), 1u);
  const auto& s = screens_[0];
  EXPECT_EQ(s[2].substr(13, 7), "Pfad:  ");
  EXPECT_EQ(s[2].substr(21, 3), "*.*");
  EXPECT_NE(s[4].find("Titel"), std::string::npos);
  EXPECT_NE(s[6].find("Hilfe"), std::string::npos);
  EXPECT_EQ(s[8].substr(30, 5), "Name:");
  EXPECT_EQ(s[10].substr(20, 4), "Name");
  EXPECT_EQ(s[10].substr(34, 12), "Datum   Zeit");
  EXPECT_EQ(s[10].substr(51, 5), "Gr\x94\xe1" "e");
  EXPECT_NE(s[23].find("Esc Abbruch"), std::string::npos);
  // Sorted by name; "." and ".." of a directory that is not a drive's root.
  EXPECT_EQ(page_names(0), (std::vector<std::string>{"..\\", ".\\", "F00.NC", "F01.NC", "F02.NC", "SUB\\", "",
                                                     "", "", ""}));
  // The first entry is current: highlighted and in the name field.
  EXPECT_EQ(field_text(0), "..\\__________");
  // The window is gone and the screen colours are back.
  EXPECT_EQ(windows_top(), nullptr);
  EXPECT_EQ(screen_colours(), (Colours{15, 0, 0}));
}

TEST_F(DialogTest, LabelsAndHighlight) {
  make_files(2);
  std::string pattern = "*.NC";
  run({K_SHIFT_RIGHT, K_SHIFT_LEFT, K_SHIFT_LEFT, 27}, pattern);
  // The dialog opens with the labels plain (3 on 1); once the order is
  // changed, the active order's label is inverse (cyan on blue swapped).
  const uint8_t plain = 0x13, inverse = 0x31;
  using A = std::vector<uint8_t>;
  EXPECT_EQ(label_attributes_.at(0), (A{plain, plain, plain}));
  EXPECT_EQ(label_attributes_.at(1), (A{plain, inverse, plain}));
  EXPECT_EQ(label_attributes_.at(2), (A{inverse, plain, plain}));
  EXPECT_EQ(label_attributes_.at(3), (A{plain, plain, inverse}));
  // The program converter starts unsorted: no label is active.
  file_select_set_style(FileSelectStyle::keep_case);
  run({27}, pattern);
  EXPECT_EQ(label_attributes_.at(0), (A{plain, plain, plain}));
}

TEST_F(DialogTest, KeysChooseAFile) {
  make_files(3);
  std::string pattern = "*.NC";
  EXPECT_EQ(run({10, 10, 28, 13}, pattern), 1);
  EXPECT_EQ(result_, "F01.NC");
  EXPECT_EQ(field_text(3), "F01.NC_______");
  EXPECT_EQ(pattern, "*.NC");
  // With the directory in the pattern, the result keeps it.
  std::string with_dir = "C:" + dir_.path().string() + "\\*.NC";
  std::replace(with_dir.begin(), with_dir.end(), '/', '\\');
  EXPECT_EQ(run({13}, with_dir), 1);
  EXPECT_EQ(result_, path_directory(with_dir) + "F00.NC");
  // Enter on a blank line below the listing chooses nothing.
  EXPECT_EQ(run({10, 10, 10, 13}, pattern), 0);
  EXPECT_EQ(extra_, 1);  // the Esc after it ended the dialog
}

TEST_F(DialogTest, Paging) {
  make_files(25);
  std::string pattern = "*.NC";
  // End: next page (first line current); Down at the bottom: next page;
  // End on the last page: nothing; PgUp: previous page, last line current;
  // Up at the top of a page: previous page.
  std::vector<uint16_t> keys = {19, 19, 19, 15, 28, 10};
  for (int i = 0; i < 11; ++i) keys.push_back(10);
  for (int i = 0; i < 9; ++i) keys.push_back(28);
  keys.push_back(13);
  run(keys, pattern);
  auto page = [&](size_t k) { return page_names(k)[0]; };
  EXPECT_EQ(page(0), "F00.NC");
  EXPECT_EQ(page(1), "F10.NC");
  EXPECT_EQ(page(2), "F20.NC");
  EXPECT_EQ(page_names(2)[5], "");
  EXPECT_EQ(page(3), "F20.NC");  // End on the last page did nothing
  EXPECT_EQ(page(4), "F10.NC");
  EXPECT_EQ(field_text(4), "F19.NC_______");
  // Up from F19 goes to F18: not the top, so stays on the page.
  EXPECT_EQ(field_text(5), "F18.NC_______");
  EXPECT_EQ(field_text(6), "F19.NC_______");
  // Down from F19 at the bottom of page 2 shows page 3.
  EXPECT_EQ(page(7), "F20.NC");
  EXPECT_EQ(field_text(7), "F20.NC_______");
  EXPECT_EQ(field_text(11), "F24.NC_______");
  // Down runs on over the blank lines below the end of the listing down to
  // the page's last line (key 16 comes with the cursor there), and there,
  // with no next page, it stays: nine Ups lead back to F20.
  EXPECT_EQ(field_text(16), "_____________");
  EXPECT_EQ(page(17), "F20.NC");
  EXPECT_EQ(field_text(26), "F20.NC_______");
  EXPECT_EQ(result_, "F20.NC");
  EXPECT_EQ(run({15}, pattern), 0);  // PgUp on the first page: nothing
  EXPECT_EQ(page(1), "F00.NC");
  // Up on the first line of page 2 shows page 1 with its last line current.
  EXPECT_EQ(run({19, 28, 13}, pattern), 1);
  EXPECT_EQ(result_, "F09.NC");
}

TEST_F(DialogTest, DirectoryChanges) {
  make_files(1);
  std::filesystem::create_directories(dir_.path() / "NC" / "sub");
  write_file(dir_.file("NC/sub/P1.NC"), "x");
  write_file(dir_.file("NC/TOP.NC"), "x");
  std::string base = "C:" + dir_.path().string() + "\\";
  std::replace(base.begin(), base.end(), '/', '\\');
  std::string pattern = base + "NC\\*.*";
  // Entries of NC: ..\ .\ TOP.NC sub\ -> Down three times onto sub\, Enter.
  EXPECT_EQ(run({10, 10, 10, 13, 10, 10, 13}, pattern), 1);
  EXPECT_EQ(result_, base + "NC\\sub\\P1.NC");
  EXPECT_EQ(pattern, base + "NC\\sub\\*.*");
  EXPECT_EQ(page_names(4)[2], "P1.NC");
  EXPECT_EQ(screens_.at(4)[2].substr(21, pattern.size()), pattern);
  // Upper-case style shows the field in upper case.
  EXPECT_EQ(field_text(3), "SUB\\_________");
  // "..\" goes back to the parent, keeping the name pattern.
  EXPECT_EQ(run({13, 27}, pattern), 0);
  EXPECT_EQ(pattern, base + "NC\\*.*");
  // ".\" stays.
  EXPECT_EQ(run({10, 13, 27}, pattern), 0);
  EXPECT_EQ(pattern, base + "NC\\*.*");
  // Without path changes Enter on a directory and Tab do nothing.
  EXPECT_EQ(run({10, 10, 10, 13, 9, 27}, pattern, nullptr, "", 0), 0);
  EXPECT_EQ(pattern, base + "NC\\*.*");
  EXPECT_EQ(extra_, 0);
  // From a relative start the way up is "..\".
  std::filesystem::current_path(dir_.path() / "NC");
  std::string relative = "*.*";
  EXPECT_EQ(run({13, 27}, relative), 0);
  EXPECT_EQ(relative, "..\\*.*");
  EXPECT_EQ(run({13, 27}, relative), 0);
  EXPECT_EQ(relative, "..\\..\\*.*");
  // At a drive's root there is no "..".
  host::drive_map('D', dir_.path().string());
  std::string root = "D:\\*.NC";
  EXPECT_EQ(run({13}, root), 1);
  EXPECT_EQ(result_, "D:\\F00.NC");
  host::drive_unmap_all();
}

TEST_F(DialogTest, TabEditsThePattern) {
  make_files(2);
  write_file(dir_.file("OTHER.TXT"), "x");
  std::string pattern = "*.*";
  // Tab, three backspaces, "*.TXT", Enter (ends line_input), Enter chooses.
  EXPECT_EQ(run({9, 8, 8, 8, '*', '.', 'T', 'X', 'T', 13, 13}, pattern), 1);
  EXPECT_EQ(pattern, "*.TXT");
  EXPECT_EQ(result_, "OTHER.TXT");
  EXPECT_EQ(screens_.back()[2].substr(21, 5), "*.TXT");
  // A pattern longer than 28 characters survives an edit.
  std::string longer = "C:\\A-RATHER\\LONG\\PATH\\TO\\THE\\PROGRAMS\\*.NC";
  EXPECT_EQ(run({9, 13, 27}, longer), 0);
  EXPECT_EQ(longer, "C:\\A-RATHER\\LONG\\PATH\\TO\\THE\\PROGRAMS\\*.NC");
}

TEST_F(DialogTest, TypedNamesAndDefaultExtension) {
  std::string pattern = "*.NC";  // empty listing: the field starts empty
  struct Case {
    std::vector<uint16_t> keys;
    FileSelectStyle style;
    const char* result;
  } cases[] = {
      {{'P', 'R', 'O', 'G', 13}, FileSelectStyle::upper_case, "PROG.NC"},
      {{'P', 'R', 'O', 'G', '.', 13}, FileSelectStyle::upper_case, "PROG"},
      {{'P', 'R', 'O', 'G', '.', 'T', 'X', 'T', 13}, FileSelectStyle::upper_case, "PROG.TXT"},
      {{'p', 'r', 'o', 'g', 13}, FileSelectStyle::upper_case, "PROG.NC"},
      {{'p', 'r', 'o', 'g', 13}, FileSelectStyle::keep_case, "prog.NC"},
  };
  for (const auto& c : cases) {
    file_select_set_style(c.style);
    EXPECT_EQ(run(c.keys, pattern, nullptr, "NC"), 1);
    EXPECT_EQ(result_, c.result);
  }
  // Enter on the empty field chooses nothing.
  EXPECT_EQ(run({13}, pattern, nullptr, "NC"), 0);
  EXPECT_EQ(extra_, 1);
}

TEST_F(DialogTest, LongAndLowerCaseHostNames) {
  write_file(dir_.file("Very Long Program.nc"), "x");
  write_file(dir_.file("prog.nc"), "x");
  write_file(dir_.file("PROG.NC"), "y");
  std::string pattern = "*.NC";
  // Sorted by name: PROG.NC, VERYLO~1.NC, prog.nc.
  EXPECT_EQ(run({10, 13}, pattern), 1);
  EXPECT_EQ(result_, "Very Long Program.nc");
  EXPECT_EQ(field_text(1), "VERYLO~1.NC__");
  // The lower-case twin chosen from the list is that very file.
  EXPECT_EQ(run({10, 10, 13}, pattern), 1);
  EXPECT_EQ(result_, "prog.nc");
  EXPECT_EQ(field_text(2), "PROG.NC______");  // shown in upper case in the field
  EXPECT_EQ(page_names(1)[2], "prog.nc");     // the page keeps the host's case
  // A UTF-8 name whose letters code page 437 has is listed in them, and
  // choosing it gives its code page 437 name.
  write_file(dir_.file("Pr\xc3\xbc" "fung.nc"), "x");
  EXPECT_EQ(run({10, 13}, pattern), 1);
  EXPECT_EQ(page_names(0)[1], "Pr\x81" "fung.nc");  // byte order: after PROG.NC, before VERYLO~1.NC
  EXPECT_EQ(field_text(1), "PR\x9a" "FUNG.NC___");
  EXPECT_EQ(result_, "Pr\x81" "fung.nc");
  std::filesystem::remove(dir_.path() / "Pr\xc3\xbc" "fung.nc");
  // The alias typed in: the file with the long name.
  std::string last = "VERYLO~1.NC";
  EXPECT_EQ(run({13}, pattern, &last), 1);
  EXPECT_EQ(result_, "Very Long Program.nc");
  // The program converter keeps the case and starts unsorted (host order).
  file_select_set_style(FileSelectStyle::keep_case);
  EXPECT_EQ(run({10, 10, 13}, pattern), 1);
  EXPECT_EQ(result_, "prog.nc");
  EXPECT_EQ(page_names(0)[0], "PROG.NC");
  EXPECT_EQ(field_text(2), "prog.nc______");
}

// Host names in UTF-8 cross into the dialog in code page 437 and back:
// the listing shows their letters, the chosen or typed name is the code
// page 437 name, and that name finds the very file.
TEST_F(DialogTest, Utf8HostNamesChosenAndTyped) {
  write_file(dir_.file("\xc3\xbc" "bung.fra"), "x");      // übung.fra
  write_file(dir_.file("\xe2\x82\xac" "uro.fra"), "y");  // €uro.fra: no € in code page 437
  write_file(dir_.file("XYZ.FRA"), "z");
  std::string pattern = "*.FRA";
  // Sorted by name: XYZ.FRA, _URO~1.FRA, übung.fra.
  EXPECT_EQ(run({10, 10, 13}, pattern), 1);
  EXPECT_EQ(page_names(0), (std::vector<std::string>{"XYZ.FRA", "_URO~1.FRA", "\x81" "bung.fra", "", "", "",
                                                     "", "", "", ""}));
  EXPECT_EQ(field_text(2), "\x9a" "BUNG.FRA____");
  EXPECT_EQ(result_, "\x81" "bung.fra");
  EXPECT_EQ(host::host_path(result_), "\xc3\xbc" "bung.fra");
  // The name without a code page 437 form is chosen by its alias.
  EXPECT_EQ(run({10, 13}, pattern), 1);
  EXPECT_EQ(result_, "_URO~1.FRA");
  EXPECT_EQ(host::host_path(result_), "\xe2\x82\xac" "uro.fra");
  // Typed as the keyboard gives it (Ü for ü), in either program's style.
  for (FileSelectStyle style : {FileSelectStyle::upper_case, FileSelectStyle::keep_case}) {
    file_select_set_style(style);
    std::string last = "X";
    EXPECT_EQ(run({0x9a, 'B', 'U', 'N', 'G', '.', 'F', 'R', 'A', 13}, pattern, &last), 1);
    EXPECT_EQ(result_, "\x9a" "BUNG.FRA");
    EXPECT_EQ(host::host_path(result_), "\xc3\xbc" "bung.fra");
  }
}

// With C: mapped to the installation and the dialog there, neither the
// listing, nor an edited pattern, nor a typed name climbs above it.
TEST_F(DialogTest, PathsStayOnTheDrive) {
  make_files(2);
  std::filesystem::create_directory(dir_.path() / "SUB");
  host::drive_map('C', dir_.path().string());
  std::string pattern = "SUB\\*.*";
  // "..\" of SUB leads to the root: no "..\" there.
  EXPECT_EQ(run({13, 27}, pattern), 0);
  EXPECT_EQ(pattern, "*.*");
  EXPECT_EQ(page_names(1), (std::vector<std::string>{"F00.NC", "F01.NC", "SUB\\", "", "", "", "", "", "", ""}));
  // A pattern edited to "..\*.*" lists the root, not what lies above it.
  EXPECT_EQ(run({9, 8, 8, 8, '.', '.', '\\', '*', '.', '*', 13, 27}, pattern), 0);
  EXPECT_EQ(pattern, "..\\*.*");
  EXPECT_EQ(page_names(screens_.size() - 1)[0], "F00.NC");
  // A typed name above it names a file on it.
  std::string last = "X";
  EXPECT_EQ(run({'.', '.', '\\', 'F', '0', '1', '.', 'N', 'C', 13}, pattern, &last), 1);
  EXPECT_EQ(result_, "..\\..\\F01.NC");
  EXPECT_EQ(host::host_path(result_), "F01.NC");
  EXPECT_EQ(host::host_path("\\..\\..\\F01.NC"), dir_.path().string() + "/F01.NC");
  host::drive_unmap_all();
}

TEST_F(DialogTest, SortKeysCycle) {
  write_file(dir_.file("A.NC"), std::string(300, 'x'));
  write_file(dir_.file("B.NC"), std::string(100, 'x'));
  write_file(dir_.file("C.NC"), std::string(200, 'x'));
  set_mtime(dir_.file("A.NC"), 2020, 1, 1, 0, 0);
  set_mtime(dir_.file("B.NC"), 2022, 1, 1, 0, 0);
  set_mtime(dir_.file("C.NC"), 2021, 1, 1, 0, 0);
  std::string pattern = "*.NC";
  auto first_col = [&](size_t k) {
    auto p = page_names(k);
    return p[0] + p[1] + p[2];
  };
  // Upper-case style: 1 -> 2 -> 3 -> 1, backwards 1 -> 3.
  run({K_SHIFT_RIGHT, K_SHIFT_RIGHT, K_SHIFT_RIGHT, K_SHIFT_LEFT, 27}, pattern);
  EXPECT_EQ(first_col(0), "A.NCB.NCC.NC");
  EXPECT_EQ(first_col(1), "B.NCC.NCA.NC");  // date
  EXPECT_EQ(first_col(2), "B.NCC.NCA.NC");  // size
  EXPECT_EQ(first_col(3), "A.NCB.NCC.NC");  // name
  EXPECT_EQ(first_col(4), "B.NCC.NCA.NC");  // size again
  // Program converter: 0 -> 1 -> 2 -> 3 -> 0, backwards 0 -> 3.
  file_select_set_style(FileSelectStyle::keep_case);
  write_file(dir_.file("0.NC"), std::string(400, 'x'));
  set_mtime(dir_.file("0.NC"), 2019, 1, 1, 0, 0);
  run({K_SHIFT_LEFT, K_SHIFT_RIGHT, K_SHIFT_RIGHT, 27}, pattern);
  EXPECT_EQ(page_names(0)[0], "0.NC");
  EXPECT_EQ(page_names(1)[0], "B.NC");  // size
  EXPECT_EQ(page_names(2)[0], "0.NC");  // none
  EXPECT_EQ(page_names(3)[0], "0.NC");  // name
  EXPECT_EQ(page_names(3)[1], "A.NC");
}

TEST_F(DialogTest, LastNameBuffer) {
  make_files(2);
  std::string pattern = "*.NC";
  std::string last = "C:\\ELSEWHERE\\OLD.NC";
  // Starts typing the last name; Enter takes it in the pattern's directory.
  EXPECT_EQ(run({13}, pattern, &last, "NC"), 1);
  EXPECT_EQ(field_text(0), "OLD.NC_______");
  EXPECT_EQ(result_, "OLD.NC");
  EXPECT_EQ(last, "OLD.NC");
  // Shift-Tab switches to the list and back.
  EXPECT_EQ(run({16, 16, 16, 13}, pattern, &last, "NC"), 1);
  EXPECT_EQ(field_text(1), "F00.NC_______");
  EXPECT_EQ(field_text(2), "OLD.NC_______");
  EXPECT_EQ(result_, "F00.NC");
  EXPECT_EQ(last, "F00.NC");
  // Down from typing mode only switches to the list.
  EXPECT_EQ(run({10, 13}, pattern, &last), 1);
  EXPECT_EQ(result_, "F00.NC");
  // Without a last-name buffer Shift-Tab does nothing.
  EXPECT_EQ(run({16, 13}, pattern), 1);
  EXPECT_EQ(result_, "F00.NC");
  // A name beginning with UBS's first character is not remembered.
  config_set("UBS", "L9", 1);
  std::string keep = "F01.NC";
  EXPECT_EQ(run({18, 18, 18, 18, 18, 18, 'L', 'S', 'U', 'B', 13}, pattern, &keep, "NC"), 1);
  EXPECT_EQ(result_, "LSUB.NC");
  EXPECT_EQ(keep, "F01.NC");
  // Esc keeps the last name.
  EXPECT_EQ(run({27}, pattern, &keep), 0);
  EXPECT_EQ(keep, "F01.NC");
}

TEST_F(DialogTest, TypedTextNeverOverwritesTheListing) {
  make_files(2);
  std::string pattern = "*.NC";
  std::string last = "OLD.NC";
  // Typing mode: type over the name, press a key the dialog ignores (F1),
  // then leave. The current entry's line keeps its name.
  EXPECT_EQ(run({'X', 'Y', 'Z', KEY_F1, 27}, pattern, &last), 0);
  EXPECT_EQ(field_text(3), "XYZ.NC_______");
  EXPECT_EQ(page_names(4)[0], "F00.NC");
  // The ignored key puts the last name back into the field.
  EXPECT_EQ(field_text(4), "OLD.NC_______");
  EXPECT_EQ(last, "OLD.NC");
}

TEST_F(DialogTest, WindowFailure) {
  std::string pattern = "*.*";
  windows_fail_allocation_at(1);
  EXPECT_EQ(run({}, pattern), 0);
  EXPECT_EQ(result_, "");
  EXPECT_TRUE(screens_.empty());  // no key was read
  windows_fail_allocation_at(0);
}

}  // namespace

// ---- the shipped texts -----------------------------------------------------------

// The dialog's texts in every language source and project that uses the
// dialog: present, and no wider than the place they are written to.
TEST(FileSelectTexts, ShippedSourcesHoldThemAndTheyFit) {
  struct Source {
    const char* file;
    const char* project;
    bool prompt;  // text 2, the exam tagger's hint
  } sources[] = {
      {"emutext.de", "EXM", true},     {"emutext.en", "EXM", true},     {"emutext.de", "KONVERT", true},
      {"emutext.en", "KONVERT", true}, {"zebtext.de", "TUNER", false}, {"zebtext.en", "TUNER", false},
  };
  // Index and width: the pattern label 7, the name label 10, the column
  // labels 12, 15 and 8, the key line and the hint centred in 60 - 4.
  const std::pair<int16_t, size_t> widths[] = {{1, 7}, {3, 10}, {4, 12}, {5, 15}, {6, 8}, {7, 56}, {2, 56}};
  TestDir dir(false);
  for (const Source& s : sources) {
    SCOPED_TRACE(std::string(s.file) + " for " + s.project);
    const std::string target = dir.file("out.spr");
    const std::string command = std::string(TEST_BIN_DIR) + "/sprc " + s.project + " " + TEST_SOURCE_DIR +
                                "/data/" + s.file + " " + target + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(language_open(target), LANG_OK);
    for (auto [index, width] : widths) {
      if (index == 2 && !s.prompt) continue;
      std::string text = language_text(103, index);
      EXPECT_EQ(language_last_result(), LANG_OK) << "103/" << index;
      EXPECT_FALSE(text.empty()) << "103/" << index;
      EXPECT_LE(text.size(), width) << "103/" << index << ": " << text;
    }
    language_close();
  }
}
