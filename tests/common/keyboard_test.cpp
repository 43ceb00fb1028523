// Keyboard input: the key ring buffer, the scan code translation with its
// default German table, key translation files, the CNC keyboard table, and
// key_wait on a pseudo-terminal in the host event loop.
#include "common/keyboard.h"

#include "common/key_file.h"
#include "common/key_tables.h"
#include "common/testing.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/display.h"
#include "host/event_loop.h"
#include "host/pc_layout.h"
#include "host/terminal.h"
#include "host/testing.h"
#include "host/video.h"
#include "testdir.h"

namespace {

using namespace cnc;
using testing_support::TestDir;
using testing_support::write_file;
using Bytes = std::vector<uint8_t>;
using Codes = std::vector<uint16_t>;
using namespace std::chrono_literals;

// Takes every key waiting in the buffer. The buffer is read through
// key_wait only; a key source that gives nothing tells that it is empty.
Codes drain() {
  Codes out;
  bool empty = false;
  keyboard_set_key_source([&] {
    empty = true;
    key_put(0xFFFF);  // end mark
    return true;
  });
  for (;;) {
    uint16_t k = key_wait();
    if (empty) break;
    out.push_back(k);
  }
  keyboard_set_key_source(nullptr);
  return out;
}

Codes translate(const Bytes& scan) {
  for (uint8_t b : scan) keyboard_scan(b);
  return drain();
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { keyboard_reset(); }
  void TearDown() override { keyboard_reset(); }
};

// ---------------------------------------------------------------------------
// The default tables, entry by entry.

using TableKey = std::pair<int, int>;  // modifier state, scan code

// Every non-zero entry of the default PC table (German layout).
std::map<TableKey, uint16_t> expected_pc_table() {
  std::map<TableKey, uint16_t> t;
  auto chars = [&](int state, int first, std::string_view text) {
    for (char c : text) t[{state, first++}] = static_cast<unsigned char>(c);
  };
  auto codes = [&](int state, int first, std::initializer_list<int> list) {
    for (int c : list) t[{state, first++}] = static_cast<uint16_t>(c);
  };
  // No modifier.
  codes(0, 0x01, {27});
  chars(0, 0x02, "1234567890");
  codes(0, 0x0C, {225, '`', 8, 9});
  chars(0, 0x10, "QWERTZUIOP");
  codes(0, 0x1A, {154, '+', 13});
  chars(0, 0x1E, "ASDFGHJKL");
  codes(0, 0x27, {153, 142, '<'});
  codes(0, 0x2B, {'#'});
  chars(0, 0x2C, "YXCVBNM,.-");
  codes(0, 0x37, {'*'});
  codes(0, 0x39, {32});
  codes(0, 0x3B, {212, 213, 192, 193, 194, 195, 202, 196, 214, 215, 11});
  codes(0, 0x47, {223, 28, 15, '-', 30});
  codes(0, 0x4D, {31, '+', 19, 10, 19, 17, 18});
  // Shift.
  codes(1, 0x01, {27, '!', '"'});
  chars(1, 0x05, "$%&/()=?'");
  codes(1, 0x0E, {8, 16});
  chars(1, 0x10, "QWERTZUIOP");
  codes(1, 0x1A, {154, '*', 13});
  chars(1, 0x1E, "ASDFGHJKL");
  codes(1, 0x27, {153, 142, '>'});
  codes(1, 0x2B, {'^'});
  chars(1, 0x2C, "YXCVBNM;:_");
  codes(1, 0x37, {201});
  codes(1, 0x39, {32});
  codes(1, 0x3B, {175});
  codes(1, 0x3F, {183});
  codes(1, 0x45, {186, 187, 188, 206, 207, '-', 211});
  codes(1, 0x4D, {208, '+', 210, 209, 228, 22, 21});
  // Shift + ctrl.
  codes(3, 0x12, {222});
  // Alt.
  codes(4, 0x02, {216, 217, 218, 220, 219, 198, 252, 221, 200, 203, 204, 205});
  // Shift + alt.
  codes(5, 0x10, {240, 241, 242, 243, 244, 245, 246, 247, 248, 249});
  // Ctrl + alt (right alt).
  codes(6, 0x0C, {'\\'});
  codes(6, 0x1A, {'[', ']'});
  codes(6, 0x29, {'\\'});
  // Shift + ctrl + alt.
  codes(7, 0x46, {20});
  return t;
}

TEST_F(KeyboardTest, DefaultPcTableHoldsTheGermanLayout) {
  auto expected = expected_pc_table();
  for (int state = 0; state < 8; ++state) {
    for (int scan = 0; scan < 128; ++scan) {
      auto it = expected.find({state, scan});
      EXPECT_EQ(key_table_entry(state, scan), it == expected.end() ? 0 : it->second)
          << "state " << state << " scan 0x" << std::hex << scan;
    }
  }
  EXPECT_EQ(key_table_entry(8, 0x02), 0);
  EXPECT_EQ(key_table_entry(0, 128), 0);
  EXPECT_EQ(key_table_entry(-1, 0x02), 0);
}

TEST_F(KeyboardTest, DefaultCncTable) {
  std::map<int, int> t;
  auto chars = [&](int first, std::string_view text) {
    for (char c : text) t[first++] = static_cast<unsigned char>(c);
  };
  auto codes = [&](int first, std::initializer_list<int> list) {
    for (int c : list) t[first++] = c;
  };
  codes(0, {175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185});
  chars(16, ")DEB(ALCOPQUVWH");
  codes(33, {205, 204, 203, 31, 30, 28, 10, 15, 19});
  codes(43, {202, 194, 193, 198, 252, 196, 27, 221, 200, 'F', 'S', 'T', 13, 20, 213, 212, 201});
  chars(60, "0123456789%=+-.");
  codes(75, {215, 13, 214, 192, 18, 17, 21, 22, 216, 195, 224, 226, 227, '?', 217, 11});
  chars(91, "NRGUXYZIJKM");
  codes(102, {219, 220});
  codes(105, {218, 9});
  chars(109, "/:.-");
  codes(116, {208, 211, 206, 209, 207, 210, 16});
  for (int byte = 0; byte < 256; ++byte) {
    auto it = t.find(byte);
    EXPECT_EQ(cnc_key_get(byte), it == t.end() ? 0 : it->second) << "byte " << byte;
  }
}

// ---------------------------------------------------------------------------
// Scan bytes to key codes.

struct ScanCase {
  const char* name;
  Bytes scan;
  Codes keys;
};

TEST_F(KeyboardTest, ScanBytesTranslate) {
  const ScanCase cases[] = {
      // The keys the programs rely on, pressed and released.
      {"Backspace", {0x0E, 0x8E}, {8}},
      {"Tab", {0x0F, 0x8F}, {9}},
      {"Enter", {0x1C, 0x9C}, {13}},
      {"Esc", {0x01, 0x81}, {27}},
      {"keypad cursor keys", {0x48, 0x50, 0x4B, 0x4D}, {28, 10, 30, 31}},
      {"PgUp End PgDn Ins Del", {0x49, 0x4F, 0x51, 0x52, 0x53}, {15, 19, 19, 17, 18}},
      {"NumLock is CONT", {0x45, 0xC5}, {11}},
      {"F1 F2 F10", {0x3B, 0x3C, 0x44}, {212, 213, 215}},
      {"letters and digits", {0x10, 0x15, 0x2C, 0x02, 0x0B}, {'Q', 'Z', 'Y', '1', '0'}},
      {"German letters", {0x28, 0x27, 0x1A, 0x0C}, {142, 153, 154, 225}},
      {"shift+Tab", {0x2A, 0x0F, 0x8F, 0xAA}, {16}},
      {"shift+Del, shift+Ins", {0x36, 0x53, 0x52, 0xB6}, {21, 22}},
      {"shift+F1", {0x2A, 0x3B, 0xAA}, {175}},
      {"shift+2 is the double quote", {0x2A, 0x03, 0xAA}, {34}},
      {"shift+3 gives nothing", {0x2A, 0x04, 0xAA, 0x04}, {'3'}},
      {"ctrl+shift+E", {0x1D, 0x2A, 0x12, 0xAA, 0x9D}, {222}},
      {"ctrl alone gives no letters", {0x1D, 0x1E, 0x9D, 0x1E}, {'A'}},
      {"alt+shift+Q", {0x38, 0x2A, 0x10, 0xAA, 0xB8}, {240}},
      {"ctrl+shift+alt+ScrollLock", {0x1D, 0x2A, 0x38, 0x46, 0xB8, 0xAA, 0x9D}, {20}},
      // Shift is held between make and break.
      {"shift+A, then A", {0x2A, 0x1E, 0x9E, 0xAA, 0x1E, 0x9E}, {65, 65}},
      {"shift+1, released, 1", {0x2A, 0x02, 0xAA, 0x02}, {'!', '1'}},
      {"right shift", {0x36, 0x02, 0xB6, 0x02}, {'!', '1'}},
      {"keypad 5 acts as shift", {0x4C, 0x02, 0x82, 0xCC, 0x02}, {'!', '1'}},
      // Alt and right alt.
      {"left alt+1", {0x38, 0x02, 0x82, 0xB8}, {216}},
      {"right alt+Ü is [", {0xE0, 0x38, 0x1A, 0x9A, 0xE0, 0xB8, 0x1A}, {'[', 154}},
      {"right alt+ß is backslash", {0xE0, 0x38, 0x0C, 0xE0, 0xB8}, {'\\'}},
      {"ctrl+alt+< is backslash", {0x1D, 0x38, 0x29, 0xB8, 0x9D}, {'\\'}},
      // The prefix byte.
      {"E0 2A changes no modifier", {0xE0, 0x2A, 0x02, 0xE0, 0xAA}, {'1'}},
      {"E0 AA keeps a real shift", {0x2A, 0xE0, 0xAA, 0x02, 0xAA}, {'!'}},
      {"extended cursor keys as the keypad's",
       {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x50, 0xE0, 0x4B, 0xE0, 0x4D, 0xE0, 0x47},
       {28, 10, 30, 31, 223}},
      {"keypad Enter and /", {0xE0, 0x1C, 0xE0, 0x35}, {13, '-'}},
      {"right ctrl", {0xE0, 0x1D, 0x38, 0x29, 0xB8, 0xE0, 0x9D, 0x29}, {'\\', '<'}},
      {"the prefix lasts one byte", {0xE0, 0x9E, 0x2A, 0x02, 0xAA}, {'!'}},
      // Releases and keys without an entry.
      {"releases give nothing", {0x9E, 0x82, 0xE1, 0xFF}, {}},
      {"entry 0 gives nothing", {0x57, 0x00, 0x7F, 0x2A, 0x04, 0xAA}, {}},
  };
  for (const auto& c : cases) {
    keyboard_reset();
    EXPECT_EQ(translate(c.scan), c.keys) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The ring buffer.

TEST_F(KeyboardTest, BufferHoldsThirtyOneKeys) {
  for (uint16_t k = 1; k <= 32; ++k) key_put(k);  // the 32nd is dropped
  EXPECT_EQ(key_wait(), 1);
  key_put(33);  // room again
  Codes expected;
  for (uint16_t k = 2; k <= 31; ++k) expected.push_back(k);
  expected.push_back(33);
  EXPECT_EQ(drain(), expected);
}

// A paste brings more keys at once than the ring holds: the rest waits and
// follows as the ring empties, in order; discarding pending keys drops
// them too.
TEST_F(KeyboardTest, KeysPastedBeyondTheRingAllArrive) {
  const std::string pasted = "071\rPASTED TOOL NUMBER SEVENTY ONE\t3\t99,9\t15\t20\t10\r";
  ASSERT_GT(pasted.size(), 31u);
  keyboard_feed_terminal(pasted);
  Codes expected;
  for (char c : pasted) {
    expected.push_back(c == '\r' ? 13 : c == '\t' ? 9 : static_cast<uint16_t>(c));
  }
  EXPECT_EQ(drain(), expected);

  keyboard_feed_terminal(pasted);
  EXPECT_EQ(key_wait(), '0');
  keys_reset();
  EXPECT_EQ(drain(), Codes{});
}

TEST_F(KeyboardTest, BufferWrapsAroundAndResets) {
  for (int round = 0; round < 5; ++round) {
    for (uint16_t k = 0; k < 20; ++k) key_put(static_cast<uint16_t>(round * 100 + k));
    Codes got = drain();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.front(), round * 100);
    EXPECT_EQ(got.back(), round * 100 + 19);
  }
  key_put(7);
  keys_reset();
  EXPECT_EQ(drain(), Codes{});
}

TEST_F(KeyboardTest, KeyWaitFreshDiscardsEarlierKeys) {
  key_put('a');
  key_put('b');
  keyboard_set_key_source([] {
    key_put('c');
    return true;
  });
  EXPECT_EQ(key_wait_fresh(), 'c');
}

// At a field boundary the keys typed ahead stay: those that arrived within
// 100 ms after the key taken last, and those of the last 100 ms; keys
// queued longer ago go. Times in ms, the field's edit begins at 1000.
TEST_F(KeyboardTest, DiscardingAtAFieldBoundaryKeepsKeysTypedAhead) {
  struct Case {
    const char* name;
    int taken;  // when the key taken last arrived; -1 none taken
    std::vector<std::pair<uint16_t, int>> pending;  // key, arrival
    Codes kept;
  };
  const Case cases[] = {
      {"a burst after the last key", 0, {{'A', 0}, {'B', 40}, {'C', 100}}, {'A', 'B', 'C'}},
      {"the burst ends 100 ms after the last key", 0, {{'A', 100}, {'B', 101}, {'C', 500}}, {'A'}},
      {"keys of the last 100 ms", 0, {{'A', 400}, {'B', 900}, {'C', 1000}}, {'B', 'C'}},
      {"both kinds, the busy time between goes", 500, {{'A', 550}, {'B', 700}, {'C', 950}},
       {'A', 'C'}},
      {"no key taken yet", -1, {{'A', 0}, {'B', 899}, {'C', 900}}, {'C'}},
      {"all of them stale", 0, {{'A', 200}, {'B', 300}}, {}},
      {"nothing pending", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard_reset();
    int now = 0;
    keyboard_set_clock([&now] { return KeyTime(std::chrono::milliseconds(now)); });
    if (c.taken >= 0) {
      now = c.taken;
      key_put('T');
      ASSERT_EQ(key_wait(), 'T');
    }
    for (auto [key, at] : c.pending) {
      now = at;
      key_put(key);
    }
    now = 1000;
    keys_discard_stale();
    EXPECT_EQ(drain(), c.kept);
  }
}

// Keys kept at a boundary keep their arrival time: the next boundary
// judges them by it.
TEST_F(KeyboardTest, KeysKeptAtABoundaryKeepTheirTime) {
  int now = 0;
  keyboard_set_clock([&now] { return KeyTime(std::chrono::milliseconds(now)); });
  key_put('A');
  now = 20;
  key_put('B');
  now = 100;
  keys_discard_stale();  // both of the last 100 ms
  now = 110;
  keys_discard_stale();  // A arrived 110 ms ago now, B 90 ms
  EXPECT_EQ(drain(), Codes{'B'});
}

TEST_F(KeyboardTest, MenuKeyReadsFunctionKeysAsDigits) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {212, '1'}, {213, '2'}, {192, '3'}, {193, '4'}, {194, '5'}, {195, '6'},
      {202, '7'}, {196, '8'}, {214, '9'}, {215, '0'}, {'5', '5'}, {27, 27}, {175, 175},
  };
  for (auto [key, expected] : cases) {
    key_put('x');  // typed before: discarded
    keyboard_set_key_source([key = key] {
      key_put(key);
      return true;
    });
    EXPECT_EQ(menu_key(), expected) << key;
  }
  // The CNC keyboard's F1 key.
  keyboard_set_key_source([] {
    cnc_receive(58);
    return true;
  });
  EXPECT_EQ(menu_key(), '1');
}

TEST_F(KeyboardTest, KeyWaitShowsTheScreenBeforeItWaits) {
  host::video_reset();
  host::headless_display().clear();
  host::video_memory()[host::video_offset(5, 3)] = 'Q';
  int presents = host::headless_display().presents();
  uint8_t seen = 0;
  keyboard_set_key_source([&] {
    seen = host::headless_display().character(5, 3);
    key_put(13);
    return true;
  });
  EXPECT_EQ(key_wait(), 13);
  EXPECT_EQ(seen, 'Q');
  EXPECT_GT(host::headless_display().presents(), presents);
  host::video_reset();
  host::headless_display().clear();
}

// With nothing that could give a key, key_wait tells the program, which
// ends there (every program's own ending is tried in the end-to-end
// tests); when it goes on, or has set nothing, key_wait gives KEY_NONE
// rather than wait for ever.
TEST_F(KeyboardTest, KeyWaitWithoutAnySourceTellsTheProgram) {
  ASSERT_FALSE(keyboard_hooked());
  std::vector<KeyFailure> told;
  keyboard_on_failure([&](KeyFailure f) { told.push_back(f); });
  EXPECT_EQ(key_wait(), KEY_NONE);
  EXPECT_EQ(told, std::vector<KeyFailure>{KeyFailure::no_key_source});

  // A source that runs dry is no source either.
  keyboard_set_key_source([] { return false; });
  EXPECT_EQ(key_wait(), KEY_NONE);
  EXPECT_EQ(told.size(), 2u);

  keyboard_on_failure(nullptr);
  keyboard_set_key_source(nullptr);
  EXPECT_EQ(key_wait(), KEY_NONE);
  key_put('A');  // the next key is a key again
  EXPECT_EQ(key_wait(), 'A');
}

// ---------------------------------------------------------------------------
// The CNC keyboard.

TEST_F(KeyboardTest, CncBytesGoThroughTheirTable) {
  cnc_receive(90);   // CONT
  cnc_receive(11);   // no entry: a 0 key code
  cnc_receive(55);   // enter
  cnc_receive(255);  // no entry
  EXPECT_EQ(drain(), (Codes{11, 0, 13, 0}));

  EXPECT_EQ(cnc_key_set(11, 'Q'), 1);
  EXPECT_EQ(cnc_key_get(11), 'Q');
  EXPECT_EQ(cnc_key_set(12, 0x1C2), 1);  // one byte per entry
  EXPECT_EQ(cnc_key_get(12), 0xC2);
  cnc_receive(11);
  EXPECT_EQ(drain(), Codes{'Q'});

  EXPECT_EQ(cnc_key_set(256, 1), 0);
  EXPECT_EQ(cnc_key_set(-1, 1), 0);
  EXPECT_EQ(cnc_key_get(256), -1);
  EXPECT_EQ(cnc_key_get(-1), -1);
  EXPECT_EQ(cnc_key_get(255), 0);
}

// ---------------------------------------------------------------------------
// Key translation files.

struct Entry {
  int state, scan;
  uint16_t value;
};

struct KeyFileCase {
  const char* name;
  std::string text;
  std::vector<Entry> changes;  // everything else keeps its default
};

TEST_F(KeyboardTest, KeyTranslationFiles) {
  const std::string long_piece = "S 16" + std::string(74, ' ') + "#";  // 79 characters
  const KeyFileCase cases[] = {
      {"modifiers, scan code, = and #code", "CS 18 = #7\n", {{3, 18, 7}}},
      {"a character", "30 q\n", {{0, 30, 'q'}}},
      {"letters in either case", "a 2=#300\nsCa 16 = x\n", {{4, 2, 300}, {7, 16, 'x'}}},
      {"other letters are ignored", "XS 5 y\n", {{1, 5, 'y'}}},
      {"blanks, tabs and = before the value", "\t 5 \t== =!\r\n", {{0, 5, '!'}}},
      {"bytes from 0x80 are skipped", "5 \xe4\xe4Z\n", {{0, 5, 'Z'}}},
      {"no value gives 0", "5\n6 \xe4\n", {{0, 5, 0}, {0, 6, 0}}},
      {"# then line feed gives 0", "S 16 #\n", {{1, 16, 0}}},
      {"# then no digit gives 0", "S 16 #x\n", {{1, 16, 0}}},
      {"# at the end of the file is the sign", "S 16 #", {{1, 16, '#'}}},
      {"the number wraps at 16 bits", "S 16 #65537\n", {{1, 16, 1}}},
      {"no digits is scan code 0", "A = 9\n", {{4, 0, '9'}}},
      {"scan code 127", "127 x\n", {{0, 127, 'x'}}},
      {"scan code outside 0..127 is ignored", "128 x\nS 200 = #7\n99999999999999 x\n", {}},
      {"blank lines", "\n   \n\t\r\n", {}},
      {"later lines win", "30 a\n30 b\n", {{0, 30, 'b'}}},
      {"no line feed at the end", "30 a", {{0, 30, 'a'}}},
      {"a line ends at a NUL byte", std::string("30 \0x\n31 y\n", 11), {{0, 30, 0}, {0, 31, 'y'}}},
      // A line longer than 79 characters is read in pieces: the first one
      // ends with its "#" (no line feed in the piece), the rest is a line
      // of its own.
      {"79-character pieces", long_piece + "12 Z\n", {{1, 16, '#'}, {0, 12, 'Z'}}},
      {"the piece ends after 79 characters", std::string(78, ' ') + "2 Z\n", {{0, 2, 0}}},
  };
  keyboard_reset();
  std::map<TableKey, uint16_t> defaults;
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 128; ++k) defaults[{s, k}] = key_table_entry(s, k);
  TestDir dir;
  for (const auto& c : cases) {
    keyboard_reset();
    write_file(dir.file("KEYS.TGR"), c.text);
    ASSERT_EQ(keyboard_load_file("keys.tgr"), 1) << c.name;  // the DOS name in any case
    std::map<TableKey, uint16_t> expected = defaults;
    for (const Entry& e : c.changes) expected[{e.state, e.scan}] = e.value;
    for (int s = 0; s < 8; ++s) {
      for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(key_table_entry(s, k), (expected[{s, k}]))
            << c.name << ": state " << s << " scan " << k;
      }
    }
  }
}

TEST_F(KeyboardTest, KeyTranslationFileChangesTranslation) {
  TestDir dir;
  write_file(dir.file("KEYS.TKL"), "CS 18 = #7\n S 2 = #0\n");
  ASSERT_EQ(keyboard_load_file("KEYS.TKL"), 1);
  EXPECT_EQ(translate({0x1D, 0x2A, 0x12, 0x92, 0xAA, 0x9D}), Codes{7});
  EXPECT_EQ(translate({0x2A, 0x02, 0x82, 0xAA}), Codes{});  // the entry is gone
}

TEST_F(KeyboardTest, MissingKeyTranslationFile) {
  TestDir dir;
  EXPECT_EQ(keyboard_load_file("NONE.TGR"), 0);
  EXPECT_EQ(key_table_entry(0, 0x02), '1');
}

// ---------------------------------------------------------------------------
// Terminal bytes to key codes, through the terminal input decoder and the
// translation.

TEST_F(KeyboardTest, TerminalBytesToKeyCodes) {
  const std::pair<std::string, Codes> cases[] = {
      {"\r", {13}},
      {"\x7f", {8}},
      {"\t", {9}},
      {"\x1bOP", {212}},
      {"\x1b[21~", {215}},
      {"\x1b[1;2P", {175}},
      {"\x1b[Z", {16}},
      {"\x1b[A\x1b[B\x1b[D\x1b[C", {28, 10, 30, 31}},
      {"\x1b[2~\x1b[3~\x1b[3;2~", {17, 18, 21}},
      {"\x1b[23~", {11}},
      {"y", {'Y'}},
      {"Y", {'Y'}},
      {"z!\"", {'Z', '!', '"'}},
      {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", {142, 153, 154, 225}},
      {"@{|}~", {'@', '{', '|', '}', '~'}},
      {"[]\\", {'[', ']', '\\'}},
      {"\x1b" "1", {216}},
      {"\x1bQ", {240}},
  };
  for (const auto& [bytes, keys] : cases) {
    keyboard_reset();
    keyboard_feed_terminal(bytes);
    EXPECT_EQ(drain(), keys) << testing::PrintToString(bytes);
  }
}

// A character of the layout (all below U+0800) as UTF-8.
std::string utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

// The terminal decoder presses, for each character, the key the layout
// types it with, and the default table gives that key's code: the two
// sides made from the one layout agree on every character.
TEST_F(KeyboardTest, EveryCharacterOfTheLayoutGivesItsKeysCode) {
  int checked = 0;
  for (const host::LayoutKey& k : host::german_layout()) {
    for (char32_t c : {k.typed, k.also_typed}) {
      if (c == 0) continue;
      keyboard_reset();
      keyboard_feed_terminal(utf8(c));
      EXPECT_EQ(drain(), k.code == 0 ? Codes{} : Codes{k.code})
          << "U+" << std::hex << static_cast<uint32_t>(c);
      ++checked;
    }
  }
  EXPECT_GT(checked, 90);  // letters both ways, digits, signs, umlauts
}

TEST_F(KeyboardTest, LoneEscapeAfterTheDelay) {
  keyboard_feed_terminal("\x1b");
  // Nothing else could give a key, but the decoder's delay is running:
  // key_wait waits for it instead of giving up.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(key_wait(), 27);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// ---------------------------------------------------------------------------
// key_wait on a pseudo-terminal.

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class PtyKeyboardTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(host::terminal_open(::ttyname(slave_)));
    keyboard_hook();
    ASSERT_TRUE(host::terminal_active());
    ::alarm(20);  // a key that never comes ends the test rather than hanging it
  }
  void TearDown() override {
    ::alarm(0);
    keyboard_unhook();
    host::terminal_close();
    host::event_loop_reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    KeyboardTest::TearDown();
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program sent to the terminal so far.
  std::string output() {
    std::string out;
    char buffer[256];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyKeyboardTest, KeysFromTheTerminal) {
  type("y\r\x1bOP\x7f\xc3\xa4@");
  Codes got;
  for (int i = 0; i < 6; ++i) got.push_back(key_wait());
  EXPECT_EQ(got, (Codes{'Y', 13, 212, 8, 142, '@'}));
  // A lone ESC waits for the decoder's delay in the same loop.
  type("\x1b");
  EXPECT_EQ(key_wait(), 27);
}

TEST_F(PtyKeyboardTest, ExtendedKeysAreAskedForAndTurnedOff) {
  type("a");
  EXPECT_EQ(key_wait(), 'A');  // takes the terminal over
  EXPECT_TRUE(host::terminal_active());
  EXPECT_NE(output().find("\x1b[>4;1m"), std::string::npos);
  keyboard_unhook();
  EXPECT_NE(output().find("\x1b[>4m"), std::string::npos);
  EXPECT_FALSE(host::event_loop_watches(master_));
}

TEST_F(PtyKeyboardTest, WaitingUsesNoProcessorTime) {
  // A timer in the same loop types a key after 200 ms.
  int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  ASSERT_GE(timer, 0);
  itimerspec timer_setting{};
  timer_setting.it_value.tv_nsec = 200'000'000;
  ASSERT_EQ(::timerfd_settime(timer, 0, &timer_setting, nullptr), 0);
  host::event_loop_add_fd(timer, [&](host::Readiness) {
    uint64_t expirations = 0;
    ASSERT_EQ(::read(timer, &expirations, sizeof expirations), 8);
    host::event_loop_remove_fd(timer);
    type("k");
  });
  double cpu = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(key_wait(), 'K');
  auto waited = std::chrono::steady_clock::now() - start;
  double used = cpu_seconds() - cpu;
  ::close(timer);
  EXPECT_GE(waited, 190ms);
  EXPECT_LT(used, 0.05) << "processor seconds used while waiting";
}

TEST_F(PtyKeyboardTest, ResizeRedrawsWhileWaiting) {
  type("a");
  EXPECT_EQ(key_wait(), 'A');  // the terminal is taken over
  host::headless_display().clear();
  std::raise(SIGWINCH);
  EXPECT_EQ(host::event_loop_wait(1000ms), 0);
  EXPECT_EQ(host::headless_display().presents(), 1);
  // The wake-up was answered: the next wait times out without a redraw.
  EXPECT_EQ(host::event_loop_wait(20ms), 0);
  EXPECT_EQ(host::headless_display().presents(), 1);
}

// A terminal that hangs up is given back and no longer read, and the
// program is told. When it goes on, keys come from the other sources;
// here there is none left.
TEST_F(PtyKeyboardTest, TerminalHangUpTellsTheProgram) {
  type("a");
  EXPECT_EQ(key_wait(), 'A');
  const int terminal = host::terminal_fd();
  ASSERT_TRUE(host::event_loop_watches(terminal));
  std::vector<KeyFailure> told;
  bool active_when_told = true;
  keyboard_on_failure([&](KeyFailure f) {
    told.push_back(f);
    if (f == KeyFailure::terminal_gone) active_when_told = host::terminal_active();
  });
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(key_wait(), KEY_NONE);
  EXPECT_EQ(told, (std::vector<KeyFailure>{KeyFailure::terminal_gone, KeyFailure::no_key_source}));
  EXPECT_FALSE(active_when_told) << "the terminal is given back before the program is told";
  EXPECT_FALSE(host::event_loop_watches(terminal));
}

}  // namespace
