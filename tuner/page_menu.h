// The page menu of a component: a numbered window whose items lead to the
// pages of the component's kind.
//
// Each item has a page maker. The pages of this edition plug in through
// the Page interface (page.h); an item whose page comes with a later
// edition has no maker and shows a notice that it is not available yet.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components.h"
#include "page.h"

namespace tuner {

// What an item of a page menu does.
enum class ItemAction {
  page,           // opens its page (when it has a maker)
  no_page_shown,  // shows text 1/200 and does nothing else
};

using PageMaker = std::function<std::unique_ptr<Page>()>;

struct PageMenuItem {
  int number = 0;           // the page's mask number (31 for k31); 0 none
  PageMaker make;           // empty: the page is not available yet
  ItemAction action = ItemAction::page;
  // Opens without the access password (the hardware page menu's tablet item).
  bool open_without_access = true;
};

// The items of a kind's page menu in order (item n is text n of the kind's
// page menu group).
std::vector<PageMenuItem> page_menu_items(Kind kind);

// How an edit of a component ended.
enum class EditResult {
  edited,           // the page menu was shown and left
  keys_missing,     // a page's keys are missing from the component (message shown)
  unreadable,       // the component cannot be read (message shown)
};

// Edits a component through its page menu: the component opened as
// configuration file, every page's keys read first, then the menu until 0
// or Esc, then the component closed again. access: changes allowed; the
// hardware menu then opens every item, else only the tablet.
EditResult edit_component(Kind kind, std::string_view base, bool access);

}  // namespace tuner
