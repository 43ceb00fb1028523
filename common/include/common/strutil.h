// Small string helpers shared by the library's readers.
#pragma once

#include <initializer_list>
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
// The first length characters of a text (all of it when it is shorter,
// nothing for a length below 1).
std::string cut(std::string_view text, int length);

// Fills a text from the language file: each %s, %c or %d takes the next
// argument as it stands (the caller formats numbers), "%%" is a "%", and
// anything else, also a conversion with no argument left, is copied. The
// text never acts as a printf format, so a translation cannot make the
// program read arguments that are not there.
std::string format_text(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace cnc
