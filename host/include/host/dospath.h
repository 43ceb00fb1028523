// DOS paths on this machine.
//
// The suite's data files name each other with DOS paths ("C:\CNC\FNC.KNF",
// "MASK\WZDEF.MSK"). Every file operation turns such a path into a host path
// here: backslashes become slashes, a drive letter becomes the host directory
// mapped to it (no drive, or C:, is this machine's own file system), "." and
// ".." are resolved, a name ending in "." loses the dot (DOS read "PROG." as
// PROG without extension), and each component that does not exist as spelled is
// looked up without regard to letter case, so an installation copied from a
// DOS machine runs unchanged.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The host path for a DOS path. Existing components are found whatever
// their letter case; when two names differ only in case the one that sorts
// first (byte order) is taken. Components that do not exist keep the
// spelling given, so a new file gets the name as the program spells it.
// A drive letter that is not mapped gives the empty string.
std::string host_path(std::string_view dos_path);

// The same path without touching the file system: separators, drive and
// "."/".." only.
std::string host_path_lexical(std::string_view dos_path);

// Whether a DOS directory path names the root directory of a drive
// (C:\, D:, \, D:\SUB\..), where DOS listed no "." and "..".
// A relative path is a root when it leads to the host directory of a
// drive (or to "/").
bool is_drive_root(std::string_view dos_directory);

// Maps drive letter A..Z to a host directory. C: is the root of this
// machine's file system unless it is mapped elsewhere.
void drive_map(char letter, std::string host_directory);
void drive_unmap_all();
bool drive_mapped(char letter);
// The drive a host path lies on: the mapped drive whose directory holds
// it, else C (this machine's own file system).
char drive_of_host_path(const std::string& host_path);

// The entry of a host directory named name, found as spelled or else
// ignoring case (the smallest in byte order when several differ only in
// case). Empty when there is none.
std::string find_in_directory(const std::string& host_directory, std::string_view name);

// ASCII-only case folding, as DOS compared names.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace host
