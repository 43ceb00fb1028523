/*
 * Cuts input that arrives in chunks into lines, or into pieces of limited size, ending lines at LF
 * or CR LF and the whole text at 0x1A. next() takes bytes off the front of its view; an unfinished
 * line waits in held_ and length_ for the next chunk. When the input is over, finish() gives what
 * is left. The text handed out points into the chunk or into held_, so it must be used before
 * either changes.
 */
#include "host/text_lines.h"

#include <algorithm>
#include <cstring>

namespace host {

void TextLineSplitter::begin() {
  // The last line given may still be viewed in held_, so clearing waits until the following call.
  if (!given_) return;
  given_ = false;
  held_.clear();
  length_ = 0;
  if (carry_cr_) {
    carry_cr_ = false;
    held_.push_back('\r');
    length_ = 1;
  }
}

void TextLineSplitter::hold(std::string_view text) {
  if (!pieces() && held_.size() < rules_.keep) {
    held_.append(text.substr(0, rules_.keep - held_.size()));
  } else if (pieces()) {
    held_.append(text);
  }
  // Counts the cut bytes too: with keep at 10, a 12-byte line holds 10 bytes but has length_ 12.
  length_ += text.size();
}

bool TextLineSplitter::refuses(size_t more) const {
  return !pieces() && rules_.refuse_longer && length_ + more > rules_.keep;
}

std::nullopt_t TextLineSplitter::refuse() {
  // Refusal is final: with ended_ set, neither next() nor finish() gives anything more.
  refused_ = true;
  ended_ = true;
  return std::nullopt;
}

TextLine TextLineSplitter::give(std::string_view tail, bool line_end) {
  std::string_view text;
  if (length_ == 0) {
    // The whole line lies in the input: handed out from there.
    text = pieces() ? tail : tail.substr(0, rules_.keep);
    length_ = tail.size();
  } else {
    hold(tail);
    text = held_;
  }
  given_ = true;
  ++lines_;
  return TextLine{text, line_end};
}

TextLine TextLineSplitter::give_piece(std::string_view& in) {
  const std::string_view part = in.substr(0, room());
  in.remove_prefix(part.size());
  return give(part, false);
}

void TextLineSplitter::saw_end(bool crlf) {
  if (first_end_ < 0) first_end_ = crlf ? 1 : 0;
}

std::optional<TextLine> TextLineSplitter::next(std::string_view& in) {
  begin();
  while (!ended_ && !in.empty()) {
    // A CR at the end of a chunk is undecided until the next byte. After "ab\r", a chunk "\nc"
    // completes the line "ab" and leaves "c"; any other byte makes the CR part of the line.
    if (cr_) {
      // The CR that ended the last input.
      cr_ = false;
      if (in[0] == '\n') {
        in.remove_prefix(1);
        saw_end(true);
        return give({}, true);
      }
      // It is a character of the line.
      if (full()) {
        // The piece has no room for the CR, so begin() opens the next piece with it.
        carry_cr_ = true;
        return give({}, false);
      }
      if (refuses(1)) return refuse();
      hold("\r");
      if (full_before_line_feed()) return give({}, false);
      continue;
    }
    // A piece reaches no further than its room and a CR LF behind it.
    const size_t window = pieces() ? std::min(in.size(), room() + 2) : in.size();
    const char* at = in.data();
    const char* lf = static_cast<const char*>(std::memchr(at, '\n', window));
    const size_t upto = lf ? static_cast<size_t>(lf - at) : window;
    if (const char* eof = static_cast<const char*>(std::memchr(at, 0x1A, upto))) {
      const size_t c = static_cast<size_t>(eof - at);
      // The mark lies beyond this piece, so the piece goes out first and the mark is found again
      // by a later call.
      if (pieces() && (c > room() || (c == room() && rules_.line_end_in_piece))) return give_piece(in);
      if (refuses(c)) return refuse();
      ended_ = true;
      mark_ = true;
      // lines_ is raised only in give(), so the line holding the mark is one further.
      mark_line_ = lines_ + 1;
      const std::string_view tail = in.substr(0, c);
      in.remove_prefix(c + 1);
      // A mark at the start of a line ends the text without giving an empty line.
      if (length_ + c == 0) return std::nullopt;
      return give(tail, false);
    }
    if (lf) {
      const bool crlf = upto > 0 && at[upto - 1] == '\r';
      const size_t c = crlf ? upto - 1 : upto;
      // With room for 4 bytes, "abcd\r\n" has c = 4 and goes out whole with its line end, unless
      // the rules count the line end as part of the piece.
      if (pieces() && (c > room() || (c == room() && rules_.line_end_in_piece))) return give_piece(in);
      if (refuses(c)) return refuse();
      const std::string_view tail = in.substr(0, c);
      in.remove_prefix(upto + 1);
      saw_end(crlf);
      return give(tail, true);
    }
    // No line end within reach: a piece is full when the window stopped
    // short of the input's end.
    if (pieces() && window < in.size()) return give_piece(in);
    const bool ends_in_cr = in.back() == '\r';
    const size_t c = in.size() - (ends_in_cr ? 1 : 0);
    if (pieces() && c > room()) return give_piece(in);
    if (refuses(c)) return refuse();
    hold(in.substr(0, c));
    in.remove_prefix(in.size());
    cr_ = ends_in_cr;
    if (full_before_line_feed()) return give({}, false);
  }
  return std::nullopt;
}

std::optional<TextLine> TextLineSplitter::finish() {
  begin();
  if (ended_) return std::nullopt;
  if (cr_) {
    cr_ = false;
    if (full()) {
      carry_cr_ = true;
      return give({}, false);
    }
    if (refuses(1)) return refuse();
    hold("\r");
  }
  ended_ = true;
  // Input that closed with a line end leaves no extra empty line.
  if (length_ == 0) return std::nullopt;
  return give({}, false);
}

}  // namespace host
