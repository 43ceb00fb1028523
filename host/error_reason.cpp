/*
 * Folds errno values into the few reasons of ErrorReason. Zero gives none, and a value without a
 * case gives other, so no input goes unanswered. ENOTDIR counts as not_found: part of the path is
 * no directory.
 */
#include "host/error_reason.h"

#include <cerrno>

namespace host {

ErrorReason error_reason(int error) {
  switch (error) {
    case 0: return ErrorReason::none;
    case EACCES:
    case EPERM: return ErrorReason::no_access;
    case ENOENT:
    case ENOTDIR: return ErrorReason::not_found;
    case ENOSPC:
    case EDQUOT: return ErrorReason::disk_full;
    case EROFS: return ErrorReason::read_only;
    case EMFILE:
    case ENFILE: return ErrorReason::too_many_files;
    case EIO: return ErrorReason::io_error;
    case ENOMEM: return ErrorReason::no_memory;
    case EISDIR:
    case ENODEV:
    case ENXIO: return ErrorReason::not_a_file;
    case ENAMETOOLONG:
    case ELOOP: return ErrorReason::name_too_long;
    default: return ErrorReason::other;
  }
}

}  // namespace host
