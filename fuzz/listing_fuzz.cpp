// Reads arbitrary bytes as the host names of one directory (one per line)
// and checks what the listing makes of them:
//  - every name a DOS path can spell is listed once, with a DOS name and an
//    8.3 name that both lead back to it and to nothing else;
//  - an 8.3 name fits 8.3, an alias is never another entry's name;
//  - in a real directory holding those names, the directory search lists
//    the same names, and the path made of each entry's DOS name opens that
//    very entry.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/dosname.h"
#include "host/dospath.h"
#include "host/find.h"

namespace {

constexpr size_t MOST_NAMES = 16;
constexpr size_t LONGEST_NAME = 64;

std::vector<std::string> names_of(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i <= size && names.size() < MOST_NAMES; ++i) {
    const char c = i < size ? static_cast<char>(data[i]) : '\n';
    if (c != '\n') {
      // What no host name can hold.
      if (c != '/' && c != '\0' && name.size() < LONGEST_NAME) name += c;
      continue;
    }
    if (!name.empty() && name != "." && name != "..") names.push_back(name);
    name.clear();
  }
  return names;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = host::cp437_upper(c);
  return out;
}

void check_table(const std::vector<std::string>& names) {
  const std::vector<host::DosName> table = host::dos_names(names);
  std::set<std::string> nameable;
  for (const std::string& n : names) {
    if (host::nameable(n)) nameable.insert(n);
  }
  std::set<std::string> listed;
  std::set<std::string> aliases;
  for (const host::DosName& d : table) {
    FUZZ_CHECK(listed.insert(d.host).second);
    FUZZ_CHECK(nameable.count(d.host) == 1);
    FUZZ_CHECK(!d.dos.empty() && !d.short_name.empty());
    FUZZ_CHECK(host::resolve_dos_name(names, d.dos) == d.host);
    FUZZ_CHECK(host::resolve_dos_name(names, d.short_name) == d.host);
    FUZZ_CHECK(host::fits_dos_name(d.short_name));
    bool exact = true;
    FUZZ_CHECK(host::cp437_name_of(d.host, exact) == d.form);
    if (!d.alias) {
      FUZZ_CHECK(exact && d.dos == d.form && d.short_name == d.form);
    } else {
      FUZZ_CHECK(aliases.insert(upper(d.short_name)).second);
      FUZZ_CHECK(d.short_name.find('~') != std::string::npos);
    }
    // The host spelling of a DOS name reads back as that name.
    bool back_exact = false;
    FUZZ_CHECK(host::cp437_name_of(host::host_name_of(d.dos), back_exact) == d.dos && back_exact);
  }
  FUZZ_CHECK(listed == nameable);
}

// A private directory for the real listing, made once.
const std::string& scratch() {
  static const std::string& dir = *[] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cnclisting.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return new std::string(tmpl);  // outlives the handler above
  }();
  return dir;
}

void check_directory(const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  const std::string& dir = scratch();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  std::vector<std::string> made;
  for (const std::string& n : names) {
    if (FILE* f = std::fopen((dir + "/" + n).c_str(), "wbx")) {
      std::fputs(n.c_str(), f);
      std::fclose(f);
      made.push_back(n);
    }
  }
  std::set<std::string> expected;
  for (const host::DosName& d : host::dos_names(made)) expected.insert(d.host);
  std::set<std::string> found;
  host::FindSearch search;
  host::FindEntry e;
  const uint8_t wanted = host::ATTR_HIDDEN | host::ATTR_SYSTEM | host::ATTR_DIRECTORY;
  for (int rc = search.first(dir + "/*.*", wanted, e); rc == 0; rc = search.next(e)) {
    if (e.name == "." || e.name == "..") continue;
    FUZZ_CHECK(found.insert(e.name).second);
    FUZZ_CHECK(host::host_path(dir + "\\" + e.dos_name) == dir + "/" + e.name);
    FUZZ_CHECK(host::host_path(dir + "\\" + e.short_name) == dir + "/" + e.name);
  }
  FUZZ_CHECK(found == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  host::drive_unmap_all();
  const std::vector<std::string> names = names_of(data, size);
  check_table(names);
  check_directory(names);
  return 0;
}
