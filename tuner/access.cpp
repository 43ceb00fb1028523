// The access state, the password check and the start page.
#include "access.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "access_texts.h"
#include "common/config.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/masks.h"
#include "common/messages.h"
#include "common/screen.h"
#include "common/startup.h"
#include "host/file.h"
#include "page.h"
#include "page_texts.h"
#include "password.h"
#include "password_store.h"
#include "soft_keys.h"

namespace tuner {

using namespace cnc;

namespace {

// Rows of the password check.
constexpr int CHECK_MESSAGE_ROW = 20;
constexpr int CHECK_PROMPT_ROW = 21;
constexpr int CHECK_HINT_ROW = 22;
constexpr int CHECK_TRIES = 3;
constexpr int BELLS = 30;
// The longest password the start page can set: its field's length, blanks
// removed. A longer input cannot be right.
constexpr size_t PASSWORD_TYPED_MAX = 34;

// The start page's mask and fields.
constexpr const char* START_MASK = "71";
constexpr int FIELD_PASSWORD = 1;
constexpr int FIELD_SWITCH = 2;

void blank(int row) { message_line(0, 0, row); }

bool start_file_allows_entry() {
  std::string value;
  return file_read_key(START_FILE, START_KEY, value, 512) == 1 && value == START_VALUE;
}

void ring_bells() {
  for (int i = 0; i < BELLS; ++i) std::fputc('\a', stdout);
  std::fflush(stdout);
}

// What a typed character may be: anything printable, blanks excepted (the
// start page removes them from a new password, so they are no part of it).
bool password_character(uint16_t key) { return key > ' ' && key <= 0xFF && key != 0x7F; }

enum class Typed { enter, escape, too_long };

// One blind input: nothing is shown, the first key clears the message row.
Typed type_password(TypedPassword& typed) {
  bool first = true;
  for (;;) {
    const uint16_t key = key_wait();
    if (first) {
      blank(CHECK_MESSAGE_ROW);
      first = false;
    }
    if (key == KEY_ENTER) return Typed::enter;
    if (key == KEY_ESCAPE || key == KEY_NONE) return Typed::escape;
    if (key == KEY_BACKSPACE) {
      typed.pop();
    } else if (password_character(key)) {
      if (typed.size() >= PASSWORD_TYPED_MAX) return Typed::too_long;
      typed.push(static_cast<char>(key));
    }
  }
}

// The password field's value and the field editor's copies of it, wiped.
void wipe_password_field(Mask mask) {
  if (FieldRecord* field = mask_field(mask, FIELD_PASSWORD)) {
    password_wipe(field->value);
    if (field->older_value) password_wipe(*field->older_value);
    if (field->last_value) password_wipe(*field->last_value);
  }
}

// A message on row 21, a second line on row 22, the hint on row 23 and a
// key.
void tell(TextRef message, TextRef detail) {
  message_line(message, 21);
  message_line(detail, 22);
  message_line(TEXT_HINT_ANY_KEY, 23);
  key_wait_fresh();
  blank(21);
  blank(22);
  blank(23);
}

// Whether to remove the password that is set, asked when field 1 was left
// empty: no keeps it.
bool confirm_removal() {
  message_line(TEXT_REMOVE_PASSWORD, 21);
  const int answer = soft_menu(45, 0x81);
  blank(21);
  return answer == 1;
}

// Step 1 of the start page: the new password into LOBBY.EXE. False when it
// could not be stored (the old one stays in force).
bool store_new_password(AccessState& state, std::string& typed) {
  std::string password;
  password.reserve(TypedPassword::CAPACITY);  // grows in place: no copy left behind
  for (char c : typed) {
    if (c != ' ') password.push_back(c);
  }
  password_wipe(typed);
  if (password.size() > PASSWORD_FORM_MAX) password.resize(PASSWORD_FORM_MAX);

  std::string form;
  if (password.empty()) {
    // Nothing typed: nothing changes, unless a password is set and the
    // user says it is to go.
    if (state.access_password.empty() || !confirm_removal()) return true;
  } else {
    form = password_store_form(password);
    password_wipe(password);
    if (form.empty()) {
      tell(TEXT_PASSWORD_NOT_STORED, TEXT_NOT_WRITTEN);
      return false;
    }
  }
  const StoreResult result = password_store_write(form);
  if (result != StoreResult::ok) {
    tell(TEXT_PASSWORD_NOT_STORED, password_store_reason(result));
    return false;
  }
  state.access_password = form;
  return true;
}

// Step 3: the open-entry switch into the start file.
void store_switch(AccessState& state, const std::string& value) {
  if (value == "0") {
    state.open_entry_allowed = 1;
    if (file_write_key(START_FILE, START_KEY, START_VALUE) != 0)
      tell(TEXT_NOT_WRITTEN, {0, 0});
  } else {
    state.open_entry_allowed = 0;
    const int error = host::file_remove(START_FILE);
    if (error != 0 && error != ENOENT) tell(TEXT_NOT_WRITTEN, {0, 0});
  }
}

}  // namespace

int read_access_state(AccessState& state) {
  state.open_entry_allowed = start_file_allows_entry() ? 1 : 0;
  std::string form;
  const StoreResult result = password_store_read(form);
  if (result != StoreResult::ok) {
    const std::string what = language_text(TEXT_PASSWORD_UNREADABLE);
    const std::string why = language_text(password_store_reason(result));
    std::printf("%s\n%s\n", what.c_str(), why.c_str());
    std::fflush(stdout);
    state.access_password.clear();
    return RC_START_FAILED;
  }
  state.access_password = std::move(form);
  return 0;
}

bool check_access_password(AccessState& state) {
  if (state.access_password.empty()) {
    state.access_granted = 1;
    return true;
  }
  state.access_granted = 0;
  message_line(TEXT_PASSWORD_PROMPT, CHECK_PROMPT_ROW);
  message_line(TEXT_PASSWORD_HINT, CHECK_HINT_ROW);
  keys_reset();
  for (int attempt = 1; attempt <= CHECK_TRIES; ++attempt) {
    bool right = false;
    {
      TypedPassword typed;
      const Typed end = type_password(typed);
      if (end == Typed::escape) break;
      right = end == Typed::enter && password_matches(state.access_password, typed.view());
    }  // the typed text is wiped here
    if (right) {
      state.access_granted = 1;
      break;
    }
    message_line(TEXT_PASSWORD_WRONG, CHECK_MESSAGE_ROW);
    if (attempt == CHECK_TRIES) {
      ring_bells();
      screen_sync();
      ring_bells();
      run_module(MODULE_LAUNCHER, RC_NORMAL);
    }
  }
  blank(CHECK_MESSAGE_ROW);
  blank(CHECK_PROMPT_ROW);
  blank(CHECK_HINT_ROW);
  return state.access_granted == 1;
}

void run_start_page(AccessState& state, std::string_view mask_directory) {
  Mask mask = page_mask(START_MASK, mask_directory);
  if (!mask) return;
  mask_open(mask);
  std::vector<std::string> values{"", state.open_entry_allowed ? "0" : "1"};
  int start = FIELD_PASSWORD;
  for (;;) {
    const bool entered = page_edit(mask, values, 2, start, TEXT_PAGE_HELP) == 1;
    wipe_password_field(mask);
    if (!entered) break;
    // The switch is checked before anything is written, so that a refused
    // switch and an Esc after it leave everything as it was.
    const std::string& switch_value = values[FIELD_SWITCH - 1];
    if (switch_value != "0" && switch_value != "1") {
      message_line(TEXT_VALUE_REFUSED, PAGE_MESSAGE_ROW);
      message_line(TEXT_HINT_CORRECT, PAGE_HINT_ROW);
      const uint16_t key = key_wait_fresh();
      blank(PAGE_MESSAGE_ROW);
      blank(PAGE_HINT_ROW);
      if (key == KEY_ESCAPE) break;
      start = FIELD_SWITCH;
      continue;
    }
    if (!store_new_password(state, values[FIELD_PASSWORD - 1])) {
      start = FIELD_PASSWORD;
      continue;
    }
    store_switch(state, switch_value);
    break;
  }
  password_wipe(values[FIELD_PASSWORD - 1]);
  wipe_password_field(mask);
  mask_close(mask);
}

}  // namespace tuner
