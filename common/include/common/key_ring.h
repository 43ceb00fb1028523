// The key ring buffer: every key reaches the programs through it.
//
// 32 slots of 16-bit key codes hold 31 keys at most; a key put into a full
// ring is dropped, as the PC's interrupt routines dropped it. Every key is
// stamped with its arrival time as it goes in, so that a field boundary
// can tell keys typed ahead from keys typed while the program was busy.
//
// The terminal may send more keys at once than the ring holds (a paste, a
// burst over a slow link): its keys wait behind the ring and follow as it
// empties, so none of them is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace cnc {

// When a key arrived.
using KeyTime = std::chrono::steady_clock::time_point;

// Empties the key ring buffer, and drops the keys waiting behind it.
void keys_reset();

// How far apart keys may arrive and still count as typed ahead.
constexpr std::chrono::milliseconds KEY_TYPE_AHEAD{100};

// Discards the pending keys at a field boundary, except those typed ahead
// for the field: a key stays when it arrived within KEY_TYPE_AHEAD after
// the key key_wait gave last (the key that ended the previous field), as
// the rest of a burst typed quickly, pasted or sent over a slow link does,
// or within KEY_TYPE_AHEAD before now. Keys queued longer ago than that
// were typed while the program was busy and go. Keys waiting behind the
// ring arrived last: they stay.
void keys_discard_stale();
// Puts a key code into the buffer; dropped when the buffer is full.
void key_put(uint16_t code);
// Puts a key code from the terminal into the buffer: when the buffer has
// no room for it, it waits behind it, in order with the terminal's other
// keys, and goes in as the buffer empties.
void key_put_waiting(uint16_t code);
// Takes the next key from the buffer; nullopt when it is empty.
std::optional<uint16_t> key_take();

// The clock that stamps the keys and that keys_discard_stale reads: the
// host's monotonic clock, or another one given here (nullptr: the host's
// again).
using KeyClock = std::function<KeyTime()>;
void keyboard_set_clock(KeyClock clock);

}  // namespace cnc
