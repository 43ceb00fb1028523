// Why a file operation failed, in the few kinds the programs tell the user
// (each has a text of its own in the language files): the system's error
// numbers stay inside the host layer.
#pragma once

namespace host {

enum class ErrorReason {
  none,
  no_access,       // no permission, or the operation is not allowed
  not_found,       // no such file or directory (or a part of the path is none)
  disk_full,       // no space left, or the quota is used up
  read_only,       // a read-only file system
  too_many_files,  // too many files open
  io_error,        // the device failed
  no_memory,
  not_a_file,      // a directory, device or pipe where a file was wanted
  name_too_long,   // the name, or a chain of links, too long
  other,
};

// The kind of a system error number (0: none).
ErrorReason error_reason(int error);

}  // namespace host
