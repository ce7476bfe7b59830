// qvtodca: the structure of the DCA file (prefix, format unit, text units,
// pieces, header remarks, margin-text fields, end) and the values taken from
// the header records.
#include <gtest/gtest.h>

#include "qvtodca_test_util.h"

namespace {

using namespace qvtodcatest;

// The default header in twips: pitch 144 (10 cpi), 240 per line (6 lpi).
//   left edge   20 mm: 20*7200/127 = 1133 -> down to 144s: 1008 (03F0)
//   right pos   (216-20) mm: 11111 -> 11088, + 144 = 11232 (2BE0)
//   page width  216 mm: 12245 -> 12240, + 144 = 12384 (3060)
//   page length 280 mm: 15874 -> up to 240s: 16080 (3ED0)
//   text top    (20+26) mm: 2607 -> 2640, + 2*240/2 = 2880 (0B40)
//   text bottom (280-26-10) mm: 13833 -> 13920 (3660)
const char* kPageParams = "00 13 E5 07 00  00 00 00 00 30 60 3E D0 0B 40 0B 40 36 60";
const char* kLineFormat =
    "00 20 E6 01 00  00 00 00 01 00 90 01 00 01 01 00 03 F0 2B E0 00 F0 02 01 00 06 00 63 01 04 00 00";

// An empty body still gives one text unit: it carries the header records as
// remarks, and the unit ends at once.
TEST(QvtodcaStructure, EmptyBodyGivesOneTextUnitWithTheHeaderRemarks) {
  Doc d = DefaultDoc();
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  std::string remarks;
  for (const std::string& rec : d.rec) remarks += H("2B D5 83 C1 26") + rec + "\r\n";
  std::string want = H("00 05 E1 03 00") + H("00 21 E2 05 00 00 01 01 00") + std::string(23, '\0') + H("01") +
                     H("00 05 E1 03 00") + H("00 49 E2 01 00") + H(kPageParams) + H(kLineFormat) +
                     H("00 07 E6 02 00 00 00") + H("00 0A E5 08 00 00 01 00 01 00") +
                     H("00 0B E1 04 00 F0 F0 F0 F1 F0 F0") + H("02 9F E8 07 00") + remarks + H("0C") +
                     H("00 05 E1 06 00") + H("00 06 E8 07 00 0C");
  EXPECT_EQ(Hex(r.dca), Hex(want));
}

TEST(QvtodcaStructure, FirstPieceCarriesTheFiveHeaderRecordsAsRemarks) {
  Doc d = DefaultDoc();
  d.lines = {Text("Hello\x03", '1')};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  auto f = Fields(r.dca);
  ASSERT_EQ(Codes(f), "E103 E205 E103 E201 E104 E807 E106 E807");
  EXPECT_EQ(f[4].data, H("F0 F0 F0 F1 F0 F0"));
  std::string remarks;
  for (const std::string& rec : d.rec) remarks += H("2B D5 83 C1 26") + rec + "\r\n";
  EXPECT_EQ(remarks.size(), 665u);
  std::string body = E("Hello") + H("06 0C");
  EXPECT_EQ(Hex(f[5].data), Hex(remarks + body));
}

TEST(QvtodcaStructure, UnitsBreakByLinesPerPageAndCountTheirNumbers) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 108, 40);  // 40 lines per page
  for (int i = 0; i < 81; ++i) d.lines.push_back(Text("x"));
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  auto u = Units(r.dca);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].number, H("F0 F0 F0 F1 F0 F0"));
  EXPECT_EQ(u[1].number, H("F0 F0 F0 F2 F0 F0"));
  EXPECT_EQ(u[2].number, H("F0 F0 F0 F3 F0 F0"));
  std::string page;
  for (int i = 0; i < 40; ++i) page += H("A7 15");
  EXPECT_EQ(Hex(u[0].body), Hex(page + H("0C")));
  EXPECT_EQ(Hex(u[1].body), Hex(page + H("0C")));
  EXPECT_EQ(Hex(u[2].body), Hex(H("A7 15 0C")));
}

TEST(QvtodcaStructure, PageEndCommands) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> bodies;
  } cases[] = {
      {"a page end breaks the unit after 3A", {Text("a"), Command("P"), Text("b")}, {H("81 15 3A 0C"), H("82 15 0C")}},
      {"a page end right after a unit filled by its line count is consumed",
       {Text("a"), Text("b"), Command("P"), Text("c")},
       {H("81 15 82 15 3A 0C"), H("83 15 0C")}},
      {"a page end with nothing buffered is ignored", {Command("P"), Text("a")}, {H("81 15 0C")}},
      {"a page end before any text line of the unit adds 3A without a break",
       {Command("B"), Command("P"), Text("a")},
       {H("2B D4 02 62 3A 81 15 0C")}},
      {"a type-5 line ends its page", {Line('5', '0', 1, 80, "a"), Text("b")}, {H("81 15 0C"), H("82 15 0C")}},
  };
  for (const Case& c : cases) {
    Doc d = DefaultDoc();
    SetHex(d.rec[0], 108, 10);
    if (std::string(c.what).find("line count") != std::string::npos) {
      SetHex(d.rec[0], 108, 2);
    }
    d.lines = c.lines;
    Outcome r = RunDoc(d);
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.log, "") << c.what;
    auto u = Units(r.dca);
    ASSERT_EQ(u.size(), c.bodies.size()) << c.what;
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_EQ(Hex(u[i].body), Hex(c.bodies[i])) << c.what << " unit " << i;
  }
}

TEST(QvtodcaStructure, UnitClosedForSizeLogsWarning6) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 108, 100);
  std::string text(79, 'a');
  for (int i = 0; i < 90; ++i) d.lines.push_back(Text(text));
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, LogLine("WARNING! Text Unit too big (new page opened)", false));
  auto u = Units(r.dca);
  ASSERT_EQ(u.size(), 2u);
  // Unit bytes: 8 introducers of prefix and format unit, E1 04 with its
  // digits, remarks and pieces: closed after the line that passed 6000.
  std::size_t lines0 = std::count(u[0].body.begin(), u[0].body.end(), '\x15');
  EXPECT_EQ(lines0 + std::count(u[1].body.begin(), u[1].body.end(), '\x15'), 90u);
  long unit0 =
      8 * 5 + 11 + static_cast<long>(kRemarks) + 5L * (u[0].pieces - 1) + static_cast<long>(u[0].body.size()) - 1;
  EXPECT_GT(unit0, 6000);
  EXPECT_LE(unit0 - 80, 6000);
  // Pieces: the buffer is written once it holds more than 1600 bytes.
  EXPECT_GE(u[0].pieces, 3);
}

// Header fields outside their range take the defaults.
TEST(QvtodcaStructure, OutOfRangeHeaderValuesTakeDefaults) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 86, 150);      // right margin 150 mm -> 20
  SetHex(d.rec[0], 122, 0);       // 0 cpi -> 10
  SetHex(d.rec[0], 118, 600, 4);  // page width 600 mm -> 216
  SetHex(d.rec[0], 114, 100, 4);  // page length 100 mm -> 280
  SetHex(d.rec[0], 90, 0x29);     // lines per inch 5, spacing 9 -> 6, 2
  SetHex(d.rec[4], 50, 200);      // header distance -> 26
  Outcome r = RunDoc(d);
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(Hex(H("00 49 E2 01 00") + f[3].data), Hex(H("00 49 E2 01 00") + H(kPageParams) + H(kLineFormat) +
                                                      H("00 07 E6 02 00 00 00") + H("00 0A E5 08 00 00 01 00 01 00")));
}

TEST(QvtodcaStructure, HeaderValuesOfAnotherPage) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 122, 12);   // 12 cpi: pitch 120
  SetHex(d.rec[0], 90, 0xF3);  // 8 lpi (180 per line), 3 half lines
  SetHex(d.rec[0], 92, 1);     // justified: layout code 4
  SetHex(d.rec[0], 78, 101);   // 'R' above 100 -> 100
  SetHex(d.rec[0], 110, 7, 4);
  Outcome r = RunDoc(d);
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 4u);
  // left 1133 -> 1080 (0438); right 11111 -> 11040 + 120 = 11160 (2B98);
  // width 12245 -> 12240 + 120 = 12360 (3048); length 15874 -> up to 180s:
  // 16020 (3E94); top 2607 -> 2700 + 3*180/2 = 2970 (0B9A); bottom 13833 -> 13860 (3624).
  std::string want =
      H("00 13 E5 07 00 00 00 00 00 30 48 3E 94 0B 9A 0B 9A 36 24") +
      H("00 20 E6 01 00 00 00 00 01 00 78 01 00 01 01 00 04 38 2B 98 00 B4 03 01 00 06 00 64 04 04 00 00") +
      H("00 07 E6 02 00 00 00") + H("00 0A E5 08 00 00 07 00 01 00");
  EXPECT_EQ(Hex(f[3].data), Hex(want));
}

TEST(QvtodcaStructure, RulerTabStopsGoIntoTheFormatUnit) {
  Doc d = DefaultDoc();
  d.rec[0][124] = '3';   // column 1: left margin
  d.rec[0][125] = '5';   // column 2: tab stop kind 0
  d.rec[1][0] = '\x25';  // columns 3 (ordinary) and 4 (kind 0)
  d.rec[1][1] = '\x62';  // column 5: kind 4
  d.rec[1][3] = '\x29';  // column 10: beyond the width, the walk stops
  d.rec[1][4] = '\x55';  // never read
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.log, "");
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(Hex(f[3].data.substr(19 + 32)),
            Hex(H("00 10 E6 02 00 00 00 00 00 02 00 00 04 04 00 05") + H("00 0A E5 08 00 00 01 00 01 00")));
  EXPECT_EQ(static_cast<unsigned char>(r.dca[0x2B + 1]), 73 + 9);  // E2 01 length 73 + 3n
}

TEST(QvtodcaStructure, RulerTypeErrorLogsWarning2AndStopsTheWalk) {
  Doc d = DefaultDoc();
  d.rec[0][124] = 'x';   // not a digit: warning 2, the walk goes on
  d.rec[1][0] = '\x52';  // column 3 kind 0
  d.rec[1][1] = '\x27';  // column 6 type 7: warning 2, the walk stops after this byte
  d.rec[1][2] = '\x52';
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, LogLine("WARNING! Error in second QV record", false) +
                       LogLine("WARNING! Error in second QV record", false));
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(Hex(f[3].data.substr(19 + 32, 10)), Hex(H("00 0A E6 02 00 00 00 00 00 03")));
}

// ---- Margin texts ----

TEST(QvtodcaStructure, PageNumberMarginTextOfAnEnglishDocument) {
  Doc d = DefaultDoc();
  d.lines = {Line('2', '1', 1, 80, "AH1C#\x03"), Text("a")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  auto f = Fields(r.dca);
  ASSERT_EQ(Codes(f), "E103 E205 E103 E201 E501 E803 E802 E504 E104 E807 E106 E807");
  // Header: vertical(20 mm) = 1133 -> 1200, + 240 = 1440 (05A0); first-page flag 0 -> 1.
  EXPECT_EQ(Hex(f[4].data), Hex(H("01 05 A0")));
  std::string text = H("2B D4 05 0B 03 00 28 2B D4 02 47 06 06 06");
  EXPECT_EQ(Hex(f[5].data), Hex(text));
  EXPECT_EQ(Hex(f[6].data), Hex(text));
  // Footer: vertical(244 mm) = 13920, + 240 = 14160 (3750).
  EXPECT_EQ(Hex(f[7].data), Hex(H("01 37 50")));
}

TEST(QvtodcaStructure, MarginTextSectionsByTag) {
  struct Case {
    const char* tag;
    const char* field;  // codes of the text fields written
    std::string text;   // the field's data (every field written holds it)
  } cases[] = {
      {"AH2L", "E803 E802", H("06 2B D4 05 0B 00 00 01") + E("x") + H("06 06")},
      {"RF1R", "E805", H("2B D4 05 0B 04 00 50") + E("x") + H("06 06 06")},
      {"LH3C", "E803", H("06 06 2B D4 05 0B 03 00 28") + E("x") + H("06")},
      {"lh1j", "E803", H("2B D4 05 0B 03 00 28") + E("x") + H("06 06 06")},
      {"AF1X", "", ""},
      {"AH4C", "", ""},
  };
  for (const Case& c : cases) {
    Doc d = DefaultDoc();
    d.lines = {Line('2', '1', 1, 80, std::string(c.tag) + "x\x03"), Text("a")};
    Outcome r = RunDoc(d);
    std::string codes;
    for (const Field& f : Fields(r.dca)) {
      if (f.cls != 0xE8 || f.type == 0x07) continue;
      if (!codes.empty()) codes += ' ';
      codes += Codes({f});
      EXPECT_EQ(Hex(f.data), Hex(c.text)) << c.tag;
    }
    EXPECT_EQ(codes, c.field) << c.tag;
  }
}

TEST(QvtodcaStructure, InsideAndOutsideFollowTheSide) {
  Doc d = DefaultDoc();
  d.lines = {Line('2', '0', 1, 80, "AH1Ix"), Text("a")};
  Outcome r = RunDoc(d);
  auto f = Fields(r.dca);
  ASSERT_EQ(Codes(f), "E103 E205 E103 E201 E501 E803 E802 E504 E104 E807 E106 E807");
  EXPECT_EQ(Hex(f[5].data), Hex(H("2B D4 05 0B 04 00 50") + E("x") + H("06 06 06")));  // even: right
  EXPECT_EQ(Hex(f[6].data), Hex(H("2B D4 05 0B 00 00 01") + E("x") + H("06 06 06")));  // odd: left
}

TEST(QvtodcaStructure, PageNumberLineOfRecord1) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 80, 252);  // footer line 2
  SetHex(d.rec[0], 82, 5);    // right
  SetHex(d.rec[0], 84, 1);    // first-page switch set: flag byte 0
  d.lines = {Text("a")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.log, "");
  auto f = Fields(r.dca);
  ASSERT_EQ(Codes(f), "E103 E205 E103 E201 E501 E504 E806 E805 E104 E807 E106 E807");
  EXPECT_EQ(Hex(f[4].data), Hex(H("00 05 A0")));
  std::string text = H("06 2B D4 05 0B 04 00 50 2B D4 02 47 06 06");
  EXPECT_EQ(Hex(f[6].data), Hex(text));
  EXPECT_EQ(Hex(f[7].data), Hex(text));
}

TEST(QvtodcaStructure, PageNumberAlignmentOutOfRangeLogsWarning3) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 80, 1);
  SetHex(d.rec[0], 82, 9);
  d.lines = {Text("a")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, LogLine("WARNING! Error in page numbering parameters", false));
  auto f = Fields(r.dca);
  ASSERT_EQ(Codes(f), "E103 E205 E103 E201 E501 E803 E802 E504 E104 E807 E106 E807");
  EXPECT_EQ(Hex(f[5].data), Hex(H("2B D4 05 0B 03 00 28 2B D4 02 47 06 06 06")));
}

TEST(QvtodcaStructure, MarginTextOfALaterPageComesWithAFormatChange) {
  Doc d = DefaultDoc();
  d.lines = {Text("a"), Command("P"), Line('2', '1', 1, 80, "AF1Cz\x03")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.code, 0);
  auto f = Fields(r.dca);
  ASSERT_EQ(Codes(f), "E103 E205 E103 E201 E104 E807 E104 E204 E501 E504 E806 E805 E807 E106 E807");
  // The format change: first page number 0.
  EXPECT_EQ(Hex(f[7].data.substr(19 + 32 + 7)), Hex(H("00 0A E5 08 00 00 00 00 01 00")));
  // The last unit holds only the margin texts: it closes with a blank and PE.
  EXPECT_EQ(Hex(f[12].data), Hex(H("20 0C")));
}

TEST(QvtodcaStructure, LongSectionIsCutAt80BytesWithWarning5) {
  Doc d = DefaultDoc();
  d.lines = {Line('2', '0', 1, 80, "AH1L" + std::string(76, 'y')), Text("a")};
  Outcome r = RunDoc(d);
  EXPECT_EQ(r.log, LogLine("WARNING! Label section too big", false) + LogLine("WARNING! Label section too big", false));
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 7u);
  EXPECT_EQ(Hex(f[5].data), Hex(H("2B D4 05 0B 00 00 01") + std::string(73, '\xA8') + H("06 06 06")));
}

// Hebrew: the left page margin is the far-side one (column 86), the right
// one the near-side one (column 68); direction byte 1.
TEST(QvtodcaStructure, HebrewFormatUnit) {
  Doc d = DefaultDoc(true);
  SetHex(d.rec[0], 68, 30);
  SetHex(d.rec[0], 86, 10);
  Outcome r = RunDoc(d);
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 4u);
  // left edge 10 mm: 566 -> 432 (01B0); right edge (216-30) mm: 10544 ->
  // 10512, + 144 = 10656 (29A0).
  EXPECT_EQ(Hex(f[3].data.substr(19, 32)),
            Hex(H("00 20 E6 01 00 00 00 00 01 00 90 01 00 01 01 00 01 B0 29 A0 00 F0 02 01 00 06 00 63 01 04 00 01")));
  EXPECT_EQ(f[1].data.back(), '\x01');  // E2 05 byte 27: 1 in both languages
}

TEST(QvtodcaStructure, HebrewMarginTags) {
  struct Case {
    std::string tag;
    const char* codes;
    std::string text;
  } cases[] = {
      // all pages, header, line 1, right: kind 0 at column 1 in Hebrew.
      {"\x8B\x92\xB1\x89", "E803 E802", H("2B D4 05 0B 00 00 01 2B D4 02 47 06 06 06")},
      // odd pages, footer, line 2, left: kind 4 at the line width.
      {"\x99\x9A\xB2\x99", "E805", H("06 2B D4 05 0B 04 00 50 2B D4 02 47 06 06")},
      // English letters are no Hebrew tag.
      {"AH1C", "", ""},
  };
  for (const Case& c : cases) {
    Doc d = DefaultDoc(true);
    d.lines = {Line('2', '1', 1, 80, c.tag + "\xA3\xC3"), Text("\x80")};
    Outcome r = RunDoc(d);
    std::string codes;
    for (const Field& f : Fields(r.dca)) {
      if (f.cls != 0xE8 || f.type == 0x07) continue;
      if (!codes.empty()) codes += ' ';
      codes += Codes({f});
      EXPECT_EQ(Hex(f.data), Hex(c.text)) << Hex(c.tag);
    }
    EXPECT_EQ(codes, c.codes) << Hex(c.tag);
  }
}

}  // namespace
