// The TIFF reader: header and first directory in both byte orders, the tags
// it refuses, strips and rows, and files whose offsets and counts lie.
#include "graphics/tifread.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/qvbm.h"
#include "qvbm_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;

namespace {

struct Reader {
  TifImage img;
  uint32_t offsets[kStripTableSize] = {};
  uint32_t counts[kStripTableSize] = {};
  plat::File f;
  int result = 99;

  explicit Reader(const std::string& bytes) {
    QvbmInit();
    WriteBytes("t.tif", bytes);
    img.StripOffsets = offsets;
    img.StripByteCounts = counts;
    if (plat::FileOpen(f, "t.tif", plat::Access::Read) == 0) result = ReadTifHeader(f, img);
  }
  // Row `row` as bytes, or the negative code.
  std::string Row(int row, int* code = nullptr) {
    uint8_t buf[kRowBufferSize];
    int r = ReadTifData(f, img, row, 1, buf, sizeof buf);
    if (code) *code = r;
    return r == 1 ? std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(img.bytesPerRow)) : "";
  }
};

// A 12 x 5 bilevel image, three rows a strip: each row's first byte is its
// number, the second 0xF0.
std::vector<std::string> FiveRowStrips() {
  std::string rows;
  for (int r = 0; r < 5; ++r) rows += std::string{static_cast<char>(r), static_cast<char>(0xF0)};
  return {rows.substr(0, 6), rows.substr(6)};
}

TEST(ReadTifHeader, BothByteOrdersGiveTheSameImage) {
  ScratchDir dir;
  for (bool mm : {false, true}) {
    Reader t(BuildTiff(mm, ImageEntries(12, 5, 1, 1, 1, 3), FiveRowStrips()));
    ASSERT_EQ(t.result, 0) << mm;
    EXPECT_EQ(t.img.byteOrder, mm ? kOrderMM : kOrderII);
    EXPECT_EQ(t.img.ImageWidth, 12);
    EXPECT_EQ(t.img.ImageLength, 5);
    EXPECT_EQ(t.img.PhotometricInterpretation, 1);
    EXPECT_EQ(t.img.RowsPerStrip, 3);
    EXPECT_EQ(t.img.bytesPerRow, 2);
    EXPECT_EQ(t.img.stripCount, 2);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(t.Row(r), (std::string{static_cast<char>(r), static_cast<char>(0xF0)})) << r;
  }
}

TEST(ReadTifHeader, DefaultsOfTagsNotGiven) {
  ScratchDir dir;
  // Only the size and the strip: no RowsPerStrip, no resolutions.
  Reader t(BuildTiff(false, {Short(256, 8), Short(257, 4), {273, kLong, 0, {}}}, {std::string(4, 'x')}));
  ASSERT_EQ(t.result, 0);
  EXPECT_EQ(t.img.RowsPerStrip, 4);  // one strip of ImageLength rows
  EXPECT_EQ(t.img.XResolution, 300);
  EXPECT_EQ(t.img.YResolution, 300);
  EXPECT_EQ(t.img.BitsPerSample, 1);
  EXPECT_EQ(t.img.Compression, 1);
  EXPECT_EQ(t.img.PhotometricInterpretation, 0);
  EXPECT_EQ(t.img.MaxSampleValue, 1);
  EXPECT_EQ(t.img.GrayResponseUnit, 2);
  EXPECT_EQ(t.img.private32840[0], 2);
  EXPECT_EQ(t.img.private32840[1], 1);
  EXPECT_EQ(t.img.StripByteCounts[0], 1u);
  EXPECT_EQ(t.Row(3), "x");
}

TEST(ReadTifHeader, ResultsOfTheDirectory) {
  ScratchDir dir;
  auto with = [](std::vector<Entry> e) { return BuildTiff(false, std::move(e), {std::string(8, '\0')}); };
  const struct {
    const char* what;
    std::string file;
    int result;
  } cases[] = {
      {"neither II nor MM", "XX" + BuildTiff(false, ImageEntries(8, 8, 1, 1, 0, 8), {}).substr(2), -2},
      {"empty file", "", -1},
      {"one byte", "I", -1},
      {"ImageWidth stored as LONG", with({Long(256, 8), Short(257, 8)}), -5},
      {"ImageLength with count 2", with({Short(256, 8), {257, kShort, 2, {8, 8}}}), -5},
      {"XResolution stored as SHORT", with({Short(256, 8), Short(282, 300)}), -5},
      {"RowsPerStrip stored as SHORT", with({Short(256, 8), Short(278, 8)}), -5},
      {"StripOffsets stored as SHORT", with({{273, kShort, 1, {8}}}), -5},
      {"GrayResponseCurve stored as LONG", with({{291, kLong, 2, {1, 2}}}), -5},
      {"private 32846 stored as SHORT", with({{32846, kShort, 1, {1}}}), -5},
      {"unknown tags and ASCII are passed over", with({{269, kAscii, 6, {'a', '.', 'p', 'b', 'm', 0}}, Short(296, 2)}),
       0},
      {"directory beyond the end of the file",
       [] {
         std::string f = BuildTiff(false, ImageEntries(8, 8, 1, 1, 0, 8), {});
         f[4] = '\x7f';
         f[5] = '\x7f';
         return f;
       }(),
       -1},
      {"directory cut short by the end of the file",
       BuildTiff(false, ImageEntries(8, 8, 1, 1, 0, 8), {std::string(8, '\0')}).substr(0, 8 + 8 + 2 + 12 * 3 + 6), -1},
  };
  for (const auto& c : cases) {
    Reader t(c.file);
    EXPECT_EQ(t.result, c.result) << c.what;
  }
}

TEST(ReadTifHeader, NegativeHeaderValuesArePassedOn) {
  ScratchDir dir;
  // A version that reads as negative is the result.
  std::string f = BuildTiff(false, ImageEntries(8, 8, 1, 1, 0, 8), {});
  f[2] = '\x00';
  f[3] = '\x90';
  Reader t(f);
  EXPECT_EQ(t.result, static_cast<int16_t>(0x9000));
}

TEST(ReadTifHeader, ResolutionsAreRationalQuotients) {
  ScratchDir dir;
  const struct {
    uint32_t num, den;
    int res;
  } cases[] = {
      {600, 2, 300},
      {301, 2, 150},
      {72, 1, 72},
      {0, 0, 300},                              // a zero denominator keeps the default
      {0x80000000u, 0xFFFFFFFFu, 300},          // a quotient that would overflow
      {70000, 1, static_cast<int16_t>(70000)},  // kept in 16 bits
  };
  for (const auto& c : cases) {
    Reader t(BuildTiff(false, {Short(256, 8), Rational(282, c.num, c.den), Rational(283, c.num, c.den)}, {}));
    ASSERT_EQ(t.result, 0) << c.num << "/" << c.den;
    EXPECT_EQ(t.img.XResolution, c.res) << c.num << "/" << c.den;
    EXPECT_EQ(t.img.YResolution, c.res) << c.num << "/" << c.den;
  }
}

TEST(ReadTifData, RowsAcrossStripsAndTheEndOfTheImage) {
  ScratchDir dir;
  Reader t(BuildTiff(true, ImageEntries(12, 5, 1, 1, 1, 3), FiveRowStrips()));
  ASSERT_EQ(t.result, 0);
  uint8_t buf[16] = {};
  // Four rows from row 1 take two from each strip; asking past the last row
  // gives what is there.
  EXPECT_EQ(ReadTifData(t.f, t.img, 1, 4, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), std::string("\x01\xF0\x02\xF0\x03\xF0\x04\xF0", 8));
  EXPECT_EQ(ReadTifData(t.f, t.img, 3, 9, buf, sizeof buf), 2);
  // No more room than the caller gave.
  EXPECT_EQ(ReadTifData(t.f, t.img, 0, 3, buf, 5), -1);
}

TEST(ReadTifData, CompressionsOtherThanOneAndTwo) {
  ScratchDir dir;
  for (int compression : {3, 4, 5, 32773}) {
    Reader t(BuildTiff(false, ImageEntries(8, 2, 1, compression, 0, 2), {"ab"}));
    ASSERT_EQ(t.result, 0);
    int code = 0;
    t.Row(0, &code);
    EXPECT_EQ(code, -3) << compression;
  }
}

TEST(ReadTifData, OffsetsAndCountsThatLie) {
  ScratchDir dir;
  {
    // A strip offset beyond the end of the file.
    auto e = ImageEntries(8, 2, 1, 1, 0, 2);
    e[5] = Long(273, 100000);
    Reader t(BuildTiff(false, e, {"ab"}));
    ASSERT_EQ(t.result, 0);
    int code = 0;
    t.Row(1, &code);
    EXPECT_EQ(code, -1);
  }
  {
    // No StripOffsets at all: nothing can be read.
    Reader t(BuildTiff(false, {Short(256, 8), Short(257, 2)}, {"ab"}));
    ASSERT_EQ(t.result, 0);
    int code = 0;
    t.Row(0, &code);
    EXPECT_EQ(code, -1);
  }
  {
    // RowsPerStrip 0: taken as one strip.
    Reader t(BuildTiff(false, ImageEntries(8, 2, 1, 1, 0, 0), {"ab"}));
    ASSERT_EQ(t.result, 0);
    EXPECT_EQ(t.img.RowsPerStrip, 2);
    EXPECT_EQ(t.Row(1), "b");
  }
}

TEST(ReadTifData, MoreStripsThanTheTablesHold) {
  ScratchDir dir;
  // 700 strips of one row: the first 640 are kept, a row in a strip beyond
  // them cannot be read (and nothing is written past the tables).
  std::vector<std::string> strips;
  for (int i = 0; i < 700; ++i) strips.push_back(std::string(1, static_cast<char>(i & 0xFF)));
  for (bool mm : {false, true}) {
    Reader t(BuildTiff(mm, ImageEntries(8, 700, 1, 1, 0, 1), strips));
    ASSERT_EQ(t.result, 0) << mm;
    EXPECT_EQ(t.img.stripCount, kStripTableSize);
    EXPECT_EQ(t.Row(639), std::string(1, static_cast<char>(639 & 0xFF)));
    int code = 0;
    t.Row(640, &code);
    EXPECT_EQ(code, -1);
  }
}

TEST(ReadTifLongArray, BigEndianValueWithTheTopBitSetEndsTheArray) {
  ScratchDir dir;
  auto e = ImageEntries(8, 3, 1, 1, 0, 1);
  e[5] = {273, kLong, 3, {8, 0x80000000u, 10}};
  {
    Reader mm(BuildTiff(true, e, {"abc"}));
    EXPECT_EQ(mm.result, -1);
  }
  // Little-endian arrays are read whole as they stand.
  Reader ii(BuildTiff(false, e, {"abc"}));
  EXPECT_EQ(ii.result, 0);
  EXPECT_EQ(ii.img.StripOffsets[1], 0x80000000u);
}

}  // namespace
