// Temporary files that must not outlive the process: the hidden files an
// atomic replace writes before it renames them over their target. When the
// process is ended by a signal (Ctrl+C, kill, a closed terminal) the ones
// still open are removed on the way out; the signal then ends the process
// as it would have.
//
// They are named ".<name of the target>.XXXXXX" beside their target (six
// letters and digits), and each is held under an exclusive record lock
// while it is written. One that is left over after all (the machine lost
// power, the process was killed outright) is recognised by that naming and
// by a lock that can be taken: no program is writing it any more.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Remembers a temporary file by host path; a slot number, or -1 when there
// is no room (the file is then left to its owner alone). A directory is
// removed as well when it is empty.
int temp_file_register(const char* host_path);
// Forgets it again (after it was renamed or removed).
void temp_file_unregister(int slot);
// Removes every registered temporary file now (safe in a signal handler).
void temp_files_remove_all();

// The mkostemp pattern of a temporary beside a target (host paths).
std::string temp_file_pattern(const std::string& target_host_path);
// Whether a file name (without directory) is of that naming.
bool is_temp_file_name(std::string_view name);

// Takes the lock that marks a temporary as being written: on a descriptor
// of its own (returned; closing the file's descriptor leaves the lock in
// place), after checking that the name still names this file: a program
// starting just then may have taken the new file for a stale one and
// removed it before the lock was there. -1 then (errno ENOENT), and the
// caller makes another one. Where the file system keeps no locks the
// descriptor comes without one.
int temp_file_hold(int fd, const std::string& host_path);
// Lets the lock go (after the rename or the removal). The lock lasts until
// the file's own descriptor is closed as well.
void temp_file_release(int lock_fd);

// Removes the left-over temporaries in a directory (DOS path): files of
// that naming whose lock can be taken now. One that another program holds,
// here or on another workstation, is being written and stays; so does one
// that cannot be opened to try (another user's). Never judges by age or by
// process: the writer may run on another machine. The number removed.
int temp_files_remove_stale(std::string_view dos_directory);

}  // namespace host
