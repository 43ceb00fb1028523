// The page framework: load, edit, save and run a page.
#include "page.h"

#include <string>

#include "common/config.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/messages.h"
#include "common/strutil.h"
#include "page_texts.h"
#include "path_check.h"

namespace tuner {

using namespace cnc;

namespace {

void blank(int row) { message_line(0, 0, row); }

// A message with its key hint, and a key.
uint16_t tell(TextRef message, TextRef hint) {
  // Both rows are left standing after the key; clearing them is up to the caller, unlike in
  // page_tell.
  message_line(message, PAGE_MESSAGE_ROW);
  message_line(hint, PAGE_HINT_ROW);
  return key_wait_fresh();
}

// The tab-order position of a field (1 when it has none).
int position_of(Mask mask, int field) {
  // mask_edit is given a place in the tab order, not a field number. If field 3 comes first in
  // that order, the result for 3 is 1.
  for (int p = 1; p <= mask_field_count(mask); ++p) {
    if (mask_tab_field(mask, p) == field) return p;
  }
  return 1;
}

}  // namespace

uint16_t page_tell(std::string_view message, TextRef hint) {
  blank(PAGE_MESSAGE_ROW);
  message_text_line(message, PAGE_MESSAGE_ROW);
  message_line(hint, PAGE_HINT_ROW);
  const uint16_t key = key_wait_fresh();
  blank(PAGE_MESSAGE_ROW);
  blank(PAGE_HINT_ROW);
  return key;
}

PageRecord::PageRecord(std::initializer_list<PageKey> page_keys) {
  for (const PageKey& k : page_keys) {
    keys.push_back(k.key);
    max_lengths.push_back(k.max_length);
  }
  // One empty value for each key, so the three vectors have equal length before the first
  // page_load.
  values.resize(keys.size());
}

int page_load(PageRecord& record) {
  record.values.resize(record.keys.size());
  for (size_t i = 0; i < record.keys.size(); ++i) {
    std::string value;
    // The values copied before the missing key stay in the record; nothing is put back.
    if (!config_get(record.keys[i], value)) return 0;
    // The field cannot show more; a longer value in the file is cut.
    if (value.size() > record.max_lengths[i]) value.resize(record.max_lengths[i]);
    record.values[i] = std::move(value);
  }
  return 1;
}

int page_edit(Mask mask, std::vector<std::string>& values, int count, int start_field, TextRef help) {
  // The smaller number wins, so a count beyond the values cannot index past their end.
  const int fields = std::min(count, static_cast<int>(values.size()));
  for (int n = 1; n <= fields; ++n) {
    std::string v = values[static_cast<size_t>(n - 1)];
    mask_set_value(mask, n, v);
  }
  const bool with_help = help.group != 0 || help.index != 0;
  message_line(help, PAGE_MESSAGE_ROW);
  message_line(TEXT_HINT_EDIT, PAGE_HINT_ROW);
  mask_edit(mask, 0, position_of(mask, start_field));
  // The fields are copied back whatever key ended the edit. After a result of 0 the values
  // therefore already hold the abandoned input, and a caller that wants the old ones must load
  // them again.
  for (int n = 1; n <= fields; ++n) mask_get_value(mask, n, values[static_cast<size_t>(n - 1)]);
  if (with_help) {
    blank(PAGE_MESSAGE_ROW);
    blank(PAGE_HINT_ROW);
  }
  return mask_exit_key(mask) == KEY_ENTER ? 1 : 0;
}

int page_save(std::string_view component_file, const PageRecord& record, PageStore store) {
  // The drive is tested first, and on an unusable one no write is attempted.
  const bool written =
      drive_usable(component_file) &&
      file_write_keys(component_file, record.keys, record.values, record.count()) == 0;
  if (!written) {
    tell(TEXT_NOT_WRITTEN, TEXT_HINT_KEPT);
    blank(PAGE_HINT_ROW);
    return 0;
  }
  // The store is changed only after the file was written, so a failed save leaves it with the old
  // values, which page_run then loads back.
  if (store == PageStore::update) {
    for (int i = 0; i < record.count(); ++i) {
      config_set(record.keys[static_cast<size_t>(i)], record.values[static_cast<size_t>(i)], 1);
    }
  }
  blank(PAGE_MESSAGE_ROW);
  return 1;
}

Mask page_mask(std::string_view name, std::string_view mask_directory) {
  if (Mask m = mask_find(name)) return m;
  // No separator is inserted, so the directory must already end with one: "C:\M\" and "51" give
  // "C:\M\k51.msk".
  const std::string path = std::string(mask_directory) + "k" + std::string(name) + ".msk";
  if (mask_load(path, name)) return mask_find(name);
  tell(TEXT_MASK_UNREADABLE, TEXT_HINT_ANY_KEY);
  blank(PAGE_MESSAGE_ROW);
  blank(PAGE_HINT_ROW);
  return nullptr;
}

void page_run(PageRecord& record, std::string_view mask_name, const PageContext& context, TextRef help,
              const PageValidator& validator, const PageOptions& options) {
  Mask mask = page_mask(mask_name, context.mask_directory);
  if (!mask) return;
  // From here on each way out breaks from the loop instead of returning, so that the mask is
  // closed and the menu window shown again below.
  window_hide(context.menu_window);
  mask_open(mask);
  // The masks give their fields and texts; every page has the same frame.
  mask_draw_frame(mask);
  int start = 1;
  for (;;) {
    if (!page_edit(mask, record.values, record.count(), start, help)) {
      page_load(record);
      break;
    }
    PageCheck check;
    // Without a validator every edit ended with Enter is saved.
    const int field = validator ? validator(record, check) : 0;
    // Tested before the field number, so a validator that clears accept discards the edits even
    // when it returns 0.
    if (!check.accept) {
      page_load(record);
      break;
    }
    if (field == 0) {
      if (!page_save(context.component_file, record, options.store)) page_load(record);
      break;
    }
    if (!check.message_shown) message_line(options.error_message, PAGE_MESSAGE_ROW);
    message_line(TEXT_HINT_CORRECT, PAGE_HINT_ROW);
    const uint16_t key = key_wait_fresh();
    blank(PAGE_MESSAGE_ROW);
    blank(PAGE_HINT_ROW);
    if (key == KEY_ESCAPE) {
      page_load(record);
      break;
    }
    // The record keeps the refused values, so the next edit shows them for correction and starts
    // at the field the validator named.
    start = field;
  }
  blank(PAGE_MESSAGE_ROW);
  blank(PAGE_HINT_ROW);
  mask_close(mask);
  window_show(context.menu_window);
}

}  // namespace tuner
