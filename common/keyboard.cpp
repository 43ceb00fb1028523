// Keyboard input. The ring buffer, the translation tables and the terminal
// input arrive with the screen layer; until then start-up can open and
// close the keyboard facility, and a key translation file is checked for
// being readable.
#include "common/keyboard.h"

#include "host/file.h"

namespace cnc {

void keys_reset() {}

void keyboard_hook() {}

void keyboard_unhook() {}

int keyboard_load_file(std::string_view name) {
  host::File file = host::File::open(name, host::Mode::read);
  return file.is_open() ? 1 : 0;
}

void cnc_receive(uint8_t) {}

}  // namespace cnc
