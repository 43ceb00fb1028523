/*
 * Lists a host directory in the manner of DOS find-first and find-next. FindSearch::first reads
 * the whole directory, filters it by pattern and attributes and keeps the hits in entries_; next
 * only hands them out by pos_, so later changes on disk do not show until first runs again.
 * Attributes, size and packed time come from stat when the list is built.
 */
#include "host/find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "host/dosname.h"
#include "host/dospath.h"

namespace host {
namespace {

// Splits at the last dot, so "A.B.C" gives "A.B" and "C". "README" and "README." both give an
// empty extension, which is why "*.*" also finds names without one.
void split_name(std::string_view name, std::string_view& base, std::string_view& ext) {
  if (name == "." || name == "..") {
    base = name;
    ext = {};
    return;
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    base = name;
    ext = {};
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
}

// One part (base or extension) of a DOS match. A name part that fits the
// DOS width is compared over that width, blank-padded, with the pattern cut
// to it as DOS did; a longer host name is compared over its whole length.
bool match_part(std::string_view pattern, std::string_view name, size_t dos_width) {
  size_t width = name.size() <= dos_width ? dos_width : std::max(name.size(), pattern.size());
  for (size_t i = 0; i < width; ++i) {
    char p = i < pattern.size() ? pattern[i] : ' ';
    if (p == '*') return true;  // the rest of the part is "?"
    char n = i < name.size() ? name[i] : ' ';
    // "?" also accepts the blank padding: "A?" matches "A".
    if (p == '?') continue;
    if (cp437_upper(p) != cp437_upper(n)) return false;
  }
  return true;
}

// Uses local time and clamps to 1980..2107, because the packed year has seven bits (1980 + 127).
uint16_t pack_date_of(time_t t, uint16_t& packed_time) {
  struct tm tm;
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    packed_time = 0;
    return dos_pack_date(1980, 1, 1);
  }
  if (year > 2107) {
    packed_time = dos_pack_time(23, 59, 58);
    return dos_pack_date(2107, 12, 31);
  }
  packed_time = dos_pack_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
  return dos_pack_date(year, tm.tm_mon + 1, tm.tm_mday);
}

bool entry_of(const std::string& dir, const std::string& name, FindEntry& out) {
  struct stat st;
  std::string path = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
  // stat follows links, so a link is listed with its target's type, size and time.
  if (stat(path.c_str(), &st) != 0) return false;  // a dangling link, or gone
  out.name = name;
  out.attrib = 0;
  if (S_ISDIR(st.st_mode)) {
    out.attrib |= ATTR_DIRECTORY;
  } else if (S_ISREG(st.st_mode)) {
    out.attrib |= ATTR_ARCHIVE;
  } else {
    out.attrib |= ATTR_SYSTEM;  // devices, sockets, pipes
  }
  if (name.size() > 1 && name[0] == '.' && name != "..") out.attrib |= ATTR_HIDDEN;
  if (!(st.st_mode & S_IWUSR)) out.attrib |= ATTR_READONLY;
  out.date = pack_date_of(st.st_mtime, out.time);
  // Larger sizes are clamped; a plain cast would turn exactly 4 GiB into 0.
  out.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return true;
}

}  // namespace

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  split_name(pattern, pb, pe);
  split_name(name, nb, ne);
  return match_part(pb, nb, 8) && match_part(pe, ne, 3);
}

// Does no range check, so callers clamp first. 1995-06-15 packs as 15 << 9 | 6 << 5 | 15 = 0x1ECF.
uint16_t dos_pack_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are stored in units of two, so an odd second is rounded down.
uint16_t dos_pack_time(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

int FindSearch::first(std::string_view pattern, uint8_t attrib, FindEntry& entry) {
  entries_.clear();
  pos_ = 0;
  // The separator stays with the directory part: "C:*.TXT" splits into "C:" and "*.TXT".
  size_t sep = pattern.find_last_of("\\/:");
  std::string_view dir_part = sep == std::string_view::npos ? std::string_view() : pattern.substr(0, sep + 1);
  std::string_view name_pattern = sep == std::string_view::npos ? pattern : pattern.substr(sep + 1);
  std::string dir = dir_part.empty() ? std::string(".") : host_path(dir_part);
  // host_path gives an empty string for an unmapped drive.
  if (dir.empty()) return DOS_PATH_NOT_FOUND;
  DIR* d = opendir(dir.c_str());
  if (!d) return DOS_PATH_NOT_FOUND;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  // Byte order, but "." and ".." first, where DOS had them.
  const std::vector<DosName> listed = dos_names(std::move(names));
  // The root directory of a drive has no "." and ".." on DOS.
  bool at_root = is_drive_root(dir_part.empty() ? std::string_view(".") : dir_part);
  const uint8_t special = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
  for (const DosName& n : listed) {
    if ((n.host == "." || n.host == "..") && at_root) continue;
    if (!dos_wildcard_match(name_pattern, n.form)) continue;
    FindEntry fe;
    if (!entry_of(dir, n.host, fe)) continue;
    // Hidden, system and directory entries appear only when attrib asks for each such bit they
    // carry; plain files always pass, even when directories are requested.
    if ((fe.attrib & special) & ~attrib) continue;
    fe.dos_name = n.dos;
    fe.short_name = n.short_name;
    fe.alias = n.alias;
    entries_.push_back(std::move(fe));
  }
  if (entries_.empty()) return DOS_NO_MORE_FILES;
  return next(entry);
}

// At the end entry is left untouched, and further calls give the same code.
int FindSearch::next(FindEntry& entry) {
  if (pos_ >= entries_.size()) return DOS_NO_MORE_FILES;
  entry = entries_[pos_++];
  return 0;
}

}  // namespace host
