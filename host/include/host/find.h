// Directory listing with the rules of DOS find-first/find-next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// DOS file attribute bits.
constexpr uint8_t ATTR_READONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// DOS error numbers that a search reports.
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_PATH_NOT_FOUND = 3;
constexpr int DOS_NO_MORE_FILES = 18;

struct FindEntry {
  std::string name;  // as on the host
  // The code page 437 name a DOS path uses for it (it leads back to this
  // entry), and the 8.3 name DOS would list (that name, or an alias when
  // it does not fit or no such name exists); see dosname.h.
  std::string dos_name;
  std::string short_name;
  bool alias = false;  // short_name is an alias
  uint8_t attrib = 0;
  uint16_t time = 0;  // packed DOS time: hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // packed DOS date: (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;
};

// Whether name matches a DOS wildcard pattern (both code page 437). Both
// are split into a base and an extension at the last dot and blank-padded
// (to 8 and 3, or longer for names that do not fit 8.3); "*" fills the rest
// of its part with "?", text after "*" in the same part is ignored, and "?"
// also matches padding. So "*.*" matches every name, "*" and "*." only
// names without extension. Letter case is ignored (A..Z and the letters
// code page 437 has in both cases).
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

uint16_t dos_pack_date(int year, int month, int day);
uint16_t dos_pack_time(int hours, int minutes, int seconds);

// One search. first() takes a sorted snapshot of the directory, so later
// changes do not disturb the listing. The pattern is matched against the
// code page 437 form of each host name (its whole length); names that no
// DOS path can spell (holding "\" or ":", or ending in ".") are not listed.
class FindSearch {
 public:
  // pattern: a DOS path whose last component may hold wildcards.
  // attrib: the extra kinds of entry wanted (ATTR_DIRECTORY, ATTR_HIDDEN,
  // ATTR_SYSTEM); plain files always match. Result: 0 found (entry
  // filled), else a DOS error number.
  int first(std::string_view pattern, uint8_t attrib, FindEntry& entry);
  int next(FindEntry& entry);

 private:
  std::vector<FindEntry> entries_;
  size_t pos_ = 0;
};

}  // namespace host
