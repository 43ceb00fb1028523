/*
 * Turns errno values of failed disk operations into critical errors and lets one installed handler
 * decide on a retry. Errors without a counterpart here never reach the handler, and neither does
 * anything while none is installed.
 */
#include "host/critical_error.h"

#include <cerrno>

#include "host/dospath.h"

namespace host {
namespace {

CriticalErrorHandler g_handler = nullptr;

int code_of(int error, Access access) {
  switch (error) {
    case EROFS: return CRITICAL_WRITE_PROTECTED;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return CRITICAL_NOT_READY;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return CRITICAL_DISK_FULL;
    // The only error whose code depends on the direction of the access.
    case EIO: return access == Access::read ? CRITICAL_READ_FAULT : CRITICAL_WRITE_FAULT;
    default: return -1;
  }
}

}  // namespace

CriticalErrorHandler set_critical_error_handler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

bool critical_error_of(int error, Access access, const std::string& path, CriticalError& out) {
  const int code = code_of(error, access);
  if (code < 0) return false;
  out = CriticalError{};
  out.device = ErrorDevice::disk;
  // Drives count from 0, so 'C' gives 2.
  out.drive = drive_of_host_path(path) - 'A';
  out.code = code;
  out.may_ignore = false;
  return true;
}

// True asks the caller to repeat the operation; any other answer counts as a failure.
bool critical_error_retry(int error, Access access, const std::string& path) {
  if (!g_handler) return false;
  CriticalError e;
  if (!critical_error_of(error, access, path, e)) return false;
  return g_handler(e) == ANSWER_RETRY;
}

}  // namespace host
