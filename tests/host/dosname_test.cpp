// Names between the host (UTF-8) and the programs (code page 437): the
// conversions both ways, letter case, and the DOS names of a directory,
// each of which must lead back to its own host name.
#include "host/dosname.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(DosNameConversion, BothWays) {
  struct Case {
    const char* host;
    const char* cp437;
    bool exact;
  } cases[] = {
      {"FNC.KNF", "FNC.KNF", true},
      {"\xc3\x9c" "BUNG.FRA", "\x9a" "BUNG.FRA", true},                // ÜBUNG.FRA
      {"\xc3\xbc" "bung.fra", "\x81" "bung.fra", true},                // übung.fra
      {"Stra\xc3\x9f" "e.nc", "Stra\xe1" "e.nc", true},                // ß
      {"\xc3\xa9t\xc3\xa9.nc", "\x82t\x82.nc", true},                  // été
      {"\xc2\xbd" "mm.nc", "\xab" "mm.nc", true},                      // ½
      {"\xc2\xa0" "x", "\xff" "x", true},                              // no-break space
      {"\xe2\x82\xac" "uro.nc", "_uro.nc", false},                     // € has no form
      {"\xce\xb1\xce\xb2", "\xe0_", false},                            // α has one, β none
      {"\xe2\x98\xba.nc", "_.nc", false},                              // ☺ stands for a control code
      // Not UTF-8: byte for byte, as a name copied from DOS in its bytes.
      {"PR\x9a" "F.NC", "PR\x9a" "F.NC", true},
      {"\xc3\x9c\x9a", "\xc3\x9c\x9a", true},
      {"\xc0\xaf", "\xc0\xaf", true},                                  // overlong "/"
      {"\xed\xa0\x80", "\xed\xa0\x80", true},                          // a surrogate
  };
  for (const auto& c : cases) {
    bool exact = !c.exact;
    EXPECT_EQ(host::cp437_name_of(c.host, exact), c.cp437) << c.host;
    EXPECT_EQ(exact, c.exact) << c.host;
  }
  // Every code page 437 name has a host spelling that leads back to it.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  bool exact = false;
  EXPECT_EQ(host::cp437_name_of(host::host_name_of(all), exact), all);
  EXPECT_TRUE(exact);
  EXPECT_EQ(host::host_name_of("\x9a" "BUNG.FRA"), "\xc3\x9c" "BUNG.FRA");
}

TEST(DosNameConversion, LetterCaseFoldsExactlyThePairsCodePage437Has) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"FNC.KNF", "fnc.knf", true},
      {"\x81", "\x9a", true},   // ü Ü
      {"\x84", "\x8e", true},   // ä Ä
      {"\x94", "\x99", true},   // ö Ö
      {"\x82", "\x90", true},   // é É
      {"\x86", "\x8f", true},   // å Å
      {"\x87", "\x80", true},   // ç Ç
      {"\x91", "\x92", true},   // æ Æ
      {"\xa4", "\xa5", true},   // ñ Ñ
      {"\xe1", "SS", false},    // ß has no capital
      {"\xe1", "\xe1", true},
      {"\xa0", "A", false},     // á: its capital is not in code page 437
      {"\x85", "A", false},     // à
      {"\x98", "Y", false},     // ÿ
      {"\x81", "U", false},
      {"@", "`", false},
      {"[", "{", false},
      {"A", "B", false},
      {"", "", true},
      {"FNC.KNF", "FNC.KN", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::cp437_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(host::cp437_equal_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  // Nothing else folds: of all 256 bytes, only a..z and the eight pairs.
  int folded = 0;
  for (int b = 0; b < 256; ++b) folded += host::cp437_upper(static_cast<char>(b)) != static_cast<char>(b);
  EXPECT_EQ(folded, 26 + 8);
}

TEST(DosNameConversion, FitsDosName) {
  struct Case {
    const char* name;
    bool fits;
  } cases[] = {
      {"PROG.NC", true},      {"prog.nc", true},       {"ABCDEFGH.IJK", true}, {"README", true},
      {".", true},            {"..", true},            {"ABCDEFGHI", false},   {"A.TEXT", false},
      {"A.B.C", false},       {"MY PROG.NC", false},   {"A+B.NC", false},      {"", false},
      {".PROFILE", false},    {"PROG.", false},        {"PR\x81" "F.NC", true}, {"A\x7f.NC", true},
      {"A\x01.NC", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::fits_dos_name(c.name), c.fits) << c.name;
}

// The DOS names of one directory, by host name.
struct Expected {
  std::string host, dos, short_name;
  bool alias;
};

void expect_names(const std::vector<std::string>& host_names, const std::vector<Expected>& expected) {
  const std::vector<host::DosName> names = host::dos_names(host_names);
  ASSERT_EQ(names.size(), expected.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(expected[i].host);
    EXPECT_EQ(names[i].host, expected[i].host);
    EXPECT_EQ(names[i].dos, expected[i].dos);
    EXPECT_EQ(names[i].short_name, expected[i].short_name);
    EXPECT_EQ(names[i].alias, expected[i].alias);
    // Each name leads back to its own entry, and so does its alias.
    EXPECT_EQ(host::resolve_dos_name(host_names, names[i].dos), names[i].host);
    EXPECT_EQ(host::resolve_dos_name(host_names, names[i].short_name), names[i].host);
  }
}

TEST(DosNames, NamesThatFitLongNamesAndNamesWithoutAForm) {
  expect_names({"PROG.NC", "\xc3\x9c" "BUNG.FRA", "Very Long Program.nc", "\xe2\x82\xac" "uro.nc",
                "\xe2\x82\xac" "ro.nc", ".", "..", "a:b.nc", "trail.", "Pr\xc3\xbc" "fung lang.nc"},
               {
                   {".", ".", ".", false},
                   {"..", "..", "..", false},
                   {"PROG.NC", "PROG.NC", "PROG.NC", false},
                   {"Pr\xc3\xbc" "fung lang.nc", "Pr\x81" "fung lang.nc", "PR\x9a" "FUN~1.NC", true},
                   {"Very Long Program.nc", "Very Long Program.nc", "VERYLO~1.NC", true},
                   {"\xc3\x9c" "BUNG.FRA", "\x9a" "BUNG.FRA", "\x9a" "BUNG.FRA", false},
                   // No code page 437 form: the alias is the name.
                   {"\xe2\x82\xac" "ro.nc", "_RO~1.NC", "_RO~1.NC", true},
                   {"\xe2\x82\xac" "uro.nc", "_URO~1.NC", "_URO~1.NC", true},
                   // "a:b.nc" and "trail." cannot be spelled in a DOS path.
               });
}

TEST(DosNames, TwinsThatOneNameWouldReachGetAliases) {
  // A raw code page 437 name beside the same name in UTF-8: the form
  // reaches the UTF-8 one, so the raw one is named by its alias.
  expect_names({"PR\x9a" "F.NC", "PR\xc3\x9c" "F.NC"},
               {
                   {"PR\x9a" "F.NC", "PR\x9a" "F~1.NC", "PR\x9a" "F~1.NC", true},
                   {"PR\xc3\x9c" "F.NC", "PR\x9a" "F.NC", "PR\x9a" "F.NC", false},
               });
  // Names that differ only in letter case each keep their own spelling.
  expect_names({"prog.nc", "PROG.NC", "\xc3\xbc" "bung.fra", "\xc3\x9c" "BUNG.FRA"},
               {
                   {"PROG.NC", "PROG.NC", "PROG.NC", false},
                   {"prog.nc", "prog.nc", "prog.nc", false},
                   {"\xc3\x9c" "BUNG.FRA", "\x9a" "BUNG.FRA", "\x9a" "BUNG.FRA", false},
                   {"\xc3\xbc" "bung.fra", "\x81" "bung.fra", "\x81" "bung.fra", false},
               });
  // An alias never takes a name that leads elsewhere: real files
  // VERYLO~1.NC and VERYLO~2.NC, in other letter cases.
  expect_names({"verylo~1.nc", "Verylo~2.nc", "Very Long Program.nc"},
               {
                   {"Very Long Program.nc", "Very Long Program.nc", "VERYLO~3.NC", true},
                   {"Verylo~2.nc", "Verylo~2.nc", "Verylo~2.nc", false},
                   {"verylo~1.nc", "verylo~1.nc", "verylo~1.nc", false},
               });
}

TEST(DosNames, ResolutionOrder) {
  const std::vector<std::string> names = {"\xc3\x9c" "BUNG.FRA", "README", "readme", "PR\x9a" "F.NC",
                                          "\xe2\x82\xac" "uro.nc", "Langer Name.nc"};
  struct Case {
    const char* cp437;
    const char* host;
  } cases[] = {
      {"\x9a" "BUNG.FRA", "\xc3\x9c" "BUNG.FRA"},     // its characters
      {"\x81" "bung.fra", "\xc3\x9c" "BUNG.FRA"},     // ü folds to Ü
      {"\xc3\x9c" "BUNG.FRA", "\xc3\x9c" "BUNG.FRA"}, // a host name handed over byte for byte
      {"readme", "readme"},                           // the exact one
      {"ReadMe", "README"},                           // else the first in byte order
      {"pr\x81" "f.nc", "PR\x9a" "F.NC"},             // a raw name by its letters
      {"_URO~1.NC", "\xe2\x82\xac" "uro.nc"},         // by its alias
      {"_uro~1.nc", "\xe2\x82\xac" "uro.nc"},
      {"LANGER~1.NC", "Langer Name.nc"},
      {"langer name.NC", "Langer Name.nc"},
      {"_uro.nc", ""},                                // a form is no name
      {"UBUNG.FRA", ""},
      {"LANGER~2.NC", ""},
      {"NEU.NC", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::resolve_dos_name(names, c.cp437), c.host) << c.cp437;
}

}  // namespace
