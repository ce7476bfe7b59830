// docstat: the counts of lines, words and characters, the window with its
// English and Hebrew texts, the language check and the header copy.
#include "docutil/docstat.h"

#include "docformat/qvl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docutil_test_util.h"

namespace {

using namespace dutest;

// Runs docstat on small documents and checks what it counts and draws. A test writes the documents
// and a list file naming them into a temporary current directory, runs DocstatMain with a key
// script, then reads docstat::RunTotals or the frames of the headless screen, both of which
// outlive the run. The word scanner has a test of its own that calls it without the program. The
// language error is captured by a probe while the program runs, as that run opens no window.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// The window's text area, columns 21 to 59 of rows 13 to 17, trailing
// blanks dropped.
std::vector<std::string> TextArea(const plat::ScreenFrame& f) {
  std::vector<std::string> rows;
  for (int y = 13; y <= 17; ++y) {
    // Frame columns count from 1 and string positions from 0, so substr(20, 39) takes columns 21
    // to 59 and leaves out the borders in columns 20 and 60.
    std::string r = f.Row(y).substr(20, 39);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    // A blank row stays in the result as an empty string, so an expected list needs five entries,
    // empty ones included.
    rows.push_back(r);
  }
  return rows;
}

struct CountCase {
  const char* what;
  std::vector<std::string> body;
  int lines, words, chars;
};

// In a record with flag 1 the closing mark is not counted: "abc  def\x03" has nine bytes and gives
// 3 + 2 + 3 = 8 characters. Leading NULs are not counted either, but later ones are: the ruler
// line's bytes 0, 0, 0xFD, 0 give 2 characters. A record with flag 1 and no text must give 0, not
// -1.
TEST(DocstatCounts, LineRecords) {
  const std::vector<CountCase> cases = {
      {"three letters, two blanks, three letters and a paragraph mark", {Rec('1', 1, 1, 80, "abc  def\x03")}, 1, 2, 8},
      {"the same after two leading NULs", {Rec('1', 1, 1, 80, std::string("\0\0abc  def\x03", 11))}, 1, 2, 8},
      {"a command record: its letter is a word, 0xC0 a separator", {Rec('1', 0, 1, 80, "\xC0P")}, 1, 1, 2},
      {"codes 8 to 20 are no separators",
       {Rec('1', 0, 1, 80,
            "a\tb\x14"
            "c")},
       1,
       1,
       5},
      {"separators of both languages and the line-drawing codes",
       {Rec('1', 0, 1, 80,
            "a\x15"
            "b\xA0"
            "c\xC5"
            "d\xFF"
            "e\xD5"
            "f\x07g")},
       1,
       7,
       13},
      {"an attribute line and its text line count once",
       {Rec('0', 0, 1, 80, "\x01\x01"), Rec('1', 0, 1, 80, "ab")},
       1,
       1,
       2},
      {"margin text counts without its tag", {Rec('2', 0, 1, 80, "AH1Cp #")}, 1, 2, 3},
      {"a ruler line", {Rec('3', 0, 1, 80, std::string("\0\0\xFD\0", 4))}, 1, 1, 2},
      {"a line header alone", {Rec('1', 0, 1, 80, ""), Rec('1', 1, 1, 80, "")}, 2, 0, 0},
      {"an empty body has no line", {}, 0, 0, 0},
      {"several lines add up", {Rec('1', 0, 1, 80, "one two"), Rec('5', 1, 1, 80, "three\x03")}, 2, 3, 12},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    WriteBytes("doc.qvr", Doc(1, 80, c.body));
    WriteBytes("list", "doc.qvr\r\n");
    Outcome r = RunHeadless(DocstatMain, {"list", "out", ""}, "<ESC>");
    EXPECT_EQ(r.code, 0) << c.what << r.err;
    // The totals are read after the program has ended, so they must still be those of this run; a
    // count carried over from the case before would show here.
    const docstat::Totals& t = docstat::RunTotals();
    EXPECT_EQ(t.lines, c.lines) << c.what;
    EXPECT_EQ(t.words, c.words) << c.what;
    EXPECT_EQ(t.chars, c.chars) << c.what;
  }
}

// Blanks at either end, or several in a row, must not give empty words. A line of separators alone
// gives no word at the first call.
TEST(DocstatCounts, WordScanner) {
  const struct {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"abc  def", {"abc", "def"}},
      {"  a b  ", {"a", "b"}},
      {"x", {"x"}},
      {"", {}},
      {std::string("\0\x01", 2), {}},
      {"\xC0"
       "P",
       {"P"}},
  };
  for (const auto& c : cases) {
    // The order matters: set up, hand over the line, then ask for a word before HaveWord and
    // ScanWord are looked at.
    QvLInit();
    docstat::SetScanLine(PStr(c.line));
    std::vector<std::string> got;
    // The bound turns a scanner that never runs out of words into a failed comparison instead of
    // an endless loop.
    for (int guard = 0; guard < 300; ++guard) {
      docstat::NextScanWord();
      if (!docstat::HaveWord()) break;
      got.push_back(docstat::ScanWord().Str());
    }
    EXPECT_EQ(got, c.words) << c.line;
  }
}

// The sums behind the expected window: "one two" gives 1 line, 2 words, 7 characters; "three" 1,
// 1, 5; the command record 1, 1, 2. Together that is 3, 4 and 14.
TEST(DocstatWindow, TwoEnglishDocuments) {
  TempDir tmp;
  fs::create_directory("docs");
  WriteBytes("docs/a.qvr", Doc(1, 80, {Rec('1', 1, 1, 80, "one two\x03")}));
  // The second document's language differs: the first one's settings hold.
  WriteBytes("docs/b.qvr", Doc(2, 80, {Rec('1', 0, 1, 80, "three"), Rec('1', 0, 1, 80, "\xC0P")}));
  // The empty line ends the list. "not.qvr" after it does not exist, so reading on would end the
  // run with an error.
  WriteBytes("list", "a.qvr\r\nb.qvr\r\n\r\nnot.qvr\r\n");
  Outcome r = RunHeadless(DocstatMain, {"list", "out", "docs/"}, "a<CR><ESC>");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto& frames = plat::HeadlessFrames();
  // One frame for each of the three keys read, and one at the end: "a" and Enter leave the window
  // open and unchanged, Esc closes it.
  ASSERT_EQ(frames.size(), 4u);
  const std::vector<std::string> want = {"  docs/a.qvr", "  docs/b.qvr", " Number of Lines = 3", " Number of Words = 4",
                                         " Number of Chars = 14"};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(TextArea(frames[static_cast<std::size_t>(k)]), want) << k;
  const plat::ScreenFrame& f = frames[0];
  // The frame: double lines, title and footer between their border pieces.
  EXPECT_EQ(plat::CellChar(f.Cell(20, 12)), 0xC9);
  EXPECT_EQ(plat::CellChar(f.Cell(60, 12)), 0xBB);
  EXPECT_EQ(plat::CellChar(f.Cell(20, 18)), 0xC8);
  EXPECT_EQ(plat::CellChar(f.Cell(60, 18)), 0xBC);
  EXPECT_EQ(plat::CellChar(f.Cell(20, 15)), 0xBA);
  EXPECT_NE(f.Row(12).find("\xB5 Statistics \xC6"), std::string::npos) << f.Row(12);
  EXPECT_EQ(f.Row(18).substr(20, 15), "\xB5 ESC to exit \xC6");
  // Text 7 on 0, border 0 on 7.
  EXPECT_EQ(plat::CellAttr(f.Cell(30, 15)), 0x07);
  // The low digit of an attribute is the text colour and the high digit the background, so 0x70 is
  // 0 on 7.
  EXPECT_EQ(plat::CellAttr(f.Cell(20, 15)), 0x70);
  // The screen found at start comes back; the header copy is gone.
  for (uint16_t c : frames.back().cells) ASSERT_EQ(c, plat::MakeCell(' ', 7));
  EXPECT_FALSE(fs::exists("$$$xf2"));
}

// Languages 2 and 3 must give the same window. The record has five bytes: without its mark 4
// characters remain, and 0xA0 parts them into 2 words.
TEST(DocstatWindow, HebrewTexts) {
  for (int id : {2, 3}) {
    TempDir tmp;
    WriteBytes("h.qhr", Doc(id, 80, {Rec('1', 1, 1, 80, "\x80\x81\xA0\x82\xC3")}));
    WriteBytes("list", "h.qhr\r\n");
    Outcome r = RunHeadless(DocstatMain, {"list", "out", ""}, "<ESC>");
    ASSERT_EQ(r.code, 0) << r.err;
    const plat::ScreenFrame& f = plat::HeadlessFrames().at(0);
    const std::string title = Bytes({0xB5, 0x20, 0x84, 0x97, 0x89, 0x88, 0x91, 0x89, 0x88, 0x88, 0x91, 0x20, 0xC6});
    const std::string footer = Bytes({0xB5, 0x20, 0x9A, 0x80, 0x96, 0x8C, 0x20, 0x45, 0x53, 0x43, 0x20, 0xC6});
    EXPECT_NE(f.Row(12).find(title), std::string::npos) << id;
    EXPECT_EQ(f.Row(18).substr(20, footer.size()), footer) << id;
    // One document takes one name row, so the totals move up a row and the last row stays empty.
    // The numbers stand right-aligned in nine columns, before their texts.
    const std::vector<std::string> want = {
        "  h.qhr",
        "        1" + Bytes({0x20, 0x3D, 0x20, 0x9A, 0x85, 0x98, 0x85, 0x99, 0x84, 0x20, 0x98, 0x94, 0x91, 0x8E}),
        "        2" + Bytes({0x20, 0x3D, 0x20, 0x8D, 0x89, 0x8C, 0x89, 0x8E, 0x84, 0x20, 0x98, 0x94, 0x91, 0x8E}),
        "        4" + Bytes({0x20, 0x3D, 0x20, 0x20, 0x8D, 0x89, 0x85, 0x9A, 0x84, 0x20, 0x98, 0x94, 0x91, 0x8E}),
        "",
    };
    EXPECT_EQ(TextArea(f), want) << id;
  }
}

// The probe takes no arguments and returns nothing, so it leaves the rows it saw here. Index 0 is
// screen row 1.
std::vector<std::string> g_rows;
void TakeRows() {
  g_rows.clear();
  plat::ScreenFrame f = plat::CurrentFrame();
  for (int y = 1; y <= plat::kScreenRows; ++y) g_rows.push_back(Trimmed(f, y));
}

TEST(DocstatErrors, LanguageOutsideOneToThree) {
  TempDir tmp;
  WriteBytes("x.qvr", Doc(4, 80, {Rec('1', 0, 1, 80, "a")}));
  WriteBytes("list", "x.qvr\r\n");
  DocstatMessageProbe = TakeRows;
  Outcome r = RunHeadless(DocstatMain, {"list", "out", ""}, "<ESC>");
  // Taken off before the checks, so that an ASSERT that ends the test early cannot leave it set
  // for later tests.
  DocstatMessageProbe = nullptr;
  EXPECT_EQ(r.code, 0) << r.err;
  // Guards the indexing below: had the probe not been called, the list would be empty.
  ASSERT_EQ(g_rows.size(), 25u);
  EXPECT_EQ(g_rows[0], "");
  EXPECT_EQ(g_rows[1], "Error, id=4");
  EXPECT_EQ(plat::HeadlessKeysLeft(), 1u);  // no window, no key read
  EXPECT_FALSE(fs::exists("$$$xf2"));
}

TEST(DocstatErrors, MissingDocumentEndsWithItsErrorNumber) {
  TempDir tmp;
  WriteBytes("a.qvr", Doc(1, 80, {Rec('1', 0, 1, 80, "a")}));
  // The first document is good, so the failure comes after one has been counted; the screen must
  // be restored then too.
  WriteBytes("list", "a.qvr\r\nnone.qvr\r\n");
  Outcome r = RunHeadless(DocstatMain, {"list", "out", ""}, "<ESC>");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Runtime error 002"), std::string::npos) << r.err;
  for (uint16_t c : plat::HeadlessFrames().back().cells) ASSERT_EQ(c, plat::MakeCell(' ', 7));
}

TEST(DocstatErrors, SymlinkInPlaceOfTheHeaderCopyIsNotFollowed) {
  TempDir tmp;
  WriteBytes("a.qvr", Doc(1, 80, {Rec('1', 0, 1, 80, "a")}));
  WriteBytes("list", "a.qvr\r\n");
  WriteBytes("victim", "keep");
  // The name of the header copy is already taken by a link to "victim". The run must end with code
  // 5 and leave the bytes of the linked file as they were.
  fs::create_symlink(tmp / "victim", "$$$xf2");
  Outcome r = RunHeadless(DocstatMain, {"list", "out", ""}, "<ESC>");
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_EQ(ReadBytes("victim"), "keep");
}

// With no names to show, the totals begin on the first row of the text area.
TEST(DocstatErrors, EmptyListShowsZeroTotals) {
  TempDir tmp;
  WriteBytes("list", "\r\n");
  Outcome r = RunHeadless(DocstatMain, {"list", "out", ""}, "<ESC>");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> want = {" Number of Lines = 0", " Number of Words = 0", " Number of Chars = 0", "",
                                         ""};
  EXPECT_EQ(TextArea(plat::HeadlessFrames().at(0)), want);
}

}  // namespace
