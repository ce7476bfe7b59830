// The keyed-file engine beside SQLite on the same seeded workloads:
//
//   insert  N keys in random order into an empty index within one session
//           (open to close here; BEGIN to COMMIT there);
//   prefix  1,000 prefix searches, each stepping on while the prefix holds
//           (at most 50 entries);
//   scan    one step through the whole index from its first entry.
//
// N is 10^4, 10^5 and 10^6. Keys are 10 random capital letters filed with a
// record number (the insertion number) in a duplicates index; the SQLite
// table is WITHOUT ROWID with the primary key (key, record number). Neither
// syncs (SQLite: synchronous OFF, journal OFF, exclusive locking), and both
// have a cache of 4 MiB (here: the page ring drawn from a heap of that size).
// Every workload folds the sequence of (key, record number) it returned into
// a digest; the digests of the two engines must agree. A table of times and
// ratios (engine / SQLite) is printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filing/btree.h"
#include "filing/isam.h"
#include "filing/page_ring.h"
#include "platform/memory.h"

namespace {

// This length serves the generated keys, the rows stored in SQLite and the key specification
// passed to MakeFileBlock, so all of them change together.
constexpr int kKeyLen = 10;
// 4 << 20 is 4,194,304 bytes. The same figure sizes the engine's heap and, divided by 1024 into
// 4096 KiB, SQLite's page cache, so a change here keeps both sides alike.
constexpr int kCacheBytes = 4 << 20;
constexpr int kPrefixSearches = 1000;
constexpr int kStepsPerPrefix = 50;

std::string g_dir;

// The two builds fill in seconds alone and leave digest and rows at zero; the prefix and scan
// workloads fill in all three.
struct Result {
  double seconds = 0;
  uint64_t digest = 0;
  long rows = 0;
};
std::map<std::string, Result> g_results;  // "workload/N/engine"

// The hash depends on order: each byte is xored in and the sum then multiplied, so the same rows
// in another sequence give another value.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  long rows = 0;
  void Add(const unsigned char* k, int n, int32_t r) {
    for (int i = 0; i < n; ++i) h = (h ^ k[i]) * 1099511628211ull;
    // The record number goes in as four bytes, lowest first, taken by shifts so that the machine's
    // byte order plays no part: r = 258 adds 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) h = (h ^ static_cast<unsigned char>(r >> (8 * i))) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;
    ++rows;
  }
};

// The seed depends on n alone, so both builds get the same keys in the same order, and each size
// has its own sequence. Nothing prevents a key from occurring twice; the record number then tells
// the two rows apart.
std::vector<std::string> Keys(long n) {
  std::mt19937_64 rng(12345 + static_cast<uint64_t>(n));
  std::vector<std::string> v(static_cast<std::size_t>(n));
  for (auto& s : v) {
    s.resize(kKeyLen);
    for (char& c : s) c = static_cast<char>('A' + rng() % 26);
  }
  return v;
}

// The fixed seed gives both engines the same 1,000 prefixes in the same order, without which their
// digests could not agree.
std::vector<std::string> Prefixes() {
  std::mt19937_64 rng(777);
  std::vector<std::string> v(kPrefixSearches);
  for (auto& s : v) {
    // The length is 1 to 3 letters. Among 10,000 keys one letter matches about 385 (10,000 / 26)
    // and runs into the limit of 50 rows, while three letters match 0.6 on average (10,000 /
    // 17,576) and often find nothing.
    s.resize(1 + rng() % 3);
    for (char& c : s) c = static_cast<char>('A' + rng() % 26);
  }
  return v;
}

// A build and the later reads of the same n must arrive at the same name, since the reads open
// what the build left in g_dir.
std::string Name(long n, const char* engine) { return g_dir + "/" + engine + std::to_string(n); }

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- The keyed-file engine ----

struct IsamSession {
  isam::Isam e;
  isam::FileBlock* fb = nullptr;
  bool ok = true;
  IsamSession() {
    // The heap size is set before AllocPageBuffers draws on it; 8192 bytes are added to the cache
    // figure.
    plat::SetHeapSize(kCacheBytes + 8192);
    isam::InitEngine(e);
    // A constructor has no return value, so ok carries a failure to IsamBuild and IsamOpen, which
    // test it before they touch a file.
    ok = isam::AllocPageBuffers(e, 4096) >= 4;
  }
  ~IsamSession() {
    // The file block is closed first, while the page buffers still exist.
    if (fb != nullptr) isam::CloseFileBlock(e, fb);
    isam::FreePageBuffers(e);
  }
};

bool IsamBuild(long n, Result& res) {
  std::string base = Name(n, "isam");
  IsamSession s;
  isam::KeySpec keys[10] = {{kKeyLen, 1}};
  std::vector<std::string> ks = Keys(n);
  // Session setup and key generation lie before the clock starts; creating the file, adding the
  // keys and closing it lie after.
  const double t0 = Now();
  if (!s.ok || !isam::MakeFileBlock(s.e, s.fb, base, 21, 1, keys)) return false;
  // Record numbers start at 1: key i is filed under i + 1, the same number that SqliteBuild binds.
  // The digests include it, so both loops must number alike.
  for (long i = 0; i < n; ++i)
    if (!isam::AddKey(s.e, s.fb, 1, static_cast<int32_t>(i + 1), PStr(ks[static_cast<std::size_t>(i)]))) return false;
  // The close is timed, as COMMIT and sqlite3_close are on the other side, so that work put off
  // until then is counted.
  if (!isam::CloseFileBlock(s.e, s.fb)) return false;
  res.seconds = Now() - t0;
  return true;
}

// Opens what IsamBuild left for the same n, so IsamPrefix and IsamScan depend on that build having
// run earlier in this process.
bool IsamOpen(IsamSession& s, long n) {
  std::string base = Name(n, "isam");
  return s.ok && isam::OpenFileBlock(s.e, s.fb, base, base, false);
}

bool IsamPrefix(long n, Result& res) {
  IsamSession s;
  if (!IsamOpen(s, n)) return false;
  std::vector<std::string> ps = Prefixes();
  Digest d;
  const double t0 = Now();
  for (const std::string& p : ps) {
    // key goes in as the prefix and comes back as the key found, so the loop compares it with p,
    // which stays as it was.
    PStr key(p);
    int32_t r = 0;
    bool ok = isam::SearchKey(s.e, s.fb, 1, &r, key);
    // The comparison reads p.size() bytes without looking at key.len; this holds because filed
    // keys have 10 letters and a prefix has at most 3.
    for (int i = 0; ok && i < kStepsPerPrefix && std::memcmp(key.s, p.data(), p.size()) == 0; ++i) {
      d.Add(key.s, key.len, r);
      ok = isam::NextKey(s.e, s.fb, 1, &r, key);
    }
  }
  res.seconds = Now() - t0;
  res.digest = d.h;
  res.rows = d.rows;
  return true;
}

bool IsamScan(long n, Result& res) {
  IsamSession s;
  if (!IsamOpen(s, n)) return false;
  Digest d;
  const double t0 = Now();
  PStr key;
  int32_t r = 0;
  // The search starts from a key that was given no value and is relied on to land on the first
  // entry.
  for (bool ok = isam::SearchKey(s.e, s.fb, 1, &r, key); ok; ok = isam::NextKey(s.e, s.fb, 1, &r, key))
    d.Add(key.s, key.len, r);
  res.seconds = Now() - t0;
  res.digest = d.h;
  res.rows = d.rows;
  // The loop ends on an error as well as at the end of the index, so only the end-of-index code
  // counts as success.
  return s.e.LastError == isam::err::kEndOfIndex;
}

// ---- SQLite ----

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
    // These settings belong to the connection and not to the file, so they are made again for each
    // Db, the reading ones included.
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA locking_mode=EXCLUSIVE");
    // SQLite takes a negative cache_size as KiB and a positive one as pages; -4096 is therefore 4
    // MiB whatever the page size.
    Exec("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024));
  }
  ~Db() { sqlite3_close(db); }
  bool Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
};

bool SqliteBuild(long n, Result& res) {
  std::string path = Name(n, "sqlite") + ".db";
  // CREATE TABLE fails if the table is already there, so a database left by an earlier iteration
  // has to go. Removing a file that does not exist is no error.
  std::filesystem::remove(path);
  std::vector<std::string> ks = Keys(n);
  const double t0 = Now();
  Db db(path);
  // WITHOUT ROWID keeps the rows in the primary key's own b-tree, so one tree in (k, r) order is
  // built instead of a table and a separate index. BLOB keys compare byte by byte.
  if (!db.Exec("CREATE TABLE t(k BLOB NOT NULL, r INTEGER NOT NULL, PRIMARY KEY(k, r)) WITHOUT ROWID") ||
      !db.Exec("BEGIN"))
    return false;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.db, "INSERT INTO t(k, r) VALUES(?1, ?2)", -1, &st, nullptr);
  for (long i = 0; i < n; ++i) {
    const std::string& k = ks[static_cast<std::size_t>(i)];
    // SQLITE_STATIC makes SQLite read the bytes in place; ks keeps them unchanged until the step
    // is done.
    sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, static_cast<int>(i + 1));
    if (sqlite3_step(st) != SQLITE_DONE) return false;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  bool ok = db.Exec("COMMIT");
  // Closing here puts the close inside the timed span. The null handle then makes the destructor's
  // sqlite3_close do nothing.
  sqlite3_close(db.db);
  db.db = nullptr;
  res.seconds = Now() - t0;
  return ok;
}

bool SqlitePrefix(long n, Result& res) {
  Db db(Name(n, "sqlite") + ".db");
  sqlite3_stmt* st = nullptr;
  // The query sets only the lower bound, and the loop below finds where the prefix ends. A prefix
  // sorts before the longer keys that begin with it, so the first row is the first match if there
  // is one.
  if (sqlite3_prepare_v2(db.db, "SELECT k, r FROM t WHERE k >= ?1 ORDER BY k, r", -1, &st, nullptr) != SQLITE_OK)
    return false;
  db.Exec("SELECT count(*) FROM t");  // the schema is read before the clock starts
  std::vector<std::string> ps = Prefixes();
  Digest d;
  const double t0 = Now();
  for (const std::string& p : ps) {
    sqlite3_bind_blob(st, 1, p.data(), static_cast<int>(p.size()), SQLITE_STATIC);
    for (int i = 0; i < kStepsPerPrefix && sqlite3_step(st) == SQLITE_ROW; ++i) {
      auto* k = static_cast<const unsigned char*>(sqlite3_column_blob(st, 0));
      int len = sqlite3_column_bytes(st, 0);
      // The length is tested first so that memcmp cannot read past a key shorter than the prefix.
      if (len < static_cast<int>(p.size()) || std::memcmp(k, p.data(), p.size()) != 0) break;
      d.Add(k, len, sqlite3_column_int(st, 1));
    }
    // The loop may stop in the middle of the rows, and SQLite refuses to bind a new value to a
    // statement that is still running.
    sqlite3_reset(st);
  }
  res.seconds = Now() - t0;
  sqlite3_finalize(st);
  res.digest = d.h;
  res.rows = d.rows;
  return true;
}

bool SqliteScan(long n, Result& res) {
  Db db(Name(n, "sqlite") + ".db");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.db, "SELECT k, r FROM t ORDER BY k, r", -1, &st, nullptr) != SQLITE_OK) return false;
  Digest d;
  const double t0 = Now();
  while (sqlite3_step(st) == SQLITE_ROW)
    d.Add(static_cast<const unsigned char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0),
          sqlite3_column_int(st, 1));
  res.seconds = Now() - t0;
  sqlite3_finalize(st);
  res.digest = d.h;
  res.rows = d.rows;
  return true;
}

// ---- Benchmarks ----

using Work = bool (*)(long, Result&);

// The work function measures its own span, without its setup, and the figure is handed on by
// SetIterationTime; this is why the registrations below ask for UseManualTime.
void Run(benchmark::State& state, const char* workload, const char* engine, Work work) {
  const long n = state.range(0);
  Result res;
  for (auto _ : state) {
    if (!work(n, res)) {
      state.SkipWithError("the workload failed");
      return;
    }
    state.SetIterationTime(res.seconds);
  }
  // A failed workload has returned by now and leaves no entry. The key has the form
  // "scan/10000/isam", and main builds it the same way.
  g_results[std::string(workload) + "/" + std::to_string(n) + "/" + engine] = res;
  state.counters["rows"] = static_cast<double>(res.rows);
}

void BM_InsertIsam(benchmark::State& s) { Run(s, "insert", "isam", IsamBuild); }
void BM_InsertSqlite(benchmark::State& s) { Run(s, "insert", "sqlite", SqliteBuild); }
void BM_PrefixIsam(benchmark::State& s) { Run(s, "prefix", "isam", IsamPrefix); }
void BM_PrefixSqlite(benchmark::State& s) { Run(s, "prefix", "sqlite", SqlitePrefix); }
void BM_ScanIsam(benchmark::State& s) { Run(s, "scan", "isam", IsamScan); }
void BM_ScanSqlite(benchmark::State& s) { Run(s, "scan", "sqlite", SqliteScan); }

#define SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
// The order of registration matters, since benchmarks run in that order: the two builds make the
// files that the other four read.
BENCHMARK(BM_InsertIsam) SIZES;
BENCHMARK(BM_InsertSqlite) SIZES;
BENCHMARK(BM_PrefixIsam) SIZES;
BENCHMARK(BM_PrefixSqlite) SIZES;
BENCHMARK(BM_ScanIsam) SIZES;
BENCHMARK(BM_ScanSqlite) SIZES;

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/isam_bench-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so tmpl has to be a writable array.
  if (::mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  if (::chdir(g_dir.c_str()) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-8s %9s %12s %12s %8s  %s\n", "workload", "N", "engine ms", "sqlite ms", "ratio", "digests");
  for (const char* w : {"insert", "prefix", "scan"}) {
    for (long n : {10000L, 100000L, 1000000L}) {
      std::string k = std::string(w) + "/" + std::to_string(n) + "/";
      auto a = g_results.find(k + "isam"), b = g_results.find(k + "sqlite");
      // A workload that failed, or that a filter option left out, has no entry for one engine or
      // both, and its line is omitted.
      if (a == g_results.end() || b == g_results.end()) continue;
      const bool same = a->second.digest == b->second.digest && a->second.rows == b->second.rows;
      std::printf("%-8s %9ld %12.1f %12.1f %8.2f  %s\n", w, n, a->second.seconds * 1e3, b->second.seconds * 1e3,
                  a->second.seconds / b->second.seconds, same ? "equal" : "DIFFER");
    }
  }
  std::filesystem::remove_all(g_dir);
  return 0;
}
