// The language page and the language build.
#include "language_page.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "access_texts.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/messages.h"
#include "common/startup.h"
#include "common/strutil.h"
#include "langcomp.h"
#include "language_build.h"
#include "page.h"
#include "page_texts.h"

namespace tuner {

using namespace cnc;

namespace {

// page_mask turns this name into the file "k72.msk" in the mask directory.
constexpr const char* LANGUAGE_MASK = "72";
constexpr int STATUS_ROW = 21;
constexpr int DETAIL_ROW = 22;
constexpr size_t STATUS_MAX = 29;

void blank(int row) { message_line(0, 0, row); }

// The rows of the build, written without the language file: the status
// line copied before it was closed, the compiler's messages.
void write_row(const std::string& text, int row) {
  blank(row);
  message_text_line(text, row);
}

}  // namespace

// The loop ends with build set only when a code was accepted. After a refusal the rejected text is
// still in code, so code alone could not tell the two apart.
void run_language_page(std::string_view mask_directory) {
  Mask mask = page_mask(LANGUAGE_MASK, mask_directory);
  if (!mask) return;
  mask_open(mask);
  std::vector<std::string> values{""};
  std::string code;
  bool build = false;
  for (;;) {
    if (page_edit(mask, values, 1, 1, NO_HELP) != 1) break;
    code = std::string(stripped(values[0]));
    // Normalising changes code, a copy, so "ENG" becomes "eng" there while values[0] keeps what
    // was typed for the next edit.
    if (language_code_normalise(code)) {
      build = true;
      break;
    }
    message_line(TEXT_VALUE_REFUSED, PAGE_MESSAGE_ROW);
    message_line(TEXT_HINT_CORRECT, PAGE_HINT_ROW);
    const uint16_t key = key_wait_fresh();
    blank(PAGE_MESSAGE_ROW);
    blank(PAGE_HINT_ROW);
    if (key == KEY_ESCAPE) break;
  }
  mask_close(mask);
  // An empty code is accepted above and ends here without a build.
  if (build && !code.empty()) run_language_build(code);
}

void run_language_build(std::string_view code) {
  std::string status = language_text(TEXT_LANGUAGE_BUILDING);
  // Cut to the space of the status line: a text of 35 characters loses its last 6.
  if (status.size() > STATUS_MAX) status.resize(STATUS_MAX);
  write_row(status, STATUS_ROW);
  blank(DETAIL_ROW);

  // From here until module_startup succeeds no language text may be looked up; the callback below
  // works only with the status copy and the compiler's own messages.
  module_teardown(FAC_LANGUAGE);
  language_build(code, [&](const LanguageStep& step, int result, const std::string& detail) {
    write_row(language_compiler_message(result, step.source), STATUS_ROW);
    write_row(detail, DETAIL_ROW);
    key_wait_fresh();
    blank(DETAIL_ROW);
    // The status line returns after the key, since the steps that follow run under it.
    write_row(status, STATUS_ROW);
  });
  // Without a language file there is no text to look up, so the message is a literal, written once
  // the modules are closed.
  if (module_startup(FAC_LANGUAGE, current_module(), 0, std::nullopt, "tuner") != 0) {
    module_teardown(FACS_LAUNCHER_END);
    std::fputs("Lesefehler bei neuer Sprachdatei\n", stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  // The masks loaded so far show their captions in the new language too.
  mask_retake_captions();
  blank(STATUS_ROW);
}

}  // namespace tuner
