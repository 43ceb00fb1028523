// Critical errors: a disk error the user can do something about (a full
// disk, a drive that is not ready, a write-protected medium, a failing
// device) is put to the program's handler, which asks the user whether to
// retry the operation or let it fail. Without a handler the operation fails
// at once, as before.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class ErrorDevice { disk, character, other };

// Error codes, numbered as the system's critical-error codes; disk_full is
// this host's own (a full disk was no critical error on DOS).
enum CriticalCode : int {
  CRITICAL_WRITE_PROTECTED = 0,
  CRITICAL_NOT_READY = 2,
  CRITICAL_WRITE_FAULT = 10,
  CRITICAL_READ_FAULT = 11,
  CRITICAL_GENERAL_FAILURE = 12,
  CRITICAL_DISK_FULL = 13,
};

// Answers, as the system took them.
inline constexpr int ANSWER_IGNORE = 0;
inline constexpr int ANSWER_RETRY = 1;
inline constexpr int ANSWER_FAIL = 3;

struct CriticalError {
  ErrorDevice device = ErrorDevice::disk;
  int drive = 0;            // disk: 0 = A
  uint16_t attributes = 0;  // character device: attribute bits 8, 4, 2, 1
  int code = 0;             // see CriticalCode
  bool may_ignore = true, may_retry = true, may_fail = true;
};

using CriticalErrorHandler = int (*)(const CriticalError&);

// Installs a handler; the one installed before is returned, to be put back.
CriticalErrorHandler set_critical_error_handler(CriticalErrorHandler handler);

// What an operation was doing when it failed.
enum class Access { read, write, open };

// The critical error a failed system call stands for, when it is one:
// false for errors the program reports itself (no such file, no access ...).
bool critical_error_of(int error, Access access, const std::string& host_path, CriticalError& out);

// Used by the file layer after a failed call: puts the error to the handler
// when it is a critical one. True when the user asked to retry. Ignoring is
// not offered: the data would be lost while the program went on as if it
// had been written.
bool critical_error_retry(int error, Access access, const std::string& host_path);

}  // namespace host
