#include "common/config.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/strutil.h"
#include "host/file.h"
#include "host/replace_file.h"
#include "host/text_file.h"

namespace cnc {
namespace {

struct Entry {
  std::string key;
  std::string value;
};

std::vector<Entry> g_entries;
// Whether g_entries is in key order. Lookups then use a binary search,
// which finds exactly the entry that a walk from the front stopping at the
// first key not less than the one sought would find.
bool g_sorted = true;

bool key_less(const Entry& a, const Entry& b) { return a.key < b.key; }

void sort_store() {
  std::stable_sort(g_entries.begin(), g_entries.end(), key_less);
  g_sorted = true;
}

// Configuration lines come in pieces of CONFIG_LINE_PIECE bytes, the line
// feed counted: a longer line is read as several lines.
constexpr host::LineRules CONFIG_LINES{.piece = CONFIG_LINE_PIECE, .line_end_in_piece = true};

// Reads a whole text file in the pieces the configuration readers take,
// each with its line feed when it has one. False when the file cannot be
// opened or read; crlf tells the line end the file uses, so that a rewrite
// keeps it.
bool read_pieces(std::string_view file_name, std::vector<std::string>& pieces, bool& crlf) {
  host::File file = host::File::open(file_name, host::Mode::read);
  if (!file) return false;
  host::TextLineReader reader(file, CONFIG_LINES);
  host::TextLine piece;
  while (reader.next(piece)) {
    std::string& kept = pieces.emplace_back(piece.text);
    if (piece.line_end) kept.push_back('\n');
  }
  crlf = reader.saw_crlf();
  return !reader.failed();
}

// The key of a stripped, non-comment line: the text before the first "="
// without trailing white space. False when the line has no "=".
bool line_key(std::string_view stripped_line, std::string_view& key) {
  size_t eq = stripped_line.find('=');
  if (eq == std::string_view::npos) return false;
  key = strip_trailing_white(stripped_line.substr(0, eq));
  return true;
}

bool is_comment(std::string_view stripped_line) {
  return stripped_line.empty() || stripped_line[0] == '#';
}

// Whether key + "=" + value can be written as one line that the readers
// take back whole: no line feed, no end-of-text byte (0x1A would end the
// file for every reader), and no longer than the line limit.
bool writable_line(std::string_view key, std::string_view value) {
  auto clean = [](std::string_view s) {
    return s.find('\n') == std::string_view::npos && s.find('\x1A') == std::string_view::npos;
  };
  return key.size() + 1 + value.size() <= CONFIG_LINE_MAX && clean(key) && clean(value);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Tests one line (without its line feed) for key, blanks or tabs, "=":
// the key must stand at the very start. The value is what follows the "="
// and the blanks after it, trailing blanks kept.
bool match_line(std::string_view line, std::string_view key, std::string& out) {
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) return false;
  size_t p = key.size();
  while (p < line.size() && is_blank(line[p])) ++p;
  if (p == line.size() || line[p] != '=') return false;
  ++p;
  while (p < line.size() && is_blank(line[p])) ++p;
  out.assign(line.substr(p, FILE_VALUE_MAX));
  return true;
}

}  // namespace

// ---- the store --------------------------------------------------------

int config_clear() {
  g_entries.clear();
  g_entries.shrink_to_fit();
  g_sorted = true;
  return 0;
}

void config_reset() {
  config_clear();
  config_add(CONFIG_VERSION_KEY, CONFIG_VERSION_VALUE);
}

int config_add(std::string key, std::string value) {
  try {
    bool stays_sorted = g_sorted && (g_entries.empty() || !(key < g_entries.back().key));
    g_entries.push_back(Entry{std::move(key), std::move(value)});
    g_sorted = stays_sorted;
    return 1;
  } catch (const std::bad_alloc&) {
    config_clear();
    return 0;
  }
}

bool config_read_pairs(std::string_view file_name, std::vector<ConfigPair>& pairs) {
  host::File file = host::File::open(file_name, host::Mode::read);
  if (!file) return false;
  host::TextLineReader reader(file, CONFIG_LINES);
  host::TextLine piece;
  while (reader.next(piece)) {
    std::string_view line = stripped(piece.text);
    if (is_comment(line)) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string value(strip_leading_white(line.substr(eq + 1)));
    std::string key(strip_trailing_white(line.substr(0, eq)));
    pairs.push_back({std::move(key), std::move(value)});
  }
  return !reader.failed();  // a read error is no complete file
}

int config_read_file(std::string_view file_name) {
  std::vector<ConfigPair> pairs;
  bool whole = false;
  try {
    whole = config_read_pairs(file_name, pairs);
  } catch (const std::bad_alloc&) {
    config_clear();
    return 0;
  }
  for (ConfigPair& p : pairs) {
    if (!config_add(std::move(p.key), std::move(p.value))) return 0;
  }
  if (!whole) return 0;
  sort_store();
  return static_cast<int>(g_entries.size());
}

int config_find(std::string_view key) {
  if (g_sorted) {
    auto it = std::lower_bound(g_entries.begin(), g_entries.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    if (it != g_entries.end() && it->key == key) return static_cast<int>(it - g_entries.begin());
    return -1;
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    if (!(g_entries[i].key < key)) return g_entries[i].key == key ? static_cast<int>(i) : -1;
  }
  return -1;
}

int config_get(std::string_view key, std::string& out) {
  int i = config_find(key);
  if (i < 0) {
    out.clear();
    return 0;
  }
  out = g_entries[i].value;
  return 1;
}

std::string config_value(std::string_view key) {
  std::string value;
  config_get(key, value);
  return value;
}

int config_take(std::string_view key, std::string& out) {
  int i = config_find(key);  // before out changes: key may point into it
  if (i < 0) {
    out.clear();
    return 0;
  }
  out = std::move(g_entries[i].value);
  g_entries.erase(g_entries.begin() + i);
  return 1;
}

int config_delete(std::string_view key) {
  int i = config_find(key);
  if (i < 0) return 0;
  g_entries.erase(g_entries.begin() + i);
  return 1;
}

int config_set(std::string_view key, std::string_view value, int add) {
  auto it = g_sorted ? std::lower_bound(g_entries.begin(), g_entries.end(), key,
                                        [](const Entry& e, std::string_view k) { return e.key < k; })
                     : std::find_if(g_entries.begin(), g_entries.end(),
                                    [&](const Entry& e) { return e.key == key; });
  if (it != g_entries.end() && it->key == key) {
    it->value = std::string(value);
    return 1;
  }
  if (!add) return 0;
  if (g_sorted) {
    g_entries.insert(it, Entry{std::string(key), std::string(value)});
  } else {
    g_entries.push_back(Entry{std::string(key), std::string(value)});
    sort_store();
  }
  return 1;
}

int config_count() { return static_cast<int>(g_entries.size()); }
const std::string& config_key_at(int i) { return g_entries.at(i).key; }
const std::string& config_value_at(int i) { return g_entries.at(i).value; }

// ---- direct file operations -------------------------------------------

int config_write_key(std::string_view file_name, std::string_view key, int add) {
  std::string value;
  if (!config_get(key, value)) return 0;
  if (!writable_line(key, value)) return 0;
  std::vector<std::string> pieces;
  bool crlf = false;
  if (!read_pieces(file_name, pieces, crlf)) return 0;

  std::string out;
  bool replaced = false;
  for (const std::string& piece : pieces) {
    if (!replaced) {
      std::string_view line = stripped(piece);
      std::string_view line_key_text;
      if (!is_comment(line)) {
        if (!line_key(line, line_key_text)) return 0;  // the file stays as it was
        if (line_key_text == key) {
          out.append(key).append("=").append(value).append("\n");
          replaced = true;
          continue;
        }
      }
    }
    out += piece;
  }
  if (!replaced) {
    if (!add) return 0;  // nothing to write: the file stays as it was
    // A last line without its line end would otherwise run into the new one.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out.append(key).append("=").append(value).append("\n");
  }

  host::ReplaceFile target(file_name);
  if (!target.is_open()) return 0;
  host::TextWriter writer(target.file(), crlf);
  if (!writer.write(out)) return 0;
  return target.commit() == 0 ? 1 : 0;
}

int file_read_key(std::string_view file_name, std::string_view key, std::string& out,
                  unsigned block_size) {
  const std::string wanted(key);  // key may point into out
  out.clear();
  if (block_size < 128) return -3;
  host::File file = host::File::open(file_name, host::Mode::read);
  if (!file) return -2;
  // Each line is tested on what a block holds of it (the byte that ends
  // the block left aside): a longer line is tested on its start, and the
  // rest of it is skipped.
  const host::LineRules rules{.keep = size_t{block_size} - 1};
  try {
    host::TextLineReader reader(file, rules);
    host::TextLine line;
    while (reader.next(line)) {
      if (match_line(line.text, wanted, out)) return 1;
    }
    return reader.failed() ? -2 : 0;
  } catch (const std::bad_alloc&) {
    out.clear();
    return -1;
  }
}

int split_words(std::string_view text, std::vector<std::string>& words, int max) {
  words.clear();
  std::string_view rest = stripped(text);
  if (rest.empty() || max <= 0) return 0;
  try {
    for (;;) {
      size_t blank = rest.find(' ');
      words.emplace_back(rest.substr(0, blank));
      if (blank == std::string_view::npos) break;
      if (static_cast<int>(words.size()) == max) break;
      rest = strip_leading_white(rest.substr(blank + 1));
    }
  } catch (const std::bad_alloc&) {
    words.clear();
    return -1;
  }
  return static_cast<int>(words.size());
}

void free_words(std::vector<std::string>& words, int count) {
  if (count <= 0) return;
  size_t n = std::min(words.size(), static_cast<size_t>(count));
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
}

int file_read_words(std::string_view file_name, std::string_view key,
                    std::vector<std::string>& words, int max, unsigned block_size) {
  std::string value;
  int r = file_read_key(file_name, key, value, block_size);
  if (r <= 0) {
    words.clear();
    return r;
  }
  return split_words(value, words, max);
}

int get_words(std::string_view key, std::vector<std::string>& words, int max, ConfigGetter getter) {
  std::string value;
  if (!getter(key, value)) {
    words.clear();
    return -3;
  }
  return split_words(value, words, max);
}

int file_write_keys(std::string_view file_name, const std::vector<std::string>& keys,
                    const std::vector<std::string>& values, int n) {
  n = std::max(0, std::min({n, static_cast<int>(keys.size()), static_cast<int>(values.size())}));
  for (int i = 0; i < n; ++i) {
    if (!writable_line(keys[i], values[i])) return -3;  // the file stays as it was
  }
  std::string out;
  bool crlf = false;
  if (host::file_exists(file_name)) {
    std::vector<std::string> pieces;
    if (!read_pieces(file_name, pieces, crlf)) return -2;
    for (const std::string& piece : pieces) {
      std::string_view line = stripped(piece);
      if (is_comment(line)) {
        out.append(line).append("\n");
        continue;
      }
      std::string_view key;
      if (!line_key(line, key)) return -3;  // the file stays as it was
      bool rewritten = std::any_of(keys.begin(), keys.begin() + n,
                                   [&](const std::string& k) { return k == key; });
      if (!rewritten) out.append(line).append("\n");
    }
  }
  for (int i = 0; i < n; ++i) out.append(keys[i]).append("=").append(values[i]).append("\n");

  host::ReplaceFile target(file_name);
  if (!target.is_open()) return -2;
  host::TextWriter writer(target.file(), crlf);
  if (!writer.write(out)) return -2;
  int err = target.commit();
  if (err == 0) return 0;
  return target.file().failed() ? -2 : -3;
}

int file_write_key(std::string_view file_name, std::string_view key, std::string_view value) {
  return file_write_keys(file_name, {std::string(key)}, {std::string(value)}, 1);
}

}  // namespace cnc
