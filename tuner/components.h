// Component files and the configuration sets built from them.
//
// Each machine family's configuration file is generated from component
// files, one per subject: a machine, a control and a hardware component
// (the drawing-input family: a drawing and a hardware component). A
// component file is a configuration file named by a base name of up to 8
// characters and its kind's extension, in the current directory. The
// generated file holds the complete lines of its components in order and
// then one last line "INFO =" with their base names, which is how every
// program learns what a configuration file was built from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuner {

// The component kinds, each with its own list.
enum class Kind : int {
  hardware,
  drawing,
  turning_machine,
  turning_control,
  milling_machine,
  milling_control,
  grinding_machine,
  grinding_control,
};
inline constexpr int KIND_COUNT = 8;

struct KindInfo {
  const char* extension;
  int16_t title_index;       // the kind's title, group 41
  int16_t name_index;        // what row 16 of a component menu names, group 132
  int16_t page_menu_group;   // the items of its page menu
  int16_t machine_type;      // the family's machine type while a component is edited, -1 none
  int16_t validation_mode;   // the machine page k58: 0 turning, 1 milling and grinding
};
const KindInfo& kind_info(Kind kind);

// The families in the order of their menu items and status rows.
inline constexpr int FAMILY_COUNT = 4;
inline constexpr int DRAWING_FAMILY = 3;
struct FamilyInfo {
  const char* file;        // the configuration file
  int words;               // components (INFO words): 3, or 2 for drawing input
  std::array<Kind, 3> kinds;  // in INFO order; the drawing family uses two
};
const FamilyInfo& family_info(int family);

// The base names of the files of one kind in the current directory, in
// directory order, and which one is chosen.
struct ComponentList {
  std::string extension;
  std::vector<std::string> names;
  int selected = -1;
  int count() const { return static_cast<int>(names.size()); }
};
using ComponentLists = std::array<ComponentList, KIND_COUNT>;

// The files "*." + extension of the current directory as DOS lists them
// (any letter case; names that do not fit 8.3 by their alias).
ComponentList scan_components(std::string_view extension);
ComponentLists scan_all_components();
// The index of a base name, -1 when it is not in the list: exact, or
// ignoring letter case.
int component_index(const ComponentList& list, std::string_view base);
int component_index_ignoring_case(const ComponentList& list, std::string_view base);
// base + "." + extension.
std::string component_file_name(std::string_view base, std::string_view extension);

// Which component of each kind a family's configuration file is built
// from (-1 none); present only when all were found.
struct ConfigurationSet {
  bool present = false;
  std::array<int, 3> index{-1, -1, -1};
  bool operator==(const ConfigurationSet&) const = default;
};
using ConfigurationSets = std::array<ConfigurationSet, FAMILY_COUNT>;

// The INFO words of a configuration file: exactly words of them, or
// nothing when the file cannot be read, has no INFO key or another number
// of words.
std::optional<std::vector<std::string>> read_info_words(std::string_view config_file, int words);
// The family's set from its configuration file: each INFO word looked up
// in its kind's list (exact comparison).
ConfigurationSet read_configuration_set(int family, const ComponentLists& lists);

// The base names of a family's set, in INFO order.
std::vector<std::string> set_names(int family, const ConfigurationSet& set, const ComponentLists& lists);

// How a generation ended.
enum class Generated {
  done,
  component_unreadable,  // the file of failed_component cannot be read
  not_written,           // the configuration file cannot be written
};
struct GenerateResult {
  Generated result = Generated::done;
  std::string failed_component;  // the component file that could not be read
};
// Writes config_file anew: the lines of every component file in order,
// then "INFO =" and one blank and base name per component. The whole new
// file is written aside and takes the old one's place only when every
// component was copied: on failure the old file stays as it was. Lines end
// as the old file's did (LF for a new one).
GenerateResult generate_configuration(std::string_view config_file,
                                      const std::vector<std::string>& component_files,
                                      const std::vector<std::string>& info_names);

// Copies a component's lines into a new component file (its line ends
// kept), written aside and put in place whole. False when the template
// cannot be read or the new file cannot be written.
bool copy_component(std::string_view template_file, std::string_view new_file);

// Whether a base name may be a new component's: 1 to 8 characters a DOS
// name may hold (no path characters, wildcards, dots or blanks), and no
// component of the kind with that name in any letter case.
enum class NewName { ok, empty, invalid, exists };
NewName check_new_name(std::string_view base, const ComponentList& list);

}  // namespace tuner
