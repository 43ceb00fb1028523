// DOS paths on this machine.
//
// The suite's data files name each other with DOS paths ("C:\CNC\FNC.KNF",
// "MASK\WZDEF.MSK"). Every file operation turns such a path into a host path
// here: backslashes become slashes, a drive letter becomes the host directory
// mapped to it (no drive, or C:, is this machine's own file system unless
// the installation maps C: elsewhere), "." and ".." are resolved and never
// climb above the root of a drive, a name ending in "." loses the dot (DOS
// read "PROG." as PROG without extension), the code page 437 names become
// the host's UTF-8 names (see dosname.h), and each component that does not
// exist as spelled is looked up without regard to letter case, so an
// installation copied from a DOS machine runs unchanged.
//
// A relative path starts in the current directory, and its ".." stop at the
// root of the drive that holds the current directory; when no drive holds
// it, they stop at the current directory itself, which then stands for the
// root of a drive of its own.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The host path for a DOS path. Existing components are found as
// resolve_dos_name (dosname.h) finds them: by their characters, byte for
// byte, whatever their letter case (when two names differ only in case the
// one that sorts first, byte order, is taken), or by their alias.
// Components that do not exist keep the spelling given, so a new file gets
// the name as the program spells it (in UTF-8). A drive letter that is not
// mapped gives the empty string.
std::string host_path(std::string_view dos_path);

// The same path without touching the file system: separators, drive,
// "."/".." and the host spelling of the names only; ".." of a relative path
// are kept however far they lead.
std::string host_path_lexical(std::string_view dos_path);

// Whether a DOS directory path names the root directory of a drive
// (C:\, D:, \, D:\SUB\..), where DOS listed no "." and "..".
// A relative path is a root when it leads to where its ".." stop: the
// root of the current directory's drive (or "/").
bool is_drive_root(std::string_view dos_directory);

// Maps drive letter A..Z to a host directory (a relative one is taken from
// the current directory now). C: is the root of this machine's file system
// unless it is mapped elsewhere; every other drive is unusable until it is
// mapped.
void drive_map(char letter, std::string host_directory);
void drive_unmap_all();
bool drive_mapped(char letter);
// The drive a host path lies on: the drive whose host directory holds it,
// both seen by the file system, symbolic links followed as far as the path
// exists (a relative path from the current directory); the deepest one when
// several do, C: among equals, then A, B, D ... Else C (this machine's own
// file system). The same answer current_dos_directory gives.
char drive_of_host_path(const std::string& host_path);

// The current directory as a DOS path without a trailing "\" except for
// a root ("C:\", "D:\NC\SUB"): on the drive that holds it (as
// drive_of_host_path finds it), each name the one a DOS path uses for it.
// Empty when no drive holds it.
std::string current_dos_directory();

// The entry of a host directory that the code page 437 name stands for
// (see host_path), as a path in that directory. Empty when there is none.
std::string find_in_directory(const std::string& host_directory, std::string_view name);

}  // namespace host
