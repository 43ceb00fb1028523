// Keys from a terminal, turned into what a PC keyboard would have sent.
//
// The library translates PC scan bytes (make codes, break codes = make |
// 0x80, the 0xE0 prefix of the extended keys, the modifier keys as keys of
// their own) through its key table, so key translation files keep their
// meaning. A terminal sends bytes instead: characters, control bytes and
// escape sequences. TerminalInput decodes those bytes and produces, for each
// key, the scan bytes of that key on a German PC keyboard:
//
//   modifier makes, key make, key break, modifier breaks
//
// Terminals report no releases, so every break follows its make at once.
// A character the default German table cannot give ('@', '{', '|', '~', 'é',
// ...) comes as a key code of its own (its code page 437 code), for the
// keyboard layer to put into the key buffer directly.
//
// The decoder is pure: bytes in, keys out, the time passed in by the caller.
// A lone ESC is told apart from the start of an escape sequence and from
// Alt+key (ESC followed by the key) by a short fixed delay: the event loop
// polls the terminal until deadline() and then calls timeout().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One key from the terminal.
struct TerminalKey {
  enum class Kind : uint8_t {
    scan,  // scan bytes for the PC keyboard translation
    code,  // a key code for the key buffer, bypassing the translation
  };
  Kind kind = Kind::scan;
  std::vector<uint8_t> scan;  // Kind::scan: the complete press and release
  uint16_t code = 0;          // Kind::code: the key code (code page 437)

  static TerminalKey scan_bytes(std::vector<uint8_t> bytes) {
    return TerminalKey{Kind::scan, std::move(bytes), 0};
  }
  static TerminalKey key_code(uint16_t c) { return TerminalKey{Kind::code, {}, c}; }
  bool operator==(const TerminalKey&) const = default;
};

// How the terminal encodes characters beyond ASCII.
enum class TerminalCharset : uint8_t {
  utf8,    // UTF-8 (the usual case)
  latin1,  // one byte per character, ISO 8859-1 (0x80..0x9F are dropped)
  cp437,   // one byte per character, code page 437
};

class TerminalInput {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // How long an ESC, or an unfinished sequence, waits for the bytes that
  // would complete it.
  static constexpr std::chrono::milliseconds kEscDelay{40};

  explicit TerminalInput(TerminalCharset charset = TerminalCharset::utf8);

  // Decodes the bytes read from the terminal at time now and returns the
  // keys they complete, in order. Bytes that end in the middle of a sequence
  // are kept for the next call. When the deadline of kept bytes has passed
  // by now, they are resolved first, as timeout() would.
  std::vector<TerminalKey> feed(std::span<const uint8_t> bytes, TimePoint now);
  std::vector<TerminalKey> feed(std::string_view bytes, TimePoint now) {
    return feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size()),
                now);
  }

  // When kept bytes are waiting: the time by which timeout() must be called
  // if no more bytes arrive. Empty when nothing waits.
  std::optional<TimePoint> deadline() const;

  // Resolves kept bytes whose deadline has passed by now: a lone ESC becomes
  // the Esc key, ESC '[' and ESC 'O' become Alt+'[' and Alt+Shift+O, and an
  // unfinished sequence or character is dropped. Before the deadline it
  // does nothing.
  std::vector<TerminalKey> timeout(TimePoint now);

  // Forgets kept bytes.
  void reset();

  // Asks the terminal to report modified keys that have no traditional
  // encoding (Ctrl+Shift+letter, Ctrl+Enter, ...), answered as
  // ESC [ code ; mod u or ESC [ 27 ; mod ; code ~. Write it when the
  // terminal is set up, and the off sequence before it is given back.
  static std::string_view extended_keys_on() { return "\x1b[>4;1m"; }
  static std::string_view extended_keys_off() { return "\x1b[>4m"; }

 private:
  // Each parser decodes one key (or one piece of garbage) at the start of
  // in and returns the bytes it took; 0 means the key is not complete yet.
  // With final_pass nothing more will come, and they always take something.
  size_t parse_one(std::span<const uint8_t> in, bool final_pass, std::vector<TerminalKey>& out);
  size_t parse_escape(std::span<const uint8_t> in, bool final_pass,
                      std::vector<TerminalKey>& out);
  size_t parse_csi(std::span<const uint8_t> in, bool final_pass, std::vector<TerminalKey>& out);
  size_t parse_ss3(std::span<const uint8_t> in, bool final_pass, std::vector<TerminalKey>& out);
  void resolve_pending(std::vector<TerminalKey>& out);

  TerminalCharset charset_;
  std::vector<uint8_t> pending_;  // bytes of a key not complete yet
  TimePoint pending_since_{};     // when they started to wait
  TimePoint now_{};               // time of the bytes being decoded
  std::optional<TimePoint> cr_at_;  // when the last byte decoded was a CR
};

// PC scan codes (make codes) of the keys the decoder names. A break code is
// the make code | kBreak; extended keys are preceded by kExtended.
namespace scan {
inline constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C,
                         kCtrl = 0x1D, kLeftShift = 0x2A, kAlt = 0x38, kSpace = 0x39,
                         kF1 = 0x3B, kF10 = 0x44, kNumLock = 0x45, kScrollLock = 0x46,
                         kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B,
                         kKeypad5 = 0x4C, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50,
                         kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53, kExtended = 0xE0,
                         kBreak = 0x80;
}  // namespace scan

}  // namespace host
