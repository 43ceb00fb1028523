// The terminal input decoder: raw terminal bytes to PC scan bytes, and
// through the PC keyboard translation with the default German table to the
// key codes the programs read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal_input.h"

namespace {

using host::TerminalInput;
using host::TerminalKey;
using Bytes = std::vector<uint8_t>;
using Codes = std::vector<uint16_t>;
using namespace std::chrono_literals;
using namespace std::string_literals;

#define ESC "\033"

const TerminalInput::TimePoint t0 = TerminalInput::TimePoint{} + 1000s;

// The PC keyboard translation of scan bytes with the default German table:
// modifier state (shift, ctrl, alt), the 0xE0 prefix, entry 0 gives no key.
class PcTranslation {
 public:
  PcTranslation() {
    auto& s0 = table_[0];
    auto& s1 = table_[1];
    s0[0x01] = 27;
    for (int i = 0; i < 9; ++i) s0[0x02 + i] = static_cast<uint16_t>('1' + i);
    s0[0x0B] = '0';
    s0[0x0C] = 225;
    s0[0x0D] = '`';
    s0[0x0E] = 8;
    s0[0x0F] = 9;
    put(s0, 0x10, "QWERTZUIOP");
    s0[0x1A] = 154;
    s0[0x1B] = '+';
    s0[0x1C] = 13;
    put(s0, 0x1E, "ASDFGHJKL");
    s0[0x27] = 153;
    s0[0x28] = 142;
    s0[0x29] = '<';
    s0[0x2B] = '#';
    put(s0, 0x2C, "YXCVBNM");
    put(s0, 0x33, ",.-");
    s0[0x37] = '*';
    s0[0x39] = 32;
    const uint16_t f[] = {212, 213, 192, 193, 194, 195, 202, 196, 214, 215};
    for (int i = 0; i < 10; ++i) s0[0x3B + i] = f[i];
    s0[0x45] = 11;
    s0[0x47] = 223;
    s0[0x48] = 28;
    s0[0x49] = 15;
    s0[0x4A] = '-';
    s0[0x4B] = 30;
    s0[0x4D] = 31;
    s0[0x4E] = '+';
    s0[0x4F] = 19;
    s0[0x50] = 10;
    s0[0x51] = 19;
    s0[0x52] = 17;
    s0[0x53] = 18;

    s1[0x01] = 27;
    s1[0x02] = '!';
    s1[0x03] = 34;
    put(s1, 0x05, "$%&/()=?'");
    s1[0x0E] = 8;
    s1[0x0F] = 16;
    put(s1, 0x10, "QWERTZUIOP");
    put(s1, 0x1E, "ASDFGHJKL");
    put(s1, 0x2C, "YXCVBNM");
    s1[0x1A] = 154;
    s1[0x1B] = '*';
    s1[0x1C] = 13;
    s1[0x27] = 153;
    s1[0x28] = 142;
    s1[0x29] = '>';
    s1[0x2B] = '^';
    put(s1, 0x33, ";:_");
    s1[0x37] = 201;
    s1[0x39] = 32;
    s1[0x3B] = 175;
    s1[0x3F] = 183;
    const uint16_t shifted[] = {186, 187, 188, 206, 207, '-', 211, 0, 208, '+', 210, 209, 228, 22, 21};
    for (int i = 0; i < 15; ++i) s1[0x45 + i] = shifted[i];

    table_[3][0x12] = 222;
    const uint16_t alt[] = {216, 217, 218, 220, 219, 198, 252, 221, 200, 203, 204, 205};
    for (int i = 0; i < 12; ++i) table_[4][0x02 + i] = alt[i];
    for (int i = 0; i < 10; ++i) table_[5][0x10 + i] = static_cast<uint16_t>(240 + i);
    table_[6][0x0C] = '\\';
    table_[6][0x1A] = '[';
    table_[6][0x1B] = ']';
    table_[6][0x29] = '\\';
    table_[7][0x46] = 20;
  }

  void byte(uint8_t s) {
    if (s == 0xE0) {
      prefix_ = true;
      return;
    }
    bool make = s < 0x80;
    uint8_t r = s & 0x7F;
    auto set = [&](int bit) { state_ = make ? (state_ | bit) : (state_ & ~bit); };
    if (r == 0x1D) {
      set(2);
    } else if (r == 0x2A || r == 0x36 || r == 0x4C) {
      if (!prefix_) set(1);
    } else if (r == 0x38) {
      set(4);
      if (prefix_) set(2);
    } else if (make && table_[state_][s] != 0) {
      keys.push_back(table_[state_][s]);
    }
    prefix_ = false;
  }

  // Scan keys through the table, key codes straight into the buffer.
  void key(const TerminalKey& k) {
    if (k.kind == TerminalKey::Kind::code) {
      keys.push_back(k.code);
      return;
    }
    for (uint8_t s : k.scan) byte(s);
  }

  bool idle() const { return state_ == 0 && !prefix_; }

  Codes keys;

 private:
  static void put(uint16_t* row, int at, std::string_view chars) {
    for (char c : chars) row[at++] = static_cast<uint8_t>(c);
  }
  uint16_t table_[8][128] = {};
  int state_ = 0;
  bool prefix_ = false;
};

// Feeds everything at once at t0, then lets the ESC delay pass.
std::vector<TerminalKey> decode(std::string_view input,
                                host::TerminalCharset cs = host::TerminalCharset::utf8) {
  TerminalInput in(cs);
  auto keys = in.feed(input, t0);
  for (auto& k : in.timeout(t0 + TerminalInput::kEscDelay)) keys.push_back(k);
  EXPECT_FALSE(in.deadline().has_value());
  return keys;
}

// The same, one byte per feed.
std::vector<TerminalKey> decode_bytewise(std::string_view input,
                                         host::TerminalCharset cs = host::TerminalCharset::utf8) {
  TerminalInput in(cs);
  std::vector<TerminalKey> keys;
  for (char c : input)
    for (auto& k : in.feed(std::string_view(&c, 1), t0)) keys.push_back(k);
  for (auto& k : in.timeout(t0 + TerminalInput::kEscDelay)) keys.push_back(k);
  return keys;
}

Codes translate(const std::vector<TerminalKey>& keys) {
  PcTranslation pc;
  for (const auto& k : keys) pc.key(k);
  EXPECT_TRUE(pc.idle()) << "a modifier is left held";
  return pc.keys;
}

std::vector<Bytes> scans(const std::vector<TerminalKey>& keys) {
  std::vector<Bytes> out;
  for (const auto& k : keys) {
    if (k.kind == TerminalKey::Kind::code)
      out.push_back({0xFF, static_cast<uint8_t>(k.code)});  // marks a key code
    else
      out.push_back(k.scan);
  }
  return out;
}

std::string shown(std::string_view s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X ", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
      out += ' ';
    }
  }
  return out;
}

// --- The exact scan bytes of each kind of key -----------------------------

struct ScanCase {
  const char* input;
  std::vector<Bytes> keys;
};

TEST(TerminalInputScan, KeysBecomeMakeAndBreakWithModifiersAround) {
  const ScanCase cases[] = {
      {"\r", {{0x1C, 0x9C}}},
      {"a", {{0x1E, 0x9E}}},
      {"y", {{0x2C, 0xAC}}},  // QWERTZ: y is the key at 0x2C
      {"z", {{0x15, 0x95}}},
      {"Y", {{0x2A, 0x2C, 0xAC, 0xAA}}},
      {"!", {{0x2A, 0x02, 0x82, 0xAA}}},
      {"\"", {{0x2A, 0x03, 0x83, 0xAA}}},
      {"\xC3\xA4", {{0x28, 0xA8}}},                          // ä
      {"\xC3\xB6", {{0x27, 0xA7}}},                          // ö
      {"\xC3\xBC", {{0x1A, 0x9A}}},                          // ü
      {"\xC3\x9F", {{0x0C, 0x8C}}},                          // ß
      {"[", {{0xE0, 0x38, 0x1A, 0x9A, 0xE0, 0xB8}}},         // AltGr
      {"\\", {{0xE0, 0x38, 0x0C, 0x8C, 0xE0, 0xB8}}},
      {ESC "[A", {{0xE0, 0x48, 0xE0, 0xC8}}},                // extended key
      {ESC "[1;2A", {{0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xAA}}},
      {ESC "[3;8~", {{0x2A, 0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D, 0xAA}}},
      {ESC "OP", {{0x3B, 0xBB}}},
      {ESC "[23~", {{0x45, 0xC5}}},                          // F11 is NumLock
      {ESC "[24~", {{0x46, 0xC6}}},                          // F12 is ScrollLock
      {ESC "x", {{0x38, 0x2D, 0xAD, 0xB8}}},                 // Alt+x
      {ESC "X", {{0x2A, 0x38, 0x2D, 0xAD, 0xB8, 0xAA}}},     // Alt+Shift+x
      {ESC "\x7F", {{0x38, 0x0E, 0x8E, 0xB8}}},              // Alt+Backspace
      {"\x01", {{0x1D, 0x1E, 0x9E, 0x9D}}},                  // Ctrl+A
      {"\x19", {{0x1D, 0x2C, 0xAC, 0x9D}}},                  // Ctrl+Y
      {"\x1A", {{0x1D, 0x15, 0x95, 0x9D}}},                  // Ctrl+Z
      {"\x00", {{0x1D, 0x39, 0xB9, 0x9D}}},                  // Ctrl+Space
      {ESC "\x01", {{0x1D, 0x38, 0x1E, 0x9E, 0xB8, 0x9D}}},  // Ctrl+Alt+A
      {ESC "[13;5u", {{0x1D, 0x1C, 0x9C, 0x9D}}},            // Ctrl+Enter
      {ESC "[27;5;9~", {{0x1D, 0x0F, 0x8F, 0x9D}}},          // Ctrl+Tab
      {ESC "[97;3u", {{0x38, 0x1E, 0x9E, 0xB8}}},            // Alt+A, kitty style
      {ESC "OM", {{0xE0, 0x1C, 0xE0, 0x9C}}},                // keypad Enter
      {ESC "Oq", {{0x4F, 0xCF}}},                            // keypad 1 (no prefix)
      {ESC "Oo", {{0xE0, 0x35, 0xE0, 0xB5}}},                // keypad /
      {"@", {{0xFF, 64}}},                                   // a key code of its own
      {"\xC3\xA9", {{0xFF, 130}}},                           // é
      {"ab", {{0x1E, 0x9E}, {0x30, 0xB0}}},
  };
  for (const auto& c : cases) {
    std::string_view input = c.input[0] ? std::string_view(c.input) : std::string_view("\0", 1);
    SCOPED_TRACE(shown(input));
    EXPECT_EQ(scans(decode(input)), c.keys);
    EXPECT_EQ(scans(decode_bytewise(input)), c.keys);
  }
}

// --- Key codes through the default table -----------------------------------

struct CodeCase {
  const char* input;
  Codes codes;
};

const CodeCase kCodeCases[] = {
    // editing and cursor keys
    {"\x7F", {8}},
    {"\x08", {8}},
    {"\t", {9}},
    {ESC "[Z", {16}},
    {ESC "[9;2u", {16}},
    {"\r", {13}},
    {"\n", {13}},
    {ESC "OM", {13}},
    {"\r\r", {13, 13}},
    {ESC, {27}},
    {ESC "[A", {28}},
    {ESC "[B", {10}},
    {ESC "[C", {31}},
    {ESC "[D", {30}},
    {ESC "OA", {28}},
    {ESC "OB", {10}},
    {ESC "OC", {31}},
    {ESC "OD", {30}},
    {ESC "[H", {223}},
    {ESC "OH", {223}},
    {ESC "[1~", {223}},
    {ESC "[7~", {223}},
    {ESC "[F", {19}},
    {ESC "OF", {19}},
    {ESC "[4~", {19}},
    {ESC "[8~", {19}},
    {ESC "[5~", {15}},
    {ESC "[6~", {19}},
    {ESC "[2~", {17}},
    {ESC "[3~", {18}},
    {ESC "[23~", {11}},  // F11: CONT
    {ESC "[23;2~", {186}},
    {ESC "[24;2~", {187}},
    {ESC "[24;8~", {20}},
    // with shift
    {ESC "[1;2A", {206}},
    {ESC "[1;2B", {209}},
    {ESC "[1;2C", {208}},
    {ESC "[1;2D", {211}},
    {ESC "[a", {206}},  // rxvt
    {ESC "[b", {209}},
    {ESC "[c", {208}},
    {ESC "[d", {211}},
    {ESC "[1;2H", {188}},
    {ESC "[1;2F", {210}},
    {ESC "[5;2~", {207}},
    {ESC "[6;2~", {228}},
    {ESC "[2;2~", {22}},
    {ESC "[3;2~", {21}},
    {ESC "[2$", {22}},  // rxvt
    {ESC "[3$", {21}},
    // other modifiers on cursor keys have no entry in the default table
    {ESC "[1;5A", {}},
    {ESC "[1;3D", {}},
    {ESC "Oa", {}},
    {ESC "[3^", {}},
    // function keys
    {ESC "OP", {212}},
    {ESC "OQ", {213}},
    {ESC "OR", {192}},
    {ESC "OS", {193}},
    {ESC "[15~", {194}},
    {ESC "[17~", {195}},
    {ESC "[18~", {202}},
    {ESC "[19~", {196}},
    {ESC "[20~", {214}},
    {ESC "[21~", {215}},
    {ESC "[11~", {212}},  // rxvt, old xterm
    {ESC "[12~", {213}},
    {ESC "[13~", {192}},
    {ESC "[14~", {193}},
    {ESC "[[A", {212}},  // Linux console
    {ESC "[[B", {213}},
    {ESC "[[C", {192}},
    {ESC "[[D", {193}},
    {ESC "[[E", {194}},
    {ESC "[P", {212}},
    // Shift+F1..F10: the default table has Shift+F1 and Shift+F5
    {ESC "[1;2P", {175}},
    {ESC "[1;2Q", {}},
    {ESC "[1;2R", {}},
    {ESC "[1;2S", {}},
    {ESC "[15;2~", {183}},
    {ESC "[17;2~", {}},
    {ESC "[18;2~", {}},
    {ESC "[19;2~", {}},
    {ESC "[20;2~", {}},
    {ESC "[21;2~", {}},
    {ESC "O2P", {175}},    // old xterm
    {ESC "O1;2P", {175}},  // some VTE versions
    {ESC "[28~", {183}},   // rxvt: Shift+F5 as F15
    {ESC "[23$", {186}},   // rxvt: Shift+F11
    {ESC "O2j", {201}},    // Shift+keypad *
    // Alt+digits and the two keys after them
    {ESC "1", {216}},
    {ESC "2", {217}},
    {ESC "3", {218}},
    {ESC "4", {220}},
    {ESC "5", {219}},
    {ESC "6", {198}},
    {ESC "7", {252}},
    {ESC "8", {221}},
    {ESC "9", {200}},
    {ESC "0", {203}},
    {ESC "\xC3\x9F", {204}},  // Alt+ß
    {ESC "`", {205}},
    {ESC "\xC2\xB4", {205}},  // Alt+´ (the same key)
    {ESC "[49;3u", {216}},
    // Alt+Shift+letters of the top row; Alt+letter has no code
    {ESC "Q", {240}},
    {ESC "W", {241}},
    {ESC "E", {242}},
    {ESC "R", {243}},
    {ESC "T", {244}},
    {ESC "Z", {245}},
    {ESC "U", {246}},
    {ESC "I", {247}},
    {ESC "O", {248}},
    {ESC "P", {249}},
    {ESC "q", {}},
    {ESC "p", {}},
    {ESC "Y", {}},
    {ESC "[113;4u", {240}},
    {ESC "[81;4u", {240}},
    // Ctrl+Shift+E, reported by the extended key protocol
    {ESC "[69;6u", {222}},
    {ESC "[101;6u", {222}},
    {ESC "[27;6;69~", {222}},
    {ESC "[101;6:1u", {222}},  // kitty: press
    {ESC "[101;6:3u", {}},     // kitty: release
    {ESC "[1;2:3A", {}},
    {"\x05", {}},              // Ctrl+E alone has no code
    // German letters and the AltGr signs
    {"\xC3\xA4\xC3\xB6\xC3\xBC", {142, 153, 154}},
    {"\xC3\x84\xC3\x96\xC3\x9C", {142, 153, 154}},
    {"\xC3\x9F", {225}},
    {"yzYZ", {'Y', 'Z', 'Y', 'Z'}},
    {"[\\]", {'[', '\\', ']'}},
    {"\xC2\xB4", {'`'}},  // ´ is the key that gives `
    // the keypad in application mode: the PC keypad's keys
    {ESC "Op", {17}},
    {ESC "Oq", {19}},
    {ESC "Or", {10}},
    {ESC "Os", {19}},
    {ESC "Ot", {30}},
    {ESC "Ou", {}},
    {ESC "Ov", {31}},
    {ESC "Ow", {223}},
    {ESC "Ox", {28}},
    {ESC "Oy", {15}},
    {ESC "On", {18}},
    {ESC "Oj", {'*'}},
    {ESC "Ok", {'+'}},
    {ESC "Om", {'-'}},
    {ESC "Oo", {'-'}},  // keypad / is the key at 0x35 with the prefix
    {ESC "OX", {'='}},
    {ESC "Ol", {','}},
    // characters the table cannot give, as key codes of their own
    {"@{|}~", {'@', '{', '|', '}', '~'}},
    {"\xC3\xA9\xC3\xB1\xC2\xBD\xC2\xB5\xC2\xB2", {130, 164, 171, 230, 253}},  // é ñ ½ µ ²
    {ESC "@", {'@'}},
    // characters whose code would be a function or control key: dropped
    {"\xC2\xB0\xC2\xBB\xCE\xB1\xC2\xB1\xE2\x98\xBA\xC2\xA7", {}},  // ° » α ± ☺ §
    {"\xE2\x82\xAC", {}},                                          // € is not in CP437
    // sequences that are no keys
    {ESC "[I" ESC "[O", {}},                        // focus reports
    {ESC "[200~a" ESC "[201~", {'A'}},              // paste brackets
    {ESC "[?1;2c", {}},                             // device attributes
    {ESC "[<0;10;5M", {}},                          // SGR mouse
    {ESC "[12;40R", {}},                            // cursor position report
    {ESC "[1;1R", {}},
    {ESC "[99~", {}},
    {ESC "[1 q", {}},                               // intermediate byte
    {ESC "[1;2;3;4;5;6;7;8;9;10;11;12A", {206}},    // extra parameters ignored
    {ESC "[999999999999999999;2A", {206}},          // huge parameter
    {ESC "[5;2" ESC "[A", {28}},                    // broken off by ESC
    {ESC "[5\x7F", {8}},                            // broken off by a control byte
    {ESC "Oz", {248, 'Z'}},                         // Alt+Shift+O, then z
    {ESC ESC, {27, 27}},
    {ESC ESC "[A", {27, 28}},
    {ESC "\xFF" "a", {27, 'A'}},                    // ESC before an invalid byte
    // invalid UTF-8 is dropped, what follows it is kept
    {"\xFF\xFE" "a", {'A'}},
    {"\xC3" "a", {'A'}},
    {"\xE2\x82" "a", {'A'}},
    {"\x80\xBF" "a", {'A'}},
    {"\xC0\xAF\xC1\xBF" "a", {'A'}},                // overlong
    {"\xE0\x80\xAF" "a", {'A'}},                    // overlong
    {"\xED\xA0\x80" "a", {'A'}},                    // surrogate
    {"\xF4\x90\x80\x80" "a", {'A'}},                // beyond U+10FFFF
    {"\xC2\x85" "a", {'A'}},                        // C1 control
    {"\xC3", {}},                                   // never finished
    {"\xC3\xC3\xA4", {142}},
};

TEST(TerminalInputCodes, EveryKeyGivesItsCodeWholeAndBytewise) {
  for (const auto& c : kCodeCases) {
    SCOPED_TRACE(shown(c.input));
    EXPECT_EQ(translate(decode(c.input)), c.codes);
    EXPECT_EQ(translate(decode_bytewise(c.input)), c.codes);
  }
}

TEST(TerminalInputCodes, PrintableAsciiGivesItsCodeLettersUpperCase) {
  for (int c = 32; c < 127; ++c) {
    std::string s(1, static_cast<char>(c));
    SCOPED_TRACE(s);
    auto keys = decode(s);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(translate(keys), Codes{static_cast<uint16_t>(std::toupper(c))});
    bool direct = std::string_view("@{|}~").find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(keys[0].kind == TerminalKey::Kind::code, direct);
  }
}

TEST(TerminalInputCodes, SingleByteCharsets) {
  struct Case {
    host::TerminalCharset cs;
    const char* input;
    Codes codes;
  };
  const Case cases[] = {
      {host::TerminalCharset::latin1, "\xE4\xF6\xFC\xC4\xD6\xDC\xDF", {142, 153, 154, 142, 153, 154, 225}},
      {host::TerminalCharset::latin1, "\xE9\xB5", {130, 230}},
      {host::TerminalCharset::latin1, "\x85\x9B" "a\xB0", {'A'}},  // C1 and ° dropped
      {host::TerminalCharset::latin1, ESC "\xE4", {}},           // Alt+ä: no code
      {host::TerminalCharset::cp437, "\x84\x94\x81\x8E\x99\x9A\xE1", {142, 153, 154, 142, 153, 154, 225}},
      {host::TerminalCharset::cp437, "\x82\xE6", {130, 230}},
      {host::TerminalCharset::cp437, "\xAF\xF8\xC9" "a", {'A'}},  // » ° ╔ dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.input));
    EXPECT_EQ(translate(decode(c.input, c.cs)), c.codes);
    EXPECT_EQ(translate(decode_bytewise(c.input, c.cs)), c.codes);
  }
  // In Latin-1, the UTF-8 bytes of ä are "Ã" and "¤": Ã is no CP437
  // character, ¤ neither; both are dropped.
  EXPECT_EQ(translate(decode("\xC3\xA4", host::TerminalCharset::latin1)), Codes{});
}

// --- Timing: the ESC delay -------------------------------------------------

TEST(TerminalInputTiming, DelayIsShortAndFixed) {
  static_assert(TerminalInput::kEscDelay >= 25ms && TerminalInput::kEscDelay <= 50ms);
  TerminalInput in;
  EXPECT_FALSE(in.deadline());
  EXPECT_TRUE(in.feed(ESC, t0).empty());
  ASSERT_TRUE(in.deadline());
  EXPECT_EQ(*in.deadline(), t0 + TerminalInput::kEscDelay);
  // More bytes of an unfinished sequence do not move the deadline.
  EXPECT_TRUE(in.feed("[", t0 + 20ms).empty());
  EXPECT_TRUE(in.feed("1;", t0 + 30ms).empty());
  EXPECT_EQ(*in.deadline(), t0 + TerminalInput::kEscDelay);
  EXPECT_TRUE(in.timeout(t0 + TerminalInput::kEscDelay - 1ms).empty());
  EXPECT_TRUE(in.timeout(t0 + TerminalInput::kEscDelay).empty());  // dropped
  EXPECT_FALSE(in.deadline());
  EXPECT_EQ(translate(in.feed("a", t0 + 100ms)), Codes{'A'});
}

TEST(TerminalInputTiming, LoneEscAltKeyAndLateBytes) {
  struct Step {
    std::chrono::milliseconds at;
    std::optional<std::string> bytes;  // none: timeout()
  };
  const auto timeout = std::nullopt;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Codes codes;
  };
  const auto d = TerminalInput::kEscDelay;
  const Case cases[] = {
      {"ESC then the delay", {{0ms, ESC}, {d, timeout}}, {27}},
      {"ESC and 1 in one read", {{0ms, ESC "1"}}, {216}},
      {"ESC, 1 within the delay", {{0ms, ESC}, {d - 1ms, "1"}}, {216}},
      {"ESC, 1 after the delay", {{0ms, ESC}, {d, "1"}}, {27, '1'}},
      {"ESC, timeout, 1", {{0ms, ESC}, {d, timeout}, {d + 1ms, "1"}}, {27, '1'}},
      {"early timeout keeps ESC", {{0ms, ESC}, {d / 2, timeout}, {d - 1ms, "[A"}}, {28}},
      {"sequence in pieces", {{0ms, ESC "["}, {1ms, "1;"}, {2ms, "2"}, {3ms, "A"}}, {206}},
      {"ESC [ then the delay", {{0ms, ESC "["}, {d, timeout}}, {'['}},
      {"ESC O then the delay", {{0ms, ESC "O"}, {d, timeout}}, {248}},
      {"ESC [ 1 then the delay", {{0ms, ESC "[1"}, {d, timeout}, {d, "x"}}, {'X'}},
      {"text then ESC", {{0ms, "a" ESC}, {10ms, "b"}}, {'A'}},  // Alt+b has no code
      {"second ESC starts its own wait",
       {{0ms, "a" ESC}, {d - 1ms, "[A" ESC}, {2 * d - 2ms, timeout}, {2 * d - 1ms, timeout}},
       {'A', 28, 27}},
      {"UTF-8 in pieces", {{0ms, "\xC3"}, {5ms, "\xA4"}}, {142}},
      {"UTF-8 broken off by the delay", {{0ms, "\xC3"}, {d, "\xA4" "a"}}, {'A'}},
      {"CR LF in one read", {{0ms, "\r\n"}}, {13}},
      {"CR NUL in one read", {{0ms, "\r\0"s}}, {13}},
      {"CR and LF apart", {{0ms, "\r"}, {d, "\n"}}, {13, 13}},
      {"LF CR", {{0ms, "\n\r"}}, {13, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalInput in;
    std::vector<TerminalKey> keys;
    for (const auto& s : c.steps) {
      auto got = s.bytes ? in.feed(*s.bytes, t0 + s.at) : in.timeout(t0 + s.at);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(translate(keys), c.codes);
  }
}

TEST(TerminalInputTiming, ResetForgetsWaitingBytes) {
  TerminalInput in;
  in.feed(ESC "[1", t0);
  in.reset();
  EXPECT_FALSE(in.deadline());
  EXPECT_EQ(translate(in.feed("A", t0)), Codes{'A'});
}

// --- Robustness --------------------------------------------------------------

TEST(TerminalInputRobustness, EndlessSequenceIsBoundedAndDropped) {
  TerminalInput in;
  std::string params(10000, '1');
  EXPECT_TRUE(in.feed(ESC "[" + params, t0).empty());
  // At most a short tail is still waiting; the next key comes through.
  auto keys = in.feed("A", t0);
  auto later = in.timeout(t0 + TerminalInput::kEscDelay);
  keys.insert(keys.end(), later.begin(), later.end());
  Codes codes = translate(keys);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), 'A');
  EXPECT_FALSE(in.deadline());
}

TEST(TerminalInputRobustness, RandomBytesGiveWellFormedKeys) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  for (auto cs : {host::TerminalCharset::utf8, host::TerminalCharset::latin1,
                  host::TerminalCharset::cp437}) {
    TerminalInput in(cs);
    auto now = t0;
    PcTranslation pc;
    for (int round = 0; round < 3000; ++round) {
      std::string chunk;
      int n = static_cast<int>(next() % 8) + 1;
      for (int i = 0; i < n; ++i) {
        unsigned b = next();
        // favour the bytes that start and fill sequences
        chunk += static_cast<char>(b < 64 ? 0x1B : b < 128 ? "[O;0123~Au"[b % 10] : b);
      }
      now += std::chrono::milliseconds(next() % 20);
      for (const auto& k : in.feed(chunk, now)) {
        if (k.kind == TerminalKey::Kind::code) {
          EXPECT_GE(k.code, 32);
          EXPECT_LE(k.code, 255);
        } else {
          EXPECT_FALSE(k.scan.empty());
        }
        pc.key(k);
        EXPECT_TRUE(pc.idle());
      }
      if (next() % 4 == 0) in.timeout(now);
    }
  }
}

}  // namespace
