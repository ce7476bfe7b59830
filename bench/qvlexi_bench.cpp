// The lexicon sorter on generated documents of one and four million lines,
// with a fixed-column key and with a separated-field key, at the default
// settings (640 KB heap, 2048 expanded-memory pages), beside `LC_ALL=C sort`
// with the equivalent -k/-t options on the same lines held to qvlexi's memory
// (heap + expanded memory, 33 MB) and one thread, and for context sort at its
// defaults, in one run. The contenders run in turns within a round, the order
// reversed from one round to the next; the table gives the medians and the
// ratios qvlexi / sort with the load average.
//   qvlexi_bench [--rounds=N] [--lines=1000000,4000000]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lists/qvlexi.h"
#include "platform/memory.h"
#include "platform/runner.h"

namespace {

std::string g_dir;

// Words of mixed case, so that the collation's case folding matters.
const char* const kWords[] = {"apple",  "Banana",  "cherry", "Date",  "elder", "Fig",    "grape", "Hazel",
                              "iris",   "Juniper", "kiwi",   "Lemon", "mango", "Nutmeg", "olive", "Pear",
                              "quince", "Rowan",   "sage",   "Thyme", "umber", "Vetch",  "wheat", "Yarrow"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// The document (five header records, the lines, the end record) and the same
// lines as plain text for sort: "1001" + "50"-style line headers, then
// "word,word,number,filler".
void MakeInputs(int lines) {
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
  for (int i = 0; i < lines; ++i) {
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

struct Timing {
  double wall = 0, cpu = 0;
};

Timing Qvlexi(const char* keyFile) {
  auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds(RUSAGE_SELF);
  int code;
  {
    plat::ConsoleCapture quiet;  // the names, sizes and progress characters
    code = plat::RunProgram(QvlexiMain, {"inp.lst", "LEX.QVR", keyFile});
  }
  Timing t{Seconds(t0), CpuSeconds(RUSAGE_SELF) - c0};
  if (code != 0) {
    std::fprintf(stderr, "qvlexi failed (%d)\n", code);
    std::exit(1);
  }
  std::remove("LEX.QVR");
  return t;
}

// sortKey: the same key for sort (the text starts at character 7 of a line;
// -f folds case as the collation table does).
Timing GnuSort(const std::string& options, const char* sortKey) {
  std::string cmd = "LC_ALL=C sort " + options + " " + sortKey + " -T . -o sorted.txt lines.txt";
  auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds(RUSAGE_CHILDREN);
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "sort failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  Timing t{Seconds(t0), CpuSeconds(RUSAGE_CHILDREN) - c0};
  std::remove("sorted.txt");
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.empty() ? 0 : v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<int> sizes = {1000000, 4000000};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.rfind("--lines=", 0) == 0) {
      sizes.clear();
      std::stringstream ss(a.substr(8));
      for (std::string t; std::getline(ss, t, ',');) sizes.push_back(std::atoi(t.c_str()));
    } else {
      std::fprintf(stderr, "usage: %s [--rounds=N] [--lines=n,n,...]\n", argv[0]);
      return 2;
    }
  }
  char t[] = "/tmp/qvlexibenchXXXXXX";
  if (!mkdtemp(t)) return 1;
  g_dir = t;
  std::filesystem::path old = std::filesystem::current_path();
  plat::SetHeapSize(655360);
  plat::SetEmsPages(2048);
  struct Key {
    const char* what;
    const char* keyFile;
    const char* sortKey;
  } keys[] = {{"fixed columns AU-1-12 / sort -f -k1.7,1.18", "FIXED.SKF", "-f -k1.7,1.18"},
              {"separated field AU-2-0 / sort -f -t, -k2,2", "FIELD.SKF", "-f -t, -k2,2"}};
  std::printf(
      "qvlexi at 640 KB heap + 2048 expanded-memory pages; sort: LC_ALL=C sort <key> held to -S 33M "
      "--parallel=1 (and at its defaults); %d round(s), median\n",
      rounds);
  for (int lines : sizes) {
    std::filesystem::current_path(old);
    MakeInputs(lines);
    if (chdir(g_dir.c_str()) != 0) return 1;
    for (const Key& k : keys) {
      std::vector<double> lexi, held, dflt, load;
      for (int r = 0; r < rounds; ++r) {
        for (int step = 0; step < 3; ++step) {
          const int which = r % 2 ? 2 - step : step;
          Timing tm = which == 0   ? Qvlexi(k.keyFile)
                      : which == 1 ? GnuSort("-S 33M --parallel=1", k.sortKey)
                                   : GnuSort("", k.sortKey);
          (which == 0 ? lexi : which == 1 ? held : dflt).push_back(tm.wall);
          load.push_back(Load());
          std::printf("  %8d lines  round %d  %-22s %7.2f s  cpu %6.2f s  load %5.2f\n", lines, r + 1,
                      which == 0   ? "qvlexi"
                      : which == 1 ? "sort -S 33M 1 thread"
                                   : "sort (defaults)",
                      tm.wall, tm.cpu, load.back());
          std::fflush(stdout);
        }
      }
      std::printf(
          "%8d lines, %s: qvlexi / sort -S 33M 1 thread = %.2f  (qvlexi / sort defaults = %.2f; medians "
          "%.2f %.2f %.2f s; load %.1f)\n",
          lines, k.what, Median(lexi) / Median(held), Median(lexi) / Median(dflt), Median(lexi), Median(held),
          Median(dflt), Median(load));
      std::fflush(stdout);
    }
  }
  std::filesystem::current_path(old);
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
