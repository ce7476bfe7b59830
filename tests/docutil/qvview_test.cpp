// qvview: the display text written to "temp.asc" with its page index, and
// the pager's screens through the headless console with key scripts.
#include "docutil/qvview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docutil_test_util.h"

namespace {

using namespace dutest;

// The conversion alone, leaving "temp.asc" in place for the test.
int ConvertOnly(const plat::Args& a) {
  // The state outlives a run, since the tests read it afterwards, so it has to be reset before the
  // next conversion. The file name is set after the reset and the set-up calls, just before
  // ConvertDocument uses it. QvviewMain is not used here because it erases "temp.asc" at its end.
  qvview::ResetState();
  zph_xt::Init();
  zph_xt1::Init();
  QvLInit();
  qvview::State().qvfile = PStr(a.at(0));
  qvview::ConvertDocument();
  return 0;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// One document and the exact bytes its conversion must leave; `what` names the case in a failure.
struct ConvCase {
  const char* what;
  std::string doc;
  std::string scratch;  // the whole of "temp.asc"
};

// Hebrew is reversed here without any flag, and filled from the left: 80 - 10 = 70 blanks. An
// indent moves to the right end: in width 12, 9 blanks, 2 characters and 1 blank of indent. Margin
// text and ruler lines are left out, and the display table differs from doctext's: 0x9B gives "["
// here, not code 27, and 0xD0 gives "@", not "P".
TEST(QvviewConversion, ScratchFileBytes) {
  const std::string heb10 = Bytes({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89});
  const std::string heb10rev = Bytes({0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80});
  const std::vector<ConvCase> cases = {
      {"near margin 5 and a paragraph mark: four blanks, the mark dropped",
       Doc(1, 80, {Rec('1', 1, 5, 80, "Hello\x03")}), "    Hello\r\n\r\n"},
      {"two leading NULs at near margin 1: two blanks of indentation",
       Doc(1, 80, {Rec('1', 0, 1, 80, std::string("\0\0abc", 5))}), "  abc\r\n\r\n"},
      {"Hebrew of width 80: 70 blanks, then the 10 characters reversed", Doc(2, 80, {Rec('1', 0, 1, 80, heb10)}),
       std::string(70, ' ') + heb10rev + "\r\n\r\n"},
      {"Hebrew indentation stands on the right", Doc(2, 12, {Rec('1', 1, 1, 12, std::string("\0\x80\x81\xC3", 4))}),
       std::string(9, ' ') + Bytes({0x81, 0x80, 0x20}) + "\r\n\r\n"},
      {"command records, margin text and ruler lines are not shown",
       Doc(1, 80,
           {Rec('1', 0, 1, 80, "\xC0P"), Rec('2', 0, 1, 80, "AH1C#12"),
            Rec('3', 0, 1, 80, std::string("\0\0\xFD\0", 4)), Rec('1', 0, 1, 80, "x")}),
       "x\r\n\r\n"},
      {"an attribute line and its text line give one line; page-ending lines are shown",
       Doc(1, 80, {Rec('0', 0, 1, 80, "\x01\x01"), Rec('1', 0, 1, 80, "ab"), Rec('5', 0, 2, 80, "cd")}),
       "ab\r\n cd\r\n\r\n"},
      {"the long display table",
       Doc(1, 80, {Rec('1', 0, 1, 80, "\x9B\x9C\x9D\x9E\xD0\xD1\xD2\xD3\xD4_\x15\x1F\xD5\xDF\xB1\xA0\x07\xC3")}),
       "[\\]^@{|}T" + Bytes({196, 217, 196, 188, 205}) + "1   \r\n\r\n"},
      {"a version-4 document: the fifth record is the first body line",
       Doc(1, 80, {Rec('1', 0, 3, 80, "v4"), Rec('1', 0, 1, 80, "next")}, false), "  v4\r\nnext\r\n\r\n"},
      {"another language keeps the whole record, header and mark, translated",
       Doc(3, 80, {Rec('1', 1, 2, 80, std::string("\0ab\x03", 4))}), "110250ab \r\n\r\n"},
      {"an empty body gives the closing empty line only", Doc(1, 80, {}), "\r\n"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so the file read below cannot be the "temp.asc" of the case
    // before.
    TempDir tmp;
    WriteBytes("doc.qvr", c.doc);
    Outcome r = RunHeadless(ConvertOnly, {"doc.qvr"});
    EXPECT_EQ(r.code, 0) << c.what << r.err;
    EXPECT_EQ(ReadBytes("temp.asc"), c.scratch) << c.what;
  }
}

TEST(QvviewConversion, PageIndexAndHorizontalStart) {
  TempDir tmp;
  std::vector<std::string> body;
  // Starting at 101 keeps the texts the same length, "L101" to "L123", so byte positions follow
  // from the line number alone.
  for (int i = 1; i <= 23; ++i) body.push_back(Rec('1', 0, 1, 100, "L" + std::to_string(100 + i)));
  body.insert(body.begin() + 5, Rec('1', 0, 1, 100,
                                    "\xC0"
                                    "B"));  // not shown, not counted
  WriteBytes("doc.qvr", Doc(1, 100, body));
  Outcome r = RunHeadless(ConvertOnly, {"doc.qvr"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Read after RunHeadless has returned: the state stays as ConvertDocument left it.
  const auto& s = qvview::State();
  // The command record put in after the fifth line would make this 24 if it were counted, and
  // would shift the start of the second page.
  EXPECT_EQ(s.maxlines, 23);
  EXPECT_EQ(s.PageIn, 2);
  // Pages count from 1, so looking at entry 2 needs at least three entries.
  ASSERT_GE(s.pointPage.size(), 3u);
  EXPECT_EQ(s.pointPage[1], 0);
  // 23 lines of 4 characters and CR LF: the second page starts at the
  // closing empty line.
  EXPECT_EQ(s.pointPage[2], 23 * 6);
  EXPECT_EQ(ReadBytes("temp.asc").size(), 23u * 6 + 2);
  // The width of 100 less the 80 screen columns. The view starts at this largest offset, not at 0.
  EXPECT_EQ(s.maxoffset, 20);
  EXPECT_EQ(s.Xoffset, 20);
}

// Width 60 is less than the 80 screen columns, so the difference of -20 must become 0 rather than
// a negative offset.
TEST(QvviewConversion, NarrowDocumentHasNoScroll) {
  TempDir tmp;
  WriteBytes("doc.qvr", Doc(1, 60, {Rec('1', 0, 1, 60, "a")}));
  ASSERT_EQ(RunHeadless(ConvertOnly, {"doc.qvr"}).code, 0);
  EXPECT_EQ(qvview::State().maxoffset, 0);
  EXPECT_EQ(qvview::State().Xoffset, 0);
}

// ---- The pager ----

std::string LineText(int i) {
  std::string n = std::to_string(i);
  return "Line " + std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n;
}

// Line i of the document carries its own number, so a screen row tells which line it shows.
std::string NumberedDoc(int n) {
  std::vector<std::string> body;
  for (int i = 1; i <= n; ++i) body.push_back(Rec('1', 0, 1, 80, LineText(i)));
  return Doc(1, 80, body);
}

// Rows 2 to 24 show the lines from `top` on; past `total` they are empty.
void ExpectPage(const plat::ScreenFrame& f, int top, int total, const std::string& what) {
  for (int y = 2; y <= 24; ++y) {
    int line = top + y - 2;
    std::string want = line <= total ? LineText(line) : "";
    EXPECT_EQ(Trimmed(f, y), want) << what << ", row " << y;
  }
}

// Writes a key name n times in a row for a script; n = 0 gives an empty string.
std::string Repeat(const std::string& k, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += k;
  return s;
}

struct PagerCase {
  const char* what;
  // The number of body lines in the document; a page shows 23 of them.
  int lines;
  std::string keys;       // the script ends with <ESC>
  std::vector<int> tops;  // top line before each key read
};

TEST(QvviewPager, MovesByLineAndPage) {
  const std::vector<PagerCase> cases = {
      {"10 lines: Down, Up and PgUp do nothing visible; PgDn shows the same page",
       10,
       "<DownKey><UpKey><PgUpKey><PgDnKey><ESC>",
       {1, 1, 1, 1, 1}},
      {"50 lines: PgDn to 24-46, then 47-50 and empty rows, then the same page again",
       50,
       "<PgDnKey><PgDnKey><PgDnKey><ESC>",
       {1, 24, 47, 47}},
      {"Down seeks to the second page, a second Down reads on, PgDn and PgUp after 23 Downs",
       100,
       Repeat("<DownKey>", 23) + "<PgDnKey><PgUpKey><ESC>",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 47, 24}},
      {"Up from a later page and PgUp back to the start",
       100,
       "<PgDnKey><PgDnKey><UpKey><UpKey><PgUpKey><PgUpKey><PgUpKey><ESC>",
       {1, 24, 47, 46, 45, 22, 1, 1}},
      {"Down stops at the last line", 25, Repeat("<DownKey>", 3) + "<ESC>", {1, 2, 3, 3}},
      {"other keys do nothing", 30, "a<F1><HomeKey><ESC>", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    WriteBytes("doc.qvr", NumberedDoc(c.lines));
    Outcome r = RunHeadless(QvviewMain, {"doc.qvr"}, c.keys);
    EXPECT_EQ(r.code, 0) << c.what << r.err;
    const auto& frames = plat::HeadlessFrames();
    // One frame for each key read, <ESC> included, and one for the screen at the end. The check
    // must come before the loop that indexes the frames.
    ASSERT_EQ(frames.size(), c.tops.size() + 1) << c.what;
    for (std::size_t k = 0; k < c.tops.size(); ++k)
      ExpectPage(frames[k], c.tops[k], c.lines, std::string(c.what) + ", frame " + std::to_string(k));
    EXPECT_FALSE(fs::exists("temp.asc")) << c.what;
  }
}

TEST(QvviewPager, ScreenLayoutAndEnd) {
  TempDir tmp;
  WriteBytes("doc.qvr", NumberedDoc(3));
  // The colours checked below depend on the video mode, so it is set here and not left to whatever
  // an earlier test chose.
  plat::SetBiosVideoMode(3);
  Outcome r = RunHeadless(QvviewMain, {"doc.qvr"}, "<ESC>");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto& frames = plat::HeadlessFrames();
  ASSERT_EQ(frames.size(), 2u);
  const plat::ScreenFrame& f = frames[0];
  // Row 1: 40 - 7 div 2 = 37 blanks, the name, blanks to column 80.
  EXPECT_EQ(f.Row(1), std::string(37, ' ') + "doc.qvr" + std::string(36, ' '));
  // The four codes after "Keys: " are the arrow characters. The text takes 34 columns and 46
  // blanks fill the row to 80.
  EXPECT_EQ(f.Row(25), "Keys: \x18\x19\x1A\x1B  PgUp  PgDn  Esc = Exit" + std::string(46, ' '));
  // Mode 3 colours: text 1 on 7, title and status 7 on 4, whole rows.
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(plat::CellAttr(f.Cell(x, 1)), 0x47) << x;
    EXPECT_EQ(plat::CellAttr(f.Cell(x, 25)), 0x47) << x;
    EXPECT_EQ(plat::CellAttr(f.Cell(x, 2)), 0x71) << x;
    EXPECT_EQ(plat::CellAttr(f.Cell(x, 24)), 0x71) << x;
  }
  // The first line of the first screen starts with the first character of
  // the scratch file.
  EXPECT_EQ(f.Row(2).substr(0, 8), "Line 001");
  // At the end: the screen cleared in the attribute found at start, the
  // scratch file erased.
  const plat::ScreenFrame& end = frames[1];
  // A single cell left over from the view fails the test.
  for (int i = 0; i < plat::kScreenCells; ++i)
    ASSERT_EQ(end.cells[static_cast<std::size_t>(i)], plat::MakeCell(' ', 7));
  EXPECT_FALSE(fs::exists("temp.asc"));
  // Viewing must not change the document itself.
  EXPECT_EQ(ReadBytes("doc.qvr"), NumberedDoc(3));
}

// The four arguments are text colour, text background, status colour and status background: 2 3 4
// 5 gives 0x32 and 0x54. An argument that is no number falls back to the mode-3 value, here 1,
// while 260 becomes 260 - 256 = 4.
TEST(QvviewPager, Colours) {
  const struct {
    uint8_t mode;
    plat::Args args;
    // Expected attributes of the text rows and of the title and status rows, with the background
    // in the high digit.
    uint8_t textAttr, statusAttr;
  } cases[] = {
      {3, {"doc.qvr"}, 0x71, 0x47},
      {3, {"doc.qvr", "2", "3", "4", "5"}, 0x32, 0x54},
      {3, {"doc.qvr", "x", "3", "260", "5"}, 0x31, 0x54},  // no number: mode-3 value; 260: its low byte
      {3, {"doc.qvr", "2", "3", "4"}, 0x71, 0x47},         // not exactly four colours
      {7, {"doc.qvr"}, 0x07, 0x70},
      {7, {"doc.qvr", "2", "3", "4", "5"}, 0x07, 0x70},  // other modes do not look at them
  };
  for (const auto& c : cases) {
    TempDir tmp;
    WriteBytes("doc.qvr", NumberedDoc(2));
    plat::SetBiosVideoMode(c.mode);
    Outcome r = RunHeadless(QvviewMain, c.args, "<ESC>");
    // Put back before the checks, because a failing ASSERT leaves the test at once and the mode
    // would stay changed for later tests.
    plat::SetBiosVideoMode(3);
    ASSERT_EQ(r.code, 0) << r.err;
    const plat::ScreenFrame& f = plat::HeadlessFrames().at(0);
    EXPECT_EQ(plat::CellAttr(f.Cell(1, 2)), c.textAttr) << c.args.size() << " mode " << int(c.mode);
    // The opposite corners of the text area and of the title and status rows are checked, so a
    // colour set for part of a row does not pass.
    EXPECT_EQ(plat::CellAttr(f.Cell(80, 24)), c.textAttr);
    EXPECT_EQ(plat::CellAttr(f.Cell(1, 25)), c.statusAttr);
    EXPECT_EQ(plat::CellAttr(f.Cell(80, 1)), c.statusAttr);
  }
}

TEST(QvviewPager, SidewaysOverAWideLine) {
  TempDir tmp;
  std::string wide;
  // The digits repeat every ten columns, so a shift by a single column changes the row.
  for (int i = 1; i <= 120; ++i) wide += static_cast<char>('0' + i % 10);
  WriteBytes("doc.qvr", Doc(1, 120, {Rec('1', 0, 1, 120, wide)}));
  Outcome r = RunHeadless(QvviewMain, {"doc.qvr"}, "<RightKey>" + Repeat("<LeftKey>", 41) + "<ESC>");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto& frames = plat::HeadlessFrames();
  // One Right, 41 Lefts and Esc are 43 keys read, plus the frame at the end.
  ASSERT_EQ(frames.size(), 44u);
  // Width 120 less 80 gives the offset 40, so the row shows characters 41 to 120.
  EXPECT_EQ(frames[0].Row(2), wide.substr(40, 80));  // Xoffset 40 at first
  EXPECT_EQ(frames[1].Row(2), wide.substr(40, 80));  // Right at the largest offset
  EXPECT_EQ(frames[2].Row(2), wide.substr(39, 80));
  // Frame 1 follows the Right key, so frame 1 + n follows the nth Left: frame 41 comes after 40 of
  // them, at offset 0.
  EXPECT_EQ(frames[41].Row(2), wide.substr(0, 80));  // after 40 Lefts
  EXPECT_EQ(frames[42].Row(2), wide.substr(0, 80));  // no further
}

TEST(QvviewPager, ExtendedKeyWithScanCode27EndsTheView) {
  TempDir tmp;
  WriteBytes("doc.qvr", NumberedDoc(5));
  Outcome r = RunHeadless(QvviewMain, {"doc.qvr"}, "<#155>x");
  EXPECT_EQ(r.code, 0) << r.err;
  // The "x" is still waiting, so the key before it ended the view just as Esc would.
  EXPECT_EQ(plat::HeadlessKeysLeft(), 1u);
  EXPECT_FALSE(fs::exists("temp.asc"));
}

TEST(QvviewPager, DocumentBeyondFourHundredPages) {
  TempDir tmp;
  const int n = 9300;  // 405 page starts
  std::string doc = Header(1, 80);
  for (int i = 1; i <= n; ++i) doc += Rec('1', 0, 1, 80, "L" + std::to_string(i)) + "\r\n";
  doc += "\r\n";
  WriteBytes("doc.qvr", doc);
  Outcome r = RunHeadless(QvviewMain, {"doc.qvr"}, Repeat("<PgDnKey>", 405) + "<ESC>");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto& frames = plat::HeadlessFrames();
  // 405 PgDn and Esc are 406 keys read, plus the frame at the end.
  ASSERT_EQ(frames.size(), 407u);
  // After 404 PgDn the last page: lines 9293 to 9300, the rest empty; one
  // more shows it again.
  for (int k : {404, 405}) {
    EXPECT_EQ(Trimmed(frames[static_cast<std::size_t>(k)], 2), "L9293") << k;
    EXPECT_EQ(Trimmed(frames[static_cast<std::size_t>(k)], 9), "L9300") << k;
    EXPECT_EQ(Trimmed(frames[static_cast<std::size_t>(k)], 10), "") << k;
  }
  // After 403 PgDn the view is on page 404, whose top line is 403 * 23 + 1 = 9270.
  EXPECT_EQ(Trimmed(frames[403], 2), "L9270");
}

TEST(QvviewErrors, MissingDocumentEndsWithItsErrorNumber) {
  TempDir tmp;
  // No key script is given: the run must end with error 2 before it asks for a key.
  Outcome r = RunHeadless(QvviewMain, {"none.qvr"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Runtime error 002"), std::string::npos) << r.err;
}

// The conversion would write over the document it is reading. The file is "TEMP.ASC" and the
// argument "temp.asc", so the check must ignore case; it ends with a message and exit code 0.
TEST(QvviewErrors, ScratchFileNamedAsTheDocumentIsRefused) {
  TempDir tmp;
  const std::string doc = NumberedDoc(2);
  WriteBytes("TEMP.ASC", doc);
  Outcome r = RunHeadless(QvviewMain, {"temp.asc"}, "<ESC>");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("scratch file"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("TEMP.ASC"), doc);
}

TEST(QvviewErrors, SymlinkInPlaceOfTheScratchFileIsNotFollowed) {
  TempDir tmp;
  WriteBytes("doc.qvr", NumberedDoc(2));
  WriteBytes("victim", "keep");
  // "temp.asc" already exists as a link to "victim". The run must end with code 5 instead of
  // writing the display text into the linked file.
  fs::create_symlink(tmp / "victim", "temp.asc");
  Outcome r = RunHeadless(QvviewMain, {"doc.qvr"}, "<ESC>");
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_EQ(ReadBytes("victim"), "keep");
}

TEST(QvviewErrors, NoArgumentGivesTheUsage) {
  // No temporary directory is made, so the usage must come before any file is written. The exit
  // code is 0, as for doctext.
  Outcome r = RunHeadless(QvviewMain, {});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("Usage: qvview"), std::string::npos);
}

}  // namespace
