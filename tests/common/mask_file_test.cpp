// The mask file reader on text alone: a file's text in parts cut anywhere
// gives what the whole text gives, lines are checked across the parts, and
// the reader starts afresh after each file. (What a file holds and which
// files are refused, through mask_load, is in masks_test.)
#include "common/mask_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace cnc;

// A mask of two fields, two captions and a label in a window at
// (5, 3)-(44, 12).
const std::string SAMPLE =
    "1\n27\n"                                     // exit keys
    "5\n44\n3\n12\n14\n1\n"                       // rectangle and colours
    "2\n"                                         // fields
    "Name\n10\n1\n8\n0\n3\n95\n"                  //   1
    "+123456789\n10\n2\n7\n1\n2\n46\n"            //   2: default longer than the field
    "2\n1\n"                                      // tab order
    "2\n"                                         // captions
    "1\n1\n8\n-1\n-1\nName:\n"                    //   literal
    "1\n2\n3\n7\n1\nAlternative\n"                //   a language text; literal cut
    "1\n"                                         // labels
    "20\n5\nHinweis\n";

// The layout as one line per item, for comparing and for messages.
std::string describe(const std::optional<MaskLayout>& layout) {
  if (!layout) return "refused";
  const MaskLayout& m = *layout;
  std::string s = "keys";
  for (uint16_t k : m.exit_keys) s += " " + std::to_string(k);
  s += "\nrect " + std::to_string(m.left) + " " + std::to_string(m.top) + " " + std::to_string(m.right) + " " +
       std::to_string(m.bottom) + " colours " + std::to_string(m.foreground) + " " + std::to_string(m.background);
  for (const MaskField& f : m.fields) {
    s += "\nfield " + std::to_string(f.field.column) + " " + std::to_string(f.field.row) + " " +
         std::to_string(f.field.length) + " " + std::to_string(f.field.sign) + " " + std::to_string(f.field.flags) +
         " " + std::to_string(f.field.fill) + " start " + std::to_string(f.field.start_mode) + " [" +
         f.default_text + "] value [" + f.field.value + "]";
  }
  s += "\ntab";
  for (int16_t t : m.tab_order) s += " " + std::to_string(t);
  for (const MaskCaption& c : m.captions) {
    s += "\ncaption " + std::to_string(c.column) + " " + std::to_string(c.row) + " " + std::to_string(c.length) +
         " " + std::to_string(c.group) + "/" + std::to_string(c.index) + " [" + c.text + "]";
  }
  for (const MaskLabel& l : m.labels) {
    s += "\nlabel " + std::to_string(l.column) + " " + std::to_string(l.row) + " [" + l.text + "]";
  }
  return s;
}

std::optional<MaskLayout> read_in_parts(std::string_view text, const std::vector<size_t>& cuts) {
  MaskFileReader reader;
  size_t at = 0;
  for (size_t cut : cuts) {
    reader.feed(text.substr(at, cut - at));
    at = cut;
  }
  reader.feed(text.substr(at));
  return reader.finish();
}

std::optional<MaskLayout> read_whole(std::string_view text) { return read_in_parts(text, {}); }

std::optional<MaskLayout> read_byte_by_byte(std::string_view text) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
  return read_in_parts(text, cuts);
}

TEST(MaskFileReader, ReadsTheLayoutWithScreenCoordinates) {
  EXPECT_EQ(describe(read_whole(SAMPLE)),
            "keys 27\n"
            "rect 5 3 44 12 colours 14 1\n"
            "field 15 4 8 0 3 95 start 0 [Name] value []\n"
            "field 15 5 7 1 2 46 start 0 [+1234567] value []\n"
            "tab 2 1\n"
            "caption 6 4 8 -1/-1 [Name:]\n"
            "caption 6 5 3 7/1 [Alt]\n"
            "label 25 8 [Hinweis]");
}

// Every cut of the text into two parts, and into single bytes, reads as
// the whole does: for a good file, and for files refused at their end, in
// a line, or by a line too long only when its parts are put together.
TEST(MaskFileReader, PartsCutAnywhereReadAsTheWholeText) {
  std::string no_line_end = SAMPLE;
  no_line_end.pop_back();
  std::string long_last_line = SAMPLE;
  long_last_line.replace(long_last_line.size() - 8, 7, std::string(81, 'L'));
  std::string full_last_line = SAMPLE;
  full_last_line.replace(full_last_line.size() - 8, 7, std::string(80, 'L'));
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"the sample", SAMPLE, true},
      {"the last line without its line end", no_line_end, true},
      {"blank lines after the labels", SAMPLE + "\n \t\r\n" + std::string(200, ' ') + "\n", true},
      {"a line of 80 characters", full_last_line, true},
      {"a line of 81 characters", long_last_line, false},
      {"text after the labels", SAMPLE + "\n  x\n", false},
      {"the file ends in a caption", SAMPLE.substr(0, SAMPLE.find("Alternative")), false},
      {"a tab-order entry outside 1..F", std::string(SAMPLE).replace(SAMPLE.find("2\n1\n2\n1\n1\n8"), 1, "3"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = describe(read_whole(c.text));
    EXPECT_EQ(whole == "refused", !c.read) << whole;
    EXPECT_EQ(describe(read_byte_by_byte(c.text)), whole);
    for (size_t cut = 1; cut < c.text.size(); ++cut) {
      ASSERT_EQ(describe(read_in_parts(c.text, {cut})), whole) << "cut at " << cut;
    }
  }
}

// A broken line cannot be mended by what follows; the next file starts
// afresh, after a refused file and after a good one.
TEST(MaskFileReader, FailsForGoodAndStartsAfreshForTheNextFile) {
  MaskFileReader reader;
  reader.feed("1\n27\n5\n44\n3\n");
  EXPECT_FALSE(reader.failed());
  reader.feed("70000\n");
  EXPECT_TRUE(reader.failed());
  reader.feed(SAMPLE.substr(SAMPLE.find("14\n1\n2\n")));
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(describe(reader.finish()), "refused");

  EXPECT_FALSE(reader.failed());
  reader.feed(SAMPLE);
  const std::string first = describe(reader.finish());
  EXPECT_EQ(first, describe(read_whole(SAMPLE)));
  reader.feed("0\n0\n79\n0\n24\n7\n0\n0\n0\n0\n");
  EXPECT_EQ(describe(reader.finish()), "keys\nrect 0 0 79 24 colours 7 0\ntab");
  // A file with nothing in it ends before its first line.
  EXPECT_EQ(describe(reader.finish()), "refused");
}

}  // namespace
