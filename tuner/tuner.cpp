// The setup program: start-up (texts, component lists, configuration sets,
// access state, the current hardware's facilities), then the main loop
// until item 8 leaves to the starter or the launcher.
#include "tuner.h"

#include <cstdio>
#include <optional>
#include <string>

#include "access.h"
#include "common/config.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "components.h"
#include "host/cp437.h"
#include "language_page.h"
#include "menus.h"
#include "session.h"
#include "soft_keys.h"
#include "status_window.h"
#include "tuner_texts.h"

namespace tuner {

using namespace cnc;

namespace {

constexpr int16_t MODULE_TUNER = 51;
constexpr const char* LANGUAGE_BASE = "tuner";
constexpr int PROMPT_ROW = 1;
// Every facility but the tablet and the frame screen.
constexpr uint16_t FACS_TUNER = 0x0BF7;

[[noreturn]] void fail(int code) { run_module(MODULE_LAUNCHER, code); }

// Standard output is the terminal's own screen before the program's
// screen takes it: the banner goes there in the terminal's characters.
void print_banner() {
  std::string out(12, '\n');
  out += banner_line(language_text(TEXT_BANNER_NAME), language_text(TEXT_BANNER_VERSION));
  std::fputs(host::cp437_text_to_utf8(out).c_str(), stdout);
  std::fflush(stdout);
}

// Start-up step 3: the lists, the sets and the current hardware.
int scan(Session& s) {
  s.lists = scan_all_components();
  if (s.list(Kind::hardware).count() == 0) return RC_CONFIG;
  for (int family = 0; family < FAMILY_COUNT; ++family) {
    s.sets[static_cast<size_t>(family)] = read_configuration_set(family, s.lists);
  }
  s.current_hardware = current_hardware_of(s);
  return s.current_hardware < 0 ? RC_CONFIG : 0;
}

// Start-up step 5: the facilities from the current hardware component,
// and what the program keeps of it.
int open_facilities(Session& s) {
  const ComponentList& hw = s.list(Kind::hardware);
  const std::string file = component_file_name(hw.names[static_cast<size_t>(s.current_hardware)], hw.extension);
  if (module_startup(FACS_TUNER, MODULE_TUNER, SCREEN_DRIVER_TEXT, file, std::nullopt) != 0) return RC_CONFIG;
  if (module_startup(FAC_TABLET, 0, 0, std::nullopt, std::nullopt) != 0) return RC_CONFIG;
  std::string value;
  if (config_get("MASKDIR", value) == 1) s.mask_directory = value;
  if (config_get("GRAFVIDEO", value) == 1) s.graphics_video = value;
  module_teardown(FAC_CONFIG);
  s.screen_mode = SCREEN_TEXT;
  return 0;
}

// The refusal of a change without the password.
void refuse() { tell(TEXT_ACCESS_REFUSED); }

// Leaving: the starter of the command line, else the launcher.
[[noreturn]] void leave(Session& s) {
  s.status.reset();
  const std::optional<std::string> starter = s.starter;
  s.lists = {};
  if (starter) run_program_by_name(*starter, 0);
  run_module(MODULE_LAUNCHER, 0);
}

}  // namespace

std::string banner_line(std::string_view name, std::string_view version) {
  return format_text("\t\tZ E B  *  %s  *  %s 4.0\n", {name, version});
}

int run(int argc, char** argv, bool use_terminal) {
  startup_set_profile({.terminal = use_terminal});
  session_reset();
  soft_keys_reset();
  Session& s = session();
  if (argc >= 2 && argv[1] != nullptr && argv[1][0] != '\0') s.starter = std::string(argv[1]);

  if (module_startup(FAC_LANGUAGE, MODULE_TUNER, 0, std::nullopt, LANGUAGE_BASE) != 0) fail(RC_LANGUAGE);
  print_banner();
  if (const int code = scan(s)) fail(code);

  if (s.any_machine_set()) {
    if (const int code = read_access_state(s.access)) fail(code);
  } else {
    s.access = AccessState{1, 1, {}};
  }
  if (const int code = open_facilities(s)) fail(code);

  bool first_pass = true;
  for (;;) {
    if (const int code = status_window_show(s)) fail(code);
    if (first_pass) {
      first_pass = false;
      if (!s.access.access_granted && !check_access_password(s.access) && !s.access.open_entry_allowed) {
        fail(RC_START_FAILED);
      }
    }
    message_line(TEXT_MAIN_PROMPT, PROMPT_ROW);
    const int item = soft_menu(MAIN_MENU, main_menu_mask(s));
    message_line(0, 0, PROMPT_ROW);
    status_window_hide(s);
    switch (item) {
      case 1:
      case 2:
      case 3:
      case 4: run_family_menu(s, item - 1); break;
      case 5: run_component_menu(s, Kind::hardware, true); break;
      case 6: {
        // A failed check takes nothing away that an earlier one gave.
        const int16_t before = s.access.access_granted;
        if (check_access_password(s.access)) {
          soft_keys_clear();
          run_start_page(s.access, s.mask_directory);
        } else {
          s.access.access_granted = before;
        }
        break;
      }
      case 7:
        if (s.access.access_granted) {
          soft_keys_clear();
          run_language_page(s.mask_directory);
        } else {
          refuse();
        }
        break;
      case 8: leave(s);
      default: break;
    }
  }
}

}  // namespace tuner
