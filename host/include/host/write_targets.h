// Files that a program writes where they are instead of replacing them:
// devices, FIFOs and the process's standard output; and what a path names
// before it is written.
#pragma once

#include <string>
#include <string_view>

#include "host/file.h"

namespace host {

// What a DOS path names, symbolic links followed.
enum class PathKind {
  missing,      // nothing there (also a link that leads nowhere)
  regular,      // a plain file
  directory,
  special,      // a device, FIFO or socket
  unreachable,  // cannot be looked at: a looping link, no permission on a
                // directory of the path, a file where a directory should be
};

struct PathInfo {
  PathKind kind = PathKind::missing;
  int error = 0;    // the errno for missing and unreachable
  FileStamp stamp;  // which file it is, when there is one
};

PathInfo path_info(std::string_view dos_path);

// Opens a device or FIFO (by host path) for writing without truncating it.
// A FIFO that no program reads fails at once (ENXIO) instead of waiting for
// a reader; once open, writes wait as usual.
File open_special_for_writing(const std::string& host_path);

// The process's standard output as a file of its own (closing it leaves
// standard output open).
File standard_output();

}  // namespace host
