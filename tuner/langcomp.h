// The language compiler: a language source file of text groups becomes the
// binary language file of one project.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cnc {

// Result codes; the message table gives a text for most of them.
enum LangCompResult : int {
  LC_OK = 0,
  LC_UNEXPECTED_EOF = 1,
  LC_NO_MEMORY = 2,
  LC_GROUP_TWICE = 3,
  LC_TEXT_TWICE = 4,
  LC_UNKNOWN_TOKEN = 5,
  LC_BUFSTAT_EXPECTED = 6,
  LC_TOO_FEW_ARGUMENTS = 7,
  LC_NO_BUFSTAT = 8,
  LC_NO_PROJECTS = 9,
  LC_DOUBLE_DECLARED = 10,
  LC_HEADER_ENDGROUP = 11,   // internal
  LC_NOT_IN_PROJECT = 12,    // internal
  LC_BAD_LIFE_TIME = 13,
  LC_INDEX_EXPECTED = 14,
  LC_TEXT_ENDGROUP = 15,     // internal
  LC_GROUP_INDEX_EXPECTED = 16,
  LC_SOURCE_END = 17,        // internal
  LC_GROUP_EXPECTED = 18,
  LC_WRITE_ERROR = 19,
  LC_CANNOT_OPEN_SOURCE = 20,
  LC_CANNOT_CREATE_TARGET = 21,
  LC_RENAME_ERROR = 22,
  LC_USAGE = 23,
  LC_GROUP_OUT_OF_RANGE = 24,
  LC_TEXT_OUT_OF_RANGE = 25,
};

// Compiles source (standard input when absent) into target for project
// (compared exactly with the names of the groups' project lists).
// On a non-zero result, detail (when given) receives "line: raw line" with
// the number and the text of the last physical line read, cut to
// detail_size - 1 characters as a buffer of that size would hold it; on
// success it is emptied. The target is replaced only after a complete,
// successful write, in one rename: a failed run leaves it as it was, and no
// temporary file stays behind.
int compile_language_source(std::optional<std::string_view> source, std::string_view target,
                            std::string_view project, std::string* detail, size_t detail_size);

// The printf format of the message table for code, or nullptr when the
// code has no text.
const char* language_compiler_format(int code);
// The message for code filled with name; "%s: Error %d" for codes without
// a text.
std::string language_compiler_message(int code, std::string_view name);

}  // namespace cnc
