// The drive check and the path check.
#include "path_check.h"

#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/strutil.h"
#include "host/dospath.h"
#include "host/file.h"
#include "page.h"
#include "page_texts.h"

namespace tuner {

using namespace cnc;

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Looks only at the colon; whether the first character is a letter is left to drive_usable, so
// "1:" counts as a drive here and is refused there.
bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// "X:" or "X:\".
bool bare_drive(std::string_view path) {
  return has_drive(path) && (path.size() == 2 || (path.size() == 3 && path[2] == '\\'));
}

void show_formatted(TextRef text, std::string_view argument, int row) {
  message_line(0, 0, row);
  message_text_line(format_text(language_text(text), {argument}), row);
}

}  // namespace

std::string drive_test_file(char drive) {
  std::string name;
  name += upper(drive);
  name += ":\\";
  name += '\x7F';
  name += ".tmp";
  return name;
}

// The cheap answers come first: no drive and C: are accepted without touching the disk, and a
// character that is no letter is refused before it can become part of a file name.
bool drive_usable(std::string_view path) {
  if (!has_drive(path)) return true;
  const char drive = upper(path[0]);
  if (!is_letter(drive)) return false;
  if (drive == 'C') return true;
  if (drive == 'A' || drive == 'B') {
    // Floppy drives: the ones the installation names, when they are there.
    return host::drive_mapped(drive) && host::directory_exists(std::string{drive, ':', '\\'});
  }
  // From D: on, being able to create a file is the test, so a drive that can only be read counts
  // as unusable.
  const std::string test = drive_test_file(drive);
  host::File file = host::File::open(test, host::Mode::write);
  if (!file) return false;
  file.discard();
  host::file_remove(test);
  return true;
}

// Blanks go from the inside as well, and the letter case stays: "d:my dir" becomes "d:\mydir\".
std::string path_normalise(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c != ' ') out += c;
  }
  if (out.empty()) return out;
  // The drive's backslash is put in before the end is looked at, so "C:" becomes "C:\" and does
  // not get a second one.
  if (has_drive(out) && (out.size() == 2 || out[2] != '\\')) out.insert(2, 1, '\\');
  if (out.back() != '\\') out += '\\';
  return out;
}

std::vector<std::string> path_prefixes(std::string_view path, size_t max) {
  std::vector<std::string> out;
  for (size_t at = path.find('\\'); at != std::string_view::npos && out.size() < max;
       at = path.find('\\', at + 1)) {
    // A backslash at the very start has nothing before it and gives no prefix: "\A\" gives just
    // "\A". Text after the last backslash is left out too, which is why the path must be
    // normalised first.
    if (at > 0) out.emplace_back(path.substr(0, at));
  }
  return out;
}

// The caller's path is normalised even when the check fails, so a field edited again starts from
// the normalised text.
PathCheck path_check(std::string& path) {
  path = path_normalise(path);
  if (path.empty()) return PathCheck::valid;
  if (!drive_usable(path)) {
    // This message is left standing while the field is edited again, unlike the later ones, which
    // are cleared before returning.
    show_formatted(TEXT_DRIVE_UNUSABLE, path.substr(0, 2), PAGE_MESSAGE_ROW);
    return PathCheck::correct;
  }
  if (bare_drive(path) || host::directory_exists(path)) return PathCheck::valid;

  show_formatted(TEXT_MAKE_DIRECTORY, path, PAGE_MESSAGE_ROW);
  message_line(TEXT_HINT_MAKE_DIRECTORY, PAGE_HINT_ROW);
  // Keys other than Enter and Esc are ignored, so the question stays until it is answered.
  uint16_t key = key_wait_fresh();
  while (key != KEY_ENTER && key != KEY_ESCAPE) key = key_wait();
  message_line(0, 0, PAGE_MESSAGE_ROW);
  message_line(0, 0, PAGE_HINT_ROW);
  if (key == KEY_ESCAPE) return PathCheck::leave;

  bool made = true;
  // Shorter prefixes come first, so a parent exists before its child is made. At the default of 8
  // prefixes, a path with a drive gets 7 levels, as "C:" takes one. After a failure the
  // directories already made remain.
  for (const std::string& prefix : path_prefixes(path)) {
    if (bare_drive(prefix) || host::directory_exists(prefix)) continue;
    if (host::directory_create(prefix) != 0) {
      made = false;
      break;
    }
  }
  // A path deeper than the prefixes made is not there yet.
  if (made && host::directory_exists(path)) return PathCheck::valid;
  // Reached when a directory could not be made and when the path is deeper than the prefixes; both
  // are told alike and leave the page.
  message_line(TEXT_NOT_WRITTEN, PAGE_MESSAGE_ROW);
  message_line(TEXT_HINT_ANY_KEY, PAGE_HINT_ROW);
  key_wait_fresh();
  message_line(0, 0, PAGE_MESSAGE_ROW);
  message_line(0, 0, PAGE_HINT_ROW);
  return PathCheck::leave;
}

}  // namespace tuner
