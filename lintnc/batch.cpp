// The batch form of the program converter: one program converted with the
// same conversion code, the dialogs answered by options and written to
// standard error.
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

constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_STOPPED = 1;
constexpr int EXIT_SOURCE = 2;
constexpr int EXIT_TARGET = 3;
constexpr int EXIT_USAGE = 4;

const char* const USAGE =
    "usage: lintnc --batch [--unknown=drop|stop] [--overflow=cut|stop] FORMAT_FILE SOURCE TARGET\n";

// A byte as it can be shown on one line: printable ASCII as it is, others
// as \xNN.
std::string shown(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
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
    std::fprintf(err_, "lintnc: %s:%ld: address %s has no number format: %s\n", source_.c_str(), line_number(),
                 shown(std::string_view(&c, 1)).c_str(), stop_unknown_ ? "conversion stopped" : "word left out");
    return stop_unknown_ ? 0 : 1;
  }

 private:
  std::FILE* err_;
  std::string source_;
  bool stop_unknown_, cut_overflow_;
};

}  // namespace

bool is_batch_command(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--batch") == 0; }

int run_batch(int argc, char** argv, std::FILE* err) {
  bool stop_unknown = false, cut_overflow = false;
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
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-' && files.empty()) {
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
  if (nc::load_format_definition(files[0]) != 1) {
    std::fprintf(err, "lintnc: %s: format definition cannot be read or does not follow the form\n",
                 files[0].c_str());
    return EXIT_USAGE;
  }
  BatchOps ops(err, files[1], stop_unknown, cut_overflow);
  switch (nc::convert_program(files[1], files[2], ops)) {
    case nc::CONVERT_DONE: return EXIT_CONVERTED;
    case nc::CONVERT_STOPPED:
      std::fprintf(err, "lintnc: %s: stopped; it holds the lines converted before\n", files[2].c_str());
      return EXIT_STOPPED;
    case nc::CONVERT_NO_SOURCE:
      std::fprintf(err, "lintnc: %s: cannot be opened\n", files[1].c_str());
      return EXIT_SOURCE;
    case nc::CONVERT_READ_FAILED:
      std::fprintf(err, "lintnc: %s: read error; %s is left as it was\n", files[1].c_str(), files[2].c_str());
      return EXIT_SOURCE;
    case nc::CONVERT_NO_TARGET:
      std::fprintf(err, "lintnc: %s: cannot be created\n", files[2].c_str());
      return EXIT_TARGET;
    default:
      std::fprintf(err, "lintnc: %s: write error; the file is left as it was\n", files[2].c_str());
      return EXIT_TARGET;
  }
}

}  // namespace lintnc
