// Program conversion to the number format of a target control.
#include "nctools/convert.h"

#include <array>
#include <cerrno>
#include <memory>

#include "common/language.h"
#include "common/strutil.h"
#include "host/dospath.h"
#include "host/file.h"
#include "host/replace_file.h"
#include "host/write_targets.h"
#include "host/text_file.h"
#include "nctools/format.h"
#include "nctools/scanner.h"

namespace nc {

int format_integer_part(std::string& text, int sign_width, int integer_digits, char fill) {
  const size_t n = integer_digits > 0 ? static_cast<size_t>(integer_digits) : 0;
  const size_t point = text.find('.');
  size_t end = point == std::string::npos ? text.size() : point;  // end of the integer part
  const bool sign = !text.empty() && (text[0] == '+' || text[0] == '-');
  const size_t digits = sign ? 1 : 0;  // where the digits begin
  size_t zeros = digits;
  while (zeros < end && text[zeros] == '0') ++zeros;
  text.erase(digits, zeros - digits);
  end -= zeros - digits;
  // The length of the integer digits; a sign is no digit, also when no sign
  // is forced ("S-800" with four digits is "S-0800", not "S-800").
  size_t length = end - digits;
  int added = 0;
  size_t at = digits;
  if (sign_width != 0 && !sign) {
    text.insert(text.begin(), '+');
    added = 1;
    at = 1;
  }
  if (length > n) {
    text.insert(at + n, 1, ',');
    length = n;
  }
  text.insert(at, n - length, fill);
  return added + static_cast<int>(n - length);
}

int format_decimal_part(std::string& text, int point, int decimal_digits, char fill) {
  const size_t d = decimal_digits > 0 ? static_cast<size_t>(decimal_digits) : 0;
  size_t start, length;
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    start = dot + 1;
    length = text.size() - start;
  } else if (point == 1) {
    text.push_back('.');
    start = text.size();
    length = 0;
  } else {
    start = 0;
    length = text.size();
  }
  if (length > d) {
    text.insert(start + d, 1, ',');
    length = d;
  }
  text.insert(start + length, d - length, fill);
  return static_cast<int>(d - length);
}

namespace {

std::string text_of(int16_t index) {
  const char* t = cnc::language_text(CONVERT_TEXTS, index);
  return t ? t : "";
}

// A letter of a text: A-Z, a-z, and the letters of code page 437 (umlauts,
// accented letters, ß).
bool is_text_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) ||
         c == 0xE1;
}

// A word that is text rather than an address word: no value, and its
// trailing text begins with a letter ("CNC" is C with "NC", "OUTPUT" O with
// "UTPUT"). A word without a value and without such text ("X", "X+") is
// still an address word.
bool is_text_word(const NcWord& w) {
  return !w.has_value() && !w.text.empty() && is_text_letter(static_cast<unsigned char>(w.text[0]));
}

// Converts blocks with the word characters and address entries of the
// format record as it is when the converter is made.
class BlockConverter {
 public:
  BlockConverter() {
    const FormatRecord& f = format_record();
    scanner_.set_word_characters(' ', f.s(1), f.s(0), f.s(3), f.s(4), f.s(2));
    for (size_t c = 0; c < entries_.size(); ++c) entries_[c] = find_address_entry(static_cast<uint8_t>(c));
  }

  int convert(std::string_view line, std::string& output, ConvertOps& ops) {
    scanner_.set_line(line);
    output.clear();
    bool more = scanner_.next(1) != WORD_NONE;
    while (more) {
      const NcWord& w = scanner_.word();
      const AddressEntry* entry = entries_[w.letter];
      if (entry == nullptr) {
        if (!ops.confirm_unknown_address(w.letter)) return 0;
        more = scanner_.next(1) != WORD_NONE;
        continue;  // the word is left out
      }
      if (!w.is_comment() && is_text_word(w)) {
        // The words glued to a text are part of it: the scanner reads
        // "NUMBER 2" as NUMBE and R 2, "GOTO10" as GOT and O10.
        const size_t start = w.start;
        size_t end = w.end;
        while ((more = scanner_.next(1) != WORD_NONE) && scanner_.word().start == end &&
               !scanner_.word().is_comment())
          end = scanner_.word().end;
        if (!ops.confirm_text_word(line.substr(start, end - start))) return 0;
        continue;  // the text is left out; the scanner stands on the next word
      }
      if (!append_word(w, *entry, output, ops)) return 0;
      more = scanner_.next(1) != WORD_NONE;
    }
    return 1;
  }

  // Formats one address or comment word and appends it; 0 when the user
  // stops at an overflow.
  int append_word(const NcWord& w, const AddressEntry& entry, std::string& output, ConvertOps& ops) {
    word_.assign(1, static_cast<char>(w.letter));
    if (w.is_comment()) {
      word_ += w.text;
    } else {
      // The suffix character and any trailing text are not carried over.
      value_ = w.value;
      format_integer_part(value_, entry.sign_width, entry.integer_digits, '0');
      if (entry.decimal_digits > 0) format_decimal_part(value_, 1, entry.decimal_digits, '0');
      word_ += value_;
      // Only a formatted value can hold the overflow marker; a comment
      // keeps its commas.
      const size_t comma = word_.find(',');
      if (comma != std::string::npos) {
        word_.resize(comma);
        unformatted_.assign(1, static_cast<char>(w.letter));
        unformatted_ += w.value;
        if (!ops.confirm_overflow(unformatted_, word_)) return 0;
      }
    }
    if (!output.empty()) output += ' ';
    output += word_;
    return 1;
  }

 private:
  WordScanner scanner_;
  std::array<const AddressEntry*, 256> entries_{};
  std::string word_, value_, unformatted_;
};

// A program's lines are taken whole up to MAX_LINE_LENGTH bytes; the
// reading stops at a longer one.
constexpr host::LineRules SOURCE_LINES{.keep = MAX_LINE_LENGTH, .refuse_longer = true};

// The target: a replacement file beside an ordinary file (or where none is
// yet), or the file itself when it is a device or FIFO (which cannot be
// replaced, and must not be: a replacement of /dev/null would be a regular
// file), or standard output.
class Target {
 public:
  // 0 when open, else an errno value.
  int open(std::string_view dos_path, bool standard_output) {
    if (standard_output) {
      direct_ = host::standard_output();
      return direct_.is_open() ? 0 : direct_.error();
    }
    const host::PathInfo info = host::path_info(dos_path);
    switch (info.kind) {
      case host::PathKind::unreachable: return info.error;
      case host::PathKind::directory: return EISDIR;
      case host::PathKind::special:
        direct_ = host::open_special_for_writing(host::host_path(dos_path));
        return direct_.is_open() ? 0 : direct_.error();
      case host::PathKind::missing:
      case host::PathKind::regular: break;
    }
    replace_ = std::make_unique<host::ReplaceFile>(dos_path);
    if (replace_->is_open()) return 0;
    return replace_->error() != 0 ? replace_->error() : EACCES;
  }
  host::File& file() { return replace_ ? replace_->file() : direct_; }
  // Makes what was written the target's contents: true when all of it is.
  bool commit() { return replace_ ? replace_->commit() == 0 : direct_.close(); }
  void abort() {
    if (replace_) {
      replace_->abort();
    } else {
      direct_.close();
    }
  }

 private:
  std::unique_ptr<host::ReplaceFile> replace_;
  host::File direct_;
};

bool same_regular_file(const host::FileStamp& a, const host::FileStamp& b) {
  return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

// Whether the open source is the file the target would replace.
bool source_is_target(host::File& in, const host::FileStamp& target) {
  host::FileStamp source;
  return in.stamp(source) && same_regular_file(source, target);
}

// What the target is now: the file a path names, or standard output.
host::PathInfo target_info(std::string_view target, bool standard_output) {
  if (!standard_output) return host::path_info(target);
  host::PathInfo info;
  host::File out = host::standard_output();
  if (out.is_open() && out.stamp(info.stamp)) {
    info.kind = info.stamp.regular ? host::PathKind::regular : host::PathKind::special;
  }
  return info;
}

std::string number_text(long n) { return std::to_string(n); }

}  // namespace

int convert_block(std::string_view line, std::string& output, ConvertOps& ops) {
  BlockConverter converter;
  return converter.convert(line, output, ops);
}

uint16_t convert_program(std::string_view source, std::string_view target, ConvertOps& ops,
                         const ConvertOptions& options) {
  ops.set_error(0);
  host::File in =
      options.source_standard_input ? host::File::standard_input() : host::File::open(source, host::Mode::read);
  if (!in.is_open()) {
    ops.set_error(in.error());
    return CONVERT_NO_SOURCE;
  }
  // Replacing the source by its own conversion would lose it.
  const host::PathInfo existing = target_info(target, options.target_standard_output);
  if (source_is_target(in, existing.stamp)) {
    ops.message_box(text_of(TEXT_CONVERT_SAME_FILE));
    return CONVERT_SAME_FILE;
  }
  if (!options.target_standard_output && existing.kind == host::PathKind::regular && !ops.confirm_replace(target))
    return CONVERT_NOT_REPLACED;
  Target out;
  if (const int error = out.open(target, options.target_standard_output)) {
    ops.set_error(error);
    return CONVERT_NO_TARGET;
  }

  BlockConverter converter;
  host::TextLineReader reader(in, SOURCE_LINES);
  host::TextLine source_line;
  std::string output;
  int counter = 1;
  long number = 0;
  bool written = true;
  host::File& file = out.file();
  const std::string_view line_end = options.crlf ? std::string_view("\r\n", 2) : std::string_view("\n", 1);
  const auto write_line = [&](std::string_view text) {
    written = written && file.write(text) && file.write(line_end);
    return written;
  };

  while (reader.next(source_line)) {
    const std::string_view line = source_line.text;
    ops.set_line_number(++number);
    ops.show_source_line(line);
    ops.show_source_counter(counter);
    if (!converter.convert(line, output, ops)) {
      in.close();
      if (!out.commit()) {
        ops.message_box(text_of(TEXT_CONVERT_WRITE_FAILED));
        return CONVERT_WRITE_FAILED;
      }
      ops.message_box(text_of(TEXT_CONVERT_STOPPED));
      return CONVERT_STOPPED;
    }
    if (output.size() > SPLIT_LENGTH) {
      // The split is at the last blank among the positions 1 to 79; the
      // blank itself is dropped. Without one, the first 79 characters.
      size_t blank = output.find_last_of(' ', SPLIT_AT - 1);
      const bool at_blank = blank != std::string::npos && blank >= 1;
      if (!at_blank) blank = SPLIT_AT - 1;
      const std::string_view all(output);
      const std::string_view first = all.substr(0, blank);
      const std::string_view rest = all.substr(at_blank ? blank + 1 : blank);
      if (!write_line(first)) break;
      ops.show_target_line(first);
      if (!write_line(rest)) break;
      ops.show_target_line(rest);
      ops.show_target_counter(counter);
      ++counter;
    } else if (!output.empty() && !(output[0] == 'N' && output.find_first_of(" #") == std::string::npos)) {
      ops.show_target_line(output);
      ops.show_target_counter(counter);
      ++counter;
      if (!write_line(output)) break;
    }
  }

  // Whether the text went on after a 0x1A byte that ended it: the rest of
  // the source is read for it before a failed read is looked for.
  const bool text_after_end = written && reader.text_after_mark();
  if (!written) {
    out.abort();
    ops.message_box(text_of(TEXT_CONVERT_WRITE_FAILED));
    return CONVERT_WRITE_FAILED;
  }
  if (reader.failed()) {
    out.abort();
    ops.message_box(text_of(TEXT_CONVERT_READ_FAILED));
    return CONVERT_READ_FAILED;
  }
  if (reader.refused()) {
    out.abort();
    const long too_long = reader.lines() + 1;
    ops.set_line_number(too_long);
    ops.message_box(cnc::format_text(text_of(TEXT_CONVERT_LINE_TOO_LONG), {number_text(too_long)}));
    return CONVERT_LINE_TOO_LONG;
  }
  in.close();
  if (!out.commit()) {
    ops.message_box(text_of(TEXT_CONVERT_WRITE_FAILED));
    return CONVERT_WRITE_FAILED;
  }
  if (text_after_end) {
    ops.set_line_number(reader.mark_line());
    ops.message_box(cnc::format_text(text_of(TEXT_CONVERT_TEXT_END), {number_text(reader.mark_line())}));
    return CONVERT_TEXT_END;
  }
  ops.message_box(text_of(TEXT_CONVERT_END));
  return CONVERT_DONE;
}

}  // namespace nc
