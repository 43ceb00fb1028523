// Tool records: their text in the tool file, reading it back, validation,
// tool number keys and the MAX tool.
#include "common/tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "common/screen.h"
#include "common/testing.h"
#include "host/fault.h"
#include "host/testing.h"
#include "host/video.h"
#include "fault_sweep.h"
#include "screen_probe.h"
#include "testdir.h"

namespace cnc {
// Tools in failure messages.
void PrintTo(const ToolRecord& t, std::ostream* os) {
  *os << "{" << t.kind << " \"" << t.name << "\" " << t.radius_code << " " << t.first_length << " "
      << t.second_length << " " << t.second_radius << " " << t.first_radius << "}";
}
}  // namespace cnc

namespace {

using namespace cnc;
using testing_support::read_file;
using testing_support::TestDir;

// A tool given by its diameters, as the tool form shows it.
ToolRecord tool(int kind, const char* name, double first_length, double second_length,
                double first_diameter, double second_diameter) {
  ToolRecord t;
  t.kind = static_cast<int16_t>(kind);
  // Assigning from a C string ends the name at the first zero byte, so a name that holds one has
  // to be put into the record afterwards, as the "zero byte" case below does.
  t.name = name;
  t.first_length = first_length;
  t.second_length = second_length;
  // The record keeps radii while callers give diameters: 10 and 8 become 5 and 4. Halving a double
  // of this size is exact, so 6.8 becomes precisely the double nearest to 3.4 and can be compared
  // with == after reading back.
  t.first_radius = first_diameter / 2;
  t.second_radius = second_diameter / 2;
  // The code is worked out from the record, so this must come after both radii: 5 and 4 give code
  // 2, 2.5 and 2.5 give code 1. A test that changes a radius later keeps the old code.
  t.radius_code = tool_radius_code(t);
  return t;
}

// \x84 is a single byte of the name. The escape ends by itself because the following s is no
// hexadecimal digit; a letter from a to f there would be drawn into it.
const ToolRecord kEndMill = tool(3, "Schaftfr\x84ser D10", 72, 22, 10, 8);

std::string text_of(const ToolRecord& t) {
  std::string out;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so only
  // compile in functions returning void. After a failed write the caller compares whatever text is
  // left.
  EXPECT_EQ(tool_write(t, out), 0);
  return out;
}

// ---- the record text ----------------------------------------------------

TEST(ToolRecordText, WrittenAsNameAndSixNumbers) {
  // The two radii stand in the text in the reverse order of the tool form: second radius 4 first,
  // then first radius 5. Before them come kind 3, radius code 2 and the two lengths.
  EXPECT_EQ(text_of(kEndMill), "Schaftfr\x84ser D10\n3 2 72.000000 22.000000 4.000000 5.000000\n");
  // The zero tool's text carries code 0, although equal radii elsewhere in these tests give code
  // 1.
  EXPECT_EQ(text_of(tool_zero()), "Nullwerkzeug\n3 0 0.000000 0.000000 0.000000 0.000000\n");
  ToolRecord t = kEndMill;
  t.first_length = 12.5;
  t.second_length = 0.0005;
  // Six decimals are written, so 1e-7 comes out as 0.000000 and the 0.0000004 of the next value is
  // lost, while 0.0005 survives. Kind -1 is written as it stands: writing checks whether a record
  // reads back, not whether the tool is valid.
  t.second_radius = 1e-7;
  t.first_radius = 123456.0000004;
  t.kind = -1;
  EXPECT_EQ(text_of(t), "Schaftfr\x84ser D10\n-1 2 12.500000 0.000500 0.000000 123456.000000\n");
}

TEST(ToolRecordText, ReadsBackWhatWasWritten) {
  // The values have at most six decimals, so nothing is rounded away and exact equality can be
  // asked for. The names go from empty to 28 characters, the longest that the record text can
  // carry.
  const ToolRecord tools[] = {
      kEndMill,
      tool_zero(),
      tool(4, "Spiralbohrer D6,8", 109, 69, 6.8, 6.8),
      tool(3, std::string(28, 'N').c_str(), 999.999, 1, 200, 1),
      tool(3, "", 1, 1, 1, 1),
  };
  for (const ToolRecord& t : tools) {
    SCOPED_TRACE(t.name);
    // A fresh record for each tool, so a field that reading fails to set can't be hidden by the
    // value of the tool before.
    ToolRecord back;
    EXPECT_EQ(tool_read(back, text_of(t)), 0);
    EXPECT_EQ(back, t);
  }
}

TEST(ToolRecordText, RefusesWhatWouldNotReadBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    ToolRecord t;
  } cases[] = {
      {"29 characters", tool(3, std::string(29, 'N').c_str(), 72, 22, 10, 8)},
      {"line feed", tool(3, "two\nlines", 72, 22, 10, 8)},
      {"zero byte", [] {
         // The length 5 is given explicitly because "ab\0cd" taken as a C string would be just
         // "ab". The name is set on a finished copy, past the C string parameter of tool().
         ToolRecord t = kEndMill;
         t.name = std::string("ab\0cd", 5);
         return t;
       }()},
      {"not a number", tool(3, "n", nan, 22, 10, 8)},
      {"infinite", tool(3, "n", 72, 22, 10, inf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with text in it to show that a refused write empties the output, so a caller who
    // misses the result can't store an old record.
    std::string out = "stale";
    EXPECT_EQ(tool_write(c.t, out), TOOL_NOT_WRITABLE);
    EXPECT_EQ(out, "");
  }
}

// Reading takes a record as the file holds it, whatever it holds.
TEST(ToolRecordText, ReadingOddRecords) {
  ToolRecord start = kEndMill;  // what the record does not set stays
  struct Case {
    const char* what;
    std::string record;
    std::string name;
    int16_t kind, code;
    // The order of the numbers in the text, second radius before first: "4 1 1 2 3 4" is kind 4,
    // code 1, lengths 1 and 2, second radius 3, first radius 4. In the 16-bit case 70000 - 65536
    // gives 4464 and -65537 + 65536 gives -1.
    double first_length, second_length, second_radius, first_radius;
  } cases[] = {
      {"plain", "T\n4 1 1 2 3 4\n", "T", 4, 1, 1, 2, 3, 4},
      {"white space and signs", "T\n \t-3\r\n+2 1e2 .5 5. -0.25", "T", -3, 2, 100, 0.5, 5, -0.25},
      {"no line feed", "abc", "ab", 3, 2, 72, 22, 4, 5},
      {"empty line", "\n", "", 3, 2, 72, 22, 4, 5},
      {"stops at a word", "T\n4 x 1 1 1 1", "T", 4, 2, 72, 22, 4, 5},
      {"stops at nan", "T\n4 1 nan 1 1 1", "T", 4, 1, 72, 22, 4, 5},
      {"stops at inf", "T\n4 1 2 inf 1 1", "T", 4, 1, 2, 22, 4, 5},
      {"a point alone is no number", "T\n4 1 . 1 1 1", "T", 4, 1, 72, 22, 4, 5},
      {"out of range", "T\n4 1 1e999 1 1 1", "T", 4, 1, 72, 22, 4, 5},
      {"16-bit kind", "T\n70000 -65537 1 1 1 1", "T", 4464, -1, 1, 1, 1, 1},
      {"zero byte in the name", std::string("ab\0cd\n4 1 1 1 1 1", 17), "a", 4, 1, 1, 1, 1, 1},
      // fgets takes 29 characters: the last name character is lost, the
      // numbers still come (the line feed is white space).
      {"29 characters", std::string(29, 'N') + "\n4 1 1 2 3 4\n", std::string(28, 'N'), 4, 1, 1, 2, 3, 4},
      // One more, and the name's end is read as the numbers.
      {"30 characters", std::string(29, 'N') + "7\n4 1 1 2 3 4\n", std::string(28, 'N'), 7, 4, 1, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRecord t = start;
    // Reading returns 0 for broken records as well, so only the fields tell how far it came. In "4
    // x 1 1 1 1" the kind is taken, the x ends the numbers, and code 2 and the measures of the end
    // mill remain.
    EXPECT_EQ(tool_read(t, c.record), 0);
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.radius_code, c.code);
    EXPECT_EQ(t.first_length, c.first_length);
    EXPECT_EQ(t.second_length, c.second_length);
    EXPECT_EQ(t.second_radius, c.second_radius);
    EXPECT_EQ(t.first_radius, c.first_radius);
  }
  // An empty record differs from an empty line: "\n" empties the name, while no text at all leaves
  // even the name untouched.
  ToolRecord t = start;
  EXPECT_EQ(tool_read(t, ""), 0);
  EXPECT_EQ(t, start);
}

// ---- keys and validation ------------------------------------------------

TEST(ToolNumberKey, Normalises) {
  // A usable number becomes three digits, and digits before other characters count, so "12abc"
  // gives "012". Numbers outside 0 to 999 and text without a number give "001". "MAX" is kept only
  // when it matches exactly, in capitals and without a trailing blank.
  struct Case {
    const char* entered;
    const char* key;
  } cases[] = {
      {"42", "042"},  {"7", "007"},     {"007", "007"},  {"0", "000"},   {"999", "999"},
      {"-5", "001"},  {"1000", "001"},  {"", "001"},     {"   ", "001"}, {"  12", "012"},
      {"\t5", "005"}, {"+12", "012"},   {"12abc", "012"}, {"abc", "001"}, {"-0", "000"},
      {"MAX", "MAX"}, {"max", "001"},   {"MAX ", "001"}, {"99999999999999999999", "001"},
      {"65578", "001"},  // no 16-bit wrap to 42
  };
  for (const Case& c : cases) {
    std::string text = c.entered;
    // The key replaces the text in place, hence the copy of the case's text above.
    tool_number_key(text);
    EXPECT_EQ(text, c.key) << '"' << c.entered << '"';
  }
}

TEST(ToolValidate, FirstFailingCheckDecides) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Diameters 20 and 10, so radii 10 and 5. Most rows below change one measure of this tool, so
  // that only the check in question can fail.
  const ToolRecord ok = tool(3, "T", 100, 50, 20, 10);
  struct Case {
    const char* what;
    ToolRecord t;
    // Field number and message number. Rows with several faults fix the order: the kind comes
    // before everything, the second radius before the first and before the lengths, the first
    // length before the second. A range is checked before a comparison, so a second length of 1000
    // over a first of 100 gives 2/3 and not 2/9.
    ToolCheck check;
  } cases[] = {
      {"valid", ok, {0, 0}},
      {"kind 4", tool(4, "T", 100, 50, 20, 10), {0, 0}},
      {"equal lengths", tool(3, "T", 100, 100, 20, 10), {0, 0}},
      {"second length above the first", tool(3, "T", 100, 100.001, 20, 10), {2, 9}},
      {"smallest and largest diameter", tool(3, "T", 100, 50, 200, 1), {0, 0}},
      {"first diameter too large", tool(3, "T", 100, 50, 200.002, 10), {4, 5}},
      {"second diameter too large", tool(3, "T", 100, 50, 20, 200.002), {5, 6}},
      {"second diameter too small", tool(3, "T", 100, 50, 20, 0.998), {5, 6}},
      {"first diameter too small", tool(3, "T", 100, 50, 0.998, 0.998), {5, 6}},
      {"first length 1000", tool(3, "T", 1000, 50, 20, 10), {3, 4}},
      {"first length 999.999", tool(3, "T", 999.999, 50, 20, 10), {0, 0}},
      {"first length below 1", tool(3, "T", 0.999, 0.999, 20, 10), {3, 4}},
      {"second length below 1", tool(3, "T", 100, 0.999, 20, 10), {2, 3}},
      {"second length 1000", tool(3, "T", 100, 1000, 20, 10), {2, 3}},
      {"first radius below the second", tool(3, "T", 100, 50, 10, 20), {4, 10}},
      {"kind 5", tool(5, "T", 100, 50, 20, 10), {6, 7}},
      {"kind 0, everything wrong", tool(0, "T", 0, 0, 0, 0), {6, 7}},
      {"zero tool", tool_zero(), {5, 6}},
      {"second radius NaN", tool(3, "T", 100, 50, 20, nan), {5, 6}},
      {"first radius NaN", tool(3, "T", 100, 50, nan, 10), {4, 5}},
      {"first length NaN", tool(3, "T", nan, 50, 20, 10), {3, 4}},
      {"second length NaN", tool(3, "T", 100, nan, 20, 10), {2, 3}},
  };
  for (const Case& c : cases) {
    // Comparisons with NaN are false, so a check that only asks "too small or too large?" would
    // let it pass. The NaN rows demand that it is refused with the same field and message as a
    // value out of range.
    const ToolCheck got = tool_validate(c.t);
    EXPECT_EQ(got, c.check) << c.what << ": got " << got.field << "/" << got.message;
  }
}

TEST(ToolRadiusCode, EqualWithinAThousandth) {
  EXPECT_EQ(tool(3, "T", 1, 1, 10, 10).radius_code, 1);
  EXPECT_EQ(tool(3, "T", 1, 1, 10, 10.001).radius_code, 1);  // radii 0.0005 apart
  EXPECT_EQ(tool(3, "T", 1, 1, 10.001, 10).radius_code, 1);
  // Here the radii are 5 and 5.005, five thousandths apart, so they count as different. The two
  // lines above have the same gap with either radius the larger, so the sign of the difference
  // must not matter.
  EXPECT_EQ(tool(3, "T", 1, 1, 10, 10.01).radius_code, 2);
  EXPECT_EQ(tool(3, "T", 1, 1, 20, 10).radius_code, 2);
}

// ---- the tool file --------------------------------------------------------

class ToolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the file is created, so a fault left armed elsewhere can't strike the set-up.
    // If the creation fails, the ASSERT below keeps gtest from running the test body with a null
    // file.
    host::fault_clear();
    file_.reset(record_file_create(TOOL_FILE_NAME));
    ASSERT_TRUE(file_);
  }
  // Runs after a failed ASSERT too, so a test that stops between arming a fault and clearing it
  // does not pass the fault on.
  void TearDown() override { host::fault_clear(); }

  ToolRecord get(const char* key) {
    ToolRecord t;
    EXPECT_EQ(tool_get(file_.get(), key, t), RECORD_OK) << key;
    return t;
  }

  // Declared before file_ and so destroyed after it: the file is closed while its directory object
  // still exists. Keep this order.
  TestDir dir_;
  RecordFileHandle file_;
};

TEST_F(ToolFileTest, OnlyValidToolsAreStoredUnderToolNumbers) {
  ToolRecord bad = kEndMill;
  bad.first_length = 1000;
  EXPECT_EQ(tool_put(file_.get(), "005", bad), TOOL_INVALID);
  // The measures are valid here and only the name is too long for the record text, which has its
  // own result code. Neither refused tool may leave a record behind, as the count of 0 shows.
  EXPECT_EQ(tool_put(file_.get(), "005", tool(3, std::string(29, 'x').c_str(), 72, 22, 10, 8)),
            TOOL_NOT_WRITABLE);
  EXPECT_EQ(record_file_count(file_.get()), 0);
  // The zero and MAX tools are the tool book's own and not checked.
  EXPECT_EQ(tool_put(file_.get(), TOOL_ZERO_KEY, tool_zero()), RECORD_OK);
  EXPECT_EQ(tool_put(file_.get(), TOOL_MAX_KEY, tool_max_start()), RECORD_OK);
  EXPECT_EQ(tool_put(file_.get(), "005", kEndMill), RECORD_OK);
  EXPECT_EQ(tool_put(file_.get(), "005", kEndMill), RECORD_KEY_EXISTS);
  // A refused replacement must leave the stored tool whole, which reading "005" back confirms.
  EXPECT_EQ(tool_replace(file_.get(), "005", bad), TOOL_INVALID);
  EXPECT_EQ(get("005"), kEndMill);
  ToolRecord changed = kEndMill;
  changed.name = "changed";
  EXPECT_EQ(tool_replace(file_.get(), "005", changed), RECORD_OK);
  EXPECT_EQ(get("005"), changed);
  EXPECT_EQ(get(TOOL_ZERO_KEY), tool_zero());
  ToolRecord none;
  EXPECT_EQ(tool_get(file_.get(), "006", none), RECORD_NOT_FOUND);
}

TEST_F(ToolFileTest, MaxToolHoldsTheMaxima) {
  ASSERT_EQ(tool_put(file_.get(), TOOL_ZERO_KEY, tool_zero()), RECORD_OK);
  // With no MAX tool in the file yet, the update creates it. The zero tool raises nothing, so the
  // result equals the starting record.
  ASSERT_EQ(tool_update_max(file_.get()), RECORD_OK);
  EXPECT_EQ(get(TOOL_MAX_KEY), tool_max_start());
  ASSERT_EQ(tool_put(file_.get(), "001", tool(3, "A", 72, 22, 10, 8)), RECORD_OK);
  // Second length equal to its first length: does not count.
  ASSERT_EQ(tool_put(file_.get(), "002", tool(4, "B", 60, 60, 6, 6)), RECORD_OK);
  ASSERT_EQ(tool_put(file_.get(), "101", tool(4, "C", 150, 30, 12, 12)), RECORD_OK);
  ASSERT_EQ(tool_update_max(file_.get()), RECORD_OK);
  // Only the four measures differ from the starting record. Tool 101 gives the lengths 150 and 30
  // and both radii 6; the 60 of tool 002 would be the largest second length but does not count.
  // The radius code stays as it started, although the radii are equal.
  ToolRecord expected = tool_max_start();
  expected.first_length = 150;
  expected.second_length = 30;
  expected.first_radius = 6;
  expected.second_radius = 6;
  EXPECT_EQ(get(TOOL_MAX_KEY), expected);
  // After a deletion the maxima come from the remaining tools.
  ASSERT_EQ(record_file_delete(file_.get(), "101"), RECORD_OK);
  ASSERT_EQ(tool_update_max(file_.get()), RECORD_OK);
  // Without tool 101 the lengths 72 and 22 and the radii 5 and 4 all come from tool 001, for tool
  // 002 has first length 60 and radii of 3. The maxima must be able to fall, not just rise.
  expected.first_length = 72;
  expected.second_length = 22;
  expected.first_radius = 5;
  expected.second_radius = 4;
  EXPECT_EQ(get(TOOL_MAX_KEY), expected);
  // The zero tool, 001, 002 and MAX: repeated updates replace the MAX record and don't add
  // another. It is found at the last index because letters sort after digits.
  EXPECT_EQ(record_file_count(file_.get()), 4);
  std::string last;
  ASSERT_EQ(record_file_key_at(file_.get(), 3, last), RECORD_OK);
  EXPECT_EQ(last, TOOL_MAX_KEY);
}

TEST_F(ToolFileTest, MaxToolThatCannotBeStoredIsReported) {
  host::video_reset();
  screen_reset();
  ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
  ASSERT_EQ(tool_put(file_.get(), "001", kEndMill), RECORD_OK);
  ASSERT_EQ(tool_update_max(file_.get()), RECORD_OK);
  const ToolRecord old_max = get(TOOL_MAX_KEY);
  // tool_put leaves the MAX tool alone, so the first length 300 is still missing from it and the
  // update below has something to write. The very first write then fails.
  ASSERT_EQ(tool_put(file_.get(), "002", tool(3, "long", 300, 22, 10, 8)), RECORD_OK);
  host::fault_at(host::FaultOp::write, 1);
  EXPECT_EQ(tool_update_max(file_.get()), RECORD_INDEX_ERROR);
  host::fault_clear();
  // The whole row is compared: 10 blanks, the 43 characters of the message and 27 blanks make the
  // 80 columns.
  EXPECT_EQ(testing_support::screen_text(22, 0, 79), std::string(10, ' ') + TOOL_MAX_FAILED_TEXT + std::string(80 - 10 - 43, ' '));
  // The old MAX tool is still there, whole.
  EXPECT_EQ(get(TOOL_MAX_KEY), old_max);
  screen_close(0);
  screen_reset();
}

// What a small program needs to build a tool file: create, the zero tool,
// tools, the MAX tool, close, pack. The result byte for byte.
TEST_F(ToolFileTest, BuildingAToolFile) {
  // The tools go in out of key order, 002 before 000 and 001, while the bytes expected below have
  // both records and index in key order.
  ASSERT_EQ(tool_put(file_.get(), "002", tool(4, "Bohrer", 86, 52, 5, 5)), RECORD_OK);
  ASSERT_EQ(tool_put(file_.get(), TOOL_ZERO_KEY, tool_zero()), RECORD_OK);
  ASSERT_EQ(tool_put(file_.get(), "001", tool(3, "Fr\x84ser", 72, 22, 10, 8)), RECORD_OK);
  ASSERT_EQ(tool_update_max(file_.get()), RECORD_OK);
  // Closed first, since packing works on the file by its name.
  file_.reset();
  ASSERT_EQ(record_file_pack(TOOL_FILE_NAME), RECORD_OK);

  const std::string records[] = {
      "Nullwerkzeug\n3 0 0.000000 0.000000 0.000000 0.000000\n",
      "Fr\x84ser\n3 2 72.000000 22.000000 4.000000 5.000000\n",
      "Bohrer\n4 1 86.000000 52.000000 2.500000 2.500000\n",
      "MAX-Werkzeug\n3 0 86.000000 52.000000 4.000000 5.000000\n",
  };
  const char* keys[] = {"000", "001", "002", "MAX"};
  // Lowest byte first, whatever the byte order of the machine: 0x0108 becomes 08 01 00 00.
  auto le32 = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string data, index;
  // The records start after a header of 8 bytes. The first one is 53 bytes long, so the second
  // starts at 61.
  uint32_t at = 8;
  for (int i = 0; i < 4; ++i) {
    data += records[i];
    std::string key = keys[i];
    // An index entry is the key filled with zero bytes to 21, then position and length of the
    // record in 4 bytes each, 29 bytes in all.
    key.resize(21, '\0');
    index += key + le32(at) + le32(static_cast<uint32_t>(records[i].size()));
    at += static_cast<uint32_t>(records[i].size());
  }
  // After the loop, at points behind the last record, where the index begins, and the file opens
  // with that position. The length 4 is needed because the literal starts with a zero byte and
  // would otherwise give an empty string.
  const std::string expected = le32(at) + std::string("\0\0\x04\0", 4) + data + index;
  EXPECT_EQ(read_file(TOOL_FILE_NAME), expected);
}

// ---- a tool and the MAX tool in one change --------------------------------

using Tools = std::map<std::string, ToolRecord>;

// The MAX tool these records call for (the MAX record itself aside).
ToolRecord max_over(const Tools& tools) {
  // A second calculation of the maxima to hold the library against. Starting from the library's
  // own starting record brings along the name, kind and code, which the tools don't influence.
  ToolRecord m = tool_max_start();
  for (const auto& [key, t] : tools) {
    // Counting the old MAX record would keep its values alive for good, and a deleted tool could
    // never lower them.
    if (key == TOOL_MAX_KEY) continue;
    m.first_length = std::max(m.first_length, t.first_length);
    if (t.second_length < t.first_length) m.second_length = std::max(m.second_length, t.second_length);
    m.first_radius = std::max(m.first_radius, t.first_radius);
    m.second_radius = std::max(m.second_radius, t.second_radius);
  }
  return m;
}

Tools tools_in(RecordFile* f) {
  Tools out;
  std::string key;
  // Goes up the index until no key is found, so the number of records need not be known. The
  // record is declared inside the loop, so a failed read can't repeat the tool before.
  for (int i = 0; record_file_key_at(f, i, key) == RECORD_OK; ++i) {
    ToolRecord t;
    EXPECT_EQ(tool_get(f, key, t), RECORD_OK) << key;
    out[key] = t;
  }
  return out;
}

Tools tools_in(const std::string& path) {
  RecordFileHandle f(record_file_open(path));
  EXPECT_TRUE(f) << path;
  // A file that can't be opened gives an empty map, so the caller's comparison fails with a
  // message and no null handle is used.
  return f ? tools_in(f.get()) : Tools{};
}

// The zero tool, these tools and their MAX tool.
Tools with_max(Tools tools) {
  tools[TOOL_ZERO_KEY] = tool_zero();
  // max_over passes the MAX entry by, so a MAX tool already in the map has no influence on the new
  // one. The map was passed by value, and the caller's tools stay without these two.
  tools[TOOL_MAX_KEY] = max_over(tools);
  return tools;
}

// The maxima come from different tools: the lengths 80 and 40 from 002, the radii 25 and 11 from
// 005. Taking out one tool therefore moves some of the maxima and leaves the others.
const Tools kStandard = {
    {"001", tool(3, "FRAESER A", 50, 20, 10, 10)},
    {"002", tool(4, "BOHRER B", 80, 40, 8, 8)},
    {"005", tool(3, "MESSERKOPF C", 60, 10, 50, 22)},
};

void make_tool_file(RecordFile* f, const Tools& tools) {
  for (const auto& [key, t] : with_max(tools)) ASSERT_EQ(tool_put(f, key, t), RECORD_OK) << key;
}

TEST_F(ToolFileTest, StoreAndDeleteKeepTheMaxToolInStep) {
  make_tool_file(file_.get(), kStandard);
  Tools model = kStandard;
  struct Step {
    const char* what;
    std::function<int()> run;
    int result;
    std::function<void(Tools&)> change;  // what a step that goes through does
  };
  const ToolRecord longer = tool(3, "LANG", 300, 30, 12, 12);
  ToolRecord wider = kStandard.at("001");
  // Radius 60 is a diameter of 120, within the allowed 200 and above the 25 of tool 005, so the
  // first radius of the MAX tool has to follow it up and, once the tool is deleted, back to 25.
  wider.first_radius = 60;
  // The steps build on one another: 030 must be added before it can be deleted, and deleted before
  // the second deletion can find nothing. A step without a change function is one that must fail.
  const Step steps[] = {
      {"add a longer tool", [&] { return tool_store(file_.get(), "030", longer, ToolStore::add); }, RECORD_OK,
       [&](Tools& m) { m["030"] = longer; }},
      {"add a number in the file", [&] { return tool_store(file_.get(), "001", longer, ToolStore::add); },
       RECORD_KEY_EXISTS, nullptr},
      {"change a tool to the widest", [&] { return tool_store(file_.get(), "001", wider, ToolStore::change); },
       RECORD_OK, [&](Tools& m) { m["001"] = wider; }},
      {"change a number not in the file",
       [&] { return tool_store(file_.get(), "004", wider, ToolStore::change); }, RECORD_NOT_FOUND, nullptr},
      {"add an invalid tool",
       [&] { return tool_store(file_.get(), "004", tool(3, "X", 1000, 20, 10, 10), ToolStore::add); },
       TOOL_INVALID, nullptr},
      {"add a name that does not read back",
       [&] { return tool_store(file_.get(), "004", tool(3, std::string(29, 'N').c_str(), 50, 20, 10, 10), ToolStore::add); },
       TOOL_NOT_WRITABLE, nullptr},
      {"store the zero tool", [&] { return tool_store(file_.get(), TOOL_ZERO_KEY, longer, ToolStore::change); },
       TOOL_RESERVED_KEY, nullptr},
      {"store the MAX tool", [&] { return tool_store(file_.get(), TOOL_MAX_KEY, longer, ToolStore::add); },
       TOOL_RESERVED_KEY, nullptr},
      {"delete the longest", [&] { return tool_delete(file_.get(), "030"); }, RECORD_OK,
       [&](Tools& m) { m.erase("030"); }},
      {"delete it again", [&] { return tool_delete(file_.get(), "030"); }, RECORD_NOT_FOUND, nullptr},
      {"delete the MAX tool", [&] { return tool_delete(file_.get(), TOOL_MAX_KEY); }, TOOL_RESERVED_KEY, nullptr},
      {"delete the widest", [&] { return tool_delete(file_.get(), "001"); }, RECORD_OK,
       [&](Tools& m) { m.erase("001"); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string before = read_file(TOOL_FILE_NAME);
    EXPECT_EQ(s.run(), s.result);
    if (s.change) {
      s.change(model);
    } else {
      // Compares the bytes and not just the tools, so a refused step may not even leave a deleted
      // entry or rewrite the same record.
      EXPECT_EQ(read_file(TOOL_FILE_NAME), before) << "nothing written";
    }
    // Compared after refused steps too: the tools and the MAX tool must still be those of the
    // model.
    EXPECT_EQ(tools_in(file_.get()), with_max(model));
  }
}

// Every write and flush of the change failing in turn, and the machine
// stopping at each: the file holds the old tool with the old MAX tool or
// the new ones, and a failure is reported exactly when the old stayed.
TEST_F(ToolFileTest, StoreAndDeleteAreOneCommit) {
  make_tool_file(file_.get(), kStandard);
  // Closed because each run of the sweep opens the file for itself and the starting bytes are
  // written over it by name.
  file_.reset();
  const std::string start = read_file(TOOL_FILE_NAME);
  struct Case {
    const char* what;
    std::function<int(RecordFile*)> change;
    Tools after;
  };
  Tools added = kStandard, changed = kStandard, deleted = kStandard;
  added["030"] = tool(3, "LANG", 300, 30, 12, 12);
  changed["005"].first_radius = 60;
  // Tool 005 holds both largest radii, so its deletion must lower the MAX tool in the same commit,
  // from 25 and 11 to 5 and 5.
  deleted.erase("005");
  const Case cases[] = {
      {"add", [&](RecordFile* f) { return tool_store(f, "030", added.at("030"), ToolStore::add); }, added},
      {"change", [&](RecordFile* f) { return tool_store(f, "005", changed.at("005"), ToolStore::change); }, changed},
      {"delete", [](RecordFile* f) { return tool_delete(f, "005"); }, deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tools old_tools = with_max(kStandard), new_tools = with_max(c.after);
    testing_support::FaultSweep sweep;
    sweep.prepare = [&] { testing_support::write_file(TOOL_FILE_NAME, start); };
    sweep.run = [&](const std::function<void()>& arm) {
      RecordFileHandle f(record_file_open(TOOL_FILE_NAME));
      if (!f) return -1;
      // Armed only after the file is open, so the faults strike the writes and flushes of the
      // change and not those of opening.
      arm();
      return c.change(f.get());
    };
    sweep.check = [&](const testing_support::FaultStep&, int result, bool ran_through) {
      const Tools now = tools_in(TOOL_FILE_NAME);
      if (result == RECORD_OK || ran_through) {
        EXPECT_EQ(now, new_tools);
      } else if (result > 0) {
        EXPECT_EQ(now, old_tools) << "failed with " << result;
      } else {
        // With no clear answer from the run, either state is right, but not a mixture such as the
        // new tool beside the old MAX tool.
        EXPECT_TRUE(now == old_tools || now == new_tools) << "a half change";
      }
    };
    const std::vector<int> calls = testing_support::sweep_faults(sweep, {host::FaultOp::write, host::FaultOp::flush});
    // The counts come in the order of the operations passed in, writes and then flushes. They
    // guard against a sweep that finds nothing to fail and so passes without testing anything.
    EXPECT_GE(calls[0], 3);
    EXPECT_GE(calls[1], 2);
  }
}

// A tool file of two thousand tools: a long session of changes, each of
// which leaves two deleted entries (the old tool and the old MAX tool),
// goes on when the 16-bit index fills up.
TEST_F(ToolFileTest, TwoThousandToolsTakeChangesAllSessionLong) {
  Tools model;
  for (int i = 1; i <= 2000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%04d", i);
    // First lengths run from 50 to 149 and first diameters from 10 to 16, so these are valid tools
    // and the largest first length starts at 149.
    model[key] = tool(3 + i % 2, key, 50 + i % 100, 20, 10 + i % 7, 8);
  }
  {
    // Made through the library in one change: far quicker than 2,000.
    ASSERT_EQ(record_file_change(file_.get(), [&](RecordChange& c) {
                for (const auto& [key, t] : with_max(model)) {
                  const int r = record_change_put(c, key, [&](std::string& out) { return tool_write(t, out); });
                  if (r != RECORD_OK) return r;
                }
                return RECORD_OK;
              }),
              RECORD_OK);
  }
  // With index entries of 29 bytes, 2,002 records take 58,058 bytes. Two more entries a round pass
  // 65,535 in round 129, so 300 rounds go well beyond the point where the index is full.
  for (int round = 0; round < 300; ++round) {
    char key[8];
    // 13 and 2000 have no common factor, so the 300 rounds reach 300 different tools scattered
    // over the file: 0001, 0014, 0027 and so on.
    std::snprintf(key, sizeof key, "%04d", 1 + (round * 13) % 2000);
    ToolRecord t = model.at(key);
    // From round 50 on the new length is above 149 and grows each round, so the MAX tool has to be
    // rewritten again and again.
    t.first_length = 100 + round % 500;
    ASSERT_EQ(tool_store(file_.get(), key, t, ToolStore::change), RECORD_OK) << "round " << round;
    model[key] = t;
  }
  EXPECT_EQ(tools_in(file_.get()), with_max(model));
}

// Two programs adding tools to one file at once, and a third that reads
// the whole file as one change again and again: every tool is kept, and
// the reader always finds the MAX tool that its tools call for.
TEST_F(ToolFileTest, TwoProgramsAddingToolsAtOnce) {
  make_tool_file(file_.get(), {});
  // Closed before the fork, so that each child opens the file for itself and shares no handle with
  // the others.
  file_.reset();
  auto tool_number = [](int i) {
    char key[8];
    std::snprintf(key, sizeof key, "%03d", i);
    return std::string(key);
  };
  // Valid for each number used: first lengths from 11 to 209, first diameters from 1 to 190 and
  // never below the second diameter of 1.
  auto tool_of = [](int i) { return tool(3, "T", 10 + i % 900, 5, 1 + i % 190, 1); };
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int role = 0; role < 3; ++role) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child must give up its copy of the write end, or the read below would never see the
      // end of the pipe. The children wait there until the parent closes its own copy, so they
      // start together.
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(3);
      RecordFileHandle f(record_file_open(TOOL_FILE_NAME));
      if (!f) _exit(2);
      bool ok = true;
      if (role < 2) {
        // Role 0 takes the odd numbers and role 1 the even ones, so no number is added twice and a
        // refused add is a real failure.
        for (int i = 1 + role; i < 200; i += 2) {
          if (tool_store(f.get(), tool_number(i), tool_of(i), ToolStore::add) != RECORD_OK) ok = false;
        }
      } else {
        for (int n = 0; n < 60; ++n) {
          // Reading inside one change gives the tools and the MAX tool of a single moment. With
          // separate reads a writer could commit in between and the two would rightly disagree.
          const int r = record_file_change(f.get(), [&](RecordChange& c) {
            Tools seen;
            std::string key;
            for (int i = 0; record_change_key_at(c, i, key) == RECORD_OK; ++i) {
              ToolRecord t;
              record_change_get(c, key, [&](std::string_view rec) { return tool_read(t, rec); });
              seen[key] = t;
            }
            return seen.count(TOOL_MAX_KEY) && seen.at(TOOL_MAX_KEY) == max_over(seen) ? RECORD_OK : 1;
          });
          if (r != RECORD_OK) ok = false;
          usleep(1000);
        }
      }
      // Leaves at once, without the destructors and exit handlers that belong to the parent's test
      // run.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  // Closing the last write end starts the children, so it has to come before waiting for them; the
  // other way round both sides would wait for ever.
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 1 means a failed add or a MAX tool that didn't fit, 2 a file that could not be
    // opened, 3 a start signal that went wrong.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Tools expected;
  for (int i = 1; i < 200; ++i) expected[tool_number(i)] = tool_of(i);
  EXPECT_EQ(tools_in(TOOL_FILE_NAME), with_max(expected));
}

}  // namespace
