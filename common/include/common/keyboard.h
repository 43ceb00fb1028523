// Keyboard input: the key ring buffer, the PC keyboard with its scan code
// translation table, and the CNC keyboard with its byte table.
//
// Every key reaches the programs as a 16-bit key code through one ring
// buffer of 32 slots (31 keys at most; a key put into a full buffer is
// dropped). The PC keyboard delivers scan bytes (make codes, break codes
// = make | 0x80, the 0xE0 prefix of the extended keys, the modifier keys as
// keys of their own); they go through keyboard_scan(), which keeps the
// modifier state and looks the key up in the 8 x 128 translation table.
// The CNC keyboard's bytes go through cnc_receive() and a table of 256
// bytes.
//
// While the keyboard is hooked, the PC keyboard is the terminal: key_wait()
// shows the screen, then waits in the host event loop for the terminal's
// bytes, which the terminal input decoder turns into scan bytes. Without a
// terminal, keys come from the CNC keyboard (whose serial port the event
// loop watches too) or from a key source set by a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace cnc {

// Modifier bits of the translation table's first index.
constexpr int KEY_SHIFT = 1;
constexpr int KEY_CTRL = 2;
constexpr int KEY_ALT = 4;

// Key codes the programs test.
constexpr uint16_t KEY_BACKSPACE = 8;
constexpr uint16_t KEY_TAB = 9;
constexpr uint16_t KEY_DOWN = 10;
constexpr uint16_t KEY_CONT = 11;
constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_PAGE_UP = 15;
constexpr uint16_t KEY_BACK_TAB = 16;
constexpr uint16_t KEY_INSERT = 17;
constexpr uint16_t KEY_DELETE = 18;
constexpr uint16_t KEY_END = 19;
constexpr uint16_t KEY_SHIFT_DELETE = 21;
constexpr uint16_t KEY_SHIFT_INSERT = 22;
constexpr uint16_t KEY_ESCAPE = 27;
constexpr uint16_t KEY_UP = 28;
constexpr uint16_t KEY_LEFT = 30;
constexpr uint16_t KEY_RIGHT = 31;
constexpr uint16_t KEY_F1 = 212, KEY_F2 = 213, KEY_F3 = 192, KEY_F4 = 193, KEY_F5 = 194,
                   KEY_F6 = 195, KEY_F7 = 202, KEY_F8 = 196, KEY_F9 = 214, KEY_F10 = 215;

// --- The ring buffer ---------------------------------------------------

// When a key arrived: every key is stamped as it is put into the buffer.
using KeyTime = std::chrono::steady_clock::time_point;

// Empties the key ring buffer.
void keys_reset();

// How far apart keys may arrive and still count as typed ahead.
constexpr std::chrono::milliseconds KEY_TYPE_AHEAD{100};

// Discards the pending keys at a field boundary, except those typed ahead
// for the field: a key stays when it arrived within KEY_TYPE_AHEAD after
// the key key_wait gave last (the key that ended the previous field), as
// the rest of a burst typed quickly, pasted or sent over a slow link does,
// or within KEY_TYPE_AHEAD before now. Keys queued longer ago than that
// were typed while the program was busy and go.
void keys_discard_stale();
// Puts a key code into the buffer; dropped when the buffer is full.
void key_put(uint16_t code);
// Waits until a key is there and takes it. Shows the screen first
// (host::video_present) when it has to wait.
//
// With nothing in the buffer and nothing that could ever put a key there
// (no terminal hooked, no CNC keyboard, no key source, no half-read escape
// sequence), it writes a message to standard error and ends the program
// with status 2 instead of waiting for ever. When the terminal goes away
// (hang-up, read error), the program ends with status 1.
uint16_t key_wait();
// keys_reset, then key_wait: keys typed before the call are discarded.
uint16_t key_wait_fresh();
// key_wait_fresh, with F1..F10 (and the CNC keys that give their codes)
// read as the digits "1".."9", "0".
uint16_t menu_key();

// --- The PC keyboard -----------------------------------------------------

// Starts and ends reading the PC keyboard: the controlling terminal, when
// there is one. Hooking twice counts once.
void keyboard_hook();
void keyboard_unhook();
bool keyboard_hooked();

// Translates one scan byte as the keyboard interrupt handler does: modifier
// keys change the modifier state, 0xE0 is remembered for the next byte, a
// key press puts its table entry (when not 0) into the buffer, releases of
// other keys are ignored.
void keyboard_scan(uint8_t byte);

// Loads a key translation file (DOS path): 1 loaded, 0 the file cannot be
// opened. Each line sets one table entry:
//   [modifier letters] scan-code [blanks or "="] character
//   [modifier letters] scan-code [blanks or "="] #decimal-code
// with the letters A (alt), C (ctrl), S (shift) in either case. Lines are
// read in pieces of at most 79 characters; a line whose scan code is
// outside 0..127 changes nothing.
int keyboard_load_file(std::string_view name);

// The translation table's entry for a modifier state (0..7) and a scan
// code (0..127); 0 outside.
uint16_t key_table_entry(int modifiers, int scan);

// --- The CNC keyboard ----------------------------------------------------

// The CNC table's entry for a byte, -1 for a byte outside 0..255.
int cnc_key_get(int byte);
// Stores the entry (its low byte): 1 done, 0 for a byte outside 0..255.
int cnc_key_set(int byte, uint16_t code);
// A byte from the CNC keyboard's serial port: puts its table entry into the
// buffer, also when the entry is 0.
void cnc_receive(uint8_t byte);

// --- For tests -----------------------------------------------------------

// Bytes from the terminal, decoded and translated as if they had been read
// from it now.
void keyboard_feed_terminal(std::string_view bytes);

// Called by key_wait, after the screen is shown, whenever the buffer is
// empty: puts keys (key_put, keyboard_scan, keyboard_feed_terminal, ...) and
// returns true, or returns false when it has nothing more to give (key_wait
// then waits on the terminal and the serial devices as without a source).
using KeySource = std::function<bool()>;
void keyboard_set_key_source(KeySource source);

// The clock that stamps the keys and that keys_discard_stale reads: the
// host's monotonic clock, or another one given here (nullptr: the host's
// again).
using KeyClock = std::function<KeyTime()>;
void keyboard_set_clock(KeyClock clock);

// Back to the state at program start: the default tables, an empty buffer,
// no key taken yet, no modifier held, no key source, the host's clock. The
// hook stays as it is.
void keyboard_reset();

}  // namespace cnc
