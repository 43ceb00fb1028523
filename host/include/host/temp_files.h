// Temporary files that must not outlive the process: the hidden files an
// atomic replace writes before it renames them over their target. When the
// process is ended by a signal (Ctrl+C, kill, a closed terminal) the ones
// still open are removed on the way out; the signal then ends the process
// as it would have.
#pragma once

namespace host {

// Remembers a temporary file by host path; a slot number, or -1 when there
// is no room (the file is then left to its owner alone). A directory is
// removed as well when it is empty.
int temp_file_register(const char* host_path);
// Forgets it again (after it was renamed or removed).
void temp_file_unregister(int slot);
// Removes every registered temporary file now (safe in a signal handler).
void temp_files_remove_all();

}  // namespace host
