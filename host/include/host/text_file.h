// Text files as DOS programs read and wrote them: lines taken by the rules
// of text_lines.h (CRLF or LF, 0x1A ends the text), and text written with
// the line end the file is to have.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/file.h"
#include "host/text_lines.h"

namespace host {

// Reads a file's lines by a reader's rules, scanning the file's buffer in
// place.
class TextLineReader {
 public:
  TextLineReader(File& file, LineRules rules) : file_(file), lines_(rules) {}

  // The next line (or piece). False at the end of the text: the end of the
  // file, a 0x1A byte, a line the rules refuse (refused()), or a failed
  // read (failed()), which looks like the end to the lines before it. The
  // text stays valid until the next call.
  bool next(TextLine& line);

  // A read failed (the errno is the file's error()): the lines read are not
  // the whole text.
  bool failed() const { return failed_; }
  bool refused() const { return lines_.refused(); }
  // A 0x1A byte ended the text, on line mark_line().
  bool ended_by_mark() const { return lines_.ended_by_mark(); }
  long mark_line() const { return lines_.mark_line(); }
  // After a 0x1A byte: whether the file holds more than line ends and 0x1A
  // bytes behind it (with which DOS tools padded a file). Reads the file to
  // its end; a read failing there counts as failed().
  bool text_after_mark();
  // Lines (or pieces) read so far.
  long lines() const { return lines_.lines(); }
  bool saw_line_end() const { return lines_.saw_line_end(); }
  bool saw_crlf() const { return lines_.saw_crlf(); }
  // Pieces of another size from the next one on.
  void set_piece(size_t piece) { lines_.set_piece(piece); }

 private:
  File& file_;
  TextLineSplitter lines_;
  bool input_over_ = false;  // the file was read to its end (or failed)
  bool failed_ = false;
  std::optional<bool> text_after_mark_;
};

// Text-mode reading as fgets and getc did it: pieces of at most a given
// size, ending after the first line feed, which is kept (see LineRules:
// line_end_in_piece); a CRLF reads as LF.
class TextReader {
 public:
  explicit TextReader(File& file) : lines_(file, LineRules{.piece = 1, .line_end_in_piece = true}) {}

  // Reads the next piece: up to max characters, ending after the first
  // line feed. The line feed is kept in the piece. False at the end.
  bool read_piece(std::string& out, size_t max);
  // Reads up to n translated bytes (as fread in text mode).
  size_t read(char* out, size_t n);
  // One translated byte, or -1 at the end.
  int get();
  // True when the first line end seen was CRLF.
  bool saw_crlf() const { return lines_.saw_crlf(); }
  bool saw_line_end() const { return lines_.saw_line_end(); }

 private:
  TextLineReader lines_;
};

// Text-mode writing: each "\n" is written as the line end chosen.
class TextWriter {
 public:
  TextWriter(File& file, bool crlf) : file_(file), crlf_(crlf) {}
  bool write(std::string_view text);

 private:
  File& file_;
  bool crlf_;
};

}  // namespace host
