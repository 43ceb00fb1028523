// Format definitions: reading, refusing files that do not follow the form,
// finding address entries.
#include "nctools/format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nctools/testing.h"
#include "testdir.h"

using testing_support::TestDir;
using testing_support::write_file;

namespace {

// The format record outlives a single test, so it is reset both before and after: entries loaded
// by one test must not satisfy the lookups of the next.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { nc::format_reset(); }
  void TearDown() override { nc::format_reset(); }
  // The file is written by its path inside dir but loaded by its bare name, so the tests count on
  // that name being found there. Returns the reader's result: 1 when the definition was loaded, 0
  // when it was refused.
  int load(std::string_view bytes) {
    write_file(dir.file("test.fmt"), bytes);
    return nc::load_format_definition("test.fmt");
  }
  TestDir dir;
};

TEST_F(FormatTest, ReadsHeaderWordCharactersEntriesAndRangeBlocks) {
  // CRLF lines, blanks around fields, an empty line, no line end at the end.
  ASSERT_EQ(load("%,N\r\n"
                 "N*:(;\r\n"
                 "X,1,4,3,0,2\r\n"
                 "LIM\r\n"
                 "-999.5,999.5\r\n"
                 "0,1\r\n"
                 "2.9\r\n"
                 "\r\n"
                 "ABS\r\n"
                 "-7\r\n"
                 " S , 0 , 4 , 0 , -1 , 0 \r\n"
                 "F,0,5,3,65535,0"),
            1);
  const nc::FormatRecord& r = nc::format_record();
  EXPECT_EQ(r.header1, '%');
  EXPECT_EQ(r.header2, 'N');
  EXPECT_STREQ(r.word_chars, "N*:(;");
  // Three entries also show that the empty line between the two range blocks is skipped and that
  // the last line counts without a line end.
  ASSERT_EQ(r.entries.size(), 3u);

  // The fields of an entry line are letter, sign width, integer digits, decimal digits, flags and
  // number of range blocks; "X,1,4,3,0,2" therefore announces two blocks on the lines that follow.
  const nc::AddressEntry& x = r.entries[0];
  EXPECT_EQ(x.letter, 'X');
  EXPECT_EQ(x.sign_width, 1);
  EXPECT_EQ(x.integer_digits, 4);
  EXPECT_EQ(x.decimal_digits, 3);
  EXPECT_EQ(x.width, 1 + 4 + 3 + 1);  // the point counts when there are decimals
  EXPECT_EQ(x.flags, 0);
  // A block is a name, then minimum,maximum pairs, then a line with a single number. That single
  // number ends the block and becomes its position, so the pairs need no count of their own.
  ASSERT_EQ(x.ranges.size(), 2u);
  EXPECT_EQ(x.ranges[0].name, "LIM");
  ASSERT_EQ(x.ranges[0].minima.size(), 2u);
  ASSERT_EQ(x.ranges[0].maxima.size(), 2u);
  EXPECT_DOUBLE_EQ(x.ranges[0].minima[0], -999.5);
  EXPECT_DOUBLE_EQ(x.ranges[0].maxima[0], 999.5);
  EXPECT_DOUBLE_EQ(x.ranges[0].minima[1], 0);
  EXPECT_DOUBLE_EQ(x.ranges[0].maxima[1], 1);
  EXPECT_EQ(x.ranges[0].position, 2);  // truncated
  EXPECT_EQ(x.ranges[1].name, "ABS");
  // "ABS" is followed directly by "-7": a block may have no pairs at all.
  EXPECT_TRUE(x.ranges[1].minima.empty());
  EXPECT_EQ(x.ranges[1].position, -7);

  const nc::AddressEntry& s = r.entries[1];
  EXPECT_EQ(s.letter, 'S');
  EXPECT_EQ(s.width, 4);  // no point without decimals
  // Flags are kept as 16 bits, so the -1 written for S and the 65535 written for F both come out
  // as 0xFFFF.
  EXPECT_EQ(s.flags, 0xFFFF);
  EXPECT_TRUE(s.ranges.empty());
  EXPECT_EQ(r.entries[2].flags, 0xFFFF);
  // No sign, five digits, three decimals and the point: 0 + 5 + 3 + 1 = 9.
  EXPECT_EQ(r.entries[2].width, 9);
}

TEST_F(FormatTest, FewerThanFiveWordCharactersLeaveTheRestEmpty) {
  ASSERT_EQ(load("%,N\nN*\n"), 1);
  const nc::FormatRecord& r = nc::format_record();
  EXPECT_EQ(r.s(0), 'N');
  EXPECT_EQ(r.s(1), '*');
  EXPECT_EQ(r.s(2), '\0');
  EXPECT_EQ(r.s(3), '\0');
  EXPECT_EQ(r.s(4), '\0');
  EXPECT_TRUE(r.entries.empty());
}

TEST_F(FormatTest, TextAfterAnEndOfTextByteIsNotRead) {
  ASSERT_EQ(load("%,N\nN*:(;\nX,1,4,3,0,0\n\x1a" "this is not a format line\n"), 1);
  // Had the reader gone on past the 0x1A byte, the words after it would have been taken as an
  // entry line with too few fields and the load refused.
  EXPECT_EQ(nc::format_record().entries.size(), 1u);
}

TEST_F(FormatTest, LaterEntriesShadowEarlierOnesAndLettersMatchExactly) {
  ASSERT_EQ(load("%,N\nN*:(;\nX,1,4,3,0,0\nY,1,4,3,0,0\nX,0,2,1,7,0\n"), 1);
  // Of the two X lines the later one must win: 2 integer digits and flags 7, not 4 and 0.
  const nc::AddressEntry* x = nc::find_address_entry('X');
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->integer_digits, 2);
  EXPECT_EQ(x->flags, 7);
  ASSERT_NE(nc::find_address_entry('Y'), nullptr);
  EXPECT_EQ(nc::find_address_entry('Y')->letter, 'Y');
  EXPECT_EQ(nc::find_address_entry('x'), nullptr);
  // A letter with bit 7 set (0x58 becomes 0xD8) is a different letter here; a caller holding such
  // a byte has to clear the bit before looking it up.
  EXPECT_EQ(nc::find_address_entry('X' | 0x80), nullptr);
  EXPECT_EQ(nc::find_address_entry('Z'), nullptr);
  EXPECT_EQ(nc::find_address_entry(0), nullptr);
}

TEST_F(FormatTest, MissingFileLeavesTheRecordEmpty) {
  // A good load comes first so that the record has something in it; only then do the checks below
  // show that a failed load empties it instead of keeping the old definition.
  ASSERT_EQ(load("%,N\nN*:(;\nX,1,4,3,0,0\n"), 1);
  EXPECT_EQ(nc::load_format_definition("nothere.fmt"), 0);
  EXPECT_EQ(nc::format_record().header1, 0);
  EXPECT_EQ(nc::format_record().word_chars[0], '\0');
  EXPECT_TRUE(nc::format_record().entries.empty());
  EXPECT_EQ(nc::find_address_entry('X'), nullptr);

  // A directory opens but cannot be read.
  ASSERT_EQ(load("%,N\nN*:(;\nX,1,4,3,0,0\n"), 1);
  std::filesystem::create_directory(dir.file("dir.fmt"));
  EXPECT_EQ(nc::load_format_definition("dir.fmt"), 0);
  EXPECT_TRUE(nc::format_record().entries.empty());
}

TEST_F(FormatTest, RefusesFilesThatDoNotFollowTheForm) {
  // A correct start, so that a case built on it can only be refused for what comes after these two
  // lines.
  const std::string head = "%,N\nN*:(;\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Numeric cases sit just past a limit where there is one: 256 digits, flags of 65536. In the
  // case cut off by 0x1A the literal is split before the 5, because 5 is a hex digit and would
  // otherwise become part of the escape. The last case shows that one bad line discards the good
  // entry before it as well.
  const Case cases[] = {
      {"empty file", ""},
      {"only blank lines", "\n \r\n\t\n"},
      {"header only", "%,N\n"},
      {"header without comma", "%N\nN*:(;\n"},
      {"header of three fields", "%,N,X\nN*:(;\n"},
      {"header character of two bytes", "%,NN\nN*:(;\n"},
      {"header character missing", "%,\nN*:(;\n"},
      {"six word characters", "%,N\nN*:(;X\n"},
      {"blank among the word characters", "%,N\nN* :(\n"},
      {"word characters cut off by 0x1A", "%,N\x1aN*:(;\n"},
      {"entry of five fields", head + "X,1,4,3,0\n"},
      {"entry of seven fields", head + "X,1,4,3,0,0,0\n"},
      {"entry with a letter of two bytes", head + "XY,1,4,3,0,0\n"},
      {"entry with an empty letter", head + ",1,4,3,0,0\n"},
      {"entry with a word for a number", head + "X,1,four,3,0,0\n"},
      {"entry with a decimal number", head + "X,1,4.5,3,0,0\n"},
      {"entry with text after a number", head + "X,1,4,3x,0,0\n"},
      {"entry with a sign alone", head + "X,+,4,3,0,0\n"},
      {"entry with negative digits", head + "X,1,-4,3,0,0\n"},
      {"entry with too many digits", head + "X,1,4,256,0,0\n"},
      {"entry with flags beyond 16 bits", head + "X,1,4,3,65536,0\n"},
      {"entry with a negative block count", head + "X,1,4,3,0,-1\n"},
      {"range block count beyond the file", head + "X,1,4,3,0,2\nLIM\n1,2\n0\n"},
      {"range block without anything", head + "X,1,4,3,0,1\n"},
      {"range block cut off after its name", head + "X,1,4,3,0,1\nLIM\n"},
      {"range block cut off after its pairs", head + "X,1,4,3,0,1\nLIM\n1,2\n3,4"},
      {"range block cut off by 0x1A", head + "X,1,4,3,0,1\nLIM\n1,2\x1a" "5\n"},
      {"range block name too long", head + "X,1,4,3,0,1\nLIMS\n0\n"},
      {"range block name with a comma", head + "X,1,4,3,0,1\n1,2\n0\n"},
      {"range with a word", head + "X,1,4,3,0,1\nLIM\n1,high\n0\n"},
      {"range of three numbers", head + "X,1,4,3,0,1\nLIM\n1,2,3\n0\n"},
      {"position value not a number", head + "X,1,4,3,0,1\nLIM\nend\n"},
      {"position value with an exponent", head + "X,1,4,3,0,1\nLIM\n1e3\n"},
      {"position value beyond 16 bits", head + "X,1,4,3,0,1\nLIM\n40000\n"},
      {"position value nan", head + "X,1,4,3,0,1\nLIM\nnan\n"},
      {"range with two points", head + "X,1,4,3,0,1\nLIM\n1.2.3,4\n0\n"},
      {"good entry, then a bad one", head + "X,1,4,3,0,0\nY,1\n"},
  };
  // There is no reset between cases, and none is needed: each refused load has to leave the record
  // empty, so whatever the checks find was left by the case named in the trace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.bytes), 0);
    EXPECT_TRUE(nc::format_record().entries.empty());
    EXPECT_EQ(nc::format_record().header1, 0);
    EXPECT_EQ(nc::format_record().word_chars[0], '\0');
    EXPECT_EQ(nc::find_address_entry('X'), nullptr);
  }
}

TEST_F(FormatTest, NumbersAtTheLimitsAreAccepted) {
  ASSERT_EQ(load("%,N\nN*:(;\nX,255,255,255,-32768,1\nA\n+.5,-0.\n-32768.9\n"), 1);
  const nc::AddressEntry* x = nc::find_address_entry('X');
  ASSERT_NE(x, nullptr);
  // 255 * 3 + 1 = 766, so the total width does not fit in the single byte that would hold each of
  // its parts.
  EXPECT_EQ(x->width, 255 * 3 + 1);
  // -32768 is the lowest value accepted for flags; its 16-bit pattern is 0x8000.
  EXPECT_EQ(x->flags, 0x8000);
  ASSERT_EQ(x->ranges.size(), 1u);
  // A point needs digits on only one side: "+.5" reads as 0.5, and "-0." as a negative zero, which
  // compares equal to 0.0.
  EXPECT_DOUBLE_EQ(x->ranges[0].minima[0], 0.5);
  EXPECT_DOUBLE_EQ(x->ranges[0].maxima[0], 0.0);
  // The fraction is cut off towards zero, so -32768.9 still fits in 16 bits; rounding would give
  // -32769, which does not.
  EXPECT_EQ(x->ranges[0].position, -32768);
}

}  // namespace
