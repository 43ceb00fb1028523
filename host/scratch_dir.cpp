/*
 * Makes a private temporary directory, builds paths inside it and deletes it with its plain files
 * on destruction, reassignment or the next make. A non-empty path_ marks ownership, and cleanup
 * goes by it. The path is also put in the table of temp_files.cpp, whose signal handler removes
 * the directory if it is empty.
 */
#include "host/scratch_dir.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "io_call.h"
#include "host/temp_files.h"

namespace host {
namespace {

std::string temporary_place() {
  const char* given = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the result is never empty and make() may call back() on
  // it.
  return given && *given ? given : "/tmp";
}

}  // namespace

ScratchDir::~ScratchDir() { remove(); }

// The exchange leaves other.path_ empty for certain, so its destructor deletes nothing.
ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, {})), parent_(std::move(other.parent_)),
      slot_(std::exchange(other.slot_, -1)), error_(other.error_) {}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    parent_ = std::move(other.parent_);
    slot_ = std::exchange(other.slot_, -1);
    error_ = other.error_;
  }
  return *this;
}

bool ScratchDir::make(std::string_view prefix) {
  remove();
  error_ = 0;
  parent_ = temporary_place();
  std::string name = parent_;
  if (name.back() != '/') name += '/';
  name.append(prefix);
  name += ".XXXXXX";
  // mkdtemp overwrites the six X in place, so it needs a writable, terminated copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkdtemp makes it with mode 0700 under a name it chose at random.
  if (::mkdtemp(buffer.data()) == nullptr) {
    error_ = errno;
    return false;
  }
  path_ = buffer.data();
  slot_ = temp_file_register(path_.c_str());
  return true;
}

void ScratchDir::remove() {
  if (path_.empty()) return;
  if (DIR* d = ::opendir(path_.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      ::unlink(file(e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(path_.c_str());
  // Comes after the rmdir, so a signal before it still finds the path; slot -1 is ignored.
  temp_file_unregister(slot_);
  slot_ = -1;
  path_.clear();
}

std::string ScratchDir::file(std::string_view name) const {
  std::string p = path_;
  p += '/';
  p.append(name);
  return p;
}

int ScratchDir::remove_file(std::string_view name) const {
  if (const int error = planned_fault(FaultOp::remove, EACCES)) return error;
  if (path_.empty()) return ENOENT;
  return ::unlink(file(name).c_str()) == 0 ? 0 : errno;
}

}  // namespace host
