// What the file layer's parts share: a host path's directory, syncing a
// directory after a rename, and a file's stamp from its status.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/file.h"

namespace host {

// The directory part of a host path ("." for a bare name, "/" at the root).
std::string directory_of(const std::string& path);

// Has the directory's entries (a rename into it) reach the disk.
void sync_directory(const std::string& directory);

FileStamp stamp_of(const struct stat& st);

}  // namespace host
