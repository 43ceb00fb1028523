// The German PC layout table, from which the default key table and the
// terminal decoder's character lookup are both made: it must say one
// thing for each key and each character.
#include "host/pc_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

using host::german_layout;
using host::german_layout_key;
using host::LayoutPress;

TEST(PcLayout, EachKeyAndEachCharacterOnce) {
  std::set<std::pair<int, int>> keys;
  std::map<char32_t, LayoutPress> typed;
  for (const host::LayoutKey& k : german_layout()) {
    EXPECT_LT(k.state, host::LAYOUT_STATES);
    EXPECT_LT(k.scan, host::LAYOUT_SCANS);
    EXPECT_TRUE(keys.insert({k.state, k.scan}).second)
        << "state " << int(k.state) << " scan 0x" << std::hex << int(k.scan) << " twice";
    for (char32_t c : {k.typed, k.also_typed}) {
      if (c == 0) continue;
      EXPECT_TRUE(typed.insert({c, LayoutPress{k.scan, k.state}}).second)
          << "U+" << std::hex << static_cast<uint32_t>(c) << " typed with two keys";
    }
  }
  // The lookup finds every character on its own key.
  for (const auto& [c, press] : typed) {
    EXPECT_EQ(german_layout_key(c), press) << "U+" << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(PcLayout, KeysOfCharacters) {
  struct Case {
    char32_t c;
    std::optional<LayoutPress> key;
  };
  const Case cases[] = {
      {U'y', LayoutPress{0x2C, 0}},
      {U'Z', LayoutPress{0x15, host::LAYOUT_SHIFT}},
      {U'"', LayoutPress{0x03, host::LAYOUT_SHIFT}},
      {U'[', LayoutPress{0x1A, host::LAYOUT_CTRL | host::LAYOUT_ALT}},
      {U'\\', LayoutPress{0x0C, host::LAYOUT_CTRL | host::LAYOUT_ALT}},
      {U'-', LayoutPress{0x35, 0}},  // the main block's key, not the keypad's
      {U'*', LayoutPress{0x1B, host::LAYOUT_SHIFT}},
      {U' ', LayoutPress{0x39, 0}},
      {U'ä', LayoutPress{0x28, 0}},
      {U'Ü', LayoutPress{0x1A, host::LAYOUT_SHIFT}},
      {U'ß', LayoutPress{0x0C, 0}},
      {U'´', LayoutPress{0x0D, 0}},
      {U'§', LayoutPress{0x04, host::LAYOUT_SHIFT}},
      {U'@', std::nullopt},
      {U'~', std::nullopt},
      {U'é', std::nullopt},
      {U'€', std::nullopt},
      {0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(german_layout_key(c.c), c.key) << "U+" << std::hex << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
