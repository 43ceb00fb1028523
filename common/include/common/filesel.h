// The file selection dialog and the directory listing below it.
//
// The dialog shows the directory pattern, a page of ten entries of the
// listing with date, time and size, and a one-line name field. The user
// pages through the listing, enters subdirectories and the parent, edits
// the pattern (Tab), changes the sort order (Shift-Right, Shift-Left),
// switches between the listing and a typed name (Shift-Tab), and chooses
// with Enter or leaves with Esc. Texts come from group 103 of the language
// file: 1 the pattern label, 3 the name label, 4..6 the column labels, 7 the
// key line (2 is the exam tagger's prompt).
//
// The listing shows each entry by the 8.3 name DOS would list for it (in
// code page 437, see host/dosname.h): its name when that fits, else a short
// alias in the manner of the long-name DOS systems ("LONGPR~1.NC"), which
// fits the name column and the name field and can be typed. Whatever is
// chosen from the listing gives the path with the code page 437 name that
// leads back to that very entry on the host (the long name, or the alias
// where no other name does). Host names that no DOS path can spell
// (holding "\" or ":", or ending in ".") are left out: a path for them
// would name another file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cnc {

// Sort orders of a listing.
constexpr int SORT_NONE = 0;  // as the system returns the entries
constexpr int SORT_NAME = 1;  // name, ascending byte-wise
constexpr int SORT_DATE = 2;  // newest first (date, then time, descending)
constexpr int SORT_SIZE = 3;  // size ascending

// The attribute mask of a listing: normal files and directories.
constexpr uint8_t LISTING_ATTRIBUTES = 0x10;
constexpr uint16_t ENTRY_DIRECTORY = 0x10;

// Lines of a page of the dialog.
constexpr int FILESEL_PAGE = 10;

struct DirEntry {
  uint16_t attributes = 0;  // DOS attribute byte (0x10 directory)
  uint16_t time = 0;        // packed DOS time: hours bits 11-15, minutes bits 5-10
  uint16_t date = 0;        // packed DOS date: day bits 0-4, month 5-8, year-1980 9-15
  uint32_t size = 0;
  // The name as listed (code page 437, a directory with "\" appended):
  // the name when it fits 8.3, else its alias.
  std::string name;
  // The name on the host (a directory with "\" appended).
  std::string host_name;
  bool alias = false;  // name is an alias
  int system_index = 0;  // place in the system's order (SORT_NONE sorts back to it)
  // The code page 437 name a path uses for it (a directory with "\"
  // appended): leads back to host_name.
  std::string dos_name;
  bool operator==(const DirEntry&) const = default;
};

// How the programs treat names: the setup program and the exam tagger put
// names into the field, compare and join them in upper case, sort by name
// from the start and cycle orders 1..3; the program converter keeps the
// case, starts unsorted and cycles 0..3. A program gives its style in its
// profile (startup.h).
enum class FileSelectStyle { upper_case, keep_case };
void file_select_set_style(FileSelectStyle style);
FileSelectStyle file_select_style();

// ---- the listing --------------------------------------------------------------

// The entries matching a DOS pattern (directory and wildcard name) with
// LISTING_ATTRIBUTES, in the system's order, then sorted. An unreadable
// directory or no match gives an empty listing.
std::vector<DirEntry> read_listing(std::string_view pattern, int order);
// Stable sort by one of the orders; SORT_NONE puts the system's order back.
void sort_listing(std::vector<DirEntry>& listing, int order);
// The page line of an entry: name (127 shown as "*") "%-12s", then
// "  dd.mm.yy", "  hh.mm" and "  %8u" with the size (year as two digits).
std::string entry_line(const DirEntry& entry);

// ---- name conversions ---------------------------------------------------------

// Into the name field: 127 becomes "*", and in upper-case style a..z
// and the code page 437 letters that have a capital become upper case.
std::string filesel_field_form(std::string_view name);
// Equal as names: both in field form.
bool filesel_same_name(std::string_view a, std::string_view b);

// ---- the dialog ---------------------------------------------------------------

// Runs the dialog. result: the chosen path, empty on cancel. title and
// help: centred in rows 3 and 5. pattern: directory and wildcard name, kept
// up to date when the user changes directory or edits it. last_name
// (nullptr for none): when not empty the dialog starts with its name part
// typed in; after a choice it receives the chosen path, unless the chosen
// name begins with the first character of the configuration value UBS.
// default_extension (empty for none): given to a chosen name without one.
// path_change 0: the pattern cannot be edited and directories not entered.
// 1 chosen, 0 cancelled (or the window could not be created).
int file_select(std::string& result, std::string_view title, std::string_view help,
                std::string& pattern, std::string* last_name, std::string_view default_extension,
                int path_change);

}  // namespace cnc
