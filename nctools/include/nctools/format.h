// NC format definition: the special characters of an NC dialect and the
// number format of every address letter, read once at start-up from the
// file named by the configuration key FORMATPFAD.
//
// The file is text, one item a line:
//
//   %,N              two header characters separated by a comma
//   N*:(;            the word characters s0..s4 (1 to 5 characters, no blanks)
//   X,1,4,3,0,1      an address entry: letter, sign width, integer digits,
//                    decimal digits, flags, number of range blocks
//   LIM              per range block: a name of 1 to 3 characters,
//   -999.9,999.9     any number of 'min,max' lines,
//   0                and one line with a single number (the position value)
//
// Address entries (each with its range blocks) repeat to the end of the
// file. Blanks and tabs around the fields and empty lines are allowed; the
// last line may lack its line end. A file that does not follow this form
// (a field missing or not a number, a number out of range, a range block
// cut off by the end of the file, text after the last field) is refused as a
// whole: the record is left empty, as for a missing file, rather than
// loading part of a dialect and formatting words wrongly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

// Largest sign width and digit count an address entry may give.
constexpr int FORMAT_DIGITS_MAX = 255;
// Longest range block name.
constexpr size_t RANGE_NAME_MAX = 3;
// Number of word characters.
constexpr int WORD_CHARACTERS = 5;

struct RangeBlock {
  std::string name;             // 1 to 3 characters
  std::vector<double> minima;   // one per 'min,max' line, in file order
  std::vector<double> maxima;
  int16_t position = 0;         // the single number after the pairs, truncated
};

struct AddressEntry {
  uint8_t letter = 0;
  // Characters of a formatted value: sign width + integer digits + decimal
  // digits, and one more for the point when there are decimal digits.
  uint16_t width = 0;
  uint16_t sign_width = 0;  // 0: no sign forced; otherwise a sign is always written
  uint16_t integer_digits = 0;
  uint16_t decimal_digits = 0;
  uint16_t flags = 0;  // read and kept; these programs do not evaluate them
  std::vector<RangeBlock> ranges;  // in file order
};

struct FormatRecord {
  uint8_t header1 = 0;  // read and kept, not used
  uint8_t header2 = 0;
  // s0 special address letter, s1 suffix character, s2 (kept, not used),
  // s3 and s4 comment characters; 0 where the file gives fewer than five.
  char word_chars[WORD_CHARACTERS + 1] = {};
  // In file order; find_address_entry searches from the end, so a later
  // entry for a letter shadows an earlier one.
  std::vector<AddressEntry> entries;

  char s(int i) const { return i >= 0 && i < WORD_CHARACTERS ? word_chars[i] : '\0'; }
};

// Results of load_format_definition.
constexpr int FORMAT_LOADED = 1;
constexpr int FORMAT_NOT_LOADED = 0;  // cannot be opened or does not follow the form
constexpr int FORMAT_NO_MEMORY = -1;  // memory ran out while it was read
// What a program writes to standard error when memory ran out while reading
// its format definition, before it ends with exit status 1.
inline constexpr const char* FORMAT_NO_MEMORY_MESSAGE =
    "Out of memory while reading the format definition: the program ends.\n";

// Reads the format definition at a DOS path into the format record:
// FORMAT_LOADED when the file was read; otherwise the record is empty, and
// the result says why.
int load_format_definition(std::string_view path);

// The format record (empty until a definition has been loaded).
const FormatRecord& format_record();

// The address entry whose letter equals the given byte exactly (no case
// folding, no bit 7 masking), the one read last when there are several;
// nullptr when there is none.
const AddressEntry* find_address_entry(uint8_t letter);

}  // namespace nc
