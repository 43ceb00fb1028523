// Keyboard input as the programs see it: waiting for a key, and the PC
// keyboard, which is the terminal.
//
// Every key reaches the programs as a 16-bit key code (key_codes.h)
// through one ring buffer (key_ring.h). Its sources: the PC keyboard,
// whose scan codes go through the translation table (key_tables.h), the
// CNC keyboard on a serial port (cnc_receive), and in tests a key source.
//
// While the keyboard is hooked, the PC keyboard is the terminal: key_wait()
// shows the screen, then waits in the host event loop, where the host
// reads the terminal and hands up its keys (host/terminal_keys.h) as scan
// bytes of a German PC keyboard, or as key codes of their own for the
// characters the table cannot give. Without a terminal, keys come from the
// CNC keyboard (whose serial port the event loop watches too) or from a
// key source set by a test.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/key_codes.h"
#include "common/key_ring.h"

namespace cnc {

// --- Waiting for a key -----------------------------------------------------

// Why no key can come any more.
enum class KeyFailure : uint8_t {
  terminal_gone,  // the terminal has hung up, or cannot be read any more
  no_key_source,  // nothing is left that could give a key: no terminal
                  // hooked, no CNC keyboard, no key source, no half-read
                  // escape sequence
};

// Told when no key can come any more. A program sets its own at its start,
// which takes its error exit (with key_failure_message and
// key_failure_exit_status); the library never ends the program itself.
using KeyFailureHandler = std::function<void(KeyFailure)>;
void keyboard_on_failure(KeyFailureHandler handler);

// The line a program that ends for the failure writes to standard error,
// and the exit status it ends with (1 terminal gone, 2 no key source).
const char* key_failure_message(KeyFailure failure);
int key_failure_exit_status(KeyFailure failure);

// What key_wait gives when no key will come: the failure handler has been
// told, and has not ended the program (or there is none).
constexpr uint16_t KEY_NONE = 0;

// Waits until a key is there and takes it. Shows the screen first
// (host::video_present) when it has to wait.
//
// When the terminal goes away (hang-up, read error), the failure handler
// is told; when it returns, the keys read before go on and the wait goes
// on with the other sources. With nothing in the buffer and nothing that
// could ever put a key there, the failure handler is told, and key_wait
// gives KEY_NONE instead of waiting for ever.
uint16_t key_wait();
// keys_reset, then key_wait: keys typed before the call are discarded.
uint16_t key_wait_fresh();
// key_wait_fresh, with F1..F10 (and the CNC keys that give their codes)
// read as the digits "1".."9", "0".
uint16_t menu_key();

// --- The PC keyboard -------------------------------------------------------

// Starts and ends reading the PC keyboard: the controlling terminal, when
// there is one. Hooking twice counts once.
void keyboard_hook();
void keyboard_unhook();
bool keyboard_hooked();

// --- For tests ---------------------------------------------------------------

// Bytes from the terminal, decoded and translated as if they had been read
// from it now.
void keyboard_feed_terminal(std::string_view bytes);

// Called by key_wait, after the screen is shown, whenever the buffer is
// empty: puts keys (key_put, keyboard_scan, keyboard_feed_terminal, ...) and
// returns true, or returns false when it has nothing more to give (key_wait
// then waits on the terminal and the serial devices as without a source).
using KeySource = std::function<bool()>;
void keyboard_set_key_source(KeySource source);

}  // namespace cnc
