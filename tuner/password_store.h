// The password field in the launcher's program file.
//
// LOBBY.EXE, in the installation (current) directory, holds the text
// "emucore" as a marker, right followed by a field of 64 bytes: the stored
// form of the access password (password.h) as a text of at most 63
// characters ended by a zero byte; all zero bytes mean no password. In an
// installation made on DOS the file is the old launcher program, whose data
// hold the field; an installation made here holds a file of just the marker
// and the field (password_store_blank).
//
// The field is the one after the marker; a file that holds the marker more
// than once is refused, as it would be unclear which field the launcher
// keeps. A program of this machine (an ELF file: a LOBBY.EXE that leads to
// one of the suite's programs) is refused too: the programs themselves are
// never written. A change replaces the whole file at once, its mode kept (see
// host/replace_file.h): the file holds its old field or its new one,
// whatever happens on the way, and every byte around the field stays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/language.h"

namespace tuner {

constexpr const char* PASSWORD_STORE_FILE = "LOBBY.EXE";
constexpr const char* PASSWORD_STORE_MARKER = "emucore";
constexpr size_t PASSWORD_FIELD_SIZE = 64;

enum class StoreResult {
  ok,
  missing_file,   // no LOBBY.EXE in the current directory, whatever its case
  cannot_read,    // it is there but cannot be read
  no_marker,      // it holds no marker
  marker_twice,   // it holds the marker more than once
  field_cut_short,  // the file ends inside the field
  host_program,   // it is a program of this machine (ELF), never written
  too_long,       // the text to store does not fit the field
  cannot_write,   // the new file could not be written or put in place
};

// The text of the field (empty when no password is set).
StoreResult password_store_read(std::string& stored_form);
// Writes text into the field, the rest of it zero bytes.
StoreResult password_store_write(std::string_view stored_form);

// The contents of a password file made here: the marker and an empty field.
std::string password_store_blank();

// The text that says what went wrong (group 47), naming the file, for a
// message line or standard output. {0, 0} for ok.
cnc::TextRef password_store_reason(StoreResult result);

}  // namespace tuner
