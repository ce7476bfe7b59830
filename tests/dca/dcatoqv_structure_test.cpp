// dcatoqv: the document prefix, format units, the header records it builds
// or restores, text units and the driver's errors.
#include <gtest/gtest.h>

#include "dcatoqv_test_util.h"

namespace {

using namespace dcatest;

// The header of the default format (8.5 x 11 in page, text from 1 in to 10
// in, columns 10 to 75 at 10 characters per inch, 6 lines per inch) for an
// English document named TEST.
std::string DefaultRecord1() {
  return Record('0', {{0, "5445535420202020"},
                      {16, "01010101"},
                      {24, "01"},
                      {32, "4200"},
                      {36, "0101"},
                      {44, "0100"},
                      {48, "4200"},
                      {52, "03"},
                      {58, "2E"},
                      {60, "0101"},
                      {66, "15"},  // top margin 21 mm
                      {68, "19"},  // left margin 25 mm
                      {72, "01"},
                      {78, "63"},
                      {86, "19"},  // right margin 25 mm
                      {88, "18"},  // bottom margin 24 mm
                      {90, "B2"},
                      {94, "02"},
                      {96, "010101010101"},
                      {108, "37"},    // 55 lines per page
                      {114, "1701"},  // page length 279 mm
                      {118, "D800"},  // page width 216 mm
                      {122, "0A"},
                      {124, "32"}});
}

std::string DefaultRecord2() {
  std::string r(126, '\x22');
  r[31] = '\x24';                                // column 66: right margin
  for (int b = 32; b <= 38; ++b) r[b] = '\x99';  // columns 67 to 80: beyond the width
  return r;
}

std::string DefaultRecord5() { return Record('0', {{0, "5135"}, {40, "6364"}, {46, "A800"}}); }

std::string Header(const std::string& r1, const std::string& r2, const std::string& r5) {
  std::string z(126, '\0');
  return r1 + "\r\n" + r2 + "\r\n" + z + "\r\n" + z + "\r\n" + r5 + "\r\n";
}

TEST(DcatoqvStructure, PlainEnglishDocument) {
  std::string body = Eb("Hello") + Bytes({0x15}) + Eb("abc") + Bytes({0x06, 0x0C});
  Result r = RunDcatoqv(Dca(body));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  std::string want = Header(DefaultRecord1(), DefaultRecord2(), DefaultRecord5()) +
                     "100142Hello\r\n"
                     "110142abc\x03\r\n"
                     "\r\n";
  EXPECT_EQ(r.doc, want);
}

TEST(DcatoqvStructure, OutputNames) {
  std::string body = Eb("a") + Bytes({0x06, 0x0C});
  // A directory part is cut from the name field; the extension gives the
  // language.
  Result r = RunDcatoqv(Dca(body), "sub\\report.qhr");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");  // the file is marked Hebrew-capable: no warning
  std::string r1 = HeaderRecord(r.doc, 1);
  EXPECT_EQ(r1.substr(0, 16), "5245504F52542020");
  EXPECT_EQ(r1.substr(24, 2), "02");
  EXPECT_EQ(r1.substr(124, 2), "42");  // near margin type 4 in Hebrew
  EXPECT_EQ(HeaderRecord(r.doc, 2)[31], '\x23');

  // An eight-character name after a directory.
  r = RunDcatoqv(Dca(body), "sub/REPORT12.QVR");
  EXPECT_EQ(HeaderRecord(r.doc, 1).substr(0, 16), "5245504F52543132");

  // Not a document name: error -3, the output stays empty, exit code 255.
  r = RunDcatoqv(Dca(body), "report.txt");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.doc, "");
  EXPECT_EQ(r.log, LogLine(-3));
}

TEST(DcatoqvStructure, AlternateFormatUnitHasNoEffect) {
  std::string body = Eb("Hello") + Bytes({0x06, 0x0C});
  Format alt;  // columns 15 to 60
  alt.left = 1440 + 5 * 144;
  alt.right = 1440 + 50 * 144;
  std::string with = UnitPrefix() + DocParams() + UnitPrefix() + FormatUnit(0x01, Format()) + UnitPrefix() +
                     FormatUnit(0x02, alt) + TextUnit(body) + DocEnd();
  Result a = RunDcatoqv(with);
  Result b = RunDcatoqv(Dca(body));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.log, "");
  EXPECT_EQ(a.doc, b.doc);
}

TEST(DcatoqvStructure, FormatValuesInTheHeader) {
  struct Case {
    const char* what;
    Format f;
    int col, width;
    std::string value;
    std::vector<int> log;
  };
  Format full;  // 80 columns from the page's left edge
  full.left = 0;
  full.right = 80 * 144;
  Format eight;  // 8 lines per inch
  eight.spacing = 180;
  Format justified;
  justified.layoutCode = 4;
  Format badPitch;
  badPitch.pitch = 0;
  Format tab;  // one 0xFC stop at column 5
  tab.tabs = {{4, 5}};
  Format tab2;  // a 0xFD stop at column 2 goes to record 1 column 125
  tab2.tabs = {{0, 2}};
  Format twips;  // the same stop in twips
  twips.unitFlag = 1;
  twips.tabs = {{4, 5 * 144}};
  const Case cases[] = {
      {"far margin 80 columns", full, 48, 4, "5000", {}},
      {"line width 80", full, 32, 4, "5000", {}},
      {"8 lines per inch", eight, 90, 2, "F2", {}},
      {"justified main format", justified, 92, 2, "01", {}},
      {"pitch 0 read as 144", badPitch, 122, 2, "0A", {6}},
      {"tab stop 0xFC at column 5", tab, 126 + 2 + 1, 1, "\x62", {}},
      {"tab stop at column 2", tab2, 124, 2, "35", {}},
      {"tab positions in twips", twips, 126 + 2 + 1, 1, "\x62", {}},
  };
  for (const Case& c : cases) {
    Result r = RunDcatoqv(Dca(Eb("a") + Bytes({0x06, 0x0C}), c.f));
    std::string got = c.col >= 128 ? HeaderRecord(r.doc, 2).substr(static_cast<std::size_t>(c.col - 128), 1)
                                   : HeaderRecord(r.doc, 1).substr(static_cast<std::size_t>(c.col),
                                                                   static_cast<std::size_t>(c.width));
    EXPECT_EQ(got, c.value) << c.what;
    EXPECT_EQ(LoggedNumbers(r.log), c.log) << c.what;
  }
}

// Five header remarks as the writer puts them at the start of the body.
std::string HeaderRemarks(const std::vector<std::string>& recs) {
  std::string s;
  for (const std::string& r : recs) s += Bytes({0x2B, 0xD5, 0x83, 0xC1, 0x26}) + r + "\r\n";
  return s;
}

TEST(DcatoqvStructure, RestoresAllFiveRecords) {
  std::string r1 = DefaultRecord1();
  r1.replace(0, 16, "4F4C444E414D4520");  // OLDNAME
  r1.replace(64, 2, "01");                // page ends marked
  r1.replace(80, 2, "FB");                // page number in footer line 1
  r1.replace(110, 4, "0500");
  std::string r2(126, '\x22');
  r2[0] = '\x35';
  std::string r3 = std::string("Summary") + std::string(119, ' ');
  std::string r4 = std::string("Keywords") + std::string(118, ' ');
  std::string r5 = Record('0', {{0, "5135"}, {40, "6364"}, {46, "A800"}, {64, "05"}});
  std::string dca = Prefix() + TextUnit(HeaderRemarks({r1, r2, r3, r4, r5}) + Eb("one") + Bytes({0x15, 0x0C})) +
                    TextUnit(Eb("two") + Bytes({0x06, 0x0C})) + DocEnd();
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  std::string want1 = r1;
  want1.replace(0, 16, "5445535420202020");
  std::string want = want1 + "\r\n" + r2 + "\r\n" + r3 + "\r\n" + r4 + "\r\n" + r5 + "\r\n" +
                     // Page ends are marked: the last line of the first unit ends
                     // its page; the last line of the document is a plain one.
                     "500142one\r\n"
                     "110142two\x03\r\n"
                     "\r\n";
  EXPECT_EQ(r.doc, want);
}

TEST(DcatoqvStructure, PageEndAfterAnEmptyLineMarksTheLastLineWritten) {
  std::string r1 = DefaultRecord1();
  r1.replace(64, 2, "01");
  std::string z(126, '0');
  std::string remarks = HeaderRemarks({r1, DefaultRecord2(), z, z, DefaultRecord5()});
  struct Case {
    const char* what;
    std::string first;  // the body text of the first unit after the remarks
  } cases[] = {
      {"paragraph end, then a line end and PE", Eb("one") + Bytes({0x06, 0x15, 0x0C})},
      {"PE alone in the unit's last piece", Eb("one") + Bytes({0x06})},
  };
  for (const Case& c : cases) {
    std::string unit1 = TextUnitStart() + BodyText(remarks + c.first);
    if (c.first.back() == '\x06') unit1 += BodyText(Bytes({0x0C}));
    std::string dca = Prefix() + unit1 + TextUnit(Eb("two") + Bytes({0x06, 0x0C})) + DocEnd();
    Result r = RunDcatoqv(dca);
    EXPECT_EQ(r.log, "") << c.what;
    EXPECT_EQ(BodyOf(r.doc), "510142one\x03\r\n110142two\x03\r\n\r\n") << c.what;
  }
}

TEST(DcatoqvStructure, RestoresAnOlderHeader) {
  // Version 4: 11 in page (22 half inches), top margin 6 lines, 54 lines per
  // page, no margin texts, single spacing at 6 lines per inch, near margin 10
  // columns, width 66, full text width.
  std::string r1 = Record('0', {{16, "05010101"},
                                {32, "4200"},
                                {36, "0101"},
                                {60, "0101"},
                                {66, "06"},
                                {68, "0A"},
                                {78, "63"},
                                {80, "FB0201"},
                                {88, "02"},
                                {90, "06"},
                                {96, "010101010101"},
                                {108, "16"},
                                {110, "0300"},
                                {114, "3600"},
                                {124, "35"}});
  std::string r2(126, '\x24');
  std::string r3(126, 'c'), r4(126, 'd');
  std::string dca = Prefix() + TextUnit(HeaderRemarks({r1, r2, r3, r4}) + Eb("x") + Bytes({0x06, 0x0C})) + DocEnd();
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  std::string want1 = Record('0', {{0, "5445535420202020"},
                                   {16, "05010101"},
                                   {24, "01"},
                                   {32, "4200"},
                                   {36, "0101"},
                                   {44, "0100"},
                                   {48, "4200"},
                                   {52, "03"},
                                   {58, "2E"},
                                   {60, "0101"},
                                   {66, "1A"},  // 254 x 6 / 60 + 1 = 26 mm
                                   {68, "1A"},  // 10 columns at 10 cpi: 26 mm
                                   {72, "01"},
                                   {78, "63"},
                                   {80, "FB0201"},
                                   {86, "16"},  // 216 - 26 - 168
                                   {88, "19"},  // 279 - 26 - 254 x 54 / 60
                                   {90, "B2"},
                                   {94, "02"},
                                   {96, "010101010101"},
                                   {108, "36"},
                                   {110, "0300"},
                                   {114, "1701"},  // 22 x 127 / 10 = 279 mm
                                   {118, "D800"},
                                   {122, "0A"},
                                   {124, "35"}});
  std::string want5 = Record('0', {{0, "5135"}, {40, "6364"}, {46, "A800"}});
  EXPECT_EQ(HeaderRecord(r.doc, 1), want1);
  EXPECT_EQ(HeaderRecord(r.doc, 2), r2);
  EXPECT_EQ(HeaderRecord(r.doc, 3), r3);
  EXPECT_EQ(HeaderRecord(r.doc, 4), r4);
  EXPECT_EQ(HeaderRecord(r.doc, 5), want5);
  EXPECT_EQ(BodyOf(r.doc), "110142x\x03\r\n\r\n");
}

TEST(DcatoqvStructure, BrokenHeaderRemarks) {
  std::string rec(126, '0');
  std::string one = Bytes({0x2B, 0xD5, 0x83, 0xC1, 0x26}) + rec + "\r\n";
  std::string bad = Bytes({0x2B, 0xD5, 0x82, 0xC1, 0x26}) + rec + "\r\n";
  struct Case {
    const char* what;
    std::string body;
    std::vector<int> log;
  } cases[] = {
      {"a chain that ends after two records", one + one + Eb(std::string(300, 'x')), {-10, -9}},
      {"fewer than 399 bytes", one + Eb("x"), {-10, -9}},
      {"a wrong count byte", bad + one + one + one + one, {-7, -9}},
  };
  for (const Case& c : cases) {
    Result r = RunDcatoqv(Dca(c.body + Bytes({0x0C})));
    EXPECT_EQ(r.code, 255) << c.what;
    EXPECT_EQ(LoggedNumbers(r.log), c.log) << c.what;
    EXPECT_EQ(r.doc, "") << c.what;
  }
}

TEST(DcatoqvStructure, MarginTexts) {
  std::string header = Ctl(0xD4, 0x0B, Bytes({3}) + Word(33)) + Eb("Page ") + Ctl(0xD4, 0x47) + Bytes({0x06});
  std::string mt = Field(0xE5, 0x01, Bytes({1}) + Word(720)) + Field(0xE8, 0x02, header) +
                   Field(0xE5, 0x04, Bytes({1}) + Word(15120)) +
                   Field(0xE8, 0x05, Ctl(0xD4, 0x47) + Bytes({0x06})) +  // only the page number: no line
                   Field(0xE8, 0x06, Eb("foot") + Bytes({0x06}));
  std::string dca = Prefix(Format(), mt) + TextUnit(Eb("x") + Bytes({0x06, 0x0C})) + DocEnd();
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  std::string r1 = HeaderRecord(r.doc, 1), r5 = HeaderRecord(r.doc, 5);
  EXPECT_EQ(r1.substr(66, 2), "09");   // top margin: header at 13 mm less one line
  EXPECT_EQ(r1.substr(88, 2), "04");   // bottom margin: 279 - 255 - 20
  EXPECT_EQ(r1.substr(108, 2), "37");  // 55 lines per page
  EXPECT_EQ(r5.substr(50, 2), "0C");   // header distance 25 - 13
  EXPECT_EQ(r5.substr(52, 2), "14");   // footer distance 8 - 255 + 267
  EXPECT_EQ(BodyOf(r.doc), "210142RH1CPage #\x03\r\n210142LF1Lfoot\x03\r\n110142x\x03\r\n\r\n");
}

TEST(DcatoqvStructure, MarginTextForAllPagesAndLinePieces) {
  auto atf = [](int kind, int pos) { return Ctl(0xD4, 0x0B, Bytes({kind}) + Word(pos)); };
  std::string text = atf(0, 1) + Eb("one") + Bytes({0x06}) + atf(0, 1) + Eb("two") + atf(4, 60) + Eb("right") +
                     Bytes({0x06}) + atf(0, 1) + Eb("three") + Bytes({0x06});
  std::string mt = Field(0xE5, 0x01, Bytes({1}) + Word(720)) + Field(0xE8, 0x01, text);
  Result r = RunDcatoqv(Prefix(Format(), mt) + TextUnit(Bytes({0x0C})) + DocEnd());
  EXPECT_EQ(r.log, "");
  std::string odd = "210142RH1Lone\x03\r\n210142RH2Ltwo\x03\r\n210142RH2Rright\x03\r\n210142RH3Lthree\x03\r\n";
  std::string even = odd;
  for (std::size_t p = 0; (p = even.find("RH", p)) != std::string::npos; p += 2) even[p] = 'L';
  EXPECT_EQ(BodyOf(r.doc), odd + even + "\r\n");
}

TEST(DcatoqvStructure, FormatChangeBetweenUnits) {
  // The second page brings a header of its own; the last line of the first
  // page comes before it.
  std::string mt = Field(0xE5, 0x01, Bytes({1}) + Word(720)) + Field(0xE8, 0x02, Eb("Two") + Bytes({0x06}));
  std::string change = FormatUnit(0x04, Format()) + mt;
  std::string dca = Prefix() + TextUnit(Eb("one") + Bytes({0x15, 0x0C})) + TextUnitStart() + change +
                    BodyText(Eb("two") + Bytes({0x06, 0x0C})) + DocEnd();
  Result r = RunDcatoqv(dca);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(BodyOf(r.doc), "110142one\x03\r\n210142RH1LTwo\x03\r\n110142two\x03\r\n\r\n");
}

TEST(DcatoqvStructure, Errors) {
  std::string unit = TextUnit(Eb("ab") + Bytes({0x06, 0x0C}));
  std::string good = Dca(Eb("ab") + Bytes({0x06, 0x0C}));
  std::string shortUnit = Field(0xE2, 0x01, Field(0xE5, 0x07, std::string(14, '\0')));
  struct Case {
    const char* what;
    std::string dca;
    std::vector<int> log;
    int code;
    bool header;  // the document holds its header and the line "ab"
  } cases[] = {
      {"no unit prefix mark first", DocParams() + unit + DocEnd(), {-4, -6}, 255, false},
      {"unknown class", Field(0xEA, 0x01, "") + unit, {-5, -4, -6}, 255, false},
      {"cut in the prefix", good.substr(0, 3), {-1, -6}, 255, false},
      {"format unit without its line format",
       UnitPrefix() + DocParams() + UnitPrefix() + shortUnit + unit,
       {7, -4, -6},
       255,
       false},
      {"body text straight after the prefix", Prefix() + BodyText(Eb("x")) + DocEnd(), {-4, -6}, 255, false},
      {"text unit start of length 12", Prefix() + unit + Field(0xE1, 0x04, Eb("0001000")) + DocEnd(), {-7}, 255, true},
      {"no end of document", Prefix() + unit + DocParams(), {-4}, 255, true},
      {"body text cut short", good.substr(0, good.size() - 7), {-1, -9}, 255, false},
      {"file ends after the last body text", good.substr(0, good.size() - 5), {-1}, 255, true},
  };
  for (const Case& c : cases) {
    Result r = RunDcatoqv(c.dca);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(LoggedNumbers(r.log), c.log) << c.what;
    if (c.header) {
      EXPECT_EQ(BodyOf(r.doc), "110142ab\x03\r\n") << c.what;
    }
    // The printed line belongs to a conversion that ended on a read failure.
    EXPECT_EQ(r.out, c.log.back() == -1 ? "ERROR in conversion of DCA file to Scribant!\n" : "") << c.what;
  }
}

TEST(DcatoqvStructure, EnglishOnlyFileIntoHebrewDocument) {
  std::string dca = UnitPrefix() + DocParams(false) + UnitPrefix() + FormatUnit(0x01, Format()) +
                    TextUnit(Eb("a") + Bytes({0x06, 0x0C})) + DocEnd();
  Result r = RunDcatoqv(dca, "heb.qhr");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(LoggedNumbers(r.log), std::vector<int>{11});
  // An English line in a Hebrew document: the Hebrew paragraph mark.
  EXPECT_EQ(BodyOf(r.doc), "110142a\xC3\r\n\r\n");
}

}  // namespace
