// Message boxes and message lines, checked on the cells of the video memory
// with texts from a language file built for the test.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/testing.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/testing.h"
#include "host/video.h"
#include "langfile_builder.h"
#include "library_state.h"
#include "screen_probe.h"
#include "testdir.h"

namespace {

using namespace cnc;
using testing_support::LangFileBuilder;
using testing_support::TestDir;

// Exactly 80 characters, one full screen row, and more than the 74 columns a message line has. The
// text changes from column to column, so a cut or shift by one place shows.
const std::string kLong80 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-=+*0123456789abcd";

using testing_support::attribute_at;
using testing_support::char_at;
using testing_support::screen_text;

// Each test starts with a text screen and an open language file whose yes letters are J and Y. A
// test that asks a question calls answer_with first, then compares the values the key source
// recorded while the box was up.
class MessagesTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
    open_language("JY");
  }

  // Closes the language before rewriting TEST.SPR, so a test can call this again halfway through
  // to change the yes letters. They are text 1 of group 20; group 5 holds the texts for the
  // message lines.
  void open_language(std::string_view yes_letters) {
    language_close();
    LangFileBuilder b;
    b.group(5, LangFileBuilder::GR).text(3, "Hallo").text(4, kLong80);
    b.group(20, LangFileBuilder::GR).text(1, yes_letters);
    b.write(dir_.file("TEST.SPR"));
    ASSERT_EQ(language_open("TEST.SPR"), LANG_OK);
  }

  // The key that answers the next question; the source also notes what the
  // screen showed while the box waited.
  void answer_with(uint16_t key) {
    // Counting restarts with each call, so asked_ tells how often the key source ran for the next
    // question alone.
    asked_ = 0;
    keyboard_set_key_source([this, key] {
      ++asked_;
      // Cell (32, 10) is the top left corner of the box in MessageBoxAnswers: its longest line has
      // 12 characters, and 38 - 12 / 2 = 32.
      waiting_corner_ = host::headless_display().character(32, 10);
      // Without a window on top the colours become -1, which matches no expected set, so a missing
      // box fails the comparison.
      waiting_colours_ = windows_top() ? window_colours(windows_top()) : Colours{-1, -1, -1};
      int x, y;
      screen_get_cursor(x, y, waiting_cursor_type_);
      key_put(key);
      return true;
    });
  }

  TestDir dir_;
  int asked_ = 0;
  // The waiting_ values stay from the last time the source ran, since answer_with does not clear
  // them. They describe the current question only if asked_ is 1.
  Colours waiting_colours_;
  uint8_t waiting_corner_ = 0;
  int waiting_cursor_type_ = -1;
};

// ---------------------------------------------------------------------------
// Box layout.

struct BoxCase {
  const char* name;
  std::string text;
  // Corner cells of the border, both inclusive.
  Rect rect;
  std::vector<std::string> rows;  // the screen rows inside the border, top to bottom
};

TEST_F(MessagesTest, BoxLayout) {
  // With b the longest line and n the number of lines, the box starts at column 38 - b / 2 and row
  // 10 and is b + 4 columns by n + 4 rows. "Hallo" has b = 5 and n = 1: columns 36 to 44, rows 10
  // to 14. A shorter line gets 1 + (b - length) / 2 blanks before it, so "a" in a box with b = 6
  // gets 3.
  const BoxCase cases[] = {
      {"one line: b + 4 columns, 5 rows", "Hallo", {36, 10, 44, 14}, {"       ", " Hallo ", "       "}},
      {"odd and even lengths centre", "Ja|Nein", {36, 10, 43, 15},
       {"      ", "  Ja  ", " Nein ", "      "}},
      {"shorter lines land right of centre", "abc|x", {37, 10, 43, 15},
       {"     ", " abc ", "  x  ", "     "}},
      {"five parts: the fourth line keeps the rest", "a|bb|c|d|eeee", {35, 10, 44, 17},
       {"        ", "   a    ", "   bb   ", "   c    ", " d|eeee ", "        "}},
      {"empty text", "", {38, 10, 41, 14}, {"  ", "  ", "  "}},
      {"76 characters fill the screen's width", std::string(76, 'w'), {0, 10, 79, 14},
       {std::string(78, ' '), " " + std::string(76, 'w') + " ", std::string(78, ' ')}},
  };
  for (const auto& c : cases) {
    host::video_reset();
    WindowHandle box = info_box(c.text);
    ASSERT_NE(box, nullptr) << c.name;
    auto rect = window_rect(box.get());
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->x1, c.rect.x1) << c.name;
    EXPECT_EQ(rect->y1, c.rect.y1) << c.name;
    EXPECT_EQ(rect->x2, c.rect.x2) << c.name;
    EXPECT_EQ(rect->y2, c.rect.y2) << c.name;
    const int x1 = c.rect.x1, x2 = c.rect.x2, y1 = c.rect.y1, y2 = c.rect.y2;
    // Double border.
    EXPECT_EQ(char_at(x1, y1), 0xC9) << c.name;
    EXPECT_EQ(char_at(x2, y1), 0xBB) << c.name;
    EXPECT_EQ(char_at(x1, y2), 0xC8) << c.name;
    EXPECT_EQ(char_at(x2, y2), 0xBC) << c.name;
    EXPECT_EQ(screen_text(y1, x1 + 1, x2 - 1), std::string(static_cast<size_t>(x2 - x1 - 1), '\xCD'))
        << c.name;
    for (int y = y1 + 1; y < y2; ++y) {
      EXPECT_EQ(char_at(x1, y), 0xBA) << c.name;
      EXPECT_EQ(char_at(x2, y), 0xBA) << c.name;
      // Row y1 + 1 is the first inside the border and compares with rows[0], so rows needs y2 - y1
      // - 1 entries, the blank first and last ones included.
      EXPECT_EQ(screen_text(y, x1 + 1, x2 - 1), c.rows[static_cast<size_t>(y - y1 - 1)])
          << c.name << " row " << y;
    }
    EXPECT_EQ(window_colours(box.get()), (Colours{2, 14, STYLE_INVERSE})) << c.name;
    int x, y, type;
    screen_get_cursor(x, y, type);
    EXPECT_EQ(type, CURSOR_UNDERLINE) << c.name;
    // Giving up the handle takes the box off the screen, and the corner cell is blank again as
    // after video_reset.
    box.reset();
    EXPECT_EQ(char_at(x1, y1), ' ') << c.name;
  }
}

TEST_F(MessagesTest, BoxesThatCannotBeShown) {
  // 77 characters would reach beyond the screen's edge.
  const std::string too_wide(77, 'w');
  // The J waits in the buffer and the source would supply Enter. Either would answer yes, so a
  // result of 0 shows that no question was asked.
  key_put('J');
  answer_with(13);
  EXPECT_EQ(info_box(too_wide), nullptr);
  EXPECT_EQ(message_box(too_wide), 0);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(key_wait(), 'J');  // no key was read, the buffer was not emptied
  int x, y, type;
  screen_get_cursor(x, y, type);
  EXPECT_EQ(type, CURSOR_UNDERLINE);

  // This text would fit, but its window cannot be allocated. The result is the same 0 as for a no,
  // and only asked_ tells the two apart.
  windows_fail_allocation_at(1);
  EXPECT_EQ(message_box("Hallo"), 0);
  EXPECT_EQ(asked_, 0);
  windows_fail_allocation_at(0);
  EXPECT_EQ(windows_top(), nullptr);
}

// ---------------------------------------------------------------------------
// Answers of the question box.

TEST_F(MessagesTest, MessageBoxAnswers) {
  // Enter (13) answers yes although it is not among the letters J and Y. Letters must match
  // exactly, so a small j is a no, like Escape (27) and the other keys here.
  const std::pair<uint16_t, int> cases[] = {
      {13, 1}, {'J', 1}, {'Y', 1}, {27, 0}, {'N', 0}, {'j', 0}, {32, 0}, {0, 0}, {212, 0},
  };
  for (auto [key, expected] : cases) {
    host::video_reset();
    answer_with(key);
    EXPECT_EQ(message_box("L\x94schen?|Ja oder Nein"), expected) << key;
    EXPECT_EQ(asked_, 1) << key;
    // While it waited, the box was the top window, in its colours.
    EXPECT_EQ(waiting_colours_, (Colours{4, 15, STYLE_INVERSE}));
    EXPECT_EQ(waiting_corner_, 0xC9) << "the box reached the display before the wait";
    EXPECT_EQ(waiting_cursor_type_, CURSOR_UNDERLINE);
    // Afterwards it is gone, and the cursor shows.
    EXPECT_EQ(windows_top(), nullptr);
    // Column 36 lies on the top border of the box, which spans columns 32 to 47, so a blank here
    // means the border was removed.
    EXPECT_EQ(char_at(36, 10), ' ');
    int x, y, type;
    screen_get_cursor(x, y, type);
    EXPECT_EQ(type, CURSOR_UNDERLINE);
  }
  EXPECT_EQ(message_yes_letters(), "JY");
}

TEST_F(MessagesTest, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
  key_put('J');
  key_put(13);
  // Both buffered keys would give 1. The result 0 with one call of the source shows that the
  // buffer was emptied before the wait and that Escape was the answer.
  answer_with(27);
  EXPECT_EQ(message_box("Weiter?"), 0);
  EXPECT_EQ(asked_, 1);
}

TEST_F(MessagesTest, ShortYesTextGivesOnlyItsLetters) {
  open_language("J");
  // Key 0 must not match the missing second letter of a one-letter text, while Enter still answers
  // yes.
  for (auto [key, expected] : {std::pair<uint16_t, int>{'J', 1}, {0, 0}, {13, 1}}) {
    answer_with(key);
    EXPECT_EQ(message_box("Weiter?"), expected) << key;
  }
  EXPECT_EQ(message_yes_letters(), "J");
}

TEST_F(MessagesTest, YesLettersAreLookedUpAfterEachQuestion) {
  answer_with('O');
  EXPECT_EQ(message_box("Weiter?"), 0);
  // The same key O changes from no to yes once the new file is open, so letters kept from the
  // first question would fail here.
  open_language("OK");
  answer_with('O');
  EXPECT_EQ(message_box("Weiter?"), 1);
}

// ---------------------------------------------------------------------------
// Message lines.

// Fills a row with 'x' in the screen's colours, so that untouched cells show.
void fill_row(int row) { screen_write(0, row, std::string(80, 'x')); }

TEST_F(MessagesTest, MessageLines) {
  struct Case {
    const char* name;
    int16_t group, index;
    std::string expected;  // columns 3..76
  };
  // The line covers 74 columns. "Hallo" leaves 69 blanks, 34 before it and 35 after, so it starts
  // at column 3 + 34 = 37.
  const Case cases[] = {
      {"centred", 5, 3, std::string(34, ' ') + "Hallo" + std::string(35, ' ')},
      {"index 0 only blanks", 5, 0, std::string(74, ' ')},
      {"group 0 only blanks", 0, 3, std::string(74, ' ')},
      {"80 characters are cut to 74 at column 3", 5, 4, kLong80.substr(0, 74)},
  };
  for (const auto& c : cases) {
    fill_row(22);
    message_line(c.group, c.index, 22);
    EXPECT_EQ(screen_text(22, 3, 76), c.expected) << c.name;
    EXPECT_EQ(screen_text(22, 0, 2), "xxx") << c.name;
    EXPECT_EQ(screen_text(22, 77, 79), "xxx") << c.name;
  }
}

TEST_F(MessagesTest, MessageLineWritesOnTheScreenOverWindows) {
  screen_set_colours(1, 2, 0);
  screen_write(0, 0, "r");  // a cell in the screen's colours, for comparison
  Window w = window_create(0, 20, 79, 24, 4, 0, 0);
  ASSERT_NE(w, nullptr);
  // The window starts at screen row 20, so its row 2 is screen row 22, where the message line
  // goes.
  window_write(w, 0, 2, std::string(80, 'w'));
  ASSERT_EQ(screen_text(22, 0, 79), std::string(80, 'w'));
  // Sets the colours again just before the line is written, so that the comparison with cell (0,
  // 0) does not depend on what the window calls left set.
  screen_set_colours(1, 2, 0);
  message_line(5, 3, 22);
  EXPECT_EQ(screen_text(22, 37, 41), "Hallo");
  EXPECT_EQ(attribute_at(37, 22), attribute_at(0, 0));
  // Column 3 is one of the blanks before the text: they too take the screen's colours, not the
  // window's.
  EXPECT_EQ(attribute_at(3, 22), attribute_at(0, 0));
  EXPECT_EQ(screen_text(22, 0, 2), "www");
  // The window's own contents are unchanged, and drawing it covers the line.
  EXPECT_EQ(window_row_text(w, 2), std::string(80, 'w'));
  window_show(w);
  EXPECT_EQ(screen_text(22, 0, 79), std::string(80, 'w'));
}

TEST_F(MessagesTest, MessageTextLine) {
  // The start column is 3 + (74 - length) / 2, rounded down: 71 / 2 = 35 for three characters, 72
  // / 2 = 36 for two.
  const std::pair<std::string, int> cases[] = {
      {"abc", 3 + 35},
      {"ab", 3 + 36},
      {std::string(74, 'z'), 3},
  };
  for (const auto& [text, column] : cases) {
    fill_row(5);
    message_text_line(text, 5);
    EXPECT_EQ(screen_text(5, column, column + static_cast<int>(text.size()) - 1), text);
    EXPECT_EQ(char_at(column - 1, 5), 'x') << text;  // nothing blanked
    EXPECT_EQ(char_at(column + static_cast<int>(text.size()), 5), 'x') << text;
  }
  fill_row(5);
  // Only the first 74 characters appear, in columns 3 to 76, and the three cells on either side
  // keep their x.
  message_text_line(kLong80, 5);
  EXPECT_EQ(screen_text(5, 0, 79), "xxx" + kLong80.substr(0, 74) + "xxx");
}

}  // namespace
