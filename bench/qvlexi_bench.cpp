// The lexicon sorter on a generated document of one million lines, with a
// fixed-column key and with a separated-field key, at the default settings
// (640 KB heap, 2048 expanded-memory pages), beside `LC_ALL=C sort` with the
// equivalent -k/-t options on the same lines, in one run. Each benchmark runs
// once and reports the wall time of both and the ratio qvlexi / sort; for
// context also sort held to qvlexi's memory (heap + expanded memory, 33 MB)
// and one thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lists/qvlexi.h"
#include "platform/memory.h"
#include "platform/runner.h"

namespace {

constexpr int kLines = 1000000;

std::string g_dir;

// Words of mixed case, so that the collation's case folding matters.
const char* const kWords[] = {"apple",  "Banana", "cherry", "Date",   "elder", "Fig",    "grape", "Hazel",
                              "iris",   "Juniper", "kiwi",  "Lemon",  "mango", "Nutmeg", "olive", "Pear",
                              "quince", "Rowan",  "sage",   "Thyme",  "umber", "Vetch",  "wheat", "Yarrow"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// The document (five header records, the lines, the end record) and the same
// lines as plain text for sort: "1001" + "50"-style line headers, then
// "word,word,number,filler".
void MakeInputs() {
  std::FILE* doc = std::fopen((g_dir + "/BIG.QVR").c_str(), "wb");
  std::FILE* txt = std::fopen((g_dir + "/lines.txt").c_str(), "wb");
  if (!doc || !txt) {
    std::perror(g_dir.c_str());
    std::exit(1);
  }
  std::string r1(126, '0');
  r1.replace(0, 16, "4249472020202020");
  r1.replace(24, 2, "01");
  std::string r2(126, '\x22'), r3(126, ' '), r4(126, ' '), r5 = "5135" + std::string(122, '0');
  for (const std::string* r : {&r1, &r2, &r3, &r4, &r5}) std::fprintf(doc, "%s\r\n", r->c_str());
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFFFF; };
  std::string line;
  for (int i = 0; i < kLines; ++i) {
    line = "100150";
    line += kWords[next() % kWordCount];
    line += kWords[next() % kWordCount];
    line += ',';
    line += kWords[next() % kWordCount];
    line += kWords[next() % kWordCount];
    line += ',';
    line += std::to_string(next() % 100000);
    line += ",the quick brown fox jumps";
    std::fprintf(doc, "%s\r\n", line.c_str());
    std::fprintf(txt, "%s\n", line.c_str());
  }
  std::fprintf(doc, "\r\n");
  std::fclose(doc);
  std::fclose(txt);
  std::FILE* f = std::fopen((g_dir + "/inp.lst").c_str(), "wb");
  std::fprintf(f, "BIG.QVR\r\n");
  std::fclose(f);
  f = std::fopen((g_dir + "/FIXED.SKF").c_str(), "wb");
  std::fprintf(f, "\r\nAU-1-12\r\n");
  std::fclose(f);
  f = std::fopen((g_dir + "/FIELD.SKF").c_str(), "wb");
  std::fprintf(f, ",\r\nAU-2-0\r\n");
  std::fclose(f);
}

// User + system seconds of this process or of its finished children: the
// figure that load on a shared machine disturbs least.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// keyFile: the sort-key file; sortKey: the same key for sort (the text starts
// at character 7 of a line; -f folds case as the collation table does).
void Compare(benchmark::State& state, const char* keyFile, const char* sortKey) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds(RUSAGE_SELF);
    int code;
    {
      plat::ConsoleCapture quiet;  // the names, sizes and progress characters
      code = plat::RunProgram(QvlexiMain, {"inp.lst", "LEX.QVR", keyFile});
    }
    double lexi = Seconds(t0);
    const double lexiCpu = CpuSeconds(RUSAGE_SELF) - c0;
    if (code != 0) state.SkipWithError("qvlexi failed");

    double cpu = 0;  // of the last sort
    auto timeSort = [&](const std::string& options) {
      std::string cmd = "LC_ALL=C sort " + options + " " + sortKey + " -o sorted.txt lines.txt";
      auto s0 = std::chrono::steady_clock::now();
      const double k0 = CpuSeconds(RUSAGE_CHILDREN);
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("sort failed");
      cpu = CpuSeconds(RUSAGE_CHILDREN) - k0;
      return Seconds(s0);
    };
    double gnu = timeSort("");
    const double gnuCpu = cpu;
    double held = timeSort("-S 33M --parallel=1");

    state.SetIterationTime(lexi);
    state.counters["qvlexi_s"] = lexi;
    state.counters["sort_s"] = gnu;
    state.counters["qvlexi_cpu_s"] = lexiCpu;
    state.counters["sort_cpu_s"] = gnuCpu;
    state.counters["ratio"] = lexi / gnu;
    state.counters["sort_33M_1thread_s"] = held;
    state.counters["ratio_33M_1thread"] = lexi / held;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];  // the machine is shared
  }
}

}  // namespace

int main(int argc, char** argv) {
  char t[] = "/tmp/qvlexibenchXXXXXX";
  if (!mkdtemp(t)) return 1;
  g_dir = t;
  MakeInputs();
  if (chdir(g_dir.c_str()) != 0) return 1;
  plat::SetHeapSize(655360);
  plat::SetEmsPages(2048);

  benchmark::RegisterBenchmark("qvlexi/1M lines/fixed columns AU-1-12 vs sort -f -k1.7,1.18",
                               [](benchmark::State& s) { Compare(s, "FIXED.SKF", "-f -k1.7,1.18"); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("qvlexi/1M lines/separated field AU-2-0 vs sort -f -t, -k2,2",
                               [](benchmark::State& s) { Compare(s, "FIELD.SKF", "-f -t, -k2,2"); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
