// The drive check and the path check of the setup program's pages.
//
// Drives on this host: no drive letter, or C:, is always usable; A: and B:
// (floppy drives once) are usable when the installation names them in its
// host settings and their directory exists; D: and above when a test file
// can be made (and is removed again) in their directory; a drive that is no
// letter never is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tuner {

// Whether the drive of a path (a letter and a colon at its start, either
// case) can be used.
bool drive_usable(std::string_view path);

// The name of the test file for drive D: and above: the drive, ":\",
// 0x7F and ".tmp".
std::string drive_test_file(char drive);

// A directory path as the pages keep it: blanks removed; after a leading
// drive a backslash; a backslash at the end. Empty stays empty.
std::string path_normalise(std::string_view path);

// The first prefixes of a normalised path at its backslashes ("A\B\" gives
// "A" and "A\B"; "C:\A\" gives "C:" and "C:\A"), at most max of them.
std::vector<std::string> path_prefixes(std::string_view path, size_t max = 8);

enum class PathCheck {
  valid,    // the path may be saved (maybe after making its directory)
  correct,  // the drive cannot be used: 44/1 is on row 22, edit the field again
  leave,    // the user did not want the directory, or it could not be made
};

// The path check of a page's directory field: normalises path in place;
// an empty path is valid. A drive that cannot be used shows 44/1 with the
// drive. A path that is a bare drive or an existing directory is valid;
// for any other the user is asked (44/2 with the path, 44/3) whether to
// make it: Enter makes every missing prefix in order (40/12 with 2/1 and a
// key when one cannot be made), Esc does not.
PathCheck path_check(std::string& path);

}  // namespace tuner
