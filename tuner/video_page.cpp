// The video page runs its own round of the page framework: the adapter
// test (or the window for an adapter that cannot be tested) comes between
// the checks and the save, and the measurement after it.
#include "video_page.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "adapter_test.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/masks.h"
#include "common/messages.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "page_texts.h"
#include "proportion.h"
#include "session.h"
#include "tuner_texts.h"
#include "video_texts.h"

namespace tuner {

using namespace cnc;

namespace {

// Each name begins with its own letter. The page relies on that when it cuts a stored name down to
// its first character to fill field 1. Letters must be capitals, as adapter_of_letter compares
// against the capital form.
constexpr AdapterLetter ADAPTERS[] = {
    {'C', "CGA", true},  {'E', "EGA", true},  {'F', "F_OLIVET", true}, {'H', "HERC", true},
    {'M', "MCGA", true}, {'O', "OLIVETTI", true}, {'V', "VGA", true},
    {'P', "PGA", false}, {'S', "SVGA", false}, {'Y', "YVGA", false},
};

constexpr std::string_view MASK_NAME = "12";
// The same mask without field 4, for installations without a turning
// machine (nothing to adjust).
constexpr std::string_view MASK_NAME_NO_ADJUST = "12-";

// The cast matters because isxdigit is undefined for negative values, which a plain char above 127
// may have.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void blank(int row) { message_line(0, 0, row); }

// The reduced mask is kept under its own name, so the file is loaded and trimmed once and later
// calls find it. If that second load fails the full mask is returned, and field 4 is then merely
// left out of the field count in run.
Mask video_mask(std::string_view mask_directory, bool offer) {
  Mask full = page_mask(MASK_NAME, mask_directory);
  if (!full || offer) return full;
  if (Mask m = mask_find(MASK_NAME_NO_ADJUST)) return m;
  const std::string path = std::string(mask_directory) + "k" + std::string(MASK_NAME) + ".msk";
  if (!mask_load(path, MASK_NAME_NO_ADJUST)) return full;
  Mask m = mask_find(MASK_NAME_NO_ADJUST);
  mask_delete_field(m, 4);
  // Counting down means a deletion cannot shift the numbers of captions still to be looked at.
  for (int c = mask_caption_count(m); c >= 1; --c) {
    if (mask_get_caption_group(m, c) == TEXT_ADJUST_CAPTION.group &&
        mask_get_caption_index(m, c) == TEXT_ADJUST_CAPTION.index) {
      mask_delete_caption(m, c);
    }
  }
  return m;
}

enum class Untested { accept, cancel };

// An adapter the program cannot test: any key takes it as it is, Esc
// leaves the page.
Untested confirm_untested() {
  const TextRef texts[] = {TEXT_UNTESTED_1, TEXT_UNTESTED_2, TEXT_UNTESTED_3, TEXT_HINT_CORRECT};
  size_t longest = 0;
  for (TextRef t : texts) longest = std::max(longest, std::strlen(language_text(t)));
  // A longest text of 40 gives half = 25, so columns 14 to 64. The cap of 60 limits half to 35,
  // columns 4 to 74, however long a translation is.
  const int half = (static_cast<int>(std::min<size_t>(longest, 60)) + 10) / 2;
  WindowHandle window(window_create(39 - half, 8, 39 + half, 16, 15, 0, 0));
  Window w = window.get();
  window_frame(w);
  window_title(w, 2, language_text(TEXT_UNTESTED_1));
  window_title(w, 3, language_text(TEXT_UNTESTED_2));
  window_title(w, 4, language_text(TEXT_UNTESTED_3));
  window_title(w, 6, language_text(TEXT_HINT_CORRECT));
  const uint16_t key = key_wait_fresh();
  // KEY_NONE, a wait that ended without a key, must not count as consent, so it cancels like Esc.
  if (key == KEY_ESCAPE || key == KEY_NONE) return Untested::cancel;
  return Untested::accept;
}

class VideoPage : public Page {
 public:
  // The page reads GRAFVIDEO when it opens: the page menu opens without it.
  bool load() override { return true; }

  // The record is changed only after the fields pass video_check and an adapter is settled, so
  // leaving early keeps the component file as it was. The menu window is hidden only once record
  // and mask are there; from then on every path runs through the end of the method, which shows it
  // again.
  void run(const PageContext& context) override {
    Session& s = session();
    if (!page_load(record_)) {
      page_tell(format_text(language_text(TEXT_COMPONENT_KEY), {context.component_file}), TEXT_HINT_ANY_KEY);
      return;
    }
    const bool offer = s.list(Kind::turning_machine).count() > 0;
    Mask mask = video_mask(context.mask_directory, offer);
    if (!mask) return;

    const VideoFields start = video_fields(record_.value(1));
    std::vector<std::string> values{start.letter, start.mode, "1", offer ? "1" : "0"};
    const int count = offer ? 4 : 3;

    window_hide(context.menu_window);
    mask_open(mask);
    mask_draw_frame(mask);
    // Stays empty when editing is left or an untested adapter is declined; saving and measuring
    // are then both skipped.
    std::optional<std::string> adapter;
    VideoFields fields;
    int field = 1;
    for (;;) {
      // At first this holds the whole stored name: "VGA:12" gives "VGA", cut here to "V".
      if (values[0].size() > 1) values[0].resize(1);
      if (!page_edit(mask, values, count, field, TEXT_PAGE_HELP)) break;
      fields = VideoFields{values[0], values[1], values[2], values[3]};
      const VideoCheck check = video_check(fields, offer);
      // video_check has normalised the mode, so it is copied back for the next round of editing to
      // start from the cleaned value.
      values = {fields.letter, fields.mode, fields.measure, fields.adjust};
      if (check.field != 0) {
        // Any key, Esc too, edits again at the field; the hint says so
        // (the other pages' hint offers Esc to leave).
        page_tell(check.message, TEXT_ANY_KEY);
        field = check.field;
        continue;
      }
      if (check.extended) {
        if (confirm_untested() == Untested::cancel) break;
        adapter = check.adapter;
      } else {
        // The name saved is the one the test returns, which need not be the one chosen by letter.
        adapter = adapter_test(check.adapter);
      }
      break;
    }
    blank(PAGE_MESSAGE_ROW);
    blank(PAGE_HINT_ROW);
    mask_close(mask);

    if (adapter) {
      record_.value(1) = video_value(*adapter, fields.mode);
      // The order counts: the measurement works on the same component file, so it runs only after
      // a successful save.
      if (page_save(context.component_file, record_) && fields.measure == "1") {
        const double proportion = proportion_measurement(s, context.component_file);
        // The tool graphics adjustment comes with a later edition.
        if (proportion > 0 && fields.adjust == "1" && offer) page_tell(TEXT_NOT_AVAILABLE, TEXT_ANY_KEY);
      }
    }
    blank(PAGE_MESSAGE_ROW);
    blank(PAGE_HINT_ROW);
    window_show(context.menu_window);
  }

 private:
  PageRecord record_{{"GRAFVIDEO", 29}};
};

}  // namespace

// Small letters are accepted too: 'v' finds VGA.
std::optional<AdapterLetter> adapter_of_letter(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const AdapterLetter& a : ADAPTERS) {
    if (a.letter == upper) return a;
  }
  return std::nullopt;
}

// Stops at the first field that fails, so the caller can put the cursor there. The mode in f is
// rewritten even when a later field is refused. Where no message is set, the default from
// VideoCheck stands.
VideoCheck video_check(VideoFields& f, bool offer) {
  VideoCheck c;
  const std::optional<AdapterLetter> a =
      f.letter.size() == 1 ? adapter_of_letter(f.letter[0]) : std::nullopt;
  if (!a) {
    c.field = 1;
    c.message = TEXT_UNKNOWN_ADAPTER;
    return c;
  }
  c.adapter = a->name;
  c.extended = !a->tested;

  const size_t first = f.mode.find_first_not_of(' ');
  f.mode = first == std::string::npos ? "" : f.mode.substr(first);
  for (char& ch : f.mode) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // An empty mode is allowed. Otherwise it must be two hexadecimal digits from 10 to FF: " 1a" has
  // become "1A" and passes, while "0F", "F" and "12 " with its trailing blank fail.
  const bool mode_ok = f.mode.empty() || (f.mode.size() == 2 && hex_digit(f.mode[0]) && hex_digit(f.mode[1]) &&
                                          f.mode[0] != '0');
  if (!mode_ok) {
    c.field = 2;
    c.message = TEXT_BAD_MODE;
    return c;
  }
  if (f.measure != "0" && f.measure != "1") {
    c.field = 3;
    return c;
  }
  // Without the offer field 4 is not checked at all. With it, "1" is accepted only if the
  // measurement is on and the adapter is a tested one.
  if (offer) {
    if (f.adjust != "0" && f.adjust != "1") {
      c.field = 4;
    } else if (f.adjust == "1" && f.measure == "0") {
      c.field = 4;
      c.message = TEXT_ADJUST_NEEDS_MEASURE;
    } else if (f.adjust == "1" && c.extended) {
      c.field = 4;
    }
  }
  return c;
}

VideoFields video_fields(std::string_view grafvideo) {
  VideoFields f;
  const size_t colon = grafvideo.find(':');
  // Without a colon, find gives npos and substr takes the whole text, so "VGA" leaves the mode
  // empty.
  f.letter = std::string(grafvideo.substr(0, colon));
  if (colon != std::string_view::npos) f.mode = std::string(grafvideo.substr(colon + 1));
  return f;
}

// Reverses video_fields: "VGA" and "12" give "VGA:12", and an empty mode gives "VGA" without a
// colon.
std::string video_value(std::string_view adapter, std::string_view mode) {
  std::string v(adapter);
  if (!mode.empty()) {
    v += ':';
    v += mode;
  }
  return v;
}

std::unique_ptr<Page> make_video_page() { return std::make_unique<VideoPage>(); }

}  // namespace tuner
