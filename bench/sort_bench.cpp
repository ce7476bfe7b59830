// The sort engine on 1, 4 and 16 million records of 100 bytes with random
// 10-byte keys: through Sort at the default settings (640 KB heap, 2048
// expanded-memory pages) and with no expanded memory, beside `LC_ALL=C sort`
// on the same records as lines with the same key and -S set to the engine's
// memory (heap plus expanded memory; its default threads, and for context one
// thread), in one run. The machine may be shared and its memory gets slower to
// take the longer it lay free, so the contenders run in turns within a round,
// the order of the turns reversed from one round to the next, and the table
// gives the median of the rounds with the load average beside each figure.
//   sort_bench [--rounds=N] [--sizes=1000000,4000000,16000000] [--one-thread] [--only=TEXT]
// (--only: just the contenders whose name holds TEXT, for a profile of one.)
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "sortengine/sort.h"

namespace {

constexpr int kRecLen = 100;
constexpr int kKeyLen = 10;
// 640 * 1024 bytes.
constexpr int64_t kHeap = 655360;
constexpr int kEmsPages = 2048;

std::string g_dir;

// User + system seconds of this process (who = RUSAGE_SELF) or of its
// finished children (RUSAGE_CHILDREN): the figure that load on a shared
// machine disturbs least.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::string InputName(int n) { return g_dir + "/in" + std::to_string(n) + ".txt"; }

// Records are lines: 10 key characters, 89 more, LF; letters and digits only,
// so the whole line is one field for sort.
void MakeInput(int n) {
  // The file is made once for each size and then shared by the engine, sort and std::sort, so all
  // three work on the same records.
  if (std::filesystem::exists(InputName(n))) return;
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937_64 rng(static_cast<uint64_t>(n));
  std::FILE* f = std::fopen(InputName(n).c_str(), "wb");
  if (!f) std::exit(1);
  char rec[kRecLen];
  for (int i = 0; i < n; ++i) {
    uint64_t bits = 0;
    for (int k = 0; k < kRecLen - 1; ++k) {
      // One 64-bit draw serves ten characters: 62^10 is about 8.4 * 10^17 and 2^64 about 1.8 *
      // 10^19, so ten divisions by 62 do not use it up. The 99 characters take ten draws, the last
      // serving nine.
      if (k % 10 == 0) bits = rng();
      rec[k] = kChars[bits % 62];
      bits /= 62;
    }
    rec[kRecLen - 1] = '\n';
    std::fwrite(rec, 1, kRecLen, f);
  }
  std::fclose(f);
}

// Sort calls FeedIn and WriteOut without arguments, so the files and the findings pass through
// this one object, which EngineSort resets before each run.
struct Io {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  long returned = 0;
  bool ordered = true;
  char last[kRecLen] = {};
} g_io;

// Compares the 10 key bytes only, as unsigned values, which is also the order of sort under
// LC_ALL=C. For equal keys neither record is less.
bool KeyLess(const void* a, const void* b) { return std::memcmp(a, b, kKeyLen) < 0; }

// Runs as the input step of Sort and hands over one record at a time. It stops at the end of the
// file or as soon as SortRelease refuses a record.
void FeedIn() {
  char rec[kRecLen];
  while (std::fread(rec, 1, kRecLen, g_io.in) == kRecLen)
    if (!sortengine::SortRelease(rec)) break;
}

void WriteOut() {
  char rec[kRecLen];
  while (sortengine::SortReturn(rec)) {
    // Each record is compared with the one before it, and the first has none. Equal keys are in
    // order; only a falling key clears the flag.
    if (g_io.returned > 0 && std::memcmp(g_io.last, rec, kKeyLen) > 0) g_io.ordered = false;
    // The next SortReturn overwrites rec, so the record is kept in a copy.
    std::memcpy(g_io.last, rec, kRecLen);
    ++g_io.returned;
    std::fwrite(rec, 1, kRecLen, g_io.out);
  }
}

// One contender's wall and user + system seconds.
struct Timing {
  double wall = 0, cpu = 0;
};

Timing EngineSort(int n, bool ems) {
  plat::SetHeapSize(kHeap);
  plat::SetEmsPages(ems ? kEmsPages : 0);
  plat::ResetMemory();
  sortengine::SortEngineInit();
  g_io = Io{};
  g_io.in = std::fopen(InputName(n).c_str(), "rb");
  g_io.out = std::fopen((g_dir + "/engine.out").c_str(), "wb");
  if (!g_io.in || !g_io.out) std::exit(1);
  std::setvbuf(g_io.in, nullptr, _IOFBF, 1 << 16);
  std::setvbuf(g_io.out, nullptr, _IOFBF, 1 << 16);
  auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds(RUSAGE_SELF);
  uint8_t r = sortengine::Sort(n, kRecLen, "", FeedIn, KeyLess, WriteOut);
  std::fclose(g_io.out);
  Timing t{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), CpuSeconds(RUSAGE_SELF) - c0};
  std::fclose(g_io.in);
  if (r != 0 || g_io.returned != n || !g_io.ordered) {
    std::fprintf(stderr, "the engine's output is wrong (result %d, %ld records)\n", r, g_io.returned);
    std::exit(1);
  }
  std::filesystem::remove(g_dir + "/engine.out");
  return t;
}

Timing GnuSort(int n, bool ems, bool oneThread) {
  const int64_t memory = kHeap + (ems ? int64_t{kEmsPages} * plat::kEmsPageSize : 0);
  std::string cmd = "LC_ALL=C sort -s -k1.1,1.10 -S " + std::to_string(memory) + "b" +
                    (oneThread ? " --parallel=1" : "") + " -T " + g_dir + " -o " + g_dir + "/gnu.out " + InputName(n);
  auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds(RUSAGE_CHILDREN);
  int rc = std::system(cmd.c_str());
  Timing t{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
           CpuSeconds(RUSAGE_CHILDREN) - c0};
  if (rc != 0) {
    std::fprintf(stderr, "sort failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  std::filesystem::remove(g_dir + "/gnu.out");
  return t;
}

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Series {
  std::vector<double> wall, cpu, load;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  bool oneThread = false;
  std::string only;
  std::vector<int> sizes = {1000000, 4000000, 16000000};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      std::stringstream ss(a.substr(8));
      for (std::string t; std::getline(ss, t, ',');) sizes.push_back(std::atoi(t.c_str()));
    } else if (a.rfind("--only=", 0) == 0) {
      only = a.substr(7);
    } else if (a == "--one-thread") {
      oneThread = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds=N] [--sizes=n,n,...] [--one-thread] [--only=TEXT]\n", argv[0]);
      return 2;
    }
  }
  char tmpl[] = "/tmp/qvsortbenchXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(g_dir);  // the engine's work files go here

  // Contenders of one size, in the order of a round.
  struct Contender {
    std::string name;
    std::function<Timing(int)> run;
  };
  std::vector<Contender> cs = {
      {"engine 640K+32M", [](int n) { return EngineSort(n, true); }},
      {"sort -S 33.5M", [](int n) { return GnuSort(n, true, false); }},
      {"engine 640K", [](int n) { return EngineSort(n, false); }},
      {"sort -S 640K", [](int n) { return GnuSort(n, false, false); }},
  };
  if (oneThread) {
    cs.push_back({"sort -S 33.5M 1 thread", [](int n) { return GnuSort(n, true, true); }});
    cs.push_back({"sort -S 640K 1 thread", [](int n) { return GnuSort(n, false, true); }});
  }
  if (!only.empty()) std::erase_if(cs, [&](const Contender& c) { return c.name.find(only) == std::string::npos; });
  std::printf(
      "sort: LC_ALL=C sort -s -k1.1,1.10 -S <memory>b -T <dir> (default threads unless said);\n"
      "engine: Sort at 640 KB heap with and without 2048 expanded-memory pages; %d round(s), median\n",
      rounds);
  for (int n : sizes) {
    MakeInput(n);
    std::map<std::string, Series> res;
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::size_t> order(cs.size());
      for (std::size_t i = 0; i < cs.size(); ++i) order[i] = r % 2 ? cs.size() - 1 - i : i;
      for (std::size_t i : order) {
        Timing t = cs[i].run(n);
        Series& s = res[cs[i].name];
        s.wall.push_back(t.wall);
        s.cpu.push_back(t.cpu);
        s.load.push_back(Load());
        std::printf("  %9d  round %d  %-24s %8.2f s  cpu %7.2f s  load %5.2f\n", n, r + 1, cs[i].name.c_str(), t.wall,
                    t.cpu, s.load.back());
        std::fflush(stdout);
      }
    }
    auto med = [&](const std::string& k) { return Median(res[k].wall); };
    auto load = [&](const std::string& k) { return Median(res[k].load); };
    std::printf(
        "%9d records: engine 640K+32M / sort -S 33.5M = %.2f   engine 640K / sort -S 640K = %.2f   "
        "engine 640K+32M / engine 640K = %.2f   (medians %.2f %.2f %.2f %.2f s; load %.1f)\n",
        n, med("engine 640K+32M") / med("sort -S 33.5M"), med("engine 640K") / med("sort -S 640K"),
        med("engine 640K+32M") / med("engine 640K"), med("engine 640K+32M"), med("sort -S 33.5M"), med("engine 640K"),
        med("sort -S 640K"), load("engine 640K+32M"));
    if (oneThread)
      std::printf(
          "%9d records: engine 640K+32M / sort -S 33.5M 1 thread = %.2f   engine 640K / sort -S 640K 1 "
          "thread = %.2f\n",
          n, med("engine 640K+32M") / med("sort -S 33.5M 1 thread"), med("engine 640K") / med("sort -S 640K 1 thread"));
    std::filesystem::remove(InputName(n));
    std::fflush(stdout);
  }
  std::filesystem::current_path(old);
  std::filesystem::remove_all(g_dir);
  return 0;
}
