// Read throughput of the document line reader: a generated document of about
// 100 MB (one million line records, a third of them with an attribute line)
// read through InitQV and ReadQV, beside `wc -l` on the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docformat/qvl.h"
#include "platform/files.h"
#include "platform/runner.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kTextLen = 73;  // characters of a line record, header included

std::string g_dir;
long long g_bytes = 0;
long g_linesRead = 0;
// Every timed run: wall-clock seconds, and CPU seconds (the reader's own, or
// wc's user + system time), which a busy machine disturbs less.
std::vector<double> g_readSec, g_wcSec, g_readCpu, g_wcCpu;

// This clock counts the CPU time of all threads of the process, and only differences between two
// readings are used.
double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// RUSAGE_CHILDREN covers children that have ended and been waited for. std::system waits, so the
// difference around a call is the cost of the shell and the wc it ran.
double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto sec = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// The vector is a copy, so sorting leaves the caller's order alone. With an even count the upper
// of the two middle values is taken: {1, 2, 3, 4} gives 3. An empty vector is not allowed.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The document: five header records, then text lines (every third with its
// attribute line, every 50th a page end, every 400th a margin text), then the
// empty end record.
void MakeDocument(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string r1;
  for (int i = 0; i < 63; ++i) r1 += "00";
  // Each replacement puts in as many characters as it takes out, so the record stays at 63 * 2 =
  // 126 characters, the length of the other four.
  r1.replace(0, 16, "424947444F432020");
  r1.replace(24, 2, "01");
  r1.replace(32, 4, "4800");
  r1.replace(56, 2, "2E");
  r1.replace(110, 4, "0100");
  std::string r2(126, '\x22'), r3(126, ' '), r4(126, ' '), r5 = "5135";
  while (r5.size() < 126) r5 += "00";
  for (const std::string* r : {&r1, &r2, &r3, &r4, &r5}) std::fprintf(f, "%s\r\n", r->c_str());
  const char* words = "the quick brown fox jumps over the lazy dog while the index grows ";
  std::size_t wl = std::strlen(words);
  std::string line, atr;
  for (int i = 0; i < kRecords; ++i) {
    // The rarer case is tested first: i = 399 also leaves 49 when divided by 50 and has to become
    // '2', not '5'.
    char type = (i % 400 == 399) ? '2' : (i % 50 == 49) ? '5' : '1';
    // Six header characters come first, five more in a '2' line, then filler up to 72; the last
    // character makes 73. The filler starts at a different place as i changes.
    line.assign(1, type);
    line.push_back((i % 7 == 0) ? '1' : '0');
    line.append("0148");
    if (type == '2') line.append("AH1C#");
    while (line.size() < static_cast<std::size_t>(kTextLen - 1)) line += words[(i + line.size()) % wl];
    line += (i % 7 == 0) ? '\x03' : ' ';
    // The attribute line goes out before its text line, with the same length and the same first
    // six characters, except that the type becomes '0'.
    if (i % 3 == 0) {
      atr.assign(line.size(), '\0');
      std::memcpy(atr.data(), line.data(), 6);
      atr[0] = '0';
      for (std::size_t k = 6; k < atr.size(); k += 5) atr[k] = '\x01';
      // i is a multiple of 3 here, so i % 21 == 0 means the same as i % 7 == 0: this mark goes
      // with the text lines that end in '\x03'. The loop above stops at position 71 and never sets
      // this last one, 72.
      atr.back() = (i % 21 == 0) ? '\x04' : '\0';
      // The line holds zero bytes, at which fputs would stop, so it is written by length.
      std::fwrite(atr.data(), 1, atr.size(), f);
      std::fputs("\r\n", f);
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputs("\r\n", f);
  }
  std::fputs("\r\n", f);
  g_bytes = std::ftell(f);
  std::fclose(f);
}

// The file names have no directory, so the process must already be in g_dir, where main goes
// before it makes the document.
int ReadAllMain(const plat::Args&) {
  QvLInit();
  QVLine line;
  plat::TextFile hdr;
  plat::Rewrite(hdr, "hdr.qvr");
  plat::Reset(QvL.qvf, "big.qvr");
  InitQV(line, hdr, "hdr.qvr");
  bool eof = false;
  long n = 0;
  for (;;) {
    ReadQV(line, eof);
    // The end record is not counted. An attribute line is not expected to count on its own either,
    // since BM_ReadQV requires n to equal kRecords.
    if (eof) break;
    ++n;
  }
  // Marks the last line as used, so that the reading cannot be optimised away.
  benchmark::DoNotOptimize(line.page);
  plat::Close(QvL.qvf);
  plat::Close(hdr);
  g_linesRead = n;
  return 0;
}

void BM_ReadQV(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ProcessCpu();
    int rc = plat::RunProgram(ReadAllMain, {});
    g_readCpu.push_back(ProcessCpu() - c0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0 || g_linesRead != kRecords) state.SkipWithError("the reader did not return every record");
    g_readSec.push_back(s);
  }
  // The file size times the number of iterations lets the library print a rate beside the time.
  state.SetBytesProcessed(state.iterations() * g_bytes);
  state.counters["records"] = static_cast<double>(g_linesRead);
}

void BM_WcL(benchmark::State& state) {
  std::string cmd = "wc -l < '" + g_dir + "/big.qvr' > /dev/null";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ChildrenCpu();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("wc -l failed");
    g_wcCpu.push_back(ChildrenCpu() - c0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_wcSec.push_back(s);
  }
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

// Real time is needed because the work of wc happens in a child process. MinTime repeats the runs,
// and those the library makes to settle the iteration count also go into the vectors for the
// medians.
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadQV)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qvl_bench_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = tmpl;
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(g_dir.c_str()) != 0) return 1;
  MakeDocument(g_dir + "/big.qvr");
  std::printf("document: %lld bytes, %d line records\n", g_bytes, kRecords);
  // Reading the file once brings it into the system's file cache, so the first benchmark does not
  // pay for the disk alone.
  std::string warm = "cat '" + g_dir + "/big.qvr' > /dev/null";
  if (std::system(warm.c_str()) != 0) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // A filter option can leave one benchmark out, and Median needs at least one value.
  if (!g_readSec.empty() && !g_wcSec.empty()) {
    double mb = static_cast<double>(g_bytes) / 1e6;
    double r = mb / Median(g_readSec), w = mb / Median(g_wcSec);
    double rc = mb / Median(g_readCpu), wc = mb / Median(g_wcCpu);
    std::printf("median wall clock: InitQV/ReadQV %.0f MB/s, wc -l %.0f MB/s: %.0f%% of wc -l\n", r, w, 100.0 * r / w);
    std::printf("median CPU time:   InitQV/ReadQV %.0f MB/s, wc -l %.0f MB/s: %.0f%% of wc -l\n", rc, wc,
                100.0 * rc / wc);
    std::printf("goal: at least 50%% of wc -l\n");
  }
  // rmdir removes only an empty directory, so both files go first.
  std::remove((g_dir + "/big.qvr").c_str());
  std::remove((g_dir + "/hdr.qvr").c_str());
  if (chdir(old) != 0) return 1;
  rmdir(g_dir.c_str());
  return 0;
}
