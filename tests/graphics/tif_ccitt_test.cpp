// The Group 3 one-dimensional decoder: rows of modified Huffman code, the
// bit sense of both photometric interpretations, the failures, the tree
// building, and a check against libtiff on rows that use every code word.
#include "graphics/ccitt.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/qvbm.h"
#include "graphics/tifread.h"
#include "qvbm_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;

namespace {

// ---- A modified Huffman encoder of the test's own, for fixtures ----
// The code words of T.4 by run length: terminating 0..63, make-up 64..1728,
// extended make-up 1792..2560 (both colours).
// clang-format off
const char* const kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
const char* const kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
const char* const kExtMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010",
                                    "000000010011", "000000010100", "000000010101", "000000010110",
                                    "000000010111", "000000011100", "000000011101", "000000011110",
                                    "000000011111"};
// clang-format on

// The code string of one run (make-up codes as needed, then its terminating code).
std::string RunCode(int n, bool white) {
  std::string s;
  while (n >= 2624) {
    s += kExtMakeup[12];
    n -= 2560;
  }
  if (n >= 64) {
    int m = n / 64;
    s += m <= 27 ? (white ? kWhiteMakeup : kBlackMakeup)[m - 1] : kExtMakeup[m - 28];
    n %= 64;
  }
  return s + (white ? kWhiteTerm : kBlackTerm)[n];
}

// Bits as bytes, filled with 0 bits to a byte boundary.
std::string Bytes(const std::string& bits) {
  std::string r((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') r[i / 8] = static_cast<char>(r[i / 8] | (0x80 >> (i % 8)));
  return r;
}

// One coded row from its runs, white first.
std::string CodeRuns(const std::vector<int>& runs) {
  std::string bits;
  for (std::size_t i = 0; i < runs.size(); ++i) bits += RunCode(runs[i], i % 2 == 0);
  return Bytes(bits);
}

// The coded row of a row of dots (true black).
std::string CodeRow(const std::vector<bool>& row) {
  std::vector<int> runs;
  bool black = false;
  int n = 0;
  for (bool d : row) {
    if (d != black) {
      runs.push_back(n);
      n = 0;
      black = d;
    }
    ++n;
  }
  runs.push_back(n);
  return CodeRuns(runs);
}

// Decodes a strip of coded rows through the reader, as the converter asks
// for them: one row at a time.
struct Strip {
  TifImage img;
  uint32_t offsets[kStripTableSize] = {};
  uint32_t counts[kStripTableSize] = {};
  plat::File f;
  int header = 99;
  Strip(const std::string& data, int width, int rows, int photometric) {
    QvbmInit();
    WriteBytes("g.tif", BuildTiff(false, ImageEntries(width, rows, 1, 2, photometric, rows), {data}));
    img.StripOffsets = offsets;
    img.StripByteCounts = counts;
    if (plat::FileOpen(f, "g.tif", plat::Access::Read) == 0) header = ReadTifHeader(f, img);
  }
  int Row(int row, std::string* out) {
    uint8_t buf[kRowBufferSize];
    int r = ReadTifData(f, img, row, 1, buf, sizeof buf);
    if (r == 1) *out = std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>((img.ImageWidth + 7) / 8));
    return r;
  }
};

TEST(DecodeG3, OneWhiteRunOfAFaxRow) {
  ScratchDir dir;
  // The white make-up code for 1728 and the terminating code for 0.
  const std::string row = CodeRuns({1728});
  ASSERT_EQ(row, Bytes(std::string("010011011") + "00110101"));
  for (int pi : {0, 1}) {
    Strip s(row + row, 1728, 2, pi);
    ASSERT_EQ(s.header, 0);
    std::string out;
    for (int r = 0; r < 2; ++r) {
      ASSERT_EQ(s.Row(r, &out), 1) << pi;
      EXPECT_EQ(out, std::string(216, pi == 0 ? '\x00' : '\xFF')) << pi;
    }
  }
}

TEST(DecodeG3, BitSenseOfBothInterpretations) {
  ScratchDir dir;
  // 3 white, 2 black, 6 white, 1 black: 11 dots and the white fill.
  const std::string row = CodeRuns({3, 2, 6, 1});
  const struct {
    int pi;
    std::string bytes;
  } cases[] = {{0, "\x18\x10"}, {1, "\xE7\xEF"}, {2, "\xE7\xEF"}};
  for (const auto& c : cases) {
    Strip s(row, 12, 1, c.pi);
    std::string out;
    ASSERT_EQ(s.Row(0, &out), 1);
    EXPECT_EQ(out, c.bytes) << c.pi;
  }
}

TEST(DecodeG3, RowsThatAreWrong) {
  ScratchDir dir;
  const struct {
    const char* what;
    std::string data;
    int width;
    int result;  // of DecodeG3Strip
    bool parsingError;
  } cases[] = {
      {"runs adding up to one dot less", CodeRuns({1727}), 1728, kG3BadRow, false},
      {"runs adding up to one dot more", CodeRuns({1729}), 1728, kG3BadRow, false},
      {"zero bits that are no code", std::string(3, '\0'), 8, kG3BadCode, true},
      {"an end-of-line code inside the row", Bytes(std::string("0111") + "000000000001" + RunCode(4, false)), 8,
       kG3BadRow, false},
      // Zero-length runs without end: the run list must not overflow.
      {"endless zero-length runs",
       [] {
         std::string bits;
         for (int i = 0; i < 20000; ++i) bits += std::string(kWhiteTerm[0]) + kBlackTerm[0];
         return Bytes(bits);
       }(),
       16, kG3BadRow, false},
      // Make-up codes without end: the sum must not overflow.
      {"endless make-up codes",
       [] {
         std::string bits;
         for (int i = 0; i < 20000; ++i) bits += kExtMakeup[12];
         return Bytes(bits);
       }(),
       1728, kG3BadRow, false},
  };
  for (const auto& c : cases) {
    Strip s(c.data, c.width, 1, 0);
    ASSERT_EQ(s.header, 0) << c.what;
    plat::ConsoleCapture cap;
    ASSERT_EQ(DosSeek(s.f, s.offsets[0], 0), 0);
    uint8_t buf[kRowBufferSize];
    EXPECT_EQ(DecodeG3Strip(s.f, s.offsets[0], false, buf, sizeof buf, 1, 0, c.width, 0), c.result) << c.what;
    EXPECT_EQ(cap.out, c.parsingError ? "Parsing Error\n" : "") << c.what;
    // Through the reader every failure of the decoder is -4.
    std::string out;
    EXPECT_EQ(s.Row(0, &out), -4) << c.what;
  }
}

TEST(DecodeG3, NoCompressedData) {
  ScratchDir dir;
  // The strip lies at the end of the file.
  auto e = ImageEntries(8, 1, 1, 2, 0, 1);
  e[5] = Long(273, 100000);
  WriteBytes("g.tif", BuildTiff(false, e, {}));
  QvbmInit();
  plat::File f;
  ASSERT_EQ(plat::FileOpen(f, "g.tif", plat::Access::Read), 0);
  ASSERT_EQ(DosSeek(f, 100000, 0), 0);
  uint8_t buf[8];
  EXPECT_EQ(DecodeG3Strip(f, 100000, false, buf, sizeof buf, 1, 0, 8, 0), kG3NoData);
}

TEST(DecodeG3, AWidthOfWholeBytesPacksNothingAfterIt) {
  ScratchDir dir;
  Strip s(CodeRuns({5, 11}) + CodeRuns({16}), 16, 2, 0);
  ASSERT_EQ(DosSeek(s.f, s.offsets[0], 0), 0);
  uint8_t buf[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  // Two rows need exactly four bytes; the fifth stays.
  EXPECT_EQ(DecodeG3Strip(s.f, s.offsets[0], false, buf, 4, 2, 0, 16, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), std::string("\x07\xFF\x00\x00\xAA", 5));
  // With room for one row only, the second is refused rather than written.
  ASSERT_EQ(DosSeek(s.f, s.offsets[0], 0), 0);
  EXPECT_EQ(DecodeG3Strip(s.f, s.offsets[0], false, buf, 3, 2, 0, 16, 0), kG3BadRow);
}

TEST(DecodeG3, RowsOfAStripOneAtATimeAndAllAtOnce) {
  ScratchDir dir;
  std::string data;
  std::vector<std::string> expect;
  for (int r = 0; r < 40; ++r) {
    std::vector<int> runs = {r, 3 + r % 5, 100 - r - 3 - r % 5};
    data += CodeRuns(runs);
    std::vector<bool> dots(100, false);
    for (int x = r; x < r + 3 + r % 5; ++x) dots[x] = true;
    expect.push_back(PackRow(dots, true));
  }
  Strip s(data, 100, 40, 0);
  // Out of order: every row is found again from the strip's start.
  for (int r : {0, 1, 2, 39, 5, 6, 7, 3, 38, 39}) {
    std::string out;
    ASSERT_EQ(s.Row(r, &out), 1) << r;
    EXPECT_EQ(out, expect[r]) << r;
  }
  // In order, every row goes on where the one before stopped: one seek to
  // the strip's start for all of them, the same rows.
  plat::ResetFileCounters();
  for (int r = 0; r < 40; ++r) {
    std::string out;
    ASSERT_EQ(s.Row(r, &out), 1) << r;
    EXPECT_EQ(out, expect[r]) << r;
  }
  EXPECT_EQ(plat::FileCallCount(plat::FileOp::Seek), 1);
  uint8_t all[40 * 13];
  ASSERT_EQ(ReadTifData(s.f, s.img, 0, 40, all, sizeof all), 40);
  for (int r = 0; r < 40; ++r) EXPECT_EQ(std::string(reinterpret_cast<char*>(all) + 13 * r, 13), expect[r]) << r;
}

TEST(BuildCodeTree, TablesThatAreNoCode) {
  const CodeEntry ok[] = {{0, "0"}, {1, "10"}, {2, "11"}, {-1, ""}};
  const CodeEntry badChar[] = {{0, "0"}, {1, "1x"}, {-1, ""}};
  const CodeEntry extends[] = {{0, "0"}, {1, "01"}, {-1, ""}};
  const CodeEntry begins[] = {{0, "01"}, {1, "0"}, {-1, ""}};
  const CodeEntry twice[] = {{0, "01"}, {1, "01"}, {-1, ""}};
  const CodeEntry empty[] = {{0, ""}, {-1, ""}};
  // clang-format off
  const struct {
    const char* what;
    const CodeEntry* table;
    bool built;
  } cases[] = {{"a prefix code", ok, true},          {"a character but 0 and 1", badChar, false},
               {"a code extends another", extends, false}, {"a code begins another", begins, false},
               {"a code twice", twice, false},        {"an empty code", empty, false}};
  // clang-format on
  for (const auto& c : cases) {
    G3Init();
    CodeTree t;
    EXPECT_EQ(BuildCodeTree({c.table, kBlack}, &t), c.built) << c.what;
    if (c.built) {
      EXPECT_EQ(t.colour, kBlack);
    }
  }
  // Both real tables build; the pool grows in steps of 100 nodes.
  G3Init();
  CodeTree w, b;
  EXPECT_TRUE(BuildCodeTree(kWhiteCodeTable, &w));
  EXPECT_TRUE(BuildCodeTree(kBlackCodeTable, &b));
  EXPECT_EQ(G3.pool.size() % 100, 0u);
  EXPECT_GE(static_cast<int32_t>(G3.pool.size()), G3.used);
  EXPECT_LT(static_cast<int32_t>(G3.pool.size()), G3.used + 100);
}

// ---- The same rows through libtiff ----

// Rows that between them use every code word of both colours: a white run,
// a black run of the same length, white to the end; and the same starting
// black.
Dots EveryCodeWord(int width) {
  std::vector<int> lengths;
  for (int v = 0; v < 70; ++v) lengths.push_back(v);
  for (int m = 1; m <= 40; ++m) lengths.push_back(64 * m + (7 * m) % 64);
  lengths.push_back(2623);
  lengths.push_back(2700);
  Dots d;
  for (int v : lengths) {
    for (int start : {v, 0}) {
      std::vector<bool> row(static_cast<std::size_t>(width), false);
      for (int x = start; x < start + v; ++x) row[x] = true;
      d.push_back(row);
    }
  }
  return d;
}

TEST(DecodeG3, EveryCodeWordAgainstLibtiff) {
  if (!HaveTool("tifftopnm")) GTEST_SKIP() << "netpbm's tifftopnm is not installed";
  ScratchDir dir;
  const int width = 5600;
  const Dots dots = EveryCodeWord(width);
  const int rows = static_cast<int>(dots.size());
  std::vector<std::string> strips;  // of 50 rows
  for (int r = 0; r < rows; ++r) {
    if (r % 50 == 0) strips.emplace_back();
    strips.back() += CodeRow(dots[r]);
  }
  for (bool mm : {false, true}) {
    // libtiff reads the fixture as the dots it was made from (white is 0).
    WriteBytes(dir / "e.tif", BuildTiff(mm, ImageEntries(width, rows, 1, 2, 0, 50), strips));
    ASSERT_EQ(Shell("tifftopnm e.tif > e.pbm 2>/dev/null"), 0) << mm;
    const Dots libtiff = ReadPbm(ReadBytes(dir / "e.pbm"));
    ASSERT_TRUE(libtiff == dots) << "the fixture is not what libtiff reads " << mm;
    // The converter gives the same dots; with PhotometricInterpretation 1 the
    // same code gives the same graph bitmap file (the code's white runs are
    // white either way).
    std::string first;
    for (int pi : {0, 1}) {
      WriteBytes(dir / "e.tif", BuildTiff(mm, ImageEntries(width, rows, 1, 2, pi, 50), strips));
      RunQvbm({"e.tif"});
      const std::string btm = ReadBytes(dir / "e.btm");
      Bitmap b = ReadBitmap(btm);
      ASSERT_TRUE(b.ok) << mm << pi;
      EXPECT_EQ(b.width, width);
      EXPECT_EQ(b.rows, rows);
      EXPECT_TRUE(Crop(b.dots, width) == libtiff) << mm << pi;
      if (pi == 0)
        first = btm;
      else
        EXPECT_TRUE(btm == first) << mm;
    }
  }
}

}  // namespace
