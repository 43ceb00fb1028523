// Path operations on DOS paths as plain texts.
//
// A directory part keeps its separator ("C:\NC\", "C:", "" for none); a
// name is split from its extension at its first ".". Nothing here touches
// the file system except path_current_directory and path_absolute, which
// ask for the current directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cnc {

// directory, plus "\" when the directory is not empty and ends neither in
// "\" nor ":", plus name, plus "." (unless the extension starts with ".")
// and the extension when one is given and not empty.
std::string path_make(std::string_view directory, std::string_view name,
                      std::optional<std::string_view> extension = std::nullopt);

// Splits at the last "\" or ":" (the directory keeps it) and the name at
// its first "." (the extension is what follows that dot). Each out may be
// absent (nullptr).
void path_split(std::string_view path, std::string* directory, std::string* name,
                std::string* extension);
std::string path_directory(std::string_view path);
std::string path_name(std::string_view path);
std::string path_extension(std::string_view path);
// Name and extension joined with "." when there is an extension.
std::string path_name_and_extension(std::string_view path);

// The parent of a directory ending in "\": cut after the previous "\" or
// ":" (C:\A\B\ -> C:\A\). A root (C:\ or \) and a directory ending in ":"
// stay as they are; with no earlier separator the result is empty. A path
// ending in neither loses its last component the same way.
std::string path_parent(std::string_view directory);

// The current directory of the current drive as a DOS path without a
// trailing "\" except for a root ("C:\", "C:\WORK\NC"): the drive whose
// host directory holds the current directory (the deepest one when
// several do). Empty when no drive reaches it.
std::string path_current_directory();

// The path made absolute: the current directory with "\" appended, then
// every leading "..\" goes up one level and every leading ".\" is skipped,
// a path starting "\" keeps only the drive ("C:"), and a path with ":" as
// its second character is already absolute and comes back as it is. When
// no drive reaches the current directory the path comes back unchanged.
std::string path_absolute(std::string_view path);

// Gives a path without extension the default one: when the name part
// holds a "." followed by more text, nothing changes; a trailing "." is
// removed and nothing is appended ("PROG." is PROG without extension);
// otherwise "." and the extension are appended. An empty extension
// appends nothing; a leading "." of the extension is not doubled.
void path_default_extension(std::string& path, std::string_view extension);

}  // namespace cnc
