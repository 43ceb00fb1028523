// standin: takes the place of a module of the training system that is not
// part of this suite (the simulators, the process and grinding modules, the
// drawing input, the tablet table generator, the additional module), so
// that every entry of the launcher leads somewhere and comes back.
//
// It is installed under each module's program name and finds out from its
// own name which module it stands for. It starts up like a module (its
// family's configuration file, keyboard, screen, windows, frame screen),
// shows what it received on its command line, and returns to the launcher
// with return code 0, or with a code the user types, so that every message
// of the launcher can be seen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/config.h"
#include "common/keyboard.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/cp437.h"

namespace {

using namespace cnc;

// Texts are written here in UTF-8 and shown in code page 437.
std::string cp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    char32_t cp = byte;
    size_t n = 1;
    if (byte >= 0xF0) {
      cp = byte & 0x07;
      n = 4;
    } else if (byte >= 0xE0) {
      cp = byte & 0x0F;
      n = 3;
    } else if (byte >= 0xC0) {
      cp = byte & 0x1F;
      n = 2;
    }
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += n;
    int c = host::unicode_to_cp437(cp);
    out.push_back(c < 0 ? '?' : static_cast<char>(c));
  }
  return out;
}

struct Role {
  int16_t code;
  const char* what;
};

constexpr Role ROLES[] = {
    {11, "Drehsimulation"},
    {12, "Arbeitsvorbereitung Drehen"},
    {13, "Programmumsetzer"},
    {14, "Prüfungsmarkierer"},
    {21, "Frässimulation"},
    {22, "Arbeitsvorbereitung Fräsen"},
    {25, "Werkzeugbuch Fräsen"},
    {31, "Schleifsimulation"},
    {32, "Schleifzyklen"},
    {35, "Schleifscheibenbuch"},
    {41, "Zeichnen (CAD)"},
    {42, "Tablett-Tabelle erstellen"},
    {51, "Einrichtprogramm"},
    {61, "Zusatzmodul"},
};

const char* role_of(int16_t module) {
  for (const Role& r : ROLES) {
    if (r.code == module) return r.what;
  }
  return "kein Modul der Modultabelle";
}

// The configuration file a module of the family reads: the one it was
// given (the NC tools receive it as their argument), else its family's.
std::optional<std::string> config_file_for(int16_t module, int argc, char** argv) {
  if (argc >= 3) {
    std::string_view arg = argv[2];
    if (arg.size() > 4 && arg.substr(arg.size() - 4) == ".knf") return std::string(arg);
  }
  switch (module / 10) {
    case 1: return "dnc.knf";
    case 2: return "fnc.knf";
    case 3: return "snc.knf";
    case 4: return "drafter.knf";
    default: return std::nullopt;
  }
}

// The line that shows what argv held, each argument in quotes.
std::string command_line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

constexpr int WIN_X1 = 5, WIN_Y1 = 3, WIN_X2 = 74, WIN_Y2 = 21;
constexpr int LABEL = 3, VALUE = 21;   // columns inside the window
constexpr int CODE_ROW = 16;           // the row where the return code is typed
constexpr size_t CODE_DIGITS = 5;

void show_code(Window w, const std::string& digits) {
  window_write(w, LABEL, CODE_ROW, cp437("Rückgabewert:"));
  window_write(w, VALUE, CODE_ROW, "[" + digits + std::string(CODE_DIGITS - digits.size(), ' ') + "]");
  window_set_cursor(w, VALUE + 1 + static_cast<int>(digits.size()), CODE_ROW);
}

}  // namespace

int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: MODULE STARTER ARGUMENT\n"
      "Stands in for a module of the CNC training system that is not part of\n"
      "this suite (the simulators, the process and grinding modules, the\n"
      "drawing input, the tablet table generator, the additional module). It\n"
      "is installed under the module's program name, which tells it the\n"
      "module, and the launcher starts it as that module, for example\n"
      "  miller lobby 0\n"
      "  lathe lobby 0\n"
      "  xtr\n"
      "STARTER is the program that started it; ARGUMENT is a return code, or\n"
      "the configuration file for the NC tools (13, 14, 23, 24); module 61\n"
      "gets no arguments. It shows what it received and starts the launcher\n"
      "again with return code 0, or with a code typed, so that every message\n"
      "of the launcher can be seen.\n");
  const char* self = argc > 0 ? argv[0] : "standin";
  const int16_t module = module_code_of_program(self);
  // The NC tools learn the machine from the first letter of their argument.
  if (module == 13 || module == 14) {
    set_machine_type(argc >= 3 && argv[2][0] == 'd' ? 0 : 1);
  } else if (module / 10 == 1) {
    set_machine_type(0);
  } else if (module / 10 == 2) {
    set_machine_type(1);
  }

  const std::optional<std::string> config = config_file_for(module, argc, argv);
  keyboard_on_failure(exit_without_keys);
  startup_set_profile({.terminal = true});
  uint16_t failed = module_startup(FACS_LAUNCHER, module, SCREEN_DRIVER_TEXT,
                                   config ? std::optional<std::string_view>(*config) : std::nullopt,
                                   std::nullopt);
  if (failed != 0) run_module(MODULE_LAUNCHER, startup_return_code(failed));

  Window w = window_create(WIN_X1, WIN_Y1, WIN_X2, WIN_Y2, 15, 1, 0);
  if (w == nullptr) run_module(MODULE_LAUNCHER, RC_NO_MEMORY);
  window_frame(w);
  window_title(w, 1, cp437("Stellvertreter für ein Modul des Ausbildungssystems"));

  std::string name = module == MODULE_LAUNCHER ? std::string("standin") : module_name(module);
  std::string title = module == MODULE_LAUNCHER ? std::string("-") : std::to_string(module);
  title += "  " + name + "  (" + cp437(role_of(module)) + ")";
  std::string args = command_line(argc, argv);
  const int width = WIN_X2 - WIN_X1 - VALUE - 1;
  if (static_cast<int>(args.size()) > width) args = args.substr(0, static_cast<size_t>(width - 3)) + "...";
  std::string conf = config ? *config + " (" + std::to_string(config_count()) + cp437(" Einträge)")
                            : std::string("keine");

  struct Line {
    int row;
    const char* label;
    std::string value;
  };
  const Line lines[] = {
      {3, "Modul:", title},
      {4, "Gestartet von:", argc >= 2 ? std::string(argv[1]) : cp437("(keine Angabe)")},
      {5, "Argument:", argc >= 3 ? std::string(argv[2]) : std::string("(keines)")},
      {6, "Befehlszeile:", args},
      {7, "Konfiguration:", conf},
  };
  for (const Line& l : lines) {
    window_write(w, LABEL, l.row, cp437(l.label));
    window_write(w, VALUE, l.row, l.value);
  }
  window_write(w, LABEL, 9, cp437("Dieses Programm hält den Platz des Moduls frei. Zurück zum"));
  window_write(w, LABEL, 10, cp437("Startprogramm geht es mit einem Rückgabewert:"));
  window_write(w, LABEL, 12, cp437("ENTER oder 0"));
  window_write(w, VALUE, 12, cp437("Rückgabewert 0 (normales Ende)"));
  window_write(w, LABEL, 13, cp437("Ziffern, ENTER"));
  window_write(w, VALUE, 13, cp437("der getippte Rückgabewert"));
  window_write(w, VALUE, 14, cp437("z. B. 4, 7, 8, 12, 15, 101, 102, 103"));
  window_write(w, LABEL, 15, "ESC");
  window_write(w, VALUE, 15, cp437("Eingabe löschen"));

  std::string digits;
  show_code(w, digits);
  for (;;) {
    uint16_t key = key_wait();
    if (key >= '0' && key <= '9') {
      if (digits.empty() && key == '0') run_module(MODULE_LAUNCHER, RC_NORMAL);
      if (digits.size() < CODE_DIGITS) digits.push_back(static_cast<char>(key));
    } else if (key == KEY_BACKSPACE) {
      if (!digits.empty()) digits.pop_back();
    } else if (key == KEY_ESCAPE) {
      digits.clear();
    } else if (key == KEY_ENTER) {
      run_module(MODULE_LAUNCHER, digits.empty() ? RC_NORMAL : std::stoi(digits));
    }
    show_code(w, digits);
  }
}
