// Reads arbitrary bytes as a name typed into the file selection (code page
// 437) and works on it with every path operation, checking what must
// always hold:
//  - the parts of path_split put together give the path again, and
//    path_make of directory and name gives it back;
//  - path_parent gives a prefix of its directory; path_default_extension
//    keeps the path, drops a trailing "." or appends the extension;
//  - with C: and D: mapped, no DOS path leads above the drive it is on,
//    and a relative one never above the current directory when that is
//    the root of C: (the confined installation), when looked up on the
//    disk.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/paths.h"
#include "fuzz_check.h"
#include "host/dospath.h"

namespace {

// The installation: the current directory, as C: (so it is the root a
// relative path may not leave); D: a directory inside it. Paths are only
// looked up there, nothing is written.
const std::string& installation() {
  static const std::string& dir = *new std::string(std::filesystem::canonical(".").string());
  return dir;
}

bool within(const std::string& host, const std::string& root) {
  return host == root || host.compare(0, root.size() + 1, root + "/") == 0;
}

// A host path that never climbs: no ".." component anywhere.
bool climbs(const std::string& host) {
  return host == ".." || host.starts_with("../") || host.find("/../") != std::string::npos ||
         host.ends_with("/..");
}

void check_text_operations(const std::string& typed) {
  std::string dir, name, ext;
  cnc::path_split(typed, &dir, &name, &ext);
  FUZZ_CHECK(typed.starts_with(dir));
  const std::string rest = typed.substr(dir.size());
  FUZZ_CHECK(rest == name || rest == name + "." + ext);
  FUZZ_CHECK(cnc::path_make(dir, rest) == typed);
  FUZZ_CHECK(cnc::path_directory(typed) == dir);
  const std::string parent = cnc::path_parent(dir);
  FUZZ_CHECK(dir.starts_with(parent));
  std::string with_ext = typed;
  cnc::path_default_extension(with_ext, "NC");
  FUZZ_CHECK(with_ext == typed || with_ext + "." == typed || with_ext == typed + ".NC");
}

void check_confinement(const std::string& typed) {
  const std::string& root = installation();
  // As the dialog joins it to the directory of its pattern.
  const std::string joined = cnc::path_make("programm\\fraes\\", typed);
  for (const std::string& dos : {typed, joined}) {
    for (bool on_disk : {false, true}) {
      const std::string host = on_disk ? host::host_path(dos) : host::host_path_lexical(dos);
      if (host.empty()) {
        // Only an unmapped drive has no host path.
        FUZZ_CHECK(dos.size() >= 2 && dos[1] == ':' && !host::drive_mapped(dos[0]));
        continue;
      }
      if (host[0] == '/') {
        FUZZ_CHECK(within(host, root));
        FUZZ_CHECK(!climbs(host));
      } else if (on_disk) {
        FUZZ_CHECK(!climbs(host));  // the current directory is the root of C:
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string& root = installation();
  host::drive_unmap_all();
  host::drive_map('C', root);
  host::drive_map('D', root + "/d");
  std::string typed(reinterpret_cast<const char*>(data), size);
  // A typed name holds no NUL: the field stops there.
  typed = typed.substr(0, typed.find('\0'));
  check_text_operations(typed);
  check_confinement(typed);
  return 0;
}
