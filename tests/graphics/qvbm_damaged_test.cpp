// Damaged graph files: TIFF, Lotus PIC and captured print files with bytes
// changed at random (a fixed seed) are converted without reading or writing
// outside what they give; the run ends with one of its exit codes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "graphics/qvbm.h"
#include "qvbm_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;

namespace {

// Some bytes changed, some values set to their extremes, sometimes the file cut.
std::string Damage(std::string f, std::mt19937& rng) {
  if (f.empty()) return f;
  std::uniform_int_distribution<std::size_t> at(0, f.size() - 1);
  const char extremes[] = {'\x00', '\xFF', '\x7F', '\x80', '\x01'};
  int changes = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < changes; ++i) {
    std::size_t p = at(rng);
    f[p] = rng() % 2 ? static_cast<char>(rng()) : extremes[rng() % 5];
  }
  if (rng() % 5 == 0) f.resize(at(rng));
  return f;
}

void Survives(const ScratchDir& dir, const char* name, const std::string& good, const std::string& keys, int runs) {
  std::mt19937 rng(20240611u);
  for (int i = 0; i < runs; ++i) {
    const std::string bad = Damage(good, rng);
    WriteBytes(dir / name, bad);
    Outcome r = RunQvbm({name, "H", "3"}, keys);
    EXPECT_TRUE(r.code == 0 || r.code == 255) << name << " run " << i << " code " << r.code;
  }
}

TEST(DamagedFiles, Tiff) {
  ScratchDir dir;
  std::string rows;
  for (int i = 0; i < 40 * 4; ++i) rows += static_cast<char>(i * 7);
  for (bool mm : {false, true}) {
    Survives(dir, "u.tif", BuildTiff(mm, ImageEntries(30, 40, 1, 1, 1, 9), {rows.substr(0, 36), rows.substr(36)}), "",
             150);
    Survives(dir, "g.tif", BuildTiff(mm, ImageEntries(7, 9, 8, 1, 0, 9), {std::string(63, '\x9c')}), "", 100);
  }
  // Coded rows: 3 white, 2 black, 11 white (twice), then 16 white.
  const std::string coded = std::string("\x8c\x68\x00", 3);
  Survives(dir, "c.tif",
           BuildTiff(false, ImageEntries(16, 6, 1, 2, 0, 3), {coded + coded + coded, coded + coded + coded}), "", 200);
}

TEST(DamagedFiles, LotusPic) {
  ScratchDir dir;
  std::string body = std::string(17, '\x01');
  for (int i = 0; i < 60; ++i) {
    body += std::string("\xA0") + static_cast<char>(i) + '\x10' + static_cast<char>(i * 3) + '\x20';
    body += std::string("\xA2") + static_cast<char>(i * 5) + '\x04' + static_cast<char>(i) + '\x05';
    if (i % 10 == 0) body += std::string("\xA8\x21") + "text" + '\0';
    if (i % 13 == 0) body += std::string("\x30\x02") + "abcdef";
  }
  body += "\x60";
  Survives(dir, "p.pic", body, "75<CR>40<CR>40<CR>", 200);
}

TEST(DamagedFiles, PrintFiles) {
  ScratchDir dir;
  const std::string good =
      "\x1b*p+20Y\x1b*p300X\x1b*r1A\x1b*b4Wabcd\x1b*rB\x0c\x1b"
      "E\x1b&l0E\x1b*r0000000000B";
  std::mt19937 rng(7u);
  for (int i = 0; i < 200; ++i) {
    std::string bad = Damage(good + good + good, rng);
    if (bad.compare(0, 4, "*%$#") == 0) bad[0] = 'x';
    WriteBytes(dir / "x.prn", bad);
    Outcome r = RunQvbm({"x.prn"});
    EXPECT_EQ(r.code, 0) << i;
  }
}

}  // namespace
