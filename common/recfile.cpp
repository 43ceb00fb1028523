#include "common/recfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "host/file.h"

namespace cnc {

// One index entry as it stands in the file. The key keeps all 21 bytes, so
// that entries the library does not change are written back unchanged.
struct RecordEntry {
  std::array<char, RECORD_KEY_MAX + 1> key{};
  uint32_t offset = 0;
  uint32_t length = 0;

  bool operator==(const RecordEntry&) const = default;
};

struct RecordFile {
  host::File file;
  std::string host_path;  // as opened, for opening it again after a failure
  uint32_t index_offset = RECORD_HEADER_SIZE;
  uint16_t deleted = 0;
  uint16_t live = 0;
  std::vector<RecordEntry> entries;  // live entries in key order, then the deleted ones
  // Derived from the entries.
  uint64_t live_bytes = 0;
  uint64_t deleted_bytes = 0;
  uint64_t top = RECORD_HEADER_SIZE;  // end of the highest record
  // The file could not be opened again after a failed change: every
  // operation but closing reports 107.
  bool broken = false;
};

namespace {

using Entry = RecordEntry;

int g_error = RECORD_OK;
int g_position = 0;

constexpr uint64_t OFFSET_LIMIT = 0xFFFFFFFFu;  // file offsets are 32 bits
// Space left free below a new index for the records that follow.
constexpr uint64_t RESERVE = 256;
constexpr size_t COPY_BLOCK = 64 * 1024;

int set(int code) {
  g_error = code;
  return code;
}

// ---- bytes ------------------------------------------------------------

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::array<uint8_t, RECORD_HEADER_SIZE> encode_header(uint32_t index_offset, uint16_t deleted,
                                                      uint16_t live) {
  std::array<uint8_t, RECORD_HEADER_SIZE> h{};
  put32(h.data(), index_offset);
  put16(h.data() + 4, deleted);
  put16(h.data() + 6, live);
  return h;
}

std::string encode_index(const std::vector<Entry>& entries) {
  std::string out(entries.size() * RECORD_ENTRY_SIZE, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  for (const Entry& e : entries) {
    std::memcpy(p, e.key.data(), e.key.size());
    put32(p + 21, e.offset);
    put32(p + 25, e.length);
    p += RECORD_ENTRY_SIZE;
  }
  return out;
}

// ---- keys -------------------------------------------------------------

std::string_view key_of(const Entry& e) {
  const char* end = static_cast<const char*>(std::memchr(e.key.data(), '\0', e.key.size()));
  return std::string_view(e.key.data(), end ? static_cast<size_t>(end - e.key.data()) : e.key.size());
}

bool storable(std::string_view key) {
  return key.size() <= RECORD_KEY_MAX && key.find('\0') == std::string_view::npos;
}

Entry make_entry(std::string_view key, uint32_t offset, uint32_t length) {
  Entry e;
  std::memcpy(e.key.data(), key.data(), key.size());
  e.offset = offset;
  e.length = length;
  return e;
}

// Binary search over the live entries (string_view compares bytes as
// unsigned). The entry found, or -1; the search position is the entry
// found or the insertion point.
int search(const RecordFile& f, std::string_view key) {
  int lo = 0, hi = static_cast<int>(f.live) - 1, position = 0;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = key.compare(key_of(f.entries[static_cast<size_t>(mid)]));
    if (c == 0) {
      g_position = mid;
      return mid;
    }
    if (c < 0) {
      hi = mid - 1;
      position = mid;
    } else {
      lo = mid + 1;
      position = mid + 1;
    }
  }
  g_position = position;
  return -1;
}

// ---- the state --------------------------------------------------------

uint64_t index_end(const RecordFile& f) {
  return uint64_t{f.index_offset} + uint64_t{RECORD_ENTRY_SIZE} * f.entries.size();
}

void derive(RecordFile& f) {
  f.live_bytes = f.deleted_bytes = 0;
  f.top = RECORD_HEADER_SIZE;
  for (size_t i = 0; i < f.entries.size(); ++i) {
    const Entry& e = f.entries[i];
    (i < f.live ? f.live_bytes : f.deleted_bytes) += e.length;
    f.top = std::max(f.top, uint64_t{e.offset} + e.length);
  }
}

// Reads header and index from f.file into f. 0, or 107 when they cannot be
// read or do not describe the file (see record_file_open), 116 out of memory.
int load(RecordFile& f) {
  host::File& file = f.file;
  const int64_t size = file.size();
  uint8_t h[RECORD_HEADER_SIZE];
  if (size < RECORD_HEADER_SIZE || !file.seek(0) || file.read(h, sizeof h) != sizeof h) {
    return RECORD_INDEX_ERROR;
  }
  const uint32_t index_offset = get32(h);
  const uint16_t deleted = get16(h + 4);
  const uint16_t live = get16(h + 6);
  const uint64_t count = uint64_t{deleted} + live;
  if (index_offset < RECORD_HEADER_SIZE ||
      index_offset + RECORD_ENTRY_SIZE * count > static_cast<uint64_t>(size)) {
    return RECORD_INDEX_ERROR;
  }
  std::vector<Entry> entries;
  try {
    std::vector<uint8_t> raw(RECORD_ENTRY_SIZE * count);
    if (count > 0 && (!file.seek(index_offset) || file.read(raw.data(), raw.size()) != raw.size())) {
      return RECORD_INDEX_ERROR;
    }
    entries.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = raw.data() + i * RECORD_ENTRY_SIZE;
      Entry& e = entries[i];
      std::memcpy(e.key.data(), p, e.key.size());
      e.offset = get32(p + 21);
      e.length = get32(p + 25);
      if (e.offset < RECORD_HEADER_SIZE || uint64_t{e.offset} + e.length > index_offset) {
        return RECORD_INDEX_ERROR;
      }
      if (i < live) {
        if (!std::memchr(e.key.data(), '\0', e.key.size())) return RECORD_INDEX_ERROR;
        if (i > 0 && key_of(entries[i - 1]).compare(key_of(e)) >= 0) return RECORD_INDEX_ERROR;
      }
    }
  } catch (const std::bad_alloc&) {
    return RECORD_NO_MEMORY;
  }
  f.index_offset = index_offset;
  f.deleted = deleted;
  f.live = live;
  f.entries = std::move(entries);
  derive(f);
  return RECORD_OK;
}

RecordFile* open_file(std::string_view path, host::Mode mode) {
  RecordFile* f = new (std::nothrow) RecordFile;
  if (!f) {
    set(RECORD_NO_MEMORY);
    return nullptr;
  }
  f->file = host::File::open(path, mode);
  if (!f->file) {
    delete f;
    set(RECORD_CANNOT_OPEN);
    return nullptr;
  }
  f->host_path = f->file.path();
  const int r = load(*f);
  if (r != RECORD_OK) {
    delete f;
    set(r);
    return nullptr;
  }
  set(RECORD_OK);
  return f;
}

// ---- changing the file --------------------------------------------------

struct Range {
  uint64_t begin = 0, end = 0;
};

bool overlaps(Range a, Range b) { return a.begin < b.end && b.begin < a.end; }

// Whether no byte of r is one the file on disk relies on: the header, the
// index, or a record of a live or deleted entry.
bool is_free(const RecordFile& f, Range r) {
  if (r.begin >= r.end) return true;
  if (overlaps(r, {0, RECORD_HEADER_SIZE}) || overlaps(r, {f.index_offset, index_end(f)})) {
    return false;
  }
  for (const Entry& e : f.entries) {
    if (overlaps(r, {e.offset, uint64_t{e.offset} + e.length})) return false;
  }
  return true;
}

// A copy of record bytes inside the file.
struct Move {
  uint64_t from = 0, to = 0, length = 0;
};

// The file as a change leaves it, and what must be written to get there.
struct Plan {
  std::vector<Entry> entries;
  uint16_t live = 0;
  uint16_t deleted = 0;
  uint64_t index_offset = 0;
  std::string data;  // one new record
  uint64_t data_at = 0;
  std::vector<Move> moves;
};

// Whether carrying the plan out writes only bytes the file on disk does not
// rely on, each at most once, and leaves a file whose records all lie in
// the record data. The placement below makes sure of it; this is the last
// word before anything is written.
bool plan_is_safe(const RecordFile& f, const Plan& p) {
  const uint64_t index_size = uint64_t{RECORD_ENTRY_SIZE} * p.entries.size();
  if (p.index_offset < RECORD_HEADER_SIZE || p.index_offset + index_size > OFFSET_LIMIT) return false;
  std::vector<Range> writes;
  writes.push_back({p.index_offset, p.index_offset + index_size});
  writes.push_back({p.data_at, p.data_at + p.data.size()});
  for (const Move& m : p.moves) writes.push_back({m.to, m.to + m.length});
  for (const Range& r : writes) {
    if (!is_free(f, r)) return false;
  }
  std::sort(writes.begin(), writes.end(), [](Range a, Range b) { return a.begin < b.begin; });
  for (size_t i = 1; i < writes.size(); ++i) {
    if (writes[i].begin < writes[i].end && writes[i - 1].end > writes[i].begin) return false;
  }
  for (const Entry& e : p.entries) {
    if (e.offset < RECORD_HEADER_SIZE || uint64_t{e.offset} + e.length > p.index_offset) return false;
  }
  return true;
}

bool copy_within(host::File& file, const Move& m) {
  std::vector<char> block(std::min<uint64_t>(m.length, COPY_BLOCK));
  for (uint64_t done = 0; done < m.length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(m.length - done, block.size()));
    if (!file.seek(static_cast<int64_t>(m.from + done)) || file.read(block.data(), n) != n) return false;
    if (!file.seek(static_cast<int64_t>(m.to + done)) || !file.write(block.data(), n)) return false;
    done += n;
  }
  return true;
}

// The write order of every change: record data and index into free bytes,
// synced; then the header, synced. Until the header's sync the file on disk
// is the old one (the header is the only byte range both versions share),
// afterwards the new one.
bool write_plan(RecordFile& f, const Plan& p) {
  host::File& file = f.file;
  for (const Move& m : p.moves) {
    if (m.length > 0 && !copy_within(file, m)) return false;
  }
  if (!p.data.empty() &&
      (!file.seek(static_cast<int64_t>(p.data_at)) || !file.write(p.data))) {
    return false;
  }
  const std::string index = encode_index(p.entries);
  if (!index.empty() &&
      (!file.seek(static_cast<int64_t>(p.index_offset)) || !file.write(index))) {
    return false;
  }
  if (!file.sync()) return false;
  const auto header = encode_header(static_cast<uint32_t>(p.index_offset), p.deleted, p.live);
  if (!file.seek(0) || !file.write(header.data(), header.size())) return false;
  return file.sync();
}

bool same_state(const RecordFile& f, const Plan& p) {
  return f.index_offset == p.index_offset && f.live == p.live && f.deleted == p.deleted &&
         f.entries == p.entries;
}

// After a failed write the open file is in an unknown state (and the host
// file stays failed): open it again and take header and index from the disk.
void reopen(RecordFile& f) {
  f.file.close();
  f.file = host::File::open_host(f.host_path, host::Mode::update);
  if (!f.file || load(f) != RECORD_OK) {
    f.file.close();
    f.broken = true;
  }
}

// Carries a plan out. 0 when the file on disk holds the planned state
// afterwards; otherwise fail_code, and the file holds the state it had.
int commit(RecordFile& f, Plan& p, int fail_code) {
  if (!plan_is_safe(f, p)) return fail_code;
  if (write_plan(f, p)) {
    f.index_offset = static_cast<uint32_t>(p.index_offset);
    f.live = p.live;
    f.deleted = p.deleted;
    f.entries = std::move(p.entries);
    derive(f);
    return RECORD_OK;
  }
  reopen(f);
  if (f.broken || !same_state(f, p)) return fail_code;
  // The header reached the file after all (when the failed handle was
  // closed); the change is in. Make it durable as far as we can.
  f.file.sync();
  return RECORD_OK;
}

// Where the new record (data_size bytes) and the new index (index_size
// bytes) go. The record goes into the free space between the highest record
// and the index when it fits there, else behind the index. The index goes
// right below the current one when that leaves room for the next records,
// else right behind it, else behind the new record with room before it. A
// file without entries keeps its record data contiguous.
void place(const RecordFile& f, uint64_t data_size, uint64_t index_size, Plan& p) {
  const uint64_t old_index = f.index_offset;
  const uint64_t old_end = index_end(f);
  const uint64_t reserve = f.entries.empty() ? 0 : std::max(RESERVE, data_size);
  uint64_t at = f.top + data_size <= old_index ? f.top : std::max(old_end, f.top);
  auto fits = [&](uint64_t index_at) {
    return index_at >= at + data_size && is_free(f, {at, at + data_size}) &&
           is_free(f, {index_at, index_at + index_size});
  };
  p.data_at = at;
  if (old_index >= index_size && old_index - index_size >= at + data_size + reserve &&
      fits(old_index - index_size)) {
    p.index_offset = old_index - index_size;
    return;
  }
  if (fits(old_end)) {
    p.index_offset = old_end;
    return;
  }
  at = std::max(old_end, f.top);
  p.data_at = at;
  p.index_offset = at + data_size + reserve;
}

// The entries as they were read, for a plan to change.
Plan plan_from(const RecordFile& f) {
  Plan p;
  p.entries = f.entries;
  p.live = f.live;
  p.deleted = f.deleted;
  return p;
}

// Adds a live entry at the search position as the file's own insertion
// does: the first deleted entry moves to the end of the index.
void insert_live(Plan& p, size_t position, const Entry& e) {
  if (p.deleted > 1) {
    std::rotate(p.entries.begin() + p.live, p.entries.begin() + p.live + 1, p.entries.end());
  }
  p.entries.insert(p.entries.begin() + static_cast<std::ptrdiff_t>(position), e);
  ++p.live;
}

bool needs_pack(const RecordFile& f) {
  const uint64_t total = RECORD_HEADER_SIZE + f.live_bytes + f.deleted_bytes;
  return f.deleted_bytes * 10 > total * 3;
}

// Makes the record data contiguous, keeping the records' order in the file,
// and drops the deleted entries. live is the live entries to keep (in key
// order). Records already in their final place stay; the others are copied
// there directly when that touches nothing in use, else in two commits:
// behind everything in use first, then down into place.
int pack_in_place(RecordFile& f, std::vector<Entry> live) {
  std::vector<size_t> order(live.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return live[a].offset < live[b].offset; });
  std::vector<uint64_t> final_at(live.size());
  uint64_t at = RECORD_HEADER_SIZE;
  size_t in_place = 0;
  bool prefix = true;
  for (size_t i : order) {
    final_at[i] = at;
    if (prefix && live[i].offset == at) {
      ++in_place;
    } else {
      prefix = false;
    }
    at += live[i].length;
  }
  const uint64_t packed_end = at;
  if (packed_end > OFFSET_LIMIT) return RECORD_INDEX_ERROR;
  const auto packed_plan = [&](const std::vector<Entry>& from) {
    Plan p;
    p.entries = from;
    p.live = static_cast<uint16_t>(from.size());
    p.index_offset = packed_end;
    for (size_t k = in_place; k < order.size(); ++k) {
      const size_t i = order[k];
      p.moves.push_back({from[i].offset, final_at[i], from[i].length});
      p.entries[i].offset = static_cast<uint32_t>(final_at[i]);
    }
    return p;
  };
  Plan direct = packed_plan(live);
  if (plan_is_safe(f, direct)) return commit(f, direct, RECORD_INDEX_ERROR);

  Plan behind;
  behind.entries = live;
  behind.live = static_cast<uint16_t>(live.size());
  uint64_t to = std::max(index_end(f), f.top);
  for (size_t k = in_place; k < order.size(); ++k) {
    const size_t i = order[k];
    behind.moves.push_back({live[i].offset, to, live[i].length});
    behind.entries[i].offset = static_cast<uint32_t>(to);
    to += live[i].length;
  }
  behind.index_offset = to;
  const int r = commit(f, behind, RECORD_INDEX_ERROR);
  if (r != RECORD_OK) return r;
  Plan down = packed_plan(f.entries);
  commit(f, down, RECORD_INDEX_ERROR);  // on failure the file stays as the first step left it
  return RECORD_OK;
}

// The common start of every operation on an open file.
bool usable(RecordFile* f) {
  if (!f) {
    set(RECORD_NO_FILE);
    return false;
  }
  if (f->broken) {
    set(RECORD_INDEX_ERROR);
    return false;
  }
  return true;
}

bool read_record(RecordFile& f, const Entry& e, std::string& out) {
  try {
    out.resize(e.length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return f.file.seek(e.offset) && f.file.read(out.data(), out.size()) == out.size();
}

// Stores data under key: a new live entry at the search position, or, with
// replace_at >= 0, in place of that live entry (which becomes the last
// deleted entry).
int store(RecordFile& f, std::string_view key, std::string&& data, int replace_at, int fail_code) {
  if (data.size() > OFFSET_LIMIT) return set(fail_code);
  const size_t entries_after = f.entries.size() + 1;
  if (entries_after > RECORD_ENTRIES_MAX) return set(RECORD_NO_MEMORY);
  Plan p;
  try {
    p = plan_from(f);
    place(f, data.size(), uint64_t{RECORD_ENTRY_SIZE} * entries_after, p);
    const Entry e = make_entry(key, static_cast<uint32_t>(p.data_at), static_cast<uint32_t>(data.size()));
    if (replace_at >= 0) {
      const Entry old = p.entries[static_cast<size_t>(replace_at)];
      p.entries[static_cast<size_t>(replace_at)] = e;
      p.entries.push_back(old);
      ++p.deleted;
    } else {
      insert_live(p, static_cast<size_t>(g_position), e);
    }
  } catch (const std::bad_alloc&) {
    return set(RECORD_NO_MEMORY);
  }
  p.data = std::move(data);
  const int r = commit(f, p, fail_code);
  if (r == RECORD_OK && replace_at >= 0 && needs_pack(f)) {
    pack_in_place(f, std::vector<Entry>(f.entries.begin(), f.entries.begin() + f.live));
  }
  return set(r);
}

}  // namespace

// ---- operations -----------------------------------------------------------

RecordFile* record_file_create(std::string_view path) {
  if (host::file_exists(path) || host::directory_exists(path)) {
    set(RECORD_CANNOT_OPEN);
    return nullptr;
  }
  std::string target;
  {
    // The new file appears under its name complete, or not at all.
    host::ReplaceFile out(path);
    if (!out.is_open()) {
      set(RECORD_CANNOT_OPEN);
      return nullptr;
    }
    const auto header = encode_header(RECORD_HEADER_SIZE, 0, 0);
    if (!out.file().write(header.data(), header.size())) {
      set(RECORD_INDEX_ERROR);
      return nullptr;
    }
    if (out.commit() != 0) {
      set(RECORD_INDEX_ERROR);
      return nullptr;
    }
    target = out.target();
  }
  RecordFile* f = new (std::nothrow) RecordFile;
  if (!f) {
    set(RECORD_NO_MEMORY);
    return nullptr;
  }
  f->file = host::File::open_host(target, host::Mode::update);
  f->host_path = target;
  if (!f->file || load(*f) != RECORD_OK) {
    delete f;
    set(RECORD_CANNOT_OPEN);
    return nullptr;
  }
  set(RECORD_OK);
  return f;
}

RecordFile* record_file_open(std::string_view path) { return open_file(path, host::Mode::update); }

void record_file_close(RecordFile* file) {
  if (!file) {
    set(RECORD_NO_FILE);
    return;
  }
  delete file;
  set(RECORD_OK);
}

int record_file_error() { return g_error; }

int record_file_position() { return g_position; }

void record_file_reset() {
  g_error = RECORD_OK;
  g_position = 0;
}

int record_file_find(RecordFile* file, std::string_view key) {
  if (!usable(file)) return g_error;
  return set(search(*file, key) >= 0 ? RECORD_OK : RECORD_NOT_FOUND);
}

int record_file_count(RecordFile* file) {
  if (!usable(file)) return 0;
  set(RECORD_OK);
  return file->live;
}

int record_file_key_at(RecordFile* file, int n, std::string& key) {
  if (!usable(file)) return g_error;
  if (n < 0 || n >= file->live) return set(RECORD_NOT_FOUND);
  key = key_of(file->entries[static_cast<size_t>(n)]);
  return set(RECORD_OK);
}

int record_file_put(RecordFile* file, std::string_view key, const RecordWriter& writer) {
  if (!usable(file)) return g_error;
  if (!storable(key)) return set(RECORD_NOT_FOUND);
  if (search(*file, key) >= 0) return set(RECORD_KEY_EXISTS);
  const int position = g_position;
  std::string data;
  const int w = writer(data);
  if (w != 0) return set(w);
  g_position = position;
  return store(*file, key, std::move(data), -1, RECORD_INDEX_ERROR);
}

int record_file_replace(RecordFile* file, std::string_view key, const RecordWriter& writer) {
  if (!usable(file)) return g_error;
  if (!storable(key)) return set(RECORD_NOT_FOUND);
  const int found = search(*file, key);
  const int position = g_position;
  std::string data;
  const int w = writer(data);
  if (w != 0) return set(w);
  g_position = position;
  return store(*file, key, std::move(data), found, RECORD_INDEX_ERROR);
}

int record_file_get(RecordFile* file, std::string_view key, const RecordReader& reader) {
  if (!usable(file)) return g_error;
  const int found = search(*file, key);
  if (found < 0) return set(RECORD_NOT_FOUND);
  std::string bytes;
  if (!read_record(*file, file->entries[static_cast<size_t>(found)], bytes)) {
    return set(RECORD_INDEX_ERROR);
  }
  return set(reader(bytes));
}

int record_file_delete(RecordFile* file, std::string_view key) {
  if (!usable(file)) return g_error;
  const int found = search(*file, key);
  if (found < 0) return set(RECORD_NOT_FOUND);
  RecordFile& f = *file;
  Plan p;
  try {
    p = plan_from(f);
    // The entry becomes the first deleted one.
    std::rotate(p.entries.begin() + found, p.entries.begin() + found + 1, p.entries.begin() + p.live);
    --p.live;
    ++p.deleted;
  } catch (const std::bad_alloc&) {
    return set(RECORD_NO_MEMORY);
  }
  const uint64_t deleted_bytes = f.deleted_bytes + f.entries[static_cast<size_t>(found)].length;
  if (deleted_bytes * 10 > (RECORD_HEADER_SIZE + f.live_bytes + f.deleted_bytes) * 3) {
    // More than 30 % of the record data would be holes: the deletion and
    // the packing become one change.
    return set(pack_in_place(f, std::vector<Entry>(p.entries.begin(), p.entries.begin() + p.live)));
  }
  place(f, 0, uint64_t{RECORD_ENTRY_SIZE} * p.entries.size(), p);
  return set(commit(f, p, RECORD_INDEX_ERROR));
}

int record_file_copy(RecordFile* file, std::string_view new_key, std::string_view old_key) {
  if (!usable(file)) return g_error;
  RecordFile& f = *file;
  const int old_at = search(f, old_key);
  if (old_at < 0) return set(RECORD_NOT_FOUND);
  if (!storable(new_key)) return set(RECORD_NOT_FOUND);
  if (search(f, new_key) >= 0) return set(RECORD_KEY_EXISTS);
  const int position = g_position;
  std::string data;
  if (!read_record(f, f.entries[static_cast<size_t>(old_at)], data)) return set(RECORD_COPY_FAILED);
  g_position = position;
  return store(f, new_key, std::move(data), -1, RECORD_COPY_FAILED);
}

int record_file_rename(RecordFile* file, std::string_view new_key, std::string_view old_key) {
  if (!usable(file)) return g_error;
  RecordFile& f = *file;
  if (new_key.empty() || !storable(new_key)) return set(RECORD_NOT_FOUND);
  if (search(f, new_key) >= 0) return set(RECORD_KEY_EXISTS);
  const int old_at = search(f, old_key);
  if (old_at < 0) return set(RECORD_NOT_FOUND);
  Plan p;
  try {
    p = plan_from(f);
    Entry e = p.entries[static_cast<size_t>(old_at)];
    p.entries.erase(p.entries.begin() + old_at);
    const Entry renamed = make_entry(new_key, e.offset, e.length);
    // The new key's place among the remaining live entries.
    const auto live_end = p.entries.begin() + (p.live - 1);
    const auto where = std::lower_bound(
        p.entries.begin(), live_end, new_key,
        [](const Entry& x, std::string_view k) { return key_of(x).compare(k) < 0; });
    g_position = static_cast<int>(where - p.entries.begin());
    p.entries.insert(where, renamed);
  } catch (const std::bad_alloc&) {
    return set(RECORD_NO_MEMORY);
  }
  place(f, 0, uint64_t{RECORD_ENTRY_SIZE} * p.entries.size(), p);
  return set(commit(f, p, RECORD_INDEX_ERROR));
}

int record_file_pack(std::string_view path) {
  RecordFileHandle f(open_file(path, host::Mode::read));
  if (!f) return g_error;
  // Already compact: no deleted entries, the live records fill the record
  // data without a gap, and nothing follows the index.
  std::vector<Entry> by_offset(f->entries.begin(), f->entries.begin() + f->live);
  std::sort(by_offset.begin(), by_offset.end(),
            [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  uint64_t at = RECORD_HEADER_SIZE;
  bool tiled = true;
  for (const Entry& e : by_offset) {
    if (e.offset != at) tiled = false;
    at += e.length;
  }
  const uint64_t packed_end = RECORD_HEADER_SIZE + f->live_bytes;
  if (f->deleted == 0 && tiled && at == f->index_offset &&
      f->file.size() == static_cast<int64_t>(index_end(*f))) {
    return set(RECORD_OK);
  }
  if (packed_end + uint64_t{RECORD_ENTRY_SIZE} * f->live > OFFSET_LIMIT) return set(RECORD_COPY_FAILED);

  host::ReplaceFile out(path);
  if (!out.is_open()) return set(RECORD_CANNOT_OPEN);
  host::File& to = out.file();
  std::vector<Entry> entries(f->entries.begin(), f->entries.begin() + f->live);
  const auto header = encode_header(static_cast<uint32_t>(packed_end), 0, f->live);
  bool ok = to.write(header.data(), header.size());
  std::vector<char> block;
  at = RECORD_HEADER_SIZE;
  for (Entry& e : entries) {
    if (!ok) break;
    block.resize(std::min<uint64_t>(e.length, COPY_BLOCK));
    for (uint64_t done = 0; ok && done < e.length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(e.length - done, block.size()));
      ok = f->file.seek(static_cast<int64_t>(e.offset + done)) &&
           f->file.read(block.data(), n) == n && to.write(block.data(), n);
      done += n;
    }
    e.offset = static_cast<uint32_t>(at);
    at += e.length;
  }
  if (ok) ok = to.write(encode_index(entries));
  if (!ok) {
    out.abort();
    return set(RECORD_COPY_FAILED);
  }
  f.reset();
  if (out.commit() != 0) return set(RECORD_COPY_FAILED);
  return set(RECORD_OK);
}

}  // namespace cnc
