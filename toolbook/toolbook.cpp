// The tool book: start (facilities, masks, tool file), the menu loop, the
// four commands, and the end by way of the module chain.
#include "toolbook.h"
#include "toolbook_texts.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/config.h"
#include "common/fields.h"
#include "common/keyboard.h"
#include "common/messages.h"
#include "common/screen.h"
#include "common/startup.h"
#include "host/temp_files.h"

namespace toolbook {

using namespace cnc;

namespace {

// Screen rows of the message lines.
constexpr int TITLE_ROW = 2;
constexpr int HEADING_ROW = 5;
constexpr int MESSAGE_ROW = 22;
constexpr int HELP_ROW = 23;

// Where the menu screen's choice line waits for the key.
constexpr int MENU_CURSOR_COLUMN = 56;
constexpr int MENU_CURSOR_ROW = 17;

void line(TextRef text, int row) { message_line(text, row); }
void blank(int row) { message_line(0, 0, row); }

// ---- the tool file ------------------------------------------------------

struct Book {
  RecordFile* file = nullptr;
  Mask menu = nullptr;
  Mask form = nullptr;
  Mask number = nullptr;
};

bool read_tool(RecordFile* file, std::string_view key, ToolRecord& tool) {
  return tool_get(file, key, tool) == RECORD_OK;
}

// The message for a change of the file that did not go through. Each
// change stores the tool and the MAX tool together, so nothing of it is in
// the file. Another tool book (another terminal, another workstation) may
// have added or deleted the number since it was asked for.
TextRef failed_change_message(int result) {
  switch (result) {
    case RECORD_KEY_EXISTS: return TEXT_NUMBER_TAKEN;
    case RECORD_NOT_FOUND: return TEXT_NUMBER_ABSENT;
    case RECORD_BUSY: return TEXT_FILE_BUSY;
    default: return TEXT_FILE_NOT_WRITTEN;
  }
}

// ---- the masks ----------------------------------------------------------

std::string value_of(Mask mask, int field) {
  std::string v;
  mask_get_value(mask, field, v);
  return v;
}

// Both the default and the value of a field, so that an edit with reset
// and a plain display show the same.
void put_field(Mask mask, int field, std::string_view text) {
  mask_set_default(mask, field, text);
  mask_set_value(mask, field, text);
}

// The tab-order position of a field (1 when it has none).
int position_of(Mask mask, int field) {
  for (int p = 1; p <= mask_field_count(mask); ++p) {
    if (mask_tab_field(mask, p) == field) return p;
  }
  return 1;
}

// Reads a number from the start of a field's text as "%lf" does, with a
// decimal comma taken for a point (the field editor lets the user type
// either, and a German user types the comma).
std::optional<double> number_in(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  double value = 0;
  if (std::sscanf(text.c_str(), "%lf", &value) != 1) return std::nullopt;
  return value;
}

std::string format_measure(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%07.3f", value);
  return buffer;
}

// The prompt shows the key, and takes it as the default of its next edit.
void show_number(Mask number, std::string_view key) {
  put_field(number, 1, key);
  mask_show_values(number);
}

void show_tool(Mask form, const ToolRecord& tool) {
  tool_to_form(form, tool);
  mask_show_values(form);
}

void show_empty_form(Mask form) {
  clear_form(form);
  mask_show_values(form);
}

// Edits the tool-number prompt once and gives the exit key; the entered
// number is normalised into key and shown.
int ask_number(Mask number, std::string& key) {
  mask_edit(number, 1, 1);
  const int exit_key = mask_exit_key(number);
  key = value_of(number, 1);
  tool_number_key(key);
  show_number(number, key);
  return exit_key;
}

// Edits the tool form until the values are valid: true with the tool read
// from the form, false when the user leaves with Esc.
bool edit_tool(Mask form, ToolRecord& tool) {
  int start = position_of(form, FIELD_NAME);
  for (;;) {
    mask_edit(form, 1, start);
    const int exit_key = mask_exit_key(form);
    form_to_tool(form, tool);
    tool_to_form(form, tool);
    mask_show_values(form);
    if (exit_key == KEY_ESCAPE) return false;
    const ToolCheck check = tool_validate(tool);
    if (check.field == 0) return true;
    line(TextRef{TOOL_CHECK_TEXTS, static_cast<int16_t>(check.message)}, MESSAGE_ROW);
    start = position_of(form, check.field);
  }
}

// Waits for Enter (true) or Esc (false); other keys are ignored.
bool confirm() {
  for (uint16_t k = key_wait_fresh();; k = key_wait()) {
    if (k == KEY_ENTER) return true;
    if (k == KEY_ESCAPE) return false;
  }
}

// A message, the key hint "any key" under it, and a key.
void tell(TextRef message) {
  line(message, MESSAGE_ROW);
  line(TEXT_HINT_ANY_KEY, HELP_ROW);
  key_wait_fresh();
}

// Asks for the number of a tool to change or delete, until the number is
// one the user may touch and the file holds it. false on Esc.
bool ask_existing_number(Book& b, std::string& key) {
  for (;;) {
    if (ask_number(b.number, key) == KEY_ESCAPE) return false;
    std::optional<TextRef> error;
    if (number_reserved(key)) {
      error = TEXT_NUMBER_RESERVED;
    } else if (record_file_find(b.file, key) != RECORD_OK) {
      error = TEXT_NUMBER_ABSENT;
    }
    if (!error) return true;
    line(*error, MESSAGE_ROW);
    line(TEXT_HINT_CONFIRM, HELP_ROW);
  }
}

// Opens the prompt (empty) for a command with its heading.
void start_command(Book& b, TextRef heading) {
  mask_close(b.menu);
  line(heading, HEADING_ROW);
  line(TEXT_HINT_FORM, HELP_ROW);
  mask_open(b.number);
  put_field(b.number, 1, "");
  mask_show_values(b.number);
}

// The number is taken: a message about an earlier number goes, and the
// key hint of the command is back for the tool form.
void number_taken() {
  blank(MESSAGE_ROW);
  line(TEXT_HINT_FORM, HELP_ROW);
}

void end_command(Book& b) {
  mask_close(b.form);
  mask_close(b.number);
  mask_open(b.menu);
}

// ---- the commands -------------------------------------------------------

void browse(Book& b) {
  mask_close(b.menu);
  line(TEXT_HEADING_BROWSE, MESSAGE_ROW);
  std::string current = first_tool(b.file);
  line(TEXT_HINT_BROWSE, HELP_ROW);
  mask_open(b.number);
  show_number(b.number, current);
  mask_open(b.form);
  ToolRecord tool;
  if (!current.empty() && read_tool(b.file, current, tool)) {
    show_tool(b.form, tool);
  } else {
    show_empty_form(b.form);
  }

  for (;;) {
    const std::string remembered = current;
    mask_edit(b.number, 1, 1);
    blank(MESSAGE_ROW);
    int exit_key = mask_exit_key(b.number);
    std::string entered = value_of(b.number, 1);
    tool_number_key(entered);
    if (exit_key == KEY_ESCAPE) break;
    if (exit_key == KEY_ENTER && entered == remembered) exit_key = KEY_TAB;
    bool found = true;
    switch (exit_key) {
      case KEY_TAB:
      case KEY_DOWN:
        current = step_tool(b.file, current, +1);
        break;
      case KEY_BACK_TAB:
      case KEY_UP:
        current = step_tool(b.file, current, -1);
        break;
      case KEY_ENTER:
        current = entered;
        if (record_file_find(b.file, current) != RECORD_OK) {
          line(TEXT_NUMBER_ABSENT, MESSAGE_ROW);
          found = false;
        }
        break;
      default:
        break;
    }
    show_number(b.number, current);
    if (found && !current.empty() && read_tool(b.file, current, tool)) {
      show_tool(b.form, tool);
    } else {
      show_empty_form(b.form);
    }
  }
  end_command(b);
}

void add(Book& b) {
  start_command(b, TEXT_HEADING_ADD);
  std::string key;
  for (;;) {
    if (ask_number(b.number, key) == KEY_ESCAPE) return end_command(b);
    // The zero and the MAX tool are the tool book's own, even while the
    // file lacks them: a tool stored as "MAX" would be lost at once (the
    // MAX tool is recomputed after every change), and the zero tool is
    // never written here.
    if (record_file_find(b.file, key) == RECORD_OK) {
      line(TEXT_NUMBER_TAKEN, MESSAGE_ROW);
    } else if (number_reserved(key)) {
      line(TEXT_NUMBER_RESERVED, MESSAGE_ROW);
    } else {
      break;
    }
    line(TEXT_HINT_CONFIRM, HELP_ROW);
  }
  number_taken();

  // The first tool of the file (the zero tool) is the template.
  ToolRecord tool;
  std::string first;
  if (record_file_key_at(b.file, 0, first) != RECORD_OK || !read_tool(b.file, first, tool)) tool = ToolRecord{};
  tool.name.clear();
  mask_open(b.form);
  tool_to_form(b.form, tool);
  if (!edit_tool(b.form, tool)) return end_command(b);

  if (const int r = tool_store(b.file, key, tool, ToolStore::add); r != RECORD_OK) {
    tell(failed_change_message(r));
    return end_command(b);
  }
  tell(TEXT_TOOL_ADDED);
  end_command(b);
}

void change(Book& b) {
  start_command(b, TEXT_HEADING_CHANGE);
  std::string key;
  if (!ask_existing_number(b, key)) return end_command(b);
  number_taken();
  ToolRecord tool;
  mask_open(b.form);
  if (!read_tool(b.file, key, tool)) {
    tell(TEXT_NUMBER_ABSENT);
    return end_command(b);
  }
  tool_to_form(b.form, tool);
  if (!edit_tool(b.form, tool)) return end_command(b);

  line(TEXT_STORE_QUESTION, MESSAGE_ROW);
  line(TEXT_HINT_CONFIRM, HELP_ROW);
  if (!confirm()) return end_command(b);
  // One change on the disk: the old record stays until the new one is
  // complete.
  if (const int r = tool_store(b.file, key, tool, ToolStore::change); r != RECORD_OK) {
    tell(failed_change_message(r));
    return end_command(b);
  }
  tell(TEXT_TOOL_CHANGED);
  end_command(b);
}

void remove(Book& b) {
  start_command(b, TEXT_HEADING_DELETE);
  std::string key;
  if (!ask_existing_number(b, key)) return end_command(b);
  ToolRecord tool;
  mask_open(b.form);
  if (read_tool(b.file, key, tool)) {
    show_tool(b.form, tool);
  } else {
    show_empty_form(b.form);
  }
  line(TEXT_DELETE_QUESTION, MESSAGE_ROW);
  line(TEXT_HINT_CONFIRM, HELP_ROW);
  if (!confirm()) return end_command(b);
  if (const int r = tool_delete(b.file, key); r != RECORD_OK) {
    tell(failed_change_message(r));
    return end_command(b);
  }
  tell(TEXT_TOOL_DELETED);
  end_command(b);
}

// ---- start and end ------------------------------------------------------

// The error exit: the frame screen closed, then the launcher with code.
[[noreturn]] void fail(int code) {
  module_teardown(FAC_FRAME);
  run_module(MODULE_LAUNCHER, code);
}

int startup_failure_code(uint16_t bit) {
  switch (bit) {
    case FAC_CONFIG: return RC_CONFIG;
    case FAC_LANGUAGE: return RC_LANGUAGE;
    case FAC_TABLET: return RC_TABLET;
    case FAC_FRAME: return RC_START_FAILED;
    case FAC_VIDEO: return RC_VIDEO;
    case FAC_CNC_PORT:
    case FAC_KEYBOARD: return RC_DEVICE;
    default: return 0;
  }
}

}  // namespace

// ---- parts --------------------------------------------------------------

bool number_reserved(std::string_view key) { return key == TOOL_ZERO_KEY || key == TOOL_MAX_KEY; }

void tool_to_form(Mask form, const ToolRecord& tool) {
  put_field(form, FIELD_NAME, tool.name);
  put_field(form, FIELD_SECOND_LENGTH, format_measure(tool.second_length));
  put_field(form, FIELD_FIRST_LENGTH, format_measure(tool.first_length));
  put_field(form, FIELD_FIRST_DIAMETER, format_measure(2 * tool.first_radius));
  put_field(form, FIELD_SECOND_DIAMETER, format_measure(2 * tool.second_radius));
  char kind[16];
  std::snprintf(kind, sizeof kind, "%02d", tool.kind);
  put_field(form, FIELD_KIND, kind);
}

void form_to_tool(Mask form, ToolRecord& tool) {
  tool.name = value_of(form, FIELD_NAME);
  int kind = 0;
  if (std::sscanf(value_of(form, FIELD_KIND).c_str(), "%d", &kind) == 1) tool.kind = static_cast<int16_t>(kind);
  if (auto v = number_in(value_of(form, FIELD_SECOND_LENGTH))) tool.second_length = *v;
  if (auto v = number_in(value_of(form, FIELD_FIRST_LENGTH))) tool.first_length = *v;
  if (auto v = number_in(value_of(form, FIELD_FIRST_DIAMETER))) tool.first_radius = *v / 2;
  if (auto v = number_in(value_of(form, FIELD_SECOND_DIAMETER))) tool.second_radius = *v / 2;
  tool.radius_code = tool_radius_code(tool);
}

void clear_form(Mask form) {
  for (int f = 1; f <= mask_field_count(form); ++f) put_field(form, f, "");
}

std::string first_tool(RecordFile* file) {
  std::string key;
  for (int i = 0; record_file_key_at(file, i, key) == RECORD_OK; ++i) {
    if (key != TOOL_ZERO_KEY && key != TOOL_MAX_KEY) return key;
  }
  return record_file_find(file, TOOL_ZERO_KEY) == RECORD_OK ? TOOL_ZERO_KEY : "";
}

std::string step_tool(RecordFile* file, const std::string& current, int direction) {
  const int count = record_file_count(file);
  if (count == 0) return current;
  const bool found = record_file_find(file, current) == RECORD_OK;
  const int position = record_file_position();
  // Forward: the entry after the key (the insertion point when it is
  // absent); back: the entry before the key or before the insertion point.
  int i = direction > 0 ? (found ? position + 1 : position) : position - 1;
  for (int tries = 0; tries < count; ++tries) {
    i = ((i % count) + count) % count;
    std::string key;
    if (record_file_key_at(file, i, key) == RECORD_OK && key != TOOL_ZERO_KEY && key != TOOL_MAX_KEY) return key;
    i += direction > 0 ? 1 : -1;
  }
  return current;
}

void run(int argc, char** argv, bool use_terminal) {
  (void)argc;
  (void)argv;
  // The German letters end a field edit here.
  startup_set_profile({.terminal = use_terminal, .field_charset = FieldCharset::plain});
  // The tool book serves the milling machine; the CNC keyboard learns that
  // at start-up.
  set_machine_type(1);
  if (const int code = startup_failure_code(
          module_startup(FACS_ALL, MODULE_TOOLBOOK, SCREEN_DRIVER_TEXT, CONFIG_FILE, LANGUAGE_BASE))) {
    fail(code);
  }

  Book b;
  const std::string mask_dir = config_value("MASKDIR");
  for (const MaskFile& m : {MENU_MASK, FORM_MASK, NUMBER_MASK}) {
    if (mask_load(mask_dir + m.file, m.name) != 1) fail(RC_MASK);
  }
  b.menu = mask_find(MENU_MASK.name);
  b.form = mask_find(FORM_MASK.name);
  b.number = mask_find(NUMBER_MASK.name);
  if (!b.menu || !b.form || !b.number) fail(RC_MASK);
  // The tool number is typed as a number ("12" is tool 012, not 12 typed
  // over the number shown); the field still takes "MAX".
  if (FieldRecord* number = mask_field(b.number, 1)) number->holds_number = true;

  const std::string tool_dir = config_value("WZDIR");
  const std::string tool_path = tool_dir + cnc::TOOL_FILE_NAME;
  RecordFileHandle file(record_file_open(tool_path));
  if (!file) fail(RC_TOOL_FILE);
  b.file = file.get();
  // The tool file is rewritten through a temporary beside it at the end;
  // one that a stop left there goes now (one that another tool book is
  // writing stays).
  host::temp_files_remove_stale(tool_dir);

  line(TEXT_PROGRAM_TITLE, TITLE_ROW);
  mask_open(b.menu);
  int16_t next_module = 0;
  while (next_module == 0) {
    line(TEXT_MENU_HEADING, HEADING_ROW);
    blank(MESSAGE_ROW);
    blank(HELP_ROW);
    screen_set_cursor(MENU_CURSOR_COLUMN, MENU_CURSOR_ROW);
    screen_sync();
    switch (key_wait_fresh()) {
      case '1': browse(b); break;
      case '2': add(b); break;
      case '3': change(b); break;
      case '4': remove(b); break;
      case '0': next_module = MODULE_LAUNCHER; break;
      case 'f':
      case 'F': next_module = MODULE_MILLER; break;
      default: break;
    }
  }

  // No deleted records are left behind in the file.
  file.reset();
  b.file = nullptr;
  record_file_pack(tool_path);
  mask_close(b.menu);
  mask_free_all();
  module_teardown(FAC_FRAME);
  run_module(next_module, RC_NORMAL);
}

}  // namespace toolbook
