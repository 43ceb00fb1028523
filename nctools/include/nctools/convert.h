// Program conversion: rewrites an NC program into the number format of a
// target control, as the loaded format definition (format.h) gives it.
//
// Every source line is split into NC words by the word scanner (glued words
// such as "G01X10Y20" are words of their own); every address word becomes
// its letter and its value formatted to the address entry of its letter
// (forced sign, integer digits with leading zeros, decimal digits with
// trailing zeros); comments pass through unchanged; the words of a block
// are joined by single blanks. A word whose letter has no address entry,
// and a value with more digits than its format allows, are put to the user
// through the operations the caller supplies (ConvertOps): going on leaves
// the word out or cuts the value, stopping ends the conversion.
//
// Lines of any bytes are taken whole up to MAX_LINE_LENGTH (no line is cut
// into pieces, so no word is split); a longer line stops the conversion
// before it fills the memory. An output line is never cut either: one of
// more than 80 characters is written as two lines, split at a blank, and
// neither part is shortened. Target lines end with CRLF, as DOS wrote text
// files (LF when asked for).
//
// A word without a value whose trailing text begins with a letter ("CNC",
// "OUTPUT", "SUB" in "O100 SUB") is text, a comment the dialect does not
// mark, not an address word with the value 0: it is put to the user like
// a word of an unknown address (going on leaves it out).
//
// A 0x1A byte ends the text, as in any DOS text file. When anything but
// line ends (and more 0x1A bytes) follows it, the lines after it are not
// converted and that is said in place of the end message.
//
// The target is written through a replacement file (host/replace_file.h):
// an old target keeps its contents until the new ones are complete on the
// disk.
// A device or FIFO is written in place (a FIFO nobody reads is refused, not
// waited for); a path that cannot be looked at (a looping link) is refused.
// A conversion stopped by the user, or at a 0x1A byte, keeps the lines
// written so far as the new target; a failed write or read leaves the old
// target (or none) in place and is reported instead of the end message.
// Source and target must not be the same file, however spelled (letter
// case, "." and "..", links); an existing target is replaced only when
// the caller agrees (ConvertOps::confirm_replace).
//
// Texts: group 120 of the language file (154 the same file twice, 168 end
// of the conversion, 172 a write failure, 173 a read failure, 176 a stop,
// 177 the 0x1A byte, 178 a line too long).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nc {

// Results of convert_program.
constexpr uint16_t CONVERT_DONE = 0;          // the whole source was converted
constexpr uint16_t CONVERT_NO_SOURCE = 1;     // the source cannot be opened; nothing happened
constexpr uint16_t CONVERT_NO_TARGET = 2;     // the target cannot be created
constexpr uint16_t CONVERT_WRITE_FAILED = 3;  // a write to the target failed; old target kept
constexpr uint16_t CONVERT_STOPPED = 4;       // stopped in a dialog; the lines so far are the target
constexpr uint16_t CONVERT_READ_FAILED = 5;   // reading the source failed part-way; old target kept
constexpr uint16_t CONVERT_SAME_FILE = 6;     // source and target are one file; nothing happened
constexpr uint16_t CONVERT_TEXT_END = 7;      // a 0x1A byte before the end; the lines before it are the target
constexpr uint16_t CONVERT_LINE_TOO_LONG = 8; // a source line beyond MAX_LINE_LENGTH; old target kept
constexpr uint16_t CONVERT_NOT_REPLACED = 9;  // the user kept the existing target; nothing happened

// Text group of the conversion and of the program converter.
constexpr int16_t CONVERT_TEXTS = 120;
constexpr int16_t TEXT_CONVERT_SAME_FILE = 154;
constexpr int16_t TEXT_CONVERT_OVERFLOW = 164;  // "%s" unformatted word, "%s" formatted word cut
constexpr int16_t TEXT_CONVERT_UNKNOWN = 166;   // "%c" the address letter
constexpr int16_t TEXT_CONVERT_END = 168;
constexpr int16_t TEXT_CONVERT_WRITE_FAILED = 172;
constexpr int16_t TEXT_CONVERT_READ_FAILED = 173;
constexpr int16_t TEXT_CONVERT_STOPPED = 176;
constexpr int16_t TEXT_CONVERT_TEXT_END = 177;       // "%d" the line of the 0x1A byte
constexpr int16_t TEXT_CONVERT_LINE_TOO_LONG = 178;  // "%d" the line
constexpr int16_t TEXT_CONVERT_TEXT_WORD = 179;      // "%s" the word

// The longest source line taken (bytes before its line end).
constexpr size_t MAX_LINE_LENGTH = size_t{1} << 20;

// An output line longer than this is written as two lines.
constexpr size_t SPLIT_LENGTH = 80;
// The split is made at the last blank among the positions 1 to SPLIT_AT - 1.
constexpr size_t SPLIT_AT = 80;

// What the conversion shows and asks. The program converter shows it in
// its windows and dialogs; the batch form answers the questions by its
// options and writes them to standard error.
class ConvertOps {
 public:
  virtual ~ConvertOps() = default;
  // A source line (without its line end) before it is converted.
  virtual void show_source_line(std::string_view line) { (void)line; }
  // A line as it is written to the target.
  virtual void show_target_line(std::string_view line) { (void)line; }
  // The written-line counter, in the source's header and the target's.
  virtual void show_source_counter(int count) { (void)count; }
  virtual void show_target_counter(int count) { (void)count; }
  // A value with more digits than its format allows: the word as it stood
  // (letter and value) and the formatted word cut before the overflow.
  // 1 goes on with the cut word, 0 stops the conversion.
  virtual int confirm_overflow(std::string_view unformatted, std::string_view formatted) = 0;
  // A word whose letter has no address entry. 1 goes on without the word,
  // 0 stops the conversion.
  virtual int confirm_unknown_address(uint8_t letter) = 0;
  // A word that is text, not an address word (its letter, then letters
  // and no value). 1 goes on without the word, 0 stops the conversion.
  virtual int confirm_text_word(std::string_view word) = 0;
  // The target is a file that exists: 1 replaces it, 0 keeps it and
  // nothing is converted. Asked once the source is open.
  virtual int confirm_replace(std::string_view target) {
    (void)target;
    return 1;
  }
  // The end message, or what went wrong in its place.
  virtual void message_box(std::string_view text) { (void)text; }
  // Where the conversion is: the number of the source line being converted
  // (from 1), for messages that name it.
  void set_line_number(long number) { line_number_ = number; }
  long line_number() const { return line_number_; }
  // Why the source or the target could not be opened (an errno value, 0
  // when not known), for messages that say it.
  void set_error(int error) { error_ = error; }
  int error() const { return error_; }

 private:
  long line_number_ = 0;
  int error_ = 0;
};

// How a program is converted, beyond the two names.
struct ConvertOptions {
  bool crlf = true;                     // target line ends CRLF, else LF
  bool source_standard_input = false;   // read standard input instead of the source path
  bool target_standard_output = false;  // write standard output instead of the target path
};

// Formats the integer part of a value text in place: leading zeros
// removed, a '+' put in front when sign_width is not 0 and the text has no
// sign, integer_digits digits filled up in front with fill; when there are
// more digits, ',' (the overflow marker) after the first integer_digits of
// them. A sign never counts as a digit. The number of characters added
// (sign and fill).
int format_integer_part(std::string& text, int sign_width, int integer_digits, char fill);

// Formats the decimal part of a value text in place: with point 1 a text
// without '.' gets one at its end; the decimal digits are filled up behind
// with fill to decimal_digits, or get ',' after the first decimal_digits
// of them. (With point 0 and no '.', the whole text counts as decimal
// digits.) The number of fill characters added.
int format_decimal_part(std::string& text, int point, int decimal_digits, char fill);

// Converts one block with the format record and word characters loaded
// now. 1 when the whole line was converted (output holds the words), 0
// when the user stopped in a dialog.
int convert_block(std::string_view line, std::string& output, ConvertOps& ops);

// Converts the program at the DOS path source into the program at the DOS
// path target (see the results above). Shows each source line and each
// written line, the counter, the dialogs, and at the end the message box
// with text 168, or in its place the text of what went wrong or made it
// stop early (154, 172, 173, 176, 177, 178). A source or target that does
// not open shows nothing (the caller says it, ops.error() tells why).
uint16_t convert_program(std::string_view source, std::string_view target, ConvertOps& ops,
                         const ConvertOptions& options = {});

}  // namespace nc
