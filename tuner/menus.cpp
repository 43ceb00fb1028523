// The family and component menus. Each waits on the soft-key line with
// its prompt on row 1 (and, in a component menu, the kind on row 16) while
// the status window shows the sets; then it acts on the item chosen.
#include "menus.h"

#include <algorithm>
#include <cstring>

#include "common/fields.h"
#include "common/filesel.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/screen.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "host/dosname.h"
#include "host/file.h"
#include "page_menu.h"
#include "soft_keys.h"
#include "status_window.h"
#include "tuner_texts.h"

namespace tuner {

using namespace cnc;

namespace {

constexpr int PROMPT_ROW = 1;
constexpr int KIND_ROW = 16;
constexpr int MESSAGE_ROW = 21;
constexpr int HINT_ROW = 22;
// The longest base name in DOS 8.3 naming; it limits the input field of a new component's name.
constexpr int NAME_LENGTH = 8;

std::string text(TextRef ref) { return language_text(ref); }

// The status window and the menu's prompt rows while a soft-key menu
// waits; both go again before the item is acted on.
int soft_menu_with_status(Session& s, int16_t group, uint16_t mask, std::optional<int16_t> kind_name) {
  // Shown afresh on each call, and the menus call this in a loop, so the window reflects whatever
  // the previous item changed in the sets.
  status_window_show(s);
  message_line(TEXT_MENU_PROMPT, PROMPT_ROW);
  if (kind_name) message_line(KIND_NAMES, *kind_name, KIND_ROW);
  const int item = soft_menu(group, mask);
  message_line(0, 0, PROMPT_ROW);
  if (kind_name) message_line(0, 0, KIND_ROW);
  status_window_hide(s);
  return item;
}

// The file selection over the kind's files; the chosen component's index
// in its list, or nothing (cancelled, or a file that is no component of
// the kind: told).
std::optional<int> choose_component(Session& s, Kind kind, TextRef title, int preselected) {
  ComponentList& list = s.list(kind);
  std::string pattern = "*." + list.extension;
  std::string last;
  // With -1, or an index past the end of the list, last stays empty and no earlier choice is
  // passed on. In a list of three, 0 to 2 are accepted.
  if (preselected >= 0 && preselected < list.count()) {
    last = component_file_name(list.names[static_cast<size_t>(preselected)], list.extension);
  }
  std::string chosen;
  if (file_select(chosen, text(title), text(TEXT_CHOOSE_HELP), pattern, &last, list.extension, 0) != 1) {
    return std::nullopt;
  }
  std::string base, extension;
  path_split(chosen, nullptr, &base, &extension);
  // The extension is compared first, so a file that merely shares its base name with a component
  // but belongs to another kind gives -1. Both comparisons ignore case.
  const int index = host::cp437_equal_ignoring_case(extension, list.extension)
                        ? component_index_ignoring_case(list, base)
                        : -1;
  // The selection offers files while the index comes from the list in memory, so a file with the
  // right extension is still refused when the list does not hold its name.
  if (index < 0) {
    tell(format_text(text(TEXT_NOT_IN_LIST), {path_name_and_extension(chosen)}));
    return std::nullopt;
  }
  return index;
}

// Tells the refusal itself, so a caller only has to return when this gives true.
bool refused_without_access(const Session& s) {
  if (s.access.access_granted) return false;
  tell(TEXT_ACCESS_REFUSED);
  return true;
}

// The new component's base name, typed in the field below the prompt;
// nothing on Esc.
std::optional<std::string> enter_new_name() {
  message_line(TEXT_NEW_NAME_PROMPT, MESSAGE_ROW);
  FieldRecord field;
  field.flags = FIELD_ANY;
  field.column = 36;
  field.row = HINT_ROW;
  field.length = NAME_LENGTH;
  std::optional<std::string> name;
  // Only Enter and Esc end the input. Another exit key opens the same field record again. Enter on
  // an empty field gives an empty string, which differs from the nothing of Esc and is sorted out
  // by check_new_name.
  for (;;) {
    field_edit(field);
    if (field.exit_key == KEY_ENTER) {
      name = std::string(stripped(field.value));
      break;
    }
    if (field.exit_key == KEY_ESCAPE) break;
  }
  message_line(0, 0, MESSAGE_ROW);
  message_line(0, 0, HINT_ROW);
  return name;
}

// The component names of every family's set, resolved from the indexes while these still fit the
// lists. delete_component needs this copy to find the components again.
std::array<std::vector<std::string>, FAMILY_COUNT> all_names(const Session& s) {
  std::array<std::vector<std::string>, FAMILY_COUNT> names;
  for (int family = 0; family < FAMILY_COUNT; ++family) names[static_cast<size_t>(family)] = family_names(s, family);
  return names;
}

// An index outside the hardware list gives an empty name instead of reading past the end.
std::string current_hardware_name(const Session& s) {
  const ComponentList& hw = s.list(Kind::hardware);
  return s.current_hardware >= 0 && s.current_hardware < hw.count() ? hw.names[static_cast<size_t>(s.current_hardware)]
                                                                     : std::string();
}

// The pages of a component, then the question when a set uses it.
void edit_and_ask(Session& s, Kind kind, int index) {
  const std::string base = s.list(kind).names[static_cast<size_t>(index)];
  // Any result but edited ends here without a question. The access flag is passed on because
  // hardware gets this far without the password.
  if (edit_component(kind, base, s.access.access_granted != 0) != EditResult::edited) return;
  if (component_in_use(s, kind, index) && ask_regenerate(base)) regenerate_users(s, kind, index);
}

// The order is template, name, check, copy, list, edit. Each step before the copy can be given up
// without leaving a file or a list entry behind.
void new_component(Session& s, Kind kind) {
  if (refused_without_access(s)) return;
  const std::optional<int> model = choose_component(s, kind, TEXT_TEMPLATE_TITLE, -1);
  if (!model) return;
  ComponentList& list = s.list(kind);
  const std::optional<std::string> name = enter_new_name();
  if (!name) return;
  switch (check_new_name(*name, list)) {
    case NewName::ok: break;
    // An empty name counts as giving up, so unlike the other refusals it shows no message.
    case NewName::empty: return;
    case NewName::invalid: tell(TEXT_NAME_INVALID); return;
    case NewName::exists: tell(format_text(text(TEXT_NAME_EXISTS), {*name})); return;
  }
  const std::string template_file = component_file_name(list.names[static_cast<size_t>(*model)], list.extension);
  const std::string new_file = component_file_name(*name, list.extension);
  if (!copy_component(template_file, new_file)) {
    tell(format_text(text(TEXT_NOT_CREATED), {new_file}));
    return;
  }
  // The name enters the list only once its file exists. It goes at the end because the sets refer
  // to components by index: inserting it further up would make the sets point to the wrong
  // components. The new index is therefore count() - 1.
  list.names.push_back(*name);
  edit_and_ask(s, kind, list.count() - 1);
}

void edit_existing(Session& s, Kind kind) {
  // Hardware may be edited without the password: its pages decide.
  if (kind != Kind::hardware && refused_without_access(s)) return;
  const std::optional<int> index = choose_component(s, kind, TEXT_CHOOSE_TITLE, -1);
  if (index) edit_and_ask(s, kind, *index);
}

void delete_component(Session& s, Kind kind) {
  if (refused_without_access(s)) return;
  const std::optional<int> index = choose_component(s, kind, TEXT_CHOOSE_TITLE, -1);
  if (!index) return;
  // Checked before the file is touched, since a set must not lose a component it uses.
  if (const std::optional<TextRef> refusal = delete_refusal(s, kind, *index)) {
    tell(*refusal);
    return;
  }
  ComponentList& list = s.list(kind);
  const std::string file = component_file_name(list.names[static_cast<size_t>(*index)], list.extension);
  // The file goes first: if it cannot be removed, the list and the sets are still unchanged and
  // agree with the disk.
  if (host::file_remove(file) != 0) {
    tell(format_text(text(TEXT_NOT_DELETED), {file}));
    return;
  }
  // The names must be taken before the erase, which moves every later index down by one. With A, B
  // and C in the list and A deleted, a set holding index 2 for C would point past the end;
  // relookup_sets gets the saved names to find C at index 1.
  const auto names = all_names(s);
  const std::string hardware = current_hardware_name(s);
  list.names.erase(list.names.begin() + *index);
  relookup_sets(s, names, hardware);
}

void apply_hardware(Session& s) {
  // The choice changes neither a set nor current_hardware. It selects whose users are generated
  // anew, so hardware that no set uses leads to no file being written.
  const std::optional<int> index = choose_component(s, Kind::hardware, TEXT_CHOOSE_TITLE, s.current_hardware);
  if (index) regenerate_users(s, Kind::hardware, *index);
}

// Items 1 to 3 of a family menu: the set takes the chosen component and
// the configuration file is generated anew.
void choose_for_family(Session& s, int family, int position) {
  if (refused_without_access(s)) return;
  const FamilyInfo& f = family_info(family);
  // position counts from 0 and selects both the kind of the family and the matching index in its
  // set, so the two arrays must keep the same order.
  const Kind kind = f.kinds[static_cast<size_t>(position)];
  ConfigurationSet& set = s.sets[static_cast<size_t>(family)];
  const std::optional<int> index = choose_component(s, kind, TEXT_CHOOSE_TITLE, set.index[static_cast<size_t>(position)]);
  if (!index) return;
  // Stored before generate_family runs, because that function takes the component names from the
  // set.
  set.index[static_cast<size_t>(position)] = *index;
  // The hardware of the drawing family becomes the current one only while no machine family has a
  // set; a machine family's choice always does.
  if (kind == Kind::hardware && (family != DRAWING_FAMILY || !s.any_machine_set())) s.current_hardware = *index;
  generate_family(s, family);
}

}  // namespace

// Bit n - 1 enables item n, so family 0 is item 1. The fixed items give 0xD0; sets for families 0
// and 2 add 1 and 4, making 0xD5, and the start page then makes it 0xF5. The family bits must stay
// below 0x10, where the hardware item begins.
uint16_t main_menu_mask(const Session& s) {
  uint16_t mask = 0x10 | 0x40 | 0x80;  // hardware, language, leave
  for (int family = 0; family < FAMILY_COUNT; ++family) {
    if (s.has_set(family)) mask |= static_cast<uint16_t>(1u << family);
  }
  if (s.any_machine_set()) mask |= 0x20;  // the start page
  return mask;
}

void tell(const std::string& message) {
  message_line(0, 0, MESSAGE_ROW);
  message_text_line(message, MESSAGE_ROW);
  message_line(TEXT_ANY_KEY, HINT_ROW);
  // The message stays until a key is pressed; both rows are then cleared for the menu that
  // follows.
  key_wait_fresh();
  message_line(0, 0, MESSAGE_ROW);
  message_line(0, 0, HINT_ROW);
}

void tell(TextRef ref) { tell(text(ref)); }

// Builds the component file names in the order of the family's kinds, so files[i] belongs to
// names[i]. family_names must supply at least f.words names. On a failure the user is told which
// component or which configuration file was concerned.
bool generate_family(Session& s, int family) {
  const FamilyInfo& f = family_info(family);
  const std::vector<std::string> names = family_names(s, family);
  std::vector<std::string> files;
  for (int i = 0; i < f.words; ++i) {
    files.push_back(component_file_name(names[static_cast<size_t>(i)], kind_info(f.kinds[static_cast<size_t>(i)]).extension));
  }
  const GenerateResult result = generate_configuration(f.file, files, names);
  switch (result.result) {
    case Generated::done: return true;
    case Generated::component_unreadable:
      tell(format_text(text(TEXT_COMPONENT_UNREADABLE), {result.failed_component}));
      return false;
    case Generated::not_written:
      tell(format_text(text(TEXT_NOT_GENERATED), {f.file}));
      return false;
  }
  return false;
}

bool component_in_use(const Session& s, Kind kind, int index) {
  for (int family = 0; family < FAMILY_COUNT; ++family) {
    if (set_uses(s, family, kind, index)) return true;
  }
  return false;
}

// The result of each family is ignored here: generate_family has already told a failure, and the
// remaining families are still generated.
void regenerate_users(Session& s, Kind kind, int index) {
  for (int family = 0; family < FAMILY_COUNT; ++family) {
    if (set_uses(s, family, kind, index)) generate_family(s, family);
  }
}

// The last component of a kind is refused even when nothing uses it. The current hardware is
// tested separately because it need not belong to any set, so component_in_use alone could miss
// it.
std::optional<TextRef> delete_refusal(const Session& s, Kind kind, int index) {
  if (s.list(kind).count() <= 1) return TEXT_ONLY_ONE;
  if (component_in_use(s, kind, index)) return TEXT_IN_USE;
  if (kind == Kind::hardware && index == s.current_hardware) return TEXT_IN_USE;
  return std::nullopt;
}

// The menu returns after every action until item 8 is chosen. The masks decide which items can
// come back: 0xBF enables 1 to 6 and 8, 0xAD enables 1, 3, 4, 6 and 8.
void run_family_menu(Session& s, int family) {
  const bool drawing = family == DRAWING_FAMILY;
  const FamilyInfo& f = family_info(family);
  for (;;) {
    const int item = soft_menu_with_status(s, drawing ? DRAWING_MENU : FAMILY_MENU,
                                           drawing ? DRAWING_MENU_MASK : FAMILY_MENU_MASK, std::nullopt);
    if (item == 8) return;
    if (drawing) {
      // Items 1 and 4 are the drawing component's, 3 and 6 the hardware's.
      if (item == 1) choose_for_family(s, family, 0);
      // The drawing set has its hardware at position 1, although the item keeps the number 3.
      if (item == 3) choose_for_family(s, family, 1);
      if (item == 4) run_component_menu(s, Kind::drawing, false);
      if (item == 6) run_component_menu(s, Kind::hardware, false);
      continue;
    }
    // Items 1 to 3 choose for positions 0 to 2 and items 4 to 6 open the component menu of the
    // same positions: items 2 and 5 both concern kinds[1].
    if (item >= 1 && item <= 3) choose_for_family(s, family, item - 1);
    if (item >= 4 && item <= 6) run_component_menu(s, f.kinds[static_cast<size_t>(item - 4)], false);
  }
}

void run_component_menu(Session& s, Kind kind, bool from_main_menu) {
  // Item 7 is enabled only for hardware reached from the main menu: 0xC7 is 0x87 with bit 6 added.
  // The switch below does not test this again and relies on the mask.
  const bool with_apply = from_main_menu && kind == Kind::hardware;
  for (;;) {
    const int item = soft_menu_with_status(s, COMPONENT_MENU, with_apply ? HARDWARE_MENU_MASK : COMPONENT_MENU_MASK,
                                           kind_info(kind).name_index);
    switch (item) {
      case 1: new_component(s, kind); break;
      case 2: edit_existing(s, kind); break;
      case 3: delete_component(s, kind); break;
      case 7: apply_hardware(s); break;
      case 8: return;
      default: break;
    }
  }
}

bool ask_regenerate(const std::string& base) {
  size_t longest = 0;
  for (TextRef t : {TEXT_REGENERATE_1, TEXT_REGENERATE_2, TEXT_REGENERATE_3}) {
    longest = std::max(longest, std::strlen(language_text(t)));
  }
  // Half the window width, from the longest of the three texts, capped at 60, with 10 columns for
  // frame and margin. A longest text of 41 gives 51 / 2 = 25, so the window runs from column 14 to
  // 64; the cap gives 35, columns 4 to 74, which keeps it on an 80-column screen. The component
  // name is not measured.
  const int half = (static_cast<int>(std::min<size_t>(longest, 60)) + 10) / 2;
  int item = 0;
  {
    WindowHandle question(window_create(39 - half, 7, 39 + half, 14, 15, 0, 0));
    Window w = question.get();
    window_frame(w);
    window_title(w, 2, text(TEXT_REGENERATE_1));
    window_title(w, 3, base);
    window_title(w, 4, text(TEXT_REGENERATE_2));
    window_title(w, 5, text(TEXT_REGENERATE_3));
    item = soft_menu(YES_NO_MENU, YES_NO_MASK);
  }
  // Every answer but item 1 counts as no, and the configuration files stay as they are.
  return item == 1;
}

}  // namespace tuner
