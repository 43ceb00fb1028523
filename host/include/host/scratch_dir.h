// A private directory for scratch files that no one but this process has a
// use for (the program buffer's line store): made in the system's place for
// temporary files ($TMPDIR, else /tmp) under a name no other directory has,
// with mode 0700, so another user can neither read nor replace nor plant
// anything in it, and whatever the current directory allows. It goes, with
// what is still in it, when its owner drops it, and when a signal ends the
// process (see temp_files.h). Files in it are named and opened by host path.
#pragma once

#include <string>
#include <string_view>

namespace host {

class ScratchDir {
 public:
  ScratchDir() = default;
  // Removes the directory.
  ~ScratchDir();
  ScratchDir(ScratchDir&& other) noexcept;
  ScratchDir& operator=(ScratchDir&& other) noexcept;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Makes a new directory whose name begins with prefix (an old one of this
  // object is removed first). False when it cannot be made: error() holds
  // the errno and parent() the place it was to go.
  bool make(std::string_view prefix);
  // Removes the files still in it and the directory.
  void remove();

  bool is_made() const { return !path_.empty(); }
  // Host path of the directory (empty when none is made).
  const std::string& path() const { return path_; }
  // Where directories are made: $TMPDIR when set, else /tmp.
  const std::string& parent() const { return parent_; }
  // Host path of a file in the directory.
  std::string file(std::string_view name) const;
  // Removes a file of the directory: 0 done, else an errno value.
  int remove_file(std::string_view name) const;
  int error() const { return error_; }

 private:
  std::string path_;
  std::string parent_;
  int slot_ = -1;  // removed by a signal that ends the process
  int error_ = 0;
};

}  // namespace host
