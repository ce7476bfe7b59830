// Graphs printed by QVTG: bitmaps on both printers, in English and Hebrew
// documents, negative, at absolute positions and with odd resolutions; the
// texts of a Lotus PIC graph; HP-GL graphs; converted and raw print files;
// missing, short and malformed graph files.
#include <gtest/gtest.h>

#include <string>

#include "qvtg_test_util.h"

using gtest_util::Esc;
using gtest_util::ScratchDir;
using gtest_util::Show;
using gtest_util::WriteBytes;
using qvtg_test::Bitmap;
using qvtg_test::Le16;
using qvtg_test::Rows;
using qvtg_test::RunQvtg;
using qvtg_test::TextRecord;
using qvtg_test::WriteDocument;

namespace {

// One graph command with the exact bytes it must send. The bitmap, HP-GL and print file tests
// share this type but write their own graph files.
struct Case {
  const char* what;
  const char* doc;      // DOC.QVS (English) or DOC.QHS (Hebrew)
  std::string command;  // between the GFI pairs
  const char* printer;
  std::string printed;  // after the document's "<" and before its ">"
};

// Files every case finds: logo.btm, a 300 x 100 bitmap at 300 dots per inch
// (rows of 38 bytes, 26 mm wide, 9 mm high).
void WriteGraphs(const ScratchDir& dir) { WriteBytes(dir / "logo.btm", Bitmap(300, 300, 300, 100)); }

void Check(const Case& c, const std::string& level = "0", std::string* out = nullptr) {
  ScratchDir dir;
  WriteGraphs(dir);
  // The "<" and ">" stand right against the command, so a byte lost or added at either end of the
  // graph shows up in the comparison.
  WriteDocument(dir, c.doc, "<@@" + c.command + "@@>");
  auto r = RunQvtg(dir, {c.doc, c.printer, "P", "LPT1", level}, "k");
  // Only printer "C" starts without the reset; "H" and "a" both send it first.
  std::string init = std::string(c.printer) == "C" ? "" : Esc("Ee");
  EXPECT_EQ(Show(r.printed), Show(init + "<" + c.printed + ">")) << c.what;
  if (out) *out = r.out;
}

// 300 dots need 37.5 bytes, rounded up to 38. PCL announces every row with its own byte count.
const std::string kRows38 = Rows(300, 100, Esc("E*b38W"));
// The same rows without a prefix: ISO announces the whole bitmap once, as 3800 bytes (100 rows of
// 38) with 38 to a row.
const std::string kRawRows38 = Rows(300, 100, "");

TEST(QvtgGraphs, TiffBitmaps) {
  // Commands give millimetres. PCL moves count 720 to the inch and drop the fraction: 10 mm is
  // 283, 20 mm is 566, and the 26 mm width is 737. ISO moves count 300 to the inch: 20 mm is 236,
  // 30 mm is 354, 26 mm is 307. The move asked for with P comes after the graph's position is
  // restored, so it counts from there and not from the end of the raster. In a Hebrew document the
  // sign of that move is turned round: "-1" on PCL gives -28, "+5" on ISO gives 59 in the leftward
  // direction's counterpart.
  const Case cases[] = {
      {"PCL, English, no '$'", "DOC.QVS", "logo.tif", "H", Esc("E&f0SE&f0SE*t300RE*r1A") + kRows38 + Esc("E*rBE&f1S")},
      {"PCL, with a move after the graph", "DOC.QVS", "logo.tif,P,+10", "H",
       Esc("E&f0SE&f0SE*t300RE*r1A") + kRows38 + Esc("E*rBE&f1SE&a+283H")},
      {"PCL, Hebrew: drawn to the left of the position", "DOC.QHS", "logo.tif,P,-1", "H",
       Esc("E&f0SE&f0SE&a-737HE*t300RE*r1A") + kRows38 + Esc("E*rBE&a+737HE&f1SE&a-28H")},
      {"PCL, Hebrew with '$': the absolute position only", "DOC.QHS", "$10,20,logo.tif", "H",
       Esc("E&f0SE&f0SE&a283HE&a566VE*t300RE*r1A") + kRows38 + Esc("E*rBE&f1S")},
      {"PCL, negative", "DOC.QVS", "logo.TIF,N", "H",
       Esc("E&f0SE&f0SE*t300RE*r1A") + Rows(300, 100, Esc("E*b38W"), true) + Esc("E*rBE&f1S")},
      {"ISO, English", "DOC.QVS", "logo.tif", "C", Esc("E;E[1xE;E[1xE[3800;38;300.r") + kRawRows38 + Esc("E[0x")},
      {"ISO, Hebrew", "DOC.QHS", "logo.tif,P,+5", "C",
       Esc("E;E[1xE;E[1xE[7 IE[11hE[307jE[3800;38;300.r") + kRawRows38 + Esc("E[7 IE[11hE[307aE[0xE[7 IE[11hE[59a")},
      {"ISO, '$' position", "DOC.QVS", "$20,30,logo.tif", "C",
       Esc("E;E[1xE;E[1xE[7 IE[11hE[236`E[354dE[3800;38;300.r") + kRawRows38 + Esc("E[0x")},
      {"ISO, negative", "DOC.QVS", "logo.tif,n", "C",
       Esc("E;E[1xE;E[1xE[3800;38;300.r") + Rows(300, 100, "", true) + Esc("E[0x")},
      {"printer A prints as H", "DOC.QVS", "logo.tif", "a", Esc("E&f0SE&f0SE*t300RE*r1A") + kRows38 + Esc("E*rBE&f1S")},
  };
  for (const Case& c : cases) Check(c);
}

TEST(QvtgGraphs, Resolutions) {
  // The X resolution alone sets the raster. Outside 60 to 600 it becomes 300 silently, which also
  // catches 0 before anything is divided by it. 120 lies inside the range but is not supported, so
  // it becomes 300 with a message.
  const struct {
    int xres, yres;
    const char* raster;
    // The two messages have different thresholds: the one about differing axes needs level 2,
    // while the one about an unsupported resolution shows at both levels tried here.
    bool differs, unsupported;
  } cases[] = {
      {100, 200, "100", true, false},  {50, 50, "300", false, false},  // below 60: 300, no message
      {700, 700, "300", false, false},                                 // above 600
      {120, 120, "300", false, true},                                  // in range but not supported
      {75, 75, "75", false, false},    {150, 150, "150", false, false},
      {0, 0, "300", false, false},  // no division by a resolution of 0
  };
  for (const auto& c : cases) {
    for (const char* level : {"1", "2"}) {
      ScratchDir dir;
      // 16 dots make rows of 2 bytes, and each row is filled with its own number, so a row lost or
      // sent twice would show.
      WriteBytes(dir / "g.btm", Bitmap(c.xres, c.yres, 16, 2));
      WriteDocument(dir, "DOC.QVS", "@@g.tif@@");
      auto r = RunQvtg(dir, {"DOC.QVS", "H", "P", "LPT1", level}, "k");
      // The literal is split after \x01 because a hex escape takes every hex digit that follows,
      // and the 'E' of the next sequence is one.
      EXPECT_EQ(Show(r.printed), Show(Esc(std::string("EeE&f0SE&f0SE*t") + c.raster + "RE*r1AE*b2W\x01\x01" +
                                          "E*b2W\x02\x02" + "E*rBE&f1S")))
          << c.xres;
      bool two = std::string(level) == "2";
      EXPECT_EQ(r.out.find("WARNING! resolution in X axis and Y axis are different! (use only X resolution)\n") !=
                    std::string::npos,
                c.differs && two)
          << c.xres;
      EXPECT_EQ(r.out.find("ERROR! unsupported resolution (default = 300)\n") != std::string::npos, c.unsupported)
          << c.xres;
    }
  }
}

TEST(QvtgGraphs, HebrewShiftUsesTheHeaderSizes) {
  // 1500 dots at 300 dots per inch: 127 mm (3600 decipoints as a relative move).
  ScratchDir dir;
  // 1500 dots are exactly 5 inches, so the shift is 5 * 720 = 3600 with no rounding to hide an
  // error.
  WriteBytes(dir / "w.btm", Bitmap(300, 300, 1500, 1));
  WriteDocument(dir, "DOC.QHS", "@@w.tif@@");
  auto r = RunQvtg(dir, {"DOC.QHS", "H"});
  // 1500 / 8 is 187.5, so the single row takes 188 bytes. The move back to the right must equal
  // the shift to the left.
  EXPECT_EQ(Show(r.printed), Show(Esc("EeE&f0SE&f0SE&a-3600HE*t300RE*r1AE*b188W") + std::string(188, '\x01') +
                                  Esc("E*rBE&a+3600HE&f1S")));
}

TEST(QvtgGraphs, PicTexts) {
  // chart.btm is 300 x 100 at 300 dots per inch: 9 mm high, so a text at y 2
  // mm stands 7 mm below the top.
  const std::string kBitmapPart = Esc("E&f0SE&f0SE*t300RE*r1A") + kRows38 + Esc("E*rB");
  const std::string kBack = Esc("E&f1SE&f0S");  // back to the graph's corner and saved again
  // The text at x 5, y 2 moves 5 mm right (141) and 9 - 2 = 7 mm down (198). Alignment shifts
  // count the stored length with its final NUL: alignment 0 goes back by half, 9 / 2 = 4 for
  // "ABCDEFGH", and alignment 8 by all of it, 3 for "AB". Horizontal texts shift in columns,
  // vertical ones in rows. Most other cases use x 0, y 9, where no move is needed and the
  // alignment stands alone.
  const struct {
    const char* what;
    // A record starts with its length and two more 16-bit numbers, low byte first, then two single
    // bytes. A length of 300 is refused, but its 300 bytes must still be passed over to find the
    // next record. A negative length gives no way to do that, so it ends the texts.
    std::string texts;
    // A skipped record still restores and saves the position, which is why kBack stands twice
    // before "OK".
    std::string printed;  // after the bitmap, before the loop's restore
    const char* message;
  } cases[] = {
      {"none", "", "", nullptr},
      {"horizontal, alignment 0", TextRecord("ABCDEFGH", 5, 2, 1, 0),
       kBack + Esc("E&a+141HE&a+198VE&a-4C") + std::string("ABCDEFGH\0", 9), nullptr},
      {"vertical: placed, not printed", TextRecord("ABCDEFGH", 0, 9, 2, 0), kBack + Esc("E&a-4R"), nullptr},
      {"alignment 8, horizontal", TextRecord("AB", 0, 9, 1, 8), kBack + Esc("E&a-3C") + std::string("AB\0", 3),
       nullptr},
      {"alignment 7, horizontal: no move", TextRecord("AB", 0, 9, 1, 7), kBack + std::string("AB\0", 3), nullptr},
      {"alignment 7, vertical", TextRecord("AB", 0, 9, 2, 7), kBack + Esc("E&a-3R"), nullptr},
      {"alignment 1, direction 3: no move", TextRecord("AB", 0, 9, 3, 1), kBack + std::string("AB\0", 3), nullptr},
      {"alignment 9", TextRecord("AB", 0, 9, 1, 9), kBack + std::string("AB\0", 3),
       "WARNING! unknown text position spec! (ignored)\n"},
      {"length 300 skipped, the next printed",
       Le16(300) + Le16(0) + Le16(0) + std::string("\x01\x00", 2) + std::string(300, 'x') +
           TextRecord("OK", 0, 9, 1, 5),
       kBack + kBack + std::string("OK\0", 3), "ERROR! size of text string incorrect! (ignored)\n"},
      {"length 0 skipped, the next printed",
       Le16(0) + Le16(0) + Le16(0) + std::string("\x01\x00", 2) + TextRecord("OK", 0, 9, 1, 5),
       kBack + kBack + std::string("OK\0", 3), "ERROR! size of text string incorrect! (ignored)\n"},
      {"negative length ends the texts",
       Le16(-2) + Le16(0) + Le16(0) + std::string("\x01\x00", 2) + TextRecord("NO", 0, 9, 1, 5), "",
       "ERROR! size of text string incorrect! (ignored)\n"},
      {"a text cut short",
       TextRecord("OK", 0, 9, 1, 5) + Le16(9) + Le16(0) + Le16(0) + std::string("\x01\x00", 2) + "abc",
       kBack + std::string("OK\0", 3), "ERROR in reading text from '.txt' (temporary) file!\n"},
      {"a head cut short", TextRecord("OK", 0, 9, 1, 5) + "\x05\x00\x01", kBack + std::string("OK\0", 3),
       "ERROR in reading from '.txt' (temporary) file!\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / "chart.btm", Bitmap(300, 300, 300, 100));
    WriteBytes(dir / "chart.txt", c.texts);
    WriteDocument(dir, "DOC.QVS", "@@chart.pic@@");
    auto r = RunQvtg(dir, {"DOC.QVS", "H"});
    // Each text restores the position and saves it again, so one saved position is left for this
    // last restore to take.
    EXPECT_EQ(Show(r.printed), Show(Esc("Ee") + kBitmapPart + c.printed + Esc("E&f1S"))) << c.what;
    // Each of these messages shows at every level.
    EXPECT_EQ(r.out, c.message ? c.message : "") << c.what;
    // Bad texts are reported, but the run still counts as a success.
    EXPECT_EQ(r.code, 0) << c.what;
  }
}

TEST(QvtgGraphs, PicTextsAtAnAbsolutePosition) {
  ScratchDir dir;
  WriteBytes(dir / "chart.btm", Bitmap(300, 300, 8, 1));
  // Alignment 5 adds no shift, so only the text's own place is left to see.
  WriteBytes(dir / "chart.txt", TextRecord("T", 1, 0, 1, 5));
  WriteDocument(dir, "DOC.QVS", "@@$10,20,chart.pic@@");
  auto r = RunQvtg(dir, {"DOC.QVS", "C"});
  // 8 dots at 300 per inch: 1 mm high; the text 1 mm right, 1 mm down.
  EXPECT_EQ(Show(r.printed),
            Show(Esc("E;E[1xE;E[1xE[7 IE[11hE[118`E[236dE[1;1;300.r\x01") +
                 Esc("E[7 IE[11hE[118`E[236dE[7 IE[11hE[11aE[7 IE[11hE[11e") + std::string("T\0", 2) + Esc("E[0x")));
}

TEST(QvtgGraphs, HpglGraphs) {
  // The ISO printer gets its opening and closing sequences but none of the graph's data.
  const Case cases[] = {
      {"PCL: between HP-GL/2 in and out, the final 0x1A dropped", "DOC.QVS", "plot.hpg,P,+1", "H",
       Esc("E&f0SE%1BIN;PA0,0;E%0AE&f1SE&a+28H")},
      {"ISO: refused", "DOC.QVS", "plot.hpg", "C", Esc("E;E[1xE[0x")},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / "plot.hpg", std::string("IN;PA0,0;\x1a", 10));
    WriteDocument(dir, c.doc, "<@@" + c.command + "@@>");
    // Level 1, because the message that names the refused HP-GL file is not shown at level 0. The
    // "k" answers the wait that this level brings.
    auto r = RunQvtg(dir, {c.doc, c.printer, "P", "LPT1", "1"}, "k");
    std::string init = std::string(c.printer) == "C" ? "" : Esc("Ee");
    EXPECT_EQ(Show(r.printed), Show(init + "<" + c.printed + ">")) << c.what;
    if (std::string(c.printer) == "C") {
      EXPECT_NE(r.out.find(" ERROR in printing hpgl file 'plot.hpg' (file ignored)\n"), std::string::npos);
    }
  }
}

TEST(QvtgGraphs, HpglBlocksKeepAnInnerEndOfText) {
  // The first block is full (2048 bytes): its last 0x1A stays; the short last
  // block loses its own.
  std::string body = std::string(2047, 'p') + "\x1a" + "tail\x1a";
  ScratchDir dir;
  WriteBytes(dir / "big.hpg", body);
  WriteDocument(dir, "DOC.QVS", "@@big.hpg@@");
  auto r = RunQvtg(dir, {"DOC.QVS", "H"});
  // 2053 bytes go in and 2052 come out: a full block of 2048 unchanged, then "tail" without its
  // 0x1A.
  EXPECT_EQ(Show(r.printed), Show(Esc("EeE&f0SE%1B") + std::string(2047, 'p') + "\x1a" + "tail" + Esc("E%0AE&f1S")));
}

TEST(QvtgGraphs, PrintFiles) {
  // The mark is 17 bytes long, so the data starts at byte 17, counted from 0. Its first number
  // gives the width in dots: 600 at 300 to the inch is 50.8 mm, taken as 50, which makes the
  // Hebrew shift 1417.
  const std::string kConverted = "*%$#0600,0200#$%*" + Esc("E*r0FE&f0S") + "DATA" + Esc("E&f1S");
  // What remains after the mark is dropped. The file brings its own save and restore of the
  // position.
  const std::string kData = Esc("E*r0FE&f0S") + "DATA" + Esc("E&f1S");
  const Case cases[] = {
      {"converted, PCL, English: data from byte 17, no pop, no move", "DOC.QVS", "scan.prn,P,+5", "H",
       Esc("E&f0S") + kData},
      {"converted, PCL, Hebrew: 50 mm to the left and back", "DOC.QHS", "scan.prn", "H",
       Esc("E&f0SE&a-1417H") + kData + Esc("E&a+1417H")},
      {"converted, PCL, Hebrew at '$'", "DOC.QHS", "$1,1,scan.prn", "H", Esc("E&f0SE&a28HE&a28V") + kData},
      {"converted, ISO: no move", "DOC.QHS", "scan.prn", "C", Esc("E;E[1x") + kData},
      {"raw: sent whole", "DOC.QVS", "raw.bin", "H", Esc("E&f0S") + "*%$ not marked, sent whole"},
      {"two dots: up to the first '.' and three characters", "DOC.QVS", "a.b.bin", "H",
       Esc("E&f0S") + "file a.b.b, plain bytes"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / "scan.prn", kConverted);
    // Starts like the mark but lacks the '#' after "*%$", so it must be sent whole, with nothing
    // cut off.
    WriteBytes(dir / "raw.bin", "*%$ not marked, sent whole");
    // The command names "a.b.bin", but the name is cut three characters after its first dot, so
    // this is the file that gets opened.
    WriteBytes(dir / "a.b.b", "file a.b.b, plain bytes");
    WriteDocument(dir, c.doc, "<@@" + c.command + "@@>");
    auto r = RunQvtg(dir, {c.doc, c.printer});
    std::string init = std::string(c.printer) == "C" ? "" : Esc("Ee");
    EXPECT_EQ(Show(r.printed), Show(init + "<" + c.printed + ">")) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST(QvtgGraphs, AGraphThatIsThePrintoutItselfIsCopiedOnceAndTheRunEnds) {
  // The port's file named as a graph grows while it is sent: only what it
  // held when its copy began goes out. The output file of a print to a file
  // is held by the run and cannot be opened as a graph.
  const struct {
    const char* output;
    const char* graph;
    const char* keys;
    const char* message;
  } cases[] = {
      {"P", "LPT1.PRN", "", ""},
      {"F", "OUT.PRN", "OUT.PRN<CR>", " ERROR-cant open temporary text file 'OUT.PRN'\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // The 5000 letters give the port's file something to copy by the time the graph is reached.
    WriteDocument(dir, "DOC.QVS", std::string(5000, 't') + "<@@" + c.graph + "@@>");
    // Declared outside the block so that the result outlives the size cap, which is lifted before
    // the checks.
    qvtg_test::Result r;
    {
      qvtest::FileSizeCap cap(1 << 20);  // a copy that never ends fails here as a full disk
      ASSERT_TRUE(cap.ok());
      // The graph's name is also the file read back, since in both cases the graph is the
      // printout.
      r = RunQvtg(dir, {"DOC.QVS", "H", c.output, "LPT1", "0"}, c.keys, c.graph);
    }
    EXPECT_EQ(r.code, 0) << c.graph;
    // Printing to a file shows the prompt for its name first, so only the end of the output is
    // compared.
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    // The document's 5000 letters and one copy of them come to about 10000 bytes. A copy that
    // followed its own growth would run on to the cap of 1048576.
    ASSERT_LT(r.printed.size(), 20000u) << c.graph;
    EXPECT_EQ(r.printed.substr(0, 3), Esc("Ee") + "t") << c.graph;
    // The closing '>' shows that the document went on after the graph.
    EXPECT_EQ(r.printed.back(), '>') << c.graph;
  }
}

TEST(QvtgGraphs, BrokenGraphFilesAreReportedAndSkipped) {
  // The header is four 16-bit numbers, low byte first: X and Y resolution, width and row count, so
  // 7 bytes cut the row count in half. Bitmap's last argument is the number of rows really
  // written. PCL sends row by row and meets the missing row on the way, while ISO must announce
  // the total first and so counts only whole rows: 8 + 3 bytes hold one row of 2 and half of
  // another, announced as 2. A width of 16392 gives 2049 bytes, one over the limit.
  const struct {
    const char* what;
    std::string file;  // written as "g.btm" unless empty
    std::string printer;
    std::string printed;  // between the document's "<" and ">"
    std::string message;  // at level 0
  } cases[] = {
      {"no bitmap file", "", "H", Esc("E&f0SE&f1S"), " ERROR-cant open temporary bitmap file 'g.BTM'\n"},
      {"a header of 7 bytes", std::string("\x2c\x01\x2c\x01\x08\x00\x01", 7), "H", Esc("E&f0SE&f1S"),
       " ERROR in reading header from '%' file !\n"},
      {"fewer rows than the header gives: PCL leaves the raster", Bitmap(300, 300, 16, 3, 1), "H",
       Esc("E&f0SE&f0SE*t300RE*r1AE*b2W\x01\x01"
           "E*rBE&f1S"),
       " ERROR in reading input file!\n"},
      {"fewer rows than the header gives: ISO announces the rows there are", Bitmap(300, 300, 16, 3, 1), "C",
       Esc("E;E[1xE;E[1xE[2;2;300.r\x01\x01") + Esc("E[0x"), " ERROR in reading input file!\n"},
      {"a row cut short: ISO announces the whole rows", Bitmap(300, 300, 16, 3, 2).substr(0, 8 + 3), "C",
       Esc("E;E[1xE;E[1xE[2;2;300.r\x01\x01") + Esc("E[0x"), " ERROR in reading input file!\n"},
      {"rows longer than 2048 bytes", Bitmap(300, 300, 16392, 0), "H", Esc("E&f0SE&f1S"),
       " ERROR! bitmap rows of 2049 bytes are longer than 2048!\n"},
      {"a negative row count prints no rows", Bitmap(300, 300, 16, -1, 0), "C", Esc("E;E[1xE;E[1xE[0;2;300.rE[0x"), ""},
      {"rows of no bytes (width 0) are not sent: PCL", Bitmap(300, 300, 0, 30000, 0), "H",
       Esc("E&f0SE&f0SE*t300RE*r1AE*rBE&f1S"), ""},
      {"rows of no bytes (a negative width) are not sent: ISO", Bitmap(300, 300, -8, 30000, 0), "C",
       Esc("E;E[1xE;E[1xE[0;0;300.rE[0x"), ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // An empty string means that the file is missing, not that it is there with no bytes.
    if (!c.file.empty()) WriteBytes(dir / "g.btm", c.file);
    WriteDocument(dir, "DOC.QVS", "<@@g.tif@@>");
    auto r = RunQvtg(dir, {"DOC.QVS", c.printer});
    std::string init = c.printer == "C" ? "" : Esc("Ee");
    EXPECT_EQ(Show(r.printed), Show(init + "<" + c.printed + ">")) << c.what;
    // The whole output is compared, so a case with an empty message must print nothing at all.
    EXPECT_EQ(r.out, c.message) << c.what;
    EXPECT_EQ(r.code, 0) << c.what;
  }
}

TEST(QvtgGraphs, KindMessagesAboveLevelZero) {
  // None of these files exists. Above level 0 a message chosen by the kind of graph is added, and
  // it names the file as the command gave it.
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"none.tif", " ERROR in printing tiff file 'none.tif' (file ignored)\n"},
      {"none.pic", " ERROR in printing pic file 'none.pic' (file ignored)\n"},
      {"none.hpg", " ERROR in printing hpgl file 'none.hpg' (file ignored)\n"},
      {"none.bin", " ERROR in printing file 'none.bin' (file ignored)\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteDocument(dir, "DOC.QVS", std::string("@@") + c.command + "@@");
    auto r = RunQvtg(dir, {"DOC.QVS", "H", "P", "LPT1", "1"}, "k");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.command << "\n" << r.out;
    // 1 is the normal end at this level, so a graph that was skipped does not fail the run.
    EXPECT_EQ(r.code, 1);
  }
}

TEST(QvtgGraphs, PicWithoutItsTextFile) {
  ScratchDir dir;
  // The bitmap is good and still must not be printed: only the save and the restore are sent, so a
  // missing text file has to be noticed before the raster starts.
  WriteBytes(dir / "chart.btm", Bitmap(300, 300, 8, 1));
  WriteDocument(dir, "DOC.QVS", "@@chart.pic@@");
  auto r = RunQvtg(dir, {"DOC.QVS", "H"});
  EXPECT_EQ(r.out, " ERROR-cant open temporary text file 'chart.TXT'\n");
  EXPECT_EQ(Show(r.printed), Show(Esc("EeE&f0SE&f1S")));
}

TEST(QvtgGraphs, GraphNameWithoutDotEndsTheProgram) {
  ScratchDir dir;
  WriteDocument(dir, "DOC.QVS", "ab@@logo@@cd");
  auto r = RunQvtg(dir, {"DOC.QVS", "H", "P", "LPT1", "1"}, "k");
  EXPECT_EQ(r.code, 255);
  // Unlike a missing file, a name without a dot stops the run, with 255 and without the wait for a
  // key.
  EXPECT_NE(r.out.find("ERROR!!! ilegal input file name!\n"), std::string::npos);
  EXPECT_EQ(r.out.find("press any key"), std::string::npos);
  // The text before the command and the saved position have already gone out; "cd" never does.
  EXPECT_EQ(Show(r.printed), Show(Esc("EeabE&f0S")));
}

TEST(QvtgGraphs, EscBetweenBitmapRows) {
  // Esc at the first byte asks; "n" goes on, and an Esc already typed then
  // stops inside the bitmap, where "y" ends the program.
  ScratchDir dir;
  WriteBytes(dir / "logo.btm", Bitmap(300, 300, 8, 3));
  WriteDocument(dir, "DOC.QVS", "@@logo.tif@@after");
  // The three entries are typed at successive stops of the run, so the second Esc is already
  // waiting when the bitmap starts.
  auto r = RunQvtg(dir, {"DOC.QVS", "H", "P", "LPT1", "1"}, "", "LPT1.PRN", {"<ESC>", "n<CR><ESC>", "y<CR>"});
  // Ending at the user's wish gives 0, even at level 1, where a full run gives 1.
  EXPECT_EQ(r.code, 0);
  // The raster has been started, but no row follows, and neither does the text after the graph.
  EXPECT_EQ(Show(r.printed), Show(Esc("EeE&f0SE&f0SE*t300RE*r1A")));
  EXPECT_NE(r.out.find("          printing graph 'logo.' !!!   \n"
                       "          do you want to exit ? (Y/N)   y\nterminated by user\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
