// The ISO 6429 and PCL drivers and the dispatch: the exact bytes of each
// operation, the unit conversions and the failure messages.
#include <gtest/gtest.h>

#include <string>

#include "graphics/iso6429.h"
#include "graphics/pcl.h"
#include "graphics/prnout.h"
#include "graphics_test_util.h"
#include "platform/files.h"
#include "platform/runner.h"

using namespace graphics;
using gtest_util::Esc;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::Show;

namespace {

// Runs `ops` with the output file as destination and gives the bytes sent.
template <typename F>
std::string Sent(F ops, int level = 0, std::string* messages = nullptr) {
  // ops writes to OUT.PRN by its bare name, while the bytes are read back through dir, so the
  // scratch directory has to be the current one before the file is created.
  ScratchDir dir;
  // PrnOut is one global shared by all the tests. The reset comes first, so that the level and
  // output kind set below stay in force, and ops can then change PrnOut further.
  PrnOutInit();
  PrnOut.level = static_cast<int16_t>(level);
  PrnOut.outputKind = kOutputFile;
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function that gives
  // back a string cannot do.
  EXPECT_EQ(plat::FileCreate(PrnOut.outFile, "OUT.PRN"), 0);
  {
    // The capture covers ops alone. Its text is copied out before the block ends, because cap is
    // gone after that.
    plat::ConsoleCapture cap;
    ops();
    if (messages) *messages = cap.out;
  }
  // The file is closed before it is read back, so the comparison sees everything ops sent.
  plat::FileClose(PrnOut.outFile);
  return ReadBytes(dir / "OUT.PRN");
}

// An inch is 25.4 mm, so 300 dots per inch gives 3000/254 and 720 decipoints per inch gives
// 7200/254, both rounded down. For 20 mm that is 60000/254 = 236 dots and 144000/254 = 566
// decipoints, the numbers that come back in the byte tables below.
TEST(Units, MillimetresToDotsAndDecipoints) {
  // ISO dots: (mm * 3000) div 254 for 0..999 mm.
  for (int mm = 0; mm <= 999; ++mm) ASSERT_EQ(MmToIsoDots(mm), mm * 3000 / 254) << mm;
  // PCL: both factors give (mm * 7200) div 254, except the multiples of 127
  // mm, which are one lower as absolute positions.
  for (int mm = 0; mm <= 999; ++mm) {
    ASSERT_EQ(MmToDecipointsRel(mm), mm * 7200 / 254) << mm;
    // 7200/254 is 3600/127 in lowest terms, so the division comes out even only at multiples of
    // 127, and those are the values where the absolute factor lands one short. Zero is left out of
    // the correction because it stays 0.
    ASSERT_EQ(MmToDecipointsAbs(mm), mm * 7200 / 254 - (mm > 0 && mm % 127 == 0 ? 1 : 0)) << mm;
  }
  EXPECT_EQ(MmToDecipointsAbs(127), 3599);
  EXPECT_EQ(MmToDecipointsRel(127), 3600);
  EXPECT_EQ(MmToDecipointsAbs(254), 7199);
  EXPECT_EQ(MmToDecipointsRel(254), 7200);
}

// One row of a byte table, shared by the ISO, PCL and dispatch tests.
struct Case {
  const char* what;
  // A plain function pointer, so the lambdas in the tables cannot capture anything; whatever an
  // operation needs is passed as a constant or set in PrnOut inside the lambda.
  int (*op)();
  const char* bytes;  // ESC written as E
  int result;
};

// An absolute move to 0 is still sent, while a relative move of 0 or less sends nothing and yet
// returns 1. Each millimetre move first selects the size unit and sets the unit mode, so a
// relative move on both axes carries that prefix twice. Column and row moves reset the mode
// instead, and their second argument is a direction: 4 right, 3 left, 6 up, 1 down.
TEST(IsoDriver, ByteSequences) {
  const Case cases[] = {
      {"save", [] { return IsoSaveCursor(); }, "E[1x", 1},
      {"restore", [] { return IsoRestoreCursor(); }, "E[0x", 1},
      {"size unit", [] { return IsoSelectSizeUnit(); }, "E[7 I", 1},
      {"unit mode", [] { return IsoSetUnitMode(); }, "E[11h", 1},
      {"reset mode", [] { return IsoResetUnitMode(); }, "E[11l", 1},
      {"mode I", [] { return IsoSetMode('I'); }, "E;", 1},
      {"mode D", [] { return IsoSetMode('D'); }, "E:", 1},
      {"mode i", [] { return IsoSetMode('i'); }, "", -1},
      {"absolute 20,30", [] { return IsoMoveAbsolute(20, 30); }, "E[7 IE[11hE[236`E[354d", 1},
      {"absolute 0,0", [] { return IsoMoveAbsolute(0, 0); }, "E[7 IE[11hE[0`E[0d", 1},
      {"relative 10 right", [] { return IsoMoveRelativeDots(10, 'a'); }, "E[7 IE[11hE[118a", 1},
      {"relative 0", [] { return IsoMoveRelativeDots(0, 'a'); }, "", 1},
      {"relative -3", [] { return IsoMoveRelativeDots(-3, 'a'); }, "", 1},
      {"relative 0,5", [] { return IsoMoveRelative(0, 5); }, "E[7 IE[11hE[59e", 1},
      {"relative 10,20", [] { return IsoMoveRelative(10, 20); }, "E[7 IE[11hE[118aE[7 IE[11hE[236e", 1},
      {"columns right", [] { return IsoMoveColumns(5, 4); }, "E[11lE[5a", 1},
      {"columns left", [] { return IsoMoveColumns(5, 3); }, "E[11lE[5j", 1},
      {"rows up", [] { return IsoMoveRows(2, 6); }, "E[11lE[2k", 1},
      {"rows down", [] { return IsoMoveRows(2, 1); }, "E[11lE[2e", 1},
      {"raster header", [] { return IsoRasterHeader(3000, 30, "300"); }, "E[3000;30;300.r", 1},
      {"raster header of 12 million bytes", [] { return IsoRasterHeader(12000000, 2000, "75"); },
       "E[12000000;2000;75.r", 1},
      {"raster row", [] { return IsoRasterRow(3, reinterpret_cast<const uint8_t*>("\x01\xff\x80")); }, "\x01\xff\x80",
       1},
      {"send number", [] { return IsoSendNumber(42, 'd'); }, "E[42d", 1},
  };
  for (const Case& c : cases) {
    // No row of the table expects 0, so an operation that was never run cannot pass for a good
    // one.
    int r = 0;
    std::string got = Sent([&] { r = c.op(); });
    EXPECT_EQ(Show(got), Show(Esc(c.bytes))) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
}

// These operations take no arguments and read the placement from PrnOut. The sign of moveAfter
// picks the final letter and its size the distance: -10 gives 30000/254 = 118 with 'j', +5 gives
// 59 with 'a'.
TEST(IsoDriver, MovesOfTheGraphPlacement) {
  const struct {
    const char* what;
    // Goes to PrnOut.absPos. When it is false, the position 20,30 is ignored and the operation
    // still returns 1.
    bool abs;
    int16_t x, y, move;
    int (*op)();
    const char* bytes;
  } cases[] = {
      {"after graph -10", false, 0, 0, -10, [] { return IsoMoveAfterGraph(); }, "E[7 IE[11hE[118j"},
      {"after graph +5", false, 0, 0, 5, [] { return IsoMoveAfterGraph(); }, "E[7 IE[11hE[59a"},
      {"after graph 0", false, 0, 0, 0, [] { return IsoMoveAfterGraph(); }, ""},
      {"to graph pos, no '$'", false, 20, 30, 0, [] { return IsoMoveToGraphPos(); }, ""},
      {"to graph pos 20,30", true, 20, 30, 0, [] { return IsoMoveToGraphPos(); }, "E[7 IE[11hE[236`E[354d"},
  };
  for (const auto& c : cases) {
    // The fields are set inside the callback because Sent calls PrnOutInit before it runs ops.
    std::string got = Sent([&] {
      PrnOut.absPos = c.abs;
      PrnOut.x_pos = c.x;
      PrnOut.y_pos = c.y;
      PrnOut.moveAfter = c.move;
      EXPECT_EQ(c.op(), 1) << c.what;
    });
    EXPECT_EQ(Show(got), Show(Esc(c.bytes))) << c.what;
  }
}

TEST(IsoDriver, NegativeMoveWarnsAboveLevelOne) {
  // 1 is the highest silent level and 2 the first that warns; no bytes are sent at either.
  for (int level : {1, 2}) {
    std::string msg;
    EXPECT_EQ(Sent([] { IsoMoveRelativeDots(-3, 'a'); }, level, &msg), "");
    EXPECT_EQ(msg, level > 1 ? "WARNING! negative cursor movement spec! (ignored)\n" : "");
  }
}

// A relative move leaves out an axis that is 0, but an absolute move sends both. 127 mm shows the
// two factors apart: 3599 absolute, 3600 relative. Horizontal 26 is 187200/254 = 737, and the
// direction codes for columns and rows are the same as in the ISO driver.
TEST(PclDriver, ByteSequences) {
  const Case cases[] = {
      {"init", [] { return PclInit(); }, "Ee", 1},
      {"push", [] { return PclPushCursor(); }, "E&f0S", 1},
      {"pop", [] { return PclPopCursor(); }, "E&f1S", 1},
      {"absolute 20,30", [] { return PclMoveAbsolute(20, 30); }, "E&a566HE&a850V", 1},
      {"absolute 127,0", [] { return PclMoveAbsolute(127, 0); }, "E&a3599HE&a0V", 1},
      {"relative 0,5", [] { return PclMoveRelative(0, 5); }, "E&a+141V", 1},
      {"relative 127,1", [] { return PclMoveRelative(127, 1); }, "E&a+3600HE&a+28V", 1},
      {"relative -3", [] { return PclMoveRelativeMm(-3, '+', 'H'); }, "", 1},
      {"horizontal 26 left", [] { return PclMoveHorizontal(26, '-'); }, "E&a-737H", 1},
      {"horizontal 0", [] { return PclMoveHorizontal(0, '-'); }, "", 1},
      {"columns right", [] { return PclMoveColumns(5, 4); }, "E&a+5C", 1},
      {"columns left", [] { return PclMoveColumns(5, 3); }, "E&a-5C", 1},
      {"rows up", [] { return PclMoveRows(2, 6); }, "E&a-2R", 1},
      {"rows down", [] { return PclMoveRows(2, 1); }, "E&a+2R", 1},
      {"font", [] { return PclFont('1'); }, "", 1},
      {"resolution", [] { return PclRasterResolution("100"); }, "E*t100R", 1},
      {"raster start", [] { return PclRasterStart(); }, "E*r1A", 1},
      {"raster end", [] { return PclRasterEnd(); }, "E*rB", 1},
      {"raster row",
       [] {
         // The byte count is needed twice, as text in PrnOut.numText and as the number passed to
         // the row send. The two have to agree, or the header would announce a different length
         // from the data that follows.
         NumberToText(3, PrnOut.numText);
         return PclRasterRow(3, reinterpret_cast<const uint8_t*>("abc"));
       },
       "E*b3Wabc", 1},
  };
  for (const Case& c : cases) {
    int r = 0;
    std::string got = Sent([&] { r = c.op(); });
    EXPECT_EQ(Show(got), Show(Esc(c.bytes))) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
}

// The distance is converted without its sign, which then goes in front: 10 mm is 72000/254 = 283,
// sent as -283. 127 mm gives 3600, so this move uses the relative factor.
TEST(PclDriver, MoveAfterGraph) {
  const struct {
    int16_t move;
    const char* bytes;
  } cases[] = {{-10, "E&a-283H"}, {127, "E&a+3600H"}, {0, ""}, {1, "E&a+28H"}};
  for (const auto& c : cases) {
    std::string got = Sent([&] {
      PrnOut.moveAfter = c.move;
      EXPECT_EQ(PclMoveAfterGraph(), 1);
    });
    EXPECT_EQ(Show(got), Show(Esc(c.bytes))) << c.move;
  }
}

TEST(PclDriver, BitmapRasterAtOneHundredDotsPerInch) {
  // ESC * t 1 0 0 R, ESC * r 1 A, for each row ESC * b 3 8 W and the 38 bytes, ESC * r B.
  std::string row(38, '\x55');
  std::string got = Sent([&] {
    PrnOut.rasterMode = '1';
    PclRasterResolution("100");
    PclRasterStart();
    // The count text is made once for the whole raster; the three rows below depend on
    // PclRasterRow leaving PrnOut.numText unchanged.
    NumberToText(38, PrnOut.numText);
    for (int i = 0; i < 3; ++i) PclRasterRow(38, reinterpret_cast<const uint8_t*>(row.data()));
    PclRasterEnd();
  });
  std::string want = Esc("E*t100RE*r1A");
  // The row is appended outside Esc, so its data bytes are compared exactly as given.
  for (int i = 0; i < 3; ++i) want += Esc("E*b38W") + row;
  want += Esc("E*rB");
  EXPECT_EQ(Show(got), Show(want));
}

TEST(PclDriver, FailedRasterRowReportsTheRowSend) {
  // The row bytes fail: the row send's result -1; a piece before them fails: 0.
  const struct {
    // Counted from the start of the row send. Three writes carry the ESC * b, the count and the W,
    // so the fourth is the row itself.
    int failingWrite;
    const char* message;
  } cases[] = {
      {4, " ERROR writing to output file!!!\nERROR in sending row of data! (nom=3, res=-1\n"},
      {1, " ERROR writing to output file!!!\nERROR in sending row of data! (nom=3, res=0\n"},
  };
  for (const auto& c : cases) {
    std::string msg;
    Sent(
        [&] {
          NumberToText(3, PrnOut.numText);
          // Armed just before the row send, so that its first write is number 1. PclRasterRow
          // returns -1 for both failures; only the res value in the message tells them apart.
          plat::FailNthCall(plat::FileOp::Write, c.failingWrite, plat::doserr::kDiskWrite);
          EXPECT_EQ(PclRasterRow(3, reinterpret_cast<const uint8_t*>("abc")), -1);
          // Reached even when the check above fails, as EXPECT does not return, so no fault stays
          // armed for the next case.
          plat::ClearFileFaults();
        },
        1, &msg);
    EXPECT_EQ(msg, c.message);
  }
}

// 'C' leads to the ISO driver and 'H' to the PCL driver. The argument order changes on the way:
// PrinterMoveColumns(4, 5, 'C') has the direction first and the count second, the reverse of
// IsoMoveColumns(5, 4). A graph without a following move returns 2 here, while PclMoveAfterGraph
// itself returns 1 for it.
TEST(Dispatch, ByPrinterLetter) {
  const Case cases[] = {
      {"init C", [] { return PrinterInit('C'); }, "", 1},
      {"init H", [] { return PrinterInit('H'); }, "Ee", 1},
      {"save C", [] { return PrinterSaveCursor('C'); }, "E[1x", 1},
      {"save H", [] { return PrinterSaveCursor('H'); }, "E&f0S", 1},
      {"restore C", [] { return PrinterRestoreCursor('C'); }, "E[0x", 1},
      {"restore H", [] { return PrinterRestoreCursor('H'); }, "E&f1S", 1},
      {"font C", [] { return PrinterSetFont('1', 'C'); }, "", 1},
      {"font H", [] { return PrinterSetFont('2', 'H'); }, "", 1},
      {"columns C right", [] { return PrinterMoveColumns(4, 5, 'C'); }, "E[11lE[5a", 1},
      {"columns C left", [] { return PrinterMoveColumns(3, 5, 'C'); }, "E[11lE[5j", 1},
      {"rows H up", [] { return PrinterMoveRows(6, 2, 'H'); }, "E&a-2R", 1},
      {"relative H", [] { return PrinterMoveRelative('H', 0, 5); }, "E&a+141V", 1},
      {"relative C", [] { return PrinterMoveRelative('C', 0, 5); }, "E[7 IE[11hE[59e", 1},
      {"after graph H, no move", [] { return PrinterMoveAfterGraph('H'); }, "", 2},
  };
  for (const Case& c : cases) {
    int r = 0;
    std::string got = Sent([&] { r = c.op(); });
    EXPECT_EQ(Show(got), Show(Esc(c.bytes))) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
}

// The coordinates come from PrnOut.x_pos and y_pos in millimetres, and each driver converts them
// to its own unit: 20 becomes 566 decipoints for 'H' and 236 dots for 'C'.
TEST(Dispatch, AbsoluteMoveTakesThePlacement) {
  std::string got = Sent([] {
    PrnOut.x_pos = 20;
    PrnOut.y_pos = 30;
    EXPECT_EQ(PrinterMoveAbsolute('H'), 1);
    EXPECT_EQ(PrinterMoveAbsolute('C'), 1);
  });
  EXPECT_EQ(Show(got), Show(Esc("E&a566HE&a850VE[7 IE[11hE[236`E[354d")));
}

TEST(Dispatch, UnknownPrinterLetters) {
  // The lambdas bring operations with different parameters to one signature, so that every letter
  // can be tried on each of them.
  int (*ops[])(char) = {
      [](char p) { return PrinterInit(p); },
      [](char p) { return PrinterSaveCursor(p); },
      [](char p) { return PrinterRestoreCursor(p); },
      [](char p) { return PrinterMoveAfterGraph(p); },
      [](char p) { return PrinterSetFont('1', p); },
      [](char p) { return PrinterMoveAbsolute(p); },
      [](char p) { return PrinterMoveRelative(p, 1, 1); },
      [](char p) { return PrinterMoveColumns(4, 1, p); },
      [](char p) { return PrinterMoveRows(6, 1, p); },
  };
  // The dispatch compares letters exactly: 'h' and 'c' are refused, so a letter has to go through
  // NormalizePrinterLetter first. 'A' passes that function but has no driver here.
  for (char p : {'A', 'a', 'h', 'c', 'x'}) {
    for (auto op : ops) {
      for (int level : {0, 1}) {
        std::string msg;
        std::string got = Sent([&] { EXPECT_EQ(op(p), -1) << p; }, level, &msg);
        EXPECT_EQ(got, "");
        EXPECT_EQ(msg, level > 0 ? "ERROR! unknown printer type!\n" : "") << p;
      }
    }
  }
}

// The first write fails in each case. The message about the output file comes from the send
// itself, and the dispatch adds its own after it for the three moves, even at level 0.
TEST(Dispatch, FailedMovesAddTheirMessageAtEveryLevel) {
  const struct {
    const char* what;
    int (*op)();
    // Only the part that follows the output file message; an empty text means that the dispatch
    // adds nothing.
    const char* message;  // at level 0
  } cases[] = {
      {"relative", [] { return PrinterMoveRelative('H', 3, 0); }, "ERROR setting cursor position!\n"},
      {"columns", [] { return PrinterMoveColumns(4, 3, 'C'); }, "ERROR setting cursor position!\n"},
      {"rows", [] { return PrinterMoveRows(6, 3, 'H'); }, "ERROR setting cursor position!\n"},
      // the other dispatch operations pass the driver's -1 on without a message
      {"save", [] { return PrinterSaveCursor('H'); }, ""},
  };
  for (const auto& c : cases) {
    std::string msg;
    Sent(
        [&] {
          plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite);
          EXPECT_EQ(c.op(), -1) << c.what;
          plat::ClearFileFaults();
        },
        0, &msg);
    EXPECT_EQ(msg, std::string(" ERROR writing to output file!!!\n") + c.message) << c.what;
  }
}

}  // namespace
