/*
 * Trims white space, fills placeholders and cuts text to a length. The trimmed views point into
 * the caller's text and must not outlive it, while format_text and cut return new strings.
 */
#include "common/strutil.h"

#include <algorithm>

namespace cnc {

std::string_view strip_trailing_white(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && is_white(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string_view strip_leading_white(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && is_white(text[start])) ++start;
  return text.substr(start);
}

std::string_view stripped(std::string_view text) {
  return strip_leading_white(strip_trailing_white(text));
}

void strip_white(std::string& text) {
  std::string_view s = stripped(text);
  if (s.size() == text.size()) return;
  // The view points into text itself, so it is copied before text is overwritten.
  text = std::string(s);
}

std::string format_text(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  auto next = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char k = text[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      // With no argument left the placeholder stays as written: "%s of %d" with only "3" gives "3
      // of %d".
      if ((k == 's' || k == 'c' || k == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string cut(std::string_view text, int length) {
  // Without this, -1 would become a huge size_t and nothing would be cut.
  if (length < 0) length = 0;
  return std::string(text.substr(0, std::min(text.size(), static_cast<size_t>(length))));
}

}  // namespace cnc
