// Keyboard input: the key ring buffer and the PC keyboard hook.
#pragma once

#include <cstdint>
#include <string_view>

namespace cnc {

// Empties the key ring buffer.
void keys_reset();
// Installs and removes the keyboard handler.
void keyboard_hook();
void keyboard_unhook();
// Loads a key translation file. 1 loaded, 0 the file cannot be opened.
int keyboard_load_file(std::string_view name);
// A byte from the CNC keyboard's serial port.
void cnc_receive(uint8_t byte);

}  // namespace cnc
