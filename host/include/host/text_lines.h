// Lines of a DOS text, as every reader of the suite's text files takes
// them: CRLF or LF ends a line (a CR before anything else is a character of
// the line), a 0x1A byte ends the text, and a last line without a line end
// is a line all the same. Each reader sets how long a line may be and what
// becomes of a longer one (LineRules).
//
// The splitter is pure: bytes in, lines out. It scans what it is given for
// the next line end in one pass and hands out a line that lies whole in the
// input without copying it; only a line that runs from one input into the
// next is put together here. TextLineReader (text_file.h) feeds it a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct LineRules {
  // The longest piece of a line handed out at once: a longer line comes in
  // several pieces, one after the other. 0: lines come whole.
  size_t piece = 0;
  // With pieces: whether the line feed takes one of the piece's places, as
  // fgets reads (a line of piece - 1 characters and its line feed fill a
  // piece, a line of piece characters leaves its line feed to an empty piece
  // of its own), or comes on top of them (a line of piece characters and
  // its line end are one piece).
  bool line_end_in_piece = false;
  // Whole lines: the most characters kept of a line. A longer one is cut
  // there (the rest of it is skipped), or with refuse_longer the reading
  // stops at it (refused()).
  size_t keep = SIZE_MAX;
  bool refuse_longer = false;
};

struct TextLine {
  std::string_view text;  // without its line end
  // A line end followed the text. Without one it is a piece of a longer
  // line, or the last line of a text that does not end in a line end.
  bool line_end = false;
};

class TextLineSplitter {
 public:
  explicit TextLineSplitter(LineRules rules = {}) : rules_(rules) {}

  // Takes bytes from the front of in, up to the end of the next line (or
  // piece), and returns that line; in moves on past what was taken. Nothing
  // when in runs out first: what it held of a line is kept, and the next
  // call goes on with it. At a 0x1A byte the text ends, and in is left just
  // behind that byte. The text returned lies in in or in the splitter, and
  // stays valid until the next call.
  std::optional<TextLine> next(std::string_view& in);
  // The input has ended: what is left of a line begun. Call it until it
  // returns nothing (a piece may be followed by one more).
  std::optional<TextLine> finish();

  // Pieces of another size from the next piece on.
  void set_piece(size_t piece) { rules_.piece = piece; }

  // Nothing more is taken: the text ended (0x1A, refused, or finished).
  bool at_end() const { return ended_; }
  // A 0x1A byte ended the text, on line mark_line() (counted as lines()
  // counts; the line it ended, or the one after the last line end).
  bool ended_by_mark() const { return mark_; }
  long mark_line() const { return mark_line_; }
  // A line was longer than the rules let a line be.
  bool refused() const { return refused_; }
  // Lines (or pieces) handed out so far.
  long lines() const { return lines_; }
  // Whether any line end was seen, and whether the first one was CRLF.
  bool saw_line_end() const { return first_end_ >= 0; }
  bool saw_crlf() const { return first_end_ == 1; }

 private:
  bool pieces() const { return rules_.piece != 0; }
  // Characters the piece being read may take still (pieces only).
  size_t room() const { return rules_.piece > held_.size() ? rules_.piece - held_.size() : 0; }
  bool full() const { return pieces() && room() == 0; }
  // A piece of piece characters is complete before its line feed.
  bool full_before_line_feed() const { return full() && rules_.line_end_in_piece; }
  // Starts the line or piece after the one handed out.
  void begin();
  // Adds characters of the line to what is held (of a whole line, no more
  // than keep).
  void hold(std::string_view text);
  // Whether more characters make the line longer than the rules let it be;
  // refuse() then ends the reading.
  bool refuses(size_t more) const;
  std::nullopt_t refuse();
  // Hands out what is held, followed by tail.
  TextLine give(std::string_view tail, bool line_end);
  // Hands out a full piece: what is held and as much of in as fits.
  TextLine give_piece(std::string_view& in);
  void saw_end(bool crlf);

  LineRules rules_;
  std::string held_;    // the line so far, when it began in an earlier input
  size_t length_ = 0;   // characters of the line so far (cut ones too)
  bool cr_ = false;     // the last byte taken was a CR: a line end if LF follows
  bool carry_cr_ = false;  // a CR that begins the next piece
  bool given_ = false;     // held_ was handed out: the next call starts anew
  bool ended_ = false;
  bool mark_ = false;
  bool refused_ = false;
  long lines_ = 0;
  long mark_line_ = 0;
  int first_end_ = -1;  // -1 none yet, 0 LF, 1 CRLF
};

}  // namespace host
