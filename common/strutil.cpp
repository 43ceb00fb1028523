#include "common/strutil.h"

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
  text = std::string(s);
}

}  // namespace cnc
