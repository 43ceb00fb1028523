// The launcher: probe, configure, message, tablet, menu; then the main loop
// until a module is started (the launcher is replaced) or key 0 ends it.
#include "lobby.h"
#include "lobby_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/config.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "host/cp437.h"
#include "host/file.h"
#include "host/terminal.h"

namespace lobby {

using namespace cnc;

namespace {

// Block size of the keyed file reads.
constexpr unsigned READ_BLOCK = 10000;

// Screen rows of the message lines.
constexpr int HEADING_ROW = 2;
constexpr int MESSAGE_ROW = 22;
constexpr int PROMPT_ROW = 23;

// The language file of the launcher.
constexpr const char* LANGUAGE_BASE = "vuvizi";

// Window colours: the menus white on black, the INFO words inverse red on
// white, the tool file notice light red on black.
constexpr Colours MENU_COLOURS{15, 0, 0};
constexpr Colours INFO_COLOURS{4, 15, STYLE_INVERSE};
constexpr Colours NOTICE_COLOURS{12, 0, 0};

// Module codes the launcher starts.
constexpr int16_t MODULE_LATHE = 11;
constexpr int16_t MODULE_TRACER = 41;
constexpr int16_t MODULE_TUNER = 51;
constexpr int16_t MODULE_EXTRA = 61;

constexpr std::string_view DOTS = "..................................................";  // 50
static_assert(DOTS.size() == 50);

std::string text(TextRef ref) { return language_text(ref); }
// Text index of group, as the lists of texts count.
std::string text(int16_t group, int index) { return language_text(group, static_cast<int16_t>(index)); }

// "< >" with the key's digit in place of the blank.
std::string key_label(char digit) {
  std::string label = "< >";
  label[1] = digit;
  return label;
}

WindowHandle create(int x1, int y1, int x2, int y2, const Colours& c) {
  return WindowHandle(window_create(x1, y1, x2, y2, c.foreground, c.background, c.style));
}

void set_colours(Window w, const Colours& c) { window_set_colours(w, c.foreground, c.background, c.style); }

// ---- messages ---------------------------------------------------------

// A text on the message row and the key prompt below it; waits for a key
// typed from now on and blanks both rows again.
void show_message(const std::string& message) {
  message_line(0, 0, MESSAGE_ROW);
  message_text_line(message, MESSAGE_ROW);
  message_line(TEXT_ANY_KEY, PROMPT_ROW);
  key_wait_fresh();
  message_line(0, 0, MESSAGE_ROW);
  message_line(0, 0, PROMPT_ROW);
}

// ---- the main menu ----------------------------------------------------

struct MainMenu {
  WindowHandle backdrop;
  WindowHandle menu;
};

// A choice row of the main menu: the text and a blank, dots up to column
// 44, the key label at column 46.
void write_main_choice(Window w, int row, const std::string& label_text, const std::string& key) {
  window_write(w, 0, row, label_text + " ");
  int dots = static_cast<int>(DOTS.size()) - static_cast<int>(label_text.size()) - 6;
  if (dots > 0) window_write(w, static_cast<int>(label_text.size()) + 1, row, DOTS, dots);
  window_write(w, 46, row, key, 4);
}

bool build_main_menu(const Families& families, MainMenu& m) {
  m.backdrop = create(2, 1, 77, 23, MENU_COLOURS);
  if (m.backdrop) m.menu = create(14, 3, 64, 21, MENU_COLOURS);
  if (m.menu == nullptr) {
    m.backdrop.reset();
    return false;
  }
  Window w = m.menu.get();
  if (families.mask & 0x7) {
    window_write(w, 21, 0, text(TEXT_COLUMN_MACHINE), 10);
    window_write(w, 33, 0, text(TEXT_COLUMN_CONTROL), 10);
  }
  for (int i = 0; i < 4; ++i) {
    const int row = 2 + 2 * i;
    window_write(w, 0, row, text(FAMILY_TEXTS, i), 20);
    if (!families.configured(i)) {
      window_write(w, 23, row, text(TEXT_NOT_SET_UP), 17);
      continue;
    }
    const std::vector<std::string>& info = families.info[static_cast<size_t>(i)];
    set_colours(w, INFO_COLOURS);
    if (i < 3) {
      window_write(w, 21, row, info[0], 8);
      window_write(w, 33, row, info[1], 8);
    } else {
      window_write(w, 25, row, info[0], 8);
    }
    set_colours(w, MENU_COLOURS);
    char label[16];
    std::snprintf(label, sizeof label, "<%d>", i + 1);
    window_write(w, 46, row, label, 4);
  }
  write_main_choice(w, 10, text(TEXT_CHOICE_SETUP), key_label('5'));
  write_main_choice(w, 12, text(TEXT_CHOICE_PROCESS), key_label('6'));
  write_main_choice(w, 14, text(TEXT_CHOICE_EXTRA), key_label('7'));
  write_main_choice(w, 16, text(TEXT_MENU_END), key_label('0'));
  write_main_choice(w, 18, text(TEXT_MENU_CHOICE), "< >");
  window_set_cursor(w, 47, 18);
  return true;
}

// ---- sub-menus --------------------------------------------------------

struct SubMenu {
  int16_t group;      // texts (group, 1..count)
  int count;
  TextRef heading;
  int16_t modules[5];  // module of choice 1..count
};

constexpr SubMenu TURNING{MACHINING_MENU_TEXTS, 4, TEXT_HEADING_TURNING, {11, 12, 13, 14}};
constexpr SubMenu MILLING{MACHINING_MENU_TEXTS, 5, TEXT_HEADING_MILLING, {21, 22, 23, 24, 25}};
constexpr SubMenu GRINDING{GRINDING_MENU_TEXTS, 3, TEXT_HEADING_GRINDING, {31, 32, 35}};
constexpr SubMenu PROCESS{PROCESS_MENU_TEXTS, 3, TEXT_HEADING_PROCESS, {12, 22, 32}};

// A row of a sub-menu: the text (cut to 50), dots from the column after it
// up to column 35 when it is shorter than 35, the key label at column 37.
void write_sub_choice(Window w, int row, std::string label_text, const std::string& key) {
  if (label_text.size() > 50) label_text.resize(50);
  window_write(w, 0, row, label_text);
  if (label_text.size() < 35) {
    window_write(w, static_cast<int>(label_text.size()), row, DOTS, 36 - static_cast<int>(label_text.size()));
  }
  window_write(w, 37, row, key, 3);
}

WindowHandle create_sub_menu(int16_t group, int count) {
  if (count > 9) return nullptr;
  const int half = (count + 5) / 2;
  WindowHandle menu = create(20, 12 - half, 60, 12 + half, MENU_COLOURS);
  Window w = menu.get();
  if (w == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    write_sub_choice(w, i, text(group, i + 1), key_label(static_cast<char>('1' + i)));
  }
  write_sub_choice(w, count + 1, text(TEXT_MENU_END), key_label('0'));
  write_sub_choice(w, count + 3, text(TEXT_MENU_CHOICE), "< >");
  window_set_cursor(w, 38, count + 3);
  return menu;
}

// The turning simulator needs its tool file: WZDIR of the turning
// configuration followed by "0WZ".
bool turning_tool_file_present() {
  std::string directory;
  if (file_read_key(FAMILIES[0].file, "WZDIR", directory, READ_BLOCK) != 1) return false;
  host::File file = host::File::open(directory + "0WZ", host::Mode::read);
  return file.is_open();
}

void show_tool_file_notice() {
  size_t longest = 0;
  for (int16_t i = 1; i <= TOOL_FILE_NOTICE_LINES; ++i) {
    longest = std::max(longest, std::strlen(language_text(TOOL_FILE_NOTICE_TEXTS, i)));
  }
  const int half = (static_cast<int>(std::min<size_t>(longest, 60)) + 10) / 2;
  {
    const WindowHandle notice = create(39 - half, 6, 39 + half, 17, NOTICE_COLOURS);
    Window w = notice.get();
    screen_cursor_type(CURSOR_HIDDEN);
    window_frame(w);
    // Text i on window row i + 2: rows 3 to 10, the last row inside the border.
    for (int i = 1; i <= TOOL_FILE_NOTICE_LINES; ++i) window_title(w, i + 2, text(TOOL_FILE_NOTICE_TEXTS, i));
    message_line(TEXT_ANY_KEY, PROMPT_ROW);
    key_wait_fresh();
  }
  message_line(0, 0, PROMPT_ROW);
  screen_cursor_type(CURSOR_UNDERLINE);
}

void show_main_menu(const MainMenu& m) {
  window_show(m.backdrop.get());
  window_show(m.menu.get());
}

void run_sub_menu(const MainMenu& m, const SubMenu& sub) {
  window_hide(m.menu.get());
  window_hide(m.backdrop.get());
  WindowHandle w = create_sub_menu(sub.group, sub.count);
  if (w == nullptr) {
    message_line(TEXT_NO_WINDOW, MESSAGE_ROW);
    key_wait_fresh();
    // Back to the main menu, which must be seen again.
    message_line(0, 0, MESSAGE_ROW);
    show_main_menu(m);
    return;
  }
  message_line(sub.heading, HEADING_ROW);
  for (;;) {
    const int k = static_cast<int>(menu_key()) - '0';
    if (k == 0) break;
    if (k < 1 || k > sub.count) continue;
    const int16_t module = sub.modules[k - 1];
    if (module == MODULE_LATHE && !turning_tool_file_present()) {
      show_tool_file_notice();
      continue;
    }
    run_module(module, 0);
  }
  // The sub-menu goes before the main menu comes back.
  w.reset();
  show_main_menu(m);
}

// ---- start and end ----------------------------------------------------

int fatal_end() {
  // Teardown gives the terminal back first, so the message stays on the
  // terminal's own screen.
  module_teardown(FACS_LAUNCHER_END);
  std::fputs(FATAL_MESSAGE, stdout);
  std::fflush(stdout);
  return 0;
}

// TERM as the message shows it: printable characters only, not too long.
std::string shown_terminal_type() {
  std::string name = host::terminal_type_name().substr(0, 40);
  for (char& c : name) {
    if (c < 0x21 || c > 0x7E) c = '?';
  }
  return name;
}

// The terminal cannot show the screen: the message says why, on the
// terminal's own screen, and the launcher ends with EXIT_NO_SCREEN.
int no_screen_end() {
  const std::string message = host::terminal_type() == host::TerminalType::unset
                                  ? text(TEXT_TERMINAL_UNSET)
                                  : format_text(text(TEXT_TERMINAL_WITHOUT_CURSOR), {shown_terminal_type()});
  module_teardown(FACS_LAUNCHER_END);
  std::fputs(("\n" + host::cp437_text_to_utf8(message) + "\n").c_str(), stdout);
  std::fflush(stdout);
  return EXIT_NO_SCREEN;
}

}  // namespace

std::string Families::hardware_base() const {
  for (size_t i = 0; i < FAMILIES.size(); ++i) {
    if (configured(static_cast<int>(i))) return info[i][static_cast<size_t>(FAMILIES[i].words - 1)];
  }
  return {};
}

Families probe_families() {
  Families f;
  for (size_t i = 0; i < FAMILIES.size(); ++i) {
    std::vector<std::string> words;
    int n = file_read_words(FAMILIES[i].file, "INFO", words, FAMILIES[i].words, READ_BLOCK);
    if (n == FAMILIES[i].words) {
      f.mask |= 1u << i;
      f.info[i] = std::move(words);
    }
  }
  return f;
}

std::optional<int> parse_return_code(const char* argument) {
  if (argument == nullptr || argument[0] == '\0' || static_cast<unsigned char>(argument[0]) == 0x7F) {
    return std::nullopt;
  }
  const char* p = argument;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return std::nullopt;
  long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT16_MAX) return std::nullopt;  // no module hands over such a code
  }
  // What follows the digits is ignored, as the C library's conversion does.
  if (negative || value == 0) return std::nullopt;
  return static_cast<int>(value);
}

TextRef return_code_message(int code) {
  if (code > 99) return {LARGE_RETURN_CODE_TEXTS, static_cast<int16_t>(code - 100)};
  return {RETURN_CODE_TEXTS, static_cast<int16_t>(code)};
}

int run(int argc, char** argv, bool use_terminal) {
  startup_set_profile({.terminal = use_terminal});
  // Which families are configured, and the launcher's own configuration.
  const Families families = probe_families();
  if (families.mask == 0) return fatal_end();
  const std::string hardware = families.hardware_base() + ".khw";
  if (module_startup(FAC_CONFIG, MODULE_LAUNCHER, 0, hardware, std::nullopt) != 0) {
    return fatal_end();
  }
  // Module 0 keeps the current module at 1 and gives the key translation
  // file the extension "tkl".
  const uint16_t failed = module_startup(FACS_LAUNCHER, 0, SCREEN_DRIVER_TEXT, std::nullopt, LANGUAGE_BASE);
  if (failed == FAC_VIDEO && use_terminal && host::terminal_type() != host::TerminalType::usable) {
    return no_screen_end();
  }
  if (failed != 0) return fatal_end();

  // The message for the module that has just ended.
  bool tablet_message_shown = false;
  if (argc >= 3) {
    if (std::optional<int> code = parse_return_code(argv[2])) {
      const TextRef message = return_code_message(*code);
      show_message(text(message));
      tablet_message_shown = message == TEXT_TABLET_FAILED;
    }
  }
  if (module_startup(FAC_TABLET, 0, 0, std::nullopt, std::nullopt) != 0 && !tablet_message_shown) {
    show_message(text(TEXT_TABLET_FAILED));
  }

  MainMenu m;
  if (!build_main_menu(families, m)) return fatal_end();

  for (;;) {
    const int k = static_cast<int>(menu_key()) - '0';
    switch (k) {
      case 0:
        m.backdrop.reset();
        m.menu.reset();
        module_teardown(FACS_LAUNCHER_END);
        return 0;
      case 1:
      case 2:
      case 3:
      case 4:
        if (!families.configured(k - 1)) break;
        if (k == 1) run_sub_menu(m, TURNING);
        if (k == 2) run_sub_menu(m, MILLING);
        if (k == 3) run_sub_menu(m, GRINDING);
        if (k == 4) run_module(MODULE_TRACER, 0);
        break;
      case 5: run_module(MODULE_TUNER, 0);
      case 6: run_sub_menu(m, PROCESS); break;
      case 7: run_module(MODULE_EXTRA, 0);
      default: break;  // other keys do nothing
    }
  }
}

}  // namespace lobby
