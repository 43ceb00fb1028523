// One line of a grafdraw script split into its words: the operation's name,
// then numbers and quoted texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grafdraw {

struct Word {
  bool quoted = false;
  std::string text;  // a quoted text in code page 437; else the word as written
};

// The words of a UTF-8 line; nullopt with why set when it cannot be read
// (an unclosed quote, a bad escape, a character code page 437 lacks).
// A quoted text takes \" \\ and \xNN (a code page 437 byte).
std::optional<std::vector<Word>> split_line(std::string_view line, std::string& why);

// A number word (decimal, or hexadecimal after 0x; an optional sign) within
// lo..hi.
std::optional<long> number(const Word& word, long lo, long hi);

}  // namespace grafdraw
