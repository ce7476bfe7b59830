// The graph file layouts: the bitmap header and row length, the text record
// head, the converted print file's marker header written and read.
#include "graphics/graphfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace graphics;

namespace {

std::string Bytes(const uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(GraphFiles, BitmapHeaderIsFourLittleEndianWords) {
  BitmapHeader h;
  h.xres = 300;
  h.yres = 150;
  h.width = 1008;
  h.rows = -2;
  uint8_t b[kBitmapHeaderBytes];
  PutBitmapHeader(b, h);
  EXPECT_EQ(Bytes(b, 8), std::string("\x2c\x01\x96\x00\xf0\x03\xfe\xff", 8));
  BitmapHeader r = GetBitmapHeader(b);
  EXPECT_EQ(r.xres, 300);
  EXPECT_EQ(r.yres, 150);
  EXPECT_EQ(r.width, 1008);
  EXPECT_EQ(r.rows, -2);
}

TEST(GraphFiles, RowBytesAreTheWidthInBytesRoundedUp) {
  const struct {
    int width, bytes;
  } cases[] = {
      {1008, 126},  // a bilevel TIFF 1001 dots wide is written 1008 wide
      {408, 51},    // a halftoned TIFF 101 samples wide
      {300, 38},   {1, 1}, {8, 1}, {9, 2}, {0, 0}, {-5, 0}, {32767, 4096},
  };
  for (const auto& c : cases) EXPECT_EQ(BitmapRowBytes(c.width), c.bytes) << c.width;
}

TEST(GraphFiles, TextRecordHead) {
  TextRecordHead h;
  h.length = 9;
  h.x = 12;
  h.y = -1;
  h.direction = kTextVertical;
  h.alignment = 15;
  uint8_t b[kTextHeadBytes];
  PutTextRecordHead(b, h);
  EXPECT_EQ(Bytes(b, 8), std::string("\x09\x00\x0c\x00\xff\xff\x02\x0f", 8));
  TextRecordHead r = GetTextRecordHead(b);
  EXPECT_EQ(r.length, 9);
  EXPECT_EQ(r.x, 12);
  EXPECT_EQ(r.y, -1);
  EXPECT_EQ(r.direction, 2);
  EXPECT_EQ(r.alignment, 15);
}

TEST(GraphFiles, DotsToMillimetresTruncate) {
  EXPECT_EQ(DotsToMm(300, 300), 25);  // 25.4
  EXPECT_EQ(DotsToMm(150, 75), 50);   // 50.8
  EXPECT_EQ(DotsToMm(0, 100), 0);
  EXPECT_EQ(DotsToMm(-100, 100), -25);  // toward zero
  EXPECT_EQ(DotsToMm(100, 0), 0);       // no resolution: no division
}

TEST(GraphFiles, PrintHeaderTemplateAndPatchedSizes) {
  const struct {
    int width, height;
    const char* header;
  } cases[] = {
      {640, 3300, "*%$#0640,3300#$%*"}, {7, 0, "*%$#0007,0000#$%*"},
      {9999, 10, "*%$#9999,0010#$%*"},  {12345, 10000, "*%$#9999,9999#$%*"},  // above what four digits hold: 9999
      {-3, 5, "*%$#0000,0005#$%*"},
  };
  for (const auto& c : cases) {
    uint8_t h[kPrintHeaderBytes + 1];
    h[kPrintHeaderBytes] = 0xAA;  // a guard byte the patch must not reach
    PutPrintHeaderTemplate(h);
    EXPECT_EQ(Bytes(h, 17), "*%$#0000,0000#$%*");
    PutPrintSize(h, c.width, c.height);
    EXPECT_EQ(Bytes(h, 17), c.header) << c.width << "," << c.height;
    EXPECT_EQ(h[kPrintHeaderBytes], 0xAA);
  }
  EXPECT_EQ(Bytes(kPrintPrologue, 10), "\x1b*r0F\x1b&f0S");
  EXPECT_EQ(Bytes(kPrintEpilogue, 5), "\x1b&f1S");
}

TEST(GraphFiles, MarkerHeaderRead) {
  const struct {
    const char* header;
    bool marked;
    int width, height;
  } cases[] = {
      {"*%$#0600,0200#$%*", true, 600, 200},
      {"*%$#0640,3300xxxx", true, 640, 3300},  // the closing marker is not checked
      {"*%$#12x4;0009#$%*", true, 12, 9},      // a number ends at its first non-digit
      {"*%$#abcd,    #$%*", true, 0, 0},
      {"*%$x0600,0200#$%*", false, 0, 0},  // "*%$" alone is no marker
      {"%*$#0600,0200#$%*", false, 0, 0},
  };
  for (const auto& c : cases) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(c.header);
    EXPECT_EQ(IsConvertedPrintFile(h, 17), c.marked) << c.header;
    if (!c.marked) continue;
    int w = -1, ht = -1;
    GetPrintSize(h, &w, &ht);
    EXPECT_EQ(w, c.width) << c.header;
    EXPECT_EQ(ht, c.height) << c.header;
  }
  EXPECT_FALSE(IsConvertedPrintFile(reinterpret_cast<const uint8_t*>("*%$"), 3));
}

TEST(GraphFiles, PrintDotsAreThreeHundredthsOfAnInch) {
  EXPECT_EQ(PrintDotsToMm(600), 50);
  EXPECT_EQ(PrintDotsToMm(1500), 127);
  EXPECT_EQ(PrintDotsToMm(640), 54);
  EXPECT_EQ(PrintDotsToMm(0), 0);
  EXPECT_EQ(PrintDotsToMm(9999), 846);
}

}  // namespace
