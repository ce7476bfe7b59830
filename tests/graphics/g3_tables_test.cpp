// The Group 3 decoder by lookup tables against the walk of the decoding
// trees a bit at a time: on rows of every code word, rows that cross the
// input blocks, rows with bits left in their last byte, and damaged rows,
// both give the same results, run lists, input state, file position and
// messages, row after row. And the packing of runs in whole ranges gives the
// bytes of the packing dot by dot.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/ccitt.h"
#include "graphics/qvbm.h"
#include "graphics/tifread.h"
#include "qvbm_test_util.h"

using namespace graphics;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;

namespace {

// Bits ('0'/'1') as bytes, filled with 0 bits to a byte boundary.
std::string Bytes(const std::string& bits) {
  std::string r((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') r[i / 8] = static_cast<char>(r[i / 8] | (0x80 >> (i % 8)));
  return r;
}

const CodeEntry* Codes(bool white) { return (white ? kWhiteCodeTable : kBlackCodeTable).entries; }
int CodeCount(bool white) {
  int n = 0;
  while (Codes(white)[n].run != -1) ++n;
  return n;
}

// What one row call left behind.
struct Step {
  int result;
  int colour, runIndex, index, bytesLeft;
  int64_t resumePos, tell;
  std::vector<int> runs;  // length, colour pairs up to the ending entry
  std::string out;        // messages
  bool operator==(const Step& o) const {
    return result == o.result && colour == o.colour && runIndex == o.runIndex && index == o.index &&
           bytesLeft == o.bytesLeft && resumePos == o.resumePos && tell == o.tell && runs == o.runs && out == o.out;
  }
};

std::string Show(const Step& s) {
  std::string r = "result " + std::to_string(s.result) + " colour " + std::to_string(s.colour) + " runIndex " +
                  std::to_string(s.runIndex) + " index " + std::to_string(s.index) + " left " +
                  std::to_string(s.bytesLeft) + " resume " + std::to_string(s.resumePos) + " tell " +
                  std::to_string(s.tell) + " out '" + s.out + "' runs";
  for (std::size_t i = 0; i < s.runs.size() && i < 40; ++i) r += " " + std::to_string(s.runs[i]);
  return r;
}

// Decodes rows of `width` from the file's start with one decoder until
// `rows` calls are made or three have failed.
std::vector<Step> Decode(const std::string& data, int width, int rows, bool byTables) {
  WriteBytes("g3.bin", data);
  plat::File f;
  EXPECT_EQ(plat::FileOpen(f, "g3.bin", plat::Access::Read), 0);
  // Both decoders on the same trees, made once.
  if (!G3.haveWhite || !G3.haveBlack) {
    G3Init();
    EXPECT_TRUE(BuildCodeTree(kWhiteCodeTable, &G3.white));
    EXPECT_TRUE(BuildCodeTree(kBlackCodeTable, &G3.black));
    G3.haveWhite = G3.haveBlack = true;
  }
  auto decode = byTables ? DecodeG3Row : DecodeG3RowByTree;
  decode(f, width, -1);
  std::vector<Step> steps;
  int failures = 0;
  for (int i = 0; i < rows && failures < 3; ++i) {
    plat::UseHeadlessConsole("");
    plat::ConsoleCapture cap;
    Step s{};
    s.result = decode(f, width, kWhite);
    s.out = cap.out;
    s.colour = G3.colour;
    s.runIndex = G3.runIndex;
    s.index = G3.index;
    s.bytesLeft = G3.bytesLeft;
    s.resumePos = G3.resumePos;
    s.tell = DosTell(f);
    // A decoded row: its list up to the ending entry; a failed one: the
    // entries made before the failure.
    int n = s.runIndex;
    if (s.result >= 0) {
      n = 0;
      while (n < kMaxRuns && G3.runs[n].length != kEolRun) ++n;
      ++n;
    }
    for (int k = 0; k < n; ++k) {
      s.runs.push_back(G3.runs[k].length);
      s.runs.push_back(G3.runs[k].colour);
    }
    steps.push_back(s);
    if (s.result < 0) ++failures;
    if (s.result == kG3NoData) break;
  }
  return steps;
}

int g_seen[4];  // rows decoded, bad rows, no data, bad codes (for the coverage of the cases)

void ExpectSame(const std::string& data, int width, int rows, const std::string& what) {
  std::vector<Step> walk = Decode(data, width, rows, false);
  for (const Step& s : walk) ++g_seen[s.result >= 0 ? 0 : s.result == kG3BadRow ? 1 : s.result == kG3NoData ? 2 : 3];
  std::vector<Step> tables = Decode(data, width, rows, true);
  ASSERT_EQ(walk.size(), tables.size()) << what;
  for (std::size_t i = 0; i < walk.size(); ++i)
    ASSERT_TRUE(walk[i] == tables[i]) << what << " row " << i << "\n walk:   " << Show(walk[i])
                                      << "\n tables: " << Show(tables[i]);
}

// A row of random code words (make-up codes keep the colour), `runs` runs
// long; *width its sum.
std::string RandomRowBits(std::mt19937& rng, int runs, int* width) {
  std::string bits;
  bool white = true;
  *width = 0;
  for (int r = 0; r < runs;) {
    const CodeEntry* t = Codes(white);
    const CodeEntry& e = t[rng() % static_cast<unsigned>(CodeCount(white) - 1)];  // not end of line
    bits += e.code;
    *width += e.run;
    if (e.run < 64) {
      white = !white;
      ++r;
    }
  }
  return bits;
}

}  // namespace

TEST(DecodeG3Tables, EveryCodeWordAsARow) {
  ScratchDir dir;
  // Each code word of both tables begins a row (a make-up word is followed
  // by the terminating word for 0), alone and behind every shift of bits.
  for (bool white : {true, false}) {
    for (int i = 0; i < CodeCount(white) - 1; ++i) {
      const CodeEntry& e = Codes(white)[i];
      for (int shift = 0; shift < 8; ++shift) {
        // `shift` white dots first (terminating codes of white 1..7 and black 0).
        std::string bits;
        int width = 0;
        if (!white) {
          bits += Codes(true)[shift].code;  // the white run 0..7 before the black word
          width += shift;
        } else if (shift > 0) {
          bits += Codes(true)[shift].code;
          bits += Codes(false)[0].code;
          width += shift;
        }
        bits += e.code;
        width += e.run;
        if (e.run >= 64) bits += Codes(white)[0].code;
        std::string row = Bytes(bits);
        ExpectSame(row + row + row, width, 4, std::string(white ? "white " : "black ") + e.code);
      }
    }
  }
}

TEST(DecodeG3Tables, RandomRowsAcrossInputBlocks) {
  ScratchDir dir;
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 40; ++trial) {
    int width = 0;
    std::string row = Bytes(RandomRowBits(rng, 1 + static_cast<int>(rng() % 60), &width));
    std::string data;
    while (data.size() < 3 * static_cast<std::size_t>(kG3BufferSize) + 100) data += row;
    const int rows = static_cast<int>(data.size() / row.size()) + 2;  // past the end: no more data
    ExpectSame(data, width, rows, "trial " + std::to_string(trial));
  }
}

TEST(DecodeG3Tables, DamagedRowsAndBitsLeftInTheLastByte) {
  ScratchDir dir;
  std::mt19937 rng(77);
  for (int trial = 0; trial < 400; ++trial) {
    int width = 0;
    std::string bits = RandomRowBits(rng, 1 + static_cast<int>(rng() % 12), &width);
    std::string data;
    for (int r = 0; r < 6; ++r) {
      std::string b = bits;
      switch (rng() % 6) {
        case 0:  // a bit flipped
          b[rng() % b.size()] ^= 1;
          break;
        case 1:  // bits set in the fill of the last byte
          while (b.size() % 8 != 0) b += static_cast<char>('0' + rng() % 2);
          break;
        case 2:  // cut short
          b.resize(rng() % b.size());
          break;
        case 3:  // an end-of-line word inside
          b.insert(rng() % b.size(), "000000000001");
          break;
        case 4:  // random bits
          for (char& c : b) c = static_cast<char>('0' + rng() % 2);
          break;
        default:
          break;
      }
      data += Bytes(b);
    }
    // Widths of the row, one dot less and one more: rows that come out short,
    // long and right.
    const int w = width + static_cast<int>(rng() % 3) - 1;
    ExpectSame(data, w, 8, "trial " + std::to_string(trial));
  }
  // Rows of width 0 take no input.
  ExpectSame(Bytes("1000"), 0, 3, "width 0");
  // Every outcome was met.
  for (int k = 0; k < 4; ++k) EXPECT_GT(g_seen[k], 20) << k;
}

TEST(PackRuns, WholeRangesGiveTheBytesOfDotByDot) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<RunEntry> runs;
    int colour = kWhite;
    const int n = static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) {
      const int len = static_cast<int>(rng() % 4 == 0 ? rng() % 300 : rng() % 12);
      runs.push_back({static_cast<int16_t>(len), static_cast<int16_t>(colour)});
      if (rng() % 4 != 0) colour = colour == kWhite ? kBlack : kWhite;
    }
    runs.push_back({static_cast<int16_t>(kEolRun), static_cast<int16_t>(kWhite)});
    for (int pi : {0, 1, 2}) {
      uint8_t fast[2048], slow[2048];
      std::memset(fast, 0xA5, sizeof fast);
      std::memset(slow, 0xA5, sizeof slow);
      int fastPos = 3, slowPos = 3;
      G3.bits = 0;
      G3.partial = 0;
      const int sum = PackRuns(runs.data(), fast, &fastPos, pi);
      // Dot by dot, as the bits of each run are appended.
      G3.bits = 0;
      G3.partial = 0;
      int slowSum = 0;
      for (const RunEntry* r = runs.data(); r->length != kEolRun; ++r) {
        PutRunBits(r->length, r->colour, slow, &slowPos, pi);
        slowSum += r->length;
      }
      PutRunBits((8 - slowSum % 8) % 8, kWhite, slow, &slowPos, pi);
      ASSERT_EQ(sum, slowSum);
      ASSERT_EQ(fastPos, slowPos) << trial;
      ASSERT_EQ(std::memcmp(fast, slow, sizeof fast), 0) << trial << " pi " << pi;
      EXPECT_EQ(G3.bits, 0);
      EXPECT_EQ(G3.partial, 0);
    }
  }
}
