// Printer output: decimal and resolution texts, work-file names, graph types,
// letter checks, inversion, and the bytes reaching a port or the output file.
#include "graphics/prnout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "graphics_test_util.h"
#include "platform/files.h"
#include "platform/ports.h"
#include "platform/runner.h"

using namespace graphics;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;

namespace {

// 1000 and 1000000 check that only leading zeros are dropped, not those inside the number.
// 2147483647 is the largest int32_t and takes ten digits plus the terminator. A negative value
// gives the text "0", and only the result -1 sets it apart from a real zero.
TEST(NumberToText, DecimalWithoutSignOrLeadingZeros) {
  const struct {
    int32_t value;
    const char* text;
    int result;
  } cases[] = {
      {0, "0", 1},
      {999, "999", 1},
      {1000000, "1000000", 1},
      {7, "7", 1},
      {9999999, "9999999", 1},
      {1000, "1000", 1},
      // beyond seven digits the text stays decimal (a raster header can count more bytes)
      {12345678, "12345678", 1},
      {2147483647, "2147483647", 1},
      {-5, "0", -1},
  };
  for (const auto& c : cases) {
    char text[kNumberTextSize];
    // Filled with 'x' so that the end of the text must come from NumberToText, not from a zero
    // byte that happened to be in the buffer.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(NumberToText(c.value, text), c.result) << c.value;
    EXPECT_STREQ(text, c.text);
  }
}

TEST(NumberToText, NegativeWarnsOnlyAboveLevelOne) {
  char text[kNumberTextSize];
  for (int level : {0, 1, 2}) {
    PrnOutInit();
    PrnOut.level = static_cast<int16_t>(level);
    plat::ConsoleCapture cap;
    NumberToText(-5, text);
    EXPECT_EQ(cap.out, level > 1 ? "WARNING! number < 0 ! (-5)\n" : "") << level;
  }
  // Puts the shared PrnOut back, as the loop leaves it at level 2.
  PrnOutInit();
}

TEST(ResolutionText, SupportedResolutionsAndTheDefault) {
  const struct {
    int res;
    const char* text;
    bool message;
  } cases[] = {{75, "75", false},  {100, "100", false}, {150, "150", false}, {300, "300", false},
               {200, "300", true}, {0, "300", true},    {600, "300", true}};
  // The default text is filled in at level 0 too, where nothing is printed, so a caller cannot
  // rely on the message to learn that its resolution was replaced.
  for (int level : {0, 1}) {
    for (const auto& c : cases) {
      PrnOutInit();
      PrnOut.level = static_cast<int16_t>(level);
      plat::ConsoleCapture cap;
      // Room for three digits and the terminator, the longest text ResolutionText gives.
      char text[4];
      ResolutionText(text, c.res);
      EXPECT_STREQ(text, c.text);
      EXPECT_EQ(cap.out, c.message && level > 0 ? "ERROR! unsupported resolution (default = 300)\n" : "");
    }
  }
  PrnOutInit();
}

// At most three characters follow the first '.', so with XXX "logo.tiff" becomes "logo.tif" while
// "x.y.z" keeps its "y.z". Any other extension replaces everything after that '.'.
TEST(MakeTempName, NameBesideTheSource) {
  const struct {
    const char* source;
    const char* ext;
    const char* name;
  } cases[] = {
      {"pic.tif", "BTM", "pic.BTM"},
      {"a.b", "XXX", "a.b"},      // 'X': the source's own extension
      {"x.y.z", "TXT", "x.TXT"},  // up to the first '.'
      {"x.y.z", "XXX", "x.y.z"},
      {"logo.tiff", "XXX", "logo.tif"},
      {"logo.", "BTM", "logo.BTM"},
      {"logo.", "XXX", "logo."},
      {"c:\\g\\chart.pic", "TXT", "c:\\g\\chart.TXT"},
  };
  for (const auto& c : cases) {
    char result[kTempNameSize];
    MakeTempName(c.source, result, c.ext);
    EXPECT_STREQ(result, c.name) << c.source;
  }
  // A '.' at index 63 is the last place looked at: 64 characters and 3.
  std::string longName(63, 'n');
  // The longest result is 63 + 1 + 3 = 67 characters and a terminator, so kTempNameSize must be at
  // least 68.
  char result[kTempNameSize];
  MakeTempName((longName + ".tif").c_str(), result, "BTM");
  EXPECT_EQ(std::string(result), longName + ".BTM");
}

// The illegal names end the program with exit code -1 (255) and the message.
std::string gIllegal;
// Run as a program of its own, because MakeTempName ends the program instead of returning. If it
// did return, the exit code would be 0 and not 255. The name comes in through gIllegal.
int MakeIllegalName(const plat::Args&) {
  char result[kTempNameSize];
  MakeTempName(gIllegal.c_str(), result, "BTM");
  return 0;
}

TEST(MakeTempName, IllegalNamesEndTheProgram) {
  // A '.' with nothing before it, no '.' at all, an empty name, and a '.' at index 64, one place
  // beyond the last that is looked at.
  for (std::string name : {std::string(".tif"), std::string("logo"), std::string(""), std::string(64, 'n') + ".tif"}) {
    gIllegal = name;
    PrnOutInit();
    plat::ConsoleCapture cap;
    EXPECT_EQ(plat::RunProgram(MakeIllegalName, {}), 255) << name;
    EXPECT_EQ(cap.out, "ERROR!!! ilegal input file name!\n") << name;
  }
}

// The whole extension has to match: "TIFF" and "ti" are type 4, as is anything unknown, while an
// empty extension counts as TIFF, type 1.
TEST(GraphTypeOf, ByExtensionWithoutRegardToCase) {
  // clang-format off
  const struct {
    // In "t\xc9" "f" the byte 0xC9 is 'I' (0x49) with the top bit set, so the comparison must not
    // drop that bit. The literal is split because the hex escape would otherwise take in the 'f'.
    const char* ext;
    int type;
  } cases[] = {{"TIF", 1}, {"tif", 1}, {"", 1},  {"Pic", 2}, {"PIC", 2}, {"hpG", 3},
               {"bin", 4}, {"TIFF", 4}, {"ti", 4}, {"t\xc9" "f", 4}, {"BTM", 4}};
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(GraphTypeOf(c.ext), c.type) << c.ext;
}

TEST(Letters, PrinterAndModeLetters) {
  // clang-format off
  const struct {
    // 0 means that the letter is refused. No letter is valid both as printer and as mode.
    char in, printer, mode;
  } cases[] = {{'A', 'A', 0}, {'a', 'A', 0}, {'C', 'C', 0}, {'c', 'C', 0}, {'H', 'H', 0},
               {'h', 'H', 0}, {'D', 0, 'D'}, {'d', 0, 'D'}, {'I', 0, 'I'}, {'i', 0, 'I'},
               {'x', 0, 0},   {'P', 0, 0},   {'\0', 0, 0}};
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizePrinterLetter(c.in), c.printer) << c.in;
    EXPECT_EQ(NormalizeModeLetter(c.in), c.mode) << c.in;
  }
}

TEST(InvertBytes, EveryBitFlipped) {
  uint8_t b[] = {0x00, 0xFF, 0x5A, 0x81, 0x77};
  // The count is one less than the array, so the last byte shows whether the loop stops in time.
  // 0x5A turns into 0xA5 and 0x81 into 0x7E.
  InvertBytes(b, 4);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[2], 0xA5);
  EXPECT_EQ(b[3], 0x7E);
  EXPECT_EQ(b[4], 0x77);  // beyond the count
}

TEST(SendBytes, PortsByLetterAndDigit) {
  ScratchDir dir;
  const struct {
    char letter, digit;
    // 'X' is not refused: with digit 2 it goes to COM2, as 'C' would.
    const char* file;
  } cases[] = {{'L', '1', "LPT1.PRN"}, {'l', '2', "LPT2.PRN"}, {'L', '3', "LPT3.PRN"},
               {'C', '1', "COM1.PRN"}, {'c', '3', "COM3.PRN"}, {'X', '2', "COM2.PRN"}};
  for (const auto& c : cases) {
    PrnOutInit();
    PrnOut.outputKind = kOutputPort;
    PrnOut.portLetter = c.letter;
    PrnOut.portDigit = c.digit;
    EXPECT_EQ(SendBytes("ab", 2), 1);
    // Each port is sent its own file name, so bytes that went to the wrong port show up in the
    // comparison.
    EXPECT_EQ(SendString(c.file), 1);
    // A count of 0 succeeds without sending: the "zz" must not appear in the files.
    EXPECT_EQ(SendBytes("zz", 0), 1);
  }
  // The ports stay open from case to case and are closed once, before their files are read.
  plat::ClosePorts();
  for (const auto& c : cases) EXPECT_EQ(ReadBytes(dir / c.file), std::string("ab") + c.file) << c.file;
}

TEST(SendBytes, PortsAppendAndRefuseASymlink) {
  ScratchDir dir;
  gtest_util::WriteBytes(dir / "LPT1.PRN", "old|");
  PrnOutInit();
  // Sent with nothing set after PrnOutInit: the default output is the port with letter 'L' and
  // digit '1'.
  EXPECT_EQ(SendString("new"), 1);
  plat::ClosePorts();
  EXPECT_EQ(ReadBytes(dir / "LPT1.PRN"), "old|new");

  // A symlink in the place of the port's file is not followed: the byte does
  // not reach the port, and the send says so.
  gtest_util::WriteBytes(dir / "victim", "keep");
  // ASSERT, because without the link the checks below would say nothing about symlinks.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "LPT2.PRN").c_str()), 0);
  PrnOutInit();
  PrnOut.portDigit = '2';
  plat::ConsoleCapture cap;
  EXPECT_EQ(SendString("x"), -1);
  EXPECT_EQ(cap.out, " ERROR writing to printer port LPT2!!!\n");
  plat::ClosePorts();
  EXPECT_EQ(ReadBytes(dir / "victim"), "keep");
}

TEST(SendBytes, DefaultPortFileIsInTheCurrentDirectory) {
  ScratchDir dir;
  // The port index counts from 0, so 1 is COM2, whereas PrnOut.portDigit holds the character '2'.
  plat::SetPortTarget(plat::PortKind::Serial, 1, "");
  EXPECT_EQ(plat::PortTarget(plat::PortKind::Serial, 1), "COM2.PRN");
  PrnOutInit();
  PrnOut.portLetter = 'C';
  PrnOut.portDigit = '2';
  EXPECT_EQ(SendString("hi"), 1);
  plat::ClosePorts();
  EXPECT_EQ(ReadBytes(dir / "COM2.PRN"), "hi");
}

TEST(SendBytes, OutputFileAndItsShortWrite) {
  ScratchDir dir;
  PrnOutInit();
  PrnOut.outputKind = kOutputFile;
  ASSERT_EQ(plat::FileCreate(PrnOut.outFile, "OUT.PRN"), 0);
  EXPECT_EQ(SendBytes("abc", 3), 1);
  EXPECT_EQ(SendBytes("abc", 0), 1);  // nothing sent, nothing cut
  // Makes the next write come up short: of "de" only the 'd' reaches the file.
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 1);
  {
    plat::ConsoleCapture cap;
    EXPECT_EQ(SendBytes("de", 2), -1);
    EXPECT_EQ(cap.out, " ERROR writing to output file!!!\n");  // at every level
  }
  plat::ClearFileFaults();
  // A failed send does not block later ones. The bytes follow directly after the 'd' that was
  // already written, which gives "abcdfg".
  EXPECT_EQ(SendString("fg"), 1);
  plat::FileClose(PrnOut.outFile);
  EXPECT_EQ(ReadBytes(dir / "OUT.PRN"), "abcdfg");
}

}  // namespace
