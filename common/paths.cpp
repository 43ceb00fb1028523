// Path operations on DOS paths as plain texts.
#include "common/paths.h"

#include <string>

#include "host/dospath.h"

namespace cnc {
namespace {

bool is_separator(char c) { return c == '\\' || c == ':'; }

size_t last_separator(std::string_view path) { return path.find_last_of("\\:"); }

// A root directory: "\" or "X:\".
bool is_root(std::string_view directory) {
  return directory == "\\" || (directory.size() == 3 && directory[1] == ':' && directory[2] == '\\');
}

}  // namespace

// Adds a backslash only where the directory does not already end in a separator, so "C:" and "A"
// give "C:A", still relative to the drive. An empty directory gives the bare name.
std::string path_make(std::string_view directory, std::string_view name,
                      std::optional<std::string_view> extension) {
  std::string out(directory);
  if (!out.empty() && !is_separator(out.back())) out += '\\';
  out += name;
  if (extension && !extension->empty()) {
    if (extension->front() != '.') out += '.';
    out += *extension;
  }
  return out;
}

// The directory keeps its final separator and the extension loses its dot. The name ends at the
// first dot, so "C:\A.B.C" gives "C:\", "A" and "B.C". A null output is skipped.
void path_split(std::string_view path, std::string* directory, std::string* name,
                std::string* extension) {
  size_t sep = last_separator(path);
  std::string_view dir = sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
  std::string_view rest = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = rest.find('.');
  std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  if (directory) directory->assign(dir);
  if (name) name->assign(base);
  if (extension) extension->assign(ext);
}

std::string path_directory(std::string_view path) {
  std::string d;
  path_split(path, &d, nullptr, nullptr);
  return d;
}

std::string path_name(std::string_view path) {
  std::string n;
  path_split(path, nullptr, &n, nullptr);
  return n;
}

std::string path_extension(std::string_view path) {
  std::string e;
  path_split(path, nullptr, nullptr, &e);
  return e;
}

std::string path_name_and_extension(std::string_view path) {
  std::string n, e;
  path_split(path, nullptr, &n, &e);
  // A lone final dot is lost here: "A." comes back as "A".
  if (!e.empty()) n += "." + e;
  return n;
}

// The result keeps its final separator: "C:\A\B\" gives "C:\A\", and "C:A" gives "C:". Roots, bare
// drives and the empty path come back unchanged, so going up repeatedly stops there.
std::string path_parent(std::string_view directory) {
  if (directory.empty() || directory.back() == ':' || is_root(directory)) return std::string(directory);
  // Without this cut the search below would find the closing backslash and return the directory
  // itself.
  std::string_view body = directory.back() == '\\' ? directory.substr(0, directory.size() - 1) : directory;
  size_t sep = last_separator(body);
  if (sep == std::string_view::npos) return {};
  return std::string(body.substr(0, sep + 1));
}

std::string path_current_directory() { return host::current_dos_directory(); }

std::string path_absolute(std::string_view path) {
  // Also taken for "C:A", which stays relative to its drive.
  if (path.size() >= 2 && path[1] == ':') return std::string(path);
  std::string current = path_current_directory();
  if (current.empty()) return std::string(path);
  if (current.back() != '\\') current += '\\';
  // A path from the root lacks only the drive, the first two characters of the current directory.
  if (!path.empty() && path.front() == '\\') return current.substr(0, 2) + std::string(path);
  // "..\" goes up, ".\" stays; only as whole components, so a name that
  // begins with a dot keeps its characters.
  for (;;) {
    if (path == ".." || path.starts_with("..\\")) {
      // The parent still ends in a backslash, so the final join needs none. From "C:\A\B\",
      // "..\..\X" passes "C:\A\" and "C:\" and ends as "C:\X".
      current = path_parent(current);
      path.remove_prefix(path.size() >= 3 ? 3 : 2);
    } else if (path == "." || path.starts_with(".\\")) {
      path.remove_prefix(path.size() >= 2 ? 2 : 1);
    } else {
      break;
    }
  }
  return current + std::string(path);
}

void path_default_extension(std::string& path, std::string_view extension) {
  size_t sep = last_separator(path);
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = path.rfind('.');
  // A dot before the name belongs to a directory: "C:\A.B\C" still gets the default.
  if (dot != std::string::npos && dot >= start) {
    if (dot + 1 < path.size()) return;  // it has an extension
    // "." and ".." are directory names, not a name with a dot.
    std::string_view name = std::string_view(path).substr(start);
    if (name != "." && name != "..") {
      // A final dot asks for no extension: "A." becomes "A" and the default is not added.
      path.erase(dot);
      return;
    }
  }
  if (extension.empty()) return;
  if (extension.front() != '.') path += '.';
  path += extension;
}

}  // namespace cnc
