// The keyed-file engine beside SQLite and LMDB on the same seeded workloads:
//
//   insert  N keys in random order into an empty index within one session
//           (open to close here; BEGIN to COMMIT there);
//   prefix  1,000 prefix searches, each stepping on while the prefix holds
//           (at most 50 entries);
//   scan    one step through the whole index from its first entry.
//
// N is 10^4, 10^5 and 10^6. Keys are 10 random capital letters filed with a
// record number (the insertion number) in a duplicates index; the SQLite
// table is WITHOUT ROWID with the primary key (key, record number); LMDB's
// keys are the key and the record number (4 bytes, most significant first)
// with empty values, all inserts in one write transaction. None syncs
// (SQLite: synchronous OFF, journal OFF, exclusive locking; LMDB: MDB_NOSYNC),
// and the engine and SQLite have a cache of 4 MiB (here: the page ring drawn
// from a heap of that size; LMDB maps its file and has no cache of its own).
// Every workload folds the sequence of (key, record number) it returned into
// a digest; the digests of the engines must agree. Each workload runs three
// times, the engines turn about (engine, SQLite, LMDB) at every size, and the
// medians are compared. A table of times and ratios (engine / SQLite, engine /
// LMDB) is printed at the end with the load average.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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

struct Result {
  double seconds = 0;
  uint64_t digest = 0;
  long rows = 0;
};
std::map<std::string, std::vector<Result>> g_results;  // "workload/N/engine"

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

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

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

// ---- LMDB ----

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  bool ok = false;
  explicit Lmdb(const std::string& path) {
    if (mdb_env_create(&env) != 0) return;
    mdb_env_set_mapsize(env, std::size_t{1} << 32);
    ok = mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | MDB_NOSYNC | MDB_NOMETASYNC | MDB_NOLOCK, 0644) == 0;
  }
  ~Lmdb() {
    if (env != nullptr) mdb_env_close(env);
  }
};

// The key and the record number, most significant byte first: LMDB's byte
// order is then the order of (key, record number).
void LmdbKey(const std::string& k, int32_t r, unsigned char* out) {
  std::memcpy(out, k.data(), kKeyLen);
  for (int i = 0; i < 4; ++i) out[kKeyLen + i] = static_cast<unsigned char>(static_cast<uint32_t>(r) >> (24 - 8 * i));
}

int32_t LmdbRecord(const MDB_val& k) {
  const auto* p = static_cast<const unsigned char*>(k.mv_data) + kKeyLen;
  return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
}

bool LmdbBuild(long n, Result& res) {
  std::string path = Name(n, "lmdb") + ".mdb";
  std::filesystem::remove(path);
  std::vector<std::string> ks = Keys(n);
  const double t0 = Now();
  {
    Lmdb db(path);
    MDB_txn* txn = nullptr;
    if (!db.ok || mdb_txn_begin(db.env, nullptr, 0, &txn) != 0) return false;
    if (mdb_dbi_open(txn, nullptr, 0, &db.dbi) != 0) return false;
    unsigned char key[kKeyLen + 4];
    for (long i = 0; i < n; ++i) {
      LmdbKey(ks[static_cast<std::size_t>(i)], static_cast<int32_t>(i + 1), key);
      MDB_val k{sizeof key, key}, v{0, nullptr};
      if (mdb_put(txn, db.dbi, &k, &v, 0) != 0) {
        mdb_txn_abort(txn);
        return false;
      }
    }
    if (mdb_txn_commit(txn) != 0) return false;
  }
  res.seconds = Now() - t0;
  return true;
}

// Steps a read cursor over the file: `visit` sees each cursor and returns false to stop.
template <typename Visit>
bool LmdbRead(long n, Visit visit) {
  Lmdb db(Name(n, "lmdb") + ".mdb");
  MDB_txn* txn = nullptr;
  if (!db.ok || mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn) != 0) return false;
  MDB_cursor* c = nullptr;
  bool ok = mdb_dbi_open(txn, nullptr, 0, &db.dbi) == 0 && mdb_cursor_open(txn, db.dbi, &c) == 0;
  if (ok) visit(c);
  if (c != nullptr) mdb_cursor_close(c);
  mdb_txn_abort(txn);
  return ok;
}

bool LmdbPrefix(long n, Result& res) {
  std::vector<std::string> ps = Prefixes();
  Digest d;
  double t0 = 0;
  bool ok = LmdbRead(n, [&](MDB_cursor* c) {
    t0 = Now();
    for (const std::string& p : ps) {
      MDB_val k{p.size(), const_cast<char*>(p.data())}, v;
      int rc = mdb_cursor_get(c, &k, &v, MDB_SET_RANGE);
      for (int i = 0; rc == 0 && i < kStepsPerPrefix; ++i) {
        if (k.mv_size < p.size() || std::memcmp(k.mv_data, p.data(), p.size()) != 0) break;
        d.Add(static_cast<const unsigned char*>(k.mv_data), kKeyLen, LmdbRecord(k));
        rc = mdb_cursor_get(c, &k, &v, MDB_NEXT);
      }
    }
    res.seconds = Now() - t0;
  });
  res.digest = d.h;
  res.rows = d.rows;
  return ok;
}

bool LmdbScan(long n, Result& res) {
  Digest d;
  bool ok = LmdbRead(n, [&](MDB_cursor* c) {
    const double t0 = Now();
    MDB_val k, v;
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT))
      d.Add(static_cast<const unsigned char*>(k.mv_data), kKeyLen, LmdbRecord(k));
    res.seconds = Now() - t0;
  });
  res.digest = d.h;
  res.rows = d.rows;
  return ok;
}

// ---- Benchmarks ----

using Work = bool (*)(long, Result&);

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
  g_results[std::string(workload) + "/" + std::to_string(n) + "/" + engine].push_back(res);
  state.counters["rows"] = static_cast<double>(res.rows);
}

constexpr int kRounds = 3;
const long kSizes[] = {10000, 100000, 1000000};

struct Engine {
  const char* name;
  Work insert, prefix, scan;
};
const Engine kEngines[] = {{"isam", IsamBuild, IsamPrefix, IsamScan},
                           {"sqlite", SqliteBuild, SqlitePrefix, SqliteScan},
                           {"lmdb", LmdbBuild, LmdbPrefix, LmdbScan}};

// Every workload, size and round, the engines turn about.
void Register() {
  for (const char* w : {"insert", "prefix", "scan"})
    for (long n : kSizes)
      for (int round = 0; round < kRounds; ++round)
        for (const Engine& en : kEngines) {
          Work work = w[0] == 'i' ? en.insert : w[0] == 'p' ? en.prefix : en.scan;
          std::string name = std::string("BM_") + w + "/" + en.name + "/" + std::to_string(n);
          benchmark::RegisterBenchmark(name.c_str(), [w, en, work](benchmark::State& st) { Run(st, w, en.name, work); })
              ->Arg(n)
              ->Iterations(1)
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
}

double MedianSeconds(const std::vector<Result>& v) {
  std::vector<double> s;
  for (const Result& r : v) s.push_back(r.seconds);
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
}

std::string Load() {
  char buf[128] = {};
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "?";
  std::size_t got = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string l(buf, got);
  std::size_t cut = 0;
  for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = l.find(' ', cut + 1);
  return l.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/isam_bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  if (::chdir(g_dir.c_str()) != 0) return 1;
  Register();
  benchmark::Initialize(&argc, argv);
  const std::string loadBefore = Load();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nmedians of %d rounds; load average before %s, after %s\n", kRounds, loadBefore.c_str(),
              Load().c_str());
  std::printf("%-8s %9s %11s %11s %11s %13s %11s  %s\n", "workload", "N", "engine ms", "sqlite ms", "lmdb ms",
              "ratio sqlite", "ratio lmdb", "digests");
  int status = 0;
  for (const char* w : {"insert", "prefix", "scan"}) {
    for (long n : kSizes) {
      std::string k = std::string(w) + "/" + std::to_string(n) + "/";
      auto a = g_results.find(k + "isam"), b = g_results.find(k + "sqlite"), c = g_results.find(k + "lmdb");
      if (a == g_results.end() || b == g_results.end() || c == g_results.end()) continue;
      const Result &ra = a->second.back(), &rb = b->second.back(), &rc = c->second.back();
      const bool same = ra.digest == rb.digest && ra.rows == rb.rows && ra.digest == rc.digest && ra.rows == rc.rows;
      if (!same) status = 1;
      const double ta = MedianSeconds(a->second), tb = MedianSeconds(b->second), tc = MedianSeconds(c->second);
      std::printf("%-8s %9ld %11.1f %11.1f %11.1f %13.2f %11.2f  %s\n", w, n, ta * 1e3, tb * 1e3, tc * 1e3, ta / tb,
                  ta / tc, same ? "equal" : "DIFFER");
    }
  }
  std::filesystem::remove_all(g_dir);
  return status;
}
