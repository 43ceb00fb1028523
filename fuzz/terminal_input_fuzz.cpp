// Arbitrary terminal bytes with arbitrary timing into the input decoder.
//
// The input is split into chunks: each chunk starts with a control byte
// whose low bits choose the chunk's length and the time that passes before
// it, and whether timeout() is called. Every key must be well formed: a
// scan sequence is non-empty and leaves no modifier held, a key code is a
// character of its own.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/terminal_input.h"

namespace {

void check_key(const host::TerminalKey& k) {
  if (k.kind == host::TerminalKey::Kind::code) {
    if (k.code < 32 || k.code > 255 || !k.scan.empty()) std::abort();
    return;
  }
  if (k.scan.empty() || k.scan.size() > 16) std::abort();
  // Replay the bytes through the modifier logic of the PC translation: at
  // the end no modifier may be left held and no prefix pending.
  bool prefix = false;
  int shift = 0, ctrl = 0, alt = 0, keys = 0;
  for (uint8_t s : k.scan) {
    if (s == 0xE0) {
      if (prefix) std::abort();
      prefix = true;
      continue;
    }
    bool release = s & 0x80;
    uint8_t r = s & 0x7F;
    int d = release ? -1 : 1;
    if (r == 0x1D) ctrl += d;
    else if (r == 0x2A && !prefix) shift += d;
    else if (r == 0x38) { alt += d; if (prefix) ctrl += d; }
    else keys += d;
    prefix = false;
  }
  if (prefix || shift || ctrl || alt || keys) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto charset = static_cast<host::TerminalCharset>(data[0] % 3);
  host::TerminalInput input(charset);
  host::TerminalInput::TimePoint now{};
  size_t pos = 1;
  while (pos < size) {
    uint8_t ctl = data[pos++];
    size_t len = std::min<size_t>((ctl & 0x0F) + 1, size - pos);
    now += std::chrono::milliseconds((ctl >> 4) * 7);
    if (ctl & 0x80) {
      for (const auto& k : input.timeout(now)) check_key(k);
    }
    for (const auto& k : input.feed(std::span<const uint8_t>(data + pos, len), now)) check_key(k);
    auto d = input.deadline();
    if (d && (*d < now || *d > now + host::TerminalInput::kEscDelay)) std::abort();
    pos += len;
  }
  now += host::TerminalInput::kEscDelay;
  for (const auto& k : input.timeout(now)) check_key(k);
  if (input.deadline()) std::abort();
  return 0;
}
