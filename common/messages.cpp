// Message boxes and message lines.
#include "common/messages.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"

namespace cnc {
namespace {

constexpr size_t kMaxLines = 4;
constexpr int kLineColumn = 3;   // the message area: columns 3..76
constexpr size_t kLineWidth = 74;

// The yes letters of the last question (text 20/1), a copy: the language
// file may drop its text again.
std::string g_yes_letters;

struct BoxLines {
  std::array<std::string_view, kMaxLines> line;
  size_t count = 0;
};

// Splits at "|", into at most four lines; the fourth keeps the rest.
BoxLines split_lines(std::string_view text) {
  BoxLines lines;
  while (lines.count + 1 < kMaxLines) {
    size_t bar = text.find('|');
    if (bar == std::string_view::npos) break;
    lines.line[lines.count++] = text.substr(0, bar);
    text.remove_prefix(bar + 1);
  }
  lines.line[lines.count++] = text;
  return lines;
}

// Creates and draws the box; no window when it cannot be created. The
// cursor is hidden while the box is drawn and shown again afterwards.
WindowHandle draw_box(std::string_view text, int foreground, int background, int style) {
  BoxLines lines = split_lines(text);
  size_t longest = 0;
  for (size_t j = 0; j < lines.count; ++j) longest = std::max(longest, lines.line[j].size());
  const int b = static_cast<int>(std::min<size_t>(longest, 1000));  // wider ones fail below anyway

  screen_cursor_type(CURSOR_HIDDEN);
  WindowHandle box(window_create(38 - b / 2, 10, 41 + b / 2 + b % 2, 13 + static_cast<int>(lines.count),
                                foreground, background, style));
  if (box != nullptr) {
    window_frame(box.get());
    for (size_t j = 0; j < lines.count; ++j) {
      const int column = (b - static_cast<int>(lines.line[j].size()) + 4) / 2;
      window_write(box.get(), column, static_cast<int>(j) + 2, lines.line[j]);
    }
  }
  screen_cursor_type(CURSOR_UNDERLINE);
  return box;
}

}  // namespace

int message_box(std::string_view text) {
  uint16_t key = 0;
  {
    WindowHandle box = draw_box(text, 4, 15, STYLE_INVERSE);
    if (box == nullptr) return 0;
    keys_reset();
    key = key_wait();
  }
  screen_cursor_type(CURSOR_UNDERLINE);
  const char* yes = language_text(20, 1);
  g_yes_letters = std::string(std::string_view(yes ? yes : "").substr(0, 2));
  if (key == KEY_ENTER) return 1;
  // Only letters the text has: a short text must not make key code 0 (a
  // CNC keyboard byte without an entry) answer yes.
  for (char letter : g_yes_letters) {
    if (key == static_cast<unsigned char>(letter)) return 1;
  }
  return 0;
}

WindowHandle info_box(std::string_view text) { return draw_box(text, 2, 14, STYLE_INVERSE); }

void message_line(int16_t group, int16_t index, int row) {
  screen_write(kLineColumn, row, std::string_view(" "), static_cast<int>(kLineWidth));
  if (group != 0 && index != 0) message_text_line(language_text(group, index), row);
  screen_sync();
}

void message_text_line(std::string_view text, int row) {
  if (text.data() == nullptr) return;
  text = text.substr(0, std::min(text.size(), kLineWidth));
  const int column = kLineColumn + static_cast<int>(kLineWidth - text.size()) / 2;
  screen_write(column, row, text);
  screen_sync();
}

std::string_view message_yes_letters() { return g_yes_letters; }

}  // namespace cnc
