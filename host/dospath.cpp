#include "host/dospath.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <vector>

namespace host {
namespace {

std::array<std::string, 26> g_drives;  // empty: not mapped

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits a DOS path into its root (host directory or "" for relative) and
// its normalised components.
bool split(std::string_view dos, std::string& root, std::vector<std::string>& parts) {
  root.clear();
  parts.clear();
  if (dos.size() >= 2 && dos[1] == ':' && is_drive_letter(dos[0])) {
    char d = upper(dos[0]);
    dos.remove_prefix(2);
    const std::string& mapped = g_drives[d - 'A'];
    if (!mapped.empty()) {
      root = mapped;
    } else if (d == 'C') {
      root = "/";
    } else {
      return false;
    }
    // "C:NAME" (drive-relative) is taken from the drive's root as well:
    // the host keeps no current directory per drive.
  } else if (!dos.empty() && (dos[0] == '\\' || dos[0] == '/')) {
    root = g_drives['C' - 'A'].empty() ? "/" : g_drives['C' - 'A'];
  }
  bool absolute = !root.empty();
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
        parts.emplace_back("..");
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

// The directory entry of dir that equals name ignoring case; the smallest
// in byte order when there are several. Empty when there is none.
std::string find_ignoring_case(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (equal_ignoring_case(n, name) && (best.empty() || n < best)) best = n;
  }
  closedir(d);
  return best;
}

}  // namespace

std::string find_in_directory(const std::string& host_directory, std::string_view name) {
  std::string exact = join(host_directory, std::string(name));
  if (exists(exact)) return exact;
  std::string found = find_ignoring_case(host_directory, std::string(name));
  return found.empty() ? std::string() : join(host_directory, found);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string host_path_lexical(std::string_view dos_path) {
  std::string root;
  std::vector<std::string> parts;
  if (!split(dos_path, root, parts)) return {};
  std::string out = root;
  for (const auto& p : parts) out = join(out, p);
  if (out.empty()) out = ".";
  return out;
}

std::string host_path(std::string_view dos_path) {
  std::string root;
  std::vector<std::string> parts;
  if (!split(dos_path, root, parts)) return {};
  std::string out = root;
  bool resolving = true;  // once a component is missing, the rest cannot exist
  for (const auto& p : parts) {
    std::string candidate = join(out, p);
    if (resolving && p != ".." && !exists(candidate)) {
      std::string found = find_ignoring_case(out, p);
      if (found.empty()) {
        resolving = false;
      } else {
        candidate = join(out, found);
      }
    }
    out = std::move(candidate);
  }
  if (out.empty()) out = ".";
  return out;
}

bool is_drive_root(std::string_view dos_directory) {
  std::string root;
  std::vector<std::string> parts;
  if (!split(dos_directory, root, parts)) return false;
  if (!root.empty()) return parts.empty();
  // Relative: compare where it leads with the drives' directories.
  auto real = [](const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
  };
  std::string here = real(host_path(dos_directory));
  if (here.empty()) return false;
  if (here == "/") return true;
  for (const auto& d : g_drives) {
    if (!d.empty() && real(d) == here) return true;
  }
  return false;
}

void drive_map(char letter, std::string host_directory) {
  if (!is_drive_letter(letter)) return;
  g_drives[upper(letter) - 'A'] = std::move(host_directory);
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
  // The longest mapped directory that holds the path names its drive.
  char best = 'C';
  size_t best_length = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string& d = g_drives[i];
    if (d.empty() || d.size() <= best_length) continue;
    const bool inside = path.compare(0, d.size(), d) == 0 &&
                        (path.size() == d.size() || path[d.size()] == '/' || d.back() == '/');
    if (inside) {
      best = static_cast<char>('A' + i);
      best_length = d.size();
    }
  }
  return best;
}

}  // namespace host
