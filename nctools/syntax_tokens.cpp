// Syntax definition compiler: the tokeniser. A symbol is a letter, a digit
// or '@' followed by decimal digits ("AB" is A followed by B); one that
// starts with a digit is a repeat factor; blanks separate, '-' starts a
// comment to the end of the line, and every other character is taken as an
// operator (the parser refuses one it does not know as an illegal symbol).
#include "common/strutil.h"
#include "syntax_internal.h"

namespace nc::syntax {
namespace {

constexpr int KIND_SYMBOL = 0x4000;  // previous token: a symbol or a number

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool starts_symbol(char c) { return is_letter(c) || is_digit(c) || c == '@'; }

}  // namespace

void Tokeniser::start(std::string_view line) {
  text_ = line;
  position = 0;
  previous_kind_ = '.';
}

TokenKind Tokeniser::next() {
  const int start = position;
  size_t p = static_cast<size_t>(position);
  while (p < text_.size() && cnc::is_white(text_[p])) ++p;
  if (p >= text_.size() || text_[p] == '-') {
    position = static_cast<int>(p);
    token.clear();
    return TokenKind::op;  // the end: operator '.'
  }
  const char c = text_[p];
  const bool follows_operand = previous_kind_ == KIND_SYMBOL || previous_kind_ == ']' ||
                               previous_kind_ == '}' || previous_kind_ == ')';
  const bool opens = c == '[' || c == '{' || c == '(';
  if (follows_operand && (starts_symbol(c) || opens)) {
    // Juxtaposition: an implicit '&', then the same text again.
    position = start;
    previous_kind_ = '.';
    token = "&";
    return TokenKind::op;
  }
  if (starts_symbol(c)) {
    size_t end = p + 1;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    token.assign(text_.substr(p, end - p));
    position = static_cast<int>(end);
    previous_kind_ = KIND_SYMBOL;
    return is_digit(c) ? TokenKind::number : TokenKind::symbol;
  }
  token.assign(1, c);
  position = static_cast<int>(p + 1);
  previous_kind_ = static_cast<unsigned char>(c);
  return TokenKind::op;
}

}  // namespace nc::syntax
