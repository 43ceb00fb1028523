// Waiting for a key: the ring buffer filled from the terminal's keys, the
// key source of tests, and the report when no key can come any more.
#include "common/keyboard.h"

#include <utility>
#include <vector>

#include "common/graphics_display.h"
#include "common/key_tables.h"
#include "common/testing.h"
#include "host/terminal_keys.h"
#include "host/testing.h"
#include "host/video.h"

namespace cnc {
namespace {

bool g_hooked = false;
KeySource g_source;
KeyFailureHandler g_on_failure;

// The keys the host has read from the terminal, translated, into the
// buffer: a key press gives at most one code.
void take_terminal_keys() {
  for (const host::TerminalKey& k : host::terminal_keys_take()) {
    if (k.kind == host::TerminalKey::Kind::code) {
      key_put_waiting(k.code);
      continue;
    }
    for (uint8_t b : k.scan) {
      if (uint16_t code = key_translate_scan(b)) key_put_waiting(code);
    }
  }
}

void report(KeyFailure failure) {
  if (g_on_failure) g_on_failure(failure);
}

}  // namespace

void keyboard_on_failure(KeyFailureHandler handler) { g_on_failure = std::move(handler); }

const char* key_failure_message(KeyFailure failure) {
  switch (failure) {
    case KeyFailure::terminal_gone: return "The terminal has gone away: the program ends.\n";
    case KeyFailure::no_key_source: break;
  }
  return "Waiting for a key, but there is no terminal and no CNC keyboard to give one: "
         "the program ends.\n";
}

int key_failure_exit_status(KeyFailure failure) { return failure == KeyFailure::terminal_gone ? 1 : 2; }

uint16_t key_wait() {
  for (;;) {
    if (std::optional<uint16_t> key = key_take()) {
      host::terminal_keys_key_taken();
      return *key;
    }
    // The screen reaches the terminal only now, when the program waits;
    // a graphics screen reaches its window or the terminal view.
    graphics_display_present();
    host::video_present();
    if (g_hooked) host::terminal_keys_resume();
    if (g_source && g_source()) continue;

    const host::KeysWait waited = host::terminal_keys_wait();
    take_terminal_keys();
    if (waited == host::KeysWait::terminal_gone) report(KeyFailure::terminal_gone);
    if (waited == host::KeysWait::nothing_to_wait_for) {
      report(KeyFailure::no_key_source);
      return KEY_NONE;
    }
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

void keyboard_hook() {
  if (g_hooked) return;
  g_hooked = true;
  host::terminal_keys_open();  // without a terminal, keys come from the CNC keyboard only
}

void keyboard_unhook() {
  if (!g_hooked) return;
  g_hooked = false;
  host::terminal_keys_close();
}

bool keyboard_hooked() { return g_hooked; }

void keyboard_feed_terminal(std::string_view bytes) {
  host::terminal_keys_feed(bytes);
  take_terminal_keys();
}

void keyboard_set_key_source(KeySource source) { g_source = std::move(source); }

void keyboard_reset() {
  key_ring_reset();
  key_tables_reset();
  host::terminal_keys_reset();
  g_source = nullptr;
  g_on_failure = nullptr;
}

}  // namespace cnc
