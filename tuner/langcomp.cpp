// The language compiler.
//
// A language source is a sequence of text groups; each group names the
// projects it belongs to, and a run keeps only the groups of the project it
// compiles for. The run reads the whole source first and only then writes
// the language file, through a temporary file beside the target that is
// synced and renamed over it, so a failed run leaves the old target as it
// was and a finished one replaces it in one step.
//
// The source can hold any bytes: every line is cut to 255 characters, every
// number is range-checked before it sizes a table, and a group's texts are
// limited to what 15-bit end offsets can address.
#include "langcomp.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "host/file.h"
#include "host/replace_file.h"
#include "host/text_file.h"

namespace cnc {
namespace {

constexpr size_t MAX_LINE = 255;          // characters of one physical line
constexpr int64_t MAX_NUMBER = 32766;     // highest group or text index (counts are int16)
constexpr int64_t MAX_LIFE_TIME = 16383;  // 14 bits of the life time word
constexpr size_t MAX_GROUP_BYTES = 32767; // end offsets have 15 bits

constexpr const char* MESSAGES[] = {
    nullptr,                                     // 0
    "%s: Unexpected end-of-file",                // 1
    "%s: memory overflow",                       // 2
    "%s: group defined twice",                   // 3
    "%s: text defined twice within one group",   // 4
    "%s: unknown token",                         // 5
    "%s: buffer status expected",                // 6
    "%s: too few arguments",                     // 7
    "%s: no buffer status defined",              // 8
    "%s: project declaration missing",           // 9
    "%s: double declared",                       // 10
    nullptr,                                     // 11
    nullptr,                                     // 12
    "%s: life time invalid",                     // 13
    "%s: text index or 'ENDGROUP' expected",     // 14
    nullptr,                                     // 15
    "%s: group index expected",                  // 16
    nullptr,                                     // 17
    "%s: 'GROUP' expected",                      // 18
    "%s: error while writing spr_file",          // 19
    "%s: unable to open ascii_file",             // 20
    "%s: unable to create spr_file",             // 21
    "%s: error while renaming spr_file",         // 22
    "usage: %s project ascii_file spr_file",     // 23
    "%s: group index out of range",              // 24
    "%s: text index out of range",               // 25
};
constexpr int MESSAGE_COUNT = static_cast<int>(sizeof(MESSAGES) / sizeof(MESSAGES[0]));

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of rest: leading blanks and tabs are skipped, and the word
// ends at a blank, a tab or one of the characters of stops. rest moves on
// behind the word. Empty when the line holds no further word.
std::string_view take_word(std::string_view& rest, std::string_view stops = {}) {
  size_t i = 0;
  while (i < rest.size() && is_blank(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !is_blank(rest[j]) && stops.find(rest[j]) == std::string_view::npos) ++j;
  std::string_view word = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return word;
}

// A decimal number: an optional sign and at least one digit, nothing else.
// Values beyond the int16 range saturate, which keeps their sign and puts
// them out of every allowed range.
bool parse_decimal(std::string_view word, int64_t& value) {
  bool negative = false;
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  if (word.empty()) return false;
  int64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    if (v < 1000000) v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// One line as the syntax sees it, after the line rules.
struct Line {
  std::string_view text;       // what is left of the line
  bool explicit_empty = false; // the line was a backslash alone
  bool continued = false;      // a final backslash was removed
};

// Reads the source line by line and applies the line rules; counts every
// physical line and keeps the last one as it was read, for the error detail.
class LineSource {
 public:
  explicit LineSource(host::File& file)
      : reader_(file, host::LineRules{.piece = MAX_LINE, .line_end_in_piece = false}) {}

  // The next line that the rules deliver (comments and empty lines are
  // skipped). False at the end of the source.
  bool next(Line& line) {
    for (;;) {
      if (!read_physical()) return false;
      line = Line{};
      std::string_view v = raw_;
      size_t lead = 0;
      while (lead < v.size() && is_blank(v[lead])) ++lead;
      v.remove_prefix(lead);
      if (!v.empty() && v[0] == '#') continue;  // a comment
      if (!v.empty() && v[0] == '\\') {
        if (v.size() == 1) {
          line.text = v.substr(1);
          line.explicit_empty = true;
          return true;
        }
        v.remove_prefix(1);  // what follows stays, leading blanks included
      }
      if (!v.empty() && v.back() == '\\') {
        v.remove_suffix(1);  // protects trailing blanks
        line.continued = true;
      }
      if (v.empty() || v[0] == '#') continue;
      line.text = v;
      return true;
    }
  }

  int64_t count() const { return count_; }
  const std::string& raw() const { return raw_; }

 private:
  // One physical line into raw_: at most MAX_LINE characters, the line end
  // taken off. A line that is longer is split, its remainder read next. A
  // zero byte ends the line's contents, as it ended a C string.
  bool read_physical() {
    host::TextLine line;
    if (!reader_.next(line)) return false;
    raw_.assign(line.text.substr(0, line.text.find('\0')));
    ++count_;
    return true;
  }

  host::TextLineReader reader_;
  int64_t count_ = 0;
  std::string raw_;
};

// A text of a group: where it lies in the group's pool, absent when start
// is ABSENT.
struct TextSlot {
  static constexpr uint16_t ABSENT = 0xFFFF;
  uint16_t start = ABSENT;
  uint16_t length = 0;
};

struct Group {
  uint16_t flags = 0;
  uint16_t life_time = 0;
  std::vector<TextSlot> texts;  // size is M
  std::string pool;             // the texts, without terminators, as they came
  size_t bytes = 0;             // size of the text block: texts plus terminators
};

enum class Mode : uint16_t { GR = 0, GS = 1, TR = 2, TS = 3 };

class Compiler {
 public:
  Compiler(LineSource& source, std::string_view project) : source_(source), project_(project) {}

  // Parses the whole source: 0, or the result code of the first error.
  int parse() {
    for (;;) {
      int r = parse_group();
      if (r == LC_SOURCE_END) return LC_OK;
      if (r != LC_OK) return r;
    }
  }

  int write(std::string_view target);

 private:
  struct Header {
    bool has_bufstat = false;
    bool has_projects = false;
    bool not_projects = false;  // the list was NOT_PROJECTS
    bool listed = false;        // the project, or ALL, is in the list
    uint16_t flags = 0;
    uint16_t life_time = 0;
  };

  int parse_group() {
    Line line;
    if (!source_.next(line)) return LC_SOURCE_END;
    std::string_view rest = line.text;
    std::string_view word = take_word(rest);
    if (word.empty()) return LC_UNKNOWN_TOKEN;
    if (word != "GROUP") return LC_GROUP_EXPECTED;
    std::string_view number_word = take_word(rest, "#");
    if (number_word.empty()) return LC_TOO_FEW_ARGUMENTS;
    int64_t number;
    if (!parse_decimal(number_word, number)) return LC_GROUP_INDEX_EXPECTED;
    if (number < 0 || number > MAX_NUMBER) return LC_GROUP_OUT_OF_RANGE;

    Header header;
    int r = parse_header(header);
    if (r != LC_OK && r != LC_HEADER_ENDGROUP) return r;
    if (!header.has_bufstat) return LC_NO_BUFSTAT;
    if (!header.has_projects) return LC_NO_PROJECTS;
    if (r == LC_HEADER_ENDGROUP) return LC_OK;  // no texts: no slot

    Group* group = nullptr;
    bool included = header.not_projects ? !header.listed : header.listed;
    if (included) {
      size_t g = static_cast<size_t>(number);
      if (groups_.size() <= g) groups_.resize(g + 1);
      group = &groups_[g];
      if (!group->texts.empty()) return LC_GROUP_TWICE;
      group->flags = header.flags;
      group->life_time = header.life_time;
    }
    r = parse_texts(group);
    return r == LC_TEXT_ENDGROUP ? LC_OK : r;
  }

  // Header lines up to TEXT (LC_OK) or ENDGROUP (LC_HEADER_ENDGROUP).
  int parse_header(Header& header) {
    for (;;) {
      Line line;
      if (!source_.next(line)) return LC_UNEXPECTED_EOF;
      std::string_view rest = line.text;
      std::string_view word = take_word(rest);
      if (word == "BUFSTAT") {
        if (header.has_bufstat) return LC_DOUBLE_DECLARED;
        header.has_bufstat = true;
        int r = parse_bufstat(rest, header);
        if (r != LC_OK) return r;
      } else if (word == "PROJECTS" || word == "NOT_PROJECTS") {
        if (header.has_projects) return LC_DOUBLE_DECLARED;
        header.has_projects = true;
        header.not_projects = word == "NOT_PROJECTS";
        int r = parse_project_list(line, rest, header);
        if (r != LC_OK) return r;
      } else if (word == "TEXT") {
        return LC_OK;
      } else if (word == "ENDGROUP") {
        return LC_HEADER_ENDGROUP;
      } else {
        return LC_UNKNOWN_TOKEN;  // also an explicitly empty line
      }
    }
  }

  int parse_bufstat(std::string_view rest, Header& header) {
    std::string_view mode = take_word(rest);
    if (mode.empty()) return LC_TOO_FEW_ARGUMENTS;
    Mode m;
    if (mode == "GR") m = Mode::GR;
    else if (mode == "GS") m = Mode::GS;
    else if (mode == "TR") m = Mode::TR;
    else if (mode == "TS") m = Mode::TS;
    else return LC_BUFSTAT_EXPECTED;
    header.flags = static_cast<uint16_t>(m);
    header.life_time = 0;
    if (m == Mode::GS || m == Mode::TS) {
      std::string_view life = take_word(rest, "#");
      if (life.empty()) return LC_TOO_FEW_ARGUMENTS;
      int64_t value;
      if (!parse_decimal(life, value) || value < 1 || value > MAX_LIFE_TIME) return LC_BAD_LIFE_TIME;
      header.life_time = static_cast<uint16_t>(value);
    }
    return LC_OK;
  }

  // The names after PROJECTS or NOT_PROJECTS, over continuation lines.
  int parse_project_list(Line line, std::string_view rest, Header& header) {
    bool any_name = false;
    for (;;) {
      bool more = false;     // a word ended with a backslash
      bool comment = false;  // a word starting with '#' ended the line's list
      for (;;) {
        std::string_view word = take_word(rest);
        if (word.empty()) break;
        if (word[0] == '#') {
          comment = true;
          break;
        }
        if (word.back() == '\\') {
          word.remove_suffix(1);
          more = true;
        }
        if (word.empty()) continue;
        any_name = true;
        if (word == project_ || word == "ALL") header.listed = true;
      }
      // The line rules took the backslash off the line's last word.
      if (line.continued && !comment) more = true;
      if (!more) break;
      if (!source_.next(line)) return LC_UNEXPECTED_EOF;
      rest = line.text;
    }
    return any_name ? LC_OK : LC_TOO_FEW_ARGUMENTS;
  }

  // Index and text lines up to ENDGROUP. group is absent for a group that
  // does not belong to the project: its lines are checked, not stored.
  int parse_texts(Group* group) {
    for (;;) {
      Line line;
      if (!source_.next(line)) return LC_UNEXPECTED_EOF;
      std::string_view rest = line.text;
      std::string_view first = rest;
      if (take_word(first) == "ENDGROUP") return LC_TEXT_ENDGROUP;
      std::string_view index_word = take_word(rest, ":#");
      int64_t index;
      if (index_word.empty() || !parse_decimal(index_word, index)) return LC_INDEX_EXPECTED;
      if (index < 0 || index > MAX_NUMBER) return LC_TEXT_OUT_OF_RANGE;
      Line text;
      if (!source_.next(text)) return LC_UNEXPECTED_EOF;
      if (!group) continue;
      size_t i = static_cast<size_t>(index);
      if (group->texts.size() <= i) group->texts.resize(i + 1);
      TextSlot& slot = group->texts[i];
      if (slot.start != TextSlot::ABSENT) return LC_TEXT_TWICE;
      if (group->bytes + text.text.size() + 1 > MAX_GROUP_BYTES) return LC_NO_MEMORY;
      slot.start = static_cast<uint16_t>(group->pool.size());
      slot.length = static_cast<uint16_t>(text.text.size());
      group->pool.append(text.text);
      group->bytes += text.text.size() + 1;
    }
  }

  LineSource& source_;
  std::string_view project_;
  std::vector<Group> groups_;
};

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int Compiler::write(std::string_view target) {
  // The layout: header, count, directory, then per group its end-offset
  // table and its text block. With at most 32767 groups of at most
  // 2 * 32767 + 32767 bytes each, every offset fits in 32 bits.
  const size_t n = groups_.size();
  std::string out;
  out.reserve(12 + 14 * n);
  out.append("SPR 2.0\0\x72\x00", 10);
  put16(out, static_cast<uint16_t>(n));
  uint64_t position = 12 + 14 * static_cast<uint64_t>(n);
  for (const Group& g : groups_) {
    uint64_t table = position;
    uint64_t block = table + 2 * g.texts.size();
    position = block + g.bytes;
    put16(out, g.flags);
    put16(out, g.life_time);
    put16(out, static_cast<uint16_t>(g.texts.size()));
    put32(out, static_cast<uint32_t>(table));
    put32(out, static_cast<uint32_t>(block));
  }

  host::ReplaceFile file(target);
  if (!file.is_open()) return LC_CANNOT_CREATE_TARGET;
  if (!file.file().write(out)) {
    file.abort();
    return LC_WRITE_ERROR;
  }
  for (const Group& g : groups_) {
    out.clear();
    uint16_t total = 0;
    for (const TextSlot& t : g.texts) {
      if (t.start == TextSlot::ABSENT) {
        put16(out, total);
      } else {
        total = static_cast<uint16_t>(total + t.length + 1);
        put16(out, static_cast<uint16_t>(total | 0x8000));
      }
    }
    for (const TextSlot& t : g.texts) {
      if (t.start == TextSlot::ABSENT) continue;
      out.append(g.pool, t.start, t.length);
      out.push_back('\0');
    }
    if (!out.empty() && !file.file().write(out)) {
      file.abort();
      return LC_WRITE_ERROR;
    }
  }
  if (file.commit() != 0) {
    // commit syncs before it renames: a failed sync is a failed write.
    return file.file().failed() ? LC_WRITE_ERROR : LC_RENAME_ERROR;
  }
  return LC_OK;
}

int run(std::optional<std::string_view> source, std::string_view target, std::string_view project,
        int64_t& lines, std::string& raw) {
  host::File file = source ? host::File::open(*source, host::Mode::read) : host::File::standard_input();
  if (!file.is_open()) return LC_CANNOT_OPEN_SOURCE;
  LineSource lines_in(file);
  Compiler compiler(lines_in, project);
  int r;
  try {
    r = compiler.parse();
    // A read error looks like the end of the source to the line reader; it
    // must not pass for a complete source.
    if (r == LC_OK && file.error() != 0) r = LC_UNEXPECTED_EOF;
    file.close();
    if (r == LC_OK) r = compiler.write(target);
  } catch (const std::bad_alloc&) {
    r = LC_NO_MEMORY;
  } catch (const std::length_error&) {
    r = LC_NO_MEMORY;
  }
  lines = lines_in.count();
  raw = lines_in.raw();
  return r;
}

}  // namespace

int compile_language_source(std::optional<std::string_view> source, std::string_view target,
                            std::string_view project, std::string* detail, size_t detail_size) {
  int64_t lines = 0;
  std::string raw;
  int r;
  try {
    r = run(source, target, project, lines, raw);
  } catch (const std::bad_alloc&) {
    r = LC_NO_MEMORY;
  }
  if (detail) {
    detail->clear();
    if (r != LC_OK && detail_size > 0) {
      try {
        *detail = std::to_string(lines) + ": " + raw;
        if (detail->size() > detail_size - 1) detail->resize(detail_size - 1);
      } catch (const std::bad_alloc&) {
        detail->clear();
      }
    }
  }
  return r;
}

const char* language_compiler_format(int code) {
  if (code < 0 || code >= MESSAGE_COUNT) return nullptr;
  return MESSAGES[code];
}

std::string language_compiler_message(int code, std::string_view name) {
  const char* format = language_compiler_format(code);
  std::string_view f = format ? format : "%s: Error %d";
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      out.append(name);
      ++i;
    } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 'd') {
      out.append(std::to_string(code));
      ++i;
    } else {
      out.push_back(f[i]);
    }
  }
  return out;
}

}  // namespace cnc
