// Keyboard input. The ring buffer, the translation tables and the terminal
// input arrive with the screen layer; until then start-up can open and
// close the keyboard facility, and loading a key translation file succeeds
// without reading it.
#include "common/keyboard.h"

namespace cnc {

void keys_reset() {}

void keyboard_hook() {}

void keyboard_unhook() {}

int keyboard_load_file(std::string_view) { return 1; }

void cnc_receive(uint8_t) {}

}  // namespace cnc
