// Module start-up and teardown, the error exit and the program chain.
#include "common/startup.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/config.h"
#include "common/fields.h"
#include "common/filesel.h"
#include "common/host_settings.h"
#include "common/key_file.h"
#include "common/key_tables.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/serial.h"
#include "common/tablet.h"
#include "common/testing.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/dospath.h"
#include "host/file.h"
#include "host/process.h"
#include "host/serial_device.h"
#include "host/temp_files.h"
#include "host/terminal.h"

namespace cnc {

FacilityOps default_facility_ops() {
  FacilityOps ops;
  ops.keys_reset = keys_reset;
  ops.serial_set_line = serial_set_line;
  ops.serial_open = serial_open;
  ops.serial_close = serial_close;
  ops.serial_send = serial_send;
  ops.tablet_open = tablet_open;
  ops.tablet_close = tablet_close;
  ops.keyboard_hook = keyboard_hook;
  ops.keyboard_unhook = keyboard_unhook;
  ops.keyboard_load_file = keyboard_load_file;
  ops.language_open = language_open;
  ops.language_close = language_close;
  ops.screen_open = screen_open;
  ops.screen_close = screen_close;
  ops.windows_start = windows_start;
  ops.windows_end = windows_end;
  ops.frame_open = frame_open;
  ops.frame_close = frame_close;
  ops.exec_program = host::exec_program;
  return ops;
}

namespace {

uint16_t g_state = 0;           // facilities open, same bits as the flags
int16_t g_current_module = MODULE_LAUNCHER;
int16_t g_machine_type = -1;    // each program sets its own
int g_cnc_port = 0;
int g_tablet_port = 0;
ProgramProfile g_profile;
FacilityOps g_ops = default_facility_ops();
// The installation's host settings, read at the first start-up.
std::optional<HostSettings> g_host_settings;

bool wanted(uint16_t flags, uint16_t bit) { return (flags & bit) != 0; }
bool is_open(uint16_t bit) { return (g_state & bit) != 0; }
void mark_open(uint16_t bit) { g_state |= bit; }
void mark_closed(uint16_t bit) { g_state &= static_cast<uint16_t>(~bit); }

// A file name given to start-up counts when it is there and neither empty
// nor starting with 0x7F (the mark of "no file").
bool names_a_file(const std::optional<std::string_view>& name) {
  return name && !name->empty() && static_cast<unsigned char>((*name)[0]) != 0x7F;
}

// A value read from the store for a key, when the store is open.
bool store_value(std::string_view key, std::string& value) {
  return is_open(FAC_CONFIG) && config_get(key, value);
}

// Port number from the first character of a port value: "0" none, "1" and
// "2" themselves, anything below "0" (an empty value included) port 1,
// anything above "2" port 2.
int port_number(const std::string& value) {
  int n = (value.empty() ? 0 : static_cast<unsigned char>(value[0])) - '0';
  if (n < 0) return 1;
  if (n > 2) return 2;
  return n;
}

uint8_t cnc_mode_byte() {
  if (g_machine_type == 0) return 3;
  if (g_machine_type == 1) return 5;
  return 1;
}

// Every byte of the CNC keyboard is a key, also one that came with a line
// error (8N1 has no parity: a framing error at most).
void on_cnc_byte(int, uint8_t, uint8_t byte) { cnc_receive(byte); }

bool open_cnc_port() {
  if (!is_open(FAC_CNC_PORT)) {
    std::string value;
    g_cnc_port = store_value("CNCPORT", value) ? port_number(value) : 0;
    if (g_cnc_port != 0) {
      SerialHandlers handlers;
      handlers.received_data = on_cnc_byte;
      g_ops.serial_set_line(g_cnc_port, 12, 3);  // 9600 baud, 8 data bits, no parity, 1 stop bit
      if (!g_ops.serial_open(g_cnc_port, handlers)) {
        g_cnc_port = 0;
        return false;
      }
      mark_open(FAC_CNC_PORT);
    }
  }
  // The keyboard learns the machine on every start-up, also when the port
  // was open already.
  if (g_cnc_port != 0) g_ops.serial_send(g_cnc_port, cnc_mode_byte());
  return true;
}

bool open_tablet() {
  std::string port, driver, table;
  g_tablet_port = 0;
  if (!store_value("TABLPORT", port) || !store_value("TABLTREIBER", driver) ||
      !store_value("TABLDAT", table)) {
    return true;  // no tablet configured
  }
  int driver_number = 0;
  tablet_driver_number(driver_number, driver);
  if (table.empty()) table = "table.dat";
  int tablet = port_number(port);
  if (tablet == 0 || driver_number > 4) return true;  // no tablet wanted
  if (g_ops.tablet_open(table, driver_number, tablet) != 0) return false;
  g_tablet_port = tablet;
  mark_open(FAC_TABLET);
  return true;
}

// The name of a key translation file with its default extension: "tkl" for
// the setup program (51) and the modules whose code is a multiple of 5 (0
// included), else "tgr". A name that has an extension keeps it; a name that
// ends in "." has none and gets none (the dot goes, as DOS dropped it).
std::string with_keyboard_extension(std::string name, int16_t module) {
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
    return name;
  }
  size_t sep = name.find_last_of("\\:/");
  if (name.find('.', sep == std::string::npos ? 0 : sep + 1) != std::string::npos) return name;
  return name + ((module == 51 || module % 5 == 0) ? ".tkl" : ".tgr");
}

bool open_keyboard(int16_t module) {
  std::string value;
  if (store_value("TASTPORT", value) && !value.empty() && value[0] == '0') return true;
  // Open from here on: teardown removes the hook even when the file fails.
  mark_open(FAC_KEYBOARD);
  g_ops.keyboard_hook();
  std::string file;
  if (store_value("KBDDATEI", file) && !file.empty()) {
    if (!g_ops.keyboard_load_file(with_keyboard_extension(file, module))) return false;
  }
  return true;
}

}  // namespace

void startup_set_facility_ops(const FacilityOps& ops) { g_ops = ops; }

void startup_set_profile(const ProgramProfile& profile) {
  g_profile = profile;
  // The field editor and the file selection keep their own switch.
  field_set_charset(profile.field_charset);
  file_select_set_style(profile.file_select_style);
}

const ProgramProfile& startup_profile() { return g_profile; }

uint16_t module_startup(uint16_t flags, int16_t module, int16_t video,
                        std::optional<std::string_view> config_file,
                        std::optional<std::string_view> language_base) {
  // The drives of every DOS path come from the host settings: read once,
  // before anything else. A file that cannot be read stops the start-up
  // (on every call), rather than leave the drives the administrator wanted
  // to confine at the host's defaults.
  if (!g_host_settings) g_host_settings = host_settings_read();
  if (*g_host_settings == HostSettings::failed) return FAC_CONFIG;
  if (wanted(flags, FAC_KEY_BUFFER) && !is_open(FAC_KEY_BUFFER)) {
    g_ops.keys_reset();
    mark_open(FAC_KEY_BUFFER);
  }
  if (wanted(flags, FAC_CONFIG)) {
    if (!is_open(FAC_CONFIG)) {
      config_add(CONFIG_VERSION_KEY, CONFIG_VERSION_VALUE);
      mark_open(FAC_CONFIG);
      // The installation directory holds the files the programs rewrite;
      // temporaries that a stop left behind there go now (those another
      // program is still writing stay).
      host::temp_files_remove_stale(".");
    }
    // Read on every call with the bit, so a program can add further files.
    if (names_a_file(config_file) && config_read_file(*config_file) == 0) return FAC_CONFIG;
  }
  if (wanted(flags, FAC_LANGUAGE) && !is_open(FAC_LANGUAGE) && names_a_file(language_base)) {
    std::string extension;
    if (!store_value("SPREXT", extension)) extension = "spr";
    std::string name = std::string(*language_base) + "." + extension;
    if (g_ops.language_open(name) != LANG_OK) return FAC_LANGUAGE;
    mark_open(FAC_LANGUAGE);
  }
  if (wanted(flags, FAC_CNC_PORT) && !open_cnc_port()) return FAC_CNC_PORT;
  if (wanted(flags, FAC_TABLET) && !is_open(FAC_TABLET) && !open_tablet()) return FAC_TABLET;
  if (wanted(flags, FAC_KEYBOARD) && !is_open(FAC_KEYBOARD) && !open_keyboard(module)) {
    return FAC_KEYBOARD;
  }
  if (wanted(flags, FAC_RESERVED_01) && !is_open(FAC_RESERVED_01)) {
    mark_open(FAC_RESERVED_01);  // the configuration-file hook has nothing to do
  }
  if (wanted(flags, FAC_VIDEO) && !is_open(FAC_VIDEO)) {
    // The terminal sets the adapter, so it is opened before the screen
    // driver looks at the equipment word. A terminal type that cannot move
    // the cursor cannot show the screen: the driver does not open.
    if (g_profile.terminal && !host::open_terminal_display() &&
        host::terminal_type() != host::TerminalType::usable) {
      return FAC_VIDEO;
    }
    if (g_ops.screen_open(1, video) != 0) return FAC_VIDEO;
    mark_open(FAC_VIDEO);
  }
  if (wanted(flags, FAC_WINDOWS) && !is_open(FAC_WINDOWS)) {
    g_ops.windows_start();
    mark_open(FAC_WINDOWS);
  }
  if (wanted(flags, FAC_FRAME) && is_open(FAC_WINDOWS) && !is_open(FAC_FRAME)) {
    // The NC programs draw their own screens: their frame step is empty.
    if (g_profile.variant != LibraryVariant::nc_tools && !g_ops.frame_open()) return FAC_FRAME;
    mark_open(FAC_FRAME);
  }
  if (wanted(flags, FAC_RESERVED_80)) mark_open(FAC_RESERVED_80);
  if (wanted(flags, FAC_RESERVED_200)) mark_open(FAC_RESERVED_200);
  if (module > MODULE_LAUNCHER) g_current_module = module;
  if (wanted(flags, FAC_KEY_BUFFER)) g_ops.keys_reset();
  return 0;
}

void module_teardown(uint16_t flags) {
  auto closing = [&](uint16_t bit) { return wanted(flags, bit) && is_open(bit); };
  if (closing(FAC_KEYBOARD)) {
    g_ops.keyboard_unhook();
    mark_closed(FAC_KEYBOARD);
  }
  if (closing(FAC_CNC_PORT)) {
    g_ops.serial_send(g_cnc_port, 0);
    g_ops.serial_close(g_cnc_port);
    g_cnc_port = 0;
    mark_closed(FAC_CNC_PORT);
  }
  if (closing(FAC_TABLET)) {
    g_ops.tablet_close();
    g_tablet_port = 0;
    mark_closed(FAC_TABLET);
  }
  if (closing(FAC_FRAME) && is_open(FAC_WINDOWS)) {
    if (g_profile.variant != LibraryVariant::nc_tools) g_ops.frame_close();
    mark_closed(FAC_FRAME);
  }
  if (closing(FAC_RESERVED_80)) mark_closed(FAC_RESERVED_80);
  if (closing(FAC_WINDOWS)) {
    g_ops.windows_end();
    mark_closed(FAC_WINDOWS);
  }
  if (closing(FAC_VIDEO)) {
    g_ops.screen_close(1);
    if (g_profile.terminal) host::close_terminal_display();
    mark_closed(FAC_VIDEO);
  }
  if (closing(FAC_LANGUAGE)) {
    g_ops.language_close();
    mark_closed(FAC_LANGUAGE);
  }
  if (closing(FAC_CONFIG)) {
    config_clear();
    mark_closed(FAC_CONFIG);
  }
  if (closing(FAC_KEY_BUFFER)) mark_closed(FAC_KEY_BUFFER);
  if (wanted(flags, FAC_CLOSE_FILES)) host::File::close_all();
}

int startup_return_code(uint16_t failed_bit) {
  switch (failed_bit) {
    case 0: return RC_NORMAL;
    case FAC_CNC_PORT:
    case FAC_KEYBOARD: return RC_DEVICE;
    case FAC_TABLET: return RC_TABLET;
    case FAC_CONFIG: return RC_CONFIG;
    case FAC_LANGUAGE: return RC_LANGUAGE;
    case FAC_VIDEO: return RC_VIDEO;
    default: return RC_START_FAILED;
  }
}

uint16_t facility_state() { return g_state; }
int16_t current_module() { return g_current_module; }
int16_t machine_type() { return g_machine_type; }
void set_machine_type(int16_t type) { g_machine_type = type; }
int cnc_port() { return g_cnc_port; }
int tablet_port() { return g_tablet_port; }

std::string module_argument(int16_t module, int code) {
  if (module == 13 || module == 14) return "dnc.knf";
  if (module == 23 || module == 24) return "fnc.knf";
  if (module == 61) return "";
  return std::to_string(code);
}

int replace_program(std::string_view name, std::string_view argument) {
  module_teardown(FACS_BEFORE_REPLACE);
  std::vector<std::string> argv{std::string(name)};
  if (!argument.empty()) {
    argv.emplace_back(module_name(g_current_module));
    argv.emplace_back(argument);
  }
  return g_ops.exec_program(name, argv);
}

namespace {

[[noreturn]] void hand_over(std::string_view name, std::string_view argument, int code) {
  int err = replace_program(name, argument);
  const char* reason = err == host::EXEC_NOT_FOUND   ? "  4"
                       : err == host::EXEC_NO_MEMORY ? "102"
                                                     : "101";
  replace_program(module_name(MODULE_LAUNCHER), reason);
  std::printf("Error: %s %d\n", reason, code);
  std::fflush(stdout);
  std::exit(2);
}

}  // namespace

void run_module(int16_t module, int code) {
  hand_over(module_name(module), module_argument(module, code), code);
}

void run_program_by_name(std::string_view name, int code) { hand_over(name, "", code); }

void exit_without_keys(KeyFailure failure) {
  std::fputs(key_failure_message(failure), stderr);
  std::exit(key_failure_exit_status(failure));
}

namespace {
constexpr std::array<const char*, 6> TABLET_DRIVERS{"SUMMCR1212", "SUMMSKETCH", "HPSKETCH",
                                                    "VIDEOGRAPH1", "NUMO2210-12", "NUMO2205"};
}

std::string& tablet_driver_name(std::string& out, int number) {
  out = (number >= 1 && number <= 6) ? TABLET_DRIVERS[number - 1] : "MOUSE";
  return out;
}

int tablet_driver_number(int& number, std::string_view name) {
  for (size_t i = 0; i < TABLET_DRIVERS.size(); ++i) {
    if (name == TABLET_DRIVERS[i]) {
      number = static_cast<int>(i) + 1;
      return 0;
    }
  }
  number = 7;
  return name == "MOUSE" ? 0 : 1;
}

void startup_reset() {
  module_teardown(FACS_LAUNCHER_END);
  g_state = 0;
  g_current_module = MODULE_LAUNCHER;
  g_machine_type = -1;
  g_cnc_port = 0;
  g_tablet_port = 0;
  startup_set_profile(ProgramProfile{});
  g_ops = default_facility_ops();
  if (g_host_settings == HostSettings::read) {
    host::drive_unmap_all();
    host::serial_device_names_clear();
  }
  g_host_settings.reset();
  config_clear();
}

}  // namespace cnc
