// Module start-up, teardown and the program chain.
//
// Every program of the suite is a module of one training system. It opens
// the common facilities it needs with module_startup and ends by replacing
// itself with the next program (run_module), most often the launcher, to
// which it hands a return code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"
#include "common/filesel.h"
#include "common/keyboard.h"
#include "common/serial.h"

namespace cnc {

// Facility bits of module_startup and module_teardown.
constexpr uint16_t FAC_RESERVED_01 = 0x0001;
constexpr uint16_t FAC_CNC_PORT = 0x0002;
constexpr uint16_t FAC_KEYBOARD = 0x0004;
constexpr uint16_t FAC_TABLET = 0x0008;
constexpr uint16_t FAC_CONFIG = 0x0010;
constexpr uint16_t FAC_LANGUAGE = 0x0020;
constexpr uint16_t FAC_WINDOWS = 0x0040;
constexpr uint16_t FAC_RESERVED_80 = 0x0080;
constexpr uint16_t FAC_KEY_BUFFER = 0x0100;
constexpr uint16_t FAC_RESERVED_200 = 0x0200;
constexpr uint16_t FAC_FRAME = 0x0400;
constexpr uint16_t FAC_VIDEO = 0x0800;
constexpr uint16_t FAC_CLOSE_FILES = 0x1000;

// Flag words in use.
constexpr uint16_t FACS_CONFIG_ONLY = 0x0010;
constexpr uint16_t FACS_NC_PROGRAM = 0x0BFF;
constexpr uint16_t FACS_ALL = 0x0FFF;
constexpr uint16_t FACS_LAUNCHER = 0x0FF7;
constexpr uint16_t FACS_BEFORE_REPLACE = 0x1BFF;
constexpr uint16_t FACS_LAUNCHER_END = 0x1FFF;

// Return codes a module hands to the launcher.
constexpr int RC_NORMAL = 0;
constexpr int RC_NOT_FOUND = 4;
constexpr int RC_TABLET = 7;
constexpr int RC_LANGUAGE = 8;
constexpr int RC_VIDEO = 12;
constexpr int RC_DEVICE = 15;
constexpr int RC_START_FAILED = 101;
constexpr int RC_NO_MEMORY = 102;
constexpr int RC_CONFIG = 103;

// Module codes of the suite's own programs and of the launcher.
constexpr int16_t MODULE_LAUNCHER = 1;

// The two builds of the library: the NC programs carry an older module
// table (module 41 is "drafter", there is no module 61) and an empty frame
// screen step.
enum class LibraryVariant { standard, nc_tools };

// What sets one program apart from the others in the library. Each program
// gives its profile once, at the start of its run, before its first
// module_startup; the default is the library's own (as in the tests).
struct ProgramProfile {
  LibraryVariant variant = LibraryVariant::standard;
  // FAC_VIDEO shows the screen on the controlling terminal (and gives the
  // terminal back when it closes), and fails when TERM is unset or names a
  // type that cannot move the cursor (host::terminal_type()). Without it
  // the screen stays headless, as in the tests.
  bool terminal = false;
  // The characters the field editor takes (fields.h).
  FieldCharset field_charset = FieldCharset::german;
  // How the file selection treats names (filesel.h).
  FileSelectStyle file_select_style = FileSelectStyle::upper_case;
};
void startup_set_profile(const ProgramProfile& profile);
const ProgramProfile& startup_profile();

// 0, or the bit of the first facility that failed. The first call reads
// the installation's host settings (host_settings.h); when that file cannot
// be read, every call fails with FAC_CONFIG.
uint16_t module_startup(uint16_t flags, int16_t module, int16_t video,
                        std::optional<std::string_view> config_file,
                        std::optional<std::string_view> language_base);
void module_teardown(uint16_t flags);
// The return code for a failed start-up step.
int startup_return_code(uint16_t failed_bit);

// Which facilities are open.
uint16_t facility_state();
// The current module code (1 until start-up is given a higher one).
int16_t current_module();
// Machine type: 0 turning, 1 milling, anything else none.
int16_t machine_type();
void set_machine_type(int16_t type);
// Port numbers in use (0 none).
int cnc_port();
int tablet_port();

// The module code of a program path (argv[0]); 1 when it names no module.
int16_t module_code_of_program(std::string_view path);
// The program name of a module code; the launcher for unknown codes.
const char* module_name(int16_t code);

// Replaces the running program (after teardown with FACS_BEFORE_REPLACE).
// Returns only on failure, with the system error number.
int replace_program(std::string_view name, std::string_view argument);
// The error exit: starts module with code as its argument, or the launcher
// with the reason when that fails. Never returns.
[[noreturn]] void run_module(int16_t module, int code);
[[noreturn]] void run_program_by_name(std::string_view name, int code);
// The ending of a program that no key can reach any more (its terminal has
// gone, or nothing is left to give a key): the reason on standard error and
// its exit status. Programs hand it to keyboard_on_failure.
[[noreturn]] void exit_without_keys(KeyFailure failure);
// The argument a module receives from run_module.
std::string module_argument(int16_t module, int code);

// Tablet driver names and numbers.
std::string& tablet_driver_name(std::string& out, int number);
int tablet_driver_number(int& number, std::string_view name);
// Fixed answers for the plotter.
constexpr const char* PLOTTER_DRIVER_NAME = "HPGL";
constexpr int PLOTTER_DRIVER_NUMBER = 1;

// The open and close operations of the facilities, as start-up and
// teardown call them, and the replacement of the running program. The
// defaults are the library's own and the host's; tests put others in place
// to watch the steps or to make one of them fail.
struct FacilityOps {
  void (*keys_reset)();
  int (*serial_set_line)(int port, uint16_t divisor, uint8_t line_control);
  int (*serial_open)(int port, const SerialHandlers& handlers);
  int (*serial_close)(int port);
  int (*serial_send)(int port, uint8_t byte);
  int (*tablet_open)(std::string_view table_file, int driver, int port);
  void (*tablet_close)();
  void (*keyboard_hook)();
  void (*keyboard_unhook)();
  int (*keyboard_load_file)(std::string_view name);
  int (*language_open)(std::string_view file_name);
  void (*language_close)();
  int (*screen_open)(int clear, int driver_code);
  void (*screen_close)(int clear);
  void (*windows_start)();
  void (*windows_end)();
  bool (*frame_open)();
  void (*frame_close)();
  // As host::exec_program: returns only on failure, with the error number.
  int (*exec_program)(std::string_view name, const std::vector<std::string>& argv);
};
FacilityOps default_facility_ops();
void startup_set_facility_ops(const FacilityOps& ops);

}  // namespace cnc
