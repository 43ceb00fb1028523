#include "host/dosname.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/cp437.h"

namespace host {
namespace {

bool dos_name_char(unsigned char c) {
  if (c >= 0x80 || c == 127) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = cp437_upper(c);
  return out;
}

// Length of the UTF-8 sequence at text[i], or 0 when none starts there
// (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8_length(std::string_view text, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t n;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return n;
}

bool valid_utf8(std::string_view text) {
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_length(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// What a directory offers the first three steps of a resolution: its
// names, and for each exact code page 437 form folded to upper case the
// smallest name (byte order) that has it.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<std::string>& sorted_names) {
    for (const std::string& n : sorted_names) {
      names_.insert(n);
      bool exact = true;
      std::string form = cp437_name_of(n, exact);
      if (exact) folds_.emplace(folded(form), n);  // the first one is the smallest
    }
  }
  // The host name the code page 437 name reaches without aliases.
  std::string resolve(std::string_view cp437_name) const {
    std::string spelled = host_name_of(cp437_name);
    if (names_.count(spelled)) return spelled;
    std::string raw(cp437_name);
    if (names_.count(raw)) return raw;
    auto it = folds_.find(folded(cp437_name));
    return it == folds_.end() ? std::string() : it->second;
  }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::string> folds_;
};

// The alias of a form: up to six characters of its base, "~" and a number,
// and up to three characters of its last extension, in upper case; the
// first one that no name of the directory reaches and no earlier alias
// took.
std::string make_alias(std::string_view form, const NameIndex& index, std::unordered_set<std::string>& taken) {
  size_t start = form.find_first_not_of('.');
  std::string_view body = start == std::string_view::npos ? std::string_view() : form.substr(start);
  size_t dot = body.rfind('.');
  std::string_view base_part = dot == std::string_view::npos ? body : body.substr(0, dot);
  std::string_view ext_part = dot == std::string_view::npos ? std::string_view() : body.substr(dot + 1);
  auto clean = [](std::string_view part, size_t max) {
    std::string out;
    for (char ch : part) {
      if (out.size() >= max) break;
      if (ch == ' ' || ch == '.') continue;
      out += dos_name_char(static_cast<unsigned char>(ch)) ? cp437_upper(ch) : '_';
    }
    return out;
  };
  std::string base = clean(base_part, 8);
  std::string ext = clean(ext_part, 3);
  if (base.empty()) base = "_";
  for (int n = 1;; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string candidate = base.substr(0, 8 - tail.size()) + tail;
    if (!ext.empty()) candidate += "." + ext;
    if (index.resolve(candidate).empty() && taken.insert(folded(candidate)).second) return candidate;
  }
}

}  // namespace

char cp437_upper(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  switch (b) {
    case 0x81: return '\x9A';  // ü Ü
    case 0x84: return '\x8E';  // ä Ä
    case 0x94: return '\x99';  // ö Ö
    case 0x82: return '\x90';  // é É
    case 0x86: return '\x8F';  // å Å
    case 0x87: return '\x80';  // ç Ç
    case 0x91: return '\x92';  // æ Æ
    case 0xA4: return '\xA5';  // ñ Ñ
    default: return c;
  }
}

bool cp437_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (cp437_upper(a[i]) != cp437_upper(b[i])) return false;
  }
  return true;
}

std::string host_name_of(std::string_view cp437_name) {
  std::string out;
  out.reserve(cp437_name.size());
  for (char ch : cp437_name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      cp437_append_glyph_utf8(out, b);
    }
  }
  return out;
}

std::string cp437_name_of(std::string_view host_name, bool& exact) {
  exact = true;
  if (!valid_utf8(host_name)) return std::string(host_name);  // raw bytes, taken as they are
  std::string out;
  out.reserve(host_name.size());
  char32_t cp = 0;
  for (size_t i = 0; i < host_name.size();) {
    const size_t n = utf8_length(host_name, i, cp);
    i += n;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    // Only the characters of the upper half: the glyphs of the control
    // range (☺, ♪ ...) stand for control codes, no characters of a name.
    const int byte = unicode_to_cp437(cp);
    if (byte >= 0x80) {
      out += static_cast<char>(byte);
    } else {
      out += '_';
      exact = false;
    }
  }
  return out;
}

bool fits_dos_name(std::string_view name) {
  if (name == "." || name == "..") return true;
  size_t dot = name.find('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (std::string_view part : {base, ext}) {
    for (char c : part) {
      if (!dos_name_char(static_cast<unsigned char>(c))) return false;
    }
  }
  return true;
}

bool nameable(std::string_view host_name) {
  if (host_name.empty()) return false;
  if (host_name == "." || host_name == "..") return true;
  return host_name.find_first_of("\\:") == std::string_view::npos && host_name.back() != '.';
}

std::vector<DosName> dos_names(std::vector<std::string> host_names) {
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(host_names.begin(), host_names.end(), [&](const std::string& a, const std::string& b) {
    const int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : a < b;
  });
  host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());
  const NameIndex index(host_names);
  std::vector<DosName> out;
  std::vector<bool> needs_alias;
  for (const std::string& n : host_names) {
    if (!nameable(n)) continue;
    DosName d;
    d.host = n;
    bool exact = true;
    d.form = cp437_name_of(n, exact);
    // The form names this file only when it leads back to it.
    const bool names_it = exact && (rank(n) < 2 || index.resolve(d.form) == n);
    if (names_it) d.dos = d.form;
    needs_alias.push_back(!names_it || !fits_dos_name(d.form));
    if (!needs_alias.back()) d.short_name = d.form;
    out.push_back(std::move(d));
  }
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!needs_alias[i]) continue;
    DosName& d = out[i];
    d.short_name = make_alias(d.form, index, taken);
    d.alias = true;
    if (d.dos.empty()) d.dos = d.short_name;
  }
  return out;
}

std::string resolve_dos_name(const std::vector<std::string>& host_names, std::string_view cp437_name) {
  std::vector<std::string> sorted = host_names;
  std::sort(sorted.begin(), sorted.end());
  const NameIndex index(sorted);
  std::string found = index.resolve(cp437_name);
  if (!found.empty() || cp437_name.find('~') == std::string_view::npos) return found;
  // Every alias holds a "~".
  for (const DosName& d : dos_names(std::move(sorted))) {
    if (d.alias && cp437_equal_ignoring_case(d.short_name, cp437_name)) return d.host;
  }
  return {};
}

}  // namespace host
