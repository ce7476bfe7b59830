// Crash points. A workload of add/delete sessions (five page buffers a
// station) runs once to count its writes; then, for every write k (or a
// stratified sample), a forked child runs it again and dies right before
// write k (that write and every later one never reach the disk). Reopening
// must open clean with the checker passing and the content of the model
// after the last committed session or after the one that was running: a
// session that died before its commit is undone through its undo log, so
// none is refused with 10010. Single-user, and networked with two stations
// taking turns.
//
// Then a station that keeps running while a writer dies in mid-change: its
// next lock undoes the writer's session (the content of before it), or
// (the writer died after its commit) finds the content of after it.
//
// Sizes: a few seconds in CI; QV_STRESS_FULL=1 (make stress) takes every write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net_test_util.h"

using namespace isam;
using namespace isamtest;
using namespace nettest;

namespace {

namespace fs = std::filesystem;

constexpr int kBuffers = 5;
constexpr int kFaultRun = 64;  // writes after k that fail too: no op writes more after a failure

struct Plan {
  bool network;
  int sessions;
  int pool;
  int maxOps;
  uint32_t seed;
};

// Arms the death: write k and the kFaultRun writes after it fail, so that
// the disk holds exactly what it held before write k.
void ArmDeath(long k) {
  plat::ClearFileFaults();
  plat::ResetFileCounters();
  for (int i = 0; i < kFaultRun; ++i)
    plat::FailNthCall(plat::FileOp::Write, static_cast<int>(k + i), plat::doserr::kDiskWrite);
}

bool Died(long k) { return k > 0 && plat::FileCallCount(plat::FileOp::Write) >= k; }

// Runs the workload in the current directory. k = 0: to its end, recording
// the write count at the end of every session into *ends. Otherwise the
// process ends (_exit) as soon as write k has been attempted.
int RunWorkload(const Plan& p, long k, std::vector<long>* ends) {
  plat::HeapReset();
  plat::ClearFileFaults();
  Station a, b;
  if (!a.Start(p.network, kBuffers)) return 20;
  if (!a.Make("DB", DbKeys())) return 21;
  if (p.network && (!b.Start(true, kBuffers, false) || !b.Open("DB"))) return 22;
  const auto sessions = Sessions(p.seed, p.sessions, p.pool, p.maxOps);
  if (k > 0)
    ArmDeath(k);
  else
    plat::ResetFileCounters();
  auto die = [k] {
    if (Died(k)) ::_exit(0);
  };
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    Station& st = (p.network && s % 2 == 1) ? b : a;
    bool ok = st.Lock();
    die();
    if (!ok) return 30;
    for (const Op& o : sessions[s]) {
      ok = o.add ? st.Add(o.name, o.rec) : st.Remove(o.name);
      die();
      if (!ok) return 31;
    }
    ok = st.Unlock();
    die();
    if (!ok) return 32;
    if (ends != nullptr) ends->push_back(plat::FileCallCount(plat::FileOp::Write));
  }
  return k > 0 ? 40 : 0;  // a crash point past the end
}

std::string Describe(const Model& m) {
  std::string s;
  for (const auto& [name, r] : m) s += name + "=" + r.group + "/" + r.payload + " ";
  return s;
}

// After the death: 0 sound (10010 or one of the two models), 1 violation
// (with a note in "VERDICT").
int Verify(const Plan& p, const Model& before, const Model& after, bool* refused) {
  std::string note;
  Station v;
  if (!v.Start(p.network, kBuffers)) {
    note = "no station";
  } else if (!v.Open("DB")) {
    if (v.e.LastError == err::kDamaged) {
      *refused = true;
      return 0;
    }
    note = "open gave " + std::to_string(v.e.LastError);
  } else {
    Model m;
    if (!v.Content(m, note)) {
      note = "content: " + note;
    } else if (m != before && m != after) {
      note = "content is neither model: " + Describe(m);
    } else if (!v.Close()) {
      note = "close gave " + std::to_string(v.e.LastError);
    } else {
      std::string report;
      if (isamcheck::CheckFileBlock("DB", report) == isamcheck::kSound) return 0;
      note = "isamcheck: " + report;
    }
  }
  std::ofstream("VERDICT") << note << "\n";
  return 1;
}

// The crash points to try: every write, or one in each of `samples` equal strata.
std::vector<long> CrashPoints(long writes, long samples, uint32_t seed) {
  std::vector<long> ks;
  if (Full() || writes <= samples) {
    for (long k = 1; k <= writes; ++k) ks.push_back(k);
    return ks;
  }
  std::mt19937 g(seed);
  for (long i = 0; i < samples; ++i) {
    long lo = 1 + writes * i / samples, hi = writes * (i + 1) / samples;
    ks.push_back(lo + static_cast<long>(g() % static_cast<uint32_t>(hi - lo + 1)));
  }
  return ks;
}

class CrashTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    plat::SetNetWareNewMaxConnections(50);
    plat::SetNetWareDir(dir.path());
    plat::SetOrderingSyncs(false);  // a process death loses nothing written: syncs only cost time here
  }
  void TearDown() override {
    plat::ClearFileFaults();
    plat::SetNetWareDir("");
    plat::SetOrderingSyncs(true);
  }
  ScratchDir dir;
};

TEST_P(CrashTest, EveryCrashPointLeavesTheBlockAsBeforeOrAfterItsSession) {
  const Plan p{GetParam(), Full() ? 400 : 200, 120, 4, GetParam() ? 7u : 3u};
  // The counting run.
  std::vector<long> ends;
  {
    fs::create_directory("count");
    fs::current_path("count");
    int rc = RunWorkload(p, 0, &ends);
    fs::current_path(dir.path());
    ASSERT_EQ(rc, 0);
  }
  ASSERT_EQ(ends.size(), static_cast<std::size_t>(p.sessions));
  const long writes = ends.back();
  ASSERT_GT(writes, 1000) << "a workload of real size";
  const auto sessions = Sessions(p.seed, p.sessions, p.pool, p.maxOps);
  std::vector<Model> models(1);  // models[j]: after j sessions
  for (const auto& s : sessions) {
    models.push_back(models.back());
    ApplyToModel(models.back(), s);
  }

  const std::vector<long> ks = CrashPoints(writes, 500, p.seed);
  const unsigned parallel = std::max(2u, std::min(12u, std::thread::hardware_concurrency()));
  std::vector<std::pair<pid_t, long>> running;
  long refused = 0, clean = 0;
  std::vector<std::string> violations;
  auto reap = [&](std::size_t keep) {
    while (running.size() > keep) {
      int st = 0;
      pid_t pid = ::waitpid(-1, &st, 0);
      auto it = std::find_if(running.begin(), running.end(), [pid](auto& r) { return r.first == pid; });
      if (it == running.end()) continue;
      long k = it->second;
      running.erase(it);
      int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      if (code == 0)
        ++clean;
      else if (code == 2)
        ++refused;
      else {
        std::ifstream in("k" + std::to_string(k) + "/VERDICT");
        std::string note((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        violations.push_back("write " + std::to_string(k) + ": " +
                             (note.empty() ? "exit " + std::to_string(code) : note));
      }
      std::error_code ec;
      if (code == 0 || code == 2) fs::remove_all("k" + std::to_string(k), ec);
    }
  };
  for (long k : ks) {
    reap(parallel - 1);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      // The worker: a child dies before write k, then the block is judged.
      std::string sub = "k" + std::to_string(k);
      if (::mkdir(sub.c_str(), 0700) != 0 || ::chdir(sub.c_str()) != 0) ::_exit(9);
      int died = InChild([&] { return RunWorkload(p, k, nullptr); });
      if (died != 0) {
        std::ofstream("VERDICT") << "the dying run ended with " << died << "\n";
        ::_exit(1);
      }
      std::size_t j = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), k - 1) - ends.begin());
      bool wasRefused = false;
      int v = Verify(p, models[j], models[std::min(j + 1, models.size() - 1)], &wasRefused);
      ::_exit(v != 0 ? 1 : (wasRefused ? 2 : 0));
    }
    ASSERT_GT(pid, 0);
    running.emplace_back(pid, k);
  }
  reap(0);
  for (const std::string& v : violations) ADD_FAILURE() << v;
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations of " << ks.size();
  EXPECT_EQ(refused, 0) << "a session that died before its commit is undone, not left refused";
  EXPECT_EQ(clean, static_cast<long>(ks.size()));
  std::printf("%s: %ld writes, %zu crash points: %ld refused with 10010, %ld clean, %zu violations\n",
              p.network ? "networked" : "single-user", writes, ks.size(), refused, clean, violations.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Networked" : "SingleUser"; });

// ---- A writer dies while another station keeps running ----

class KilledWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    plat::SetNetWareNewMaxConnections(50);
    plat::SetNetWareDir(dir.path());
    plat::SetOrderingSyncs(false);
    plat::HeapReset();
    // The pristine block: 150 names, kept aside in "base".
    Station s;
    ASSERT_TRUE(s.Start(true, kBuffers));
    ASSERT_TRUE(s.Make("DB", DbKeys()));
    ASSERT_TRUE(s.Lock());
    for (int i = 0; i < 150; ++i) {
      std::string name = "B" + std::to_string(1000 + i * 7 % 150);
      Rec r{i % 3 ? "X" : "YY", "base"};
      ASSERT_TRUE(s.Add(name, r));
      base[name] = r;
    }
    ASSERT_TRUE(s.Unlock());
    ASSERT_TRUE(s.Close());
    s.End();
    fs::create_directory("base");
    for (const char* f : {"DB.DAT", "DB.IX", "DB.DIA"}) fs::copy_file(f, std::string("base/") + f);
    // The writer's session: 60 adds and 40 removals, enough for evictions.
    after = base;
    int i = 0;
    for (auto it = base.begin(); it != base.end() && i < 40; ++it, ++i) {
      session.push_back({false, it->first, {}});
      after.erase(it->first);
    }
    for (int n = 0; n < 60; ++n) {
      Op o{true, "W" + std::to_string(500 + n * 13 % 60), {"ZZ", "writer"}};
      session.push_back(o);
      after[o.name] = o.rec;
    }
  }
  void TearDown() override {
    plat::ClearFileFaults();
    plat::SetNetWareDir("");
    plat::SetOrderingSyncs(true);
  }
  void Restore() {
    for (const char* f : {"DB.DAT", "DB.IX", "DB.DIA"})
      fs::copy_file(std::string("base/") + f, f, fs::copy_options::overwrite_existing);
  }
  // The writer's session in this process; k > 0: die before write k. With
  // `signal` set, it writes a byte to the fd half-way and waits to be killed.
  int Writer(long k, int signal = -1) {
    plat::HeapReset();
    Station w;
    if (!w.Start(true, kBuffers) || !w.Open("DB")) return 20;
    while (!w.Lock()) {
      if (w.e.LastError != err::kChangeLock) return 21;
      std::this_thread::yield();
    }
    if (k > 0)
      ArmDeath(k);
    else
      plat::ResetFileCounters();
    std::size_t i = 0;
    for (const Op& o : session) {
      bool ok = o.add ? w.Add(o.name, o.rec) : w.Remove(o.name);
      if (Died(k)) ::_exit(0);
      if (!ok) return 22;
      if (signal >= 0 && ++i == session.size() / 2) {
        char c = 'x';
        if (::write(signal, &c, 1) != 1) return 23;
        for (;;) ::pause();
      }
    }
    bool ok = w.Unlock();
    if (Died(k)) ::_exit(0);
    if (!ok) return 24;
    return static_cast<int>(std::min<long>(plat::FileCallCount(plat::FileOp::Write), 250));
  }
  // The station that kept running: lock after the writer's death.
  // "refused", "before", "after", or what went wrong.
  std::string Survivor(Station& s) {
    bool locked = false;
    for (int tries = 0; tries < 1000 && !(locked = s.Lock()); ++tries) {
      if (s.e.LastError != err::kChangeLock) break;
      std::this_thread::yield();
    }
    if (!locked) return s.e.LastError == err::kDamaged ? "refused" : "lock gave " + std::to_string(s.e.LastError);
    Model m;
    std::string note;
    if (!s.Content(m, note)) return "content: " + note;
    if (!s.Unlock()) return "unlock gave " + std::to_string(s.e.LastError);
    if (!s.Close()) return "close gave " + std::to_string(s.e.LastError);
    std::string report;
    if (isamcheck::CheckFileBlock("DB", report) != isamcheck::kSound) return "isamcheck: " + report;
    if (m == base) return "before";
    if (m == after) return "after";
    return "content is neither model: " + Describe(m);
  }
  // The survivor: opened before the writer starts, its cache warm.
  bool Warm(Station& s) {
    Model m;
    std::string note;
    return s.Start(true, kBuffers) && s.Open("DB") && s.Content(m, note) && m == base;
  }
  ScratchDir dir;
  Model base, after;
  std::vector<Op> session;
};

TEST_F(KilledWriterTest, NextLockElsewhereNeverGoesOnSilently) {
  // How many writes the whole session makes.
  Restore();
  const int writes = InChild([&] { return Writer(0); });
  ASSERT_GT(writes, 10);
  ASSERT_LT(writes, 250);
  int refused = 0, before = 0, afterCount = 0;
  for (long k = 1; k <= writes; ++k) {
    Restore();
    plat::HeapReset();
    Station s;
    ASSERT_TRUE(Warm(s)) << "k " << k;
    ASSERT_EQ(InChild([&] { return Writer(k); }), 0) << "k " << k;
    std::string what = Survivor(s);
    if (what == "refused")
      ++refused;
    else if (what == "before")
      ++before;
    else if (what == "after")
      ++afterCount;
    else
      ADD_FAILURE() << "writer died before write " << k << " of " << writes << ": " << what;
    s.End();
  }
  // Every death before the commit (the broadcast over the undo log, the
  // session's last write but the cut of the dialog file) is undone.
  EXPECT_EQ(refused, 0);
  EXPECT_GE(before, writes - 2);
  EXPECT_LE(afterCount, 1);
  EXPECT_EQ(before + afterCount, writes);
}

TEST_F(KilledWriterTest, WriterKilledBySignalInMidChange) {
  Restore();
  plat::HeapReset();
  Station s;
  ASSERT_TRUE(Warm(s));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::_exit(Writer(0, fds[1]));
  }
  ASSERT_GT(pid, 0);
  ::close(fds[1]);
  char c = 0;
  ssize_t got = ::read(fds[0], &c, 1);
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_EQ(got, 1) << "the writer reached the middle of its session";
  ASSERT_TRUE(WIFSIGNALED(st));
  // The survivor's next lock replays the writer's undo log: the block is
  // as before the writer's session, sound, and usable.
  EXPECT_EQ(Survivor(s), "before");
}

// The same death met by a read rather than a lock: the read undoes the
// session too and finds what was there before it.
TEST_F(KilledWriterTest, AReadAfterAWriterDiedFindsTheBlockAsBefore) {
  Restore();
  plat::HeapReset();
  Station s;
  ASSERT_TRUE(Warm(s));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::_exit(Writer(0, fds[1]));
  }
  ASSERT_GT(pid, 0);
  ::close(fds[1]);
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  int32_t n = 0;
  EXPECT_TRUE(FindNetKey(s.e, s.fb, 1, &n, PStr("B1000"))) << s.e.LastError;
  EXPECT_FALSE(FindNetKey(s.e, s.fb, 1, &n, PStr("W500")));
  Model m;
  std::string note;
  ASSERT_TRUE(s.Content(m, note)) << note;
  EXPECT_TRUE(m == base);
}

}  // namespace
