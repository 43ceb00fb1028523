// Small string helpers shared by the library's readers.
#pragma once

#include <string>
#include <string_view>

namespace cnc {

// Space, tab, carriage return, line feed, vertical tab, form feed.
constexpr bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Strips white space at both ends, in place.
void strip_white(std::string& text);
// The text without white space at either end.
std::string_view stripped(std::string_view text);
std::string_view strip_trailing_white(std::string_view text);
std::string_view strip_leading_white(std::string_view text);

}  // namespace cnc
