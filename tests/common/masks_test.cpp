// Masks: reading mask files (and refusing broken ones), the registry,
// drawing on the cells of the video memory, and the accessors.
#include "common/masks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/windows.h"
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

using Lines = std::vector<std::string>;

using testing_support::attribute_at;
using testing_support::screen_text;

// A mask of three fields, three captions and two labels in a window at
// (5, 3)-(44, 12). Numbers carry the kinds of trailing text and leading
// blanks the number lines allow.
Lines sample_lines() {
  // Other tests address these lines by position, so a line added or removed shifts their cases. A
  // field takes 7 lines, a caption 6 and a label 3: the field count is at index 9, the tab order
  // at 31 to 33 (9 + 1 + 21), the caption count at 34, the label count at 53, and there are 60
  // lines in all.
  return {
      "2",            // K
      "212",          // F1
      "27",           // Esc
      "5   left",     // left column
      "44",           // right column
      "\t3",          // top row
      " 12",          // bottom row
      "14",           // foreground
      "1",            // background
      "3",            // F
      "Name",         // field 1: default
      "10",           //   column
      "1",            //   row
      "8",            //   length
      "0",            //   sign
      "3",            //   flags
      "95",           //   fill
      "+123456789",   // field 2: default, longer than the field
      "10", "2", "7", "1", "2", "46",
      "  1,5",        // field 3: default with leading blanks
      "10", "3", "4", "0", "4", "x",  // fill "x": no digits, 0
      "3", "1", "2",  // tab order
      "3",            // C
      "1", "1", "8", "-1", "-1", "Name:",     // literal
      "1", "2", "6", "7", "1", "Alt",         // from the language file, cut
      "1", "3", "4", "7", "9", "Betrag",      // 7/9 missing: literal, cut
      "2",            // L
      "20", "5", "Hinweis",
      "30", "7", "0123456789abcdefghij",      // runs past the window's right edge
  };
}

// The line end follows the last line too, so a test for a missing final line end has to take it
// off again.
std::string join(const Lines& lines, const char* end = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// Fixture with a text screen, an open language file and a directory for mask files. The language
// file must be open before a mask is loaded, because caption texts are fetched during the load and
// not looked up again later.
class MasksTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
    LangFileBuilder b;
    // Group 7 holds texts 1 and 2 only. The sample's third caption asks for 7/9 and so has to fall
    // back on its literal text.
    b.group(7, LangFileBuilder::GR).text(1, "Nummer und Name").text(2, "Zweiter Text");
    b.write(dir_.file("TEST.SPR"));
    ASSERT_EQ(language_open("TEST.SPR"), LANG_OK);
  }
  // Writes the bytes to a file, loads it and hands back the registered mask, or null if the load
  // was refused. Two loads under one name replace the first mask, so a test that needs both
  // handles must pass different names.
  Mask load(const std::string& bytes, const char* name = "m", const char* file = "TEST.MSK") {
    write_file(dir_.file(file), bytes);
    if (mask_load(file, name) != 1) return nullptr;
    return mask_find(name);
  }

  // Files are written through this object but opened by bare name, so its directory must be the
  // one the library looks in for as long as a test runs.
  TestDir dir_;
};

// ---- loading --------------------------------------------------------------------

TEST_F(MasksTest, LoadsEveryPartOfTheFile) {
  Mask m = load(join(sample_lines()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mask_name(m), "m");
  EXPECT_EQ(mask_exit_keys(m), (std::vector<uint16_t>{212, 27}));
  EXPECT_EQ(mask_exit_key(m), 0);
  // The file gives left, right, top, bottom (5, 44, 3, 12), while Rect lists left, top, right,
  // bottom.
  EXPECT_EQ(mask_rect(m), (Rect{5, 3, 44, 12}));
  EXPECT_EQ(mask_colours(m), (Colours{14, 1, 0}));
  EXPECT_EQ(mask_window(m), nullptr);

  ASSERT_EQ(mask_field_count(m), 3);
  struct Want {
    int column, row, length, sign, flags, fill;
    const char* default_text;
  };
  // Positions are expected in screen coordinates: the file's column 10 and row 1 are relative to
  // the window at (5, 3) and become 5 + 10 = 15 and 3 + 1 = 4. In the third field the leading
  // blanks count towards the width, so "  1,5" cut to 4 characters is "  1,".
  const Want want[] = {
      {15, 4, 8, 0, 3, '_', "Name"},
      {15, 5, 7, 1, 2, '.', "+1234567"},  // width 8: length 7 and the sign
      {15, 6, 4, 0, 4, 0, "  1,"},
  };
  std::string buffer;
  // Items are numbered from 1 in the mask functions, hence want[i - 1].
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const Want& w = want[i - 1];
    EXPECT_EQ(mask_get_field_column(m, i), w.column);
    EXPECT_EQ(mask_get_field_row(m, i), w.row);
    EXPECT_EQ(mask_get_field_length(m, i), w.length);
    EXPECT_EQ(mask_get_field_sign(m, i), w.sign);
    EXPECT_EQ(mask_get_field_flags(m, i), w.flags);
    EXPECT_EQ(mask_get_field_fill(m, i), w.fill);
    EXPECT_EQ(mask_get_default(m, i, buffer), w.default_text);
    // Loading fills only the defaults. A value stays empty until it is set or mask_reset_values
    // copies the default into it.
    EXPECT_EQ(mask_get_value(m, i, buffer), "");
    EXPECT_EQ(mask_get_field_exit_key(m, i), 0);
    EXPECT_EQ(mask_get_field_exit_reason(m, i), 0);
    const FieldRecord* f = mask_field(m, i);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start_mode, START_AT_BEGIN);
    EXPECT_EQ(f->column_offset, 0);
    EXPECT_FALSE(f->older_value || f->last_value);
  }
  // The argument is a place in the tab order and the answer a field number, as the file's 3, 1, 2
  // shows; the place after the last one gives -1.
  EXPECT_EQ(mask_tab_field(m, 1), 3);
  EXPECT_EQ(mask_tab_field(m, 2), 1);
  EXPECT_EQ(mask_tab_field(m, 3), 2);
  EXPECT_EQ(mask_tab_field(m, 4), -1);

  ASSERT_EQ(mask_caption_count(m), 3);
  EXPECT_EQ(mask_get_caption_text(m, 1), "Name:");
  // Text 7/1 is "Nummer und Name", cut to the caption's length of 6. The next caption finds no
  // 7/9, and its literal "Betrag" is cut to 4 in the same way.
  EXPECT_EQ(mask_get_caption_text(m, 2), "Nummer");
  EXPECT_EQ(mask_get_caption_text(m, 3), "Betr");
  EXPECT_EQ(mask_get_caption_column(m, 2), 6);
  EXPECT_EQ(mask_get_caption_row(m, 2), 5);
  EXPECT_EQ(mask_get_caption_length(m, 2), 6);
  EXPECT_EQ(mask_get_caption_group(m, 2), 7);
  EXPECT_EQ(mask_get_caption_index(m, 2), 1);
  EXPECT_EQ(mask_get_caption_group(m, 1), -1);

  ASSERT_EQ(mask_label_count(m), 2);
  EXPECT_EQ(mask_get_label_column(m, 1), 25);
  EXPECT_EQ(mask_get_label_row(m, 1), 8);
  EXPECT_EQ(mask_get_label_text(m, 1), "Hinweis");
  EXPECT_EQ(mask_get_label_text(m, 2), "0123456789abcdefghij");  // stored whole
}

TEST_F(MasksTest, CaptionsWithoutALanguageFileShowTheirLiteralText) {
  // This has to come before the load; closing the language file afterwards would leave the text
  // already fetched in place.
  language_close();
  Mask m = load(join(sample_lines()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mask_get_caption_text(m, 2), "Alt");
}

TEST_F(MasksTest, LineEndsAndTheLastLine) {
  // Separate names keep both masks registered, so both handles stay valid for the comparisons
  // below.
  Mask lf = load(join(sample_lines()), "lf", "LF.MSK");
  Mask crlf = load(join(sample_lines(), "\r\n"), "crlf", "CRLF.MSK");
  ASSERT_NE(lf, nullptr);
  ASSERT_NE(crlf, nullptr);
  EXPECT_EQ(mask_get_label_text(crlf, 1), "Hinweis");
  EXPECT_EQ(mask_get_caption_text(crlf, 1), "Name:");

  // The last line without a line end is taken whole; 0x1A ends the text;
  // blank lines after the labels are allowed.
  std::string bytes = join(sample_lines());
  // Removes the final line feed that join put after the last label.
  bytes.pop_back();
  Mask no_end = load(bytes, "noend", "NOEND.MSK");
  ASSERT_NE(no_end, nullptr);
  EXPECT_EQ(mask_get_label_text(no_end, 2), "0123456789abcdefghij");
  // Text after the labels is normally refused; this passes only because the 0x1A stands before it.
  EXPECT_NE(load(join(sample_lines()) + "\x1A" "garbage\n", "eof", "EOF.MSK"), nullptr);
  EXPECT_NE(load(join(sample_lines()) + "\n  \n\t\n", "blank", "BLANK.MSK"), nullptr);

  // A line of exactly 80 characters is read whole.
  Lines lines = sample_lines();
  // The longest line allowed; RefusesMalformedFiles has the same label line with 81 characters and
  // expects a refusal.
  lines.back() = std::string(80, 'L');
  Mask long_line = load(join(lines), "long", "LONG.MSK");
  ASSERT_NE(long_line, nullptr);
  EXPECT_EQ(mask_get_label_text(long_line, 2), std::string(80, 'L'));
}

TEST_F(MasksTest, EmptySectionsAreJustTheirCount) {
  // In order: no exit keys, left 0, right 79, top 0, bottom 24, colours 7 and 0, then zero fields,
  // captions and labels. The tab order has one line per field, so here the caption count directly
  // follows the field count.
  Mask m = load("0\n0\n79\n0\n24\n7\n0\n0\n0\n0\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mask_field_count(m), 0);
  EXPECT_EQ(mask_caption_count(m), 0);
  EXPECT_EQ(mask_label_count(m), 0);
  EXPECT_TRUE(mask_exit_keys(m).empty());
}

TEST_F(MasksTest, TextsEndAtAZeroByte) {
  Lines lines = sample_lines();
  // The explicit length of 5 is needed, since a string built from the bare literal would already
  // end at the zero byte. Index 10 is the default of field 1; the rest of that line is dropped,
  // but the lines after it are still read in step.
  lines[10] = std::string("Na\0me", 5);
  Mask m = load(join(lines));
  ASSERT_NE(m, nullptr);
  std::string buffer;
  EXPECT_EQ(mask_get_default(m, 1, buffer), "Na");
}

// Every way a file can break the format: the load fails, nothing is
// registered, and a mask already registered under the name stays.
TEST_F(MasksTest, RefusesMalformedFiles) {
  const Lines good = sample_lines();
  // Keeps the first n lines. With 14, for example, the file stops after the first field's length,
  // at index 13.
  auto cut_to = [&](size_t n) { return Lines(good.begin(), good.begin() + static_cast<long>(n)); };
  // Replaces one line and keeps the number of lines, so each case breaks the file in one place
  // only.
  auto with = [&](size_t i, std::string line) {
    Lines l = good;
    l[i] = std::move(line);
    return l;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A wrong count makes the reader take later lines for something else. With a field count of 2,
  // the third field's "  1,5" and "10" are read as the tab order, and 10 is outside 1 to 2. With a
  // caption count of 4, the lines from the label count on pass for a caption, and
  // "0123456789abcdefghij" is left as the label count with no labels behind it. With a label count
  // of 1, the second label is text after the labels.
  const Case cases[] = {
      {"empty file", ""},
      {"only the key count", "2\n"},
      {"ends in the exit keys", join(cut_to(2))},
      {"ends in the rectangle", join(cut_to(6))},
      {"ends before the field count", join(cut_to(9))},
      {"ends inside a field", join(cut_to(14))},
      {"ends in the tab order", join(cut_to(32))},
      {"ends before the caption count", join(cut_to(34))},
      {"ends inside a caption", join(cut_to(38))},
      {"ends before the label count", join(cut_to(53))},
      {"ends before the last label's text", join(cut_to(good.size() - 1))},
      {"label count larger than the labels", join(with(53, "3"))},
      {"label count smaller: lines left over", join(with(53, "1"))},
      {"caption count larger: labels read as a caption", join(with(34, "4"))},
      {"field count smaller: lines left over", join(with(9, "2"))},
      {"tab order entry 0", join(with(31, "0"))},
      {"tab order entry F + 1", join(with(32, "4"))},
      {"tab order entry negative", join(with(33, "-1"))},
      {"negative key count", join(with(0, "-2"))},
      {"negative field count", join(with(9, "-1"))},
      {"negative caption count", join(with(34, "-3"))},
      {"negative field length", join(with(13, "-8"))},
      {"sign other than 0 or 1", join(with(14, "2"))},
      {"negative caption length", join(with(37, "-8"))},
      {"number beyond 16 bits", join(with(3, "70000"))},
      {"number below 16 bits", join(with(3, "-40000"))},
      {"line longer than 80 characters", join(with(good.size() - 1, std::string(81, 'x')))},
      {"text after the labels", join(good) + "junk\n"},
  };
  write_file(dir_.file("GOOD.MSK"), join(good));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a registry that holds only "kept", so the count of 1 at the end proves
    // that the bad file added nothing.
    mask_free_all();
    ASSERT_EQ(mask_load("GOOD.MSK", "kept"), 1);
    Mask kept = mask_find("kept");
    write_file(dir_.file("BAD.MSK"), c.bytes);
    EXPECT_EQ(mask_load("BAD.MSK", "bad"), 0);
    EXPECT_EQ(mask_find("bad"), nullptr);
    // The same bad file under a name already taken: the old mask must survive with its handle and
    // fields, so a load may replace a mask only once the whole file has been accepted.
    EXPECT_EQ(mask_load("BAD.MSK", "kept"), 0);
    EXPECT_EQ(mask_find("kept"), kept);
    EXPECT_EQ(mask_field_count(kept), 3);
    EXPECT_EQ(mask_registered_count(), 1);
  }
}

TEST_F(MasksTest, MissingFileRegistersNothing) {
  EXPECT_EQ(mask_load("NOSUCH.MSK", "x"), 0);
  EXPECT_EQ(mask_find("x"), nullptr);
  EXPECT_EQ(mask_registered_count(), 0);
}

// ---- the registry ---------------------------------------------------------------

TEST_F(MasksTest, RegistryFindsByNameAndReplaces) {
  const std::string bytes = join(sample_lines());
  // The same bytes under seven names, mixing digits, capitals and small letters in no sorted
  // order, so that finding a mask depends on its name alone.
  for (const char* name : {"51", "k", "52", "A", "num", "show", "wzdef"}) {
    ASSERT_NE(load(bytes, name), nullptr) << name;
  }
  EXPECT_EQ(mask_registered_count(), 7);
  for (const char* name : {"51", "k", "52", "A", "num", "show", "wzdef"}) {
    ASSERT_NE(mask_find(name), nullptr) << name;
    EXPECT_EQ(mask_name(mask_find(name)), name);
  }
  EXPECT_EQ(mask_find("a"), nullptr);  // names compare byte-wise
  EXPECT_EQ(mask_find("nu"), nullptr);
  EXPECT_EQ(mask_find(""), nullptr);

  // A second file under a registered name replaces the mask.
  Mask replaced = load("1\n13\n0\n20\n0\n5\n7\n0\n0\n0\n0\n", "num", "OTHER.MSK");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(mask_find("num"), replaced);
  EXPECT_EQ(mask_field_count(replaced), 0);
  EXPECT_EQ(mask_exit_keys(replaced), std::vector<uint16_t>{13});
  // Still 7, because the new "num" took the place of the old one.
  EXPECT_EQ(mask_registered_count(), 7);

  mask_free_all();
  EXPECT_EQ(mask_registered_count(), 0);
  EXPECT_EQ(mask_find("num"), nullptr);
  // A freed handle is ignored.
  EXPECT_EQ(mask_field_count(replaced), 0);
  // The answer -1 marks a handle without a mask; a mask that is loaded but not yet edited answers
  // 0.
  EXPECT_EQ(mask_exit_key(replaced), -1);
}

TEST_F(MasksTest, ReplacingOrFreeingAnOpenMaskTakesItsWindowAway) {
  Mask m = load(join(sample_lines()));
  mask_open(m);
  ASSERT_NE(mask_window(m), nullptr);
  // The window handle is kept from before the replacement, since the old mask can no longer be
  // asked for it afterwards.
  Window w = mask_window(m);
  ASSERT_NE(load(join(sample_lines())), nullptr);
  // Checked before another window is opened, because a new window may be allocated where the old
  // one was and make the dead handle look alive.
  EXPECT_FALSE(window_rect(w).has_value());
  mask_open(mask_find("m"));
  w = mask_window(mask_find("m"));
  mask_free_all();
  EXPECT_FALSE(window_rect(w).has_value());
  EXPECT_EQ(windows_top(), nullptr);
}

// ---- drawing --------------------------------------------------------------------

TEST_F(MasksTest, OpenDrawsCaptionsAndLabelsButNoValues) {
  Mask m = load(join(sample_lines()));
  ASSERT_NE(m, nullptr);
  // Set before opening, so that the blank field cells checked below show that mask_open leaves
  // values out.
  mask_set_value(m, 1, std::string_view("Wert"));
  mask_open(m);
  Window w = mask_window(m);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(window_rect(w), (Rect{5, 3, 44, 12}));
  EXPECT_EQ(window_colours(w), (Colours{14, 1, 0}));
  // The arguments are the row, then the first and last column, both included. Columns 6 to 13 are
  // the caption's 8 cells, "Name:" and three blanks.
  EXPECT_EQ(screen_text(4, 6, 13), "Name:   ");
  EXPECT_EQ(screen_text(5, 6, 12), "Nummer ");
  EXPECT_EQ(screen_text(6, 6, 10), "Betr ");
  EXPECT_EQ(screen_text(8, 25, 31), "Hinweis");
  // The long label is cut at the window's right edge (column 44).
  EXPECT_EQ(screen_text(10, 35, 45), "0123456789 ");
  EXPECT_EQ(screen_text(4, 15, 22), std::string(8, ' '));
  const uint8_t attr = attribute_at(6, 4);
  // The background is the high half of the attribute and the foreground the low half: 1 * 16 + 14
  // = 0x1E. Note that attribute_at takes the column before the row, the reverse of screen_text.
  EXPECT_EQ(attr, 0x1E);  // yellow on blue

  mask_close(m);
  EXPECT_EQ(mask_window(m), nullptr);
  EXPECT_FALSE(window_rect(w).has_value());
  // Closing brings back what was under the window, here an empty screen.
  EXPECT_EQ(screen_text(4, 6, 13), std::string(8, ' '));
  // Values persist across closing and opening.
  mask_open(m);
  std::string buffer;
  EXPECT_EQ(mask_get_value(m, 1, buffer), "Wert");
  mask_close(m);
}

TEST_F(MasksTest, OpeningAnOpenMaskKeepsOneWindow) {
  Mask m = load(join(sample_lines()));
  mask_open(m);
  mask_open(m);
  // The first window is gone: the stack holds the mask's one window. (A
  // handle of the first window proves nothing: the new window may be
  // allocated where the old one was.)
  EXPECT_NE(mask_window(m), nullptr);
  // Bottom and top being the same window means that the stack holds exactly one.
  EXPECT_EQ(windows_bottom(), mask_window(m));
  EXPECT_EQ(windows_top(), mask_window(m));
}

TEST_F(MasksTest, FrameIsADoubleLineBorder) {
  // A window of 5 columns by 4 rows, from (10, 2) to (14, 5), without any items, so that only the
  // frame is drawn.
  Mask m = load("0\n10\n14\n2\n5\n7\n0\n0\n0\n0\n");
  ASSERT_NE(m, nullptr);
  mask_open(m);
  mask_draw_frame(m);
  // These bytes are the double-line characters of code page 437. The frame lies on the window's
  // own outermost cells, not around them.
  EXPECT_EQ(screen_text(2, 10, 14), "\xC9\xCD\xCD\xCD\xBB");
  EXPECT_EQ(screen_text(3, 10, 14), "\xBA   \xBA");
  EXPECT_EQ(screen_text(4, 10, 14), "\xBA   \xBA");
  EXPECT_EQ(screen_text(5, 10, 14), "\xC8\xCD\xCD\xCD\xBC");
}

TEST_F(MasksTest, ShowValuesPadsEveryFieldToItsWidth) {
  Mask m = load(join(sample_lines()));
  mask_open(m);
  // Fills all 8 cells, so that the shorter "xy" later has six old characters to wipe out; without
  // the padding "xycdefgh" would remain.
  mask_set_value(m, 1, std::string_view("abcdefgh"));
  mask_set_value(m, 2, std::string_view("-7"));
  mask_show_values(m);
  EXPECT_EQ(screen_text(4, 15, 23), "abcdefgh ");
  mask_set_value(m, 1, std::string_view("xy"));
  mask_show_values(m);
  EXPECT_EQ(screen_text(4, 15, 23), "xy       ");
  EXPECT_EQ(screen_text(5, 15, 23), "-7       ");
  EXPECT_EQ(screen_text(6, 15, 19), "     ");
  // Window rows and columns count from 0 at the window's corner: screen column 15 is 15 - 5 = 10,
  // and row 4 is 4 - 3 = 1.
  EXPECT_EQ(window_row_text(mask_window(m), 1).substr(10, 8), "xy      ");
}

// ---- values and defaults --------------------------------------------------------

TEST_F(MasksTest, ValuesAndDefaultsAreCutToTheFieldWidth) {
  Mask m = load(join(sample_lines()));
  // A std::string variable is itself cut to the field's width, here 7 digits and the sign; text
  // passed as a string_view is cut only in what the mask stores.
  std::string text = "123456789";
  EXPECT_EQ(mask_set_value(m, 2, text), 1);
  EXPECT_EQ(text, "12345678");  // the caller's text is cut as well
  std::string buffer;
  EXPECT_EQ(mask_get_value(m, 2, buffer), "12345678");

  const std::string kept = "abcdefghijk";
  EXPECT_EQ(mask_set_value(m, 1, std::string_view(kept)), 1);
  EXPECT_EQ(kept, "abcdefghijk");
  EXPECT_EQ(mask_get_value(m, 1, buffer), "abcdefgh");

  text = "wxyz+";
  EXPECT_EQ(mask_set_default(m, 3, text), 1);
  EXPECT_EQ(text, "wxyz");
  EXPECT_EQ(mask_get_default(m, 3, buffer), "wxyz");

  // With 0 the values are emptied, with 1 they are taken from the defaults; the defaults stay as
  // they are in both cases.
  mask_reset_values(m, 0);
  EXPECT_EQ(mask_get_value(m, 3, buffer), "");
  mask_reset_values(m, 1);
  EXPECT_EQ(mask_get_value(m, 3, buffer), "wxyz");
  EXPECT_EQ(mask_get_value(m, 1, buffer), "Name");

  // A shorter length or no sign cuts what the field holds.
  EXPECT_EQ(mask_set_field_sign(m, 2, 0), 1);
  // Without the sign the width drops from 8 to 7, so the value "+1234567" loses its last
  // character.
  EXPECT_EQ(mask_get_value(m, 2, buffer), "+123456");
  EXPECT_EQ(mask_set_field_length(m, 1, 2), 1);
  EXPECT_EQ(mask_get_value(m, 1, buffer), "Na");
  EXPECT_EQ(mask_get_default(m, 1, buffer), "Na");
  // A negative length is refused and the earlier 2 stays.
  EXPECT_EQ(mask_set_field_length(m, 1, -1), 0);
  EXPECT_EQ(mask_get_field_length(m, 1), 2);
}

// ---- moving and colours ---------------------------------------------------------

TEST_F(MasksTest, MoveShiftsEverythingButTheOpenWindow) {
  Mask m = load(join(sample_lines()));
  mask_open(m);
  // The new corner shifts everything by 0 - 5 = -5 columns and 10 - 3 = +7 rows. The right edge
  // goes from 44 to 39, the bottom from 12 to 19, and the third field's row from 6 to 13.
  mask_move(m, 0, 10);
  EXPECT_EQ(mask_rect(m), (Rect{0, 10, 39, 19}));
  EXPECT_EQ(mask_get_field_column(m, 1), 10);
  EXPECT_EQ(mask_get_field_row(m, 3), 13);
  EXPECT_EQ(mask_get_caption_column(m, 1), 1);
  EXPECT_EQ(mask_get_caption_row(m, 1), 11);
  EXPECT_EQ(mask_get_label_column(m, 1), 20);
  EXPECT_EQ(mask_get_label_row(m, 1), 15);
  // An open window keeps its old place, and the new position takes effect only when the mask is
  // closed and opened again.
  EXPECT_EQ(window_rect(mask_window(m)), (Rect{5, 3, 44, 12}));
  mask_close(m);
  mask_open(m);
  EXPECT_EQ(window_rect(mask_window(m)), (Rect{0, 10, 39, 19}));
  EXPECT_EQ(screen_text(11, 1, 5), "Name:");
}

TEST_F(MasksTest, ColoursGoToTheOpenWindow) {
  Mask m = load(join(sample_lines()));
  mask_set_foreground(m, 2);  // closed: only stored
  EXPECT_EQ(mask_colours(m), (Colours{2, 1, 0}));
  mask_open(m);
  EXPECT_EQ(window_colours(mask_window(m)), (Colours{2, 1, 0}));
  // On an open mask a colour change reaches both the mask's own record and its window, without
  // opening it anew.
  mask_set_background(m, 4);
  mask_set_foreground(m, 15);
  EXPECT_EQ(mask_colours(m), (Colours{15, 4, 0}));
  EXPECT_EQ(window_colours(mask_window(m)), (Colours{15, 4, 0}));
}

// ---- accessors ------------------------------------------------------------------

TEST_F(MasksTest, AccessorsOfMissingItemsAnswerNothing) {
  Mask m = load(join(sample_lines()));
  // Holds the answer each getter gives for a missing item: -1 for most, but 0 for sign, flags and
  // fill, where a caller cannot tell it from a real 0.
  struct Number {
    const char* name;
    std::function<int(Mask, int)> get;
    int missing;
  };
  const Number numbers[] = {
      {"field column", mask_get_field_column, -1},
      {"field row", mask_get_field_row, -1},
      {"field length", mask_get_field_length, -1},
      {"field sign", mask_get_field_sign, 0},
      {"field flags", mask_get_field_flags, 0},
      {"field fill", mask_get_field_fill, 0},
      {"field exit key", mask_get_field_exit_key, -1},
      {"field exit reason", mask_get_field_exit_reason, -1},
      {"caption column", mask_get_caption_column, -1},
      {"caption row", mask_get_caption_row, -1},
      {"caption length", mask_get_caption_length, -1},
      {"caption group", mask_get_caption_group, -1},
      {"caption index", mask_get_caption_index, -1},
      {"label column", mask_get_label_column, -1},
      {"label row", mask_get_label_row, -1},
      {"tab field", mask_tab_field, -1},
  };
  // The 4 is past the end of all the lists but is not the first missing label; with two labels
  // that is 3, which is checked separately below.
  const int past_end[] = {0, -1, 4};  // captions: 3, labels: 2, fields: 3
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.name);
    for (int i : past_end) EXPECT_EQ(n.get(m, i), n.missing) << i;
    EXPECT_EQ(n.get(nullptr, 1), n.missing);
  }
  EXPECT_EQ(mask_get_label_column(m, 3), -1);

  // The old text is put in anew before each call, so that a getter which left the buffer alone and
  // handed it back would be noticed.
  std::string buffer = "old";
  EXPECT_EQ(mask_get_value(nullptr, 1, buffer), "");
  buffer = "old";
  EXPECT_EQ(mask_get_value(m, 4, buffer), "");
  buffer = "old";
  EXPECT_EQ(mask_get_default(m, 0, buffer), "");
  EXPECT_EQ(mask_get_caption_text(m, 4), "");
  EXPECT_EQ(mask_get_label_text(m, 3), "");
  EXPECT_EQ(mask_field(m, 4), nullptr);

  // Setters change nothing.
  std::string text = "abc";
  EXPECT_EQ(mask_set_value(m, 4, text), 0);
  EXPECT_EQ(mask_set_default(nullptr, 1, text), 0);
  // A refused setter does not cut the caller's text either.
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(mask_set_field_column(m, 0, 5), 0);
  EXPECT_EQ(mask_set_caption_text(m, 9, "x"), 0);
  EXPECT_EQ(mask_set_label_row(m, 3, 1), 0);
  EXPECT_EQ(mask_field_count(nullptr), 0);
  EXPECT_EQ(mask_exit_key(nullptr), -1);
  mask_open(nullptr);
  mask_edit(nullptr, 1, 1);
  mask_move(nullptr, 1, 1);
  // Calls on a null mask do nothing, so no window has been opened.
  EXPECT_EQ(windows_top(), nullptr);
}

TEST_F(MasksTest, SettersRoundTrip) {
  Mask m = load(join(sample_lines()));
  EXPECT_EQ(mask_set_field_column(m, 1, 20), 1);
  EXPECT_EQ(mask_set_field_row(m, 1, 9), 1);
  EXPECT_EQ(mask_set_field_flags(m, 1, 0x4B), 1);
  EXPECT_EQ(mask_set_field_fill(m, 1, '*'), 1);
  EXPECT_EQ(mask_set_field_start_mode(m, 1, 2), 1);
  EXPECT_EQ(mask_get_field_column(m, 1), 20);
  EXPECT_EQ(mask_get_field_row(m, 1), 9);
  EXPECT_EQ(mask_get_field_flags(m, 1), 0x4B);
  EXPECT_EQ(mask_get_field_fill(m, 1), '*');
  EXPECT_EQ(mask_field(m, 1)->start_mode, 2);
  // The setter turns a nonzero sign such as 5 into 1, whereas a file with a sign other than 0 or 1
  // is refused.
  EXPECT_EQ(mask_set_field_sign(m, 1, 5), 1);
  EXPECT_EQ(mask_get_field_sign(m, 1), 1);

  // A shorter caption cuts its text; a new text reference fetches nothing.
  EXPECT_EQ(mask_set_caption_length(m, 2, 3), 1);
  EXPECT_EQ(mask_get_caption_text(m, 2), "Num");
  EXPECT_EQ(mask_set_caption_index(m, 2, 2), 1);
  EXPECT_EQ(mask_set_caption_group(m, 2, 7), 1);
  // The caption now refers to 7/2, "Zweiter Text", but keeps the old text; a caller who wants the
  // new one must set it with mask_set_caption_text.
  EXPECT_EQ(mask_get_caption_text(m, 2), "Num");
  EXPECT_EQ(mask_get_caption_index(m, 2), 2);
  EXPECT_EQ(mask_set_caption_text(m, 2, "abcdef"), 1);
  EXPECT_EQ(mask_get_caption_text(m, 2), "abc");
  // Setters take screen coordinates and do not hold them to the window: column 2 is left of the
  // window's edge at 5 and is still accepted.
  EXPECT_EQ(mask_set_caption_column(m, 3, 2), 1);
  EXPECT_EQ(mask_set_caption_row(m, 3, 8), 1);
  EXPECT_EQ(mask_get_caption_column(m, 3), 2);
  EXPECT_EQ(mask_get_caption_row(m, 3), 8);
  EXPECT_EQ(mask_set_label_column(m, 2, 6), 1);
  EXPECT_EQ(mask_get_label_column(m, 2), 6);
}

TEST_F(MasksTest, InsertingAndDeletingItems) {
  Mask m = load(join(sample_lines()));
  FieldRecord f;
  f.column = 30;
  f.row = 4;
  f.length = 3;
  f.flags = FIELD_ANY;
  f.value = "valuetoolong";
  // With three fields an insert may go to places 1 to 4, the last one appending; 5 and 0 are
  // refused.
  EXPECT_EQ(mask_insert_field(m, 5, f, "x"), 0);
  EXPECT_EQ(mask_insert_field(m, 0, f, "x"), 0);
  ASSERT_EQ(mask_insert_field(m, 2, f, "defaults"), 1);
  ASSERT_EQ(mask_field_count(m), 4);
  std::string buffer;
  EXPECT_EQ(mask_get_field_column(m, 2), 30);
  // Default and value are both cut to the new field's length of 3.
  EXPECT_EQ(mask_get_default(m, 2, buffer), "def");
  EXPECT_EQ(mask_get_value(m, 2, buffer), "val");
  EXPECT_EQ(mask_get_field_length(m, 3), 7);  // the old field 2 moved up
  // Inserting a field resets the tab order to 1, 2, 3, 4, so the file's 3, 1, 2 is lost. Deleting
  // a field resets it too, and a caller with an order of its own must set it again.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(mask_tab_field(m, i), i);
  ASSERT_EQ(mask_insert_field(m, 5, f, ""), 1);
  EXPECT_EQ(mask_field_count(m), 5);

  EXPECT_EQ(mask_delete_field(m, 6), 0);
  ASSERT_EQ(mask_delete_field(m, 1), 1);
  EXPECT_EQ(mask_field_count(m), 4);
  EXPECT_EQ(mask_get_field_column(m, 1), 30);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(mask_tab_field(m, i), i);
  EXPECT_EQ(mask_tab_field(m, 5), -1);

  MaskCaption c{2, 3, 4, -1, -1, "Caption"};
  ASSERT_EQ(mask_insert_caption(m, 1, c), 1);
  EXPECT_EQ(mask_get_caption_text(m, 1), "Capt");
  EXPECT_EQ(mask_get_caption_text(m, 2), "Name:");
  // There are four captions by now, so 5 would append and 6 is out of range.
  EXPECT_EQ(mask_insert_caption(m, 6, c), 0);
  // Removes "Betr": after the insert the captions are "Capt", "Name:", "Nummer" and "Betr".
  ASSERT_EQ(mask_delete_caption(m, 4), 1);
  EXPECT_EQ(mask_caption_count(m), 3);
  EXPECT_EQ(mask_get_caption_text(m, 3), "Nummer");

  ASSERT_EQ(mask_insert_label(m, 3, MaskLabel{1, 1, "end"}), 1);
  EXPECT_EQ(mask_get_label_text(m, 3), "end");
  ASSERT_EQ(mask_delete_label(m, 1), 1);
  EXPECT_EQ(mask_get_label_text(m, 1), "0123456789abcdefghij");
  // Two labels are left after the delete, so there is no third one to remove.
  EXPECT_EQ(mask_delete_label(m, 3), 0);

  // Deleting the last field leaves a mask that cannot be edited: mask_edit
  // returns at once, with exit key 0.
  while (mask_field_count(m) > 0) mask_delete_field(m, 1);
  mask_edit(m, 1, 1);
  EXPECT_EQ(mask_exit_key(m), 0);
}

}  // namespace
