// The sort engine on 1 million and 4 million records of 100 bytes with random
// 10-byte keys: through Sort at the default settings (640 KB heap, 2048
// expanded-memory pages) and with no expanded memory, beside `LC_ALL=C sort`
// on the same records as lines with the same key and -S set to the engine's
// memory (heap plus expanded memory), and beside std::sort of the records in
// memory, in one run. Every benchmark runs once; the table at the end gives the
// wall times and the ratios.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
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

#include "platform/memory.h"
#include "sortengine/sort.h"

namespace {

constexpr int kRecLen = 100;
constexpr int kKeyLen = 10;
// 640 * 1024 bytes.
constexpr int64_t kHeap = 655360;
constexpr int kEmsPages = 2048;

std::string g_dir;
// The keys are spelled like the benchmark names, for example
// "GnuSort/records:1000000/ems:1/onethread:0". PrintTable puts the same strings together again, so
// a change of spelling has to be made in both places.
std::map<std::string, double> g_seconds;  // wall time of each benchmark
std::map<std::string, double> g_cpu;      // user + system time of each benchmark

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

void EngineSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool ems = state.range(1) != 0;
  MakeInput(n);
  for (auto _ : state) {
    // Both sizes are set before ResetMemory and SortEngineInit, so each run starts from memory of
    // the size it asks for, whatever the run before left.
    plat::SetHeapSize(kHeap);
    plat::SetEmsPages(ems ? kEmsPages : 0);
    plat::ResetMemory();
    sortengine::SortEngineInit();
    g_io = Io{};
    g_io.in = std::fopen(InputName(n).c_str(), "rb");
    g_io.out = std::fopen((g_dir + "/engine.out").c_str(), "wb");
    std::setvbuf(g_io.in, nullptr, _IOFBF, 1 << 16);
    std::setvbuf(g_io.out, nullptr, _IOFBF, 1 << 16);
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds(RUSAGE_SELF);
    uint8_t r = sortengine::Sort(n, kRecLen, "", FeedIn, KeyLess, WriteOut);
    // Closing the output writes what is left in its buffer, so it belongs to the timed span. The
    // input has nothing to write and is closed afterwards.
    std::fclose(g_io.out);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(RUSAGE_SELF) - c0;
    std::fclose(g_io.in);
    // The return code, the number of records and their order are checked before any time is
    // stored, so a failed run leaves no entry for the table.
    if (r != 0 || g_io.returned != n || !g_io.ordered) {
      state.SkipWithError("the engine's output is wrong");
      return;
    }
    state.SetIterationTime(s);
    g_seconds["EngineSort/records:" + std::to_string(n) + "/ems:" + std::to_string(ems)] = s;
    g_cpu["EngineSort/records:" + std::to_string(n) + "/ems:" + std::to_string(ems)] = cpu;
  }
}

void GnuSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool ems = state.range(1) != 0;
  const bool oneThread = state.range(2) != 0;
  MakeInput(n);
  // The product is formed in 64 bits. With the 32M that the table names for 2048 pages, the sum is
  // 33,554,432 + 655,360 = 34,209,792 bytes.
  const int64_t memory = kHeap + (ems ? int64_t{kEmsPages} * plat::kEmsPageSize : 0);
  // -s turns off sort's final comparison of whole lines, so that it too decides by the 10 key
  // characters alone. The b after the size means bytes, where a bare number would mean KiB, and -T
  // puts the temporary files in g_dir.
  std::string cmd = "LC_ALL=C sort -s -k1.1,1.10 -S " + std::to_string(memory) + "b" +
                    (oneThread ? " --parallel=1" : "") + " -T " + g_dir + " -o " + g_dir + "/gnu.out " +
                    InputName(n);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds(RUSAGE_CHILDREN);
    int rc = std::system(cmd.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
    if (rc != 0) {
      state.SkipWithError("sort failed");
      return;
    }
    state.SetIterationTime(s);
    const std::string key = "GnuSort/records:" + std::to_string(n) + "/ems:" + std::to_string(ems) +
                            "/onethread:" + std::to_string(oneThread);
    g_seconds[key] = s;
    g_cpu[key] = cpu;
  }
}

// A plain array cannot be assigned, and std::sort moves its elements. The struct holds nothing but
// the 100 bytes, so one fread can fill the whole vector.
struct Rec {
  char b[kRecLen];
};

void StdSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeInput(n);
  std::vector<Rec> recs(static_cast<std::size_t>(n));
  std::FILE* f = std::fopen(InputName(n).c_str(), "rb");
  if (!f || std::fread(recs.data(), kRecLen, recs.size(), f) != recs.size()) std::exit(1);
  std::fclose(f);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return KeyLess(a.b, b.b); });
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    g_seconds["StdSort/records:" + std::to_string(n)] = s;
    // Puts the records out of order again, outside the timed span, so that a further iteration
    // would not start from sorted data.
    std::shuffle(recs.begin(), recs.end(), std::mt19937(1));
  }
}

// The order of the values is the order in which state.range reads them: records, ems, onethread.
// Without threads this makes 2 * 2 = 4 runs, with them 8.
void Args(benchmark::internal::Benchmark* b, bool threads) {
  for (int n : {1000000, 4000000})
    for (int ems : {1, 0}) {
      if (threads) {
        b->Args({n, ems, 0});
        b->Args({n, ems, 1});
      } else {
        b->Args({n, ems});
      }
    }
}

BENCHMARK(EngineSort)
    ->Apply([](auto* b) { Args(b, false); })
    ->ArgNames({"records", "ems"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GnuSort)
    ->Apply([](auto* b) { Args(b, true); })
    ->ArgNames({"records", "ems", "onethread"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StdSort)->Arg(1000000)->Arg(4000000)->ArgName("records")->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Returns 0 for a benchmark that did not run or failed, which PrintTable takes as no figure.
double T(const std::string& name, const std::map<std::string, double>& m = g_seconds) {
  auto it = m.find(name);
  return it == m.end() ? 0 : it->second;
}

void PrintTable() {
  std::printf("\n%-9s %-13s %9s %9s %9s %9s %8s %8s %9s %9s %9s\n", "records", "memory", "engine s", "sort s",
              "sort1 s", "std s", "eng/sort", "eng/sort1", "eng cpu", "sort cpu", "sort1 cpu");
  for (int n : {1000000, 4000000})
    for (int ems : {1, 0}) {
      std::string r = "/records:" + std::to_string(n) + "/ems:" + std::to_string(ems);
      double e = T("EngineSort" + r), g = T("GnuSort" + r + "/onethread:0"), g1 = T("GnuSort" + r + "/onethread:1");
      // std::sort has no memory setting, so its one figure for a size appears in both lines of
      // that size.
      double st = T("StdSort/records:" + std::to_string(n));
      // Without an engine time the line is left out. A missing sort time prints as 0, and its
      // ratio is set to 0 instead of dividing by it.
      if (e == 0) continue;
      std::printf("%-9d %-13s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %9.2f %9.2f %9.2f\n", n,
                  ems ? "640K+32M EMS" : "640K", e, g, g1, st, g > 0 ? e / g : 0, g1 > 0 ? e / g1 : 0,
                  T("EngineSort" + r, g_cpu), T("GnuSort" + r + "/onethread:0", g_cpu),
                  T("GnuSort" + r + "/onethread:1", g_cpu));
    }
  std::printf("sort: LC_ALL=C sort -s -k1.1,1.10 -S <memory>b (sort1: --parallel=1); std: std::sort in memory;\n"
              "cpu: user + system seconds (the engine's own, with its input and output through stdio)\n");
  // getloadavg returns the number of values it could supply, so the line is printed only when all
  // three are there.
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qvsortbenchXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(g_dir);  // the engine's work files go here
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  // The working directory is restored first, so that the process is no longer inside the directory
  // being removed.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(g_dir);
  return 0;
}
