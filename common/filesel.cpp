// The file selection dialog and the directory listing below it.
#include "common/filesel.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/config.h"
#include "common/fields.h"
#include "common/key_codes.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/screen.h"
#include "common/testing.h"
#include "common/windows.h"
#include "host/dosname.h"
#include "host/find.h"

namespace cnc {
namespace {

// Lets the user pick or type a file name in a text window and hands the resulting path back to the
// caller. Control runs from file_select through open, run and close: run loads the entry field,
// lets it be edited and then acts on the key that ended the edit, until Enter yields a path or Esc
// gives up. The listing is read for the current pattern, sorted in place and shown one page at a
// time. Entering a directory rewrites the caller's pattern and reads the listing again. The style
// setting is shared by the whole module and decides upper-casing, name comparison and which sort
// orders are offered.
constexpr int16_t kTextGroup = 103;
constexpr uint16_t kKeyShiftRight = 208;
constexpr uint16_t kKeyShiftLeft = 211;

// Layout in window coordinates (the window is 10,1 - 69,24).
constexpr int kListColumn = 10;
constexpr int kListRow = 11;
constexpr int kLineWidth = 40;
constexpr int kNameWidth = 12;
constexpr int kPatternColumn = 11;
// The pattern is shown and edited across the window (up to one column
// before the frame), so a long directory path is not cut when it is edited.
constexpr int kPatternWidth = 46;
// The name field holds 13 characters: a directory's full 8.3 name with its
// "\" ("ABCDEFGH.IJK\") has to fit, or it could not be compared and entered.
constexpr int kFieldLength = 13;

FileSelectStyle g_style = FileSelectStyle::upper_case;

bool upper_style() { return g_style == FileSelectStyle::upper_case; }

// Whether the parent of a directory lies above it as written: the current
// directory ("") or one that ends in "..\" has no earlier component to
// cut, so its parent is reached by appending "..\".
bool goes_above(std::string_view directory) {
  // Each test below wants a separator or the start of the string before "..\", so a directory
  // named "AB..\" is not mistaken for a step upward.
  if (directory.empty()) return true;
  if (directory.back() == ':') return false;  // a drive's root: no ".." there
  return directory == "..\\" || directory.ends_with("\\..\\") || directory.ends_with(":..\\");
}

std::string text_of(int16_t index) { return language_text(kTextGroup, index); }

int start_order() { return upper_style() ? SORT_NAME : SORT_NONE; }

// Step is 1 or -1. Adding the cycle length before the remainder keeps the value from going
// negative: in upper case style, order 1 with step -1 gives (0 - 1 + 3) % 3 + 1 = 3. The other
// style has a fourth state, 0, in which the listing stands in the order the search returned it.
int next_order(int order, int step) {
  if (upper_style()) {
    // 1 -> 2 -> 3 -> 1
    int o = std::clamp(order, 1, 3) - 1;
    return (o + step + 3) % 3 + 1;
  }
  return (order + step + 4) % 4;
}

// The dialog's working state.
class Dialog {
 public:
  Dialog(std::string& pattern, std::string* last_name, int path_change)
      : pattern_(pattern), last_name_(last_name), path_change_(path_change != 0) {}

  bool open(std::string_view title, std::string_view help);
  // The key that ended the dialog (Enter or Esc) and the chosen path.
  bool run(std::string& chosen);
  void close();

 private:
  int count() const { return static_cast<int>(listing_.size()); }
  // The selection can stand on a blank line below the last entry, or on the first line of an empty
  // listing, so this must be checked before current_entry is used.
  bool current_exists() const { return current_ < count(); }
  const DirEntry& current_entry() const { return listing_[static_cast<size_t>(current_)]; }
  // Relies on current_ lying within the page that starts at first_; the paging methods move both
  // together to keep that true.
  int current_row() const { return kListRow + current_ - first_; }

  void show_pattern();
  void show_labels();
  void show_page();
  void write_plain(int index);
  void write_highlighted(std::string_view name);
  void reread(int order);
  void next_page();
  void previous_page();
  // Enter: true when a file was chosen (into chosen), false when the
  // dialog stays (a directory was entered, or there was nothing to take).
  bool choose(const std::string& text, std::string& chosen);

  // A reference to the caller's string: directory changes and pattern edits stay with the caller
  // even when the dialog ends with Esc.
  std::string& pattern_;
  std::string* last_name_;
  bool path_change_;
  WindowHandle window_;
  Colours saved_colours_;
  std::vector<DirEntry> listing_;
  int first_ = 0;
  int current_ = 0;
  int order_ = SORT_NAME;
  // The active order's label is highlighted once the user has changed the
  // order; the dialog opens with all three labels plain.
  bool order_shown_ = false;
  // True while the field offers the last name instead of the selected entry. It is set only when
  // last_name_ is not null.
  bool typing_ = false;
  FieldRecord field_;
};

void Dialog::show_pattern() {
  window_set_colours(window_.get(), 7, 1, 0);
  window_write(window_.get(), kPatternColumn, 1, pattern_, kPatternWidth);
}

void Dialog::show_labels() {
  struct Label {
    int order, index, column, width;
  };
  static constexpr Label labels[] = {{SORT_NAME, 4, 10, 12}, {SORT_DATE, 5, 24, 15}, {SORT_SIZE, 6, 41, 8}};
  for (const Label& l : labels) {
    // In the unsorted order no label matches, so all three stay plain even after the user has
    // changed the order.
    window_set_colours(window_.get(), 3, 1, order_shown_ && l.order == order_ ? STYLE_INVERSE : 0);
    window_write(window_.get(), l.column, 9, text_of(static_cast<int16_t>(l.index)), l.width);
  }
  window_set_colours(window_.get(), 7, 1, 0);
}

void Dialog::show_page() {
  window_set_colours(window_.get(), 7, 1, 0);
  // Lines past the end of the listing are written as empty text instead of being skipped, because
  // the page may still show entries of a longer listing.
  for (int i = 0; i < FILESEL_PAGE; ++i) {
    int index = first_ + i;
    std::string line = index < count() ? entry_line(listing_[static_cast<size_t>(index)]) : std::string();
    window_write(window_.get(), kListColumn, kListRow + i, line, kLineWidth);
  }
}

// The entry's name on its page line, without highlight.
void Dialog::write_plain(int index) {
  if (index < first_ || index >= first_ + FILESEL_PAGE) return;
  std::string name;
  if (index < count()) {
    name = listing_[static_cast<size_t>(index)].name;
    std::replace(name.begin(), name.end(), '\x7f', '*');
  }
  window_set_colours(window_.get(), 7, 1, 0);
  // The width grows with the name, so a 13-character directory name keeps its closing "\".
  window_write(window_.get(), kListColumn, kListRow + index - first_, name,
               std::max(kNameWidth, static_cast<int>(name.size())));
}

void Dialog::write_highlighted(std::string_view name) {
  window_set_colours(window_.get(), 15, 1, 0);
  window_write(window_.get(), kListColumn, current_row(), name, std::max(kNameWidth, static_cast<int>(name.size())));
  window_set_colours(window_.get(), 7, 1, 0);
}

// Goes back to the top of the list, since old positions mean nothing in a new listing. order_ has
// to be set first because show_labels reads it.
void Dialog::reread(int order) {
  order_ = order;
  listing_ = read_listing(pattern_, order_);
  first_ = 0;
  current_ = 0;
  show_labels();
  show_page();
}

// The caller checks that a further page exists. As first_ starts at 0 and moves by whole pages, it
// stays a multiple of FILESEL_PAGE.
void Dialog::next_page() {
  first_ += FILESEL_PAGE;
  current_ = first_;
  show_page();
}

// Selects the last line of the page, so that moving up past the top of a page continues with the
// entry directly above.
void Dialog::previous_page() {
  first_ = std::max(0, first_ - FILESEL_PAGE);
  current_ = first_ + FILESEL_PAGE - 1;
  show_page();
}

bool Dialog::open(std::string_view title, std::string_view help) {
  // Taken before anything is drawn, so that close can put the caller's colours back.
  saved_colours_ = screen_colours();
  window_.reset(window_create(10, 1, 69, 24, 3, 1, 0));
  if (!window_) return false;
  window_frame(window_.get());
  window_set_colours(window_.get(), 7, 1, 0);
  window_write(window_.get(), 3, 1, text_of(1), 7);
  show_pattern();
  window_title(window_.get(), 3, title);
  window_title(window_.get(), 5, help);
  window_write(window_.get(), 20, 7, text_of(3), 10);
  window_title(window_.get(), 22, text_of(7));
  reread(start_order());

  field_ = FieldRecord{};
  field_.flags = FIELD_ANY;
  field_.length = kFieldLength;
  field_.fill = '_';
  field_.start_mode = START_AT_BEGIN;
  // Screen coordinates, unlike the window coordinates used above: 40,8 is window position 30,7,
  // directly after the 10-column text at 20,7.
  field_.column = 40;
  field_.row = 8;
  typing_ = last_name_ && !last_name_->empty();
  return true;
}

bool Dialog::choose(const std::string& text, std::string& chosen) {
  if (text.empty()) return false;  // nothing typed and no entry: nothing to choose
  std::string directory = path_directory(pattern_);
  const std::string name_and_extension = path_name_and_extension(pattern_);
  // The field may have been overtyped, so the selected entry counts only if its name still matches
  // the text. Both sides are compared in field form, because that is how the entry was put into
  // the field.
  const bool on_entry = current_exists() && filesel_same_name(current_entry().name, text);
  if (on_entry && (current_entry().attributes & ENTRY_DIRECTORY)) {
    const DirEntry& e = current_entry();
    if (!path_change_ || e.name == ".\\") return false;
    if (e.name == "..\\") {
      // Above a relative start directory (or an unknown one) the way up
      // is "..\"; path_parent cannot go there.
      directory = goes_above(directory) ? directory + "..\\" : path_parent(directory);
    } else {
      // A directory's dos_name already ends in "\", so "C:\A\" and "SUB\" give "C:\A\SUB\". The
      // name part of the pattern is kept, and "C:\A\*.TXT" becomes "C:\A\SUB\*.TXT".
      directory += e.dos_name;
    }
    pattern_ = path_make(directory, name_and_extension);
    show_pattern();
    reread(start_order());
    return false;
  }
  std::string name;
  if (on_entry) {
    // The entry's own DOS name is used, not the field text, which may have been upper-cased or had
    // characters replaced for display.
    name = current_entry().dos_name;
  } else {
    // A typed alias stands for the entry's name; any other typed name is
    // taken as it stands (upper case in that style).
    for (const DirEntry& e : listing_) {
      if (e.alias && !(e.attributes & ENTRY_DIRECTORY) && filesel_same_name(e.name, text)) {
        name = e.dos_name;
        break;
      }
    }
    if (name.empty()) {
      name = text;
      if (upper_style()) std::transform(name.begin(), name.end(), name.begin(), host::cp437_upper);
    }
  }
  chosen = path_make(directory, name);
  return true;
}

bool Dialog::run(std::string& chosen) {
  for (;;) {
    if (typing_) {
      write_plain(current_);
      // The field is filled anew on each pass, so typed text is lost when any key other than a
      // successful Enter ends the edit.
      field_.value = last_name_ ? filesel_field_form(path_name_and_extension(*last_name_)) : std::string();
    } else {
      field_.value = current_exists() ? filesel_field_form(current_entry().name) : std::string();
      write_highlighted(field_.value);
    }
    screen_set_colours(15, 1, 0);
    field_edit(field_);
    // The window keeps what the field editor drew on the screen.
    window_set_colours(window_.get(), 15, 1, 0);
    // Turns the field's screen position into window coordinates; the window's corner is at 10,1.
    window_write(window_.get(), field_.column - 10, field_.row - 1, field_.value, kFieldLength);
    window_set_colours(window_.get(), 7, 1, 0);

    switch (field_.exit_key) {
      case KEY_TAB:
        if (!path_change_) break;
        typing_ = false;
        write_plain(current_);
        screen_set_colours(15, 1, 0);
        // Screen position 21,2 is window position 11,1, where show_pattern writes, so the edit
        // happens on top of the displayed pattern.
        pattern_ = line_input(21, 2, kPatternWidth, FIELD_ANY, pattern_);
        show_pattern();
        // Keeps the order the user chose, whereas entering a directory goes back to the starting
        // order.
        reread(order_);
        break;
      case KEY_DOWN:
      case KEY_UP:
        if (typing_) {
          // The first arrow key only returns to the list; the selection does not move until the
          // next one.
          typing_ = false;
        } else if (field_.exit_key == KEY_UP && current_ == first_) {
          if (first_ > 0) previous_page();
        } else if (field_.exit_key == KEY_DOWN && current_ == first_ + FILESEL_PAGE - 1) {
          if (first_ + FILESEL_PAGE < count()) next_page();
        } else {
          write_plain(current_);
          // There is no check against count() here, so on a partly filled page the selection can
          // move onto blank lines. The field is then empty, and Enter on it chooses nothing.
          current_ += field_.exit_key == KEY_DOWN ? 1 : -1;
        }
        break;
      // Moves on by one page, not to the end of the listing.
      case KEY_END:
        if (first_ + FILESEL_PAGE < count()) {
          typing_ = false;
          next_page();
        }
        break;
      case KEY_PAGE_UP:
        if (first_ > 0) {
          typing_ = false;
          previous_page();
        }
        break;
      case KEY_BACK_TAB:
        if (last_name_) {
          if (!typing_) write_plain(current_);
          typing_ = !typing_;
        }
        break;
      case KEY_ENTER:
        if (choose(field_.value, chosen)) return true;
        break;
      case KEY_ESCAPE:
        chosen.clear();
        return false;
      case kKeyShiftRight:
      case kKeyShiftLeft:
        typing_ = false;
        order_ = next_order(order_, field_.exit_key == kKeyShiftRight ? 1 : -1);
        order_shown_ = true;
        // Sorts the entries already in memory without a new search. first_ and current_ keep their
        // values, so the selection stays on its line and may now be on another entry.
        sort_listing(listing_, order_);
        show_page();
        show_labels();
        break;
      default:
        break;
    }
  }
}

void Dialog::close() {
  screen_set_colours(saved_colours_);
  window_.reset();
  listing_.clear();
}

}  // namespace

void file_select_set_style(FileSelectStyle style) { g_style = style; }
FileSelectStyle file_select_style() { return g_style; }
void file_select_reset() { g_style = FileSelectStyle::upper_case; }

// Entries collected before memory ran out are kept and sorted, so the result may be incomplete
// without the caller being told.
std::vector<DirEntry> read_listing(std::string_view pattern, int order) {
  std::vector<DirEntry> listing;
  host::FindSearch search;
  host::FindEntry found;
  try {
    for (int rc = search.first(pattern, LISTING_ATTRIBUTES, found); rc == 0; rc = search.next(found)) {
      DirEntry e;
      e.attributes = found.attrib;
      e.time = found.time;
      e.date = found.date;
      e.size = found.size;
      e.name = found.short_name;
      e.host_name = found.name;
      e.dos_name = found.dos_name;
      e.alias = found.alias;
      // The position before sorting, which lets sort_listing restore the search order later.
      e.system_index = static_cast<int>(listing.size());
      if (e.attributes & ENTRY_DIRECTORY) {
        // The "\" marks directories on screen and is part of the name from here on: choose
        // compares with ".\" and "..\" and appends dos_name as a finished path component.
        e.name += '\\';
        e.host_name += '\\';
        e.dos_name += '\\';
      }
      listing.push_back(std::move(e));
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the listing stops growing.
  }
  sort_listing(listing, order);
  return listing;
}

void sort_listing(std::vector<DirEntry>& listing, int order) {
  switch (order) {
    case SORT_NAME:
      std::stable_sort(listing.begin(), listing.end(), [](const DirEntry& a, const DirEntry& b) {
        // Bytes are compared as unsigned, so characters from 0x80 up sort after the ASCII ones
        // even where char is signed.
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) {
                                              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
      });
      break;
    case SORT_DATE:
      std::stable_sort(listing.begin(), listing.end(), [](const DirEntry& a, const DirEntry& b) {
        // Newest first. The packed date has the year in its highest bits, then month and day, so
        // the plain number compares correctly.
        return a.date != b.date ? a.date > b.date : a.time > b.time;
      });
      break;
    case SORT_SIZE:
      std::stable_sort(listing.begin(), listing.end(),
                       [](const DirEntry& a, const DirEntry& b) { return a.size < b.size; });
      break;
    default:
      std::stable_sort(listing.begin(), listing.end(),
                       [](const DirEntry& a, const DirEntry& b) { return a.system_index < b.system_index; });
      break;
  }
}

// Unpacks the DOS date and time. Date 11909 gives day 5, month 4 and year 23 + 80 = 103, shown as
// 03; time 28064 gives 13.45, with the low five bits for seconds left out. The tail takes 27
// columns for sizes up to 8 digits, so a 13-character directory name just fills the 40 columns of
// a list line.
std::string entry_line(const DirEntry& entry) {
  std::string name = entry.name;
  std::replace(name.begin(), name.end(), '\x7f', '*');
  int day = entry.date & 0x1F;
  int month = (entry.date >> 5) & 0x0F;
  int year = ((entry.date >> 9) + 80) % 100;  // two digits, also after 1999
  int hours = entry.time >> 11;
  int minutes = (entry.time >> 5) & 0x3F;
  char tail[64];
  std::snprintf(tail, sizeof tail, "  %2d.%02d.%02d  %2d.%02d  %8u", day, month, year, hours, minutes,
                static_cast<unsigned>(entry.size));
  if (name.size() < 12) name.resize(12, ' ');
  return name + tail;
}

std::string filesel_field_form(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\x7f') c = '*';
    if (upper_style()) c = host::cp437_upper(c);
  }
  return out;
}

// Case is ignored only in upper case style; in both styles '\x7f' and '*' count as equal.
bool filesel_same_name(std::string_view a, std::string_view b) {
  return filesel_field_form(a) == filesel_field_form(b);
}

// Returns 1 with the path in result, or 0 with result empty when the user pressed Esc or the
// window could not be created.
int file_select(std::string& result, std::string_view title, std::string_view help,
                std::string& pattern, std::string* last_name, std::string_view default_extension,
                int path_change) {
  result.clear();
  Dialog dialog(pattern, last_name, path_change);
  if (!dialog.open(title, help)) return 0;
  std::string chosen;
  bool ok = dialog.run(chosen);
  dialog.close();
  if (!ok) return 0;
  result = chosen;
  if (!default_extension.empty()) path_default_extension(result, default_extension);
  if (last_name) {
    std::string ubs;
    config_get("UBS", ubs);
    std::string name = path_name_and_extension(result);
    // The last name is left alone when the chosen name starts with the first character of the UBS
    // setting. Otherwise it receives the full path, with the default extension already applied.
    if (ubs.empty() || name.empty() || name.front() != ubs.front()) *last_name = result;
  }
  return 1;
}

}  // namespace cnc
