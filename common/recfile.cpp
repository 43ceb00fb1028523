#include "common/recfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <vector>

#include "common/testing.h"
#include "host/file.h"
#include "host/replace_file.h"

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
  std::string host_path;  // as opened: for opening it again after a failure or a pack
  uint32_t index_offset = RECORD_HEADER_SIZE;
  uint16_t deleted = 0;
  uint16_t live = 0;
  std::vector<RecordEntry> entries;  // live entries in key order, then the deleted ones
  // Header and index bytes as the file held them when they were last read
  // or written: what tells whether another program changed them since.
  std::string on_disk;
  // Derived from the entries.
  uint64_t live_bytes = 0;
  uint64_t deleted_bytes = 0;
  uint64_t top = RECORD_HEADER_SIZE;  // end of the highest record
  // The lock the running operation holds, if any.
  std::optional<host::LockKind> held;
  // The file could not be opened again after a failed change: every
  // operation but closing reports 107.
  bool broken = false;
};

namespace {

using Entry = RecordEntry;

int g_error = RECORD_OK;
int g_position = 0;

// How long an operation waits for another program's lock: far longer than
// one change holds it, short enough to give up on a program that hangs.
constexpr int LOCK_WAIT_DEFAULT_MS = 10000;
int g_lock_wait_ms = LOCK_WAIT_DEFAULT_MS;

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

// Binary search over the first live keys that key_at gives (string_view
// compares bytes as unsigned). The entry found, or -1; the search position
// is the entry found or the insertion point.
template <class KeyAt>
int search_keys(int live, std::string_view key, KeyAt key_at) {
  int lo = 0, hi = live - 1, position = 0;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = key.compare(key_at(mid));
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

int search(const RecordFile& f, std::string_view key) {
  return search_keys(f.live, key, [&](int i) { return key_of(f.entries[static_cast<size_t>(i)]); });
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

// The header and index bytes of the file as it is now. 0, or 107 when they
// cannot be read or the index would reach past the file's end.
int read_header_and_index(host::File& file, std::string& raw) {
  const int64_t size = file.size();
  uint8_t h[RECORD_HEADER_SIZE];
  if (size < RECORD_HEADER_SIZE || !file.seek(0) || file.read(h, sizeof h) != sizeof h) {
    return RECORD_INDEX_ERROR;
  }
  const uint32_t index_offset = get32(h);
  const uint64_t count = uint64_t{get16(h + 4)} + get16(h + 6);
  if (index_offset < RECORD_HEADER_SIZE ||
      index_offset + RECORD_ENTRY_SIZE * count > static_cast<uint64_t>(size)) {
    return RECORD_INDEX_ERROR;
  }
  raw.assign(reinterpret_cast<const char*>(h), sizeof h);
  raw.resize(RECORD_HEADER_SIZE + RECORD_ENTRY_SIZE * count);
  const size_t index_size = raw.size() - RECORD_HEADER_SIZE;
  if (count > 0 && (!file.seek(index_offset) || file.read(raw.data() + RECORD_HEADER_SIZE, index_size) != index_size)) {
    return RECORD_INDEX_ERROR;
  }
  return RECORD_OK;
}

// Takes header and index bytes into f. 0, or 107 when they do not describe
// the file (see record_file_open), 116 out of memory.
int adopt(RecordFile& f, std::string&& raw) {
  const auto* h = reinterpret_cast<const uint8_t*>(raw.data());
  const uint32_t index_offset = get32(h);
  const uint16_t deleted = get16(h + 4);
  const uint16_t live = get16(h + 6);
  const size_t count = size_t{deleted} + live;
  std::vector<Entry> entries;
  entries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = h + RECORD_HEADER_SIZE + i * RECORD_ENTRY_SIZE;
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
  f.index_offset = index_offset;
  f.deleted = deleted;
  f.live = live;
  f.entries = std::move(entries);
  f.on_disk = std::move(raw);
  derive(f);
  return RECORD_OK;
}

// Brings f up to date with its file: header and index are read again, and
// taken when another program changed them. 0, or as adopt.
int refresh(RecordFile& f) {
  try {
    std::string raw;
    const int r = read_header_and_index(f.file, raw);
    if (r != RECORD_OK) return r;
    if (raw == f.on_disk) return RECORD_OK;
    return adopt(f, std::move(raw));
  } catch (const std::bad_alloc&) {
    return RECORD_NO_MEMORY;
  }
}

// ---- the lock -----------------------------------------------------------

// Holds the file's lock for one operation: shared to read, exclusive to
// change. Taking it makes sure the open file is still the file at its path
// (a pack replaces the file by a new one: that one is opened and locked
// instead), and brings header and index up to date with it. Where the file
// system keeps no locks, the operation goes on without one, as it always
// did there.
class Held {
 public:
  Held(RecordFile& f, host::LockKind kind) : f_(f) { result_ = take(kind); }
  ~Held() {
    if (f_.held) f_.file.unlock();
    f_.held.reset();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // 0, 105 when another program kept its lock past the wait, 107 when the
  // file cannot be locked, opened again or read.
  int result() const { return result_; }

 private:
  int take(host::LockKind kind) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(g_lock_wait_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      const int r = f_.file.lock(kind, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (r == EAGAIN) return RECORD_BUSY;
      if (r != 0 && r != ENOLCK) return RECORD_INDEX_ERROR;
      if (r == 0) f_.held = kind;
      if (f_.file.is_at_path()) break;
      if (f_.held) f_.file.unlock();
      f_.held.reset();
      // Another program packed the file (or removed it) meanwhile: the
      // file at the path now is the one to lock. Each new file there is
      // another program's progress; the wait as a whole stays bounded.
      host::File now = host::File::open_host(f_.host_path, host::Mode::update);
      if (!now) return RECORD_INDEX_ERROR;
      f_.file = std::move(now);
      if (Clock::now() >= deadline) return RECORD_BUSY;
    }
    return refresh(f_);
  }

  RecordFile& f_;
  int result_ = RECORD_OK;
};

RecordFile* open_file(std::string_view path) {
  RecordFile* f = new (std::nothrow) RecordFile;
  if (!f) {
    set(RECORD_NO_MEMORY);
    return nullptr;
  }
  f->file = host::File::open(path, host::Mode::update);
  if (!f->file) {
    delete f;
    set(RECORD_CANNOT_OPEN);
    return nullptr;
  }
  f->host_path = f->file.path();
  int r;
  {
    Held held(*f, host::LockKind::shared);
    r = held.result();
  }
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
bool write_plan(RecordFile& f, const Plan& p, const std::string& index,
                const std::array<uint8_t, RECORD_HEADER_SIZE>& header) {
  host::File& file = f.file;
  for (const Move& m : p.moves) {
    if (m.length > 0 && !copy_within(file, m)) return false;
  }
  if (!p.data.empty() &&
      (!file.seek(static_cast<int64_t>(p.data_at)) || !file.write(p.data))) {
    return false;
  }
  if (!index.empty() &&
      (!file.seek(static_cast<int64_t>(p.index_offset)) || !file.write(index))) {
    return false;
  }
  if (!file.sync()) return false;
  if (!file.seek(0) || !file.write(header.data(), header.size())) return false;
  return file.sync();
}

bool same_state(const RecordFile& f, const Plan& p) {
  return f.index_offset == p.index_offset && f.live == p.live && f.deleted == p.deleted &&
         f.entries == p.entries;
}

// After a failed write the open file is in an unknown state (and the host
// file stays failed): open it again, under the lock the operation held, and
// take header and index from the disk.
void reopen(RecordFile& f) {
  f.file.close();
  f.file = host::File::open_host(f.host_path, host::Mode::update);
  if (f.file && f.held && f.file.lock(*f.held, g_lock_wait_ms) != 0) f.held.reset();
  if (!f.file || refresh(f) != RECORD_OK) {
    f.file.close();
    f.held.reset();
    f.broken = true;
  }
}

// Carries a plan out. 0 when the file on disk holds the planned state
// afterwards; otherwise fail_code, and the file holds the state it had.
int commit(RecordFile& f, Plan& p, int fail_code) {
  if (!plan_is_safe(f, p)) return fail_code;
  std::string index = encode_index(p.entries);
  const auto header = encode_header(static_cast<uint32_t>(p.index_offset), p.deleted, p.live);
  if (write_plan(f, p, index, header)) {
    f.index_offset = static_cast<uint32_t>(p.index_offset);
    f.live = p.live;
    f.deleted = p.deleted;
    f.entries = std::move(p.entries);
    f.on_disk.assign(reinterpret_cast<const char*>(header.data()), header.size());
    f.on_disk += index;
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

// Whether deleted records make up more than 30 % of the header and record
// bytes of these entries.
bool too_many_holes(const std::vector<Entry>& entries, size_t live) {
  uint64_t live_bytes = 0, deleted_bytes = 0;
  for (size_t i = 0; i < entries.size(); ++i) (i < live ? live_bytes : deleted_bytes) += entries[i].length;
  return deleted_bytes * 10 > (RECORD_HEADER_SIZE + live_bytes + deleted_bytes) * 3;
}

std::vector<Entry> live_entries(const RecordFile& f) {
  return std::vector<Entry>(f.entries.begin(), f.entries.begin() + f.live);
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

}  // namespace

// ---- one change of several records ----------------------------------------

// The records as a change sees them: the file's entries as they stood when
// the change began, with the change's own additions, replacements and
// deletions applied in the order of the file's own operations.
struct RecordChange {
  // An entry, and where its record is: in the file already (-1), or the
  // bytes a put or replace of this change gave (index into records).
  struct Slot {
    Entry entry;
    int record = -1;
  };

  explicit RecordChange(RecordFile& f) : file(f), live(f.live), deleted(f.deleted) {
    slots.reserve(f.entries.size() + 2);
    for (const Entry& e : f.entries) slots.push_back({e, -1});
  }

  int search(std::string_view key) const {
    return search_keys(live, key, [&](int i) { return key_of(slots[static_cast<size_t>(i)].entry); });
  }

  // A new live entry at the search position, as the file's own insertion
  // puts it: the first deleted entry moves to the end of the index.
  void insert_live(size_t position, Slot s) {
    if (deleted > 1) std::rotate(slots.begin() + live, slots.begin() + live + 1, slots.end());
    slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(position), std::move(s));
    ++live;
    changed = true;
  }

  Slot new_slot(std::string_view key, std::string&& bytes) {
    Slot s{make_entry(key, 0, static_cast<uint32_t>(std::min<size_t>(bytes.size(), OFFSET_LIMIT))),
           static_cast<int>(records.size())};
    records.push_back(std::move(bytes));
    return s;
  }

  // Replaces live entry i: an entry of the file becomes the last deleted
  // one; one this change made is simply dropped (its bytes never reach the
  // file).
  void replace_at(size_t i, Slot s) {
    Slot old = slots[i];
    slots[i] = std::move(s);
    if (old.record < 0) {
      slots.push_back(old);
      ++deleted;
      deletes = true;
    }
    changed = true;
  }

  // Takes live entry i out: an entry of the file becomes the first deleted
  // one.
  void remove_at(size_t i) {
    if (slots[i].record < 0) {
      std::rotate(slots.begin() + static_cast<std::ptrdiff_t>(i), slots.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  slots.begin() + live);
      ++deleted;
      deletes = true;
    } else {
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
    }
    --live;
    changed = true;
  }

  RecordFile& file;
  std::vector<Slot> slots;  // live ones in key order, then the deleted ones
  uint16_t live, deleted;
  std::vector<std::string> records;
  bool deletes = false;  // an entry of the file became a deleted one
  bool changed = false;
};

namespace {

// Writes what a change made: one commit, so that the file holds either
// everything the change did or nothing of it. A change that only deletes
// and leaves too many holes packs the file in place instead (the packing's
// first commit holds the deletions); one that replaced or deleted records
// is followed by packing in place when the holes make up too much.
int finish(RecordFile& f, RecordChange& c, int fail_code) {
  if (!c.changed) return RECORD_OK;
  Plan p;
  std::vector<uint64_t> at(c.records.size(), 0);
  bool adds = false;
  try {
    p.entries.reserve(c.slots.size());
    for (const RecordChange::Slot& s : c.slots) {
      p.entries.push_back(s.entry);
      if (s.record < 0) continue;
      adds = true;
      const std::string& bytes = c.records[static_cast<size_t>(s.record)];
      if (bytes.size() > OFFSET_LIMIT) return fail_code;
      at[static_cast<size_t>(s.record)] = p.data.size();
      p.data += bytes;
    }
  } catch (const std::bad_alloc&) {
    return RECORD_NO_MEMORY;
  }
  p.live = c.live;
  p.deleted = c.deleted;
  if (!adds && c.deletes && too_many_holes(p.entries, p.live)) {
    return pack_in_place(f, std::vector<Entry>(p.entries.begin(), p.entries.begin() + p.live));
  }
  place(f, p.data.size(), uint64_t{RECORD_ENTRY_SIZE} * p.entries.size(), p);
  if (p.data_at + p.data.size() > OFFSET_LIMIT) return fail_code;
  for (size_t i = 0; i < c.slots.size(); ++i) {
    const int record = c.slots[i].record;
    if (record >= 0) p.entries[i].offset = static_cast<uint32_t>(p.data_at + at[static_cast<size_t>(record)]);
  }
  const int r = commit(f, p, fail_code);
  if (r == RECORD_OK && c.deletes && too_many_holes(f.entries, f.live)) pack_in_place(f, live_entries(f));
  return r;
}

// Runs a change on the file as it is now and writes it. The file is held
// under its exclusive lock throughout, so no other program's change gets
// in between reading and writing. When the change would make the index
// outgrow its 16-bit size and the file's deleted entries make room, the
// file is packed in place first and the change made on the packed file:
// the body then runs a second time.
int apply(RecordFile& f, const std::function<int(RecordChange&)>& body, int fail_code) {
  Held held(f, host::LockKind::exclusive);
  if (held.result() != RECORD_OK) return held.result();
  for (int pass = 1;; ++pass) {
    std::optional<RecordChange> c;
    try {
      c.emplace(f);
    } catch (const std::bad_alloc&) {
      return RECORD_NO_MEMORY;
    }
    const int r = body(*c);
    if (r != RECORD_OK) return r;
    if (c->slots.size() <= RECORD_ENTRIES_MAX) return finish(f, *c, fail_code);
    if (pass > 1 || f.deleted == 0) return RECORD_NO_MEMORY;
    const int packed = pack_in_place(f, live_entries(f));
    if (packed != RECORD_OK) return packed;
  }
}

// Reads an operation's answer from the file as it is now, under the
// shared lock.
template <class Read>
int read_now(RecordFile* file, Read read) {
  if (!usable(file)) return g_error;
  Held held(*file, host::LockKind::shared);
  if (held.result() != RECORD_OK) return set(held.result());
  return set(read(*file));
}

}  // namespace

int record_file_change(RecordFile* file, const std::function<int(RecordChange&)>& body) {
  if (!usable(file)) return g_error;
  return set(apply(*file, body, RECORD_INDEX_ERROR));
}

int record_change_find(RecordChange& c, std::string_view key) {
  return c.search(key) >= 0 ? RECORD_OK : RECORD_NOT_FOUND;
}

int record_change_count(RecordChange& c) { return c.live; }

int record_change_key_at(RecordChange& c, int n, std::string& key) {
  if (n < 0 || n >= c.live) return RECORD_NOT_FOUND;
  key = key_of(c.slots[static_cast<size_t>(n)].entry);
  return RECORD_OK;
}

int record_change_get(RecordChange& c, std::string_view key, const RecordReader& reader) {
  const int found = c.search(key);
  if (found < 0) return RECORD_NOT_FOUND;
  const RecordChange::Slot& s = c.slots[static_cast<size_t>(found)];
  if (s.record >= 0) return reader(c.records[static_cast<size_t>(s.record)]);
  std::string bytes;
  if (!read_record(c.file, s.entry, bytes)) return RECORD_INDEX_ERROR;
  return reader(bytes);
}

int record_change_put(RecordChange& c, std::string_view key, const RecordWriter& writer) {
  if (!storable(key)) return RECORD_NOT_FOUND;
  if (c.search(key) >= 0) return RECORD_KEY_EXISTS;
  const size_t position = static_cast<size_t>(g_position);
  std::string bytes;
  const int w = writer(bytes);
  if (w != 0) return w;
  try {
    c.insert_live(position, c.new_slot(key, std::move(bytes)));
  } catch (const std::bad_alloc&) {
    return RECORD_NO_MEMORY;
  }
  return RECORD_OK;
}

int record_change_replace(RecordChange& c, std::string_view key, const RecordWriter& writer) {
  if (!storable(key)) return RECORD_NOT_FOUND;
  const int found = c.search(key);
  const size_t position = static_cast<size_t>(g_position);
  std::string bytes;
  const int w = writer(bytes);
  if (w != 0) return w;
  try {
    if (found >= 0) {
      c.replace_at(static_cast<size_t>(found), c.new_slot(key, std::move(bytes)));
    } else {
      c.insert_live(position, c.new_slot(key, std::move(bytes)));
    }
  } catch (const std::bad_alloc&) {
    return RECORD_NO_MEMORY;
  }
  return RECORD_OK;
}

int record_change_delete(RecordChange& c, std::string_view key) {
  const int found = c.search(key);
  if (found < 0) return RECORD_NOT_FOUND;
  c.remove_at(static_cast<size_t>(found));
  return RECORD_OK;
}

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
  int r = RECORD_CANNOT_OPEN;
  if (f->file) {
    Held held(*f, host::LockKind::shared);
    r = held.result();
  }
  if (r != RECORD_OK) {
    delete f;
    set(RECORD_CANNOT_OPEN);
    return nullptr;
  }
  set(RECORD_OK);
  return f;
}

RecordFile* record_file_open(std::string_view path) { return open_file(path); }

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
  g_lock_wait_ms = LOCK_WAIT_DEFAULT_MS;
}

void record_file_set_lock_wait(int milliseconds) { g_lock_wait_ms = milliseconds; }

int record_file_find(RecordFile* file, std::string_view key) {
  return read_now(file, [&](RecordFile& f) { return search(f, key) >= 0 ? RECORD_OK : RECORD_NOT_FOUND; });
}

int record_file_count(RecordFile* file) {
  int count = 0;
  read_now(file, [&](RecordFile& f) {
    count = f.live;
    return RECORD_OK;
  });
  return count;
}

int record_file_key_at(RecordFile* file, int n, std::string& key) {
  return read_now(file, [&](RecordFile& f) {
    if (n < 0 || n >= f.live) return RECORD_NOT_FOUND;
    key = key_of(f.entries[static_cast<size_t>(n)]);
    return RECORD_OK;
  });
}

int record_file_put(RecordFile* file, std::string_view key, const RecordWriter& writer) {
  return record_file_change(file, [&](RecordChange& c) { return record_change_put(c, key, writer); });
}

int record_file_replace(RecordFile* file, std::string_view key, const RecordWriter& writer) {
  return record_file_change(file, [&](RecordChange& c) { return record_change_replace(c, key, writer); });
}

int record_file_get(RecordFile* file, std::string_view key, const RecordReader& reader) {
  return read_now(file, [&](RecordFile& f) {
    const int found = search(f, key);
    if (found < 0) return RECORD_NOT_FOUND;
    std::string bytes;
    if (!read_record(f, f.entries[static_cast<size_t>(found)], bytes)) return RECORD_INDEX_ERROR;
    return reader(bytes);
  });
}

int record_file_delete(RecordFile* file, std::string_view key) {
  return record_file_change(file, [&](RecordChange& c) { return record_change_delete(c, key); });
}

int record_file_copy(RecordFile* file, std::string_view new_key, std::string_view old_key) {
  if (!usable(file)) return g_error;
  return set(apply(*file, [&](RecordChange& c) {
    const int old_at = c.search(old_key);
    if (old_at < 0) return RECORD_NOT_FOUND;
    if (!storable(new_key)) return RECORD_NOT_FOUND;
    if (c.search(new_key) >= 0) return RECORD_KEY_EXISTS;
    std::string bytes;
    if (record_change_get(c, old_key, [&](std::string_view r) {
          bytes = r;
          return RECORD_OK;
        }) != RECORD_OK) {
      return RECORD_COPY_FAILED;
    }
    return record_change_put(c, new_key, [&](std::string& out) {
      out = std::move(bytes);
      return 0;
    });
  }, RECORD_COPY_FAILED));
}

int record_file_rename(RecordFile* file, std::string_view new_key, std::string_view old_key) {
  if (!usable(file)) return g_error;
  return set(apply(*file, [&](RecordChange& c) {
    if (new_key.empty() || !storable(new_key)) return RECORD_NOT_FOUND;
    if (c.search(new_key) >= 0) return RECORD_KEY_EXISTS;
    const int old_at = c.search(old_key);
    if (old_at < 0) return RECORD_NOT_FOUND;
    RecordChange::Slot s = c.slots[static_cast<size_t>(old_at)];
    c.slots.erase(c.slots.begin() + old_at);
    s.entry = make_entry(new_key, s.entry.offset, s.entry.length);
    // The new key's place among the remaining live entries.
    const auto live_end = c.slots.begin() + (c.live - 1);
    const auto where = std::lower_bound(c.slots.begin(), live_end, new_key,
                                        [](const RecordChange::Slot& x, std::string_view k) {
                                          return key_of(x.entry).compare(k) < 0;
                                        });
    g_position = static_cast<int>(where - c.slots.begin());
    c.slots.insert(where, s);
    c.changed = true;
    return RECORD_OK;
  }, RECORD_INDEX_ERROR));
}

int record_file_pack(std::string_view path) {
  RecordFileHandle f(open_file(path));
  if (!f) return g_error;
  // No change gets in between reading the file and replacing it: a change
  // that waits for the lock meanwhile finds the packed file at the path
  // afterwards and is made there.
  Held held(*f, host::LockKind::exclusive);
  if (held.result() != RECORD_OK) return set(held.result());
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
  if (out.commit() != 0) return set(RECORD_COPY_FAILED);
  return set(RECORD_OK);
}

}  // namespace cnc
