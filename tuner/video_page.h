// The video page of a hardware component: the graphics adapter (a letter),
// its BIOS mode number, and whether the screen proportion is measured and
// the tool graphics adjusted afterwards. Saved as GRAFVIDEO; the
// measurement writes RATIO.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/language.h"
#include "page.h"

namespace tuner {

// An adapter letter of the page and the name stored for it. Tested
// adapters go through the adapter test; the others cannot be tested and
// are confirmed in a window of their own.
struct AdapterLetter {
  char letter;
  const char* name;
  bool tested;
};
std::optional<AdapterLetter> adapter_of_letter(char letter);

// The page's four fields as typed.
struct VideoFields {
  std::string letter;   // field 1
  std::string mode;     // field 2
  std::string measure;  // field 3: "1" measures the proportion
  std::string adjust;   // field 4: "1" adjusts the tool graphics (only offered with a turning machine)
};

// The checks in their order. field 0: valid; adapter and extended then say
// what the letter chose, and the mode is normalised (blanks removed in
// front, capitals). Otherwise the field to correct and its message.
struct VideoCheck {
  int field = 0;
  cnc::TextRef message{40, 1};
  std::string adapter;
  bool extended = false;
};
VideoCheck video_check(VideoFields& fields, bool offer);

// GRAFVIDEO split into field 1 (before the first ":") and field 2.
VideoFields video_fields(std::string_view grafvideo);
// GRAFVIDEO for an adapter name and a mode number ("" for none).
std::string video_value(std::string_view adapter, std::string_view mode);

std::unique_ptr<Page> make_video_page();

}  // namespace tuner
