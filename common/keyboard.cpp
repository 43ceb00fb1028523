// Keyboard input: the key ring buffer, the PC keyboard's scan code
// translation, key translation files, the CNC keyboard's byte table, and
// the wait for a key in the host event loop.
#include "common/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "host/display.h"
#include "host/event_loop.h"
#include "host/file.h"
#include "host/text_file.h"
#include "host/terminal.h"
#include "host/terminal_input.h"
#include "host/video.h"

namespace cnc {
namespace {

// --- Default tables ------------------------------------------------------

using Table = std::array<std::array<uint16_t, 128>, 8>;

// Fills table[state][first..] with the characters of text.
void put_chars(Table& t, int state, int first, std::string_view text) {
  for (char c : text) t[state][first++] = static_cast<unsigned char>(c);
}

void put_codes(Table& t, int state, int first, std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes) t[state][first++] = c;
}

// The German layout; letters always give their upper-case codes.
Table default_table() {
  Table t{};
  for (int state : {0, 1}) {
    put_chars(t, state, 0x10, "QWERTZUIOP");
    put_chars(t, state, 0x1E, "ASDFGHJKL");
    put_chars(t, state, 0x2C, "YXCVBNM");
    t[state][0x01] = 27;
    t[state][0x0E] = 8;
    t[state][0x1A] = 154;  // Ü
    t[state][0x1C] = 13;
    t[state][0x27] = 153;  // Ö
    t[state][0x28] = 142;  // Ä
    t[state][0x39] = 32;
    t[state][0x4A] = '-';
    t[state][0x4E] = '+';
  }

  // No modifier.
  put_chars(t, 0, 0x02, "1234567890");
  t[0][0x0C] = 225;  // ß
  t[0][0x0D] = '`';
  t[0][0x0F] = 9;
  t[0][0x1B] = '+';
  t[0][0x29] = '<';
  t[0][0x2B] = '#';
  put_chars(t, 0, 0x33, ",.-");
  t[0][0x37] = '*';
  put_codes(t, 0, 0x3B, {212, 213, 192, 193, 194, 195, 202, 196, 214, 215});  // F1..F10
  t[0][0x45] = 11;  // NumLock: continue
  t[0][0x47] = 223;
  t[0][0x48] = 28;
  t[0][0x49] = 15;
  t[0][0x4B] = 30;
  t[0][0x4D] = 31;
  t[0][0x4F] = 19;
  t[0][0x50] = 10;
  t[0][0x51] = 19;
  t[0][0x52] = 17;
  t[0][0x53] = 18;

  // Shift.
  t[1][0x02] = '!';
  t[1][0x03] = '"';
  put_chars(t, 1, 0x05, "$%&/()=?'");
  t[1][0x0F] = 16;  // back-tab
  t[1][0x1B] = '*';
  t[1][0x29] = '>';
  t[1][0x2B] = '^';
  put_chars(t, 1, 0x33, ";:_");
  t[1][0x37] = 201;
  t[1][0x3B] = 175;
  t[1][0x3F] = 183;
  put_codes(t, 1, 0x45, {186, 187, 188, 206, 207});  // 0x45..0x49
  t[1][0x4B] = 211;
  t[1][0x4D] = 208;
  put_codes(t, 1, 0x4F, {210, 209, 228, 22, 21});  // 0x4F..0x53

  // Shift + ctrl.
  t[3][0x12] = 222;

  // Alt.
  put_codes(t, 4, 0x02, {216, 217, 218, 220, 219, 198, 252, 221, 200, 203, 204, 205});

  // Shift + alt.
  for (int i = 0; i < 10; ++i) t[5][0x10 + i] = static_cast<uint16_t>(240 + i);

  // Ctrl + alt, and right alt alone.
  t[6][0x0C] = '\\';
  t[6][0x1A] = '[';
  t[6][0x1B] = ']';
  t[6][0x29] = '\\';

  // Shift + ctrl + alt.
  t[7][0x46] = 20;
  return t;
}

using CncTable = std::array<uint8_t, 256>;

void put_cnc(CncTable& t, int first, std::initializer_list<int> codes) {
  for (int c : codes) t[static_cast<size_t>(first++)] = static_cast<uint8_t>(c);
}

void put_cnc_chars(CncTable& t, int first, std::string_view text) {
  for (char c : text) t[static_cast<size_t>(first++)] = static_cast<uint8_t>(c);
}

CncTable default_cnc_table() {
  CncTable t{};
  for (int i = 0; i <= 10; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(175 + i);
  put_cnc_chars(t, 16, ")DEB(ALCOPQUVWH");
  put_cnc(t, 33, {205, 204, 203, 31, 30, 28, 10, 15, 19});  // 33..41
  put_cnc(t, 43, {202, 194, 193, 198, 252, 196, 27, 221, 200});  // 43..51
  put_cnc_chars(t, 52, "FST");
  put_cnc(t, 55, {13, 20, 213, 212, 201});  // 55..59
  put_cnc_chars(t, 60, "0123456789%=+-.");  // 60..74
  put_cnc(t, 75, {215, 13, 214, 192, 18, 17, 21, 22, 216, 195, 224, 226, 227, '?', 217, 11});  // 75..90
  put_cnc_chars(t, 91, "NRGUXYZIJKM");  // 91..101
  put_cnc(t, 102, {219, 220});
  put_cnc(t, 105, {218, 9});
  put_cnc_chars(t, 109, "/:.-");  // 109..112
  put_cnc(t, 116, {208, 211, 206, 209, 207, 210, 16});  // 116..122
  return t;
}

// --- State ---------------------------------------------------------------

constexpr int kSlots = 32;

struct Ring {
  std::array<uint16_t, kSlots> slots{};
  std::array<KeyTime, kSlots> arrived{};  // when the key of each slot was put
  // The slot read last, and the slot the next key goes into. Empty when
  // read + 1 == write, full when write == read.
  int read = 0;
  int write = 1;
};

Ring g_ring;
std::optional<KeyTime> g_last_taken;  // when the key key_wait gave last had arrived
KeyClock g_clock;
Table g_table = default_table();
CncTable g_cnc = default_cnc_table();
uint8_t g_modifiers = 0;  // KEY_SHIFT | KEY_CTRL | KEY_ALT
bool g_prefix = false;    // the byte before was 0xE0

bool g_hooked = false;
int g_terminal_fd = -1;  // the terminal read while hooked
int g_empty_reads = 0;   // readable, but read() gave nothing, in a row
host::TerminalInput g_input;
KeySource g_source;

bool ring_empty() { return (g_ring.read + 1) % kSlots == g_ring.write; }
// Free slots of the ring (one slot always stays unused).
int ring_free() { return (g_ring.read - g_ring.write + kSlots) % kSlots; }

KeyTime key_clock_now() { return g_clock ? g_clock() : host::monotonic_now(); }

void put_at(uint16_t code, KeyTime arrived) {
  if (g_ring.write == g_ring.read) return;  // full
  g_ring.slots[static_cast<size_t>(g_ring.write)] = code;
  g_ring.arrived[static_cast<size_t>(g_ring.write)] = arrived;
  g_ring.write = (g_ring.write + 1) % kSlots;
}

// --- The terminal --------------------------------------------------------

// Keys the terminal has sent that do not fit into the ring yet: a paste or
// a burst over a slow link brings more keys at once than the ring holds.
// They go into the ring as it empties, so none is lost.
std::deque<host::TerminalKey> g_pending;

void put_terminal_key(const host::TerminalKey& k) {
  if (k.kind == host::TerminalKey::Kind::code) {
    key_put(k.code);
  } else {
    for (uint8_t b : k.scan) keyboard_scan(b);
  }
}

// Moves waiting terminal keys into the ring while it has room for what one
// key can give (a key with its modifiers gives one code).
void take_pending_keys() {
  while (!g_pending.empty() && ring_free() >= 2) {
    put_terminal_key(g_pending.front());
    g_pending.pop_front();
  }
}

void put_terminal_keys(std::vector<host::TerminalKey> keys) {
  host::drop_keys_typed_blind(keys);
  for (host::TerminalKey& k : keys) g_pending.push_back(std::move(k));
  take_pending_keys();
}

[[noreturn]] void terminal_gone() {
  host::event_loop_remove_fd(g_terminal_fd);
  host::terminal_deactivate();
  std::fputs("The terminal has gone away: the program ends.\n", stderr);
  std::exit(1);
}

[[noreturn]] void no_key_source() {
  std::fputs(
      "Waiting for a key, but there is no terminal and no CNC keyboard to give one: "
      "the program ends.\n",
      stderr);
  std::exit(2);
}

// Reads what the terminal has sent and translates it.
void on_terminal_ready(short revents) {
  uint8_t buffer[512];
  bool got = false;
  for (;;) {
    ssize_t n = ::read(g_terminal_fd, buffer, sizeof buffer);
    if (n > 0) {
      got = true;
      put_terminal_keys(g_input.feed(
          std::span<const uint8_t>(buffer, static_cast<size_t>(n)), host::TerminalInput::Clock::now()));
      if (static_cast<size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n == 0) break;  // nothing more (raw mode reads never block)
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    terminal_gone();  // EIO and the like: the line is gone
  }
  if (got) {
    g_empty_reads = 0;
    return;
  }
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone();
  // Readable without bytes, again and again with no key in between:
  // waiting on would only spin.
  if (++g_empty_reads >= 100) terminal_gone();
}

// The timeout of the wait: until the decoder must decide about a lone ESC.
std::optional<std::chrono::milliseconds> decoder_timeout() {
  auto deadline = g_input.deadline();
  if (!deadline) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - host::TerminalInput::Clock::now());
  return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

// --- Key translation files -----------------------------------------------

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One line (or one piece of a long line) of a key translation file.
void apply_key_line(std::string_view line) {
  // The line ends at a NUL byte, as a C string would.
  auto nul = line.find('\0');
  if (nul != std::string_view::npos) line = line.substr(0, nul);
  size_t i = 0;
  auto at = [&](size_t k) -> unsigned char {
    return k < line.size() ? static_cast<unsigned char>(line[k]) : 0;
  };

  while (is_space(at(i))) ++i;
  if (at(i) == 0) return;

  int modifiers = 0;
  for (; is_letter(at(i)); ++i) {
    switch (at(i) | 0x20) {
      case 'a': modifiers |= KEY_ALT; break;
      case 'c': modifiers |= KEY_CTRL; break;
      case 's': modifiers |= KEY_SHIFT; break;
      default: break;
    }
  }

  while (is_space(at(i))) ++i;
  unsigned scan = 0;
  for (; is_digit(at(i)); ++i) {
    if (scan < 1000) scan = scan * 10 + (at(i) - '0');  // anything above 127 is out anyway
  }
  if (scan > 127) return;  // the table has 128 entries per state

  for (unsigned char c = at(i); c != 0 && (c <= 0x20 || c == '=' || c >= 0x80); c = at(++i)) {
  }

  uint16_t value;
  if (at(i) == '#' && at(i + 1) != 0) {
    uint32_t number = 0;
    for (size_t k = i + 1; is_digit(at(k)); ++k) number = (number * 10 + (at(k) - '0')) & 0xFFFF;
    value = static_cast<uint16_t>(number);
  } else {
    value = at(i);  // also a "#" that ends the piece, and 0 at its end
  }
  g_table[static_cast<size_t>(modifiers)][scan] = value;
}

}  // namespace

// --- The ring buffer -----------------------------------------------------

void keys_reset() {
  g_ring.write = 1;
  g_ring.read = 0;
  g_pending.clear();
}

void key_put(uint16_t code) { put_at(code, key_clock_now()); }

void keys_discard_stale() {
  const KeyTime now = key_clock_now();
  std::array<std::pair<uint16_t, KeyTime>, kSlots> kept;
  size_t count = 0;
  for (int i = (g_ring.read + 1) % kSlots; i != g_ring.write; i = (i + 1) % kSlots) {
    const KeyTime arrived = g_ring.arrived[static_cast<size_t>(i)];
    const bool burst = g_last_taken && arrived - *g_last_taken <= KEY_TYPE_AHEAD;
    const bool recent = now - arrived <= KEY_TYPE_AHEAD;
    if (burst || recent) kept[count++] = {g_ring.slots[static_cast<size_t>(i)], arrived};
  }
  g_ring.write = 1;
  g_ring.read = 0;
  for (size_t i = 0; i < count; ++i) put_at(kept[i].first, kept[i].second);
  take_pending_keys();  // those still waiting arrived last: they stay
}

uint16_t key_wait() {
  for (;;) {
    take_pending_keys();
    if (!ring_empty()) {
      g_empty_reads = 0;
      g_ring.read = (g_ring.read + 1) % kSlots;
      g_last_taken = g_ring.arrived[static_cast<size_t>(g_ring.read)];
      return g_ring.slots[static_cast<size_t>(g_ring.read)];
    }
    // The screen reaches the terminal only now, when the program waits.
    host::video_present();
    if (g_hooked && host::terminal_is_open() && !host::terminal_active()) host::terminal_activate();
    if (g_source && g_source()) continue;

    auto timeout = decoder_timeout();
    if (host::event_loop_wait(timeout) < 0) no_key_source();
    if (timeout) put_terminal_keys(g_input.timeout(host::TerminalInput::Clock::now()));
  }
}

uint16_t key_wait_fresh() {
  keys_reset();
  return key_wait();
}

uint16_t menu_key() {
  uint16_t key = key_wait_fresh();
  switch (key) {
    case KEY_F1: return '1';
    case KEY_F2: return '2';
    case KEY_F3: return '3';
    case KEY_F4: return '4';
    case KEY_F5: return '5';
    case KEY_F6: return '6';
    case KEY_F7: return '7';
    case KEY_F8: return '8';
    case KEY_F9: return '9';
    case KEY_F10: return '0';
    default: return key;
  }
}

// --- The PC keyboard -----------------------------------------------------

void keyboard_hook() {
  if (g_hooked) return;
  g_hooked = true;
  g_input.reset();
  g_empty_reads = 0;
  if (!host::terminal_open()) return;  // no terminal: keys from the CNC keyboard only
  g_terminal_fd = host::terminal_fd();
  host::terminal_set_sequences(host::TerminalPart::input, host::TerminalInput::extended_keys_on(),
                               host::TerminalInput::extended_keys_off());
  host::event_loop_add_fd(g_terminal_fd, on_terminal_ready);
  // Raw mode at once: keys typed before the first wait are neither echoed
  // nor held back for a line end.
  host::terminal_activate();
}

void keyboard_unhook() {
  if (!g_hooked) return;
  g_hooked = false;
  g_input.reset();
  if (g_terminal_fd < 0) return;
  host::event_loop_remove_fd(g_terminal_fd);
  g_terminal_fd = -1;
  // Removing the sequences does not send them: the terminal is told here.
  if (host::terminal_active()) host::terminal_write(host::TerminalInput::extended_keys_off());
  host::terminal_set_sequences(host::TerminalPart::input, {}, {});
  host::terminal_close();
}

bool keyboard_hooked() { return g_hooked; }

void keyboard_scan(uint8_t s) {
  bool prefix = g_prefix;
  g_prefix = false;
  if (s < 0x80) {
    switch (s) {
      case 0x1D: g_modifiers |= KEY_CTRL; break;
      case 0x2A:
      case 0x36:
      case 0x4C:  // keypad 5 acts as a shift key
        if (!prefix) g_modifiers |= KEY_SHIFT;
        break;
      case 0x38:  // alt; right alt (0xE0 0x38) is ctrl + alt
        g_modifiers |= KEY_ALT;
        if (prefix) g_modifiers |= KEY_CTRL;
        break;
      default: {
        uint16_t code = g_table[g_modifiers][s];
        if (code != 0) key_put(code);
        break;
      }
    }
    return;
  }
  switch (s - 0x80) {
    case 0x1D: g_modifiers &= ~KEY_CTRL; break;
    case 0x2A:
    case 0x36:
    case 0x4C:
      if (!prefix) g_modifiers &= ~KEY_SHIFT;
      break;
    case 0x38:
      g_modifiers &= ~KEY_ALT;
      if (prefix) g_modifiers &= ~KEY_CTRL;
      break;
    default:
      if (s == 0xE0) g_prefix = true;  // kept for the next byte
      break;
  }
}

int keyboard_load_file(std::string_view name) {
  host::File file = host::File::open(name, host::Mode::read);
  if (!file) return 0;
  host::TextReader reader(file);
  std::string piece;
  while (reader.read_piece(piece, 79)) apply_key_line(piece);
  file.close();
  return 1;
}

uint16_t key_table_entry(int modifiers, int scan) {
  if (modifiers < 0 || modifiers > 7 || scan < 0 || scan > 127) return 0;
  return g_table[static_cast<size_t>(modifiers)][static_cast<size_t>(scan)];
}

// --- The CNC keyboard ----------------------------------------------------

int cnc_key_get(int byte) {
  if (byte < 0 || byte > 255) return -1;
  return g_cnc[static_cast<size_t>(byte)];
}

int cnc_key_set(int byte, uint16_t code) {
  if (byte < 0 || byte > 255) return 0;
  g_cnc[static_cast<size_t>(byte)] = static_cast<uint8_t>(code);
  return 1;
}

void cnc_receive(uint8_t byte) { key_put(g_cnc[byte]); }

// --- For tests -----------------------------------------------------------

void keyboard_feed_terminal(std::string_view bytes) {
  put_terminal_keys(g_input.feed(bytes, host::TerminalInput::Clock::now()));
}

void keyboard_set_key_source(KeySource source) { g_source = std::move(source); }

void keyboard_set_clock(KeyClock clock) { g_clock = std::move(clock); }

void keyboard_reset() {
  keys_reset();
  g_ring.slots.fill(0);
  g_ring.arrived.fill(KeyTime{});
  g_last_taken.reset();
  g_clock = nullptr;
  g_table = default_table();
  g_cnc = default_cnc_table();
  g_modifiers = 0;
  g_prefix = false;
  g_input.reset();
  g_source = nullptr;
}

}  // namespace cnc
