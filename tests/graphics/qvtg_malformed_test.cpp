// Malformed inputs end cleanly: documents of random bytes with random graph
// commands, and graph files with random headers and cut-short bodies, are
// printed or reported, never read past a buffer (the sanitizer build checks)
// and never hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qvtg_test_util.h"

using gtest_util::ScratchDir;
using gtest_util::WriteBytes;
using qvtg_test::RunQvtg;
using qvtg_test::WriteDocument;

namespace {

struct Lcg {
  uint32_t s;
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
  int Below(int n) { return static_cast<int>((Next() >> 8) % static_cast<uint32_t>(n)); }
  std::string Bytes(int n, const char* alphabet = nullptr) {
    std::string b;
    for (int i = 0; i < n; ++i) {
      if (alphabet) {
        b += alphabet[Below(static_cast<int>(std::char_traits<char>::length(alphabet)))];
      } else {
        b += static_cast<char>(Next() >> 24);
      }
    }
    return b;
  }
};

TEST(QvtgMalformed, RandomGraphFilesAndCommands) {
  Lcg rng{12345};
  const char* kCommandChars = "$0123456789,.-+NPnpxgtifpchbm@";
  const char* kNames[] = {"g.tif", "g.pic", "g.hpg", "g.bin", "g", "$1,2,g.pic,N,-3", "g.pic,P,+1234"};
  for (int round = 0; round < 150; ++round) {
    ScratchDir dir;
    // Graph files: a header of random values (or cut short) and a short body.
    std::string bm = rng.Bytes(rng.Below(3) == 0 ? rng.Below(9) : 8);
    if (rng.Below(2) == 0 && bm.size() == 8) bm[4] = static_cast<char>(rng.Below(64)), bm[5] = 0;  // small widths
    bm += rng.Bytes(rng.Below(200));
    WriteBytes(dir / "g.btm", bm);
    WriteBytes(dir / "g.txt", rng.Bytes(rng.Below(60)));
    std::string prn = rng.Below(2) ? "*%$#" + rng.Bytes(13) : rng.Bytes(rng.Below(30));
    WriteBytes(dir / "g.bin", prn + rng.Bytes(rng.Below(50)));
    WriteBytes(dir / "g.hpg", rng.Bytes(rng.Below(50)));
    // A document of random bytes, commands named or random.
    std::string doc;
    for (int k = rng.Below(4); k >= 0; --k) {
      doc += rng.Bytes(rng.Below(20));
      doc += "@@";
      doc += rng.Below(3) ? std::string(kNames[rng.Below(7)]) : rng.Bytes(rng.Below(70), kCommandChars);
      doc += rng.Below(4) ? "@@" : "@";
    }
    const char* name = rng.Below(2) ? "DOC.QVS" : "DOC.QHS";
    WriteDocument(dir, name, doc);
    const char* printer = rng.Below(2) ? "H" : "C";
    auto r = RunQvtg(dir, {name, printer, "P", "LPT1", std::to_string(rng.Below(4))}, "k");
    EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 255) << round << ": " << r.code;
  }
}

}  // namespace
