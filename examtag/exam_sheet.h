// The exam sheet: the program as it was saved, with the value of every
// marked word left out, so the candidates see where a value goes but not
// which it is.
#pragma once

#include <string>
#include <string_view>

namespace examtag {

// Turns the bytes of a program into the bytes of its exam sheet, block by
// block. Every byte is copied, but for the value of a marked word: after a
// byte with bit 7 set (a marked letter) the sheet leaves out what the word
// scanner reads as that word's value, which may stand after blanks
// ("X  16.339"), together with the digits, signs and points that follow it
// directly ("[.5+1536.00*": what follows the value is no value for the
// scanner, but it is part of the answer). The blanks stay, and so does
// everything else. A value never reaches into the next line.
class ExamSheetFilter {
 public:
  // Appends to out what the sheet holds of the next bytes of the program.
  // A sign after the blanks behind a marked letter is held back until it is
  // known whether a value follows it; a value may go on from one block into
  // the next.
  void feed(std::string_view program, std::string& out);
  // The program has ended: appends what was held back.
  void finish(std::string& out);

 private:
  enum class State {
    copying,
    after_mark,  // right after a marked letter
    blanks,      // blanks after a marked letter
    sign,        // a sign after those blanks, held back: a value when a digit or point follows
    dropping,    // inside the value
  };
  State state_ = State::copying;
  char sign_ = 0;
};

// The exam sheet of a whole program held in memory.
std::string exam_sheet_text(std::string_view program);

// Copies the program to the exam sheet through the filter. The exam sheet
// replaces an old one only when it is complete on disk. 0 done, -1 when a
// file cannot be opened or a read or write fails.
int write_exam_sheet(std::string_view program_path, std::string_view sheet_path);

// The exam sheet's path: the program's directory and name with "EXM".
std::string exam_sheet_path(std::string_view program_path);

}  // namespace examtag
