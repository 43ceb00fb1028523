#include "exam_sheet.h"

#include <cstdint>
#include <vector>

#include "common/paths.h"
#include "host/file.h"
#include "host/replace_file.h"

namespace examtag {
namespace {

bool is_marked(char c) { return (static_cast<uint8_t>(c) & 0x80) != 0; }
bool is_digit_or_point(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_value_character(char c) { return is_digit_or_point(c) || is_sign(c); }
// What separates a letter from its value for the word scanner. A line feed
// ends the line. A CR before it belongs to the line end, which the scanner
// never sees; taking it for a blank changes nothing, as a line feed follows.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void ExamSheetFilter::feed(std::string_view program, std::string& out) {
  size_t i = 0;
  while (i < program.size()) {
    if (state_ == State::copying) {
      // Everything up to and with the next marked letter goes as it is.
      size_t j = i;
      while (j < program.size() && !is_marked(program[j])) ++j;
      if (j == program.size()) {
        out.append(program.substr(i));
        return;
      }
      out.append(program.substr(i, j + 1 - i));
      state_ = State::after_mark;
      i = j + 1;
      continue;
    }
    const char c = program[i++];
    switch (state_) {
      case State::after_mark:
        // The value the scanner reads, and whatever digits, signs and points
        // stand there: the blank the sheet always left.
        if (is_value_character(c)) {
          state_ = State::dropping;
          continue;
        }
        [[fallthrough]];
      case State::blanks:
        if (is_blank(c)) {
          out.push_back(c);
          state_ = State::blanks;
          continue;
        }
        if (state_ == State::blanks && is_digit_or_point(c)) {
          state_ = State::dropping;
          continue;
        }
        if (state_ == State::blanks && is_sign(c)) {
          sign_ = c;
          state_ = State::sign;
          continue;
        }
        break;
      case State::sign:
        if (is_digit_or_point(c)) {
          state_ = State::dropping;
          continue;
        }
        // A sign alone is no value ("X +A"): it stays.
        out.push_back(sign_);
        break;
      case State::dropping:
        if (is_value_character(c)) continue;
        break;
      case State::copying: break;
    }
    out.push_back(c);
    state_ = is_marked(c) ? State::after_mark : State::copying;
  }
}

void ExamSheetFilter::finish(std::string& out) {
  if (state_ == State::sign) out.push_back(sign_);
  state_ = State::copying;
}

std::string exam_sheet_text(std::string_view program) {
  ExamSheetFilter filter;
  std::string out;
  filter.feed(program, out);
  filter.finish(out);
  return out;
}

std::string exam_sheet_path(std::string_view program_path) {
  return cnc::path_make(cnc::path_directory(program_path), cnc::path_name(program_path), "EXM");
}

int write_exam_sheet(std::string_view program_path, std::string_view sheet_path) {
  host::File in = host::File::open(program_path, host::Mode::read);
  if (!in.is_open()) return -1;
  host::ReplaceFile out(sheet_path);
  if (!out.is_open()) return -1;
  ExamSheetFilter filter;
  std::vector<char> block(5120);
  std::string sheet;
  for (;;) {
    const size_t n = in.read(block.data(), block.size());
    sheet.clear();
    if (n > 0) filter.feed(std::string_view(block.data(), n), sheet);
    if (n < block.size()) filter.finish(sheet);
    if (!out.file().write(sheet)) {
      out.abort();
      return -1;
    }
    if (n < block.size()) break;
  }
  if (in.error() != 0) {
    out.abort();
    return -1;
  }
  return out.commit() == 0 ? 0 : -1;
}

}  // namespace examtag
