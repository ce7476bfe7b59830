// QVBM's TIFF conversion: the graph bitmap header, bilevel rows as stored or
// inverted, halftone cells of gray images, the checks and messages, images
// that do not fit, and uncompressed images of both byte orders against
// libtiff.
#include <gtest/gtest.h>

#include <string>

#include "graphics/qvbm.h"
#include "qvbm_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;

namespace {

// Builds the eight bytes a converted bitmap must start with: both resolutions, the width in dots
// and the row count, the same layout ReadBitmap takes apart.
std::string Header(int x, int y, int w, int rows) {
  std::string h;
  for (int v : {x, y, w, rows}) {
    // Two bytes a value, low byte first: a width of 1008 (0x03F0) becomes F0 03.
    h += static_cast<char>(v & 0xFF);
    h += static_cast<char>((v >> 8) & 0xFF);
  }
  return h;
}

TEST(ConvertTiff, BilevelRowsAsStoredOrInverted) {
  ScratchDir dir;
  // 1001 dots wide: rows of 126 bytes, the header says 1008.
  std::string rows;
  // The largest value is 2 * 50 + 125 = 225, so nothing wraps, and the step of 50 makes the three
  // rows differ, so rows swapped or repeated would show.
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 126; ++i) rows += static_cast<char>(r * 50 + i);
  // An odd value selects both the MM byte order and the inverted result, so 1 and 3 cover
  // big-endian files and 0 and 2 little-endian ones.
  for (int pi : {0, 1, 2, 3}) {
    // Two rows a strip: the first strip holds 2 * 126 = 252 bytes and the second only the one row
    // left over, so the conversion has to carry on across a strip boundary and end in a short
    // strip.
    WriteBytes(dir / "b.tif",
               BuildTiff(pi % 2 == 1, ImageEntries(1001, 3, 1, 1, pi, 2), {rows.substr(0, 252), rows.substr(252)}));
    Outcome r = RunQvbm({"b.tif"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    std::string expect = rows;
    // Whole bytes are inverted, including the 7 padding bits between dot 1001 and dot 1008.
    if (pi % 2 == 1)
      for (char& c : expect) c = static_cast<char>(~c);
    EXPECT_EQ(ReadBytes(dir / "b.btm"), Header(300, 300, 1008, 3) + expect) << pi;
  }
}

// Each gray sample becomes a cell of 4 x 4 dots, so one input row gives four output rows and each
// sample fills half a byte in each of them. The level is the upper four bits of an 8-bit sample:
// 0x80 is level 8 and 0x60 level 6.
TEST(ConvertTiff, HalftoneCells) {
  ScratchDir dir;
  const struct {
    const char* what;
    int bits, width;
    // A sample string that starts with a zero byte needs its length given, or it would end up
    // empty.
    std::string sample;
    // Four dots a sample, rounded up to whole bytes: 3 samples are 12 dots and give 16, 101
    // samples are 404 dots and give 408. The unused half byte at the end of such a row stays 0.
    int headerWidth;
    std::string rows;  // four output rows
  } cases[] = {
      // Levels 0, 8 and 15: output rows of 2 bytes.
      {"8 bits, samples 0, 128, 255", 8, 3, std::string("\x00\x80\xFF", 3), 16,
       std::string("\x09\xF0\x06\xD0\x06\xF0\x09\xF0", 8)},
      // A byte 0xF0: a level 15 cell, then a level 0 cell.
      {"4 bits, byte 0xF0", 4, 2, "\xF0", 8, "\xF0\xD0\xF0\xF0"},
      // 101 samples: a header width of 408 and rows of 51 bytes; every cell level 6.
      {"8 bits, 101 samples of level 6", 8, 101, std::string(101, '\x60'), 408,
       std::string(51, '\x11').substr(0, 50) + "\x10" + std::string(50, '\x66') + "\x60" + std::string(50, '\x66') +
           "\x60" + std::string(50, '\x88') + "\x80"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "g.tif", BuildTiff(false, ImageEntries(c.width, 1, c.bits, 1, 0, 1), {c.sample}));
    Outcome r = RunQvbm({"g.tif"});
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(ReadBytes(dir / "g.btm"), Header(300, 300, c.headerWidth, 4) + c.rows) << c.what;
  }
}

TEST(ConvertTiff, EveryHalftoneLevel) {
  ScratchDir dir;
  // 16 samples, levels 0..15 (8-bit values 16 n + 15).
  std::string sample;
  // These are the highest 8-bit values of each level, 0x0F to 0xFF; a conversion that rounded up
  // instead of dropping the low four bits would miss the expected level.
  for (int n = 0; n < 16; ++n) sample += static_cast<char>(16 * n + 15);
  WriteBytes(dir / "g.tif", BuildTiff(false, ImageEntries(16, 1, 8, 1, 0, 1), {sample}));
  RunQvbm({"g.tif"});
  const std::string btm = ReadBytes(dir / "g.btm");
  // 16 cells of 4 dots are 8 bytes a row. The test must stop here on another size, because the
  // loop below indexes into the bytes.
  ASSERT_EQ(btm.size(), 8u + 4 * 8);
  // One line of dots per string, leftmost dot first. Up to level 12 each cell adds one dot to the
  // cell before; level 13 rearranges the two middle rows, so a cell can't be derived by just
  // adding dots to its predecessor.
  const char* cells[16][4] = {
      {"0000", "0000", "0000", "0000"}, {"0000", "0010", "0000", "0000"}, {"0000", "0010", "0100", "0000"},
      {"0000", "0110", "0100", "0000"}, {"0000", "0110", "0110", "0000"}, {"0001", "0110", "0110", "0000"},
      {"0001", "0110", "0110", "1000"}, {"1001", "0110", "0110", "1000"}, {"1001", "0110", "0110", "1001"},
      {"1011", "0110", "0110", "1001"}, {"1011", "0110", "0110", "1101"}, {"1011", "1110", "0110", "1101"},
      {"1011", "1110", "0111", "1101"}, {"1111", "1101", "1011", "1101"}, {"1111", "1101", "1011", "1111"},
      {"1111", "1101", "1111", "1111"}};
  for (int level = 0; level < 16; ++level) {
    int blacks = 0;
    for (int i = 0; i < 4; ++i) {
      // Two cells share a byte, the even level in the upper half: level 5 is in byte 2 of each
      // row, lower half.
      uint8_t b = static_cast<uint8_t>(btm[8 + 8 * i + level / 2]);
      int nibble = level % 2 == 0 ? b >> 4 : b & 0x0F;
      EXPECT_EQ(nibble, std::stoi(cells[level][i], nullptr, 2)) << level << " row " << i;
      blacks += __builtin_popcount(nibble);
    }
    // Level n has exactly n black dots, which also guards the table above against typing errors.
    // Level 15 therefore still keeps one white dot.
    EXPECT_EQ(blacks, level);
  }
}

// Pins the complete output, line breaks included. The 12 dots take 2 bytes a row, so "abcd" is
// exactly two rows, and photometric value 1 brings in the message about the reversed bit map.
TEST(ConvertTiff, MessagesAtLevelThree) {
  ScratchDir dir;
  WriteBytes(dir / "m.tif", BuildTiff(false, ImageEntries(12, 2, 1, 1, 1, 2), {"abcd"}));
  Outcome r = RunQvbm({"m.tif", "H", "3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "CONVERTING . . .   <ESC> to exit\n"
            "<<TIFF file>> \n"
            "after reading TIFF header !!! returned val=0\n"
            "no. of columns=12, no. of rows=2, bytes in row=2\n"
            "image_width (mm)=2, resolution in X axis = 300, white value=1\n"
            "-------reversed image bit map!!!\n"
            "processing tiff file ."
            "\n processing tiff file complete!\n"
            "\nprogram terminated\n");
}

TEST(ConvertTiff, ChecksOfResolutionAndBits) {
  ScratchDir dir;
  const struct {
    const char* what;
    int bits, xres, yres;
    const char* level;
    std::string out;  // between the banner and the end
    // Expected in both resolution fields of the bitmap. Every gray case gives 300, whatever the
    // file says, while a bilevel image keeps an X resolution of 150 or 200 and falls back to 300
    // for 50.
    int headerRes;
  } cases[] = {
      {"gray at 75 dots per inch", 8, 75, 75, "2", "---GRAY-SCALE IMAGE !!! (bits per pixel=8)\n", 300},
      {"gray at 75, level 1", 8, 75, 75, "1", "", 300},
      {"gray at 200 dots per inch", 4, 200, 200, "1",
       "WARNING! bad resolution for gray-scale image. output image will have different size.\n", 300},
      {"gray at 200, level 2", 4, 200, 200, "2",
       "---GRAY-SCALE IMAGE !!! (bits per pixel=4)\n"
       "WARNING! bad resolution for gray-scale image. output image will have different size.\n",
       300},
      {"X below 60", 1, 50, 50, "2",
       "WARNING! illegal resolution in X axis (use default)\nWARNING! X resolution (300) != Y resolution (50) !", 300},
      {"Y differs from X", 1, 150, 100, "2", "WARNING! X resolution (150) != Y resolution (100) !", 150},
      {"X of 200 is kept, with the resolution message", 1, 200, 200, "1",
       "ERROR! unsupported resolution (default = 300)\n", 200},
      {"2 bits per sample", 2, 300, 300, "1", "ERROR! unsupported gray-scale value! (defualt=1)\n", 300},
  };
  for (const auto& c : cases) {
    // The strip has the 8 bytes that 8 samples of 8 bits need; the cases with fewer bits use only
    // its beginning.
    WriteBytes(dir / "c.tif", BuildTiff(false, ImageEntries(8, 1, c.bits, 1, 0, 1, c.xres, c.yres),
                                        {"\x10\x20\x30\x40\x50\x60\x70\x80"}));
    Outcome r = RunQvbm({"c.tif", "H", c.level});
    EXPECT_EQ(r.code, 0) << c.what;
    const std::string head = "CONVERTING . . .   <ESC> to exit\n<<TIFF file>> \n";
    // Stops the test on a mismatch, since the substr below throws when the output is shorter than
    // the banner.
    ASSERT_EQ(r.out.substr(0, head.size()), head) << c.what;
    std::string rest = r.out.substr(head.size());
    // The two progress messages appear from level 2 on, the closing line at level 1 too.
    std::string tail = std::string(c.level[0] >= '2' ? "processing tiff file ." : "") +
                       (c.level[0] >= '2' ? "\n processing tiff file complete!\n" : "") + "\nprogram terminated\n";
    // Without this check the unsigned subtraction below could wrap around and make substr throw.
    ASSERT_GE(rest.size(), tail.size()) << c.what;
    EXPECT_EQ(rest.substr(0, rest.size() - tail.size()), c.out) << c.what;
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << c.what;
    const std::string btm = ReadBytes(dir / "c.btm");
    ASSERT_GE(btm.size(), 4u);
    // The casts keep bytes from 0x80 up from turning negative where char is signed: 200 is stored
    // as C8 00.
    EXPECT_EQ(static_cast<uint8_t>(btm[0]) | static_cast<uint8_t>(btm[1]) << 8, c.headerRes) << c.what;
    // Y is expected to equal X even when the file's values differ: 150 by 100 is written as 150 by
    // 150.
    EXPECT_EQ(static_cast<uint8_t>(btm[2]) | static_cast<uint8_t>(btm[3]) << 8, c.headerRes) << c.what;
  }
}

// A conversion that fails still ends with exit code 0, so only the messages and the size of the
// bitmap tell it from a success.
TEST(ConvertTiff, FailuresEndTheConversionButNotTheRun) {
  ScratchDir dir;
  // The size limits come from 2048-byte rows and signed 16-bit header fields. 16385 dots need 2049
  // bytes, and 1100 samples of 16 bits need 2200. A gray image of 8192 rows would give 4 * 8192 =
  // 32768 output rows, one above 32767, and a width of 40000 is reported as 40000 - 65536 =
  // -25536.
  const struct {
    const char* what;
    std::string file;
    const char* level;
    std::string out;
    // Shows how far the conversion got: 0 when it was refused before the header was written, 8 for
    // the header alone, 9 for the header and one row of one byte.
    std::size_t btmSize;
  } cases[] = {
      {"not a TIFF file", "XX\x2a", "0", "ERROR in reading TIFF header! (returned val=-2)\n", 0},
      {"RowsPerStrip stored as SHORT", BuildTiff(false, {Short(256, 8), Short(257, 1), Short(278, 1)}, {}), "0",
       "ERROR in reading TIFF header! (returned val=-5)\n", 0},
      {"a second strip beyond the file",
       [] {
         auto e = ImageEntries(8, 2, 1, 1, 0, 1);
         // Entry 5 holds the strip offsets. As its values aren't empty, BuildTiff leaves them as
         // they are: 8 is where the real strip starts, just after the file header, and 90000 lies
         // past the end. The first row is thus written before the second strip fails.
         e[5] = {273, kLong, 2, {8, 90000}};
         return BuildTiff(false, e, {"ab"});
       }(),
       "1", "CONVERTING . . .   <ESC> to exit\n<<TIFF file>> \nERROR in 'ReadTifData'\n\nprogram terminated\n", 8 + 1},
      {"a coded row one dot short", BuildTiff(false, ImageEntries(8, 1, 1, 2, 0, 1), {"\x3c"}), "0", "", 8},
      {"too wide for the row buffer", BuildTiff(false, ImageEntries(16385, 1, 1, 1, 0, 1), {"x"}), "0",
       "ERROR! image too wide! (width=16385)\n", 0},
      {"gray too wide", BuildTiff(false, ImageEntries(2049, 1, 8, 1, 0, 1), {"x"}), "0",
       "ERROR! image too wide! (width=2049)\n", 0},
      {"16 bits per sample too wide for the reader", BuildTiff(false, ImageEntries(1100, 1, 16, 1, 0, 1), {"x"}), "0",
       "ERROR! image too wide! (width=1100)\n", 0},
      {"gray too long for the header", BuildTiff(false, ImageEntries(8, 8192, 8, 1, 0, 8192), {"x"}), "0",
       "ERROR! unsupported image size! (width=8, length=8192)\n", 0},
      {"a width above 32767", BuildTiff(false, ImageEntries(40000, 1, 1, 1, 0, 1), {"x"}), "0",
       "ERROR! unsupported image size! (width=-25536, length=1)\n", 0},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "f.tif", c.file);
    Outcome r = RunQvbm({"f.tif", "H", c.level});
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    // The cases share one output name, so a bitmap left over from the case before would show as a
    // wrong size.
    EXPECT_EQ(ReadBytes(dir / "f.btm").size(), c.btmSize) << c.what;
  }
}

TEST(ConvertTiff, TheWidestRowsFit) {
  ScratchDir dir;
  // 16384 dots at 1 bit and 4096 samples at 4 bits fill the 2048-byte rows.
  WriteBytes(dir / "w.tif", BuildTiff(false, ImageEntries(16384, 1, 1, 1, 0, 1), {std::string(2048, '\x5a')}));
  // No output at the default message level means that none of the size errors was raised.
  EXPECT_EQ(RunQvbm({"w.tif"}).out, "");
  EXPECT_EQ(ReadBytes(dir / "w.btm"), Header(300, 300, 16384, 1) + std::string(2048, '\x5a'));
  WriteBytes(dir / "w.tif", BuildTiff(false, ImageEntries(4096, 1, 4, 1, 0, 1), {std::string(2048, '\x00')}));
  EXPECT_EQ(RunQvbm({"w.tif"}).out, "");
  // The gray row is as wide on output as on input, 4096 cells of 4 dots making 2048 bytes, and
  // level 0 cells have no dots.
  EXPECT_EQ(ReadBytes(dir / "w.btm"), Header(300, 300, 16384, 4) + std::string(4 * 2048, '\x00'));
}

// ---- Against libtiff ----

Dots Pattern(int width, int height) {
  Dots d;
  for (int y = 0; y < height; ++y) {
    std::vector<bool> row(static_cast<std::size_t>(width));
    // Slanting bands three dots wide, a diagonal and a dotted line every seventh row: a picture
    // that is mirrored, shifted or inverted doesn't match itself.
    for (int x = 0; x < width; ++x) row[x] = ((x / 3 + y) % 5 == 0) || (x == y) || (y % 7 == 0 && x % 2 == 0);
    d.push_back(row);
  }
  return d;
}

TEST(ConvertTiff, UncompressedImagesAgainstLibtiff) {
  if (!HaveTool("tifftopnm")) GTEST_SKIP() << "netpbm's tifftopnm is not installed";
  ScratchDir dir;
  // Neither size is a multiple of 8: a row has 3 padding bits in its 10 bytes, and the last of the
  // four strips holds 7 rows.
  const int width = 77, height = 31;
  const Dots dots = Pattern(width, height);
  for (bool mm : {false, true}) {
    for (int pi : {0, 1}) {
      // Strips of 8 rows; with PhotometricInterpretation 1 a black dot is 0.
      std::vector<std::string> strips;
      for (int y = 0; y < height; ++y) {
        // Row 0 opens the first strip, so back() below always has a string to add to.
        if (y % 8 == 0) strips.emplace_back();
        strips.back() += PackRow(dots[y], pi == 0);
      }
      WriteBytes(dir / "u.tif", BuildTiff(mm, ImageEntries(width, height, 1, 1, pi, 8), strips));
      ASSERT_EQ(Shell("tifftopnm u.tif > u.pbm 2>/dev/null"), 0) << mm << pi;
      // Checks the built file with an independent reader first, so that a mistake in BuildTiff
      // isn't taken for one in the conversion.
      ASSERT_TRUE(ReadPbm(ReadBytes(dir / "u.pbm")) == dots) << "the fixture is not what libtiff reads" << mm << pi;
      EXPECT_EQ(RunQvbm({"u.tif"}).code, 0);
      Bitmap b = ReadBitmap(ReadBytes(dir / "u.btm"));
      ASSERT_TRUE(b.ok);
      EXPECT_EQ(b.width, 80);
      // Only the real dots are compared: the padding bits are 0 in the file and come out as 1 when
      // the rows are inverted.
      EXPECT_TRUE(Crop(b.dots, width) == dots) << mm << pi;
    }
  }
}

TEST(ConvertTiff, LibtiffFilesStoreRowsPerStripAsShort) {
  if (!HaveTool("pamtotiff")) GTEST_SKIP() << "netpbm's pamtotiff is not installed";
  ScratchDir dir;
  WriteBytes(dir / "p.pbm", WritePbm(Pattern(20, 5)));
  // The image is stored uncompressed, which leaves the type of RowsPerStrip as the reason for the
  // refusal; the hand-built file with a SHORT there gives the same -5. ImageEntries writes that
  // tag as LONG for the files that have to convert.
  ASSERT_EQ(Shell("pamtotiff -none p.pbm > p.tif 2>/dev/null"), 0);
  // RowsPerStrip comes as SHORT, which the reader refuses.
  Outcome r = RunQvbm({"p.tif"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ERROR in reading TIFF header! (returned val=-5)\n");
}

}  // namespace
