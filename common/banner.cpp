// The banner lines of the frame screen: a school's own, or the language
// file's.
#include <string>

#include "common/config.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/windows.h"

namespace cnc {
namespace {

// The language file's group of the banner lines (texts 1 and 2).
constexpr int16_t BANNER_TEXTS = 9;

}  // namespace

std::string frame_banner(int line) {
  std::string banner;
  const std::string key = "BANNER" + std::to_string(line);
  if (config_get(key, banner) == 0 && language_is_open()) {
    banner = language_text(BANNER_TEXTS, static_cast<int16_t>(line));
  }
  banner.resize(SCREEN_COLUMNS, ' ');
  return banner;
}

}  // namespace cnc
