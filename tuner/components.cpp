// Component lists, INFO sets and the generation of configuration files.
#include "components.h"

#include <algorithm>

#include "common/config.h"
#include "host/dosname.h"
#include "host/file.h"
#include "host/find.h"
#include "host/replace_file.h"
#include "host/text_file.h"

namespace tuner {
namespace {

// Block size of the keyed file reads.
constexpr unsigned READ_BLOCK = 10000;

// The rows stand in the order of Kind's enumerators, because kind_info and scan_all_components
// index the table by the enumerator's value. A row moved without its enumerator still compiles but
// gives a kind another kind's extension and menus.
constexpr std::array<KindInfo, KIND_COUNT> KINDS{{
    {"khw", 8, 11, 14, -1, 0},
    {"kzg", 7, 4, 46, -1, 0},
    {"kdm", 1, 2, 23, 0, 0},
    {"kds", 4, 3, 33, 0, 0},
    {"kfm", 2, 2, 24, 1, 1},
    {"kfs", 5, 3, 33, 1, 1},
    {"ksm", 3, 2, 28, 2, 1},
    {"kss", 6, 3, 33, 2, 1},
}};

// The row number is the family number, so the drawing-input row has to stay at DRAWING_FAMILY. Its
// third kind only fills the array: the loops over kinds stop at words, which is 2 there.
constexpr std::array<FamilyInfo, FAMILY_COUNT> FAMILIES{{
    {"dnc.knf", 3, {Kind::turning_machine, Kind::turning_control, Kind::hardware}},
    {"fnc.knf", 3, {Kind::milling_machine, Kind::milling_control, Kind::hardware}},
    {"snc.knf", 3, {Kind::grinding_machine, Kind::grinding_control, Kind::hardware}},
    {"drafter.knf", 2, {Kind::drawing, Kind::hardware, Kind::hardware}},
}};

// The configuration file get_words reads INFO from.
std::string g_info_file;
// The callback get_words fetches the INFO value through. Its signature has no room for a file
// name, so the name comes from g_info_file, which read_info_words sets just before the call. Any
// result of the key read other than 1 counts as not found.
int info_from_file(std::string_view key, std::string& out) {
  return cnc::file_read_key(g_info_file, key, out, READ_BLOCK) == 1 ? 1 : 0;
}

// Whether a text file ends its lines with CRLF (its first line end).
bool uses_crlf(std::string_view file_name) {
  // A file that cannot be opened gives false, so a configuration file that does not exist yet is
  // written with LF.
  host::File file = host::File::open(file_name, host::Mode::read);
  if (!file.is_open()) return false;
  host::TextLineReader reader(file, host::LineRules{});
  host::TextLine line;
  // The body is empty on purpose: lines are read only until the first line end has been seen, or
  // the file ends without one.
  while (reader.next(line) && !reader.saw_line_end()) {
  }
  return reader.saw_crlf();
}

enum class Copied { done, unreadable, unwritable };

// Appends the lines of a text file.
Copied append_lines(std::string_view file_name, host::TextWriter& out) {
  host::File file = host::File::open(file_name, host::Mode::read);
  if (!file.is_open()) return Copied::unreadable;
  host::TextLineReader reader(file, host::LineRules{});
  host::TextLine line;
  while (reader.next(line)) {
    // The line end is written separately for each line, so a component whose last line has none
    // still cannot run into the first line of the next component or into INFO.
    if (!out.write(line.text) || !out.write("\n")) return Copied::unwritable;
  }
  // The loop ends the same way at the end of the file and on a read error. Only failed() tells
  // them apart and keeps a truncated component from passing as complete.
  return reader.failed() ? Copied::unreadable : Copied::done;
}

}  // namespace

const KindInfo& kind_info(Kind kind) { return KINDS[static_cast<size_t>(kind)]; }
// The index is not checked: family must lie between 0 and FAMILY_COUNT - 1.
const FamilyInfo& family_info(int family) { return FAMILIES[static_cast<size_t>(family)]; }

ComponentList scan_components(std::string_view extension) {
  ComponentList list;
  list.extension = std::string(extension);
  host::FindSearch search;
  host::FindEntry entry;
  for (int r = search.first("*." + list.extension, 0, entry); r == 0; r = search.next(entry)) {
    const std::string& name = entry.short_name;
    const size_t dot = name.rfind('.');
    // Skips names without a dot, with nothing before it or with more than 8 characters before it.
    // For "mill01.kfm" the dot is at 6 and "mill01" is stored.
    if (dot == std::string::npos || dot == 0 || dot > 8) continue;
    list.names.push_back(name.substr(0, dot));
  }
  return list;
}

ComponentLists scan_all_components() {
  ComponentLists lists;
  for (int k = 0; k < KIND_COUNT; ++k) lists[static_cast<size_t>(k)] = scan_components(KINDS[static_cast<size_t>(k)].extension);
  return lists;
}

int component_index(const ComponentList& list, std::string_view base) {
  for (int i = 0; i < list.count(); ++i) {
    if (list.names[static_cast<size_t>(i)] == base) return i;
  }
  return -1;
}

// The exact match is tried first, so that among names differing only in letter case the one
// spelled like base wins over an earlier one.
int component_index_ignoring_case(const ComponentList& list, std::string_view base) {
  const int exact = component_index(list, base);
  if (exact >= 0) return exact;
  for (int i = 0; i < list.count(); ++i) {
    if (host::cp437_equal_ignoring_case(list.names[static_cast<size_t>(i)], base)) return i;
  }
  return -1;
}

std::string component_file_name(std::string_view base, std::string_view extension) {
  std::string name(base);
  name += '.';
  name += extension;
  return name;
}

// The file name travels to info_from_file through the global g_info_file, so two calls must not
// overlap, for instance on two threads.
std::optional<std::vector<std::string>> read_info_words(std::string_view config_file, int words) {
  g_info_file = std::string(config_file);
  std::vector<std::string> found;
  // One word more than needed tells a value with too many words.
  const int n = cnc::get_words("INFO", found, words + 1, info_from_file);
  g_info_file.clear();
  if (n != words) return std::nullopt;
  return found;
}

// The indexes found here are positions in the given lists. After a new scan they may point to
// other components, so the set has to be read again.
ConfigurationSet read_configuration_set(int family, const ComponentLists& lists) {
  const FamilyInfo& f = family_info(family);
  ConfigurationSet set;
  const std::optional<std::vector<std::string>> words = read_info_words(f.file, f.words);
  if (!words) return set;
  for (int i = 0; i < f.words; ++i) {
    const ComponentList& list = lists[static_cast<size_t>(f.kinds[static_cast<size_t>(i)])];
    const int index = component_index(list, (*words)[static_cast<size_t>(i)]);
    // One unknown word discards the indexes already found. A set that is not present therefore has
    // -1 throughout, and two such sets compare equal.
    if (index < 0) return ConfigurationSet{};
    set.index[static_cast<size_t>(i)] = index;
  }
  set.present = true;
  return set;
}

std::vector<std::string> set_names(int family, const ConfigurationSet& set, const ComponentLists& lists) {
  const FamilyInfo& f = family_info(family);
  std::vector<std::string> names;
  for (int i = 0; i < f.words; ++i) {
    const ComponentList& list = lists[static_cast<size_t>(f.kinds[static_cast<size_t>(i)])];
    const int index = set.index[static_cast<size_t>(i)];
    // An index outside the list yields an empty string instead of being left out, so each name
    // keeps its INFO position.
    names.push_back(index >= 0 && index < list.count() ? list.names[static_cast<size_t>(index)] : std::string());
  }
  return names;
}

GenerateResult generate_configuration(std::string_view config_file,
                                      const std::vector<std::string>& component_files,
                                      const std::vector<std::string>& info_names) {
  // The line ends are taken from the old file, so this has to happen before commit puts the new
  // one in its place.
  const bool crlf = uses_crlf(config_file);
  host::ReplaceFile out(config_file);
  if (!out.is_open()) return {Generated::not_written, {}};
  host::TextWriter writer(out.file(), crlf);
  for (const std::string& component : component_files) {
    const Copied copied = append_lines(component, writer);
    if (copied != Copied::done) {
      // Nothing of the new file takes the old one's place.
      out.abort();
      // A write failure is not the component's fault, so failed_component stays empty; only an
      // unreadable component is named.
      if (copied == Copied::unwritable) return {Generated::not_written, {}};
      return {Generated::component_unreadable, component};
    }
  }
  std::string info = "INFO =";
  for (const std::string& name : info_names) info += " " + name;
  info += "\n";
  // commit runs only if the INFO line was written. For the names a, b and c that line is "INFO = a
  // b c".
  if (!writer.write(info) || out.commit() != 0) return {Generated::not_written, {}};
  return {};
}

bool copy_component(std::string_view template_file, std::string_view new_file) {
  // Here the template decides the line ends, not a file that may already exist under the new name.
  const bool crlf = uses_crlf(template_file);
  host::ReplaceFile out(new_file);
  if (!out.is_open()) return false;
  host::TextWriter writer(out.file(), crlf);
  if (append_lines(template_file, writer) != Copied::done) {
    out.abort();
    return false;
  }
  return out.commit() == 0;
}

NewName check_new_name(std::string_view base, const ComponentList& list) {
  if (base.empty()) return NewName::empty;
  if (base.size() > 8 || base.find('.') != std::string_view::npos || !host::fits_dos_name(base)) {
    return NewName::invalid;
  }
  if (component_index_ignoring_case(list, base) >= 0) return NewName::exists;
  // The list shows the directory as it was when scanned; asking the disk also catches a file
  // created since then.
  if (host::file_exists(component_file_name(base, list.extension))) return NewName::exists;
  return NewName::ok;
}

}  // namespace tuner
