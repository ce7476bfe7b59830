// qvtodca: the DCA bytes of documents that once came out wrong (text area,
// page ends after a full piece, one text unit per page, version-4 documents,
// an empty body), the exit codes of every ending, and a full disk.
#include <gtest/gtest.h>

#include "dca/dcatoqv.h"
#include "platform/files.h"
#include "qvtodca_test_util.h"

namespace {

using namespace qvtodcatest;

int WordAt(const std::string& s, std::size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

// The E5 07 field of the primary format unit: its data.
std::string PageParams(const std::string& dca) {
  for (const Field& f : Fields(dca)) {
    if (f.cls != 0xE2 || f.type != 0x01) continue;
    if (f.data.size() < 19 || static_cast<unsigned char>(f.data[2]) != 0xE5) break;
    return f.data.substr(5, 14);
  }
  ADD_FAILURE() << "no page parameters";
  return std::string(14, '\0');
}

// Text top and bottom come from record 5's header and footer distances: top
// margin 35, header distance 9, 8 lines per inch (180 twips), single
// spacing: vertical(44) + 180 / 2 * 2 = 2520 + 180 = 2700; page length 280,
// footer distance 4, bottom margin 7: vertical(269) = 15300.
TEST(QvtodcaFaults, TextTopAndBottomComeFromRecord5) {
  struct Case {
    int header, footer, top, bottom;
  } cases[] = {{9, 4, 2700, 15300}, {26, 26, 3780, 14040}, {0, 0, 2340, 15480}};
  for (const Case& c : cases) {
    Doc d = DefaultDoc();
    SetHex(d.rec[0], 66, 35);
    SetHex(d.rec[0], 88, 7);
    SetHex(d.rec[0], 90, 0xF2);
    SetHex(d.rec[4], 50, c.header);
    SetHex(d.rec[4], 52, c.footer);
    d.lines = {Text("a\x03", '1')};
    Outcome r = RunDoc(d);
    ASSERT_EQ(r.code, 0);
    std::string p = PageParams(r.dca);
    EXPECT_EQ(WordAt(p, 8), c.top) << c.header;
    EXPECT_EQ(WordAt(p, 10), c.top) << c.header;
    EXPECT_EQ(WordAt(p, 12), c.bottom) << c.footer;
  }
}

// One text unit per page: ten lines a page, and a 'P' record ends a page of
// its own; the units are numbered 000100, 000200, ...
TEST(QvtodcaFaults, OneTextUnitPerPage) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 108, 10);
  for (int i = 0; i < 25; ++i) d.lines.push_back(Text("line\x03", '1'));
  d.lines.push_back(Command("P"));
  d.lines.push_back(Text("last\x03", '1'));
  Outcome r = RunDoc(d);
  ASSERT_EQ(r.code, 0);
  auto u = Units(r.dca);
  ASSERT_EQ(u.size(), 4u);
  const char* numbers[] = {"\xF0\xF0\xF0\xF1\xF0\xF0", "\xF0\xF0\xF0\xF2\xF0\xF0", "\xF0\xF0\xF0\xF3\xF0\xF0",
                           "\xF0\xF0\xF0\xF4\xF0\xF0"};
  std::string line = E("line") + H("06");
  for (std::size_t k = 0; k < u.size(); ++k) EXPECT_EQ(Hex(u[k].number), Hex(numbers[k])) << k;
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += line;
  EXPECT_EQ(Hex(u[0].body), Hex(ten + H("0C")));
  EXPECT_EQ(Hex(u[1].body), Hex(ten + H("0C")));
  EXPECT_EQ(Hex(u[2].body), Hex(line + line + line + line + line + H("3A 0C")));
  EXPECT_EQ(Hex(u[3].body), Hex(E("last") + H("06 0C")));
}

// A page that ends just after the body text was written as a piece (the
// buffer went above 1600 bytes with the line before the 'P' record) still
// ends: the 'P' gives 0x3A and the unit ends there.
TEST(QvtodcaFaults, PageEndRightAfterAFullPiece) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 108, 100);
  const std::string text(59, 'a');
  for (int i = 0; i < 27; ++i) d.lines.push_back(Text(text));  // 27 x 60 bytes = 1620
  d.lines.push_back(Command("P"));
  d.lines.push_back(Text("next\x03", '1'));
  Outcome r = RunDoc(d);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.log, "");
  auto u = Units(r.dca);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].pieces, 2);
  EXPECT_EQ(u[0].body.size(), 27u * 60u + 2u);
  EXPECT_EQ(Hex(u[0].body.substr(u[0].body.size() - 4)), Hex(E("a") + H("15 3A 0C")));
  EXPECT_EQ(Hex(u[1].body), Hex(E("next") + H("06 0C")));

  // The page end comes back from the DCA file.
  dcatest::TempDir dir;
  dcatest::WriteBytes(dir / "in.dca", r.dca);
  {
    plat::ConsoleCapture cap;
    ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"in.dca", "back.qvr"}), 0);
  }
  std::string back = dcatest::ReadBytes(dir / "back.qvr");
  std::size_t page = back.find("\xC0P\x03\r\n");
  ASSERT_NE(page, std::string::npos);
  EXPECT_NE(back.find("next\x03\r\n", page), std::string::npos);
}

// A version-4 document has four header records: its body starts at 512, and
// four header remarks travel; dcatoqv gives records 2 to 4 back and the body.
TEST(QvtodcaFaults, VersionFourDocument) {
  Doc d = DefaultDoc();
  std::string v4;
  for (int r = 0; r < 4; ++r) v4 += d.rec[r] + "\r\n";
  std::string body = Text("first line\x03", '1') + "\r\n" + Text("second\x03", '1') + "\r\n\r\n";
  Outcome r = RunDoc(v4 + body);
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_EQ(r.log, "");
  auto f = Fields(r.dca);
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(Codes({f[f.size() - 2], f.back()}), "E106 E807");
  // The first piece: four remarks of 133 bytes, then the body text.
  std::string first;
  for (const Field& x : f)
    if (x.cls == 0xE8 && x.type == 0x07) {
      first = x.data;
      break;
    }
  ASSERT_GT(first.size(), 4u * 133u);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(Hex(first.substr(static_cast<std::size_t>(k) * 133, 133)), Hex(H("2B D5 83 C1 26") + d.rec[k] + "\r\n"));
  EXPECT_EQ(Hex(first.substr(4 * 133)), Hex(E("first line") + H("06") + E("second") + H("06 0C")));

  dcatest::TempDir dir;
  dcatest::WriteBytes(dir / "in.dca", r.dca);
  {
    plat::ConsoleCapture cap;
    ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"in.dca", "back.qvr"}), 0);
  }
  std::string back = dcatest::ReadBytes(dir / "back.qvr");
  ASSERT_GT(back.size(), 640u);
  for (int k = 1; k < 4; ++k)
    EXPECT_EQ(Hex(back.substr(static_cast<std::size_t>(k) * 128, 128)), Hex(d.rec[k] + "\r\n")) << k + 1;
  std::size_t at = back.find("first line\x03\r\n", 640);
  EXPECT_NE(at, std::string::npos);
  EXPECT_NE(back.find("second\x03\r\n", at), std::string::npos);
}

// The older fields of a version-4 record 1: lines per page at column 114
// (ten here: three pages of 25 lines), spacing in half lines at 88, lines
// per inch at 90.
TEST(QvtodcaFaults, VersionFourFields) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 114, 10, 4);
  SetHex(d.rec[0], 88, 4);
  SetHex(d.rec[0], 90, 8);
  SetHex(d.rec[0], 108, 22);
  std::string v4;
  for (int r = 0; r < 4; ++r) v4 += d.rec[r] + "\r\n";
  for (int i = 0; i < 25; ++i) v4 += Text("line\x03", '1') + "\r\n";
  Outcome r = RunDoc(v4 + "\r\n");
  ASSERT_EQ(r.code, 0) << r.log;
  int units = 0;
  for (const Field& f : Fields(r.dca)) units += f.cls == 0xE1 && f.type == 0x04;
  EXPECT_EQ(units, 3);
  for (const Field& f : Fields(r.dca)) {
    if (f.cls != 0xE2 || f.type != 0x01) continue;
    // E6 01 follows E5 07 (19 bytes): spacing 180 twips (8 lines per inch)
    // at data bytes 15-16, 4 half lines at byte 17.
    std::string lf = f.data.substr(19 + 5, 27);
    EXPECT_EQ(WordAt(lf, 15), 180);
    EXPECT_EQ(lf[17], '\x04');
    // Page length 22 half inches: 279 mm, 15840 twips rounded up to lines.
    EXPECT_EQ(WordAt(PageParams(r.dca), 6), 15840);
  }
}

// An empty body still gives a text unit with the header remarks: the round
// trip gives the whole header back.
TEST(QvtodcaFaults, EmptyBodyKeepsItsHeader) {
  for (bool marginOnly : {false, true}) {
    Doc d = DefaultDoc();
    SetHex(d.rec[4], 50, 12);
    if (marginOnly) d.lines = {Line('2', '1', 1, 80, "AH1Ctitle\x03")};
    Outcome r = RunDoc(d);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(Units(r.dca).size(), 1u) << marginOnly;
    dcatest::TempDir dir;
    dcatest::WriteBytes(dir / "in.dca", r.dca);
    {
      plat::ConsoleCapture cap;
      ASSERT_EQ(plat::RunProgram(DcatoqvMain, {"in.dca", "back.qvr"}), 0);
    }
    EXPECT_EQ(dcatest::ReadBytes(dir / "dcatoqv.err"), "") << marginOnly;
    std::string back = dcatest::ReadBytes(dir / "back.qvr");
    ASSERT_GE(back.size(), 642u) << marginOnly;
    EXPECT_EQ(back.substr(16, 624), d.Bytes().substr(16, 624)) << marginOnly;
    if (!marginOnly) {
      EXPECT_EQ(back.substr(640), "\r\n");
    }
  }
}

// Every ending on an error gives exit code 255 and keeps its log line; a run
// with warnings only gives 0.
TEST(QvtodcaFaults, ExitCodes) {
  Doc good = DefaultDoc();
  good.lines = {Text("a\x03", '1')};
  Doc warned = good;
  warned.lines.push_back(Command("R12"));
  Doc unknown = good;
  unknown.lines.push_back(Line('7', '0', 1, 80, "b"));
  Doc open = good;
  open.closed = false;
  struct Case {
    const char* what;
    std::string doc;
    int code;
    std::string log;
  } cases[] = {
      {"a good document", good.Bytes(), 0, ""},
      {"warnings only", warned.Bytes(), 0, LogLine("WARNING! Unsupported instruction (ignored)", false)},
      {"header records cut short", good.Bytes().substr(0, 300), 255,
       LogLine("ERROR reading first QV records from input file!", true)},
      {"an unknown line type", unknown.Bytes(), 255,
       LogLine("ERROR in Scribant line conversion!", true) + LogLine("ERROR in Scribant line conversion!", true)},
      {"no closing empty line", open.Bytes(), 255, LogLine("ERROR reading line from input file!", true)},
  };
  for (const Case& c : cases) {
    Outcome r = RunDoc(c.doc);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.log, c.log) << c.what;
  }
}

// A full disk: whichever write of the output fails (also a failure that
// shows only when the output is closed), the run ends with 255 and logs the
// write error. A failed write of the log itself loses only its line.
TEST(QvtodcaFaults, FullDiskIsAWriteError) {
  Doc d = DefaultDoc();
  SetHex(d.rec[0], 108, 10);
  for (int i = 0; i < 40; ++i) d.lines.push_back(Text(std::string(50, 'x') + "\x03", '1'));
  plat::ResetFileCounters();
  const std::string clean = RunDoc(d).dca;
  const long writes = plat::FileCallCount(plat::FileOp::Write);
  ASSERT_GT(writes, 20);
  const std::string error = LogLine("ERROR writing to output file!", true);
  for (int n = 1; n <= writes; ++n) {
    for (std::size_t shortBy : {std::size_t(0), std::size_t(1)}) {
      plat::FailNthCall(plat::FileOp::Write, n, plat::doserr::kDiskWrite, shortBy);
      Outcome r = RunDoc(d);
      plat::ClearFileFaults();
      EXPECT_EQ(r.code, 255) << n;
      EXPECT_EQ(r.log, error) << n;
      EXPECT_LT(r.dca.size(), clean.size()) << n;
    }
  }
  // The close of the output (the input is closed first).
  plat::FailNthCall(plat::FileOp::Close, 2, plat::doserr::kDiskWrite);
  Outcome r = RunDoc(d);
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.log, error);
}

}  // namespace
