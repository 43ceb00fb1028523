// The controlling terminal as the PC keyboard; see terminal_keys.h.
#include "host/terminal_keys.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "host/display.h"
#include "host/event_loop.h"
#include "host/raster_snapshot.h"
#include "host/terminal.h"
#include "host/terminal_key_reader.h"
#include "host/testing.h"

namespace host {
namespace {

enum class Line : uint8_t {
  closed,    // not open for the keyboard
  watched,   // open and read in the event loop
  gone,      // open, but gone away: no longer watched
};

TerminalKeyReader g_reader;
Line g_line = Line::closed;
int g_fd = -1;
bool g_went_away = false;          // during the current wait
std::vector<TerminalKey> g_keys;   // decoded, not taken yet

void keep(std::vector<TerminalKey> keys) {
  drop_keys_typed_blind(keys);
  for (TerminalKey& k : keys)
    if (!raster_snapshot_take_key(k)) g_keys.push_back(std::move(k));
}

void went_away() {
  event_loop_remove_fd(g_fd);
  terminal_deactivate();
  g_line = Line::gone;
  g_went_away = true;
}

// Reads everything the terminal holds (raw mode reads never block).
void on_ready(Readiness readiness) {
  std::vector<uint8_t> bytes;
  bool failed = false;
  uint8_t buffer[512];
  for (;;) {
    ssize_t n = ::read(g_fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      if (static_cast<size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n == 0) break;  // nothing more
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    failed = true;
    break;
  }
  TerminalKeyReader::Outcome out =
      g_reader.ready(readiness, TerminalKeyReader::Read{bytes, failed}, TerminalKeyReader::Clock::now());
  keep(std::move(out.keys));
  if (out.gone) went_away();
}

// The limit of a wait: until the decoder must decide about a lone Esc.
std::optional<std::chrono::milliseconds> decoder_timeout() {
  auto deadline = g_reader.deadline();
  if (!deadline) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TerminalKeyReader::Clock::now());
  return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

}  // namespace

bool terminal_keys_open() {
  g_reader.reset();
  if (g_line != Line::closed) return true;
  if (!terminal_open()) return false;
  g_fd = terminal_fd();
  g_line = Line::watched;
  terminal_set_sequences(TerminalPart::input, TerminalInput::extended_keys_on(),
                         TerminalInput::extended_keys_off());
  event_loop_add_fd(g_fd, on_ready);
  terminal_activate();
  return true;
}

void terminal_keys_close() {
  g_reader.reset();
  if (g_line == Line::closed) return;
  event_loop_remove_fd(g_fd);
  g_fd = -1;
  g_line = Line::closed;
  // Removing the sequences does not send them: the terminal is told here.
  if (terminal_active()) terminal_write(TerminalInput::extended_keys_off());
  terminal_set_sequences(TerminalPart::input, {}, {});
  terminal_close();
}

bool terminal_keys_is_open() { return g_line != Line::closed; }

void terminal_keys_resume() {
  if (g_line == Line::watched && !terminal_active()) terminal_activate();
}

KeysWait terminal_keys_wait() {
  g_went_away = false;
  auto timeout = decoder_timeout();
  if (event_loop_wait(timeout) < 0) return KeysWait::nothing_to_wait_for;
  if (timeout) keep(g_reader.timeout(TerminalKeyReader::Clock::now()));
  return g_went_away ? KeysWait::terminal_gone : KeysWait::waited;
}

std::vector<TerminalKey> terminal_keys_take() { return std::exchange(g_keys, {}); }

void terminal_keys_put(TerminalKey key) {
  if (!raster_snapshot_take_key(key)) g_keys.push_back(std::move(key));
}

void terminal_keys_key_taken() { g_reader.key_taken(); }

void terminal_keys_feed(std::string_view bytes) {
  keep(g_reader.decode(bytes, TerminalKeyReader::Clock::now()));
}

void terminal_keys_reset() {
  g_reader.reset();
  g_keys.clear();
}

}  // namespace host
