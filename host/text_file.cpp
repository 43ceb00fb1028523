/*
 * Reads a file as lines through a splitter and writes text with LF or CR LF ends. Bytes go from
 * the file's read-ahead view into lines_, and only what the splitter consumed is skipped, so the
 * rest is seen again on the next call. TextReader asks for bounded pieces instead and puts '\n'
 * back where a line ended.
 */
#include "host/text_file.h"

#include <cstring>

namespace host {

bool TextLineReader::next(TextLine& line) {
  for (;;) {
    if (lines_.at_end()) return false;
    if (!input_over_) {
      std::string_view in = file_.read_ahead();
      if (!in.empty()) {
        const size_t size = in.size();
        const std::optional<TextLine> got = lines_.next(in);
        file_.skip(size - in.size());
        if (got) {
          line = *got;
          return true;
        }
        continue;
      }
      // Once set, later calls go straight to finish(), which can have one more piece to give when
      // a CR did not fit the last one.
      input_over_ = true;
      failed_ = file_.error() != 0;
    }
    const std::optional<TextLine> last = lines_.finish();
    if (!last) return false;
    line = *last;
    return true;
  }
}

bool TextLineReader::text_after_mark() {
  if (!lines_.ended_by_mark()) return false;
  if (text_after_mark_) return *text_after_mark_;
  for (;;) {
    const std::string_view in = file_.read_ahead();
    if (in.empty()) {
      failed_ = failed_ || file_.error() != 0;
      text_after_mark_ = false;
      return false;
    }
    for (const char c : in) {
      if (c != '\r' && c != '\n' && c != 0x1A) {
        // The answer is kept for later calls; the text found stays unskipped in the file.
        text_after_mark_ = true;
        return true;
      }
    }
    file_.skip(in.size());
  }
}

bool TextReader::read_piece(std::string& out, size_t max) {
  out.clear();
  if (max == 0) return false;
  lines_.set_piece(max);
  TextLine piece;
  if (!lines_.next(piece)) return false;
  out.assign(piece.text);
  if (piece.line_end) out.push_back('\n');
  return true;
}

size_t TextReader::read(char* out, size_t n) {
  size_t done = 0;
  std::string piece;
  while (done < n && read_piece(piece, n - done)) {
    // Relies on a piece, its '\n' included, being no longer than the room asked for.
    std::memcpy(out + done, piece.data(), piece.size());
    done += piece.size();
  }
  return done;
}

int TextReader::get() {
  std::string piece;
  if (!read_piece(piece, 1)) return -1;
  // The cast gives byte 0xFF as 255, distinct from the -1 that means the end.
  return static_cast<unsigned char>(piece[0]);
}

bool TextWriter::write(std::string_view text) {
  if (!crlf_) return file_.write(text);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    // For "a\nb" this writes "a" and CR LF; the last write adds "b".
    if (!file_.write(text.substr(start, i - start)) || !file_.write("\r\n", 2)) return false;
    start = i + 1;
  }
  return file_.write(text.substr(start));
}

}  // namespace host
