// The field editor, line_input and mask_edit, driven with key sequences on
// the headless screen: value, cursor, exit key and exit reason.
#include "common/fields.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/keyboard.h"
#include "common/masks.h"
#include "common/screen.h"
#include "common/windows.h"
#include "host/video.h"
#include "library_state.h"
#include "screen_probe.h"
#include "testdir.h"

namespace {

using namespace cnc;
using testing_support::TestDir;
using testing_support::write_file;

// Key sequences are written as byte strings: every key code used here is
// below 256, so each byte is one key.
#define K_BS "\x08"
// Each key is its own literal because a hex escape takes in all hex digits that follow it. Escapes
// are converted before adjacent literals are joined, so K_RIGHT "2." stays three keys. The tables
// give expected exit keys in decimal: Tab 9, Down 10, Enter 13, Ins 17, Del 18, Esc 27, Left 30,
// Right 31, F8 196, F1 212, F10 215.
#define K_TAB "\x09"
#define K_DOWN "\x0a"
#define K_ENTER "\x0d"
#define K_BTAB "\x10"
#define K_INS "\x11"
#define K_DEL "\x12"
#define K_ESC "\x1b"
#define K_UP "\x1c"
#define K_LEFT "\x1e"
#define K_RIGHT "\x1f"
#define K_F8 "\xc4"
#define K_F1 "\xd4"
#define K_F10 "\xd7"

// The column must be at least 1, because the mark test reads the place just left of the field.
// Expected cursor positions count from this column, so a cursor at screen column 12 is position 2.
constexpr int kColumn = 10;
constexpr int kRow = 5;

using testing_support::screen_text;

// Hands the keys to key_wait one at a time, as a user types them. When the
// keys run out, it counts the extra wait and gives `fallback`, a key that
// ends what is being edited.
class KeyFeed {
 public:
  // Can be called again for a further edit in the same test: the keys and the extra-wait count
  // start afresh, while a hook set with on_wait stays. A literal converts to a view that stops at
  // its first zero byte, so key 0 can be given as the fallback but not within a literal sequence.
  void start(std::string_view keys, uint16_t fallback) {
    keys_.assign(keys.begin(), keys.end());
    fallback_ = fallback;
    extra_waits_ = 0;
    // The source captures this object by pointer, so the feed has to outlive every wait for a key.
    // One call supplies one key.
    keyboard_set_key_source([this] {
      // Runs before the key is put, so the hook sees the screen as the user sees it when about to
      // press that key.
      if (on_wait_) on_wait_();
      if (keys_.empty()) {
        // An edit that waits too long still gets a key, so a wrong table row shows up as a count
        // above zero rather than as a test that hangs.
        ++extra_waits_;
        key_put(fallback_);
      } else {
        // Where char is signed, "\xc4" is negative and would widen to 0xffc4. The cast keeps it at
        // 196, the code of F8.
        key_put(static_cast<uint8_t>(keys_.front()));
        keys_.pop_front();
      }
      return true;
    });
  }
  // Above zero after an edit means that a key ended the edit earlier than the sequence intended.
  size_t left() const { return keys_.size(); }
  int extra_waits() const { return extra_waits_; }
  // Set it before start if the first wait is to be seen. A callback that captures locals by
  // reference relies on them living through the edit.
  void on_wait(std::function<void()> f) { on_wait_ = std::move(f); }

 private:
  std::deque<char> keys_;
  uint16_t fallback_ = 0;
  int extra_waits_ = 0;
  std::function<void()> on_wait_;
};

// Shared ground for the tests here: an open screen, a field at a fixed place and a key feed. The
// mask fixtures derive from it too, since they judge the active field by the same saved cursor
// state.
class FieldsTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no edit runs without a
    // screen.
    ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
  }

  // Sets what the table rows vary and leaves the other members, such as the fill character, the
  // marks and holds_number, at the record's own defaults. Tests that need those set them
  // afterwards.
  FieldRecord make_field(uint16_t flags, int sign, int length, int start, std::string value) {
    FieldRecord f;
    f.flags = flags;
    f.sign = static_cast<int16_t>(sign);
    f.column = kColumn;
    f.row = kRow;
    f.length = static_cast<int16_t>(length);
    f.start_mode = static_cast<int16_t>(start);
    f.value = std::move(value);
    return f;
  }

  // Cursor position in the field after the last edit.
  int position() const { return field_cursor_state()->column - kColumn; }

  // The key source installed by start points into this member, so it lives as long as the fixture.
  KeyFeed feed_;
};

// ---- field_edit: one table of key sequences ----------------------------------------

struct EditCase {
  const char* name;
  uint16_t flags;
  // With 1 the field holds a sign in front of its digits, and typing a digit first puts in a plus:
  // "5" gives "+5".
  int sign;
  // Does not count the sign. A signed field of length 7 is 8 places wide: typing 12345678 gives
  // "+1234567" and the eighth digit is ignored.
  int length;
  // 0 starts at the first place, 2 behind the text and 3 on the last character. With 4 and -1 the
  // edit returns at once and draws nothing.
  int start;
  const char* value;
  const char* keys;
  const char* want_value;
  // Counted from 0 at the field's first place. It can equal the width: after "abc" fills a field
  // of 3 the cursor stands at 3, behind the last place.
  int want_position;
  // The key that ended the edit, either a control code or the character the field refused. It is 0
  // when the edit returned without reading a key.
  uint16_t want_key;
  // 0 when an ordinary key ended the edit, 0x08 for leaving at the right end, 0x10 at the left end
  // and 0x40 after a change of the text.
  uint16_t want_reason;
  FieldCharset charset = FieldCharset::german;
  uint16_t preset = 0;  // exit key member before the edit (the preset key)
  // Gives a text field the replace-on-first-digit behaviour of the number fields. "12" typed over
  // "001" gives "12" with it and "121" without.
  bool holds_number = false;
};

// Short names keep a row readable. The type and the leave flags are combined with |, while the
// rows named "no typing" pass bare type numbers, under which characters end the edit but Del and
// Backspace still work.
constexpr uint16_t ANY = FIELD_ANY, LET = FIELD_LETTERS, INT = FIELD_INTEGER, DEC = FIELD_DECIMAL,
                   NCW = FIELD_NC_WORDS, RIGHT_END = FIELD_LEAVE_RIGHT, LEFT_END = FIELD_LEAVE_LEFT,
                   CHANGED = FIELD_LEAVE_CHANGED, PRESET = FIELD_PRESET_KEY;
constexpr auto PLAIN = FieldCharset::plain;

// A row without a closing Enter expects its last key itself to end the edit. Two traces show the
// number rule. On "000.000" an untouched start lets the first digit replace the whole value, so 80
// gives "80". After Right and Left the field counts as being edited, so 8 and 0 overwrite places 0
// and 1 and give "800.000". For a sign, "+12" with the cursor moved back to 0 and then 7 steps
// past the plus, overwrites the 1 and gives "+72" with the cursor at 2.
const EditCase kEditCases[] = {
    // Typing by field type.
    {"any: text then Enter", ANY, 0, 8, 0, "", "abc" K_ENTER, "abc", 3, 13, 0},
    {"any: overwrites from the start", ANY, 0, 8, 0, "hello", "J" K_ENTER, "Jello", 1, 13, 0},
    {"any: code 127 is typed", ANY, 0, 8, 0, "", "\x7f" K_ENTER, "\x7f", 1, 13, 0},
    {"any: german letter typed", ANY, 0, 8, 0, "", "\x81\x9a\x94\x99\x84\x8e\xe1" K_ENTER,
     "\x81\x9a\x94\x99\x84\x8e\xe1", 7, 13, 0},
    {"any: german letter ends (plain)", ANY, 0, 8, 0, "", "x\x94", "x", 1, 148, 0, PLAIN},
    {"any: other high key ends", ANY, 0, 8, 0, "", "a\x80", "a", 1, 128, 0},
    {"letters: letters and blank", LET, 0, 8, 0, "", "ab c1", "ab c", 4, '1', 0},
    {"letters: german letters typed", LET, 0, 8, 0, "", "\x84\xe1" K_ENTER, "\x84\xe1", 2, 13, 0},
    {"letters: german letter ends (plain)", LET, 0, 8, 0, "", "a\x84", "a", 1, 132, 0, PLAIN},
    {"letters: punctuation ends", LET, 0, 8, 0, "", "a.", "a", 1, '.', 0},
    {"integer: digits, sign ends", INT, 0, 5, 0, "", "12-", "12", 2, '-', 0},
    {"integer: separator ends", INT, 0, 5, 0, "", "1.", "1", 1, '.', 0},
    {"integer: letter ends", INT, 0, 5, 0, "", "1a", "1", 1, 'a', 0},
    {"signed: 5 gives +5", INT, 1, 4, 0, "", "5" K_ENTER, "+5", 2, 13, 0},
    {"signed: - then 5 gives -5", INT, 1, 4, 0, "", "-5" K_ENTER, "-5", 2, 13, 0},
    {"signed: + typed", INT, 1, 4, 0, "", "+12" K_ENTER, "+12", 3, 13, 0},
    {"signed: digit at the sign steps past it", INT, 1, 4, 0, "+12", K_RIGHT K_LEFT "7" K_ENTER, "+72",
     2, 13, 0},
    {"signed: sign replaced in overwrite", INT, 1, 4, 0, "+12", K_RIGHT K_LEFT "-" K_ENTER, "-12", 1,
     13, 0},
    {"signed: sign over a sign in insert ends", INT, 1, 4, 0, "+12", K_INS "-", "+12", 0, '-', 0},
    {"signed: sign after position 0 ends", INT, 1, 4, 2, "+1", "-", "+1", 2, '-', 0},
    {"signed: Backspace keeps the sign", INT, 1, 4, 2, "-5", K_BS K_BS K_BS K_ENTER, "-", 0, 13, 0},
    {"signed: Del keeps the sign", INT, 1, 4, 0, "+12", K_DEL K_ENTER, "+12", 0, 13, 0},
    {"signed: length 7 is 8 wide", INT, 1, 7, 0, "", "12345678" K_ENTER, "+1234567", 8, 13, 0},
    {"signed: sign fills a field of length 0", INT, 1, 0, 0, "", "5" K_ENTER, "+", 1, 13, 0},
    {"decimal: one separator", DEC, 0, 6, 0, "", "1,5" K_ENTER, "1,5", 3, 13, 0},
    {"decimal: second separator ignored off the point", DEC, 0, 6, 2, "1.5", ",7" K_ENTER, "1.57", 4,
     13, 0},
    {"decimal: comma replaces the point in overwrite", DEC, 0, 6, 0, "1.5", K_RIGHT "," K_ENTER,
     "1,5", 2, 13, 0},
    {"decimal: comma on the point in insert ends", DEC, 0, 6, 0, "1.5", K_RIGHT K_INS ",", "1.5", 1,
     ',', 0},
    {"decimal: deleting the point allows another", DEC, 0, 6, 0, "1.5", K_RIGHT K_DEL "," K_ENTER,
     "1,", 2, 13, 0},
    {"decimal: overwriting the point allows another", DEC, 0, 6, 0, "1.5", K_RIGHT "2." K_ENTER,
     "12.", 3, 13, 0},
    {"decimal: signed", DEC, 1, 5, 0, "", "-1.5" K_ENTER, "-1.5", 4, 13, 0},
    {"decimal: letter ends", DEC, 0, 5, 0, "", "1e", "1", 1, 'e', 0},
    {"NC words: blank before a letter after a non-letter", NCW, 0, 10, 0, "", "G01X" K_ENTER,
     " G01 X", 6, 13, 0},
    {"NC words: letters in a row get one blank", NCW, 0, 10, 0, "", "GX1" K_ENTER, " GX1", 4, 13, 0},
    {"NC words: german letter is a letter", NCW, 0, 10, 0, "", "1\x8e" K_ENTER, "1 \x8e", 3, 13, 0},
    {"NC words: blank takes the last place", NCW, 0, 3, 0, "", "12X" K_ENTER, "12 ", 3, 13, 0},
    {"no typing: a character ends", 0, 0, 8, 0, "ab", K_RIGHT "x", "ab", 1, 'x', 0},
    {"no typing 5: Del still acts", 5, 0, 8, 0, "ab", K_DEL "x", "b", 0, 'x', 0},
    {"no typing 6: Backspace still acts", 6, 0, 8, 2, "ab", K_BS "q", "a", 1, 'q', 0},

    // Numbers entered at the start of their field replace the value shown.
    {"number: 80 into 000.000", DEC, 0, 7, 0, "000.000", "80" K_ENTER, "80", 2, 13, 0},
    {"number: 80,5 into 000.000", DEC, 0, 7, 0, "000.000", "80,5" K_ENTER, "80,5", 4, 13, 0},
    {"number: 12 over 001", INT, 0, 3, 0, "001", "12" K_ENTER, "12", 2, 13, 0},
    {"number: typed in full over the value", DEC, 0, 7, 0, "012.500", "030.000" K_ENTER, "030.000", 7,
     13, 0},
    {"number: typed in full leaves at the right end", DEC | RIGHT_END | LEFT_END, 0, 7, 0, "012.500",
     "099,500", "099,500", 7, '0', 0x08},
    {"number: a separator first", DEC, 0, 7, 0, "012.500", ",5" K_ENTER, ",5", 2, 13, 0},
    {"number: signed, a digit", DEC, 1, 7, 0, "+012.500", "5" K_ENTER, "+5", 2, 13, 0},
    {"number: signed, a sign", DEC, 1, 7, 0, "+012.500", "-5" K_ENTER, "-5", 2, 13, 0},
    {"number: signed integer", INT, 1, 4, 0, "+12", "7" K_ENTER, "+7", 2, 13, 0},
    {"number: a sign in an unsigned field ends", INT, 0, 3, 0, "001", "-", "001", 0, '-', 0},
    {"number: a text field holding a number", ANY, 0, 3, 0, "001", "12" K_ENTER, "12", 2, 13, 0,
     FieldCharset::german, 0, true},
    {"number: ... still takes a word", ANY, 0, 3, 0, "001", "MAX" K_ENTER, "MAX", 3, 13, 0,
     FieldCharset::german, 0, true},
    {"number: text fields are typed over", ANY, 0, 3, 0, "001", "12" K_ENTER, "121", 2, 13, 0},
    {"number: after a cursor key typed over", DEC, 0, 7, 0, "000.000", K_RIGHT K_LEFT "80" K_ENTER,
     "800.000", 2, 13, 0},
    {"number: after Right typed over", DEC, 0, 7, 0, "000.000", K_RIGHT "5" K_ENTER, "050.000", 2, 13,
     0},
    {"number: after Del typed over", DEC, 0, 7, 0, "012.500", K_DEL "8" K_ENTER, "82.500", 1, 13, 0},
    {"number: Ins inserts", DEC, 0, 7, 0, "12.5", K_INS "3" K_ENTER, "312.5", 1, 13, 0},
    {"number: the separator off the point after editing", DEC, 0, 7, 0, "000.000",
     K_RIGHT K_LEFT "8,5" K_ENTER, "850.000", 2, 13, 0},
    {"number: entered behind the text", DEC, 0, 7, 3, "012.500", "7" K_ENTER, "012.507", 7, 13, 0},

    // Cursor keys, Del and Backspace.
    {"Left at the start stays", ANY, 0, 8, 0, "ab", K_LEFT "x" K_ENTER, "xb", 1, 13, 0},
    {"Left at the start leaves (0x10)", ANY | LEFT_END, 0, 8, 0, "ab", K_LEFT, "ab", 0, 30, 0x10},
    {"Backspace at the start leaves (0x10)", ANY | LEFT_END, 0, 8, 0, "ab", K_BS, "ab", 0, 8, 0x10},
    {"Backspace at the start does nothing", ANY, 0, 8, 0, "ab", K_BS K_ENTER, "ab", 0, 13, 0},
    {"Backspace deletes left", ANY, 0, 8, 0, "abcd", K_RIGHT K_RIGHT K_BS K_ENTER, "acd", 1, 13, 0},
    {"Del deletes under the cursor", ANY, 0, 8, 0, "abcd", K_RIGHT K_DEL K_ENTER, "acd", 1, 13, 0},
    {"Del behind the text does nothing", ANY, 0, 8, 2, "ab", K_DEL K_ENTER, "ab", 2, 13, 0},
    {"Del leaves (0x40)", ANY | CHANGED, 0, 8, 0, "ab", K_DEL, "b", 0, 18, 0x40},
    {"Backspace leaves after deleting (0x40)", ANY | CHANGED, 0, 8, 2, "ab", K_BS, "a", 1, 8, 0x40},
    {"Del behind the text does not leave (0x40)", ANY | CHANGED, 0, 8, 2, "ab", K_DEL K_ENTER, "ab",
     2, 13, 0},
    {"Right stops behind the text", ANY, 0, 8, 0, "ab", K_RIGHT K_RIGHT K_RIGHT K_RIGHT "x" K_ENTER,
     "abx", 3, 13, 0},
    {"Right stops on the last place of a full field", ANY, 0, 3, 0, "abc",
     K_RIGHT K_RIGHT K_RIGHT K_RIGHT "x" K_ENTER, "abx", 3, 13, 0},
    {"Right at the end leaves (0x08)", ANY | RIGHT_END, 0, 8, 2, "ab", K_RIGHT, "ab", 2, 31, 0x08},
    {"Right on the last place of a full field leaves (0x08)", ANY | RIGHT_END, 0, 3, 3, "abc",
     K_RIGHT, "abc", 2, 31, 0x08},
    {"typing the last place leaves (0x08)", ANY | RIGHT_END, 0, 3, 0, "", "abc", "abc", 3, 'c', 0x08},
    {"typing beyond the width is ignored", ANY, 0, 3, 0, "", "abcd" K_ENTER, "abc", 3, 13, 0},

    // Insert mode.
    {"Ins inserts", ANY, 0, 8, 0, "abc", K_RIGHT K_INS "xy" K_ENTER, "axybc", 3, 13, 0},
    {"Ins twice overwrites again", ANY, 0, 8, 0, "abc", K_INS K_INS "x" K_ENTER, "xbc", 1, 13, 0},
    {"Ins behind the text stays off", ANY, 0, 8, 2, "ab", K_INS K_LEFT "x" K_ENTER, "ax", 2, 13, 0},
    {"insert until full, then overwrite", ANY, 0, 4, 0, "abc", K_INS "xy" K_ENTER, "xybc", 2, 13, 0},
    {"insert until full leaves with Ins (0x40)", ANY | CHANGED, 0, 4, 0, "abc", K_INS "x", "xabc", 1,
     17, 0x40},
    {"Ins turning off leaves (0x40)", ANY | CHANGED, 0, 8, 0, "abc", K_INS K_INS, "abc", 0, 17, 0x40},
    {"Ins turning on does not leave (0x40)", ANY | CHANGED, 0, 8, 0, "abc", K_INS "x" K_ENTER, "xabc",
     1, 13, 0},
    {"Ins on a full field leaves (0x40)", ANY | CHANGED, 0, 3, 0, "abc", K_INS, "abc", 0, 17, 0x40},
    {"Ins on a full field does nothing", ANY, 0, 3, 0, "abc", K_INS "x" K_ENTER, "xbc", 1, 13, 0},
    {"insert in a decimal field", DEC, 0, 6, 2, "15", K_LEFT K_INS "." K_ENTER, "1.5", 2, 13, 0},
    {"Del in insert mode", ANY, 0, 8, 0, "abc", K_INS K_DEL "x" K_ENTER, "xbc", 1, 13, 0},

    // Start modes.
    {"start mode 2: behind the text", ANY, 0, 8, 2, "abc", "d" K_ENTER, "abcd", 4, 13, 0},
    {"start mode 3: on the last character", ANY, 0, 8, 3, "abc", "x" K_ENTER, "abx", 3, 13, 0},
    {"start mode 3: empty field", ANY, 0, 8, 3, "", "x" K_ENTER, "x", 1, 13, 0},
    {"start mode 4: returns at once", ANY, 0, 8, 4, "abc", "", "abc", 0, 0, 0},
    {"start mode -1: returns at once", ANY, 0, 8, -1, "abc", "", "abc", 0, 0, 0},

    // The preset key.
    {"preset 0 clears from the cursor", ANY | PRESET, 0, 8, 3, "abc", K_ENTER, "ab", 2, 13, 0},
    {"preset 0 leaves at once (0x40)", ANY | PRESET | CHANGED, 0, 8, 0, "abc", "", "", 0, 0, 0x40},
    {"preset 0 on a signed field", INT | PRESET, 1, 4, 0, "+12", K_ENTER, "", 0, 13, 0},
    {"preset character is typed", ANY | PRESET, 0, 8, 0, "abc", K_ENTER, "xbc", 1, 13, 0,
     FieldCharset::german, 'x'},
    {"preset key that ends", ANY | PRESET, 0, 8, 0, "abc", "", "abc", 0, 9, 0, FieldCharset::german,
     9},

    // Keys that end the edit.
    {"Tab ends", ANY, 0, 8, 0, "ab", K_RIGHT K_TAB, "ab", 1, 9, 0},
    {"Esc ends", ANY, 0, 8, 0, "ab", K_ESC, "ab", 0, 27, 0},
    {"Up ends", ANY, 0, 8, 0, "ab", K_UP, "ab", 0, 28, 0},
    {"F1 ends", ANY, 0, 8, 0, "ab", K_F1, "ab", 0, 212, 0},
    {"F8 ends", ANY, 0, 8, 0, "ab", K_F8, "ab", 0, 196, 0},
};

// Joins the fixture with a table row as parameter, so each row runs as a test of its own with a
// fresh fixture.
class FieldEditTable : public FieldsTest, public ::testing::WithParamInterface<EditCase> {};

// Runs one row and checks the record, the saved cursor, the use of the keys and the screen. The
// key checks matter as much as the value, since a wrong ending key can still leave the right text.
TEST_P(FieldEditTable, KeysGiveValueCursorExitKeyAndReason) {
  const EditCase& c = GetParam();
  // Set for each row, the default included, so a plain row cannot change how a later row treats
  // German letters.
  field_set_charset(c.charset);
  FieldRecord f = make_field(c.flags, c.sign, c.length, c.start, c.value);
  // The member is input as well as output. With FIELD_PRESET_KEY set it is taken as the first key:
  // 'x' on "abc" gives "xbc", and 0 clears from the cursor on.
  f.exit_key = c.preset;
  f.holds_number = c.holds_number;
  // Whatever the screen held before: the edit writes the whole field.
  screen_write(0, kRow, std::string(40, '#'));
  feed_.start(c.keys, 0);

  field_edit(f);

  EXPECT_EQ(f.value, c.want_value);
  EXPECT_EQ(position(), c.want_position);
  EXPECT_EQ(f.exit_key, c.want_key);
  EXPECT_EQ(f.exit_reason, c.want_reason);
  // Together with the next check this pins the end of the edit to exactly the last key of the row:
  // none left over and none asked for beyond it.
  EXPECT_EQ(feed_.left(), 0u) << "the edit ended before all keys were used";
  EXPECT_EQ(feed_.extra_waits(), 0) << "the edit wanted more keys";
  // The preset key works once. If the flag stayed set, the next edit of the same record would take
  // its old exit key as input.
  EXPECT_EQ(f.flags & FIELD_PRESET_KEY, 0);
  // Start modes outside this range return before drawing, which the other branch proves by the row
  // of # still standing.
  if (c.start >= 0 && c.start <= 3) {
    // The field shows its value, blanks behind it.
    const int width = field_width(f);
    // The value must not be longer than the width, or the unsigned subtraction would wrap to a
    // huge count. With "abc" in 8 places it adds 5 blanks.
    std::string shown = f.value + std::string(static_cast<size_t>(width) - f.value.size(), ' ');
    // Both column arguments are inclusive, hence the minus one.
    EXPECT_EQ(screen_text(kRow, kColumn, kColumn + width - 1), shown);
  } else {
    EXPECT_EQ(screen_text(kRow, kColumn, kColumn + 7), "########");
  }
}

// Googletest accepts only ASCII letters, digits and underscores in a parameter's name and needs
// each name to be unique. Other characters therefore become underscores.
INSTANTIATE_TEST_SUITE_P(Keys, FieldEditTable, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p; ++p) {
                             // isalnum is undefined for negative values other than EOF, so the
                             // character is made unsigned first.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           // Names that differ only in punctuation become equal after the
                           // replacement. The row index keeps them apart and leads back to the
                           // table.
                           return name + "_" + std::to_string(param_info.index);
                         });

// ---- field_edit: the screen, the saved cursor, the history ---------------------------

TEST_F(FieldsTest, WhileEditingUnusedPlacesShowTheFillCharacter) {
  FieldRecord f = make_field(FIELD_ANY, 0, 6, 0, "ab");
  f.fill = '.';
  std::vector<std::string> rows;
  std::vector<int> cursors;
  feed_.on_wait([&] {
    // Reads seven places for a field of six, so the blank at the end shows that the fill character
    // stops at the field's edge.
    rows.push_back(screen_text(kRow, kColumn, kColumn + 6));
    int x, y, type;
    screen_get_cursor(x, y, type);
    cursors.push_back(x);
    EXPECT_EQ(y, kRow);
  });
  feed_.start(K_RIGHT K_INS "x" K_ENTER, 0);
  field_edit(f);
  // One snapshot for each of the four keys. This is an ASSERT because the lines below index into
  // the vector.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "ab.... ");
  EXPECT_EQ(rows[1], "ab.... ");
  EXPECT_EQ(rows[2], "a b... ");  // insert mode: a blank opens at the cursor
  EXPECT_EQ(rows[3], "ax b.. ");
  // Starts at 10, Right moves to 11, Ins stays there, and the typed x moves on to 12.
  EXPECT_EQ(cursors, (std::vector<int>{kColumn, kColumn + 1, kColumn + 1, kColumn + 2}));
  // Once the edit is over, the blank opened for inserting is closed again and the fill characters
  // have given way to blanks.
  EXPECT_EQ(screen_text(kRow, kColumn, kColumn + 6), "axb    ");
  EXPECT_EQ(f.value, "axb");
}

TEST_F(FieldsTest, MarksAreDrawnLeftOfTheField) {
  FieldRecord f = make_field(FIELD_ANY, 0, 4, 0, "");
  f.left_mark = '[';
  feed_.start(K_ENTER, 0);
  field_edit(f);
  EXPECT_EQ(screen_text(kRow, kColumn - 1, kColumn - 1), "[");
  // left_mark is still '[' here. Both marks belong to the same place, and the second one is what
  // shows when both are set.
  f.second_mark = '>';
  feed_.start(K_ENTER, 0);
  field_edit(f);
  EXPECT_EQ(screen_text(kRow, kColumn - 1, kColumn - 1), ">");
}

TEST_F(FieldsTest, ResumeTakesUpTheSavedCursorState) {
  // The state is optional and empty until a first edit has run, so a caller has to check it before
  // reading the cursor.
  EXPECT_FALSE(field_cursor_state().has_value());
  FieldRecord f = make_field(FIELD_ANY, 0, 8, 0, "abc");
  feed_.start(K_RIGHT K_INS K_TAB, 0);
  field_edit(f);
  ASSERT_TRUE(field_cursor_state().has_value());
  // The third member is 1 because Ins left insert mode on. The column is the screen column, not
  // the position in the field.
  EXPECT_EQ(*field_cursor_state(), (FieldCursorState{kColumn + 1, kRow, 1, 0, 0}));
  // Insert mode and the cursor come back.
  f.start_mode = START_RESUME;
  feed_.start("x" K_ENTER, 0);
  field_edit(f);
  // The x goes in at position 1. Had insert mode been lost, it would have overwritten the b and
  // given "axc".
  EXPECT_EQ(f.value, "axbc");

  // The letter flag comes back too: no blank between G and X.
  FieldRecord nc = make_field(FIELD_NC_WORDS, 0, 10, 0, "");
  feed_.start("G" K_TAB, 0);
  field_edit(nc);
  // Set because the last key typed was a letter. It suppresses the blank that NC words put before
  // a letter following a non-letter.
  EXPECT_EQ(field_cursor_state()->letter, 1);
  nc.start_mode = START_RESUME;
  feed_.start("X1" K_ENTER, 0);
  field_edit(nc);
  // Without the flag the X would count as the start of a new word and the value would be " G X1".
  EXPECT_EQ(nc.value, " GX1");

  // And the decimal flag: a second separator is ignored.
  FieldRecord d = make_field(FIELD_DECIMAL, 0, 6, 0, "");
  feed_.start("1." K_TAB, 0);
  field_edit(d);
  d.start_mode = START_RESUME;
  feed_.start(",5" K_ENTER, 0);
  field_edit(d);
  // The comma is dropped because the field already has its point. Without the saved flag it would
  // be typed and give "1.,5".
  EXPECT_EQ(d.value, "1.5");
}

TEST_F(FieldsTest, TheSavedStateStartsWithTheFirstFieldEdited) {
  FieldRecord f = make_field(FIELD_ANY, 0, 8, 9, "abc");  // invalid start mode
  // Needs no keys, since the invalid start mode returns at once. The saved state is set up all the
  // same, with the cursor on this field's first place.
  field_edit(f);
  EXPECT_EQ(*field_cursor_state(), (FieldCursorState{kColumn, kRow, 0, 0, 0}));
  // Resuming a field elsewhere keeps the cursor inside that field.
  FieldRecord other = make_field(FIELD_ANY, 0, 4, START_RESUME, "xy");
  // The saved column is 10, while this field covers 40 to 43. The cursor is brought to the field's
  // first place, so z replaces the x.
  other.column = 40;
  feed_.start("z" K_ENTER, 0);
  field_edit(other);
  EXPECT_EQ(other.value, "zy");
}

TEST_F(FieldsTest, AValueLongerThanTheFieldIsCut) {
  FieldRecord f = make_field(FIELD_ANY, 0, 3, 2, "abcdef");
  feed_.start(K_ENTER, 0);
  field_edit(f);
  EXPECT_EQ(f.value, "abc");
  // The cut comes before the cursor is placed: "behind the text" is 3, the end of "abc", and not
  // 6, the end of the value passed in.
  EXPECT_EQ(position(), 3);
}

TEST_F(FieldsTest, HistoryIsKeptOnlyAfterTheFirstLineInput) {
  FieldRecord f = make_field(FIELD_ANY, 0, 8, 0, "");
  EXPECT_FALSE(field_history_on());
  feed_.start("a" K_ENTER, 0);
  field_edit(f);
  // An edit made while the history is off leaves no trace in the record, so a missing last_value
  // does not mean that the field was never edited.
  EXPECT_FALSE(f.last_value.has_value());

  feed_.start(K_ENTER, 0);
  // Called here for its side effect: it turns the history on for the field edits that follow. The
  // returned text is not needed.
  line_input(0, 0, 5, FIELD_ANY);
  EXPECT_TRUE(field_history_on());

  feed_.start("b" K_ENTER, 0);
  field_edit(f);
  EXPECT_EQ(f.last_value, "b");
  // The "a" from the first edit is missing because that edit ran before the history was on.
  EXPECT_FALSE(f.older_value.has_value());
  f.start_mode = START_AFTER_TEXT;
  feed_.start("c" K_ENTER, 0);
  field_edit(f);
  // Each edit moves the last value one step back before storing the new one, so after "b" and "bc"
  // the older value is "b".
  EXPECT_EQ(f.older_value, "b");
  EXPECT_EQ(f.last_value, "bc");
}

// ---- line_input -----------------------------------------------------------------------

TEST_F(FieldsTest, LineInputEditsUntilEnter) {
  // Tab, Esc and F1 each end the inner field edit, and line_input takes it up again where it was.
  // Enter is the fallback because it is the key that ends this loop.
  feed_.start("ab" K_TAB K_ESC "c" K_F1 "d" K_ENTER, KEY_ENTER);
  const std::string& text = line_input(20, 2, 10, FIELD_ANY, "xy");
  // Starts behind the initial text; every other ending key resumes.
  EXPECT_EQ(text, "xyabcd");
  EXPECT_EQ(feed_.extra_waits(), 0);
  EXPECT_EQ(screen_text(2, 20, 29), "xyabcd    ");

  // The record starts afresh; the text lives in the same buffer.
  feed_.start("q" K_ENTER, KEY_ENTER);
  const std::string& again = line_input(0, 1, 3, FIELD_LETTERS);
  // The result is a reference to one shared buffer. After this call the earlier reference reads
  // "q" as well, so a caller that needs the text longer has to copy it before the next call.
  EXPECT_EQ(&again, &text);
  EXPECT_EQ(again, "q");

  // An initial text longer than the field is cut; type rules apply.
  feed_.start("1" K_ENTER, KEY_ENTER);
  // The text is cut to "abc". The digit is no letter, so it changes nothing, and the Enter after
  // it ends the input.
  EXPECT_EQ(line_input(0, 1, 3, FIELD_LETTERS, "abcdef"), "abc");
  EXPECT_EQ(feed_.extra_waits(), 0);
}

TEST_F(FieldsTest, LineInputLengthIsLimitedToItsBuffer) {
  // The field is asked for 400 places and gets 300 characters. The first 255 are kept and the
  // other 45 are ignored like typing beyond any field's width.
  feed_.start(std::string(300, 'x') + K_ENTER, KEY_ENTER);
  EXPECT_EQ(line_input(0, 0, 400, FIELD_ANY), std::string(255, 'x'));
  EXPECT_EQ(feed_.extra_waits(), 0);
}

// ---- mask_edit --------------------------------------------------------------------------

// Three fields in a window at (0, 10)-(39, 15), exit keys F1 and F10:
//   1: row 11, letters, length 5, default "one"
//   2: row 12, any, length 5, leaves at both ends (0x18), default "two"
//   3: row 13, any, length 4, leaves at the left end (0x10), default "thre" (full)
std::string three_field_mask(const char* tab_order = "1\n2\n3\n") {
  // After the exit keys and the window come seven lines for each field: default text, column and
  // row in the window, length, sign, type with leave flags, and one more number. The leave bits
  // add to the type, so field 2 has 27 = 0x18 + 3 and field 3 has 19 = 0x10 + 3. The tab order
  // follows the fields.
  return std::string("2\n212\n215\n0\n39\n10\n15\n7\n1\n3\n") +
         "one\n10\n1\n5\n0\n1\n95\n"
         "two\n10\n2\n5\n0\n27\n95\n"
         "thre\n10\n3\n4\n0\n19\n95\n" +
         tab_order + "0\n0\n";
}

struct MaskCase {
  const char* name;
  // A position in the tab order, counted from 1, and not a field number. The two agree here
  // because the order is 1, 2, 3.
  int start;
  const char* keys;
  const char* want[3];
  uint16_t want_exit;
  // Checked through the row of the saved cursor, as the mask's exit key does not tell which field
  // it was pressed in.
  int want_field;  // the field whose edit ended with the exit key
};

// The longest way is "Backspace into a full field". Tab enters field 2, and "abcde" fills it and
// moves on to field 3. Backspace at the start there goes back, and since field 2 is full the
// cursor lands on the e. The z turns it into "abcdz", which leaves at the right end again, so F1
// is pressed in field 3.
const MaskCase kMaskCases[] = {
    {"exit key at once", 1, K_F1, {"one", "two", "thre"}, 212, 1},
    {"Tab enters the next field at its start", 1, K_TAB "X" K_F1, {"one", "Xwo", "thre"}, 212, 2},
    {"Enter and Down move on", 1, K_ENTER K_DOWN "Z" K_F10, {"one", "two", "Zhre"}, 215, 3},
    {"Tab after the last goes to the first", 1, K_TAB K_TAB K_TAB "Q" K_F1, {"Qne", "two", "thre"},
     212, 1},
    {"Shift-Tab from the first to the last, on its last character", 1, K_BTAB "x" K_F1,
     {"one", "two", "thrx"}, 212, 3},
    {"Up enters behind the text", 1, K_TAB K_UP "s" K_F1, {"ones", "two", "thre"}, 212, 1},
    {"Right at the end (0x08) enters the next at its start", 1,
     K_TAB K_RIGHT K_RIGHT K_RIGHT K_RIGHT "X" K_F1, {"one", "two", "Xhre"}, 212, 3},
    {"filling a field (0x08) enters the next at its start", 1, K_TAB "abcdeZ" K_F1,
     {"one", "abcde", "Zhre"}, 212, 3},
    {"Backspace at the start (0x10) goes behind the previous text", 1, K_TAB K_BS "s" K_F1,
     {"ones", "two", "thre"}, 212, 1},
    {"Left at the start (0x10) goes behind the previous text", 1, K_TAB K_TAB K_LEFT "s" K_F1,
     {"one", "twos", "thre"}, 212, 2},
    {"Backspace into a full field lands on its last character", 1, K_TAB "abcde" K_BS "z" K_F1,
     {"one", "abcdz", "thre"}, 212, 3},
    {"a key the field cannot take resumes it", 1, "ab1c" K_F1, {"abc", "two", "thre"}, 212, 1},
    {"Esc re-enters with the start mode it had", 1, "ab" K_ESC "x" K_F1, {"xbe", "two", "thre"}, 212,
     1},
    {"F8 restores the defaults and goes to the first field", 1, K_TAB "XY" K_F8 "q" K_F1,
     {"qne", "two", "thre"}, 212, 1},
    {"F8 from the last field", 1, K_TAB K_TAB "abc" K_F8 K_F10, {"one", "two", "thre"}, 215, 1},
    {"start position 2", 2, "X" K_F1, {"one", "Xwo", "thre"}, 212, 2},
    {"start position 3", 3, K_DEL K_F1, {"one", "two", "hre"}, 212, 3},
    {"German letter typed into letters", 1, "\x84" K_F1, {"\x84ne", "two", "thre"}, 212, 1},
};

class MaskEditTable : public FieldsTest, public ::testing::WithParamInterface<MaskCase> {
 protected:
  // The test directory is also the current directory, which is why the mask file can be loaded by
  // its bare name.
  TestDir dir_;
};

// Loads the three-field mask afresh for each row, plays the keys and then compares the stored
// values, the exit key, the last field and the window text.
TEST_P(MaskEditTable, KeysMoveThroughTheFields) {
  const MaskCase& c = GetParam();
  write_file(dir_.file("THREE.MSK"), three_field_mask());
  ASSERT_EQ(mask_load("THREE.MSK", "three"), 1);
  Mask m = mask_find("three");
  mask_open(m);
  // F1 is one of this mask's exit keys, so a sequence that falls short still ends the edit and is
  // reported as an extra wait.
  feed_.start(c.keys, KEY_F1);

  // The 1 resets the fields to their defaults before editing, which the expected values of
  // untouched fields depend on.
  mask_edit(m, 1, c.start);

  std::string value;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(mask_get_value(m, i, value), c.want[i - 1]) << "field " << i;
  }
  EXPECT_EQ(mask_exit_key(m), c.want_exit);
  // The window's top row is 10 and field n lies in its row n, so an edit that ended in field 3
  // leaves the cursor in row 13.
  EXPECT_EQ(field_cursor_state()->row, 10 + c.want_field);
  EXPECT_EQ(feed_.left(), 0u);
  EXPECT_EQ(feed_.extra_waits(), 0);
  // The window holds every value as it now is.
  for (int i = 1; i <= 3; ++i) {
    // Pads the value to the field's full length, so characters left behind by a longer earlier
    // value would be noticed.
    std::string shown = std::string(c.want[i - 1]);
    shown.resize(static_cast<size_t>(mask_get_field_length(m, i)), ' ');
    // The offset 10 is the fields' column within the window.
    EXPECT_EQ(window_row_text(mask_window(m), i).substr(10, shown.size()), shown) << "field " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, MaskEditTable, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name + "_" + std::to_string(param_info.index);
                         });

class MaskEditTest : public FieldsTest {
 protected:
  Mask load(const std::string& bytes) {
    write_file(dir_.file("M.MSK"), bytes);
    // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
    // returns void.
    EXPECT_EQ(mask_load("M.MSK", "m"), 1);
    return mask_find("m");
  }
  TestDir dir_;
};

TEST_F(MaskEditTest, TabOrderDecidesTheWay) {
  // The tab order is 2, 3, 1, so position 1 means field 2.
  Mask m = load(three_field_mask("2\n3\n1\n"));
  mask_open(m);
  feed_.start("A" K_TAB "B" K_TAB "C" K_F1, KEY_F1);
  // Starting at position 1, A goes into field 2, B into field 3 and C into field 1, which the
  // values below confirm.
  mask_edit(m, 1, 1);
  std::string v;
  EXPECT_EQ(mask_get_value(m, 2, v), "Awo");
  EXPECT_EQ(mask_get_value(m, 3, v), "Bhre");
  EXPECT_EQ(mask_get_value(m, 1, v), "Cne");
}

TEST_F(MaskEditTest, WithoutResetTheValuesStay) {
  Mask m = load(three_field_mask());
  mask_open(m);
  // Only field 1 gets a value. The others stay as loading left them.
  mask_set_value(m, 1, std::string_view("abc"));
  feed_.start("X" K_F1, KEY_F1);
  mask_edit(m, 0, 1);
  std::string v;
  EXPECT_EQ(mask_get_value(m, 1, v), "Xbc");
  // The default "two" is applied only by a reset. Without one, a field that was never given a
  // value is empty.
  EXPECT_EQ(mask_get_value(m, 2, v), "");
  // Edited again, the mask comes to the front and shows every value.
  Window cover = window_create(0, 0, 79, 24, 7, 0, 0);
  ASSERT_NE(cover, nullptr);
  feed_.start(K_F10, KEY_F1);
  mask_edit(m, 0, 2);
  // The covering window was created later and lies above the mask until mask_edit brings the mask
  // to the front again.
  EXPECT_EQ(windows_top(), mask_window(m));
  EXPECT_EQ(mask_exit_key(m), 215);
  // Read from the screen and not from the window, so it fails if the cover still hides the mask.
  EXPECT_EQ(screen_text(11, 10, 14), "Xbc  ");
}

// Two number fields as in a tool form: a length (decimal, 7 places,
// "000.000") and a kind (integer, 2 places, "03"), both leaving at either
// end; exit key F1.
const char kNumberMask[] =
    "1\n212\n0\n39\n10\n15\n7\n1\n2\n"
    "000.000\n10\n1\n7\n0\n28\n95\n"
    "03\n10\n2\n2\n0\n26\n95\n"
    "1\n2\n0\n0\n";

// Shows that the number rule holds across moves between fields, not only within one field edit: a
// field entered at its start is replaced by the first digit, one entered from behind is typed
// over.
TEST_F(MaskEditTest, NumberFieldsTakeTheNumberTyped) {
  struct Case {
    const char* name;
    const char* keys;
    const char* length;
    const char* kind;
  };
  // In the case typed in full, seven characters fill the length and leave it at the right end, so
  // "04" falls into the kind without a Tab. Entered from behind, the full length field has its
  // cursor on the last place, and 5 turns "000.000" into "000.005". After the refused x the field
  // still counts as untouched, so 80 replaces the value.
  const Case cases[] = {
      {"numbers then Tab", "80" K_TAB "4" K_F1, "80", "4"},
      {"a decimal comma", "80,5" K_TAB K_F1, "80,5", "03"},
      {"typed in full, each field left at its end", "030.000" "04" K_F1, "030.000", "04"},
      {"a key the field cannot take changes nothing", "x80" K_F1, "80", "03"},
      {"Esc re-enters at the start", "12" K_ESC "7" K_F1, "7", "03"},
      {"after a cursor key typed over", K_RIGHT K_LEFT "80" K_F1, "800.000", "03"},
      {"entered from behind on the last place", K_TAB K_BTAB "5" K_F1, "000.005", "03"},
      {"F8 brings the defaults back", "80" K_F8 "5" K_F1, "5", "03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mask m = load(kNumberMask);
    mask_open(m);
    feed_.start(c.keys, KEY_F1);
    mask_edit(m, 1, 1);
    std::string v;
    EXPECT_EQ(mask_get_value(m, 1, v), c.length);
    EXPECT_EQ(mask_get_value(m, 2, v), c.kind);
    EXPECT_EQ(feed_.left(), 0u);
    EXPECT_EQ(feed_.extra_waits(), 0);
    // The next round loads a mask under the same name, so this one is freed first.
    mask_free_all();
  }
}

// The keys' arrival times come from a clock of the test's.
class MaskTypeAheadTest : public MaskEditTest {
 protected:
  void SetUp() override {
    MaskEditTest::SetUp();
    // Replaces the clock after the base SetUp. From here on time stands still unless a test moves
    // now_ forward.
    keyboard_set_clock([this] { return now_; });
  }
  // An arbitrary starting point. What counts is the difference between a key's arrival and the
  // moment a field is entered.
  KeyTime now_{std::chrono::seconds(1000)};
};

TEST_F(MaskTypeAheadTest, KeysQueuedLongBeforeAFieldIsEnteredAreDiscarded) {
  Mask m = load(three_field_mask());
  mask_open(m);
  key_put('Z');
  key_put('Z');
  // Both Z keys arrived at 1000 s and the mask is entered at 1000.5 s, so they are half a second
  // old and count as left over from before.
  now_ += std::chrono::milliseconds(500);
  feed_.start("a" K_F1, KEY_F1);
  mask_edit(m, 1, 1);
  std::string v;
  // One Z let through would have moved the a to the second place. The fed keys survive because
  // they are put while the clock stands at the moment of entry.
  EXPECT_EQ(mask_get_value(m, 1, v), "ane");
  EXPECT_EQ(feed_.extra_waits(), 0);
}

TEST_F(MaskTypeAheadTest, ABurstOfKeysFillsOneFieldAfterTheOther) {
  Mask m = load(three_field_mask());
  mask_open(m);
  // Everything arrives at once, as pasted; then the keys run out.
  bool given = false;
  // Unlike the feed, this source delivers the whole sequence on the first call. Returning false
  // afterwards reports that no more keys will come.
  keyboard_set_key_source([&] {
    if (given) return false;
    given = true;
    for (char k : std::string_view("ab" K_TAB "cd" K_TAB "ef" K_F1)) key_put(static_cast<uint8_t>(k));
    return true;
  });
  // The clock does not move, so the keys still queued when fields 2 and 3 are entered are not old
  // and have to be kept. Discarding all waiting keys at each entry would lose "cd" and "ef".
  mask_edit(m, 1, 1);
  std::string v;
  // Each pair overwrites the first two characters of its default: "one" becomes "abe", "two"
  // becomes "cdo" and "thre" becomes "efre".
  EXPECT_EQ(mask_get_value(m, 1, v), "abe");
  EXPECT_EQ(mask_get_value(m, 2, v), "cdo");
  EXPECT_EQ(mask_get_value(m, 3, v), "efre");
  EXPECT_EQ(mask_exit_key(m), KEY_F1);
}

TEST_F(MaskEditTest, PlainCharacterSetEndsFieldsWithGermanLetters) {
  // Has to come before the edit. With the German set the same key would be typed into the letters
  // field.
  field_set_charset(FieldCharset::plain);
  Mask m = load(three_field_mask());
  mask_open(m);
  // The letter ends the field edit; the field is entered again where it was.
  feed_.start("a\x84" "b" K_F1, KEY_F1);
  mask_edit(m, 1, 1);
  std::string v;
  // The a replaces the o, the refused letter is dropped, and the b goes in at position 1. Entering
  // again at the start would have given "bne".
  EXPECT_EQ(mask_get_value(m, 1, v), "abe");
  EXPECT_EQ(feed_.extra_waits(), 0);
}

TEST_F(MaskEditTest, StartPositionOutsideTheTabOrderReturnsAtOnce) {
  Mask m = load(three_field_mask());
  // The tab order has three places, so 0 and 4 lie just outside it on either side, and -1 covers
  // negative input.
  for (int start : {0, 4, -1}) {
    feed_.start("", KEY_F1);
    mask_edit(m, 1, start);
    // 0 means that no key ended the edit. The next check shows that none was even waited for.
    EXPECT_EQ(mask_exit_key(m), 0);
    EXPECT_EQ(feed_.extra_waits(), 0);
  }
}

}  // namespace
