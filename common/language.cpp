// Language file reader.
//
// File layout (little-endian, offsets absolute):
//   0   10 bytes  "SPR 2.0\0" and two bytes that are not compared
//   10  2 bytes   N, number of group slots (signed, at least 1)
//   12  14 * N    group directory: flags (bits 0-1 buffer mode), life time
//                 word (bits 0-13), M (text slots, signed), offset of the
//                 end-offset table, offset of the text block
// End-offset table: M 16-bit entries; bit 15 marks a present text, bits 0-14
// the offset just behind the text's zero byte within the text block. Text j
// runs from entry j-1's offset (0 for j = 0) to its own; the block's size is
// entry M-1's offset.
//
// The file is untrusted: every offset and length it gives is checked before
// it is used, so a damaged file only ever yields placeholders. Allocations
// are bounded by the 16-bit counts (at most 64 KiB per table, 32 KiB per
// block), the directory by N, and all file bytes held at one time by the
// file's size (see State::limit). A text whose range is empty, reaches past
// its block or lacks its zero byte is refused (LANG_BAD_TEXT).
//
// Aging: each time a GS group or a TS text is looked up (and it is not the
// very key aged last), every other item of the same kind loses one from its
// remaining count and the key's count is set to its group's life time; an
// item whose count reaches 0 is unloaded. Rather than walk every entry at
// each lookup, each kind keeps a tick that counts its aging events: an item
// set at tick t with life time L runs out at tick t + L, and the items are
// kept ordered by that tick, so each lookup costs O(log n) and unloads
// exactly the items the step-by-step count would.
#include "common/language.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "common/testing.h"
#include "host/file.h"

namespace cnc {
namespace {

constexpr char kHeader[] = "SPR 2.0";  // with its zero byte: 8 bytes
constexpr size_t kHeaderSize = 10;
constexpr size_t kDirEntrySize = 14;
constexpr uint16_t kPresent = 0x8000;
constexpr uint16_t kOffsetMask = 0x7FFF;

struct Group {
  // Directory entry, as read.
  uint16_t flags = 0;
  uint16_t life_word = 0;
  int16_t count = 0;  // M
  uint32_t table_offset = 0;
  uint32_t block_offset = 0;

  bool has_table = false;
  std::unique_ptr<uint16_t[]> ends;             // end-offset table, M entries
  std::unique_ptr<char[]> block;                // GR, GS: the text block
  std::vector<std::unique_ptr<char[]>> texts;   // TR, TS: one text each
  int texts_loaded = 0;                         // TR, TS
  size_t held = 0;                              // file bytes held in memory

  int mode() const { return flags & 3; }
  int life() const { return life_word & 0x3FFF; }
  bool by_group() const { return mode() == LANG_GR || mode() == LANG_GS; }
  bool aged() const { return mode() == LANG_GS || mode() == LANG_TS; }
  uint32_t block_size() const {
    return has_table && count > 0 ? (ends[static_cast<size_t>(count) - 1] & kOffsetMask) : 0;
  }

  // Frees everything; the caller takes `held` off the reader's total.
  void free_all() {
    held = 0;
    has_table = false;
    ends.reset();
    block.reset();
    std::vector<std::unique_ptr<char[]>>().swap(texts);
    texts_loaded = 0;
  }
};

// One kind of aged item (GS groups or TS texts).
struct AgingKind {
  int64_t tick = 0;
  std::set<std::pair<int64_t, uint32_t>> by_expiry;  // (expiry tick, key)
  std::map<uint32_t, int64_t> expiry_of;             // key -> expiry tick

  void clear() {
    tick = 0;
    by_expiry.clear();
    expiry_of.clear();
  }
  void remove(uint32_t key) {
    auto it = expiry_of.find(key);
    if (it == expiry_of.end()) return;
    by_expiry.erase({it->second, key});
    expiry_of.erase(it);
  }
};

struct State {
  host::File file;
  std::vector<Group> groups;  // N records
  AgingKind aged_groups;
  AgingKind aged_texts;
  int16_t last_group = -1;  // last aged key; group -1: none
  int16_t last_index = -1;
  int last_result = LANG_OK;
  // Bytes of the file held in memory, and the most that may be held: the
  // file's size. Tables and blocks of a sound file are disjoint parts of
  // it, so only a file whose groups share bytes can reach the limit; it
  // keeps such a file from multiplying a few bytes into gigabytes.
  size_t held = 0;
  int64_t limit = -1;  // -1: size unknown, no limit
};

State g;
int g_fail_allocation_at = 0;
char g_placeholder[32];

uint32_t make_key(int16_t group, int16_t index) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(group)) << 16) | static_cast<uint16_t>(index);
}
int16_t key_group(uint32_t key) { return static_cast<int16_t>(key >> 16); }
int16_t key_index(uint32_t key) { return static_cast<int16_t>(key & 0xFFFF); }

// Counts an allocation for the test hook; true when it must fail.
bool allocation_fails() {
  if (g_fail_allocation_at > 0 && --g_fail_allocation_at == 0) return true;
  return false;
}

// n elements, not initialised; empty on failure.
template <class T>
std::unique_ptr<T[]> allocate_array(size_t n) {
  if (allocation_fails()) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[n > 0 ? n : 1]);
}

template <class V>
bool allocate(V& v, size_t n) {
  if (allocation_fails()) return false;
  try {
    V fresh(n);
    v.swap(fresh);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void free_group(Group& gr) {
  g.held -= gr.held;
  gr.free_all();
}

bool within_limit(size_t n) { return g.limit < 0 || g.held + n <= static_cast<uint64_t>(g.limit); }

void charge(Group& gr, size_t n) {
  gr.held += n;
  g.held += n;
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool read_exact(void* buffer, size_t n) { return g.file.read(buffer, n) == n; }

bool group_in_range(int16_t group) {
  return group >= 0 && static_cast<size_t>(group) < g.groups.size();
}

// Where text j lies in its group's block. LANG_TEXT_ABSENT when the entry
// marks no text, LANG_BAD_TEXT when the range cannot hold one (it must have
// room for the zero byte and end inside the block).
int text_range(const Group& gr, int j, uint32_t& start, uint32_t& end) {
  const uint16_t entry = gr.ends[static_cast<size_t>(j)];
  if (!(entry & kPresent)) return LANG_TEXT_ABSENT;
  start = j == 0 ? 0 : (gr.ends[static_cast<size_t>(j) - 1] & kOffsetMask);
  end = entry & kOffsetMask;
  if (end <= start || end > gr.block_size()) return LANG_BAD_TEXT;
  return LANG_OK;
}

// Reads the group's end-offset table (nothing else).
int load_table(Group& gr) {
  if (!g.file.seek(gr.table_offset)) return LANG_SEEK_ERROR;
  const size_t m = static_cast<size_t>(gr.count);
  std::unique_ptr<uint16_t[]> ends = allocate_array<uint16_t>(m);
  if (!ends) return LANG_NO_MEMORY;
  if (!read_exact(ends.get(), 2 * m)) return LANG_READ_ERROR;
  if (!within_limit(2 * m)) return LANG_NO_MEMORY;
  // Little-endian on disk, whatever the host's byte order.
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(ends.get());
  for (size_t j = 0; j < m; ++j) {
    const uint16_t v = get16(raw + 2 * j);
    std::memcpy(&ends[j], &v, sizeof v);
  }
  gr.ends = std::move(ends);
  gr.has_table = true;
  charge(gr, 2 * m);
  return LANG_OK;
}

// GR, GS: the end-offset table and the whole text block.
int load_group(Group& gr) {
  int r = load_table(gr);
  if (r == LANG_OK) {
    if (!g.file.seek(gr.block_offset)) {
      r = LANG_SEEK_ERROR;
    } else if (!(gr.block = allocate_array<char>(gr.block_size()))) {
      r = LANG_NO_MEMORY;
    } else if (!read_exact(gr.block.get(), gr.block_size())) {
      r = LANG_READ_ERROR;
    } else if (!within_limit(gr.block_size())) {
      r = LANG_NO_MEMORY;
    } else {
      charge(gr, gr.block_size());
    }
  }
  if (r != LANG_OK) free_group(gr);
  return r;
}

// Reads one text of length bytes (zero byte included) from the file.
int read_text(const Group& gr, uint32_t start, size_t length, std::unique_ptr<char[]>& out) {
  if (!g.file.seek(static_cast<int64_t>(gr.block_offset) + start)) return LANG_SEEK_ERROR;
  std::unique_ptr<char[]> text = allocate_array<char>(length);
  if (!text) return LANG_NO_MEMORY;
  if (!read_exact(text.get(), length)) return LANG_READ_ERROR;
  if (!within_limit(length)) return LANG_NO_MEMORY;
  if (text[length - 1] != '\0') return LANG_BAD_TEXT;
  out = std::move(text);
  return LANG_OK;
}

// TR, TS: text index alone (and the table first, when it is not loaded).
int load_text(Group& gr, int16_t index) {
  bool is_new = false;
  if (!gr.has_table) {
    int r = load_table(gr);
    if (r == LANG_OK && !allocate(gr.texts, static_cast<size_t>(gr.count))) r = LANG_NO_MEMORY;
    if (r != LANG_OK) {
      free_group(gr);
      return r;
    }
    is_new = true;
  }
  uint32_t start = 0, end = 0;
  int r = text_range(gr, index, start, end);
  if (r == LANG_OK) {
    std::unique_ptr<char[]> text;
    r = read_text(gr, start, end - start, text);
    if (r == LANG_OK) {
      gr.texts[static_cast<size_t>(index)] = std::move(text);
      ++gr.texts_loaded;
      charge(gr, end - start);
    }
  }
  // A group whose table was read for this text alone keeps nothing.
  if (r != LANG_OK && is_new) free_group(gr);
  return r;
}

// The text if it is in memory. For GR/GS, LANG_BAD_TEXT also for a text
// that does not end in its zero byte.
const char* find_loaded(const Group& gr, int16_t index, int& why) {
  why = LANG_TEXT_ABSENT;
  if (!gr.has_table) return nullptr;
  if (!(gr.ends[static_cast<size_t>(index)] & kPresent)) return nullptr;
  if (gr.by_group()) {
    uint32_t start = 0, end = 0;
    why = text_range(gr, index, start, end);
    if (why != LANG_OK) return nullptr;
    if (gr.block[end - 1] != '\0') {
      why = LANG_BAD_TEXT;
      return nullptr;
    }
    return gr.block.get() + start;
  }
  const char* t = gr.texts[static_cast<size_t>(index)].get();
  why = t ? LANG_OK : LANG_TEXT_ABSENT;
  return t;
}

void unload_text(int16_t group, int16_t index) {
  if (!group_in_range(group)) return;
  Group& gr = g.groups[static_cast<size_t>(group)];
  if (!gr.has_table || index < 0 || static_cast<size_t>(index) >= gr.texts.size()) return;
  if (!gr.texts[static_cast<size_t>(index)]) return;
  gr.texts[static_cast<size_t>(index)].reset();
  uint32_t start = 0, end = 0;
  if (text_range(gr, index, start, end) == LANG_OK) {  // as when it was loaded
    gr.held -= end - start;
    g.held -= end - start;
  }
  if (--gr.texts_loaded <= 0) free_group(gr);
}

void unload_group(int16_t group) {
  if (group_in_range(group)) free_group(g.groups[static_cast<size_t>(group)]);
}

// Ages the key (group, index); index -1 for a whole GS group.
void age(int16_t group, int16_t index, int life) {
  if (group == g.last_group && index == g.last_index) return;
  g.last_group = group;
  g.last_index = index;
  AgingKind& kind = index < 0 ? g.aged_groups : g.aged_texts;
  const uint32_t key = make_key(group, index);
  ++kind.tick;

  const bool had_entry = kind.expiry_of.count(key) != 0;
  kind.remove(key);  // the key itself is not counted down
  while (!kind.by_expiry.empty() && kind.by_expiry.begin()->first <= kind.tick) {
    const uint32_t other = kind.by_expiry.begin()->second;
    kind.remove(other);
    if (index < 0) {
      unload_group(key_group(other));
    } else {
      unload_text(key_group(other), key_index(other));
    }
  }

  if (!had_entry && allocation_fails()) return;  // no entry: the item stays
  const int64_t expiry = kind.tick + life;
  try {
    kind.by_expiry.insert({expiry, key});
    kind.expiry_of[key] = expiry;
  } catch (const std::bad_alloc&) {
    kind.remove(key);
  }
}

const char* placeholder(int16_t group, int16_t index) {
  std::snprintf(g_placeholder, sizeof g_placeholder, "(%d|%d)undefined", group, index);
  return g_placeholder;
}

void reset_state() {
  g.file = host::File();
  std::vector<Group>().swap(g.groups);
  g.aged_groups.clear();
  g.aged_texts.clear();
  g.last_group = -1;
  g.last_index = -1;
  g.held = 0;
  g.limit = -1;
}

}  // namespace

int language_open(std::string_view file_name) {
  language_close();
  g.file = host::File::open(file_name, host::Mode::read);
  if (!g.file.is_open()) {
    reset_state();
    return LANG_CANNOT_OPEN;
  }
  auto fail = [](int r) {
    reset_state();
    return r;
  };

  unsigned char header[kHeaderSize];
  if (!read_exact(header, sizeof header)) return fail(LANG_READ_ERROR);
  if (std::memcmp(header, kHeader, sizeof kHeader) != 0) return fail(LANG_BAD_HEADER);
  unsigned char count[2];
  if (!read_exact(count, sizeof count)) return fail(LANG_READ_ERROR);
  const int16_t n = static_cast<int16_t>(get16(count));
  if (n <= 0) return fail(LANG_NO_GROUPS);

  std::vector<Group> groups;
  if (!allocate(groups, static_cast<size_t>(n))) return fail(LANG_NO_MEMORY);
  for (Group& gr : groups) {
    unsigned char e[kDirEntrySize];
    if (!read_exact(e, sizeof e)) return fail(LANG_READ_ERROR);
    gr.flags = get16(e);
    gr.life_word = get16(e + 2);
    gr.count = static_cast<int16_t>(get16(e + 4));
    gr.table_offset = get32(e + 6);
    gr.block_offset = get32(e + 10);
  }
  g.groups.swap(groups);
  g.limit = g.file.size() > 0 ? g.file.size() : -1;
  return LANG_OK;
}

void language_close() {
  if (g.file.is_open()) g.file.close();
  reset_state();
}

const char* language_text(int16_t group, int16_t index) {
  if (!group_in_range(group)) {
    g.last_result = LANG_TEXT_ABSENT;
    return placeholder(group, index);
  }
  Group& gr = g.groups[static_cast<size_t>(group)];
  if (index < 0 || index >= gr.count) {
    g.last_result = LANG_TEXT_ABSENT;
    return placeholder(group, index);
  }
  const int16_t age_index = gr.mode() == LANG_GS ? int16_t{-1} : index;

  int why = LANG_OK;
  const char* text = find_loaded(gr, index, why);
  if (!text) {
    int r;
    if (gr.by_group()) {
      r = gr.has_table ? why : load_group(gr);  // a loaded group holds all it has
    } else {
      r = load_text(gr, index);
    }
    if (r != LANG_OK) {
      g.last_result = r;
      return placeholder(group, index);
    }
    text = find_loaded(gr, index, why);
    if (!text) {
      if (gr.aged()) age(group, age_index, gr.life());
      g.last_result = why;
      return placeholder(group, index);
    }
  }
  if (gr.aged()) age(group, age_index, gr.life());
  g.last_result = LANG_OK;
  return text;
}

void language_release_group(int16_t group) {
  if (!group_in_range(group)) return;
  Group& gr = g.groups[static_cast<size_t>(group)];
  if (!gr.has_table) return;
  free_group(gr);
  // Drop the group's aging entries (of either kind, whatever its mode).
  for (AgingKind* kind : {&g.aged_groups, &g.aged_texts}) {
    auto it = kind->expiry_of.lower_bound(make_key(group, 0));
    while (it != kind->expiry_of.end() && key_group(it->first) == group) {
      kind->by_expiry.erase({it->second, it->first});
      it = kind->expiry_of.erase(it);
    }
  }
  // A text reloaded right after its release must be aged again, not taken
  // for a repeat of the last lookup (it would then never be unloaded).
  if (g.last_group == group) {
    g.last_group = -1;
    g.last_index = -1;
  }
}

bool language_is_open() { return g.file.is_open(); }

int language_group_count() { return static_cast<int>(g.groups.size()); }

bool language_group_loaded(int16_t group) {
  return group_in_range(group) && g.groups[static_cast<size_t>(group)].has_table;
}

bool language_text_loaded(int16_t group, int16_t index) {
  if (!group_in_range(group)) return false;
  const Group& gr = g.groups[static_cast<size_t>(group)];
  if (index < 0 || index >= gr.count) return false;
  int why = LANG_OK;
  return find_loaded(gr, index, why) != nullptr;
}

int language_last_result() { return g.last_result; }

size_t language_bytes_held() { return g.held; }

void language_fail_allocation(int nth) { g_fail_allocation_at = nth > 0 ? nth : 0; }

}  // namespace cnc
