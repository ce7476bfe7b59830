// The Lotus PIC conversion: the size questions, bands of 100 rows, lines
// clipped to the bands, instructions cut by the chunks, texts into the graph
// text file, and files that are wrong.
#include "graphics/pic.h"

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

// ---- PIC instructions ----
std::string Xy(int x, int y) {
  std::string s;
  for (int v : {x, y}) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
  }
  return s;
}
std::string Move(int x, int y) { return "\xA0" + Xy(x, y); }
std::string Line(int x, int y) { return "\xA2" + Xy(x, y); }
std::string Text(int param, const std::string& s) { return std::string("\xA8") + static_cast<char>(param) + s + '\0'; }
std::string Font(int n) { return std::string("\xA7") + static_cast<char>(n); }
std::string Size() { return "\xAC\x01\x02\x03\x04"; }
std::string Colour(int n = 0) { return std::string(1, static_cast<char>(0xB0 + n)); }
std::string Pad(int n) { return std::string(static_cast<std::size_t>(n), '\xB1'); }
const std::string kHeader(17, '\x01');

// One run on a PIC file with the three answers; the bitmap and the texts.
struct Pic {
  Outcome run;
  Bitmap bmp;
  std::string btm, txt;
};
Pic Convert(const ScratchDir& dir, const std::string& body, const std::string& answers, const char* level = "0") {
  WriteBytes(dir / "g.pic", kHeader + body);
  Pic p;
  p.run = RunQvbm({"g.pic", "H", level}, answers);
  p.btm = ReadBytes(dir / "g.btm");
  p.txt = ReadBytes(dir / "g.txt");
  p.bmp = ReadBitmap(p.btm);
  return p;
}

// The black dots of a picture as (x, row from the top).
std::vector<std::pair<int, int>> BlackDots(const Bitmap& b) {
  std::vector<std::pair<int, int>> r;
  for (int y = 0; y < static_cast<int>(b.dots.size()); ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.dots[y][x]) r.emplace_back(x, y);
  return r;
}

// 1000 x 500 dots: 254 x 127 mm at 100 dots per inch.
const std::string k1000x500 = "100<CR>254<CR>127<CR>";
// 88 dots high (one band): 30 mm at 75 dots per inch.
const std::string kOneBand = "75<CR>30<CR>30<CR>";

TEST(PicSize, FromTheAnswers) {
  ScratchDir dir;
  const std::string kWarn = "WARNING! unsupported resolution! (use default)\n";
  const std::string kSize = "ERROR! illegal size! (use default)\n";
  const struct {
    const char* answers[3];
    int res, width, height;
    std::string messages[3];  // at level 1, after each answer
  } cases[] = {
      {{"300", "110", "210"}, 300, 1299, 2480, {"", "", ""}}, {{"300", "300", "10"}, 300, 3543, 118, {"", "", ""}},
      {{"95", "100", "100"}, 100, 393, 393, {kWarn, "", ""}}, {{"150", "5", "301"}, 150, 590, 590, {"", kSize, kSize}},
      {{"abc", "x", "10"}, 75, 295, 29, {kWarn, kSize, ""}},  {{"201", "10", "10"}, 300, 118, 118, {kWarn, "", ""}},
      {{"200", "10", "10"}, 150, 59, 59, {kWarn, "", ""}},    {{"75", "10", "300"}, 75, 29, 885, {"", "", ""}},
  };
  const char* questions[3] = {"enter graph resolution -->", "enter width of output image (in mm) -->",
                              "enter hight of output image (in mm) -->"};
  for (const auto& c : cases) {
    std::string keys, asked;
    for (int i = 0; i < 3; ++i) {
      keys += std::string(c.answers[i]) + "<CR>";
      asked += questions[i] + std::string(c.answers[i]) + "\n" + c.messages[i];
    }
    Pic p = Convert(dir, "", keys, "1");
    EXPECT_EQ(p.run.code, 0) << keys;
    EXPECT_TRUE(p.bmp.ok) << keys;
    EXPECT_EQ(p.bmp.xres, c.res) << keys;
    EXPECT_EQ(p.bmp.yres, c.res) << keys;
    EXPECT_EQ(p.bmp.width, c.width) << keys;
    EXPECT_EQ(p.bmp.rows, c.height) << keys;
    EXPECT_EQ(p.run.out.substr(0, asked.size() + 33), asked + "CONVERTING . . .   <ESC> to exit\n") << keys;
  }
}

TEST(PicSize, TheQuestionsAndTheirEcho) {
  ScratchDir dir;
  Pic p = Convert(dir, "", "300<CR>110<CR>21<BS>10<CR>");
  EXPECT_EQ(p.run.code, 0);
  EXPECT_EQ(p.run.out,
            "enter graph resolution -->300\n"
            "enter width of output image (in mm) -->110\n"
            "enter hight of output image (in mm) -->21\b \b10\n");
  EXPECT_EQ(p.bmp.rows, 2480);
}

TEST(PicBands, ThreePassesWriteEveryRowOnceAndTextsOnce) {
  ScratchDir dir;
  // 85 mm at 75 dots per inch: 250 dots; passes of 100, 100 and 50 rows.
  Pic p = Convert(dir, Move(0, 0) + Text(0x00, "label") + Line(0, 2310), "75<CR>85<CR>85<CR>", "1");
  EXPECT_EQ(p.run.code, 0);
  EXPECT_NE(p.run.out.find("<<lotus graph>> \nsegment no.  0  1  2\nprogram terminated\n"), std::string::npos)
      << p.run.out;
  ASSERT_TRUE(p.bmp.ok);
  EXPECT_EQ(p.bmp.rows, 250);
  // The vertical line from row 0 to row 249 (2310 * 250 / 2311 = 249.9).
  for (int y = 0; y < 250; ++y) EXPECT_TRUE(p.bmp.dots[y][0]) << y;
  EXPECT_EQ(BlackDots(p.bmp).size(), 250u);
  // One text record: "label" with its zero, at 0 mm, 0 mm, horizontal.
  EXPECT_EQ(p.txt, std::string("\x06\x00\x00\x00\x00\x00\x01\x00label\x00", 14));
}

TEST(PicBands, ASlantedLineAcrossBands) {
  ScratchDir dir;
  Pic p = Convert(dir, Move(0, 0) + Line(3200, 2310), k1000x500);
  ASSERT_TRUE(p.bmp.ok);
  ASSERT_EQ(p.bmp.rows, 500);
  // Every picture row of the line holds its dots, once, near the line
  // from (0, 0) to (1000, 499), and nothing else is drawn.
  std::vector<int> perRow(500, 0);
  for (auto [x, top] : BlackDots(p.bmp)) {
    int y = 499 - top;
    ++perRow[y];
    EXPECT_NEAR(x, y * 1000.0 / 499.0, 3.0) << y;
  }
  // (The top row's one dot, at x 1000, lies beyond the 1000 dots of a row.)
  for (int y = 0; y < 499; ++y) EXPECT_GE(perRow[y], 1) << y;
}

TEST(PicBands, AHorizontalLineOnTheEdgeOfTwoBands) {
  ScratchDir dir;
  // 1849 * (500 / 2311) = 400.04: picture row 400 is band row 0 of the
  // first band and band row 100 of the second.
  Pic p = Convert(dir, Move(0, 1849) + Line(3199, 1849), k1000x500);
  ASSERT_TRUE(p.bmp.ok);
  auto dots = BlackDots(p.bmp);
  EXPECT_EQ(dots.size(), 1000u);
  for (auto [x, top] : dots) EXPECT_EQ(top, 99);  // the 100th row from the top
}

TEST(PicBands, AZeroLengthLineSetsOneDot) {
  ScratchDir dir;
  Pic p = Convert(dir, Move(1600, 1155) + Line(1600, 1155), k1000x500);
  auto dots = BlackDots(p.bmp);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0], std::make_pair(500, 499 - 249));
}

TEST(PicBands, TheWidestPictureAndPointsOutsideIt) {
  ScratchDir dir;
  // 300 mm at 300 dots per inch: 3543 dots, more than the PIC space's 3200.
  Pic p = Convert(dir, Move(0, 1000) + Line(3200, 1000), "300<CR>300<CR>10<CR>");
  ASSERT_TRUE(p.bmp.ok);
  EXPECT_EQ(p.bmp.width, 3543);
  auto dots = BlackDots(p.bmp);
  EXPECT_EQ(dots.size(), 3543u);
  // Far outside the picture: nothing is set outside it, nothing breaks.
  p = Convert(dir,
              Move(-32768, -32768) + Line(32767, 32767) + Line(-32768, 32767) + Line(32767, -32768) + Move(-100, 5) +
                  Line(5000, 5) + Move(40, -30000) + Line(40, 30000),
              kOneBand);
  EXPECT_EQ(p.run.code, 0);
  ASSERT_TRUE(p.bmp.ok);
  EXPECT_FALSE(BlackDots(p.bmp).empty());
}

TEST(PicInstructions, CutByTheChunkBoundaryDrawsTheSame) {
  ScratchDir dir;
  const std::string body = Move(100, 100) + Line(3000, 2000) + Text(0x12, "cut text") + Size() + Font(1) +
                           std::string("\x30\x02") + Xy(1, 2) + "\x03\x04" + Move(3000, 100) + Line(100, 2000) +
                           Colour(3);
  Pic plain = Convert(dir, body, kOneBand);
  ASSERT_TRUE(plain.bmp.ok);
  ASSERT_FALSE(BlackDots(plain.bmp).empty());
  ASSERT_EQ(plain.txt.size(), 8u + 9);
  // Every place of the chunk's end among the instructions.
  for (int pad = 1024 - static_cast<int>(body.size()); pad < 1024; ++pad) {
    Pic cut = Convert(dir, Pad(pad) + body, kOneBand);
    EXPECT_EQ(cut.run.out, plain.run.out) << pad;
    EXPECT_EQ(cut.btm, plain.btm) << pad;
    EXPECT_EQ(cut.txt, plain.txt) << pad;
  }
}

TEST(PicInstructions, ACutTextLongerThanTheRoomAfterTheChunk) {
  ScratchDir dir;
  const std::string body = Move(0, 0) + Text(0x00, std::string(2000, 'w')) + Line(3199, 0);
  Pic plain = Convert(dir, body, kOneBand);
  Pic cut = Convert(dir, Pad(1000) + body, kOneBand);
  EXPECT_EQ(cut.run.out, plain.run.out);
  EXPECT_NE(cut.run.out.find("ERROR- text string too long! (truncated)\n"), std::string::npos);
  EXPECT_EQ(cut.txt, plain.txt);
  EXPECT_EQ(cut.btm, plain.btm);
  EXPECT_EQ(cut.txt.size(), 8u + 256);
}

TEST(PicInstructions, TextRecords) {
  ScratchDir dir;
  const struct {
    int param;
    std::string text;
    int direction, alignment;
    std::string stored;
    std::string out;  // at level 1
  } cases[] = {
      {0x25, "abc", 1, 5, "cba", ""},
      {0x00, "abc", 1, 0, "abc", ""},
      {0x1F, "up", 2, 15, "up", ""},
      {0x38, "up", 2, 8, "up", ""},
      {0x45, "odd", 1, 5, "odd", "ERROR in text orientation! (default=Left to Right)\n"},
      {0x20, "", 1, 0, "", ""},
      {0x00, std::string(300, 'L'), 1, 0, std::string(255, 'L'), "ERROR- text string too long! (truncated)\n"},
  };
  for (const auto& c : cases) {
    // At (500, 249) dots of a 1000 x 500 picture at 100 dots per inch: 127 mm, 63 mm.
    Pic p = Convert(dir, Move(1600, 1155) + Text(c.param, c.text) + Line(1600, 1200), k1000x500, "1");
    const std::size_t n = c.stored.size() + 1;
    std::string rec = std::string(1, static_cast<char>(n & 0xFF)) + static_cast<char>(n >> 8) + "\x7f" + '\0' + "\x3f" +
                      '\0' + static_cast<char>(c.direction) + static_cast<char>(c.alignment) + c.stored + '\0';
    EXPECT_EQ(p.txt, rec) << c.param;
    EXPECT_NE(p.run.out.find("segment no.  0" + c.out), std::string::npos) << c.param << p.run.out;
    // The line after the text is still drawn.
    EXPECT_GT(BlackDots(p.bmp).size(), 5u) << c.param;
  }
  // No texts: an empty text file.
  Pic none = Convert(dir, Move(0, 0) + Line(10, 10), kOneBand);
  EXPECT_TRUE(gtest_util::Exists(dir / "g.txt"));
  EXPECT_EQ(none.txt, "");
}

TEST(PicInstructions, UnknownOpcodeDropsTheRestOfItsChunk) {
  ScratchDir dir;
  // Chunk 1: an unknown opcode, then a line that is dropped; chunk 2: a line.
  std::string body = Move(0, 100) + "\x01" + Line(3199, 100);
  body += Pad(1024 - static_cast<int>(body.size())) + Move(0, 300) + Line(3199, 300);
  for (const char* level : {"0", "1"}) {
    Pic p = Convert(dir, body, kOneBand, level);
    EXPECT_EQ(p.run.code, 0);
    std::string msgs =
        std::string(level[0] == '1' ? "unknown instruction !!! (ignored)\n" : "") + "error or unknown instruction\n";
    EXPECT_NE(p.run.out.find(msgs), std::string::npos) << p.run.out;
    auto dots = BlackDots(p.bmp);
    ASSERT_FALSE(dots.empty());
    // y 300 PIC units: 300 * 88 / 2311 = 11.4: row 11 from the bottom.
    for (auto [x, top] : dots) EXPECT_EQ(top, 87 - 11);
  }
}

TEST(PicInstructions, SkippedInstructionsDrawNothing) {
  ScratchDir dir;
  // A polygon of count 3 takes 10 bytes, whatever its points look like; size,
  // colour and fonts are passed over; an end instruction ends the chunk.
  std::string polygon = std::string("\x30\x03") + Line(0, 0) + std::string("\xA2\x00\x00", 3);
  std::string polygon2 = std::string("\xD0\x01") + std::string("\xA2\x00\x00\x00", 4);
  Pic p = Convert(dir,
                  Move(0, 1000) + polygon + polygon2 + Size() + Colour(15) + Font(0) + Font(1) + Line(3199, 1000) +
                      "\x6F" + Line(0, 0),
                  kOneBand, "1");
  auto dots = BlackDots(p.bmp);
  EXPECT_EQ(dots.size(), 88u);  // the one horizontal line across the 88 dots
  EXPECT_EQ(p.run.out.find("ERROR"), std::string::npos);
  p = Convert(dir, Font(2), kOneBand, "1");
  EXPECT_NE(p.run.out.find("ERROR in font spec. (ignored)\n"), std::string::npos);
}

TEST(PicInstructions, TheFileEndsInsideAnInstruction) {
  ScratchDir dir;
  const struct {
    std::string tail;
    std::string out;
  } cases[] = {
      {"\xA2\x00", "error in read (EOF in the middle of instruction)\nerror or unknown instruction\n"},
      {"\x30\x05\x00", "error in read (EOF in the middle of instruction)\nerror or unknown instruction\n"},
      {"\x30", "error in read (EOF in the middle of instruction)\nerror or unknown instruction\n"},
      {std::string("\xA8"
                   "\x00"
                   "ab",
                   4),
       "error in read (EOF in the middle of string)\nerror or unknown instruction\n"},
      {"\xA8", "error in read (EOF in the middle of string)\nerror or unknown instruction\n"},
  };
  for (const auto& c : cases) {
    // The last chunk is short, so the instruction is cut and cannot be completed.
    Pic p = Convert(dir, Move(0, 0) + Line(100, 100) + c.tail, kOneBand, "1");
    EXPECT_EQ(p.run.code, 0);
    EXPECT_NE(p.run.out.find("segment no.  0" + c.out), std::string::npos) << p.run.out;
    EXPECT_FALSE(BlackDots(p.bmp).empty());
    // Silent at level 0.
    p = Convert(dir, Move(0, 0) + c.tail, kOneBand);
    EXPECT_EQ(p.run.out.find("error"), std::string::npos) << p.run.out;
  }
}

TEST(PicFailures, FatalOnesEndTheRun) {
  ScratchDir dir;
  WriteBytes(dir / "s.pic", std::string(16, '\x01'));
  Outcome r = RunQvbm({"s.pic"}, kOneBand);
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("ERROR while reading graphic file header\n"), std::string::npos);
  // A text file that cannot be made.
  WriteBytes(dir / "t.pic", kHeader);
  std::filesystem::create_directory(dir / "t.txt");
  r = RunQvbm({"t.pic"}, kOneBand);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR-cant open temporary text file 't.txt'\n");
  // A band row that cannot be written.
  WriteBytes(dir / "w.pic", kHeader + Move(0, 0));
  plat::FailNthCall(plat::FileOp::Write, 2, plat::doserr::kDiskWrite, 1);
  r = RunQvbm({"w.pic"}, kOneBand);
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("ERROR in writing data to output file\n"), std::string::npos);
  // The header of the bitmap file.
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 2);
  r = RunQvbm({"w.pic"}, kOneBand);
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("ERROR in writing header to ' file !\n"), std::string::npos);
}

TEST(PicEsc, AtLevelZeroTheRunEnds) {
  ScratchDir dir;
  Pic p = Convert(dir, Move(0, 0) + Line(100, 100), kOneBand + "<ESC>");
  EXPECT_EQ(p.run.code, 0);
  EXPECT_NE(p.run.out.find("terminated by user\n"), std::string::npos);
  EXPECT_EQ(p.btm.size(), 8u);
}

}  // namespace
