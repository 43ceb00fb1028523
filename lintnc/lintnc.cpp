// The program converter: start-up, screen, menu, file selection, dialogs.
#include "lintnc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/fields.h"
#include "common/filesel.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "host/video.h"
#include "nctools/convert.h"
#include "nctools/format.h"
#include "nctools/syntax.h"
#include "nctools/tool_startup.h"

namespace lintnc {

using namespace cnc;
using nc::start_tool;
using nc::ToolStart;

namespace {

constexpr int COLUMNS = SCREEN_COLUMNS;
// Inside a framed window of the full width.
constexpr int INNER = COLUMNS - 2;
constexpr int BODY_ROWS = 4;
// The log windows reach the terminal at most this often while converting
// (and whenever the program waits for a key).
constexpr auto PRESENT_INTERVAL = std::chrono::milliseconds(50);

std::string text(int16_t index) {
  const char* t = language_text(TEXTS, index);
  return t ? t : "";
}

// Writes the text centred in row y between the frame columns, after
// blanking the row; a text too long for it is cut.
void write_centred(Window w, int y, std::string_view t) {
  window_write(w, 1, y, "", INNER);
  const std::string_view shown = t.substr(0, INNER);
  window_write(w, 1 + (INNER - static_cast<int>(shown.size())) / 2, y, shown);
}

// A separator across a framed window: ╠═…═╣.
void write_separator(Window w, int y) {
  window_write(w, 0, y, "\xCC" + std::string(INNER, '\xCD') + "\xB9");
}

std::string counter_text(int count) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%4d ", count);
  return buffer;
}

// The rows a log window shows: the last lines logged, the newest at the
// bottom. They are kept here while converting and drawn into the window
// only when the screen is about to be seen (the terminal is sent the screen,
// a dialog or message waits for a key): most lines of a long conversion
// scroll away unseen, and drawing each of them would cost the conversion
// most of its time.
class LogRows {
 public:
  void add(std::string_view line) {
    rows_[next_].assign(line.substr(0, COLUMNS));
    next_ = (next_ + 1) % BODY_ROWS;
    changed_ = true;
  }
  // Writes the rows into the window, as scrolling it line by line would
  // have left it, when any changed since the last time.
  void draw(Window body) {
    if (!changed_) return;
    for (int i = 0; i < BODY_ROWS; ++i) window_write(body, 0, i, rows_[(next_ + i) % BODY_ROWS], COLUMNS);
    changed_ = false;
  }
  // Blank rows, as an empty window has.
  void clear() {
    for (std::string& row : rows_) row.clear();
    next_ = 0;
    changed_ = false;
  }

 private:
  std::string rows_[BODY_ROWS];
  int next_ = 0;  // the row the next line goes into; the oldest row shown
  bool changed_ = false;
};

// One side of the conversion: its header and log window, and its name.
struct Side {
  int16_t title;   // text of the header and of the file selection
  int header_row;  // row of the header; the log follows below it
  int path_change;
  std::string name;
  WindowHandle header;
  WindowHandle body;
  LogRows log;
  int counter = -1;  // the written-line counter to show, -1 when shown
};

class Converter : public nc::ConvertOps {
 public:
  Converter() {
    source_ = Side{TEXT_SOURCE, 3, 1, {}, nullptr, nullptr, {}, -1};
    target_ = Side{TEXT_TARGET, 19, 0, {}, nullptr, nullptr, {}, -1};
  }

  void start() {
    title_.reset(window_create(0, 0, COLUMNS - 1, 2, 7, 1, 0));
    window_title(title_.get(), 0, "Z E B");
    window_title(title_.get(), 1, text(TEXT_TITLE));
    window_set_colours(title_.get(), 15, 1, 0);
    std::string extension;
    pattern_ = config_value("PROGRAMMWAHLPFAD") +
               (config_get("PROGRAMMWAHLEXT", extension) && !extension.empty() ? extension : std::string("*.*"));
    default_extension_ = config_value("DEFAULTEXTENSION");
    work_.reset(window_create(0, 8, COLUMNS - 1, 18, 7, 1, 0));
    window_frame(work_.get());
  }

  void loop() {
    for (;;) {
      switch (show_menu()) {
        case KEY_SOURCE: select(source_); break;
        case KEY_TARGET: select(target_); break;
        case KEY_CONT: convert(); break;
        case KEY_ESC: return;
      }
    }
  }

  // ---- what the conversion shows and asks ----

  void show_source_line(std::string_view line) override { log(source_, line); }
  void show_target_line(std::string_view line) override { log(target_, line); }
  void show_source_counter(int count) override { source_.counter = count; }
  void show_target_counter(int count) override { target_.counter = count; }

  int confirm_overflow(std::string_view unformatted, std::string_view formatted) override {
    draw_logs();
    if (!overflow_) {
      overflow_ = dialog_window(text(TEXT_OVERFLOW_TITLE), text(TEXT_OVERFLOW_CONT));
    } else {
      window_show(overflow_.get());
    }
    write_centred(overflow_.get(), 2, format_text(text(TEXT_OVERFLOW), {unformatted, formatted}));
    return answer(overflow_.get());
  }

  int confirm_unknown_address(uint8_t letter) override {
    const char c = static_cast<char>(letter);
    return ask_leave_out(format_text(text(TEXT_UNKNOWN), {std::string_view(&c, 1)}));
  }

  // Text where an address word was expected is left out as a word of an
  // unknown address is: the same dialog, its own question.
  int confirm_text_word(std::string_view word) override {
    constexpr size_t SHOWN = 40;  // longer words are cut, so the question fits its row
    return ask_leave_out(format_text(text(TEXT_TEXT_WORD), {word.substr(0, SHOWN)}));
  }

  // An existing target is replaced only when the user says so.
  int confirm_replace(std::string_view target) override {
    return cnc::message_box(format_text(text(TEXT_REPLACE), {path_name_and_extension(target)}));
  }

  void message_box(std::string_view t) override {
    draw_logs();
    cnc::message_box(t);
  }

 private:
  int show_menu() {
    Window menu = menu_.get();
    if (!menu) {
      menu_.reset(window_create(0, 8, COLUMNS - 1, 18, 7, 1, 0));
      menu = menu_.get();
      window_frame(menu);
      write_centred(menu, 1, text(TEXT_MENU_TITLE));
      window_write(menu, 28, 3, "1 - ");
      window_write(menu, 32, 3, text(TEXT_MENU_SOURCE));
      window_write(menu, 28, 4, "2 - ");
      window_write(menu, 32, 4, text(TEXT_MENU_TARGET));
      window_write(menu, 25, 6, "CONT - ");
      window_write(menu, 32, 6, text(TEXT_MENU_CONVERT));
      window_write(menu, 25, 7, "ESC  - ");
      window_write(menu, 32, 7, text(TEXT_MENU_LEAVE));
      write_separator(menu, 8);
      write_centred(menu, 9, text(TEXT_KEY_PROMPT));
    } else {
      window_show(menu);
    }
    screen_cursor_type(CURSOR_HIDDEN);
    uint16_t key;
    do {
      key = key_wait();
    } while (key != KEY_SOURCE && key != KEY_TARGET && key != KEY_CONT && key != KEY_ESC);
    window_hide(menu);
    return key;
  }

  void draw_header(Side& side, bool with_name) {
    Window header = side.header.get();
    window_write(header, 0, 0, std::string(COLUMNS, '\xCD'));
    if (!with_name) return;
    std::string title = " " + text(side.title) + " : " + path_name_and_extension(side.name) + " ";
    title.resize(std::max<size_t>(title.size(), 47), '\xCD');
    window_write(header, 33, 0, title, 47);
    window_write(header, 2, 0, " " + text(TEXT_LINE) + ": ");
  }

  void select(Side& side) {
    std::string chosen;
    const int result = file_select(chosen, text(side.title), text(TEXT_SELECT_PROMPT), pattern_, nullptr,
                                   default_extension_, side.path_change);
    if (result == 1 && !chosen.empty()) {
      side.name = chosen;
      if (!side.header) side.header.reset(window_create(0, side.header_row, COLUMNS - 1, side.header_row, 15, 0, 0));
      draw_header(side, true);
      if (!side.body) {
        side.body.reset(
            window_create(0, side.header_row + 1, COLUMNS - 1, side.header_row + BODY_ROWS, 7, 0, 0));
      }
    } else {
      // The name stays; the header shows only its rule.
      if (side.header) draw_header(side, false);
    }
  }

  void convert() {
    if (source_.name.empty() || target_.name.empty()) {
      cnc::message_box(text(TEXT_NO_FILES));
      return;
    }
    if (source_.name == target_.name) {
      cnc::message_box(text(TEXT_SAME_FILES));
      return;
    }
    last_present_ = std::chrono::steady_clock::now();
    const uint16_t result = nc::convert_program(source_.name, target_.name, *this);
    // The same file under another name (the conversion said so), or an
    // existing target the user keeps: nothing happened, both names stay and
    // another target can be chosen.
    if (result == nc::CONVERT_SAME_FILE || result == nc::CONVERT_NOT_REPLACED) return;
    // The conversion itself reports how it ended (done, stopped, failed);
    // a source that does not open or a target that cannot be made are said
    // here.
    if (result == nc::CONVERT_NO_SOURCE) cnc::message_box(text(TEXT_READ_FAILED));
    if (result == nc::CONVERT_NO_TARGET) cnc::message_box(text(TEXT_NO_TARGET));
    for (Side* side : {&source_, &target_}) {
      side->log.clear();
      side->counter = -1;
      for (int i = 0; i < BODY_ROWS; ++i) window_delete_line(side->body.get(), 0);
      side->name.clear();
      draw_header(*side, false);
      window_write(side->header.get(), 2, 0, " " + text(TEXT_LINE) + ": ");
      window_write(side->header.get(), 10, 0, counter_text(0));
    }
  }

  // A log line: it goes into the bottom row of the side's log, the rows
  // above move up.
  void log(Side& side, std::string_view line) {
    side.log.add(line);
    // The screen reaches the terminal when the program waits for a key;
    // during a long conversion also now and then, never for every line.
    if ((++logged_ & 255) == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_present_ >= PRESENT_INTERVAL) {
        draw_logs();
        host::video_present();
        last_present_ = now;
      }
    }
  }

  // Draws what the logs and counters hold now into their windows.
  void draw_logs() {
    for (Side* side : {&source_, &target_}) {
      side->log.draw(side->body.get());
      if (side->counter >= 0) {
        window_write(side->header.get(), 10, 0, counter_text(side->counter));
        side->counter = -1;
      }
    }
  }

  // The dialog for a word that is left out or stops the conversion, with
  // the question in its row 2.
  int ask_leave_out(const std::string& question) {
    draw_logs();
    if (!unknown_) {
      unknown_ = dialog_window("", text(TEXT_UNKNOWN_CONT));
    } else {
      window_show(unknown_.get());
    }
    write_centred(unknown_.get(), 2, question);
    return answer(unknown_.get());
  }

  WindowHandle dialog_window(const std::string& title, const std::string& cont_text) {
    WindowHandle dialog(window_create(0, 8, COLUMNS - 1, 18, 7, 1, 0));
    Window w = dialog.get();
    window_frame(w);
    if (!title.empty()) write_centred(w, 1, title);
    write_separator(w, 3);
    window_write(w, 24, 5, "CONT  = ");
    window_write(w, 32, 5, cont_text);
    window_write(w, 24, 6, "ESC   = ");
    window_write(w, 32, 6, text(TEXT_STOP));
    write_separator(w, 8);
    write_centred(w, 9, text(TEXT_KEY_PROMPT));
    return dialog;
  }

  int answer(Window w) {
    uint16_t key;
    do {
      key = key_wait();
    } while (key != KEY_CONT && key != KEY_ESC);
    window_hide(w);
    last_present_ = std::chrono::steady_clock::now();
    return key == KEY_CONT ? 1 : 0;
  }

  Side source_, target_;
  // The windows go with the converter, before the launcher is started.
  WindowHandle title_, work_, menu_, overflow_, unknown_;
  std::string pattern_, default_extension_;
  unsigned logged_ = 0;
  std::chrono::steady_clock::time_point last_present_{};
};

// The definitions are read before the screen is taken over: the syntax
// compiler prints its errors on standard output, which must not write over
// the screen. Neither result stops the program; memory running out does.
void read_definitions() {
  if (nc::load_format_definition(config_value("FORMATPFAD")) == nc::FORMAT_NO_MEMORY) {
    std::fputs(nc::FORMAT_NO_MEMORY_MESSAGE, stderr);
    std::exit(1);
  }
  std::string syntax;
  if (config_get("SYNTAXPFAD", syntax)) nc::load_syntax_definition(syntax);
  std::fflush(stdout);
}

}  // namespace

void run(int argc, char** argv, bool use_terminal) {
  ToolStart tool{MODULE_TURNING, MODULE_MILLING, LANGUAGE_BASE, {}, read_definitions};
  tool.profile.terminal = use_terminal;
  // The German letters end a field edit here; file names keep their case.
  tool.profile.field_charset = FieldCharset::plain;
  tool.profile.file_select_style = FileSelectStyle::keep_case;
  start_tool(argc, argv, tool);
  {
    Converter converter;
    converter.start();
    converter.loop();
  }
  run_module(MODULE_LAUNCHER, RC_NORMAL);
}

}  // namespace lintnc
