#include "host/dospath.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <vector>

#include "host/dosname.h"

namespace host {
namespace {

std::array<std::string, 26> g_drives;  // empty: not mapped

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The host directory of a drive letter (upper case): its mapping, "/" for
// an unmapped C:, empty for any other unmapped drive.
std::string drive_directory(char d) {
  const std::string& mapped = g_drives[d - 'A'];
  if (!mapped.empty()) return mapped;
  return d == 'C' ? std::string("/") : std::string();
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool inside(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

// A host path as the file system sees it: absolute, with every link
// followed as far as the path exists, the rest of it as it is spelled.
std::string canonical_path(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  const std::filesystem::path p = std::filesystem::weakly_canonical(absolute, error);
  return error ? std::string() : p.string();
}

// Which drive holds a host path, and where that drive's root lies: the
// drive whose directory, seen by the file system as the path is, holds it
// (the deepest one when several do; C: among equals, then A, B, D ...).
// Without such a drive, letter is 0 and root is empty.
struct Whereabouts {
  std::string here;  // the path, canonical
  std::string root;
  char letter = 0;
};

Whereabouts whereabouts_of(const std::string& path) {
  Whereabouts w;
  w.here = canonical_path(path);
  if (w.here.empty()) return w;
  for (char letter : std::string_view("CABDEFGHIJKLMNOPQRSTUVWXYZ")) {
    const std::string dir = drive_directory(letter);
    if (dir.empty()) continue;
    const std::string root = canonical_path(dir);
    if (root.empty() || !inside(w.here, root)) continue;
    if (w.letter == 0 || root.size() > w.root.size()) {
      w.letter = letter;
      w.root = root;
    }
  }
  return w;
}

// Where the current directory lies. Without a drive that holds it, the
// root its ".." stop at is the current directory itself.
Whereabouts whereabouts() {
  Whereabouts w = whereabouts_of(".");
  if (w.letter == 0) w.root = w.here;
  return w;
}

// How many levels a relative path may climb: the depth of the current
// directory below the root its ".." stop at.
size_t levels_above_here() {
  const Whereabouts w = whereabouts();
  if (w.here.empty()) return 0;
  size_t levels = 0;
  for (size_t i = w.root == "/" ? 0 : w.root.size(); i < w.here.size(); ++i) {
    if (w.here[i] == '/' && i + 1 < w.here.size()) ++levels;
  }
  return levels;
}

// Splits a DOS path into its root (host directory or "" for relative) and
// its normalised components (code page 437). With bounded, the ".." of a
// relative path stop where the current directory's drive ends.
bool split(std::string_view dos, std::string& root, std::vector<std::string>& parts, bool bounded) {
  root.clear();
  parts.clear();
  if (dos.size() >= 2 && dos[1] == ':' && is_drive_letter(dos[0])) {
    root = drive_directory(upper(dos[0]));
    if (root.empty()) return false;
    dos.remove_prefix(2);
    // "C:NAME" (drive-relative) is taken from the drive's root as well:
    // the host keeps no current directory per drive.
  } else if (!dos.empty() && (dos[0] == '\\' || dos[0] == '/')) {
    root = drive_directory('C');
  }
  const bool absolute = !root.empty();
  size_t ups = 0;                 // leading ".." of a relative path
  size_t most_ups = SIZE_MAX;     // known once a ".." has to be kept
  size_t i = 0;
  while (i <= dos.size()) {
    size_t j = i;
    while (j < dos.size() && dos[j] != '\\' && dos[j] != '/') ++j;
    std::string_view part = dos.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        if (bounded && most_ups == SIZE_MAX) most_ups = levels_above_here();
        if (ups < most_ups) {
          parts.emplace_back("..");
          ++ups;
        }
      }
    } else {
      // "PROG." is the name PROG with an empty extension, as DOS read it.
      size_t keep = part.find_last_not_of('.');
      if (keep != std::string_view::npos) part = part.substr(0, keep + 1);
      parts.emplace_back(part);
    }
    i = j + 1;
  }
  return true;
}

std::string join(const std::string& base, const std::string& part) {
  if (base.empty()) return part;
  if (base.back() == '/') return base + part;
  return base + "/" + part;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(d);
  return names;
}

bool has_high_bytes(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The entry of dir that a code page 437 name stands for, empty when none:
// first by its host spelling and byte for byte (one look each), then over
// the directory's names (letter case, aliases).
std::string entry_for(const std::string& dir, const std::string& name) {
  const std::string spelled = host_name_of(name);
  if (exists(join(dir, spelled))) return spelled;
  if (has_high_bytes(name) && exists(join(dir, name))) return name;
  return resolve_dos_name(names_in(dir), name);
}

}  // namespace

std::string find_in_directory(const std::string& host_directory, std::string_view name) {
  const std::string found = entry_for(host_directory, std::string(name));
  return found.empty() ? std::string() : join(host_directory, found);
}

std::string host_path_lexical(std::string_view dos_path) {
  std::string root;
  std::vector<std::string> parts;
  if (!split(dos_path, root, parts, false)) return {};
  std::string out = root;
  for (const auto& p : parts) out = join(out, host_name_of(p));
  if (out.empty()) out = ".";
  return out;
}

std::string host_path(std::string_view dos_path) {
  std::string root;
  std::vector<std::string> parts;
  if (!split(dos_path, root, parts, true)) return {};
  std::string out = root;
  bool resolving = true;  // once a component is missing, the rest cannot exist
  for (const auto& p : parts) {
    if (p == "..") {
      out = join(out, p);
      continue;
    }
    std::string found = resolving ? entry_for(out, p) : std::string();
    if (found.empty()) {
      resolving = false;
      found = host_name_of(p);
    }
    out = join(out, found);
  }
  if (out.empty()) out = ".";
  return out;
}

bool is_drive_root(std::string_view dos_directory) {
  std::string root;
  std::vector<std::string> parts;
  if (!split(dos_directory, root, parts, true)) return false;
  if (!root.empty()) return parts.empty();
  // Relative: on the current directory's drive, whose root is where the
  // ".." of a relative path stop (another drive's directory met on the way
  // is just a directory here).
  const std::string here = real_path(host_path(dos_directory));
  if (here.empty()) return false;
  return here == "/" || here == whereabouts().root;
}

std::string current_dos_directory() {
  const Whereabouts w = whereabouts();
  if (w.letter == 0) return {};
  std::string out = std::string(1, w.letter) + ":";
  std::string dir = w.root;
  const std::string rest = w.here.substr(w.root == "/" ? 0 : w.root.size());
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == '/') {
      ++i;
      continue;
    }
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    const std::string component = rest.substr(i, j - i);
    // The name a DOS path uses for it in its directory: its code page 437
    // form when that leads back to it, else what the directory's names
    // give it.
    bool exact = true;
    std::string dos = cp437_name_of(component, exact);
    if (!exact || !nameable(component) || entry_for(dir, dos) != component) {
      dos.clear();
      for (const DosName& d : dos_names(names_in(dir))) {
        if (d.host == component) dos = d.dos;
      }
    }
    if (dos.empty()) return {};  // a directory no DOS path can name
    out += "\\" + dos;
    dir = join(dir, component);
    i = j;
  }
  if (out.size() == 2) out += "\\";
  return out;
}

void drive_map(char letter, std::string host_directory) {
  if (!is_drive_letter(letter)) return;
  if (!host_directory.empty() && host_directory[0] != '/') {
    // Relative to the current directory, which is fixed here.
    const std::string here = real_path(".");
    if (!here.empty()) host_directory = join(here, host_directory);
  }
  std::string normal = std::filesystem::path(host_directory).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  g_drives[upper(letter) - 'A'] = std::move(normal);
}

void drive_unmap_all() {
  for (auto& d : g_drives) d.clear();
}

bool drive_mapped(char letter) {
  if (!is_drive_letter(letter)) return false;
  char d = upper(letter);
  return d == 'C' || !g_drives[d - 'A'].empty();
}

char drive_of_host_path(const std::string& path) {
  const char letter = whereabouts_of(path).letter;
  return letter != 0 ? letter : 'C';
}

}  // namespace host
