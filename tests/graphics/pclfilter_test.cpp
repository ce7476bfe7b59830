// The print-file filter: the escape sequences it drops, converts and passes,
// the measured width and height, sequences split across blocks, and the
// converted print file that QVBM writes.
#include "graphics/pclfilter.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/qvbm.h"
#include "qvbm_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::Show;
using gtest_util::WriteBytes;

namespace {

// '~' stands for ESC and '^' for FF.
std::string P(const std::string& s) {
  // Each character maps on its own and the loop runs to the string's size, so 0x00 and 0xFF bytes
  // in a case come through unchanged. A real '~' or '^' cannot be written in this notation.
  std::string r;
  for (char c : s) r += c == '~' ? '\x1b' : c == '^' ? '\x0c' : c;
  return r;
}

// A copy of the filter's global state after the last block, so a later Filter call cannot change a
// result kept for comparison. rowWidth holds the dots gathered since the last absolute horizontal
// move, and pendingY the vertical moves added up but not yet written out.
struct Filtered {
  std::string out;
  int64_t maxWidth, height, rowWidth, pendingY;
};
// Resets the global PclF once and then feeds the blocks in order, so a sequence cut between two
// blocks is carried over by the filter itself. The output is read only after the last block, as
// one stream for all of them.
Filtered Filter(const std::vector<std::string>& blocks) {
  PclFilterInit();
  for (const std::string& b : blocks)
    FilterPrintData(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
  return {std::string(reinterpret_cast<char*>(PclF.out), static_cast<std::size_t>(PclF.outLen)), PclF.maxWidth,
          PclF.height, PclF.rowWidth, PclF.pendingY};
}

// Width counts 8 dots for each raster byte plus the horizontal moves, and reaches maxWidth only at
// an absolute move. Two rows of 2 bytes and a move to 20 give 16 + 16 + 20 = 52, after which
// rowWidth is 0 again. Height grows when a vertical move is written, including the +1Y put before
// each converted absolute move, so a move still pending leaves it at 0.
TEST(FilterPrintData, Sequences) {
  const struct {
    const char* what;
    std::string in, out;
    int64_t maxWidth, height, rowWidth, pendingY;
  } cases[] = {
      {"absolute horizontal move", "~*p120X", "~*p+1Y~&f0S~*p+120X", 120, 1, 0, 0},
      {"absolute horizontal move through b", "~*b300X", "~*p+1Y~&f0S~*b+300X", 300, 1, 0, 0},
      {"one digit is not an absolute move", "~*p5X", "~*p5X", 0, 0, 0, 0},
      {"too many digits", "~*p12345X", "~*p12345X", 0, 0, 0, 0},
      {"relative vertical move before a raster row", "~*p+30Y~*b40W", "~*p+30Y~*b40W", 0, 30, 320, 0},
      {"upward move before a raster row", "~*p-10Y~*b2W", "~*p-10Y~*b2W", 0, -10, 16, 0},
      {"relative moves add up", "~*p+30Y~*p+5Y~*b1W", "~*p+35Y~*b1W", 0, 35, 8, 0},
      {"form feed and reset drop the pending move", "~*p+30Y^~E", "", 0, 0, 0, 0},
      {"a pending move at the end is not written", "~*p+30Y", "", 0, 0, 0, 30},
      {"relative horizontal move", "~*p+7Y~*p+12X", "~*p+7Y~*p+12X", 0, 7, 12, 0},
      {"absolute vertical moves are dropped", "~*p300Y~*b77Y", "", 0, 0, 0, 0},
      {"raster start gets a push", "~*r1A", "~&f0S~*r1A", 0, 0, 0, 0},
      {"raster start after an absolute move does not", "~*p300X~*r1A", "~*p+1Y~&f0S~*p+300X~*r1A", 300, 1, 0, 0},
      {"the waiting push is used once", "~*p300X~*r1A~*rB~*r1A", "~*p+1Y~&f0S~*p+300X~*r1A~*rB~&f1S~&f0S~*r1A", 300, 1,
       0, 0},
      {"raster end gets a pop", "~*rB", "~*rB~&f1S", 0, 0, 0, 0},
      {"a pending move before a raster start", "~*p+4Y~*r0A", "~*p+4Y~&f0S~*r0A", 0, 4, 0, 0},
      {"top margin 0", "~&l0E", "", 0, 0, 0, 0},
      {"top margin 1", "~&l1E", "", 0, 0, 0, 0},
      {"top margin 2 passes", "~&l2E", "~&l2E", 0, 0, 0, 0},
      {"top margin 10 passes", "~&l10E", "~&l10E", 0, 0, 0, 0},
      {"ESC z passes", "~z", "~z", 0, 0, 0, 0},
      {"FF and another byte pass", "^a", "^a", 0, 0, 0, 0},
      {"FF ESC z passes", "^~z", "^~z", 0, 0, 0, 0},
      {"ESC ESC: the second starts the sequence", "~~*p120X", "~~*p+1Y~&f0S~*p+120X", 120, 1, 0, 0},
      {"FF ESC then a move", "^~*p120X", "^~*p+1Y~&f0S~*p+120X", 120, 1, 0, 0},
      {"an unknown sequence writes the pending move", "~*p+5Y~E", "~*p+5Y~E", 0, 5, 0, 0},
      {"raster row counts through p", "~*p3W", "~*p3W", 0, 0, 24, 0},
      {"row width gathered until an absolute move", "~*b2W~E~*b2W~*~*p20X", "~*b2W~E~*b2W~*~*p+1Y~&f0S~*p+20X", 52, 1,
       0, 0},
      // The data bytes of a raster row are picture: never scanned or measured.
      {"row data spelling an absolute move", "~*b7W~*p120X", "~*b7W~*p120X", 0, 0, 56, 0},
      {"row data spelling a top margin", "~*b5W~&l0E~*p+3Y", "~*b5W~&l0E", 0, 0, 40, 3},
      {"row data spelling FF and reset", "~*p+4Y~*b3W^~E", "~*p+4Y~*b3W^~E", 0, 4, 24, 0},
      {"row data spelling a raster end", "~*b4W~*rB~*rB", "~*b4W~*rB~*rB~&f1S", 0, 0, 32, 0},
      {"row data through p", "~*p2W~z~*p10X", "~*p2W~z~*p+1Y~&f0S~*p+10X", 26, 1, 0, 0},
      {"the count ends the data", "~*b1W~~&l0E", "~*b1W~", 0, 0, 8, 0},
      {"a row of no bytes", "~*b0W~&l0E", "~*b0W", 0, 0, 0, 0},
      {"a digit run longer than the room after ESC * r", "~*r0000000000A", "~*r0000000000A", 0, 0, 0, 0},
      {"plain bytes and raster data pass", std::string("ab\x00\xff", 4) + "~*b2Wzz",
       std::string("ab\x00\xff", 4) + "~*b2Wzz", 0, 0, 16, 0},
  };
  for (const auto& c : cases) {
    // Each case goes in as a single block; cuts between blocks have their own test below.
    Filtered f = Filter({P(c.in)});
    EXPECT_EQ(Show(f.out), Show(P(c.out))) << c.what;
    EXPECT_EQ(f.maxWidth, c.maxWidth) << c.what;
    EXPECT_EQ(f.height, c.height) << c.what;
    EXPECT_EQ(f.rowWidth, c.rowWidth) << c.what;
    EXPECT_EQ(f.pendingY, c.pendingY) << c.what;
  }
}

TEST(FilterPrintData, SequencesSplitAtEveryPlace) {
  const std::string in = P("x~*p+30Y~*b4W~&l0~*p120X^~E~&l0E~*r1A~*b6W^~E~*rB~*rB~*p5Xy");
  const Filtered whole = Filter({in});
  // The cut runs from 1 to size - 1, so both blocks hold at least one byte and every inner
  // position is tried, those inside raster data included.
  for (std::size_t cut = 1; cut < in.size(); ++cut) {
    Filtered f = Filter({in.substr(0, cut), in.substr(cut)});
    EXPECT_EQ(Show(f.out), Show(whole.out)) << cut;
    EXPECT_EQ(f.height, whole.height) << cut;
    EXPECT_EQ(f.maxWidth, whole.maxWidth) << cut;
  }
  EXPECT_EQ(Show(whole.out), Show(P("x~*p+30Y~*b4W~&l0~*p+1Y~&f0S~*p+120X~*r1A~*b6W^~E~*rB~*rB~&f1S~*p5Xy")));
  // The 4-byte row gives 32 dots and the absolute move 120 more, 152 in all. The 48 dots of the
  // later 6-byte row are not counted, as no absolute move follows them.
  EXPECT_EQ(whole.maxWidth, 152);
  // The written +30Y and the +1Y added at the absolute move.
  EXPECT_EQ(whole.height, 31);
  // A handed-back sequence split from the bytes after it.
  Filtered f = Filter({P("~*p1234"), P("5X~*p120X")});
  // The fifth digit arrives only with the second block. The bytes held from the first must then
  // come out unchanged, and the move after them must still be converted.
  EXPECT_EQ(Show(f.out), Show(P("~*p12345X~*p+1Y~&f0S~*p+120X")));
}

// The whole converted file: a 17-byte marker header, a 10-byte prologue, the data and a 5-byte
// epilogue. Width and height are given as the four digits expected in the header, and data as real
// bytes, already passed through P.
std::string Converted(const std::string& width, const std::string& height, const std::string& data) {
  return "*%$#" + width + "," + height + "#$%*" + P("~*r0F~&f0S") + data + P("~&f1S");
}

TEST(ConvertPrintFile, TheMarkerHeaderAndItsMeasures) {
  ScratchDir dir;
  std::string tall;
  // 33 moves of 99 make 3267; the case adds 32 for the single +3299Y in its output, and the +1Y of
  // the absolute move brings the height to 3300.
  for (int i = 0; i < 33; ++i) tall += "~*p+99Y";
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"an empty file", "", Converted("0000", "0000", "")},
      {"width 640 and height 3300", P(tall + "~*p+32Y~*p640X"),
       Converted("0640", "3300", P("~*p+3299Y~*p+1Y~&f0S~*p+640X"))},
      {"width 7", P("~*p07X"), Converted("0007", "0001", P("~*p+1Y~&f0S~*p+07X"))},
      {"a height below 0 is 0", P("~*p-99Y~*b1W"), Converted("0000", "0000", P("~*p-99Y~*b1W"))},
      {"a width above 9999 is 9999",
       [] {
         std::string s;
         // 20 rows of 999 bytes are 159840 dots, far above what four digits hold.
         for (int i = 0; i < 20; ++i) s += "~*b999W" + std::string(999, 'a');
         return P(s + "~*p10X");
       }(),
       ""},
      {"a sequence still being read at the end is not written", P("ab~*p1"), Converted("0000", "0000", "ab")},
      {"a file beginning *%$ but not *%$#", "*%$x", Converted("0000", "0000", "*%$x")},
  };
  for (const auto& c : cases) {
    // The run converts the file in place, so each case writes it afresh; otherwise the marker left
    // by the case before would make the run refuse it.
    WriteBytes(dir / "c.prn", c.in);
    Outcome r = RunQvbm({"c.prn"});
    EXPECT_EQ(r.code, 0) << c.what;
    const std::string got = ReadBytes(dir / "c.prn");
    // An empty expected output means that only the 17 header bytes are compared, as in the case
    // with the very wide rows.
    if (c.out.empty())
      EXPECT_EQ(got.substr(0, 17), "*%$#9999,0001#$%*") << c.what;
    else
      EXPECT_EQ(Show(got), Show(c.out)) << c.what;
  }
}

TEST(ConvertPrintFile, BlocksOfTheInput) {
  ScratchDir dir;
  // A sequence across the first block boundary (2048 bytes), and many
  // absolute moves, whose output grows to nearly three times the input.
  std::string in = std::string(2046, 'a') + P("~*p120X");
  // The 2046 plain bytes leave room for just ESC and '*' in the first block; "p120X" starts the
  // second.
  std::string out = std::string(2046, 'a') + P("~*p+1Y~&f0S~*p+120X");
  for (int i = 0; i < 3000; ++i) {
    in += P("~*p345X");
    // Each 7-byte move becomes 19 bytes, so these 3000 turn 21000 bytes into 57000.
    out += P("~*p+1Y~&f0S~*p+345X");
  }
  WriteBytes(dir / "b.prn", in);
  Outcome r = RunQvbm({"b.prn"});
  EXPECT_EQ(r.code, 0);
  // The width is the largest one reached, 345, not a sum, because each absolute move starts the
  // row width again. The height is one dot for each of the 3001 moves. Comparing inside
  // EXPECT_TRUE keeps a failure from printing nearly 60 KB of data.
  EXPECT_TRUE(ReadBytes(dir / "b.prn") == Converted("0345", "3001", out));
}

TEST(ConvertPrintFile, ConvertingTwiceIsRefused) {
  ScratchDir dir;
  WriteBytes(dir / "d.prn", P("~*p120X"));
  EXPECT_EQ(RunQvbm({"d.prn"}).code, 0);
  // Kept to show that the refused second run leaves the file byte for byte as the first run wrote
  // it, with no second header or epilogue around it.
  const std::string once = ReadBytes(dir / "d.prn");
  Outcome r = RunQvbm({"d.prn"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR this file has already been converted\n");
  EXPECT_EQ(ReadBytes(dir / "d.prn"), once);
}

}  // namespace
