// Keys for a program run on the headless screen: what is typed (texts and
// key codes, each key with something to do just before the program gets
// it), and the key source that hands them over one at a time, each time
// the program waits, after taking a picture of the screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/key_ring.h"
#include "common/keyboard.h"
#include "program_start.h"
#include "screen_probe.h"

namespace testing_support {

// A key, and what to do just before the program gets it (plan a fault,
// change a file, ...).
struct Key {
  uint16_t code;
  std::function<void()> before = nullptr;
  Key(uint16_t c) : code(c) {}  // NOLINT: characters and key codes read naturally
  Key(uint16_t c, std::function<void()> b) : code(c), before(std::move(b)) {}
};
using Keys = std::vector<Key>;

// A piece of typing: a text (one key per character) or one key code.
struct Typed {
  std::string text;
  int code = -1;
  Typed(const char* s) : text(s) {}  // NOLINT
  Typed(int c) : code(c) {}          // NOLINT
};

// The keys of the pieces, in order.
inline Keys keys(std::initializer_list<Typed> parts) {
  Keys out;
  for (const Typed& part : parts) {
    if (part.code < 0) {
      for (char c : part.text) out.emplace_back(static_cast<uint8_t>(c));
    } else {
      out.emplace_back(static_cast<uint16_t>(part.code));
    }
  }
  return out;
}

inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The key source of a run: each time the program waits for a key, the
// screen's picture is taken, then the next key's action runs and the key
// goes into the buffer; once every key is taken the run ends (OutOfKeys).
class KeyScript {
 public:
  explicit KeyScript(Keys keys) : keys_(keys.begin(), keys.end()) {}
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  // For run_headless or keyboard_set_key_source; the script must outlive
  // the run.
  cnc::KeySource source() {
    return [this]() -> bool {
      pictures_.push_back(Picture::take());
      if (keys_.empty()) throw OutOfKeys{};
      Key k = std::move(keys_.front());
      keys_.pop_front();
      if (k.before) k.before();
      cnc::key_put(k.code);
      return true;
    };
  }

  // The screen at each wait, in order: one more than the keys taken when
  // the run waited after the last one.
  const std::vector<Picture>& pictures() const { return pictures_; }
  std::vector<Picture> take_pictures() { return std::move(pictures_); }
  // Keys not taken yet.
  size_t left() const { return keys_.size(); }

 private:
  std::deque<Key> keys_;
  std::vector<Picture> pictures_;
};

}  // namespace testing_support
