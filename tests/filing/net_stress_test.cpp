// Four stations, each a process of its own, run add/delete sessions over
// one pool of names (so they change the same keys), with reads in between,
// and retry what the locks refuse (class 2). Each session's operations go to
// a journal while the change lock is held, so the journal is in commit order.
// At the end the checker passes and the content equals the journal's replay;
// some refusals of the change lock were seen; and it all ends within a fixed
// time (children that do not are killed, and the test fails).
//
// Sizes: a few seconds in CI; QV_STRESS_FULL=1 (make stress) runs longer.
#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "net_test_util.h"

using namespace isam;
using namespace isamtest;
using namespace nettest;

namespace {

constexpr int kStations = 4;
constexpr int kBuffers = 5;

struct Counts {
  long lockRefused = 0;  // 10330
  long readRefused = 0;  // 1036x
  long sessions = 0;
};

// A class-2 refusal is retried after a short pause, until the deadline.
template <class Fn>
bool Retry(Station& s, Fn fn, long* refused, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (fn()) return true;
    if (ErrorClass(s.e) != 2) return false;
    ++*refused;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// One station's run: exit 0, with "stats.<i>" holding its counts.
int StationRun(int index, int sessions, int pool, std::chrono::steady_clock::time_point deadline) {
  plat::HeapReset();
  std::mt19937 g(1000u + static_cast<uint32_t>(index));
  Station s;
  if (!s.Start(true, kBuffers)) return 10;
  Counts c;
  if (!Retry(
          s, [&] { return s.Open("DB"); }, &c.readRefused, deadline))
    return 11;
  int journal = ::open("JOURNAL", O_WRONLY | O_APPEND);
  if (journal < 0) return 12;
  const char* groups[] = {"A", "BB", "CCC"};
  for (int n = 0; n < sessions; ++n) {
    // A read or two outside the lock.
    for (int r = 0; r < 2; ++r) {
      int32_t rec = 0;
      std::string name = "N" + std::to_string(g() % static_cast<uint32_t>(pool));
      bool found = Retry(
          s, [&] { return FindNetKey(s.e, s.fb, 1, &rec, PStr(name)); }, &c.readRefused, deadline);
      if (!found && s.e.LastError != err::kKeyNotFound) return 20;
    }
    if (!Retry(
            s, [&] { return s.Lock(); }, &c.lockRefused, deadline))
      return 21;
    std::ostringstream text;
    int ops = 1 + static_cast<int>(g() % 4);
    for (int i = 0; i < ops; ++i) {
      std::string name = "N" + std::to_string(g() % static_cast<uint32_t>(pool));
      int32_t rec = 0;
      if (FindNetKey(s.e, s.fb, 1, &rec, PStr(name))) {
        if (!s.Remove(name)) return 22;
        text << "D " << name << "\n";
      } else {
        if (s.e.LastError != err::kKeyNotFound) return 23;
        Rec r{groups[g() % 3], "s" + std::to_string(index) + "." + std::to_string(n) + "." + std::to_string(i)};
        if (!s.Add(name, r)) return 24;
        text << "A " << name << " " << r.group << " " << r.payload << "\n";
      }
    }
    // Written while the change lock is held: the journal keeps commit order.
    const std::string t = text.str();
    if (::write(journal, t.data(), t.size()) != static_cast<ssize_t>(t.size())) return 25;
    if (!s.Unlock()) return 26;
    ++c.sessions;
  }
  ::close(journal);
  if (!s.Close()) return 27;
  std::ofstream("stats." + std::to_string(index)) << c.lockRefused << " " << c.readRefused << " " << c.sessions;
  return 0;
}

Model Replay(const std::string& path) {
  Model m;
  std::ifstream in(path);
  std::string kind, name, group, payload;
  while (in >> kind >> name) {
    if (kind == "A") {
      in >> group >> payload;
      m[name] = Rec{group, payload};
    } else {
      m.erase(name);
    }
  }
  return m;
}

TEST(NetStress, FourStationsOverlappingKeys) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  plat::SetNetWareNewMaxConnections(50);
  plat::SetNetWareDir(dir.path());
  plat::SetOrderingSyncs(false);
  plat::HeapReset();
  const int sessions = Full() ? 5000 : 1000;
  const int pool = 150;
  {
    Station s;
    ASSERT_TRUE(s.Start(true, kBuffers));
    ASSERT_TRUE(s.Make("DB", DbKeys()));
    ASSERT_TRUE(s.Close());
  }
  { std::ofstream("JOURNAL"); }
  const auto limit = std::chrono::seconds(Full() ? 600 : 60);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pid_t> kids;
  std::fflush(nullptr);
  for (int i = 0; i < kStations; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(StationRun(i, sessions, pool, deadline));
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  // Wait, within the time limit and a little more.
  std::vector<int> codes(kStations, -1);
  int left = kStations;
  while (left > 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5)) {
    int st = 0;
    pid_t pid = ::waitpid(-1, &st, WNOHANG);
    if (pid <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    for (int i = 0; i < kStations; ++i)
      if (kids[i] == pid) codes[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    --left;
  }
  for (int i = 0; i < kStations; ++i) {
    if (codes[i] == -1) {
      ::kill(kids[i], SIGKILL);
      ::waitpid(kids[i], nullptr, 0);
    }
    EXPECT_EQ(codes[i], 0) << "station " << i << (codes[i] == -1 ? " did not end in time" : "");
  }
  Counts total;
  for (int i = 0; i < kStations; ++i) {
    std::ifstream in("stats." + std::to_string(i));
    Counts c;
    in >> c.lockRefused >> c.readRefused >> c.sessions;
    total.lockRefused += c.lockRefused;
    total.readRefused += c.readRefused;
    total.sessions += c.sessions;
  }
  EXPECT_EQ(total.sessions, long{kStations} * sessions);
  EXPECT_GT(total.lockRefused, 0) << "the stations met each other's change lock";
  std::printf("%ld sessions, %ld change-lock refusals (10330), %ld read refusals\n", total.sessions, total.lockRefused,
              total.readRefused);

  const Model journal = Replay("JOURNAL");
  Station s;
  ASSERT_TRUE(s.Start(true, kBuffers));
  ASSERT_TRUE(s.Open("DB")) << s.e.LastError;
  Model m;
  std::string note;
  ASSERT_TRUE(s.Content(m, note)) << note;
  EXPECT_EQ(m.size(), journal.size());
  EXPECT_TRUE(m == journal) << "the content differs from the journal";
  ASSERT_TRUE(s.Close());
  s.End();
  std::string report;
  EXPECT_EQ(isamcheck::CheckFileBlock("DB", report), isamcheck::kSound) << report;
  plat::SetNetWareDir("");
  plat::SetOrderingSyncs(true);
}

}  // namespace
