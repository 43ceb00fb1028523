// The German PC keyboard layout; see pc_layout.h.
#include "host/pc_layout.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace host {
namespace {

constexpr uint8_t kShift = LAYOUT_SHIFT;
constexpr uint8_t kShiftCtrl = LAYOUT_SHIFT | LAYOUT_CTRL;
constexpr uint8_t kAlt = LAYOUT_ALT;
constexpr uint8_t kShiftAlt = LAYOUT_SHIFT | LAYOUT_ALT;
constexpr uint8_t kAltGr = LAYOUT_CTRL | LAYOUT_ALT;  // right alt
constexpr uint8_t kAll = LAYOUT_SHIFT | LAYOUT_CTRL | LAYOUT_ALT;

class Builder {
 public:
  // A key that types the character it gives.
  void sign(uint8_t state, uint8_t scan, char c) {
    const auto u = static_cast<unsigned char>(c);
    keys_.push_back(LayoutKey{state, scan, u, u});
  }
  // Keys in a row, from scan code first on, each typing its character.
  void signs(uint8_t state, uint8_t first, std::string_view text) {
    for (char c : text) sign(state, first++, c);
  }
  // The letter keys of a row: the upper-case code in both states, typed
  // lower case without shift and upper case with it.
  void letters(uint8_t first, std::string_view upper) {
    for (char c : upper) {
      const auto u = static_cast<unsigned char>(c);
      keys_.push_back(LayoutKey{0, first, u, static_cast<char32_t>(u | 0x20)});
      keys_.push_back(LayoutKey{kShift, first, u, u});
      ++first;
    }
  }
  // A key that gives a code and types a character other than the code's
  // (or, with typed 0, none).
  void key(uint8_t state, uint8_t scan, uint16_t code, char32_t typed = 0, char32_t also = 0) {
    keys_.push_back(LayoutKey{state, scan, code, typed, also});
  }
  // Keys in a row that give codes and type nothing.
  void codes(uint8_t state, uint8_t first, std::initializer_list<uint16_t> list) {
    for (uint16_t c : list) key(state, first++, c);
  }

  std::vector<LayoutKey> take() { return std::move(keys_); }

 private:
  std::vector<LayoutKey> keys_;
};

std::vector<LayoutKey> build_layout() {
  Builder b;
  // The main block; letters give their upper-case codes with and without
  // shift.
  b.letters(0x10, "QWERTZUIOP");
  b.letters(0x1E, "ASDFGHJKL");
  b.letters(0x2C, "YXCVBNM");
  for (uint8_t state : {uint8_t{0}, kShift}) {
    b.key(state, 0x01, 27);  // Esc
    b.key(state, 0x0E, 8);   // backspace
    b.key(state, 0x1C, 13);  // enter
  }
  b.key(0, 0x39, 32, U' ');
  b.key(kShift, 0x39, 32);

  // No modifier.
  b.signs(0, 0x02, "1234567890");
  b.key(0, 0x0C, 225, U'ß');
  b.key(0, 0x0D, '`', U'`', U'´');
  b.key(0, 0x0F, 9);  // tab
  b.key(0, 0x1A, 154, U'ü');
  b.sign(0, 0x1B, '+');
  b.key(0, 0x27, 153, U'ö');
  b.key(0, 0x28, 142, U'ä');
  b.sign(0, 0x29, '<');
  b.sign(0, 0x2B, '#');
  b.signs(0, 0x33, ",.-");
  b.codes(0, 0x3B, {212, 213, 192, 193, 194, 195, 202, 196, 214, 215});  // F1..F10
  b.key(0, 0x45, 11);  // NumLock: continue
  // The keypad; its signs are typed on the main block.
  b.key(0, 0x37, '*');
  b.codes(0, 0x47, {223, 28, 15, '-', 30});  // 0x47..0x4B
  b.codes(0, 0x4D, {31, '+', 19, 10, 19, 17, 18});  // 0x4D..0x53

  // Shift.
  b.sign(kShift, 0x02, '!');
  b.sign(kShift, 0x03, '"');
  b.key(kShift, 0x04, 0, U'§');  // no key code by default
  b.signs(kShift, 0x05, "$%&/()=?'");
  b.key(kShift, 0x0F, 16);  // back-tab
  b.key(kShift, 0x1A, 154, U'Ü');
  b.sign(kShift, 0x1B, '*');
  b.key(kShift, 0x27, 153, U'Ö');
  b.key(kShift, 0x28, 142, U'Ä');
  b.sign(kShift, 0x29, '>');
  b.sign(kShift, 0x2B, '^');
  b.signs(kShift, 0x33, ";:_");
  b.key(kShift, 0x37, 201);
  b.key(kShift, 0x3B, 175);
  b.key(kShift, 0x3F, 183);
  b.codes(kShift, 0x45, {186, 187, 188, 206, 207, '-', 211});  // 0x45..0x4B
  b.codes(kShift, 0x4D, {208, '+', 210, 209, 228, 22, 21});    // 0x4D..0x53

  // Shift + ctrl.
  b.key(kShiftCtrl, 0x12, 222);

  // Alt.
  b.codes(kAlt, 0x02, {216, 217, 218, 220, 219, 198, 252, 221, 200, 203, 204, 205});

  // Shift + alt.
  b.codes(kShiftAlt, 0x10, {240, 241, 242, 243, 244, 245, 246, 247, 248, 249});

  // Right alt (ctrl + alt).
  b.sign(kAltGr, 0x0C, '\\');
  b.sign(kAltGr, 0x1A, '[');
  b.sign(kAltGr, 0x1B, ']');
  b.key(kAltGr, 0x29, '\\');  // backslash is typed with the key at 0x0C

  // Shift + ctrl + alt.
  b.key(kAll, 0x46, 20);
  return b.take();
}

const std::vector<LayoutKey>& layout() {
  static const std::vector<LayoutKey> keys = build_layout();
  return keys;
}

// Every character the layout types is below U+0100.
constexpr char32_t kTypedLimit = 0x100;

struct TypedKeys {
  std::array<std::optional<LayoutPress>, kTypedLimit> by_character{};
};

const TypedKeys& typed_keys() {
  static const TypedKeys keys = [] {
    TypedKeys t;
    for (const LayoutKey& k : layout()) {
      for (char32_t c : {k.typed, k.also_typed}) {
        if (c != 0 && c < kTypedLimit) t.by_character[c] = LayoutPress{k.scan, k.state};
      }
    }
    return t;
  }();
  return keys;
}

}  // namespace

std::span<const LayoutKey> german_layout() { return layout(); }

std::optional<LayoutPress> german_layout_key(char32_t character) {
  if (character == 0 || character >= kTypedLimit) return std::nullopt;
  return typed_keys().by_character[character];
}

}  // namespace host
