// The module table: module codes and the program names of the suite.
#include <array>
#include <span>
#include <string_view>

#include "common/startup.h"

namespace cnc {
namespace {

struct ModuleRow {
  int16_t code;
  const char* name;
};

constexpr std::array<ModuleRow, 17> STANDARD_TABLE{{
    {1, "lobby"},    {11, "lathe"},   {12, "turnjob"},   {13, "lintnc"},  {14, "examtag"},
    {21, "miller"},  {22, "milljob"}, {23, "lintnc"},    {24, "examtag"}, {25, "toolbook"},
    {31, "grind"},   {32, "cycler"},  {35, "wheelbook"}, {41, "tracer"},  {42, "padmake"},
    {51, "tuner"},   {61, "xtr"},
}};

// The NC programs carry an older copy: module 41 had another name then,
// and module 61 did not exist yet.
constexpr std::array<ModuleRow, 16> NC_TOOLS_TABLE{{
    {1, "lobby"},    {11, "lathe"},   {12, "turnjob"},   {13, "lintnc"},  {14, "examtag"},
    {21, "miller"},  {22, "milljob"}, {23, "lintnc"},    {24, "examtag"}, {25, "toolbook"},
    {31, "grind"},   {32, "cycler"},  {35, "wheelbook"}, {41, "drafter"}, {42, "padmake"},
    {51, "tuner"},
}};

std::span<const ModuleRow> table() {
  if (startup_profile().variant == LibraryVariant::nc_tools) return NC_TOOLS_TABLE;
  return STANDARD_TABLE;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares up to n characters ignoring the case of A..Z; the end of either
// name takes part in the comparison, so a shorter table name must end
// where the file name does.
bool same_start(std::string_view file, std::string_view name, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char a = i < file.size() ? upper(file[i]) : '\0';
    char b = i < name.size() ? upper(name[i]) : '\0';
    if (a != b) return false;
    if (a == '\0') return true;
  }
  return true;
}

}  // namespace

int16_t module_code_of_program(std::string_view path) {
  // DOS separated with "\" and ":"; paths on this machine use "/".
  size_t sep = path.find_last_of("\\:/");
  std::string_view file = sep == std::string_view::npos ? path : path.substr(sep + 1);
  for (const ModuleRow& row : table()) {
    if (row.code == MODULE_LAUNCHER || row.code == 23 || row.code == 24) continue;
    std::string_view name = row.name;
    size_t n = name == "xtr" ? 3 : 5;
    if (same_start(file, name, n)) return row.code;
  }
  return MODULE_LAUNCHER;
}

const char* module_name(int16_t code) {
  for (const ModuleRow& row : table()) {
    if (row.code == code) return row.name;
  }
  return table()[0].name;
}

}  // namespace cnc
