// The access password check and the start page on the headless screen,
// with the setup program's real texts and mask, and LOBBY.EXE and
// start.knf as real files of a test directory.
#include "access.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "access_texts.h"
#include "common/config.h"
#include "common/fields.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/screen.h"
#include "common/windows.h"
#include "host/video.h"
#include "langcomp.h"
#include "page_texts.h"
#include "password.h"
#include "password_store.h"
#include "program_start.h"
#include "soft_keys.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;
using namespace cnc;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

// Source of the original texts and the mask. The fixture compiles or copies from here, while the
// files that tests write or delete go by relative names, so this directory is only read.
const fs::path DATA_DIR = fs::path(TEST_SOURCE_DIR) / "data";

// The screen's row y as text.
std::string row_of(int y) {
  // Reads the live video memory, so the result is the screen at the moment of the call. Use the
  // snapshots in screens_ for what stood there during an earlier wait.
  std::string s;
  for (int x = 0; x < SCREEN_COLUMNS; ++x) s += static_cast<char>(host::video_memory()[host::video_offset(x, y)]);
  return s;
}
// Each row takes SCREEN_COLUMNS characters plus one newline, so cell (x, y) sits at index y *
// (SCREEN_COLUMNS + 1) + x. seen() and the start page tests compute with this layout, and a change
// here must be made there too.
std::string screen_text() {
  std::string s;
  for (int y = 0; y < SCREEN_ROWS; ++y) s += row_of(y) + "\n";
  return s;
}
// Strips blanks only, at both ends. A row of nothing but blanks gives "", which is how the tests
// recognise a cleared row.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Builds a launcher image with the marker "emucore" directly before the password field. The form
// is padded with NUL bytes to PASSWORD_FIELD_SIZE, so an empty form gives a field of zeros, which
// stands for no password. A form longer than the field would be cut.
std::string lobby_with(std::string_view form) {
  std::string field(form);
  field.resize(tuner::PASSWORD_FIELD_SIZE, '\0');
  return "MZ\x90\x00 old launcher " + std::string("emucore") + field + " rest of the program";
}

// Gives each test its own directory, compiled texts and mask, and drives the code under test with
// a prepared list of keys. A test writes its files first, then calls run() and examines screens_,
// the state and the files.
class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    std::string detail;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without its
    // language file.
    ASSERT_EQ(compile_language_source((DATA_DIR / "zebtext.de").string(), "tuner.spr", "TUNER", &detail, 74), 0)
        << detail;
    fs::create_directory("masken");
    fs::copy_file(DATA_DIR / "masken" / "k71.msk", "masken/k71.msk");
  }
  void TearDown() override { reset(); }
  // Clears the global state that masks, fields, soft keys and the program keep between runs. Tests
  // that loop over cases call it themselves for each case, because SetUp runs only once per test.
  static void reset() {
    mask_free_all();
    fields_reset();
    tuner::soft_keys_reset();
    testing_support::reset_program_state();
  }
  // ASSERT_EQ returns without a value and so compiles only in a void function. These checks could
  // not stand in run(), which returns a result.
  void open_screen() {
    ASSERT_EQ(screen_open(1, SCREEN_DRIVER_TEXT), 0);
    windows_start();
    ASSERT_EQ(language_open("tuner.spr"), LANG_OK);
  }

  // Runs body with these keys; each wait notes the screen first.
  testing_support::HeadlessRun run(std::vector<uint16_t> keys, const std::function<void()>& body) {
    open_screen();
    std::deque<uint16_t> queue(keys.begin(), keys.end());
    // Drops the snapshots of an earlier run, so index 0 is the first wait of this one.
    screens_.clear();
    // Called when the program waits for a key. It hands over one key per wait, so screens_[i] is
    // the screen just before key i is delivered. With {KEY_ENTER, KEY_F8}, screens_[1] shows what
    // Enter brought up. The screen is noted before the queue is tested, so a wait that finds no
    // key left is still recorded.
    const auto source = [this, &queue]() -> bool {
      screens_.push_back(screen_text());
      // Ends a program that asks for more keys than the test planned, which would otherwise wait
      // forever. Tests see this as out_of_keys.
      if (queue.empty()) throw testing_support::OutOfKeys{};
      key_put(queue.front());
      queue.pop_front();
      return true;
    };
    return testing_support::run_headless([&](int, char**) { body(); }, {"tuner"}, source);
  }

  static std::vector<uint16_t> typed(std::string_view text) {
    std::vector<uint16_t> keys;
    // The cast through uint8_t keeps letters above 127 positive. Where char is signed, '\x81'
    // would otherwise widen to 0xFF81 instead of the key code 0x81.
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
    return keys;
  }
  static std::vector<uint16_t> join(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> keys;
    for (const auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
    return keys;
  }
  static std::string text(TextRef t) { return language_text(t); }

  // The row of a screen as a wait saw it, trimmed.
  std::string seen(size_t wait, int y) const {
    const std::string& s = screens_.at(wait);
    return trimmed(s.substr(static_cast<size_t>(y) * (SCREEN_COLUMNS + 1), SCREEN_COLUMNS));
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it is there for
  // the whole test.
  TestDir dir_;
  std::vector<std::string> screens_;
};

// ---- the password check ----------------------------------------------------

TEST_F(Access, NoPasswordGrantsAccessWithoutAKey) {
  tuner::AccessState state;
  bool granted = false;
  // With an empty key list the first wait would already end the run, so out_of_keys proves here
  // that nothing was asked.
  const auto out = run({}, [&] { granted = tuner::check_access_password(state); });
  EXPECT_FALSE(out.out_of_keys) << "no key is asked for";
  EXPECT_TRUE(granted);
  EXPECT_EQ(state.access_granted, 1);
}

TEST_F(Access, TheCheckTakesTheRightPasswordWithinThreeTries) {
  const std::string thirty_four(34, 'k');
  struct Case {
    const char* name;
    std::string password;
    std::vector<uint16_t> keys;
    bool granted;
    // Counts waits, not tries. After "gehein" and Enter the message stands only at the wait for
    // the next "g", which clears it, so one wrong try gives 1. In the case of two wrong tries the
    // second is a bare Enter: it clears the first message and brings up the second, which gives 2.
    int wrong_shown;  // times 40/3 stood on row 20 at a wait
  };
  // Some rows turn on details. "gehex", Backspace and "im" make "geheim". The 35th character ends
  // a try by itself, so the 34 that follow already belong to the next one. The literal "\x81"
  // "ber" is split because b and e are hex digits and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"right at once", "geheim", join({typed("geheim"), {KEY_ENTER}}), true, 0},
      {"wrong, then right", "geheim", join({typed("gehein"), {KEY_ENTER}, typed("geheim"), {KEY_ENTER}}), true, 1},
      {"twice wrong, then right", "geheim",
       join({typed("x"), {KEY_ENTER}, {KEY_ENTER}, typed("geheim"), {KEY_ENTER}}), true, 2},
      {"corrected with backspace", "geheim", join({typed("gehex"), {KEY_BACKSPACE}, typed("im"), {KEY_ENTER}}), true, 0},
      {"34 characters, the longest the start page sets", thirty_four, join({typed(thirty_four), {KEY_ENTER}}), true, 0},
      {"35 characters without Enter count as a wrong try", thirty_four,
       join({typed(thirty_four + "k"), typed(thirty_four), {KEY_ENTER}}), true, 1},
      {"blanks do not count, as on the start page", "geheim", join({typed("ge heim "), {KEY_ENTER}}), true, 0},
      {"code page 437 letters", "\x81" "ber", join({typed("\x81" "ber"), {KEY_ENTER}}), true, 0},
      {"Esc at once", "geheim", {KEY_ESCAPE}, false, 0},
      {"Esc after a wrong try", "geheim", join({typed("nein"), {KEY_ENTER}, {KEY_ESCAPE}}), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    tuner::AccessState state;
    state.access_granted = 1;  // a check that is not passed takes it away
    state.access_password = tuner::password_store_form(c.password);
    // Starts as the opposite of the expected answer, so a check that never returns a value cannot
    // pass by chance.
    bool granted = !c.granted;
    const auto out = run(c.keys, [&] { granted = tuner::check_access_password(state); });
    ASSERT_FALSE(out.out_of_keys);
    // No case here reaches a third wrong try, so the launcher must not have been started.
    ASSERT_FALSE(out.started.has_value());
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(state.access_granted, c.granted ? 1 : 0);
    ASSERT_FALSE(screens_.empty());
    EXPECT_EQ(seen(0, 21), trimmed(text(tuner::TEXT_PASSWORD_PROMPT)));
    EXPECT_EQ(seen(0, 22), trimmed(text(tuner::TEXT_PASSWORD_HINT)));
    int wrong = 0;
    for (size_t i = 0; i < screens_.size(); ++i) {
      if (seen(i, 20) == trimmed(text(tuner::TEXT_PASSWORD_WRONG))) ++wrong;
      // Typed blind: no character of the password on the screen.
      EXPECT_EQ(screens_[i].find(c.password.substr(0, 3)), std::string::npos) << screens_[i];
    }
    // Each wrong message stands until the next key clears it.
    EXPECT_EQ(wrong, c.wrong_shown);
    // Looks at the live screen after the run, since screens_ ends with the last wait and cannot
    // show what was cleared after it.
    for (int y : {20, 21, 22}) EXPECT_EQ(trimmed(row_of(y)), "") << "row " << y << " cleared at the end";
  }
}

TEST_F(Access, ThreeWrongTriesRingThirtyBellsTwiceAndStartTheLauncher) {
  tuner::AccessState state;
  state.open_entry_allowed = 1;  // open entry does not save a third wrong try
  state.access_password = tuner::password_store_form("geheim");
  // The bells go to standard output, so they are captured and counted. The capture is closed
  // before the first assertion, because an early return would leave it open and GoogleTest allows
  // only one at a time.
  testing::internal::CaptureStdout();
  const auto out = run(join({typed("a"), {KEY_ENTER}, typed("b"), {KEY_ENTER}, typed("c"), {KEY_ENTER}}),
                       [&] { tuner::check_access_password(state); });
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(out.started.has_value()) << "the program ends through the launcher";
  EXPECT_EQ(out.started->name, "lobby");
  ASSERT_FALSE(out.started->argv.empty());
  EXPECT_EQ(out.started->argv.back(), "0") << "return code 0";
  // Thirty bells twice make 60 characters, and the comparison is exact, so other output would fail
  // it too.
  EXPECT_EQ(printed, std::string(60, '\a'));
  EXPECT_EQ(state.access_granted, 0);
}

// ---- the access state at start-up ------------------------------------------

TEST_F(Access, StartUpReadsTheSwitchAndThePasswordOrRefusesWithAReason) {
  // The expected password is this stored form, not the clear text, because start-up passes on the
  // field as it stands in the file.
  const std::string form = tuner::password_store_form("geheim");
  struct Case {
    const char* name;
    std::string lobby;       // empty: no LOBBY.EXE
    std::string start_file;  // empty: no start.knf
    int result;
    // Becomes 1 only where key 51 holds the single character \x7f. Another value, a missing key or
    // a missing file leaves entry locked, and none of these counts as an error.
    int16_t open_entry;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"a password, no start file", lobby_with(form), "", 0, 0, form},
      {"no password, open entry", lobby_with(""), "51 = \x7f\n", 0, 1, ""},
      {"open entry among other keys, DOS lines", lobby_with(form), "A = 1\r\n51=\x7f\r\n", 0, 1, form},
      {"the start file with another value", lobby_with(""), "51 = 1\n", 0, 0, ""},
      {"the start file without the key", lobby_with(""), "52 = \x7f\n", 0, 0, ""},
      {"no LOBBY.EXE", "", "", RC_START_FAILED, 0, ""},
      {"no marker", "MZ no field here", "", RC_START_FAILED, 0, ""},
      {"the marker twice", lobby_with("") + lobby_with(""), "", RC_START_FAILED, 0, ""},
      {"the field cut short", "emucore\0\0\0", "", RC_START_FAILED, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left behind. fs::remove merely returns false when the file is
    // not there, so the first pass needs no special handling.
    fs::remove("LOBBY.EXE");
    fs::remove("start.knf");
    if (!c.lobby.empty()) write_file("LOBBY.EXE", c.lobby);
    if (!c.start_file.empty()) write_file("start.knf", c.start_file);
    // This test does not go through run(), so it opens the language file itself. The refusal
    // message and text() below need it, and it is closed again at the end of each pass.
    ASSERT_EQ(language_open("tuner.spr"), LANG_OK);
    tuner::AccessState state;
    // A leftover value that must be gone afterwards, even when start-up refuses: the failing cases
    // expect "".
    state.access_password = "stale";
    testing::internal::CaptureStdout();
    EXPECT_EQ(tuner::read_access_state(state), c.result);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.open_entry_allowed, c.open_entry);
    EXPECT_EQ(state.access_password, c.password);
    EXPECT_EQ(state.access_granted, 0);
    if (c.result != 0) {
      EXPECT_NE(printed.find(text(tuner::TEXT_PASSWORD_UNREADABLE)), std::string::npos) << printed;
      EXPECT_NE(printed.find("LOBBY.EXE"), std::string::npos) << "the reason names the file: " << printed;
      EXPECT_EQ(printed.find("undefined"), std::string::npos) << printed;
    } else {
      EXPECT_EQ(printed, "");
    }
    language_close();
  }
}

// ---- the start page --------------------------------------------------------

// Screen cells of the start page's fields (window at column 9, row 5).
constexpr int SWITCH_COLUMN = 9 + 55, SWITCH_ROW = 5 + 5;
constexpr int PASSWORD_COLUMN = 9 + 24, PASSWORD_ROW = 5 + 3;

TEST_F(Access, TheStartPageShowsTheSwitchAsItStands) {
  for (int16_t open : {0, 1}) {
    SCOPED_TRACE(open);
    reset();
    write_file("LOBBY.EXE", lobby_with(""));
    tuner::AccessState state;
    state.open_entry_allowed = open;
    run({KEY_ESCAPE}, [&] { tuner::run_start_page(state, "masken\\"); });
    ASSERT_FALSE(screens_.empty());
    const std::string& first = screens_[0];
    // The digit on the page is the reverse of the state: open_entry_allowed 1 is shown as 0, and 0
    // is shown as 1. The cases that type into the switch follow the same rule.
    EXPECT_EQ(first[static_cast<size_t>(SWITCH_ROW * (SCREEN_COLUMNS + 1) + SWITCH_COLUMN)], open ? '0' : '1');
    EXPECT_EQ(first.substr(static_cast<size_t>(PASSWORD_ROW * (SCREEN_COLUMNS + 1) + PASSWORD_COLUMN), 34),
              std::string(34, '_'))
        << "the password field shown empty";
    EXPECT_EQ(seen(0, 22), trimmed(text(tuner::TEXT_PAGE_HELP)));
  }
}

TEST_F(Access, TheStartPageStoresThePasswordAndTheSwitch) {
  const std::string old_form = tuner::password_store_form("alt");
  struct Case {
    const char* name;
    std::string old_password;       // stored form at the start
    int16_t open_entry;             // at the start
    bool start_file;                // start.knf at the start
    std::vector<uint16_t> keys;
    std::string new_password;       // that must match afterwards ("": none; "=" the old form stays)
    int16_t open_after;
  };
  // F1 answers the removal question with yes and F8 with no. In the last case "5" is refused at
  // Enter, "x" is spent on the message, and the "1" then replaces the "5". The password typed
  // before the refusal survives, so "neu" is stored together with the locked switch.
  const std::vector<Case> cases = {
      {"a new password, entry stays open", "", 1, true, join({typed("neu pass"), {KEY_ENTER}}), "neupass", 1},
      {"a new password of 34 characters", old_form, 0, false,
       join({typed(std::string(34, 'z')), {KEY_ENTER}}), std::string(34, 'z'), 0},
      // With a password set, field 1 left empty asks whether to remove it.
      {"only the switch: 1 locks entry", old_form, 1, true, join({{KEY_TAB}, typed("1"), {KEY_ENTER, KEY_F8}}), "=", 0},
      {"only the switch: 0 opens entry", old_form, 0, false, join({{KEY_TAB}, typed("0"), {KEY_ENTER, KEY_F8}}), "=", 1},
      {"field 1 empty, the question answered no", old_form, 0, false, {KEY_ENTER, KEY_F8}, "=", 0},
      {"field 1 empty, the question answered yes", old_form, 0, false, {KEY_ENTER, KEY_F1}, "", 0},
      {"field 1 empty, no password set: nothing asked", "", 1, true, {KEY_ENTER}, "", 1},
      {"a switch refused, then corrected", "", 1, true,
       join({typed("neu"), {KEY_TAB}, typed("5"), {KEY_ENTER}, {'x'}, typed("1"), {KEY_ENTER}}), "neu", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    fs::remove("start.knf");
    // Kept to compare with the file afterwards, byte for byte where nothing may change and by
    // length where a password is stored.
    const std::string lobby_before = lobby_with(c.old_password);
    write_file("LOBBY.EXE", lobby_before);
    if (c.start_file) write_file("start.knf", "51 = \x7f\n");
    tuner::AccessState state;
    state.access_granted = 1;
    state.open_entry_allowed = c.open_entry;
    state.access_password = c.old_password;
    const auto out = run(c.keys, [&] { tuner::run_start_page(state, "masken\\"); });
    ASSERT_FALSE(out.out_of_keys) << screens_.back();

    std::string stored;
    // Reads the password back from LOBBY.EXE instead of relying on the state. The state is
    // compared with it further down, so file and memory must agree.
    ASSERT_EQ(tuner::password_store_read(stored), tuner::StoreResult::ok);
    if (c.new_password == "=") {
      EXPECT_EQ(read_file("LOBBY.EXE"), lobby_before) << "the file is not rewritten";
      EXPECT_EQ(stored, c.old_password);
    } else if (c.new_password.empty()) {
      EXPECT_EQ(stored, "");
    } else {
      EXPECT_TRUE(tuner::password_matches(stored, c.new_password)) << stored;
      const std::string after = read_file("LOBBY.EXE");
      // The new form must fit into the existing field without moving the rest of the program.
      EXPECT_EQ(after.size(), lobby_before.size());
      EXPECT_EQ(after.find(c.new_password), std::string::npos) << "no clear text in LOBBY.EXE";
    }
    EXPECT_EQ(state.access_password, stored);
    EXPECT_EQ(state.open_entry_allowed, c.open_after);
    // In these cases open entry means that start.knf exists with 51 = \x7f, and locked entry means
    // that there is no file. The one case that locks entry by the switch alone starts with a file
    // and must end without it.
    if (c.open_after) {
      ASSERT_TRUE(fs::exists("start.knf"));
      std::string value;
      EXPECT_EQ(file_read_key("start.knf", "51", value, 512), 1);
      EXPECT_EQ(value, "\x7f");
    } else {
      EXPECT_FALSE(fs::exists("start.knf"));
    }
    for (const std::string& s : screens_) {
      EXPECT_EQ(s.find("undefined"), std::string::npos) << "every text shown is real:\n" << s;
    }
  }
}

TEST_F(Access, TheStartPageAsksBeforeRemovingThePassword) {
  const std::string old_form = tuner::password_store_form("alt");
  write_file("LOBBY.EXE", lobby_with(old_form));
  tuner::AccessState state;
  state.access_password = old_form;
  run({KEY_ENTER, KEY_F8}, [&] { tuner::run_start_page(state, "masken\\"); });
  ASSERT_GE(screens_.size(), 2u);
  // Wait 0 is the page itself, and wait 1, after Enter on the empty password field, is the
  // question.
  EXPECT_EQ(seen(1, 21), trimmed(text(tuner::TEXT_REMOVE_PASSWORD)));
}

TEST_F(Access, ARefusedSwitchAndEscChangeNothing) {
  write_file("LOBBY.EXE", lobby_with(""));
  write_file("start.knf", "51 = \x7f\n");
  tuner::AccessState state;
  state.open_entry_allowed = 1;
  // "neu" would be a valid password, but the refused switch must hold back both values. A single
  // Esc at the message also leaves the page, since no key is left after it.
  const auto out = run(join({typed("neu"), {KEY_TAB}, typed("7"), {KEY_ENTER}, {KEY_ESCAPE}}),
                       [&] { tuner::run_start_page(state, "masken\\"); });
  ASSERT_FALSE(out.out_of_keys);
  ASSERT_GE(screens_.size(), 2u);
  EXPECT_EQ(seen(screens_.size() - 1, 22), trimmed(text(tuner::TEXT_VALUE_REFUSED)));
  EXPECT_EQ(read_file("LOBBY.EXE"), lobby_with("")) << "no password was stored";
  EXPECT_EQ(read_file("start.knf"), "51 = \x7f\n");
  EXPECT_EQ(state.access_password, "");
  EXPECT_EQ(state.open_entry_allowed, 1);
}

TEST_F(Access, APasswordThatCannotBeStoredKeepsTheOldOneAndEditsAgain) {
  struct Case {
    const char* name;
    std::string lobby;  // empty: none
  };
  const std::vector<Case> cases = {
      {"no LOBBY.EXE", ""},
      {"no marker", "MZ nothing"},
      {"the marker twice", lobby_with("") + lobby_with("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    fs::remove("LOBBY.EXE");
    if (!c.lobby.empty()) write_file("LOBBY.EXE", c.lobby);
    tuner::AccessState state;
    state.access_password = "";
    state.open_entry_allowed = 1;
    // Six keys give six waits, numbered 0 to 5. Enter is key 3, so the message stands at wait 4,
    // which is size() - 2. "x" dismisses it and the page is edited again, so Esc is still needed
    // to leave.
    const auto out = run(join({typed("neu"), {KEY_ENTER}, {'x'}, {KEY_ESCAPE}}),
                         [&] { tuner::run_start_page(state, "masken\\"); });
    ASSERT_FALSE(out.out_of_keys);
    ASSERT_GE(screens_.size(), 3u);
    const size_t told = screens_.size() - 2;  // the wait after the message
    EXPECT_EQ(seen(told, 21), trimmed(text(tuner::TEXT_PASSWORD_NOT_STORED)));
    EXPECT_NE(seen(told, 22).find("LOBBY.EXE"), std::string::npos) << seen(told, 22);
    EXPECT_EQ(state.access_password, "");
    if (c.lobby.empty()) {
      // A failed attempt must not create the launcher file either.
      EXPECT_FALSE(fs::exists("LOBBY.EXE"));
    } else {
      EXPECT_EQ(read_file("LOBBY.EXE"), c.lobby);
    }
    EXPECT_EQ(state.open_entry_allowed, 1) << "the switch is not stored either";
  }
}

TEST_F(Access, AMissingMaskIsToldAndThePageNotShown) {
  // Takes away the copy that SetUp made. The page is given the prefix "masken\\" and is expected
  // to look for this same file.
  fs::remove("masken/k71.msk");
  write_file("LOBBY.EXE", lobby_with(""));
  tuner::AccessState state;
  const auto out = run({'x'}, [&] { tuner::run_start_page(state, "masken\\"); });
  ASSERT_FALSE(out.out_of_keys);
  // One wait in all: the "x" acknowledges the message, and the page returns without asking for
  // anything more.
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(seen(0, 22), trimmed(text(tuner::TEXT_MASK_UNREADABLE)));
}

}  // namespace
