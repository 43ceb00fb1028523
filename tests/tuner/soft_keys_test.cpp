// The soft-key line on the headless screen: its layout and colours, what a
// second show draws, the keys a menu takes and the bell for the others,
// and the CNC keyboard's keys redirected while a menu waits.
#include "soft_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/key_codes.h"
#include "common/key_tables.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "host/bell.h"
#include "host/video.h"
#include "langfile_builder.h"
#include "testdir.h"
#include "library_state.h"
#include "screen_probe.h"

namespace {

using namespace cnc;
using testing_support::LangFileBuilder;
using testing_support::TestDir;

using testing_support::attribute_at;
using testing_support::char_at;
using testing_support::screen_text;

constexpr int16_t GROUP = 45;
constexpr int16_t OTHER_GROUP = 46;

class SoftKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
    LangFileBuilder b;
    b.group(GROUP, LangFileBuilder::GR)
        .text(1, "Ja")
        .text(2, "Neue|Datei")
        .text(3, "Sehr langer Text|und noch mehr Text")
        .text(4, "Vier")
        .text(5, "F\x81nf")
        .text(6, "Sechs")
        .text(7, "Sieben")
        .text(8, "Nein")
        .text(9, "Neun");
    b.group(OTHER_GROUP, LangFileBuilder::GR).text(1, "Anders").text(2, "Zwei");
    b.write(dir_.file("TEST.SPR"));
    ASSERT_EQ(language_open("TEST.SPR"), LANG_OK);
  }
  void TearDown() override {
    language_close();
    reset();
  }
  static void reset() {
    tuner::soft_keys_reset();
    testing_support::reset_library();
  }

  // Keys for the next waits, one a wait; the source notes how many bells
  // had rung each time it was asked.
  void keys(std::vector<uint16_t> codes) {
    queue_.assign(codes.begin(), codes.end());
    bells_at_wait_.clear();
    keyboard_set_key_source([this] {
      bells_at_wait_.push_back(host::bells_rung());
      if (queue_.empty()) return false;
      key_put(queue_.front());
      queue_.pop_front();
      return true;
    });
  }

  TestDir dir_;
  std::deque<uint16_t> queue_;
  std::vector<unsigned> bells_at_wait_;
};

TEST_F(SoftKeys, LabelsSplitAtTheBarCutAndPaddedToNineColumnsUnderTheirDigits) {
  tuner::soft_keys_open();
  EXPECT_EQ(tuner::soft_keys_upper_row(), 23);
  tuner::soft_keys_show(GROUP, 1, 0x8F);
  // Cell i: digit at (i - 1) * 10, the label in the nine columns after it.
  EXPECT_EQ(screen_text(23, 0, 39), "1Ja       2Neue     3Sehr lang4Vier     ");
  EXPECT_EQ(screen_text(24, 0, 39), std::string(10, ' ') + " Datei    " + " und noch " + std::string(10, ' '));
  // Items 5 to 7 are disabled: blank labels; item 8 shown.
  EXPECT_EQ(screen_text(23, 40, 79), "5         6         7         8Nein     ");
  EXPECT_EQ(screen_text(24, 40, 79), std::string(40, ' '));
  for (int cell = 0; cell < 8; ++cell) {
    const int x = cell * 10;
    EXPECT_EQ(attribute_at(x, 23), 0x0C) << "digit " << cell + 1 << ": light red on black";
    for (int column = x + 1; column <= x + 9; ++column) {
      // Labels blue on light grey, shown inverse: grey on blue, both rows.
      EXPECT_EQ(attribute_at(column, 23), 0x17) << column;
      EXPECT_EQ(attribute_at(column, 24), 0x17) << column;
    }
  }
  EXPECT_EQ(screen_colours(), (Colours{15, 0, 0})) << "the screen's colours are left as they were";
}

TEST_F(SoftKeys, OtherColoursForLabelsAndDigits) {
  tuner::soft_keys_open();
  tuner::soft_keys_colours(7, 4, 14);
  tuner::soft_keys_show(GROUP, 1, 0x01);
  EXPECT_EQ(attribute_at(0, 23), 0x0E) << "digit yellow on black";
  EXPECT_EQ(attribute_at(1, 23), 0x47) << "label red on grey, shown inverse";
  EXPECT_EQ(attribute_at(1, 24), 0x47);
}

TEST_F(SoftKeys, TheFirstIndexShiftsTheTexts) {
  tuner::soft_keys_open();
  tuner::soft_keys_show(GROUP, 2, 0x01);
  EXPECT_EQ(screen_text(23, 0, 9), "1Neue     ");
  EXPECT_EQ(screen_text(24, 0, 9), " Datei    ");
}

// The same group, index and mask draw nothing the second time; a new mask
// redraws only the cells whose bit changed; a new group or first index
// redraws all eight; after open nothing counts as shown.
TEST_F(SoftKeys, ShowDrawsOnlyWhatChanged) {
  // A mark in every cell, so a redraw shows.
  const auto mark_all = [] {
    for (int cell = 0; cell < 8; ++cell) {
      screen_write(cell * 10, 23, "#", 1);
      screen_write(cell * 10 + 1, 23, "#", 1);
    }
  };
  const auto redrawn = [] {
    std::string cells;
    for (int cell = 0; cell < 8; ++cell) {
      cells += char_at(cell * 10, 23) == '#' ? '-' : 'D';
      cells += char_at(cell * 10 + 1, 23) == '#' ? '-' : 'L';
    }
    return cells;
  };
  tuner::soft_keys_open();
  tuner::soft_keys_show(GROUP, 1, 0x81);
  mark_all();
  tuner::soft_keys_show(GROUP, 1, 0x81);
  EXPECT_EQ(redrawn(), "----------------") << "the same state draws nothing";
  tuner::soft_keys_show(GROUP, 1, 0x83);
  EXPECT_EQ(redrawn(), "---L------------") << "only label 2, whose bit changed";
  mark_all();
  tuner::soft_keys_show(GROUP, 1, 0x02);
  EXPECT_EQ(redrawn(), "-L-------------L") << "labels 1 and 8 went";
  EXPECT_EQ(screen_text(23, 1, 9), std::string(9, ' '));
  mark_all();
  tuner::soft_keys_show(OTHER_GROUP, 1, 0x02);
  EXPECT_EQ(redrawn(), "DLDLDLDLDLDLDLDL") << "a new group draws every cell";
  EXPECT_EQ(screen_text(23, 10, 19), "2Zwei     ");
  mark_all();
  tuner::soft_keys_show(OTHER_GROUP, 2, 0x02);
  EXPECT_EQ(redrawn(), "DLDLDLDLDLDLDLDL") << "a new first index draws every cell";
  mark_all();
  tuner::soft_keys_open();
  tuner::soft_keys_show(OTHER_GROUP, 2, 0x02);
  EXPECT_EQ(redrawn(), "DLDLDLDLDLDLDLDL") << "after open nothing counts as shown";
}

// A page that needs the bottom rows takes the labels off; the next menu
// draws all eight again, though group, index and mask are the same.
TEST_F(SoftKeys, ClearedLabelsAreDrawnAgainByTheNextShow) {
  tuner::soft_keys_open();
  tuner::soft_keys_show(GROUP, 1, 0x81);
  tuner::soft_keys_clear();
  EXPECT_EQ(screen_text(23, 0, 79), std::string(80, ' '));
  EXPECT_EQ(screen_text(24, 0, 79), std::string(80, ' '));
  tuner::soft_keys_show(GROUP, 1, 0x81);
  EXPECT_EQ(screen_text(23, 0, 9), "1Ja       ");
  EXPECT_EQ(screen_text(23, 70, 79), "8Nein     ");
}

TEST_F(SoftKeys, NumbersOfTheFunctionKeysAndTheSoftKeyCodes) {
  struct Case {
    uint16_t key;
    int number;
  };
  const Case cases[] = {
      {KEY_F1, 1}, {KEY_F2, 2}, {KEY_F3, 3}, {KEY_F4, 4}, {KEY_F5, 5}, {KEY_F6, 6}, {KEY_F7, 7},
      {KEY_F8, 8}, {176, 1},    {183, 8},    {KEY_F9, 0}, {KEY_F10, 0}, {175, 0},   {184, 0},
      {'1', 0},    {KEY_ESCAPE, 0}, {KEY_ENTER, 0}, {229, 0}, {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tuner::soft_key_number(c.key), c.number) << c.key;
}

// Only an enabled soft key ends a menu whose mask is below 0x100: digits,
// Esc, Enter, F9 and the disabled keys ring the bell and are ignored.
TEST_F(SoftKeys, AMenuTakesOnlyItsEnabledKeysAndRingsForTheOthers) {
  keys({'1', KEY_ESCAPE, KEY_ENTER, KEY_F9, KEY_F2, 177, KEY_F8});
  EXPECT_EQ(tuner::soft_menu(GROUP, 0x81), 8);
  EXPECT_EQ(host::bells_rung(), 6u);
  // One bell for each refused key, rung before the next wait.
  EXPECT_EQ(bells_at_wait_, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(screen_colours(), (Colours{15, 0, 0}));

  host::bell_reset_count();
  keys({180});
  EXPECT_EQ(tuner::soft_menu(GROUP, 0x10), 5) << "CNC soft key 5";
  EXPECT_EQ(host::bells_rung(), 0u);
}

TEST_F(SoftKeys, BitEightAdmitsEveryOtherKey) {
  keys({KEY_F3, 'x'});
  const tuner::SoftKey first = tuner::soft_keys_wait(0x101);
  // F3 is a soft key whose bit is clear: refused even with bit 8.
  EXPECT_EQ(first.key, 'x');
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(host::bells_rung(), 1u);
  keys({KEY_F1});
  const tuner::SoftKey second = tuner::soft_keys_wait(0x101);
  EXPECT_EQ(second.key, KEY_F1);
  EXPECT_EQ(second.number, 1);
}

TEST_F(SoftKeys, KeysTypedAheadOfTheMenuAreDropped) {
  key_put(KEY_F1);
  keys({KEY_F2});
  EXPECT_EQ(tuner::soft_menu(GROUP, 0x03), 2);
}

// While a menu waits, the CNC keyboard's byte 49 gives soft key 1 instead
// of Esc; after the choice it gives Esc again. Every one of the eleven
// bytes is redirected and put back.
TEST_F(SoftKeys, CncKeysAreRedirectedWhileAMenuWaitsAndPutBackAfter) {
  ASSERT_EQ(cnc_key_get(49), KEY_ESCAPE);
  std::vector<int> before;
  for (int byte : tuner::SOFT_KEY_CNC_BYTES) before.push_back(cnc_key_get(byte));
  std::vector<int> during;
  keyboard_set_key_source([&] {
    during.clear();
    for (int byte : tuner::SOFT_KEY_CNC_BYTES) during.push_back(cnc_key_get(byte));
    cnc_receive(49);
    return true;
  });
  EXPECT_EQ(tuner::soft_menu(GROUP, 0x01), 1);
  EXPECT_EQ(during, std::vector<int>(std::begin(tuner::SOFT_KEY_CNC_CODES), std::end(tuner::SOFT_KEY_CNC_CODES)));
  std::vector<int> after;
  for (int byte : tuner::SOFT_KEY_CNC_BYTES) after.push_back(cnc_key_get(byte));
  EXPECT_EQ(after, before);
  EXPECT_EQ(cnc_key_get(49), KEY_ESCAPE);
}

// Opening twice saves the table's own entries once: closing then gives
// them back, not the redirected codes; a second close changes nothing; the
// next menu redirects again.
TEST_F(SoftKeys, OpeningTwiceKeepsTheOwnEntries) {
  tuner::soft_keys_open();
  tuner::soft_keys_open();
  EXPECT_EQ(cnc_key_get(49), 176);
  tuner::soft_keys_close();
  EXPECT_EQ(cnc_key_get(49), KEY_ESCAPE);
  cnc_key_set(49, 'Q');
  tuner::soft_keys_close();
  EXPECT_EQ(cnc_key_get(49), 'Q') << "a close without open puts nothing back";
  tuner::soft_keys_open();
  EXPECT_EQ(cnc_key_get(49), 176);
  tuner::soft_keys_close();
  EXPECT_EQ(cnc_key_get(49), 'Q');
}

TEST_F(SoftKeys, TheUpperRowFollowsTheScreensLastRow) {
  ScreenLimits limits = screen_limits();
  limits.largest_row = 20;
  screen_set_limits(limits);
  tuner::soft_keys_open();
  EXPECT_EQ(tuner::soft_keys_upper_row(), 19);
  tuner::soft_keys_show(GROUP, 1, 0x01);
  EXPECT_EQ(screen_text(19, 0, 9), "1Ja       ");
}

}  // namespace
