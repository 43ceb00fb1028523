// Whole-file replacement: a new version of a file is written beside it and
// takes the old one's place in one step, so that the file holds either its
// complete old contents or its complete new ones, whatever happens on the
// way.
#pragma once

#include <string>
#include <string_view>

#include "host/file.h"

namespace host {

// Writes a whole new version of a file so that the old contents stay in
// place until the new ones are complete on the disk: the data goes to a
// temporary file beside the target, which is flushed, synced and renamed
// over the target; the directory is synced after the rename. Dropping the
// object without commit() removes the temporary file, and so does a signal
// that ends the process before the commit. The temporary file is held under
// an exclusive record lock from its creation to the commit or the abort, so
// that a program starting meanwhile knows it is being written and leaves it
// alone (temp_files_remove_stale).
//
// The target is what the name leads to:
//  - a symbolic link is followed, and stays a link, when it is the user's
//    own or the superuser's, or its owner owns the file it leads to; a link
//    that another user made to a file that user does not own is refused
//    (EACCES), and so is a chain of more than 40 links (ELOOP);
//  - a device (character or block) is written in place: there is no old
//    contents to keep, and a replacement would turn it into a plain file;
//  - a pipe, a socket or anything else that is not a plain file (nor a
//    directory, which the rename cannot replace: commit() fails) is
//    refused (EINVAL), so is_open() is false; so is a commit when such a
//    thing has taken the file's place meanwhile.
// A new file gets mode 0666 less the umask; a plain file rewritten keeps
// its permission bits (not set-user-id or set-group-id), and its owner and
// group where they may be set; when the group cannot be kept, the
// permissions are no more than the umask lets a new file have.
class ReplaceFile {
 public:
  explicit ReplaceFile(std::string_view target_dos_path);
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  bool is_open() const { return file_.is_open(); }
  int error() const { return error_ ? error_ : file_.error(); }
  File& file() { return file_; }
  // Makes the new contents the file's. 0 done, else an errno value; on
  // failure the target keeps its old contents and the temporary is removed.
  int commit();
  // Removes the temporary file; the target stays as it was.
  void abort();
  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temp_; }
  // True when the target is a device, written in place.
  bool in_place() const { return device_; }

 private:
  void open_temporary();
  void open_device();
  int commit_device();

  std::string target_;  // host path
  std::string temp_;    // host path
  int temp_slot_ = -1;  // removed by a signal that ends the process (temp_files.h)
  int temp_lock_ = -1;  // holds the temporary's lock until the commit or abort
  File file_;
  int error_ = 0;
  bool done_ = false;
  bool device_ = false;
};

}  // namespace host
