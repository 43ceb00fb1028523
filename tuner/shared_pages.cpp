// The shared pages k51 to k59: their keys, their rules and how each runs.
#include "shared_pages.h"

#include <charconv>
#include <climits>
#include <string>

#include "common/config.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/strutil.h"
#include "host/file.h"
#include "page_texts.h"
#include "path_check.h"

namespace tuner {

using namespace cnc;

namespace {

// A whole number as the usual decimal conversion reads it: leading white
// space, an optional sign, digits; anything else stops it, and a text
// without digits is 0. Far too many digits stay far out of every range.
long decimal(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && is_white(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (value < LONG_MAX / 100) value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

// A decimal fraction as the usual conversion reads it: leading white
// space, an optional sign, digits with a decimal point (and an exponent);
// the first character that belongs to no number ends it, and a text that
// starts with none is 0. The simulators read the values the same way, so a
// decimal comma ends the number for them as it does here.
double fraction(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && is_white(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  double value = 0;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  if (first < last && ((*first >= '0' && *first <= '9') || *first == '.')) {
    std::from_chars(first, last, value, std::chars_format::general);
  }
  return negative ? -value : value;
}

bool in_range(std::string_view text, long low, long high) {
  const long v = decimal(text);
  return v >= low && v <= high;
}

bool zero_or_one(std::string_view text) { return text == "0" || text == "1"; }

bool starts_with_digit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

unsigned char first_char(std::string_view text) {
  return text.empty() ? 0 : static_cast<unsigned char>(text[0]);
}

std::string remove_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

// ---- the keys ---------------------------------------------------------------

PageRecord shared_page_record(int number) {
  switch (number) {
    case 51:
      return {{"SHG1", 2}, {"SHG2", 2}, {"SHG3", 2}, {"SHG4", 2}};
    case 52:
      return {{"PARSTR", 3}, {"PARASSC", 1}, {"COMSTR", 3}};
    case 53:
      return {{"U_WDH_STELLEN", 2}, {"MAX_SCHACHTEL", 2}, {"UBS", 2}, {"UENDE", 2}};
    case 54: {
      PageRecord r;
      for (int i = 1; i <= 16; ++i) {
        std::string key = "T";
        key += static_cast<char>('0' + i / 10);
        key += static_cast<char>('0' + i % 10);
        r.keys.push_back(key);
        r.max_lengths.push_back(3);
      }
      r.values.resize(r.keys.size());
      return r;
    }
    case 55:
      return {{"STINDIR", 29}, {"STOUTDIR", 29}, {"ALARM", 1}, {"DFLT_EINR", 1}};
    case 56:
      return {{"SYNTAXPFAD", 15},  {"FORMATPFAD", 15}, {"ZUORDPFAD", 15},      {"EXMMODE", 1},
              {"FREIFORMEDI", 1},  {"SYNTAXPRUEFUNG", 1}, {"SYNTAXINTER", 1}, {"EXMSKIP", 1}};
    case 57:
      return {{"PROGRAMMWAHLPFAD", 31},    {"PROGRAMMWAHLEXT", 7},     {"DEFAULTEXTENSION", 3},
              {"PFAD_AENDERBAR", 1},       {"STARTSATZNUMMER", 2},     {"SATZNUMMERNINKREMENT", 2},
              {"EDITBEREICHSTART", 2},     {"EDITBEREICHLAENGE", 2}};
    case 58:
      return {{"DREHMAX", 4}, {"DREHMIN", 4}, {"VORMAX", 7}, {"VORMIN", 7}, {"EILGANG", 7}};
    case 59: {
      PageRecord r;
      for (int pair = 1; pair <= 5; ++pair) {
        for (const char* key : {"HBALTDIR.", "HBALTEXT."}) {
          r.keys.push_back(key + std::to_string(pair));
          r.max_lengths.push_back(19);
        }
      }
      r.values.resize(r.keys.size());
      return r;
    }
    default:
      return {};
  }
}

// ---- the rules --------------------------------------------------------------

int k51_check(const PageRecord& r) {
  for (int f = 1; f <= 4; ++f) {
    if (decimal(r.value(f)) > 3) return f;
  }
  return 0;
}

int k52_check(const PageRecord& r) {
  const std::string& parameter = r.value(1);
  const std::string& sign = r.value(2);
  const std::string& comment = r.value(3);
  const unsigned char c = first_char(sign);
  const bool sign_ok = sign.size() == 1 && ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                                            (c >= 0x5B && c <= 0x60));
  if (!sign_ok) return 2;
  if (starts_with_digit(parameter)) return 1;
  if (starts_with_digit(comment)) return 3;
  if (!parameter.empty() && !comment.empty()) {
    const size_t n = std::min(parameter.size(), comment.size());
    if (parameter.compare(0, n, comment, 0, n) == 0) return 3;
  }
  return 0;
}

int k53_check(const PageRecord& r) {
  if (!in_range(r.value(1), 0, 6)) return 1;
  if (!in_range(r.value(2), 1, 11)) return 2;
  const unsigned char ubs = first_char(r.value(3));
  if (!((ubs >= '#' && ubs <= '+') || (ubs >= '?' && ubs <= 'z'))) return 3;
  const unsigned char end = first_char(r.value(4));
  if (end != '0' && end != '1') return 4;
  return 0;
}

int k54_check(const PageRecord& r) {
  for (int f = 1; f <= r.count(); ++f) {
    if (!in_range(r.value(f), 0, 999)) return f;
  }
  return 0;
}

int k55_check(const PageRecord& r) {
  if (!zero_or_one(r.value(3))) return 3;
  if (!zero_or_one(r.value(4))) return 4;
  return 0;
}

int k56_switch_check(const PageRecord& r) {
  for (int f = 4; f <= 8; ++f) {
    if (!zero_or_one(r.value(f))) return f;
  }
  return 0;
}

int k57_check(const PageRecord& r) {
  if (!in_range(r.value(4), 0, 1)) return 4;
  if (!in_range(r.value(5), 0, 99)) return 5;
  if (!in_range(r.value(6), 1, 99)) return 6;
  if (!in_range(r.value(7), 3, 19)) return 7;
  if (!in_range(r.value(8), 1, 20 - decimal(r.value(7)))) return 8;
  return 0;
}

int k58_check(const PageRecord& r, int mode) {
  const long turn_max = decimal(r.value(1));
  const long turn_min = decimal(r.value(2));
  const double feed_max = fraction(r.value(3));
  const double feed_min = fraction(r.value(4));
  const double rapid = fraction(r.value(5));
  int field = 0;
  if (!(turn_max > turn_min)) field = 1;
  else if (!(turn_max < 10000)) field = 1;
  else if (!(turn_min >= 0.0005)) field = 2;
  else if (!(feed_max > feed_min)) field = 3;
  else if (!(feed_min >= 0.0005)) field = 4;
  else if (!(rapid >= 1000 && rapid <= 10000)) field = 5;
  // The limits of the family replace whatever was found before them.
  if (mode == 1) {
    if (feed_max > 999.999) field = 3;
    if (rapid < feed_max) field = 5;
  } else if (mode == 0) {
    if (feed_max > 50.0) field = 3;
  }
  return field;
}

// ---- the pages --------------------------------------------------------------

namespace {

// The checks of k56 that need the files: fields 1 to 3 name files that
// must open for reading, on a drive that can be used; field 3 may be empty
// (its blanks are removed first), and then the file checks end there.
int k56_validate(PageRecord& r, PageCheck& check) {
  for (int f = 1; f <= 3; ++f) {
    std::string& name = r.value(f);
    if (f == 3) {
      name = remove_blanks(name);
      if (name.empty()) break;
    }
    if (name.empty()) return f;
    if (!drive_usable(name)) {
      message_line(0, 0, PAGE_MESSAGE_ROW);
      message_text_line(format_text(language_text(TEXT_DRIVE_UNUSABLE), {name.substr(0, 2)}),
                        PAGE_MESSAGE_ROW);
      check.message_shown = true;
      return f;
    }
    host::File file = host::File::open(name, host::Mode::read);
    if (!file) return f;
  }
  return k56_switch_check(r);
}

int k57_validate(PageRecord& r, PageCheck& check) {
  if (const int field = k57_check(r)) return field;
  switch (path_check(r.value(1))) {
    case PathCheck::valid:
      return 0;
    case PathCheck::correct:
      check.message_shown = true;
      return 1;
    case PathCheck::leave:
      check.accept = false;
      return 0;
  }
  return 0;
}

class SharedPage : public Page {
 public:
  explicit SharedPage(int number) : number_(number), record_(shared_page_record(number)) {}

  bool load() override { return page_load(record_) == 1; }

  void run(const PageContext& context) override {
    if (number_ == 59 && !page_load(record_)) {
      // Its values are read afresh each time it opens.
      message_line(0, 0, PAGE_MESSAGE_ROW);
      message_text_line(format_text(language_text(TEXT_COMPONENT_KEY), {context.component_file}),
                        PAGE_MESSAGE_ROW);
      message_line(TEXT_HINT_ANY_KEY, PAGE_HINT_ROW);
      key_wait_fresh();
      message_line(0, 0, PAGE_MESSAGE_ROW);
      message_line(0, 0, PAGE_HINT_ROW);
      return;
    }
    PageOptions options;
    PageValidator validator;
    TextRef help = NO_HELP;
    switch (number_) {
      case 51: validator = pure(k51_check); break;
      case 52: validator = pure(k52_check); break;
      case 53:
        validator = pure(k53_check);
        help = TEXT_PAGE_HELP;
        options.error_message = TextRef{0, 0};
        break;
      case 54: validator = pure(k54_check); break;
      case 55:
        validator = pure(k55_check);
        help = TEXT_PAGE_HELP;
        break;
      case 56:
        validator = k56_validate;
        help = TEXT_PAGE_HELP;
        break;
      case 57:
        validator = k57_validate;
        help = TEXT_PAGE_HELP;
        break;
      case 58: {
        const int mode = context.validation_mode;
        validator = [mode](PageRecord& r, PageCheck&) { return k58_check(r, mode); };
        break;
      }
      default: break;  // k59: stored as typed
    }
    page_run(record_, std::to_string(number_), context, help, validator, options);
  }

 private:
  static PageValidator pure(int (*rule)(const PageRecord&)) {
    return [rule](PageRecord& r, PageCheck&) { return rule(r); };
  }

  int number_;
  PageRecord record_;
};

}  // namespace

std::unique_ptr<Page> make_shared_page(int number) {
  if (number < 51 || number > 59) return nullptr;
  return std::make_unique<SharedPage>(number);
}

}  // namespace tuner
