// The page framework of the setup program.
//
// Every setting the setup program edits is shown on a page: a mask whose
// input fields are bound, in order, to keys of the component file being
// edited. Field n of the mask shows and edits value n of the page record
// (fields count from 1). While a component's page menu is shown, the
// configuration store holds that component's keys: a page loads its values
// from the store, and saving writes them into the component file and, for
// the pages after it, back into the store.
//
// A page runs as page_run does: edit, check with the page's validator,
// correct or save; the validator may also end the page without saving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"
#include "common/masks.h"
#include "common/windows.h"

namespace tuner {

// Most keys a page binds.
inline constexpr int PAGE_KEYS_MAX = 16;

// Screen rows of a page's message line and key hint line.
inline constexpr int PAGE_MESSAGE_ROW = 22;
inline constexpr int PAGE_HINT_ROW = 23;

// No help text.
inline constexpr cnc::TextRef NO_HELP{0, 0};

// One key of a page and the most characters its value may have.
struct PageKey {
  std::string key;
  size_t max_length = 0;
};

// The keys of a page in field order, with a value for each.
struct PageRecord {
  std::vector<std::string> keys;
  std::vector<size_t> max_lengths;
  std::vector<std::string> values;

  PageRecord() = default;
  PageRecord(std::initializer_list<PageKey> page_keys);

  int count() const { return static_cast<int>(keys.size()); }
  // Value of field n (1..count).
  std::string& value(int field) { return values.at(static_cast<size_t>(field - 1)); }
  const std::string& value(int field) const { return values.at(static_cast<size_t>(field - 1)); }
};

// Whether saving a page also sets its keys in the configuration store.
enum class PageStore {
  update,  // the pages shown after it see the new values
  keep,    // the store is left as it is
};

// Copies every key's value from the configuration store into the record,
// cut to its key's maximum length. 1 when every key was found; 0 at the
// first missing one (the keys after it are not copied).
int page_load(PageRecord& record);

// Puts value n into field n for every n, shows the help text centred on
// row 22 (or blanks row 22 when there is none) and the key hint 2/3 on row
// 23, edits the mask from field start_field, copies every field back into
// its value and blanks rows 22 and 23 again when a help text was shown.
// 1 when the edit ended with Enter, else 0.
int page_edit(cnc::Mask mask, std::vector<std::string>& values, int count, int start_field,
              cnc::TextRef help);

// Writes the page's keys into the component file (moved to its end). A
// component file on a drive that is not usable, or a failed write, shows
// 40/12 with the hint 2/4, waits for a key and gives 0. Written: with
// PageStore::update every key is set in the configuration store too; row
// 22 is blanked; 1.
int page_save(std::string_view component_file, const PageRecord& record,
              PageStore store = PageStore::update);

// What a validator is handed besides the values.
struct PageCheck {
  // Cleared by the validator to end the page at once, the edits discarded.
  bool accept = true;
  // Set by a validator that has shown a message of its own on row 22 for
  // the field it names; the page's error message is then not shown.
  bool message_shown = false;
};

// Checks the values of an edit that ended with Enter: 0 when they may be
// saved, else the number of the field to correct. It may change the values
// (a path normalised) and may clear check.accept to end the page.
using PageValidator = std::function<int(PageRecord& record, PageCheck& check)>;

// Where a page runs.
struct PageContext {
  std::string component_file;  // the component file being edited (DOS path)
  std::string mask_directory;  // where the masks are, ending with a backslash
  int validation_mode = 0;     // the machine page k58: 0 turning, 1 milling and grinding
  cnc::Window menu_window = nullptr;  // the page menu: hidden while the page is shown
};

// How a page shows its corrections and saves.
struct PageOptions {
  // Row 22 when a value is refused; {0, 0} leaves the row blank.
  cnc::TextRef error_message{40, 1};
  PageStore store = PageStore::update;
};

// The message on row 22 and the key hint on row 23 (both rows blanked
// first), a key, then both rows blanked again; the key.
uint16_t page_tell(std::string_view message, cnc::TextRef hint);
inline uint16_t page_tell(cnc::TextRef message, cnc::TextRef hint) {
  return page_tell(cnc::language_text(message), hint);
}

// The mask of a page: registered under name ("51") and read from
// mask_directory + "k" + name + ".msk" the first time it is asked for in a
// run. A mask file that cannot be read shows 40/11 with 2/1 and waits for
// a key; nullptr then.
cnc::Mask page_mask(std::string_view name, std::string_view mask_directory);

// Runs a page: hides the page menu, opens the mask and edits it until the
// user leaves: Enter with valid values saves; a refused value shows the
// error message with the hint 2/2 and waits for a key (Esc leaves the page,
// any other key edits again at that field); any other exit key, a failed
// save or a validator that clears check.accept discards the edits (the
// values are loaded again). At the end rows 22 and 23 are blanked, the mask
// is closed and the page menu shown again. A mask that cannot be read ends
// the page at once.
void page_run(PageRecord& record, std::string_view mask_name, const PageContext& context,
              cnc::TextRef help, const PageValidator& validator,
              const PageOptions& options = {});

// A page of a page menu.
class Page {
 public:
  virtual ~Page() = default;
  // page_load: true when every key of the page was found in the store.
  virtual bool load() = 0;
  // Shows and edits the page.
  virtual void run(const PageContext& context) = 0;
};

}  // namespace tuner
