// The batch form of the program converter: one program converted with the
// same conversion code, the dialogs answered by options and written to
// standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lintnc.h"
#include "nctools/convert.h"
#include "nctools/format.h"

namespace lintnc {

namespace {

// These are the process results a calling script sees, so their values must stay stable.
constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_STOPPED = 1;
constexpr int EXIT_SOURCE = 2;
constexpr int EXIT_TARGET = 3;
// Also returned for a format definition that cannot be used and for a source and target that are
// the same file.
constexpr int EXIT_USAGE = 4;
// Shares the value 1 with EXIT_STOPPED; only the message on err tells the two apart.
constexpr int EXIT_NO_MEMORY = 1;  // memory ran out while the format definition was read

const char* const USAGE =
    "usage: lintnc --batch [--unknown=drop|stop] [--overflow=cut|stop] [--lf] FORMAT_FILE SOURCE|- TARGET|-\n";

// A file argument as the messages name it.
std::string file_name(const std::string& argument, const char* standard) {
  return argument == "-" ? std::string(standard) : argument;
}

// What a failed conversion did to the target: an old file is left as it
// was; standard output has had what was written so far.
std::string target_kept(const std::string& target, bool standard_output) {
  // The result is appended directly to a message, hence the leading "; " and the empty string for
  // standard output, which has no old file to speak of.
  return standard_output ? std::string() : "; " + target + " is left as it was";
}

// ": reason" for an errno value, nothing when there is none.
std::string reason(int error) {
  if (error == 0) return std::string();
  // What opening a FIFO without a reader says, in words that name it.
  if (error == ENXIO) return ": no program reads it";
  return std::string(": ") + std::strerror(error);
}

// A byte as it can be shown on one line: printable ASCII as it is, others
// as \xNN.
std::string shown(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped as well, so that a literal "\x41" in the source cannot be mistaken
    // for an escaped byte: it appears as "\x5Cx41".
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

// Stands in for the dialogs: each question is logged with source name and line number, then
// answered from the options, 1 to go on and 0 to stop. The stream is borrowed and is not closed
// here.
class BatchOps : public nc::ConvertOps {
 public:
  BatchOps(std::FILE* err, std::string source, bool stop_unknown, bool cut_overflow)
      : err_(err), source_(std::move(source)), stop_unknown_(stop_unknown), cut_overflow_(cut_overflow) {}

  int confirm_overflow(std::string_view unformatted, std::string_view formatted) override {
    std::fprintf(err_, "lintnc: %s:%ld: %s does not fit its number format (%s): %s\n", source_.c_str(),
                 line_number(), shown(unformatted).c_str(), shown(formatted).c_str(),
                 cut_overflow_ ? "cut" : "conversion stopped");
    return cut_overflow_ ? 1 : 0;
  }
  int confirm_unknown_address(uint8_t letter) override {
    const char c = static_cast<char>(letter);
    // The letter goes through shown() as a one-byte view, since an address may be an unprintable
    // byte and would otherwise garble the message.
    std::fprintf(err_, "lintnc: %s:%ld: address %s has no number format: %s\n", source_.c_str(), line_number(),
                 shown(std::string_view(&c, 1)).c_str(), stop_unknown_ ? "conversion stopped" : "word left out");
    return stop_unknown_ ? 0 : 1;
  }
  // Text is answered as a word of an unknown address is.
  int confirm_text_word(std::string_view word) override {
    std::fprintf(err_, "lintnc: %s:%ld: %s is text, not an address word: %s\n", source_.c_str(), line_number(),
                 shown(word).c_str(), stop_unknown_ ? "conversion stopped" : "word left out");
    return stop_unknown_ ? 0 : 1;
  }

 private:
  std::FILE* err_;
  std::string source_;
  bool stop_unknown_, cut_overflow_;
};

}  // namespace

// Only the first argument counts; "--batch" further back does not select this form. The argc test
// must come first, because argv[1] may be null.
bool is_batch_command(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--batch") == 0; }

// Works in a fixed order: options, format definition, conversion, then a message and exit status
// for the result. Each early return happens before convert_program() is called, so a usage or
// format error leaves the target untouched.
int run_batch(int argc, char** argv, std::FILE* err) {
  // Without options, words of unknown addresses are left out but an overflow stops the conversion.
  // When an option is repeated, the last one wins.
  bool stop_unknown = false, cut_overflow = false;
  nc::ConvertOptions options;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--unknown=drop") {
      stop_unknown = false;
    } else if (a == "--unknown=stop") {
      stop_unknown = true;
    } else if (a == "--overflow=cut") {
      cut_overflow = true;
    } else if (a == "--overflow=stop") {
      cut_overflow = false;
    } else if (a == "--lf") {
      options.crlf = false;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-' && files.empty()) {
      // Reached only before the first file name. After it, an unrecognised "--x" is taken as a
      // file name, while the known options still work in any position. A lone "-" is always a file
      // argument.
      std::fprintf(err, "lintnc: unknown option %s\n%s", argv[i], USAGE);
      return EXIT_USAGE;
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() != 3) {
    std::fputs(USAGE, err);
    return EXIT_USAGE;
  }
  // The call returns just a status and convert_program() is not passed a definition, so the
  // loading has to come first.
  const int format = nc::load_format_definition(files[0]);
  // Tested apart from the other failures, whose message would put the blame on the file.
  if (format == nc::FORMAT_NO_MEMORY) {
    std::fputs(nc::FORMAT_NO_MEMORY_MESSAGE, err);
    return EXIT_NO_MEMORY;
  }
  if (format != nc::FORMAT_LOADED) {
    std::fprintf(err, "lintnc: %s: format definition cannot be read or does not follow the form\n",
                 files[0].c_str());
    return EXIT_USAGE;
  }
  // Both flags are set before the conversion, which receives the raw "-" arguments as well; source
  // and target below are names for messages only.
  options.source_standard_input = files[1] == "-";
  options.target_standard_output = files[2] == "-";
  const std::string source = file_name(files[1], "(standard input)");
  const std::string target = file_name(files[2], "(standard output)");
  // Must outlive the conversion: the messages below still ask it for the line number and the
  // error.
  BatchOps ops(err, source, stop_unknown, cut_overflow);
  switch (nc::convert_program(files[1], files[2], ops, options)) {
    case nc::CONVERT_DONE: return EXIT_CONVERTED;
    case nc::CONVERT_STOPPED:
      // Unlike the read and write failures below, a stop leaves a target with the lines converted
      // so far, and the message says so.
      std::fprintf(err, "lintnc: %s: stopped; it holds the lines converted before\n", target.c_str());
      return EXIT_STOPPED;
    case nc::CONVERT_TEXT_END:
      std::fprintf(err, "lintnc: %s:%ld: the end-of-text byte 0x1A stands before the end of the file: conversion stopped\n",
                   source.c_str(), ops.line_number());
      std::fprintf(err, "lintnc: %s: stopped; it holds the lines converted before\n", target.c_str());
      return EXIT_STOPPED;
    case nc::CONVERT_SAME_FILE:
      // Counts as a usage error, since the arguments themselves have to change.
      std::fprintf(err, "lintnc: %s and %s are the same file; the conversion would replace its source\n",
                   source.c_str(), target.c_str());
      return EXIT_USAGE;
    case nc::CONVERT_NO_SOURCE:
      // reason() adds nothing when the error is 0, so the message then ends after "opened".
      std::fprintf(err, "lintnc: %s: cannot be opened%s\n", source.c_str(), reason(ops.error()).c_str());
      return EXIT_SOURCE;
    case nc::CONVERT_READ_FAILED:
      std::fprintf(err, "lintnc: %s: read error%s\n", source.c_str(),
                   target_kept(target, options.target_standard_output).c_str());
      return EXIT_SOURCE;
    case nc::CONVERT_LINE_TOO_LONG:
      // The limit is printed from MAX_LINE_LENGTH, so the text follows a change of the constant.
      std::fprintf(err, "lintnc: %s:%ld: line longer than %zu bytes, not converted%s\n", source.c_str(),
                   ops.line_number(), nc::MAX_LINE_LENGTH, target_kept(target, options.target_standard_output).c_str());
      return EXIT_SOURCE;
    case nc::CONVERT_NO_TARGET:
      std::fprintf(err, "lintnc: %s: cannot be created%s\n", target.c_str(), reason(ops.error()).c_str());
      return EXIT_TARGET;
    default:
      // Write errors arrive here, as does any result without a case of its own, so a new result
      // code needs its own case to avoid being reported as a write error.
      if (options.target_standard_output) {
        std::fprintf(err, "lintnc: %s: write error\n", target.c_str());
      } else {
        std::fprintf(err, "lintnc: %s: write error; the file is left as it was\n", target.c_str());
      }
      return EXIT_TARGET;
  }
}

}  // namespace lintnc
