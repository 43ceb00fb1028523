// The access password of the setup program, the open-entry switch and the
// start page that sets both.
//
// Changes to an installation are protected by one password. Its stored
// form (password.h) lives in the launcher's program file LOBBY.EXE
// (password_store.h); the start file start.knf says whether the program
// may be used without the password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tuner {

// What this run of the setup program may do, and what it knows of the
// stored password.
struct AccessState {
  int16_t access_granted = 0;      // 1: changes are allowed in this run
  int16_t open_entry_allowed = 0;  // 1: the program may be used without the password
  std::string access_password;     // stored form of the password; empty: none set
};

// The start file, and the key and value that allow open entry.
constexpr const char* START_FILE = "start.knf";
constexpr const char* START_KEY = "51";
constexpr const char* START_VALUE = "\x7f";

// Reads the access state when a machine family is configured:
// open_entry_allowed from the start file, the stored password from
// LOBBY.EXE. 0 done; 101 (cnc::RC_START_FAILED) when LOBBY.EXE is missing, holds
// no marker, holds it more than once, or its field is cut short by the end
// of the file — the reason then goes to standard output, as the screen is
// not open yet. access_granted is left as it was.
int read_access_state(AccessState& state);

// The access password check on the message rows 20 to 22. True, and
// access_granted 1, when no password is set or the right one was typed;
// false, and access_granted 0, after Esc. After the third wrong try the
// program ends (bells, then run_module(1, 0)) and this does not return.
bool check_access_password(AccessState& state);

// The start page (mask "71" from mask_directory): a new password and the
// open-entry switch.
void run_start_page(AccessState& state, std::string_view mask_directory);

}  // namespace tuner
