// POSIX record locks on a descriptor, for the host layer's own use (File's
// locks, the locks that mark temporary files as being written).
//
// The locks are open file description locks (F_OFD_SETLK): fcntl byte-range
// locks like the classic ones, and like them passed on to the file server on
// network file systems (NFS, SMB), which flock is not everywhere. Unlike
// the classic ones they belong to the open file description, not to the
// process, so closing some other descriptor of the same file in the process
// does not silently drop them, and two openings of one file inside one
// process exclude each other as two programs do. On a kernel that lacks
// them (before Linux 3.15) the classic per-process locks are taken instead.
#pragma once

namespace host {

// Locks the whole file for reading (exclusive false) or writing, waiting
// up to wait_ms for a conflicting lock to go. 0 done, EAGAIN when it was
// still held, ENOLCK when the file system keeps no locks, else the errno.
int lock_descriptor(int fd, bool exclusive, int wait_ms);
// Releases what lock_descriptor took.
void unlock_descriptor(int fd);

}  // namespace host
