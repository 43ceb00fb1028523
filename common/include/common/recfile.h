// Keyed record files.
//
// A keyed record file keeps variable-length records under text keys of up
// to 20 characters in one binary file. All numbers are little-endian:
//
//   offset 0   4 bytes   index offset: where the index starts (= end of the
//                        record data)
//   offset 4   2 bytes   deleted count: deleted entries in the index
//   offset 6   2 bytes   live count: live entries in the index
//   offset 8   ...       record data: one block per record, in any order,
//                        with holes
//   index offset         29 bytes per entry: the live entries sorted by key
//                        (byte-wise, unsigned), then the deleted entries
//   after the index      anything; ignored
//
// An index entry is the key (21 bytes, zero-terminated), the offset of the
// record's first byte (4 bytes) and the record's length (4 bytes). A new file
// is the header alone: index offset 8, both counts 0.
//
// Every change is on the disk when the operation returns, and a change that
// fails part-way, or a machine that stops at any moment, leaves the file
// with either its old or its new contents. The header is the only thing a
// change overwrites that a reader relies on: new record data and the new
// index go to bytes that neither the header nor the index on disk refers to
// (behind the current index, or into free space below it), and are synced;
// then the 8-byte header is written in one piece and synced. That second
// sync is the moment the change takes effect. Bytes that earlier versions
// of the index occupied become unused space inside the record data, which
// later records fill; packing (below) gives it back.
//
// Deleting keeps the deleted entry behind the live ones. When deleted
// records make up more than 30 % of the header and record bytes, the file
// is packed in place: the live records are copied, in index order, behind
// everything in use, with a new index behind them (one commit as above),
// then copied from there to the start of the record data, again with a new
// index (a second commit). Either commit may be the last one that happened;
// both leave a complete file. The file does not shrink; what lies after the
// index is ignored. The index counts its size in 16 bits, so it holds at
// most 2259 entries, live and deleted: a change that would go beyond that
// while deleted entries make room packs the file in place first.
//
// record_file_pack rewrites a whole file into a hidden temporary file beside
// it and renames that over it once it is complete on the disk.
//
// Several programs may use one file at once (two terminals, or workstations
// sharing an installation over the network). Every change holds an
// exclusive POSIX record lock on the whole file from reading to committing
// (fcntl locks reach the file server on network file systems); before it
// reads, it makes sure the locked file is still the one at the path (a pack
// puts a new file there: that one is opened and locked instead) and reads
// header and index again when another program changed them, so the change
// is made to what the disk holds now and no other program's change is
// lost. Reading operations hold a shared lock and read header and index
// again the same way, so they never see a change half made and never read
// record bytes another program has since reused. Programs that read the
// file without locks see the old state or the new one as long as they read
// header and index right after each other; a record read through an index
// that was read long before may meanwhile have been moved by packing.
//
// Records are written and read through the caller's writer and reader: the
// writer puts a record's bytes into a buffer (the library places them in
// the file), the reader gets the record's bytes, never more.
//
// Every operation sets the last result code (record_file_error). The last
// result and the position of the last search are shared by all open files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cnc {

// Result codes.
constexpr int RECORD_OK = 0;
constexpr int RECORD_NO_FILE = 102;       // no record file given
// Key not in the file, entry number out of range, or a key that cannot be
// stored (longer than 20 characters or holding a zero byte; for a rename
// also the empty key).
constexpr int RECORD_NOT_FOUND = 103;
constexpr int RECORD_CANNOT_OPEN = 104;   // cannot open; on create: exists or cannot be made
// Another program held the file's lock for longer than an operation waits
// (10 seconds; record_file_set_lock_wait).
constexpr int RECORD_BUSY = 105;
constexpr int RECORD_KEY_EXISTS = 106;
constexpr int RECORD_INDEX_ERROR = 107;   // header, index or record cannot be read or written
constexpr int RECORD_COPY_FAILED = 108;   // copying record data failed
constexpr int RECORD_NO_MEMORY = 116;     // no room for one more entry

constexpr size_t RECORD_KEY_MAX = 20;
constexpr uint32_t RECORD_HEADER_SIZE = 8;
constexpr uint32_t RECORD_ENTRY_SIZE = 29;
// The index size in bytes is kept in 16 bits: an index never grows beyond
// this many entries (live and deleted).
constexpr size_t RECORD_ENTRIES_MAX = 0xFFFF / RECORD_ENTRY_SIZE;  // 2259

struct RecordFile;
// The records as one change (record_file_change) sees and makes them.
struct RecordChange;

// Appends the bytes of one record to out (which starts empty). 0 to store
// them; any other value refuses, and the operation returns that value.
using RecordWriter = std::function<int(std::string& out)>;
// Gets the bytes of one record; its result is the operation's result.
using RecordReader = std::function<int(std::string_view record)>;

// A new file holding the header only, open for changes; nullptr with 104
// when the file exists or cannot be made, 107 when the header cannot be
// written, 116 out of memory. The new file appears complete or not at all.
RecordFile* record_file_create(std::string_view path);
// Opens an existing file for reading and changing; nullptr with 104 when it
// cannot be opened, 107 when the header or index cannot be read or does not
// describe the file: the index reaching past the file's end, a record
// outside the record data, a live key without its terminating zero, or live
// keys out of order or repeated.
RecordFile* record_file_open(std::string_view path);
// Closes the file and frees the memory; writes nothing. nullptr is accepted.
void record_file_close(RecordFile* file);

// The result code of the last operation.
int record_file_error();
// The search position of the last search: the entry found, or where the key
// would be inserted (the first live entry with a larger key).
int record_file_position();

// Every operation on an open file may also give 105 (another program kept
// the lock too long) and 107 (the file at the path cannot be opened or
// read, or its header and index no longer describe it).

// 0 when the key is a live entry, 103 when not; sets the search position.
int record_file_find(RecordFile* file, std::string_view key);
// Number of live entries (0 without a file).
int record_file_count(RecordFile* file);
// The key of live entry n (0-based, in key order); 103 when n is not below
// the live count.
int record_file_key_at(RecordFile* file, int n, std::string& key);

// Adds a record under a new key: 106 when the key exists, the writer's
// result when it refuses, 116 when the index is full, 107 when the file
// cannot be written (the file then keeps its old contents).
int record_file_put(RecordFile* file, std::string_view key, const RecordWriter& writer);
// Stores a record under a key, replacing the record the key has (which
// becomes a deleted entry) or adding the key; one change on the disk, so a
// failure leaves the old record in place. Results as record_file_put
// (without 106), and the file may be packed in place as after deleting.
int record_file_replace(RecordFile* file, std::string_view key, const RecordWriter& writer);
// Hands the record of the key to the reader and returns the reader's
// result; 103 when the key is absent, 107 when the record cannot be read.
int record_file_get(RecordFile* file, std::string_view key, const RecordReader& reader);
// Deletes the record of the key: 103 when absent, 107 when the file cannot
// be written. May pack the file in place (see above).
int record_file_delete(RecordFile* file, std::string_view key);
// Adds a copy of the old key's record under the new key: 103 old key
// absent, 106 new key present, 116 index full, 108 copy failed.
int record_file_copy(RecordFile* file, std::string_view new_key, std::string_view old_key);
// Gives the old key's entry the new key: 106 new key present, 103 old key
// absent (or the new key empty), 107 when the file cannot be written.
int record_file_rename(RecordFile* file, std::string_view new_key, std::string_view old_key);

// Makes several changes as one: body reads and changes the records through
// the record_change_ operations below, and when it returns 0 everything it
// did reaches the disk in one commit, so that the file holds either all of
// it or none of it whatever happens. body sees the file as the disk holds it
// when the change begins, with its own changes so far; the file stays
// locked until the commit. body's non-zero result is returned and nothing
// is written. When the change would make the index outgrow its 16-bit size
// and deleted entries make room, the file is packed in place first and
// body runs again on the packed file, so body must do nothing but read and
// change records through the change (never through record_file_
// operations on the same file, whose lock it would let go). Results: body's, 116 when the index is full, 107 when the
// file cannot be written (it then keeps its old contents), 105.
int record_file_change(RecordFile* file, const std::function<int(RecordChange&)>& body);
// As record_file_find, _count, _key_at, _get, _put, _replace and _delete,
// inside a change.
int record_change_find(RecordChange& change, std::string_view key);
int record_change_count(RecordChange& change);
int record_change_key_at(RecordChange& change, int n, std::string& key);
int record_change_get(RecordChange& change, std::string_view key, const RecordReader& reader);
int record_change_put(RecordChange& change, std::string_view key, const RecordWriter& writer);
int record_change_replace(RecordChange& change, std::string_view key, const RecordWriter& writer);
int record_change_delete(RecordChange& change, std::string_view key);

// Rewrites the file at path with the live records in key order, the index
// behind them and nothing else, when it holds anything more (deleted
// entries, unused space, bytes after the index); a file that is already
// that compact stays as it is. The new contents go to a temporary file
// beside it, which replaces the file once it is complete on the disk. 0
// done; the open results (104, 107) when the file cannot be opened; 104 when
// the temporary file cannot be made; 108 when copying or replacing failed
// (the file at path stays as it was); 105 when another program keeps the
// lock. It holds the file's exclusive lock from reading to replacing, so no
// change gets lost in between; files that are open meanwhile, here or in
// other programs, find the packed file at the path at their next operation.
int record_file_pack(std::string_view path);

// How long an operation waits for another program's lock before it gives
// up with 105.
void record_file_set_lock_wait(int milliseconds);

// Owns an open record file and closes it.
struct RecordFileCloser {
  void operator()(RecordFile* file) const { record_file_close(file); }
};
using RecordFileHandle = std::unique_ptr<RecordFile, RecordFileCloser>;

}  // namespace cnc
