// The key ring buffer, with the arrival time of each key and the terminal's
// keys waiting behind it.
#include "common/key_ring.h"

#include <array>
#include <deque>
#include <utility>

#include "common/testing.h"
#include "host/clock.h"

namespace cnc {
namespace {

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
// The terminal's keys that do not fit into the ring yet.
std::deque<uint16_t> g_waiting;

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

// Moves waiting keys into the ring while it has room, one slot kept free
// for the other sources. A key is stamped as it goes in.
void take_waiting_keys() {
  while (!g_waiting.empty() && ring_free() >= 2) {
    key_put(g_waiting.front());
    g_waiting.pop_front();
  }
}

}  // namespace

void keys_reset() {
  g_ring.write = 1;
  g_ring.read = 0;
  g_waiting.clear();
}

void key_put(uint16_t code) { put_at(code, key_clock_now()); }

void key_put_waiting(uint16_t code) {
  g_waiting.push_back(code);
  take_waiting_keys();
}

std::optional<uint16_t> key_take() {
  take_waiting_keys();
  if (ring_empty()) return std::nullopt;
  g_ring.read = (g_ring.read + 1) % kSlots;
  g_last_taken = g_ring.arrived[static_cast<size_t>(g_ring.read)];
  return g_ring.slots[static_cast<size_t>(g_ring.read)];
}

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
  take_waiting_keys();
}

void keyboard_set_clock(KeyClock clock) { g_clock = std::move(clock); }

void key_ring_reset() {
  keys_reset();
  g_ring.slots.fill(0);
  g_ring.arrived.fill(KeyTime{});
  g_last_taken.reset();
  g_clock = nullptr;
}

}  // namespace cnc
