// The tool file with 1,000 tools: adding, finding, reading, changing,
// deleting and packing, every change on the disk before the call returns;
// and beside it SQLite storing and deleting the same 1,000 records, one
// transaction each, with synchronous=FULL (rollback journal, as SQLite
// starts, and write-ahead log).
//
// Each benchmark iteration works through all 1,000 tools on a fresh file;
// per_op is the wall time of one operation. The files are made in the
// directory named by RECORD_BENCH_DIR, else in the system's temporary
// directory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/tool.h"

namespace {

// The helpers below depend on this count. Keys have three digits for 0 to 999, and the multiplier
// 617 in shuffled shares no factor with 1000, so each index comes up exactly once (1 gives 617, 2
// gives 234). With a count that shares a factor with 617, some tools would repeat and others would
// be left out.
constexpr int kTools = 1000;

// Zero padding makes text order equal number order: 7 becomes "007" and sorts before "010".
std::string key_of(int i) {
  char k[8];
  std::snprintf(k, sizeof k, "%03d", i);
  return k;
}

// Tool i: a plausible milling tool.
cnc::ToolRecord tool_of(int i) {
  // Everything follows from i alone, so the record file and SQLite are given the same tools. Tool
  // 5, for example, has kind 4, name "Spiralbohrer D6", lengths 55 and 15, and radii 3.0 and 2.5.
  cnc::ToolRecord t;
  t.kind = static_cast<int16_t>(3 + i % 2);
  // The escape ends before the "s", which is no hex digit, so the name holds the single byte 0x84
  // there and not a UTF-8 sequence.
  t.name = (i % 2 ? "Spiralbohrer D" : "Schaftfr\x84ser D") + std::to_string(1 + i % 40);
  t.first_length = 50 + i % 150;
  t.second_length = 10 + i % 40;
  t.first_radius = 0.5 + (i % 40) / 2.0;
  // The second radius is the first less 0, 0.25 or 0.5, but not under 0.5. Tool 1 gets 1.0 - 0.25
  // = 0.75; tool 40 would get 0.25 and is held at 0.5.
  t.second_radius = t.first_radius - (i % 3) * 0.25 > 0.5 ? t.first_radius - (i % 3) * 0.25 : 0.5;
  t.radius_code = cnc::tool_radius_code(t);
  return t;
}

// The records in key order are written in an order that is not.
int shuffled(int i) { return (i * 617) % kTools; }

// A directory of its own for one benchmark, removed at the end.
class BenchDir {
 public:
  BenchDir() {
    const char* base = std::getenv("RECORD_BENCH_DIR");
    std::string tmpl = (std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
                        "recbench.XXXXXX")
                           .string();
    // mkdtemp writes the chosen name over the X's in tmpl, hence the writable data(). path_ is set
    // only on success, so an empty path_ means that there is no directory.
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~BenchDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

// The rate is operations per second and kInvert turns it into seconds per operation: 3 iterations
// of 1,000 operations in 6 s give 500 per second, shown as 0.002 s.
void per_op(benchmark::State& state, int64_t ops_per_iteration) {
  state.counters["per_op"] = benchmark::Counter(static_cast<double>(state.iterations() * ops_per_iteration),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- the record file ------------------------------------------------------

std::string fresh_tool_file(const BenchDir& dir, int tools) {
  const std::string path = dir.file("fraeser.wzd");
  // Iterations of one benchmark reuse the same file name, so the previous file goes first. An
  // empty path is returned when creating or filling fails.
  std::filesystem::remove(path);
  cnc::RecordFileHandle f(cnc::record_file_create(path));
  if (!f) return {};
  for (int i = 0; i < tools; ++i) {
    if (cnc::tool_put(f.get(), key_of(shuffled(i)), tool_of(shuffled(i))) != cnc::RECORD_OK) return {};
  }
  return path;
}

void BM_RecordFileAdd(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = fresh_tool_file(dir, 0);
    cnc::RecordFileHandle f(cnc::record_file_open(path));
    state.ResumeTiming();
    for (int i = 0; i < kTools; ++i) {
      if (cnc::tool_put(f.get(), key_of(shuffled(i)), tool_of(shuffled(i))) != cnc::RECORD_OK) {
        state.SkipWithError("put failed");
        return;
      }
    }
    state.PauseTiming();
    // The handle is given up before the size is read, and both happen with the clock stopped. The
    // counter is overwritten each time, so the last iteration's size is the one shown.
    f.reset();
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.ResumeTiming();
  }
  per_op(state, kTools);
}
// Wall time is used because waiting for the disk costs hardly any processor time.
BENCHMARK(BM_RecordFileAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RecordFileFind(benchmark::State& state) {
  BenchDir dir;
  // One file serves all iterations, since finding changes nothing. dir is declared before f, so
  // the handle is destroyed before the directory is removed.
  cnc::RecordFileHandle f(cnc::record_file_open(fresh_tool_file(dir, kTools)));
  for (auto _ : state) {
    for (int i = 0; i < kTools; ++i) {
      // Without this the compiler could drop a lookup whose result nobody uses.
      benchmark::DoNotOptimize(cnc::record_file_find(f.get(), key_of(shuffled(i))));
    }
  }
  per_op(state, kTools);
}
BENCHMARK(BM_RecordFileFind)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordFileRead(benchmark::State& state) {
  BenchDir dir;
  cnc::RecordFileHandle f(cnc::record_file_open(fresh_tool_file(dir, kTools)));
  cnc::ToolRecord t;
  for (auto _ : state) {
    for (int i = 0; i < kTools; ++i) {
      if (cnc::tool_get(f.get(), key_of(shuffled(i)), t) != cnc::RECORD_OK) {
        state.SkipWithError("get failed");
        return;
      }
    }
  }
  per_op(state, kTools);
}
BENCHMARK(BM_RecordFileRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every tool changed once: its record replaced in one change.
void BM_RecordFileChange(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    cnc::RecordFileHandle f(cnc::record_file_open(fresh_tool_file(dir, kTools)));
    state.ResumeTiming();
    for (int i = 0; i < kTools; ++i) {
      cnc::ToolRecord t = tool_of(i);
      // The longer name makes each replacement differ from the record already stored under its
      // key.
      t.name += " neu";
      if (cnc::tool_replace(f.get(), key_of(i), t) != cnc::RECORD_OK) {
        state.SkipWithError("replace failed");
        return;
      }
    }
  }
  per_op(state, kTools);
}
BENCHMARK(BM_RecordFileChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RecordFileDelete(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    cnc::RecordFileHandle f(cnc::record_file_open(fresh_tool_file(dir, kTools)));
    state.ResumeTiming();
    for (int i = 0; i < kTools; ++i) {
      // The keys go in the order in which fresh_tool_file stored them, each exactly once.
      if (cnc::record_file_delete(f.get(), key_of(shuffled(i))) != cnc::RECORD_OK) {
        state.SkipWithError("delete failed");
        return;
      }
    }
  }
  per_op(state, kTools);
}
BENCHMARK(BM_RecordFileDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Packing through a temporary file: 1,000 tools of which every third has
// been changed, so a third of the records are deleted entries.
void BM_RecordFilePack(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = fresh_tool_file(dir, kTools);
    {
      // The inner block ends this handle's life before record_file_pack works on the same file by
      // its path. The loop replaces keys 0, 3, ... 999, which is 334 tools, each with the values
      // of its successor.
      cnc::RecordFileHandle f(cnc::record_file_open(path));
      for (int i = 0; i < kTools; i += 3) cnc::tool_replace(f.get(), key_of(i), tool_of(i + 1));
    }
    state.ResumeTiming();
    if (cnc::record_file_pack(path) != cnc::RECORD_OK) {
      state.SkipWithError("pack failed");
      return;
    }
  }
  // One pack counts as one operation, so per_op is the time for the whole file and not for one
  // tool.
  per_op(state, 1);
}
BENCHMARK(BM_RecordFilePack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- SQLite, the same records -----------------------------------------------

struct Db {
  // The null defaults let the destructor run after open_db stopped halfway, as SQLite accepts null
  // in these calls. Statements are finalized first because sqlite3_close refuses to close a
  // connection that still has some.
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  ~Db() {
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    sqlite3_close(db);
  }
};

bool open_db(Db& d, const std::string& path, bool wal) {
  std::filesystem::remove(path);
  // A journal or log left beside a new database of the same name could be taken for its own.
  std::filesystem::remove(path + "-journal");
  std::filesystem::remove(path + "-wal");
  if (sqlite3_open(path.c_str(), &d.db) != SQLITE_OK) return false;
  const std::string setup = std::string(wal ? "PRAGMA journal_mode=WAL;" : "") +
                            "PRAGMA synchronous=FULL;"
                            "CREATE TABLE tools(key TEXT PRIMARY KEY, record BLOB NOT NULL);";
  // The order matters: the statements can be prepared only once the table exists. After a failure,
  // whatever was opened stays in d for its destructor.
  return sqlite3_exec(d.db, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(d.db, "INSERT INTO tools VALUES(?, ?)", -1, &d.insert, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(d.db, "DELETE FROM tools WHERE key = ?", -1, &d.remove, nullptr) == SQLITE_OK;
}

// One statement outside a transaction: SQLite makes it one transaction.
bool run(sqlite3_stmt* s) {
  // Neither statement returns rows, so SQLITE_DONE is the success result. The reset must come
  // before the next binding, which SQLite refuses on a statement still in progress.
  const bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return ok;
}

bool insert(Db& d, int i) {
  std::string record;
  cnc::tool_write(tool_of(i), record);
  const std::string key = key_of(i);
  // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the bindings do not depend on the local
  // strings. The key is read up to its terminating zero, while the record is passed with its
  // length and may contain zero bytes.
  sqlite3_bind_text(d.insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(d.insert, 2, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
  return run(d.insert);
}

bool remove(Db& d, int i) {
  const std::string key = key_of(i);
  sqlite3_bind_text(d.remove, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  // Deleting a key that is not there also ends in SQLITE_DONE, so true means that the statement
  // ran, not that a row went.
  return run(d.remove);
}

void BM_SQLiteInsert(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    // Declared inside the loop, the database is closed at the end of each iteration, before the
    // next open_db removes its files.
    Db d;
    if (!open_db(d, dir.file("tools.db"), state.range(0) != 0)) {
      state.SkipWithError("cannot set up the database");
      return;
    }
    state.ResumeTiming();
    for (int i = 0; i < kTools; ++i) {
      if (!insert(d, shuffled(i))) {
        state.SkipWithError("insert failed");
        return;
      }
    }
  }
  per_op(state, kTools);
}
BENCHMARK(BM_SQLiteInsert)->ArgName("wal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SQLiteDelete(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    Db d;
    bool ok = open_db(d, dir.file("tools.db"), state.range(0) != 0);
    // The fill is one transaction, which spares a disk sync per insert while the clock is stopped.
    // It must be committed before the timed part, or the deletes would join it instead of being a
    // transaction each.
    ok = ok && sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < kTools; ++i) ok = insert(d, shuffled(i));
    ok = ok && sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
      state.SkipWithError("cannot set up the database");
      return;
    }
    state.ResumeTiming();
    for (int i = 0; i < kTools; ++i) {
      if (!remove(d, shuffled(i))) {
        state.SkipWithError("delete failed");
        return;
      }
    }
  }
  per_op(state, kTools);
}
// Argument 0 runs with the rollback journal and 1 with the write-ahead log, with three iterations
// each like the record file's delete benchmark.
BENCHMARK(BM_SQLiteDelete)->ArgName("wal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
