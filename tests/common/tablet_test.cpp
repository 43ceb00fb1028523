// The tablet's pure parts: report assembly, the decoder, the table reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/key_codes.h"
#include "common/tablet_decoder.h"
#include "common/tablet_models.h"
#include "common/tablet_report.h"
#include "common/tablet_table.h"
#include "library_state.h"
#include "testdir.h"

namespace {

using cnc::TabletDecoded;
using cnc::TabletDecoder;
using cnc::TabletField;
using cnc::TabletReference;
using cnc::TabletReport;
using cnc::TabletReportAssembler;
using testing_support::TestDir;
using testing_support::write_file;

// ---- report assembly -------------------------------------------------------

std::vector<TabletReport> assemble(TabletReportAssembler& a, const std::vector<uint8_t>& bytes) {
  std::vector<TabletReport> out;
  for (uint8_t b : bytes) {
    // feed gives a value on the byte that completes a report and nothing on the others, so dropped
    // reports leave no gap in the result.
    if (auto r = a.feed(b)) out.push_back(*r);
  }
  return out;
}

// A report is a status byte and two coordinates, low part first: 0x05, 0x02 in 7-bit form is 2 *
// 128 + 5 = 261. A byte with the sync bit starts a report wherever it comes, which is how the
// stream recovers from a lost byte. Coordinate bytes are not masked: in 6-bit form 0x80, 0x01
// gives 64 + 128 = 192.
TEST(TabletReports, Assembly) {
  struct Case {
    const char* what;
    uint8_t sync;
    int bits;
    std::vector<uint8_t> bytes;
    std::vector<TabletReport> reports;
  };
  const Case cases[] = {
      {"7-bit report", 0x80, 7, {0x81, 0x05, 0x02, 0x7F, 0x01}, {{0x81, 2 * 128 + 5, 1 * 128 + 127}}},
      {"6-bit report", 0x40, 6, {0x44, 0x3F, 0x01, 0x00, 0x3F}, {{0x44, 64 + 63, 63 * 64}}},
      {"largest 7-bit position", 0x80, 7, {0x80, 0x7F, 0x7F, 0x7F, 0x7F}, {{0x80, 16383, 16383}}},
      {"bytes before a status byte are skipped", 0x80, 7,
       {0x01, 0x02, 0x7F, 0x81, 1, 2, 3, 4}, {{0x81, 2 * 128 + 1, 4 * 128 + 3}}},
      {"a status byte inside a report starts a new one", 0x80, 7,
       {0x81, 1, 2, 0x80, 5, 6, 7, 8}, {{0x80, 6 * 128 + 5, 8 * 128 + 7}}},
      {"a lost byte drops its report, not the next", 0x40, 6,
       {0x44, 1, 2, 3, 0x45, 9, 0, 8, 0}, {{0x45, 9, 8}}},
      {"two reports back to back", 0x40, 6,
       {0x40, 1, 0, 2, 0, 0x44, 3, 0, 4, 0}, {{0x40, 1, 2}, {0x44, 3, 4}}},
      {"a 6-bit byte with bit 7 but no sync bit is a coordinate", 0x40, 6,
       {0x40, 0x80, 0x01, 0x00, 0x00}, {{0x40, 64 + 0x80, 0}}},
  };
  for (const Case& c : cases) {
    TabletReportAssembler a(c.sync, c.bits);
    EXPECT_EQ(assemble(a, c.bytes), c.reports) << c.what;
    // Each stream ends on a complete report, so nothing may be left waiting for a next byte.
    EXPECT_EQ(a.pending(), 0) << c.what;
  }
}

// pending() counts the status byte too, hence 2 after one coordinate byte. After clear() the rest
// of the old report must not be taken for the start of a new one.
TEST(TabletReports, ByteByByteKeepsWhatIsBegun) {
  TabletReportAssembler a(0x80, 7);
  EXPECT_FALSE(a.feed(0x81));
  EXPECT_FALSE(a.feed(1));
  EXPECT_EQ(a.pending(), 2);
  a.clear();
  EXPECT_FALSE(a.feed(2));  // without a status byte: skipped
  EXPECT_EQ(a.pending(), 0);
}

// ---- the decoder -----------------------------------------------------------

// The decoding of a model.
cnc::TabletDecoding decoding_of(int driver) { return cnc::tablet_model(driver)->decoding; }

// A report of the first two models: status 0x80 + button; 0x40 out of proximity.
TabletReport summa(int16_t x, int16_t y, bool pressed = true, bool near = true) {
  // Pressed and near gives 0x81, neither of them 0xC0: the proximity bit is set when the tablet
  // has lost the pointer.
  return {static_cast<uint8_t>(0x80 | (pressed ? 0x01 : 0) | (near ? 0 : 0x40)), x, y};
}
// A report of the HP and Videograph tablets: button 0x04, 0x01 out of proximity.
TabletReport hp(int16_t x, int16_t y, bool pressed = true, bool near = true) {
  return {static_cast<uint8_t>(0x40 | (pressed ? 0x04 : 0) | (near ? 0 : 0x01)), x, y};
}

// Takes the code second, as a table line has it, while TabletField keeps it last.
TabletField field(char kind, uint16_t code, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return TabletField{kind, x1, y1, x2, y2, code};
}

// Fields used below: a digit, an overlapping one, a repeating one, the
// shift, a shifted cursor field and one whose key has no shifted code.
std::vector<TabletField> sheet() {
  // The order matters, because the first field that contains a point wins: 60, 60 lies in both '1'
  // and '2' and gives '1'. The others lie side by side, so a test can aim at one kind by x alone.
  return {field('k', '1', 0, 0, 99, 99),         field('k', '2', 50, 50, 199, 199),
          field('r', cnc::KEY_DOWN, 200, 0, 299, 99), field('s', 0, 300, 0, 399, 99),
          field('p', cnc::KEY_UP, 400, 0, 499, 99),   field('p', 'A', 500, 0, 599, 99)};
}

// The same decoder sees all the reports, so shift, repeat delay and streaming carry over from one
// to the next. Commands are dropped here; StreamAndPointCommands compares them.
std::vector<uint16_t> keys_of(TabletDecoder& d, const std::vector<TabletReport>& reports) {
  std::vector<uint16_t> keys;
  for (const TabletReport& r : reports) keys.push_back(d.decode(r).key);
  return keys;
}

// Bit 1 stands for proximity and bit 2 for the button, so pressed and near is 3. State and counter
// move on with each report, even when it is out of proximity or meets no field.
TEST(TabletDecoder, StateOfEveryReport) {
  struct Case {
    TabletReport report;
    uint8_t bits;
  };
  const Case cases[] = {{summa(10, 20, true, true), 3},
                        {summa(10, 20, false, true), 1},
                        {summa(10, 20, true, false), 2},
                        {summa(10, 20, false, false), 0}};
  TabletDecoder d(decoding_of(1), {});  // no fields: the state only
  uint16_t n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(d.decode(c.report), TabletDecoded{});
    ++n;
    EXPECT_EQ(d.state(), (cnc::TabletState{10, 20, c.bits, n}));
  }
}

// Pressing the shift field gives no key. The shift lasts through its own release until the next
// press: a 'p' field then gives its shifted code, 206 for KEY_UP, or nothing if it has none, while
// an ordinary field or a press off the fields clears it. A new decoder for each case keeps a shift
// from leaking into the next.
TEST(TabletDecoder, FieldsGiveTheirKeys) {
  struct Case {
    const char* what;
    std::vector<TabletReport> reports;
    std::vector<uint16_t> keys;
  };
  const Case cases[] = {
      {"a field gives its key on every report", {summa(5, 5), summa(5, 5)}, {'1', '1'}},
      {"corners count", {summa(0, 0), summa(99, 99), summa(0, 99)}, {'1', '1', '1'}},
      {"overlapping fields: the earlier one wins", {summa(60, 60), summa(150, 150)}, {'1', '2'}},
      {"no field there", {summa(1000, 1000)}, {0}},
      {"not pressed", {summa(5, 5, false)}, {0}},
      {"out of proximity", {summa(5, 5, true, false)}, {0}},
      {"shift then a 'p' cursor field gives the shifted code", {summa(350, 50), summa(450, 50)}, {0, 206}},
      {"released and pressed again: the plain code",
       {summa(350, 50), summa(450, 50), summa(450, 50, false), summa(450, 50)}, {0, 206, 0, cnc::KEY_UP}},
      {"shift then an ordinary field: its key, and the shift goes",
       {summa(350, 50), summa(5, 5), summa(450, 50, false), summa(450, 50)}, {0, '1', 0, cnc::KEY_UP}},
      {"the shift outlives a release after it", {summa(350, 50), summa(350, 50, false), summa(450, 50)},
       {0, 0, 206}},
      {"a 'p' field without a shifted code gives nothing when shifted", {summa(350, 50), summa(550, 50)},
       {0, 0}},
      {"pressing off the fields clears the shift", {summa(350, 50), summa(1000, 1000), summa(450, 50)},
       {0, 0, cnc::KEY_UP}},
  };
  for (const Case& c : cases) {
    TabletDecoder d(decoding_of(2), sheet());
    EXPECT_EQ(keys_of(d, c.reports), c.keys) << c.what;
  }
}

// The shifted codes follow no fixed offset: 10 goes to 209, 199 higher, but 15 to 207, 192 higher.
// Each pair is therefore checked by itself, with a shift field at x 0 to 9 and the cursor field
// beside it.
TEST(TabletDecoder, ShiftedCursorCodes) {
  const std::pair<uint16_t, uint16_t> cases[] = {{10, 209}, {15, 207}, {19, 210},
                                                 {28, 206}, {30, 211}, {31, 208}};
  for (auto [plain, shifted] : cases) {
    TabletDecoder d(decoding_of(2), {field('s', 0, 0, 0, 9, 9), field('p', plain, 10, 0, 19, 9)});
    EXPECT_EQ(keys_of(d, {summa(5, 5), summa(15, 5)}), (std::vector<uint16_t>{0, shifted})) << plain;
  }
}

// With a delay, reports 2 to 10 are held back, so the key comes on reports 1, 11 and 12. The delay
// counts reports, not time.
TEST(TabletDecoder, RepeatDelayPerModel) {
  // Holding the button on an 'r' field: the first report gives the key,
  // then the model's delay holds it back, then every report gives it.
  struct Case {
    int driver;
    std::vector<uint16_t> keys;  // of reports 1..12
  };
  const uint16_t K = cnc::KEY_DOWN;
  const Case cases[] = {
      {1, {K, 0, 0, 0, 0, 0, 0, 0, 0, 0, K, K}},
      {2, {K, K, K, K, K, K, K, K, K, K, K, K}},
      {3, {K, 0, 0, 0, 0, 0, 0, 0, 0, 0, K, K}},
      {4, {K, K, K, K, K, K, K, K, K, K, K, K}},
  };
  for (const Case& c : cases) {
    TabletDecoder d(decoding_of(c.driver), sheet());
    // The status bits must suit the driver: 0x81 from summa() does not have the button bit 0x04
    // that drivers 3 and 4 look for.
    bool six_bit = c.driver >= 3;
    std::vector<TabletReport> held(12, six_bit ? hp(250, 50) : summa(250, 50));
    EXPECT_EQ(keys_of(d, held), c.keys) << "driver " << c.driver;
    // Streaming is on whether or not the model delays the repeat.
    EXPECT_TRUE(d.streaming());
  }
}

// A command comes out when the mode changes, not on each report: the second held report and the
// second release carry none. Release, loss of proximity and a press elsewhere all end streaming.
// When streaming ends on an ordinary field, driver 1 gives the key along with 'B', while driver 3
// gives 'P' alone and the key on the next report.
TEST(TabletDecoder, StreamAndPointCommands) {
  struct Case {
    const char* what;
    int driver;
    std::vector<TabletReport> reports;
    std::vector<TabletDecoded> out;
  };
  using D = TabletDecoded;
  const uint16_t K = cnc::KEY_DOWN;
  const Case cases[] = {
      {"a repeating field switches to streaming, a release back", 2,
       {summa(250, 50), summa(250, 50), summa(250, 50, false), summa(250, 50, false)},
       {D{K, 0x40}, D{K, {}}, D{0, 'B'}, D{0, {}}}},
      {"leaving for an ordinary field switches back and gives its key", 1,
       {summa(250, 50), summa(5, 5)}, {D{K, 0x40}, D{'1', 'B'}}},
      {"the HP tablet gives no key when leaving streaming for an ordinary field", 3,
       {hp(250, 50), hp(5, 5), hp(5, 5)}, {D{K, 'T'}, D{0, 'P'}, D{'1', {}}}},
      {"leaving for no field switches back", 4, {hp(250, 50), hp(1000, 1000)}, {D{K, 'K'}, D{0, 'P'}}},
      {"leaving the proximity switches back", 4,
       {hp(250, 50), hp(250, 50, true, false)}, {D{K, 'K'}, D{0, 'P'}}},
      {"a shifted 'p' field streams too", 2, {summa(350, 50), summa(450, 50)}, {D{0, {}}, D{206, 0x40}}},
  };
  for (const Case& c : cases) {
    TabletDecoder d(decoding_of(c.driver), sheet());
    std::vector<TabletDecoded> out;
    for (const TabletReport& r : c.reports) out.push_back(d.decode(r));
    EXPECT_EQ(out, c.out) << c.what;
  }
}

// 70000 reports are more than a 16-bit counter holds. If the delay were counted in one that
// wrapped, keys would be held back again later on; the report counter itself does wrap, to 70000 -
// 65536 = 4464.
TEST(TabletDecoder, ARepeatHeldForLongKeepsRepeating) {
  TabletDecoder d(decoding_of(1), sheet());
  int keys = 0;
  for (int i = 0; i < 70000; ++i) keys += d.decode(summa(250, 50)).key != 0;
  EXPECT_EQ(keys, 70000 - 9);  // only reports 2..10 are held back, however long it is held
  EXPECT_EQ(d.state().reports, static_cast<uint16_t>(70000));  // the counter is 16 bits
}

// ---- the table -------------------------------------------------------------

TEST(TabletTable, FieldLines) {
  // The rectangle is 2000 wide and 4000 high, so a thousandth is 2 units in x and 4 in y, counted
  // from 1000, 2000. The corner 500, 500 becomes 1000 + 1000 = 2000 and 2000 + 2000 = 4000.
  const TabletReference ref{1000, 2000, 3000, 6000};
  struct Case {
    const char* line;
    std::optional<TabletField> field;
  };
  // After a label come code, kind and two corners. Text that is no number counts as 0, so "abc,,7"
  // leaves the first corner at the origin and puts x2 at 1000 + 14 = 1014. Codes wrap at 16 bits
  // (-1 is 65535), but a position outside the 16-bit range rejects the line: 15883 gives 32766 and
  // passes, 15884 gives 32768 and fails. A coordinate of -4711 voids the line as well.
  const Case cases[] = {
      {"EINS,49,k,0,0,500,500", field('k', 49, 1000, 2000, 2000, 4000)},
      {"EINS, 49,  k,   0, 0,1000,1000", field('k', 49, 1000, 2000, 3000, 6000)},
      {"a,13,r,1,1,1,1", field('r', 13, 1002, 2004, 1002, 2004)},
      {"a,13", field('\0', 13, 1000, 2000, 1000, 2000)},  // missing numbers count as 0
      {"a,x,p,abc,,7", field('p', 0, 1000, 2000, 1014, 2000)},
      {"a,65536,k,0,0,0,0", field('k', 0, 1000, 2000, 1000, 2000)},  // a 16-bit code
      {"a,-1,k,-100,0,0,0", field('k', 65535, 800, 2000, 1000, 2000)},
      {"a,13,k,-4711,0,500,500", std::nullopt},
      {"a,13,k,0,0,500,-4711", std::nullopt},
      {"a,13,k,0,0,16000,500", std::nullopt},     // 1000 + 32000: off the 16-bit range
      {"a,13,k,0,0,15883,500", field('k', 13, 1000, 2000, 32766, 4000)},
      {"a,13,k,0,0,15884,500", std::nullopt},     // 32768
      {"a,13,k,0,-17384,0,0", std::nullopt},      // 2000 - 34768
      {"a,13,k,99999999999999,0,0,0", std::nullopt},
      {"a,13,k,0,0,500,500\0,7", field('k', 13, 1000, 2000, 2000, 4000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cnc::tablet_field_line(c.line, ref), c.field) << c.line;
  }
}

TEST(TabletTable, SinglePrecisionConversion) {
  // sx = 0.251 in single precision is 0.25099998..., so 1000 thousandths
  // of a rectangle 251 units wide are 250 units, not 251, as the tablets'
  // drivers always computed them (and the setup program taught them).
  const TabletReference ref{0, 0, 251, 502};
  // The product is cut off, not rounded: 250.99998 becomes 250, and in y 1000 times 0.502 falls
  // just short of 502 and becomes 501. Double precision or rounding would move field edges by a
  // unit.
  EXPECT_EQ(cnc::tablet_field_line("a,1,k,0,0,1000,1000", ref), field('k', 1, 0, 0, 250, 501));
}

TEST(TabletTable, ReferenceLines) {
  struct Case {
    const char* line;
    TabletReference ref;
  };
  // Each axis is sorted by itself, so a pair swapped in x alone is put right too. Missing numbers
  // are 0 and are sorted along: ">passer,5" has x from 5 to 0, which becomes 0 to 5.
  const Case cases[] = {
      {">passer,1000,2000,3000,6000", {1000, 2000, 3000, 6000}},
      {">passer,3000,6000,1000,2000", {1000, 2000, 3000, 6000}},  // corners swapped
      {">x, 3000, 2000,1000,6000", {1000, 2000, 3000, 6000}},
      {">passer,5", {0, 0, 5, 0}},
      {">", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(cnc::tablet_reference_line(c.line), c.ref) << c.line;
}

class TabletTableFile : public testing_support::LibraryTest {
 protected:
  TestDir dir;
};

TEST_F(TabletTableFile, Results) {
  // 221 characters, and a valid field line but for its length. A reader that cut it at 199 would
  // find "999999,k,0,0,1000,1000" left over and take that for a field of its own.
  const std::string long_line = "LANG," + std::string(200, '9') + ",k,0,0,1000,1000";
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::vector<TabletField> fields;
  };
  // The first line has to be the reference: a comment, a blank line or an overlong line in its
  // place gives 2, and a file with nothing before the end mark 0x1A gives 3. A rectangle of 0 to
  // 1000 keeps the numbers as written. In the last case the literal is split after \x1A because
  // the C would otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {"an empty file", "", 3, {}},
      {"only an end mark", "\x1A>passer,0,0,1000,1000\n", 3, {}},
      {"a comment first", "* table\n>passer,0,0,1000,1000\n", 2, {}},
      {"no reference line", "EINS,49,k,0,0,1,1\n", 2, {}},
      {"a blank first line", "\r\n>passer,0,0,1000,1000\r\n", 2, {}},
      {"the reference alone", ">passer,0,0,1000,1000\r\n", 0, {}},
      {"fields in file order, comments and further references skipped",
       ">passer,0,0,1000,1000\r\nEINS,49,k,0,0,10,10\r\n* comment\r\n>passer,0,0,2,2\r\n"
       "ZWEI,50,r,5,5,20,20\r\n",
       0, {field('k', 49, 0, 0, 10, 10), field('r', 50, 5, 5, 20, 20)}},
      {"a -4711 line is ignored", ">p,0,0,1000,1000\nA,1,k,-4711,-4711,-4711,-4711\nB,2,k,1,1,2,2\n", 0,
       {field('k', 2, 1, 1, 2, 2)}},
      {"a line longer than 199 characters is skipped whole",
       ">p,0,0,1000,1000\n" + long_line + "\nB,2,k,1,1,2,2\n", 0, {field('k', 2, 1, 1, 2, 2)}},
      {"a line of 199 characters is read",
       ">p,0,0,1000,1000\nB,2,k,1,1,2,2," + std::string(199 - 14, 'x') + "\n", 0,
       {field('k', 2, 1, 1, 2, 2)}},
      {"a first line longer than 199 characters gives no reference",
       ">p,0,0,1000,1000," + std::string(190, '0') + "\nB,2,k,1,1,2,2\n", 2, {}},
      {"a last line without its line end", ">p,0,0,1000,1000\nB,2,k,1,1,2,2", 0, {field('k', 2, 1, 1, 2, 2)}},
      {"the end mark ends the table", ">p,0,0,1000,1000\nB,2,k,1,1,2,2\n\x1A" "C,3,k,0,0,1,1\n", 0,
       {field('k', 2, 1, 1, 2, 2)}},
  };
  for (const Case& c : cases) {
    write_file(dir.file("table.dat"), c.text);
    // Starts with a stale field, so the comparison also shows that the reader empties the vector,
    // even when it returns 2 or 3.
    std::vector<TabletField> fields{field('x', 1, 0, 0, 0, 0)};
    EXPECT_EQ(cnc::tablet_table_read("table.dat", fields), c.result) << c.what;
    EXPECT_EQ(fields, c.fields) << c.what;
  }
}

// A directory exists under its name but cannot be read as a table, so it counts the same as a
// missing file.
TEST_F(TabletTableFile, MissingFile) {
  std::vector<TabletField> fields;
  EXPECT_EQ(cnc::tablet_table_read("NONE.DAT", fields), cnc::TABLET_TABLE_UNREADABLE);
  EXPECT_EQ(cnc::tablet_table_read(dir.path().string(), fields), cnc::TABLET_TABLE_UNREADABLE);  // a directory
}

TEST_F(TabletTableFile, DosNameOfTheTable) {
  write_file(dir.file("TABLE.DAT"), ">p,0,0,1000,1000\r\nB,2,k,1,1,2,2\r\n");
  std::vector<TabletField> fields;
  // Both the backslash and the lower case differ from the name on disk, TABLE.DAT, and the file
  // must still be found.
  EXPECT_EQ(cnc::tablet_table_read(".\\table.dat", fields), 0);
  EXPECT_EQ(fields.size(), 1u);
}

}  // namespace

namespace {

// The demo's table: F1 to F8, the digits, Esc, CONT and Enter, each on a
// field of its own that no earlier field covers.
TEST_F(TabletTableFile, TheDemoTable) {
  std::filesystem::copy_file(std::string(TEST_SOURCE_DIR) + "/data/table.dat", dir.file("TABLE.DAT"));
  std::vector<TabletField> fields;
  ASSERT_EQ(cnc::tablet_table_read("table.dat", fields), cnc::TABLET_TABLE_OK);
  std::vector<uint16_t> codes;
  // The codes are compared in file order, which is also the order in which the decoder tries the
  // fields.
  for (const TabletField& f : fields) codes.push_back(f.code);
  const std::vector<uint16_t> expected{cnc::KEY_F1, cnc::KEY_F2, cnc::KEY_F3, cnc::KEY_F4, cnc::KEY_F5, cnc::KEY_F6,
                                       cnc::KEY_F7, cnc::KEY_F8, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                                       cnc::KEY_ESCAPE, cnc::KEY_CONT, cnc::KEY_ENTER};
  EXPECT_EQ(codes, expected);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TabletField& f = fields[i];
    EXPECT_LT(f.x1, f.x2);
    EXPECT_LT(f.y1, f.y2);
    // The middle of each field gives its own key.
    int16_t mx = static_cast<int16_t>((f.x1 + f.x2) / 2), my = static_cast<int16_t>((f.y1 + f.y2) / 2);
    // The decoder takes the first field that matches, so an earlier one over this middle would
    // give its own key instead. Later fields cannot take the point away and are not checked.
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(fields[j].contains(mx, my)) << i << " under " << j;
  }
}

}  // namespace
