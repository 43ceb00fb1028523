// The key codes the programs test. Characters come as their code page 437
// codes; the keys below have codes of their own.
#pragma once

#include <cstdint>

namespace cnc {

constexpr uint16_t KEY_BACKSPACE = 8;
constexpr uint16_t KEY_TAB = 9;
constexpr uint16_t KEY_DOWN = 10;
constexpr uint16_t KEY_CONT = 11;
constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_PAGE_UP = 15;
constexpr uint16_t KEY_BACK_TAB = 16;
constexpr uint16_t KEY_INSERT = 17;
constexpr uint16_t KEY_DELETE = 18;
constexpr uint16_t KEY_END = 19;
constexpr uint16_t KEY_SHIFT_DELETE = 21;
constexpr uint16_t KEY_SHIFT_INSERT = 22;
constexpr uint16_t KEY_ESCAPE = 27;
constexpr uint16_t KEY_UP = 28;
constexpr uint16_t KEY_LEFT = 30;
constexpr uint16_t KEY_RIGHT = 31;
constexpr uint16_t KEY_F1 = 212, KEY_F2 = 213, KEY_F3 = 192, KEY_F4 = 193, KEY_F5 = 194,
                   KEY_F6 = 195, KEY_F7 = 202, KEY_F8 = 196, KEY_F9 = 214, KEY_F10 = 215;

}  // namespace cnc
