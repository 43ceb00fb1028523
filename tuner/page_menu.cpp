// The page menu window: the items with dots and their digit, then key 0
// and the choice line, centred on the screen under its title.
#include "page_menu.h"

#include <cstdlib>

#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "screen_mode.h"
#include "session.h"
#include "shared_pages.h"
#include "video_page.h"
#include "tuner_texts.h"

namespace tuner {

using namespace cnc;

namespace {

constexpr int MESSAGE_ROW = 21;
constexpr int HINT_ROW = 22;
constexpr int MENU_X1 = 20;
constexpr int MENU_X2 = 60;
constexpr Colours MENU_COLOURS{15, 0, 0};

// write_item passes a count of 36 minus the text's length, so this string must hold at least the
// 36 dots that an empty text needs.
constexpr std::string_view DOTS = "....................................";  // up to column 35

// The lambda keeps its own copy of number because it runs later, when edit_component builds the
// pages and this call has long returned.
PageMenuItem shared(int number) {
  return PageMenuItem{number, [number] { return make_shared_page(number); }};
}
// The empty maker is what marks the item as not available: edit_component then stores a null page
// for it. The menu code here does not read the number.
PageMenuItem later(int number = 0) { return PageMenuItem{number, nullptr}; }

// A message on row 21 with the key hint below it; waits for a key.
void tell(const std::string& message) {
  message_line(0, 0, MESSAGE_ROW);
  message_text_line(message, MESSAGE_ROW);
  message_line(TEXT_ANY_KEY, HINT_ROW);
  key_wait_fresh();
  message_line(0, 0, MESSAGE_ROW);
  message_line(0, 0, HINT_ROW);
}

std::string key_label(char digit) {
  std::string label = "< >";
  label[1] = digit;
  return label;
}

// A row of the menu: the text (at most 50 characters), dots up to column
// 35, the key label at column 37.
void write_item(Window w, int row, std::string item_text, const std::string& key) {
  // The dots need room before column 36: a text of 20 characters gets 16 dots in columns 20 to 35,
  // one of 36 or more gets none. The key label is written last, so it stays readable over a text
  // that runs past column 37.
  if (item_text.size() > 50) item_text.resize(50);
  window_write(w, 0, row, item_text);
  if (item_text.size() < 36) {
    window_write(w, static_cast<int>(item_text.size()), row, DOTS, 36 - static_cast<int>(item_text.size()));
  }
  window_write(w, 37, row, key, 3);
}

// The digit of a menu key: "0".."9", and the CNC keyboard's function keys
// (menu_key gives them as digits already); -1 for another key.
int digit_of(uint16_t key) {
  // '7' gives 7. The -1 for other keys fails the range test in edit_component, which then waits
  // for the next key.
  if (key >= '0' && key <= '9') return key - '0';
  return -1;
}

}  // namespace

// The place in each list is both the digit that opens the item and its text number in the kind's
// group. Inserting or removing an item therefore shifts all later digits and needs the texts
// shifted with them.
std::vector<PageMenuItem> page_menu_items(Kind kind) {
  switch (kind) {
    case Kind::turning_machine:
      return {later(31), shared(55), shared(54), later(39), later(32), shared(58), later(38), later(37), later()};
    case Kind::milling_machine:
      return {later(41), shared(55), shared(54), later(49), shared(58), later(48), later(47), later(42), later()};
    case Kind::grinding_machine:
      return {later(81), shared(55), shared(54), shared(58), later(83), later(82), later(85)};
    case Kind::turning_control:
    case Kind::grinding_control:
    case Kind::milling_control: {
      // The three controls share one list; this item differs, with 46 for the milling control and
      // 36 for the other two.
      const int increments = kind == Kind::milling_control ? 46 : 36;
      // It has no number and no maker; its action alone decides what happens, as the menu tests it
      // before access and page.
      PageMenuItem seventh;
      seventh.action = ItemAction::no_page_shown;
      return {shared(53), shared(52), later(increments), shared(51), shared(57), shared(56), seventh, shared(59)};
    }
    case Kind::drawing:
      return {later(61), later(62), later()};
    case Kind::hardware: {
      std::vector<PageMenuItem> items{PageMenuItem{12, make_video_page}, later(13), later(), later(11), later(15), later(14)};
      // open_without_access starts as true, so the hardware kind has to close its items
      // explicitly. The lists of the other kinds keep the default, and their items open whatever
      // access says.
      for (PageMenuItem& item : items) item.open_without_access = false;
      items[2].open_without_access = true;  // the tablet menu: its reference points need no password
      return items;
    }
  }
  return {};
}

// The component is opened before the pages load their keys and stays open while they run. Leaving
// the menu and finding keys missing both end at the switch back to text mode; an unreadable
// component returns before any page is made.
EditResult edit_component(Kind kind, std::string_view base, bool access) {
  Session& s = session();
  const KindInfo& info = kind_info(kind);
  const std::string file = component_file_name(base, info.extension);
  const SwitchResult opened = screen_mode_switch(s, SCREEN_COMPONENT_OPEN, file, info.machine_type);
  if (opened == SwitchResult::failed) run_module(MODULE_LAUNCHER, RC_VIDEO);
  if (opened == SwitchResult::component_unreadable) {
    tell(format_text(language_text(TEXT_COMPONENT_UNREADABLE), {file}));
    return EditResult::unreadable;
  }

  // Every page's keys are read before the menu is shown.
  std::vector<PageMenuItem> items = page_menu_items(kind);
  // Runs parallel to items, with null where there is no maker, so digit - 1 indexes both. The
  // pages live until the function returns, so choosing an item twice runs the same page object
  // again.
  std::vector<std::unique_ptr<Page>> pages;
  bool keys_found = true;
  for (PageMenuItem& item : items) {
    pages.push_back(item.make ? item.make() : nullptr);
    // One failing page is enough to withhold the whole menu. The loop still goes on, so the
    // remaining pages are made and loaded too.
    if (pages.back() && !pages.back()->load()) keys_found = false;
  }
  EditResult result = EditResult::edited;
  if (!keys_found) {
    tell(format_text(language_text(TEXT_KEYS_MISSING), {file}));
    result = EditResult::keys_missing;
  } else {
    const int n = static_cast<int>(items.size());
    // Items take rows 2 to n + 1, key 0 row n + 3 and the choice line row n + 5, the last one.
    // With 9 items that is 15 rows; if the largest row is 24, the window starts at (25 - 15) / 2 =
    // 5 and ends at 19, above the message rows 21 and 22.
    const int height = n + 6;
    const int largest_row = screen_limits().largest_row;
    const int y1 = (largest_row + 1 - height) / 2;
    WindowHandle menu(window_create(MENU_X1, y1, MENU_X2, y1 + height - 1, MENU_COLOURS.foreground,
                                    MENU_COLOURS.background, MENU_COLOURS.style));
    Window w = menu.get();
    window_title(w, 0, format_text("%s: %s", {language_text(KIND_TITLES, info.title_index), file}));
    for (int i = 0; i < n; ++i) {
      // One character per key limits a menu to nine items: a tenth would be labelled ':' and
      // digit_of could not return it.
      write_item(w, i + 2, language_text(info.page_menu_group, static_cast<int16_t>(i + 1)),
                 key_label(static_cast<char>('1' + i)));
    }
    write_item(w, n + 3, language_text(TEXT_MENU_END), key_label('0'));
    write_item(w, n + 5, language_text(TEXT_MENU_CHOICE), "< >");
    // The notice of a no_page_shown item does not wait for a key of its own as tell does. It stays
    // on the hint row until the next menu key, whatever that key is, clears it.
    bool notice_shown = false;
    for (;;) {
      // Column 38 is the blank inside "< >", which starts at column 37. It is set on each round
      // because messages and pages may have used the cursor in between.
      window_set_cursor(w, 38, n + 5);
      const uint16_t key = menu_key();
      if (notice_shown) {
        message_line(0, 0, HINT_ROW);
        notice_shown = false;
      }
      if (key == KEY_ESCAPE) break;
      const int digit = digit_of(key);
      if (digit == 0) break;
      if (digit < 1 || digit > n) continue;
      const PageMenuItem& item = items[static_cast<size_t>(digit - 1)];
      if (item.action == ItemAction::no_page_shown) {
        message_line(TEXT_NO_PAGE_IN_THIS_EDITION, HINT_ROW);
        notice_shown = true;
        continue;
      }
      // The access test precedes the page test, so without access a closed item gives the refusal
      // even when it has no page.
      if (!access && !item.open_without_access) {
        tell(language_text(TEXT_ACCESS_REFUSED));
        continue;
      }
      Page* page = pages[static_cast<size_t>(digit - 1)].get();
      if (page == nullptr) {
        tell(language_text(TEXT_NOT_AVAILABLE));
        continue;
      }
      // Each run gets a fresh context, so nothing a page changes in it reaches the next one. The
      // menu window is still open while the page runs.
      PageContext context;
      context.component_file = file;
      context.mask_directory = s.mask_directory;
      context.validation_mode = info.validation_mode;
      context.menu_window = w;
      page->run(context);
    }
  }
  if (screen_mode_switch(s, SCREEN_TEXT) == SwitchResult::failed) run_module(MODULE_LAUNCHER, RC_VIDEO);
  return result;
}

}  // namespace tuner
