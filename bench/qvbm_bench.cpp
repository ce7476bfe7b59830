// QVBM's TIFF conversion beside libtiff's `tiffcp -c none` on the same
// files: a 16000 x 32000 bilevel page of text-like rows, once as Group 3
// one-dimensional code (compression 2) and once uncompressed, 64 rows a
// strip. Both programs run as processes on the same file, turn about, five
// times each; the medians of wall time (and user + system time) are compared
// (ratio = QVBM / tiffcp). The bitmaps QVBM makes of both files must hold
// exactly the rows the page was made of.
//
//   qvbm_bench [width rows [runs]]   (default 16000 32000 5)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/ccitt.h"

namespace {

int g_width = 16000, g_rows = 32000, g_runs = 5;
constexpr int kRowsPerStrip = 64;

// ---- The page ----

// The runs of one row, white first (a run may be 0 long only at the start).
std::vector<int> RowRuns(std::mt19937& rng, int y) {
  std::vector<int> runs;
  // Lines of text 40 rows high with 30 rows of space between them, a margin
  // of 600 dots each side; in a line, strokes of 1..12 dots between gaps of
  // 2..80 dots, now and then a word space.
  const bool text = y % 70 < 40 && y > 300 && y < g_rows - 300;
  if (!text) return {g_width};
  int x = 600 + static_cast<int>(rng() % 20);
  runs.push_back(x);
  while (true) {
    int black = 1 + static_cast<int>(rng() % 12);
    int gap = rng() % 9 == 0 ? 40 + static_cast<int>(rng() % 40) : 2 + static_cast<int>(rng() % 14);
    if (x + black + gap >= g_width - 600) break;
    runs.push_back(black);
    runs.push_back(gap);
    x += black + gap;
  }
  runs.back() += g_width - x;
  return runs;
}

struct Code {
  uint32_t bits = 0;
  int len = 0;
};
Code g_codes[2][2561];  // [white][run] for terminating 0..63 and make-up multiples of 64

void MakeCodes() {
  for (int white = 0; white < 2; ++white) {
    const graphics::CodeTable& t = white ? graphics::kWhiteCodeTable : graphics::kBlackCodeTable;
    for (const graphics::CodeEntry* e = t.entries; e->run != -1; ++e) {
      if (e->run > 2560) continue;
      Code c;
      for (const char* p = e->code; *p != '\0'; ++p) c.bits = (c.bits << 1) | static_cast<uint32_t>(*p - '0');
      c.len = static_cast<int>(std::strlen(e->code));
      g_codes[white][e->run] = c;
    }
  }
}

struct BitWriter {
  std::string* out;
  uint64_t acc = 0;
  int n = 0;
  void Put(Code c) {
    acc = (acc << c.len) | c.bits;
    n += c.len;
    while (n >= 8) {
      n -= 8;
      out->push_back(static_cast<char>(acc >> n));
    }
  }
  void Align() {
    if (n > 0) out->push_back(static_cast<char>(acc << (8 - n)));
    n = 0;
  }
};

void EncodeRow(const std::vector<int>& runs, std::string* out) {
  BitWriter w{out};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const int white = i % 2 == 0 ? 1 : 0;
    int n = runs[i];
    while (n >= 2624) {
      w.Put(g_codes[white][2560]);
      n -= 2560;
    }
    if (n >= 64) {
      w.Put(g_codes[white][n / 64 * 64]);
      n %= 64;
    }
    w.Put(g_codes[white][n]);
  }
  w.Align();
}

void PackRow(const std::vector<int>& runs, std::string* out) {
  std::string row(static_cast<std::size_t>((g_width + 7) / 8), '\0');
  int x = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i % 2 == 1)
      for (int k = x; k < x + runs[i]; ++k) row[static_cast<std::size_t>(k / 8)] |= static_cast<char>(0x80 >> (k % 8));
    x += runs[i];
  }
  *out += row;
}

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A little-endian TIFF of one directory: the strips, then the tables.
std::string Tiff(int compression, const std::vector<std::string>& strips) {
  std::string f = "II";
  Put16(f, 42);
  Put32(f, 0);
  std::vector<uint32_t> offsets, counts;
  for (const std::string& s : strips) {
    offsets.push_back(static_cast<uint32_t>(f.size()));
    counts.push_back(static_cast<uint32_t>(s.size()));
    f += s;
  }
  if (f.size() % 2) f += '\0';
  const uint32_t offTable = static_cast<uint32_t>(f.size());
  for (uint32_t o : offsets) Put32(f, o);
  const uint32_t countTable = static_cast<uint32_t>(f.size());
  for (uint32_t c : counts) Put32(f, c);
  const uint32_t res = static_cast<uint32_t>(f.size());
  Put32(f, 300);
  Put32(f, 1);
  const uint32_t dir = static_cast<uint32_t>(f.size());
  f[4] = static_cast<char>(dir & 0xFF);
  f[5] = static_cast<char>((dir >> 8) & 0xFF);
  f[6] = static_cast<char>((dir >> 16) & 0xFF);
  f[7] = static_cast<char>(dir >> 24);
  struct E {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint32_t n = static_cast<uint32_t>(strips.size());
  const E entries[] = {{256, 3, 1, static_cast<uint32_t>(g_width)},
                       {257, 3, 1, static_cast<uint32_t>(g_rows)},
                       {258, 3, 1, 1},
                       {259, 3, 1, static_cast<uint32_t>(compression)},
                       {262, 3, 1, 0},
                       {273, 4, n, n == 1 ? offsets[0] : offTable},
                       {277, 3, 1, 1},
                       {278, 4, 1, kRowsPerStrip},
                       {279, 4, n, n == 1 ? counts[0] : countTable},
                       {282, 5, 1, res},
                       {283, 5, 1, res}};
  Put16(f, static_cast<uint32_t>(sizeof entries / sizeof entries[0]));
  for (const E& e : entries) {
    Put16(f, e.tag);
    Put16(f, e.type);
    Put32(f, e.count);
    Put32(f, e.value);
  }
  Put32(f, 0);
  return f;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(o);
}

std::string ReadFile(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), {});
}

// ---- Runs ----

struct Time {
  double wall = 0, cpu = 0;
};

// Runs argv with stdin and stdout on /dev/null; the times, or a negative
// wall time when it failed.
Time RunProcess(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* nul = std::fopen("/dev/null", "r+");
    if (nul != nullptr) {
      ::dup2(fileno(nul), 0);
      ::dup2(fileno(nul), 1);
      ::dup2(fileno(nul), 2);
    }
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Time t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) t.wall = -1;
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Load() {
  std::string l = ReadFile("/proc/loadavg");
  std::size_t cut = 0;
  for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = l.find(' ', cut + 1);
  return l.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    g_width = std::atoi(argv[1]);
    g_rows = std::atoi(argv[2]);
  }
  if (argc >= 4) g_runs = std::max(1, std::atoi(argv[3]));
  const std::string qvbm =
      (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "QVBM").string();
  if (std::system("command -v tiffcp >/dev/null 2>&1") != 0) {
    std::printf("qvbm_bench: tiffcp (libtiff-tools) is not installed\n");
    return 1;
  }
  char tmpl[] = "/tmp/qvbm_bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  if (::chdir(dir.c_str()) != 0) return 1;

  MakeCodes();
  std::mt19937 rng(4711);
  std::vector<std::string> g3Strips, rawStrips;
  std::string page;  // the rows as the bitmap holds them
  for (int y = 0; y < g_rows; ++y) {
    if (y % kRowsPerStrip == 0) {
      g3Strips.emplace_back();
      rawStrips.emplace_back();
    }
    std::vector<int> runs = RowRuns(rng, y);
    EncodeRow(runs, &g3Strips.back());
    PackRow(runs, &rawStrips.back());
  }
  for (const std::string& s : rawStrips) page += s;
  if (!WriteFile("g3.tif", Tiff(2, g3Strips)) || !WriteFile("raw.tif", Tiff(1, rawStrips))) return 1;
  std::printf("qvbm_bench: %d x %d dots, Group 3 file %lld bytes, uncompressed %lld bytes, %d runs each\n", g_width,
              g_rows, static_cast<long long>(std::filesystem::file_size("g3.tif")),
              static_cast<long long>(std::filesystem::file_size("raw.tif")), g_runs);

  int status = 0;
  for (const char* name : {"g3", "raw"}) {
    const std::string tif = std::string(name) + ".tif", btm = std::string(name) + ".btm",
                      out = std::string(name) + "-none.tif";
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    for (int i = 0; i < g_runs; ++i) {
      // Turn about, so that both meet the same load.
      Time a = RunProcess({qvbm, tif});
      Time b = RunProcess({"tiffcp", "-c", "none", tif, out});
      if (a.wall < 0 || b.wall < 0) {
        std::printf("qvbm_bench: %s failed on %s\n", a.wall < 0 ? "QVBM" : "tiffcp", tif.c_str());
        return 1;
      }
      ours.push_back(a.wall);
      theirs.push_back(b.wall);
      oursCpu.push_back(a.cpu);
      theirsCpu.push_back(b.cpu);
    }
    // The bitmap: an 8-byte header, then the rows as they were made.
    const std::string bitmap = ReadFile(btm);
    const bool same = bitmap.size() == page.size() + 8 && bitmap.compare(8, page.size(), page) == 0;
    if (!same) status = 1;
    std::printf(
        "%-14s QVBM %8.1f ms (cpu %8.1f)  tiffcp -c none %8.1f ms (cpu %8.1f)  ratio %.2f (cpu %.2f)"
        "  rows %s  load %s\n",
        name[0] == 'g' ? "Group 3 1-D" : "uncompressed", Median(ours) * 1e3, Median(oursCpu) * 1e3,
        Median(theirs) * 1e3, Median(theirsCpu) * 1e3, Median(ours) / Median(theirs),
        Median(oursCpu) / Median(theirsCpu), same ? "equal" : "DIFFER", Load().c_str());
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return status;
}
