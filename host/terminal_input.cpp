// Terminal bytes to PC scan bytes. See terminal_input.h for the idea.
//
// Every key becomes a Press: a scan code, whether it carries the 0xE0
// prefix, and the modifier keys held around it. Characters are looked up on
// the German layout (pc_layout.h), from which the library's default key
// table comes too, so that the translation gives the character the user
// typed: 'y' is the key at 0x2C, '"' is Shift with 0x03, '[' is AltGr with
// 0x1A.
#include "host/terminal_input.h"

#include "host/cp437.h"
#include "host/pc_layout.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

// Modifier keys held around a key.
enum : uint8_t {
  kShift = 1,
  kCtrl = 2,
  kAlt = 4,
  kAltGr = 8,  // right alt: 0xE0 0x38, which the table reads as ctrl + alt
};

struct Press {
  uint8_t scan = 0;
  bool extended = false;
  uint8_t mods = 0;
};

constexpr Press key(uint8_t scan, uint8_t mods = 0) { return Press{scan, false, mods}; }
constexpr Press ext(uint8_t scan, uint8_t mods = 0) { return Press{scan, true, mods}; }

TerminalKey press_bytes(const Press& p) {
  std::vector<uint8_t> s;
  s.reserve(16);
  if (p.mods & kShift) s.push_back(scan::kLeftShift);
  if (p.mods & kCtrl) s.push_back(scan::kCtrl);
  if (p.mods & kAlt) s.push_back(scan::kAlt);
  if (p.mods & kAltGr) s.insert(s.end(), {scan::kExtended, scan::kAlt});
  if (p.extended) s.push_back(scan::kExtended);
  s.push_back(p.scan);
  if (p.extended) s.push_back(scan::kExtended);
  s.push_back(static_cast<uint8_t>(p.scan | scan::kBreak));
  if (p.mods & kAltGr) s.insert(s.end(), {scan::kExtended, scan::kAlt | scan::kBreak});
  if (p.mods & kAlt) s.push_back(scan::kAlt | scan::kBreak);
  if (p.mods & kCtrl) s.push_back(scan::kCtrl | scan::kBreak);
  if (p.mods & kShift) s.push_back(scan::kLeftShift | scan::kBreak);
  return TerminalKey::scan_bytes(std::move(s));
}

// --- Characters on the German layout -------------------------------------

// The press of a layout key: its modifier state as the modifier keys held
// around it. Ctrl + alt is right alt, as a German keyboard types it.
Press layout_press(const LayoutPress& k) {
  Press p = key(k.scan);
  if (k.state & LAYOUT_SHIFT) p.mods |= kShift;
  if ((k.state & LAYOUT_CTRL) && (k.state & LAYOUT_ALT)) {
    p.mods |= kAltGr;
  } else {
    if (k.state & LAYOUT_CTRL) p.mods |= kCtrl;
    if (k.state & LAYOUT_ALT) p.mods |= kAlt;
  }
  return p;
}

// Scan code of a letter key (QWERTZ), for Ctrl with the letter.
uint8_t letter_scan(char upper) {
  auto k = german_layout_key(static_cast<char32_t>(upper));
  return k ? k->scan : 0;
}

// Key codes the programs read as function keys (175..228, 240..252) or
// control keys (below 32). A character with such a code page 437 code must
// not come as a key code of its own: '»' would be Shift+F1, '°' Alt+Shift+I,
// '§' Shift+Del.
bool reserved_key_code(unsigned code) {
  return code < 32 || (code >= 175 && code <= 228) || (code >= 240 && code <= 252);
}

// How a character reaches the programs.
struct CharKey {
  enum class How : uint8_t { none, press, direct } how = How::none;
  Press press;
  uint16_t code = 0;
};

CharKey char_key(uint32_t cp) {
  CharKey k;
  if (auto layout_key = german_layout_key(static_cast<char32_t>(cp))) {
    k.how = CharKey::How::press;
    k.press = layout_press(*layout_key);
    return k;
  }
  int code = unicode_to_cp437(static_cast<char32_t>(cp));
  if (code > 0 && !reserved_key_code(static_cast<unsigned>(code))) {
    k.how = CharKey::How::direct;
    k.code = static_cast<uint16_t>(code);
  }
  return k;
}

// --- Control bytes and named keys ----------------------------------------

constexpr Press kEscKey = key(scan::kEsc), kEnterKey = key(scan::kEnter),
                kTabKey = key(scan::kTab), kBackspaceKey = key(scan::kBackspace),
                kUpKey = ext(scan::kUp), kDownKey = ext(scan::kDown),
                kLeftKey = ext(scan::kLeft), kRightKey = ext(scan::kRight),
                kHomeKey = ext(scan::kHome), kEndKey = ext(scan::kEnd),
                kPageUpKey = ext(scan::kPageUp), kPageDownKey = ext(scan::kPageDown),
                kInsertKey = ext(scan::kInsert), kDeleteKey = ext(scan::kDelete),
                kKeypad5Key = key(scan::kKeypad5);

constexpr Press fkey(int n) {  // F1..F10, F11 = NumLock, F12 = ScrollLock
  return key(static_cast<uint8_t>(n <= 10 ? scan::kF1 + n - 1
                                          : (n == 11 ? scan::kNumLock : scan::kScrollLock)));
}

// The key of a control byte (0x00..0x1F, 0x7F), if it has one.
std::optional<Press> control_press(uint8_t c) {
  switch (c) {
    case 0x00: return key(scan::kSpace, kCtrl);  // Ctrl+Space
    case 0x08:                                   // Backspace on some terminals
    case 0x7F: return kBackspaceKey;
    case 0x09: return kTabKey;
    case 0x0A:
    case 0x0D: return kEnterKey;
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) return key(letter_scan(static_cast<char>('A' + c - 1)), kCtrl);
  return std::nullopt;  // 0x1C..0x1F: no key on the German layout
}

// Modifiers of a CSI modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
uint8_t csi_mods(unsigned m) {
  if (m < 2) return 0;
  unsigned bits = m - 1;
  uint8_t mods = 0;
  if (bits & 1) mods |= kShift;
  if (bits & 2) mods |= kAlt;
  if (bits & 4) mods |= kCtrl;
  return mods;
}

// Keys of ESC [ n ~ (and the rxvt forms with $, ^, @).
std::optional<Press> tilde_key(unsigned n) {
  switch (n) {
    case 1: case 7: return kHomeKey;
    case 2: return kInsertKey;
    case 3: return kDeleteKey;
    case 4: case 8: return kEndKey;
    case 5: return kPageUpKey;
    case 6: return kPageDownKey;
    case 11: case 12: case 13: case 14: case 15: return fkey(static_cast<int>(n) - 10);
    case 17: case 18: case 19: case 20: case 21: return fkey(static_cast<int>(n) - 11);
    case 23: return fkey(11);
    case 24: return fkey(12);
    // VT220 F13..F20, which rxvt and the Linux console send for Shift+F3..F10
    case 25: case 26: { Press p = fkey(static_cast<int>(n) - 22); p.mods = kShift; return p; }
    case 28: case 29: { Press p = fkey(static_cast<int>(n) - 23); p.mods = kShift; return p; }
    case 31: case 32: case 33: case 34: {
      Press p = fkey(static_cast<int>(n) - 24);
      p.mods = kShift;
      return p;
    }
    default: return std::nullopt;
  }
}

// Keys of the letter that ends ESC O x (SS3): cursor keys, F1..F4 and the
// keypad in application mode. The keypad keys are the PC keypad's keys, so
// that they translate as on the PC (keypad 1 is End there).
std::optional<Press> ss3_key(uint8_t c) {
  switch (c) {
    case 'A': return kUpKey;
    case 'B': return kDownKey;
    case 'C': return kRightKey;
    case 'D': return kLeftKey;
    case 'H': return kHomeKey;
    case 'F': return kEndKey;
    case 'P': case 'Q': case 'R': case 'S': return fkey(c - 'P' + 1);
    case 'E': return kKeypad5Key;
    case 'I': return kTabKey;
    case 'M': return ext(scan::kEnter);  // keypad Enter
    case 'j': return key(0x37);          // keypad *
    case 'k': return key(0x4E);          // keypad +
    case 'l': return key(0x33);          // keypad , (VT220): the comma key
    case 'm': return key(0x4A);          // keypad -
    case 'n': return key(scan::kDelete);  // keypad .
    case 'o': return ext(0x35);          // keypad /
    case 'X': return key(0x0B, kShift);  // keypad = : the = sign
    case 'p': return key(scan::kInsert);  // keypad 0..9
    case 'q': return key(scan::kEnd);
    case 'r': return key(scan::kDown);
    case 's': return key(scan::kPageDown);
    case 't': return key(scan::kLeft);
    case 'u': return kKeypad5Key;
    case 'v': return key(scan::kRight);
    case 'w': return key(scan::kHome);
    case 'x': return key(scan::kUp);
    case 'y': return key(scan::kPageUp);
    default: return std::nullopt;
  }
}

// The longest escape sequence kept waiting for its end; a longer one is
// garbage and dropped.
constexpr size_t kMaxSequence = 64;

// Numeric parameters of a CSI/SS3 sequence: ';' separates them, ':' starts
// sub-parameters, of which only the first counts. Empty parameters are 0.
struct Params {
  std::array<unsigned, 8> v{};
  std::array<unsigned, 8> sub2{};  // second sub-parameter (kitty event type)
  size_t n = 0;
  bool ok = true;  // false when a byte other than digits, ';' and ':' occurs

  unsigned operator[](size_t i) const { return i < n ? v[i] : 0; }
};

Params parse_params(std::span<const uint8_t> bytes) {
  Params p;
  if (bytes.empty()) return p;
  p.n = 1;
  size_t sub = 0;
  for (uint8_t b : bytes) {
    if (b >= '0' && b <= '9') {
      if (p.n > p.v.size()) continue;
      unsigned& target = sub == 0 ? p.v[p.n - 1] : p.sub2[p.n - 1];
      if (sub > 1) continue;
      target = std::min(target * 10 + (b - '0'), 1000000u);
    } else if (b == ';') {
      ++p.n;
      sub = 0;
    } else if (b == ':') {
      ++sub;
    } else {
      p.ok = false;
    }
  }
  p.n = std::min(p.n, p.v.size());
  return p;
}

// One unit of text: a control byte, a character, or bytes to drop.
struct Unit {
  enum class Kind : uint8_t { need_more, invalid, control, character } kind;
  size_t size;     // bytes taken
  uint32_t value;  // control byte or Unicode code point
};

Unit decode_unit(std::span<const uint8_t> in, bool final_pass, TerminalCharset charset) {
  uint8_t b = in[0];
  if (b < 0x20 || b == 0x7F) return {Unit::Kind::control, 1, b};
  if (b < 0x80) return {Unit::Kind::character, 1, b};
  switch (charset) {
    case TerminalCharset::latin1:
      if (b < 0xA0) return {Unit::Kind::invalid, 1, 0};  // C1 controls
      return {Unit::Kind::character, 1, b};
    case TerminalCharset::cp437: return {Unit::Kind::character, 1, cp437_glyph(b)};
    case TerminalCharset::utf8: break;
  }
  size_t len;
  uint32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return {Unit::Kind::invalid, 1, 0};  // stray continuation, 0xC0, 0xC1, 0xF5..
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= in.size()) {
      if (final_pass) return {Unit::Kind::invalid, i, 0};
      return {Unit::Kind::need_more, 0, 0};
    }
    uint8_t c = in[i];
    uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return {Unit::Kind::invalid, i, 0};  // c starts afresh
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < 0xA0) return {Unit::Kind::invalid, len, 0};  // C1 controls
  return {Unit::Kind::character, len, cp};
}

// Appends the key for a unit, with extra modifiers (Alt after ESC). Returns
// false when the unit has no key.
bool emit_unit(const Unit& u, uint8_t extra_mods, std::vector<TerminalKey>& out) {
  if (u.kind == Unit::Kind::control) {
    auto p = control_press(static_cast<uint8_t>(u.value));
    if (!p) return false;
    p->mods |= extra_mods;
    out.push_back(press_bytes(*p));
    return true;
  }
  if (u.kind != Unit::Kind::character) return false;
  CharKey k = char_key(u.value);
  switch (k.how) {
    case CharKey::How::press: {
      Press p = k.press;
      p.mods |= extra_mods;
      out.push_back(press_bytes(p));
      return true;
    }
    case CharKey::How::direct:
      // A character of its own: modifiers have no table to act on.
      out.push_back(TerminalKey::key_code(k.code));
      return true;
    case CharKey::How::none: break;
  }
  return false;
}

// A key reported by code point with modifiers (ESC [ code ; mod u and
// ESC [ 27 ; mod ; code ~).
void emit_code_point(unsigned code, uint8_t mods, std::vector<TerminalKey>& out) {
  std::optional<Press> p;
  switch (code) {
    case 8: case 127: p = kBackspaceKey; break;
    case 9: p = kTabKey; break;
    case 13: p = kEnterKey; break;
    case 27: p = kEscKey; break;
    default: break;
  }
  if (p) {
    p->mods |= mods;
    out.push_back(press_bytes(*p));
    return;
  }
  if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0x10FFFF) return;
  // Shift with a lower-case letter is the upper-case letter; the letter keys
  // give the same key either way, and shift stays in the modifiers.
  emit_unit(Unit{Unit::Kind::character, 0, code}, mods, out);
}

}  // namespace

TerminalInput::TerminalInput(TerminalCharset charset) : charset_(charset) {}

void TerminalInput::reset() {
  pending_.clear();
  cr_at_.reset();
}

std::optional<TerminalInput::TimePoint> TerminalInput::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ + kEscDelay;
}

std::vector<TerminalKey> TerminalInput::feed(std::span<const uint8_t> bytes, TimePoint now) {
  std::vector<TerminalKey> out;
  now_ = now;
  if (!pending_.empty() && now >= pending_since_ + kEscDelay) resolve_pending(out);
  bool was_pending = !pending_.empty();
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  size_t pos = 0;
  while (pos < pending_.size()) {
    size_t n = parse_one(std::span<const uint8_t>(pending_).subspan(pos), false, out);
    if (n == 0) break;
    pos += n;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  if (!pending_.empty() && (!was_pending || pos > 0)) pending_since_ = now;
  return out;
}

std::vector<TerminalKey> TerminalInput::timeout(TimePoint now) {
  std::vector<TerminalKey> out;
  now_ = now;
  if (!pending_.empty() && now >= pending_since_ + kEscDelay) resolve_pending(out);
  return out;
}

void TerminalInput::resolve_pending(std::vector<TerminalKey>& out) {
  size_t pos = 0;
  while (pos < pending_.size())
    pos += parse_one(std::span<const uint8_t>(pending_).subspan(pos), true, out);
  pending_.clear();
}

size_t TerminalInput::parse_one(std::span<const uint8_t> in, bool final_pass,
                                std::vector<TerminalKey>& out) {
  uint8_t b = in[0];
  // Some terminals (and pasted text) send CR LF or CR NUL for one Enter:
  // a LF or NUL that comes together with the CR before it is no key.
  bool after_cr = cr_at_ && now_ < *cr_at_ + kEscDelay;
  cr_at_.reset();
  if (after_cr && (b == 0x0A || b == 0x00)) return 1;
  if (b == 0x0D) cr_at_ = now_;
  if (b == 0x1B) return parse_escape(in, final_pass, out);
  Unit u = decode_unit(in, final_pass, charset_);
  if (u.kind == Unit::Kind::need_more) return 0;
  emit_unit(u, 0, out);
  return u.size;
}

size_t TerminalInput::parse_escape(std::span<const uint8_t> in, bool final_pass,
                                   std::vector<TerminalKey>& out) {
  if (in.size() < 2) {
    if (!final_pass) return 0;
    out.push_back(press_bytes(kEscKey));
    return 1;
  }
  if (in[1] == '[') return parse_csi(in, final_pass, out);
  if (in[1] == 'O') return parse_ss3(in, final_pass, out);
  if (in[1] == 0x1B) {  // Esc pressed twice: the first one is a key of its own
    out.push_back(press_bytes(kEscKey));
    return 1;
  }
  // Alt+key: ESC followed by the key.
  Unit u = decode_unit(in.subspan(1), final_pass, charset_);
  if (u.kind == Unit::Kind::need_more) return 0;
  if (u.kind == Unit::Kind::invalid) {  // not a key: the ESC stands alone
    out.push_back(press_bytes(kEscKey));
    return 1;
  }
  emit_unit(u, kAlt, out);
  return 1 + u.size;
}

size_t TerminalInput::parse_csi(std::span<const uint8_t> in, bool final_pass,
                                std::vector<TerminalKey>& out) {
  if (in.size() < 3) {
    if (!final_pass) return 0;
    emit_unit(Unit{Unit::Kind::character, 1, '['}, kAlt, out);  // Alt+[
    return 2;
  }
  if (in[2] == '[') {  // Linux console: ESC [ [ A .. E are F1..F5
    if (in.size() < 4) return final_pass ? 3 : 0;
    uint8_t c = in[3];
    if (c >= 'A' && c <= 'E') {
      out.push_back(press_bytes(fkey(c - 'A' + 1)));
      return 4;
    }
    return (c >= 0x40 && c <= 0x7E) ? 4 : 3;
  }
  bool priv = in[2] >= 0x3C && in[2] <= 0x3F;  // < = > ?: answers, mouse
  size_t i = 2;
  bool intermediate = false;
  uint8_t fin = 0;
  for (; i < in.size(); ++i) {
    uint8_t c = in[i];
    if (c >= 0x30 && c <= 0x3F) {
      if (intermediate) priv = true;  // malformed: dropped below
      continue;
    }
    if (c == '$' && !priv && !intermediate) {  // rxvt: ESC [ n $ is Shift+key
      fin = c;
      break;
    }
    if (c >= 0x20 && c <= 0x2F) {
      intermediate = true;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {
      fin = c;
      break;
    }
    // A control byte or a byte beyond ASCII breaks the sequence off; the
    // byte itself is read afresh.
    return i;
  }
  if (!fin) {
    if (i > kMaxSequence || final_pass) return i;  // garbage or never finished
    return 0;
  }
  size_t size = i + 1;
  if (priv || intermediate) return size;
  Params p = parse_params(in.subspan(2, i - 2));
  if (!p.ok) return size;
  if (p.sub2[1] == 3) return size;  // a key release (kitty's event type 3)

  auto emit = [&](std::optional<Press> k, uint8_t mods) {
    if (!k) return;
    k->mods |= mods;
    out.push_back(press_bytes(*k));
  };
  switch (fin) {
    case 'A': emit(kUpKey, csi_mods(p[1])); break;
    case 'B': emit(kDownKey, csi_mods(p[1])); break;
    case 'C': emit(kRightKey, csi_mods(p[1])); break;
    case 'D': emit(kLeftKey, csi_mods(p[1])); break;
    case 'H': emit(kHomeKey, csi_mods(p[1])); break;
    case 'F': emit(kEndKey, csi_mods(p[1])); break;
    case 'E': case 'G': emit(kKeypad5Key, csi_mods(p[1])); break;
    case 'a': if (p.n == 0) emit(kUpKey, kShift); break;  // rxvt Shift+cursor
    case 'b': if (p.n == 0) emit(kDownKey, kShift); break;
    case 'c': if (p.n == 0) emit(kRightKey, kShift); break;
    case 'd': if (p.n == 0) emit(kLeftKey, kShift); break;
    case 'P': case 'Q': case 'R': case 'S':
      // F1..F4 with modifiers: ESC [ 1 ; m P. ESC [ r ; c R is also the
      // answer to a cursor position request; only a real modifier counts.
      if (p.n == 0)
        emit(fkey(fin - 'P' + 1), 0);
      else if (p.n == 2 && p[0] <= 1 && (fin != 'R' || p[1] >= 2))
        emit(fkey(fin - 'P' + 1), csi_mods(p[1]));
      break;
    case 'Z': emit(kTabKey, static_cast<uint8_t>(kShift | csi_mods(p[1]))); break;
    case '~':
      if (p[0] == 27 && p.n >= 3)  // modifyOtherKeys: ESC [ 27 ; mod ; code ~
        emit_code_point(p[2], csi_mods(p[1]), out);
      else
        emit(tilde_key(p[0]), csi_mods(p[1]));
      break;
    case '$': if (p.n == 1) emit(tilde_key(p[0]), kShift); break;
    case '^': if (p.n == 1) emit(tilde_key(p[0]), kCtrl); break;
    case '@': if (p.n == 1) emit(tilde_key(p[0]), kShift | kCtrl); break;
    case 'u':
      if (p.n >= 1)
        emit_code_point(p[0], csi_mods(p[1]), out);
      break;
    default: break;  // focus reports, mouse, unknown: no key
  }
  return size;
}

size_t TerminalInput::parse_ss3(std::span<const uint8_t> in, bool final_pass,
                                std::vector<TerminalKey>& out) {
  auto alt_o = [&] {  // ESC O alone is Alt+Shift+O
    emit_unit(Unit{Unit::Kind::character, 1, 'O'}, kAlt, out);
    return size_t{2};
  };
  if (in.size() < 3) return final_pass ? alt_o() : 0;
  size_t i = 2;
  for (; i < in.size() && i <= kMaxSequence; ++i) {
    uint8_t c = in[i];
    if ((c >= '0' && c <= '9') || c == ';') continue;
    if (c >= 0x40 && c <= 0x7E) break;
    // Not a sequence: Alt+Shift+O, or a sequence broken off.
    return i == 2 ? alt_o() : i;
  }
  if (i > kMaxSequence) return i;
  if (i == in.size()) return final_pass ? i : 0;
  uint8_t fin = in[i];
  Params p = parse_params(in.subspan(2, i - 2));
  auto k = ss3_key(fin);
  if (fin >= 'a' && fin <= 'd') {  // rxvt Ctrl+cursor
    static constexpr Press arrows[] = {kUpKey, kDownKey, kRightKey, kLeftKey};
    k = arrows[fin - 'a'];
    k->mods = kCtrl;
  }
  if (!k) return p.n == 0 ? alt_o() : i + 1;  // ESC O then an unrelated key
  // Modifiers: ESC O 2 P (old xterm) or ESC O 1 ; 2 P.
  k->mods |= csi_mods(p.n >= 2 ? p[1] : p[0]);
  out.push_back(press_bytes(*k));
  return i + 1;
}

}  // namespace host
