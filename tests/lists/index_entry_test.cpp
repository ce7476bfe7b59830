// Index entry extraction: entry layout, command records, marked runs and the
// word-list pass, fed with lines built here and read back from the entry file.
#include "lists/index_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docformat/qvl.h"
#include "platform/files.h"

namespace {

std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// s padded with `sp` (or cut) to n characters.
std::string Field(const std::string& s, int n, char sp = ' ') {
  // The cut comes first, so a text longer than n loses its tail here and the resize below pads
  // only shorter ones: "Bet" in 35 gets 32 pad characters.
  std::string r = s.substr(0, static_cast<size_t>(std::min<int>(n, static_cast<int>(s.size()))));
  r.resize(static_cast<size_t>(n), sp);
  return r;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of a CR LF text file.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> r;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find("\r\n", p);
    if (e == std::string::npos) e = bytes.size();
    r.push_back(bytes.substr(p, e - p));
    // Steps over the CR LF. Without a final line end, e is the size and p lands two past it, which
    // also ends the loop; a file that does end in CR LF gives no extra empty element.
    p = e + 2;
  }
  return r;
}

// The routines under test work on the globals IE and QvL, so each set-up initialises both again
// and opens a new entry file in a directory of its own. A test feeds lines in, then calls
// Entries() to close that file and read it back.
class IndexEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvidxentXXXXXX";
    // mkdtemp writes the final name over the X's, so tmpl has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    QvLInit();
    IndexEntryInit();
    // Comes after both init calls, so its language and widths are the ones in force. Hebrew tests
    // call it again with 2 before they build any line.
    SetLanguage(1, 80);
    ASSERT_EQ(plat::TextRewrite(IE.entryf, dir_ + "/entries"), 0);
  }
  void TearDown() override {
    // Entries() may have closed the file already, and QvL.qvf is open only in tests that went
    // through OpenBody, hence both checks.
    if (IE.entryf.IsOpen()) plat::TextClose(IE.entryf);
    if (QvL.qvf.IsOpen()) plat::TextClose(QvL.qvf);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // Space, paragraph mark and entry widths all go with the language, so they are set together;
  // changing Glob.Language alone would leave the other fields on the old one.
  void SetLanguage(int lang, int width) {
    QvL.Glob.Language = static_cast<int16_t>(lang);
    QvL.Glob.Width = static_cast<int16_t>(width);
    QvL.SpaceChar = lang == 1 ? 0x20 : 0xA0;
    QvL.EoParChar = lang == 1 ? 0x03 : 0xC3;
    SetEntryWidths(width, lang);
  }

  // Closing the file first puts buffered entries on disk before they are read. It also ends the
  // collecting: no further entry can be written until SetUp opens the file again.
  std::vector<std::string> Entries() {
    plat::TextClose(IE.entryf);
    return Lines(Slurp(dir_ + "/entries"));
  }

  // Opens a document body (no header) for ReadQV; the page starts at `page`.
  void OpenBody(const std::vector<std::string>& records) {
    std::string bytes;
    for (const auto& r : records) bytes += r + "\r\n";
    bytes += "\r\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // document before TextReset opens it.
    std::ofstream(dir_ + "/doc.qvr", std::ios::binary) << bytes;
    ASSERT_EQ(plat::TextReset(QvL.qvf, dir_ + "/doc.qvr"), 0);
  }

  std::string dir_;
};

// Eight characters stand before the text, as in the command records below: a six-character head,
// then two where those have 0xC0 and the command letter. The expected entries hold none of the
// eight.
QVLine EntryText(const std::string& text, int page) {
  QVLine l;
  l.text.Assign("110010xx" + text);
  l.len = static_cast<int16_t>(l.text.Length());
  l.page = static_cast<int16_t>(page);
  return l;
}

// A text line with an attribute line: `marks` holds 'x' under the characters
// that carry the attribute `attr`, anything else for 0.
QVLine Marked(const std::string& text, const std::string& marks, int page, uint8_t attr = 1) {
  // Both heads are six characters long, so the attribute of text character i stands at the same
  // offset in attr. Marks shorter than the text leave the remaining characters at 0.
  QVLine l;
  l.mode = 1;
  l.is_atr = true;
  l.text.Assign("101050" + text);
  std::string a = "001050";
  for (size_t i = 0; i < text.size(); ++i)
    a.push_back(i < marks.size() && marks[i] == 'x' ? static_cast<char>(attr) : 0);
  l.attr.Assign(a);
  l.len = static_cast<int16_t>(l.attr.Length());
  l.page = static_cast<int16_t>(page);
  return l;
}

QVLine Plain(const std::string& text, int page) {
  QVLine l;
  l.mode = 1;
  l.text.Assign("101050" + text);
  l.attr = l.text;
  l.len = static_cast<int16_t>(l.text.Length());
  l.page = static_cast<int16_t>(page);
  return l;
}

// The cases agree with M = (width - 10) / 2 rounded down, but at least 1, and K = 2 * M: 81 gives
// 71 / 2 = 35 and 70, while 10 gives 0, raised to 1.
TEST_F(IndexEntryTest, WidthsFromTheDocumentWidth) {
  struct Case {
    int width, m, k;
  } cases[] = {
      {80, 35, 70}, {81, 35, 70}, {20, 5, 10}, {12, 1, 2}, {10, 1, 2},  // a very narrow document still keeps one column
      {0, 1, 2},
  };
  for (const auto& c : cases) {
    SetEntryWidths(c.width, 1);
    EXPECT_EQ(IE.M, c.m) << c.width;
    EXPECT_EQ(IE.K, c.k) << c.width;
  }
}

// At width 80 the main entry fills columns 1-35, the sub-entry 36-70 and the page the last four,
// right-aligned. An 'I' entry is thus 74 characters long and a 'J' entry 70.
TEST_F(IndexEntryTest, FormatIndexEntryLayout) {
  // Longer than M = 35 by four, so a separator after it lies beyond the cut. The sub-entry must
  // still be found, which means the search covers the whole text and not just the part that is
  // kept.
  const std::string a39 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";  // 39 characters
  struct Case {
    const char* what;
    std::string text;
    int page;
    char kind;
    std::string want;
  } cases[] = {
      {"main and sub-entry on page 12", "Alpha!Bet", 12, 'I', Field("Alpha", 35) + Field("Bet", 35) + "  12"},
      {"separator at column 40 cuts the main entry", a39 + "!sub", 3, 'I',
       a39.substr(0, 35) + Field("sub", 35) + "   3"},
      {"'J' has no page field", "Alpha!Bet", 12, 'J', Field("Alpha", 35) + Field("Bet", 35)},
      {"leading blanks go", "   Alpha", 1, 'I', Field("Alpha", 70) + "   1"},
      {"no separator: cut to M", a39, 1, 'I', Field(a39.substr(0, 35), 70) + "   1"},
      {"sub-entry loses its leading blanks", "Alpha!   Bet", 1, 'I', Field("Alpha", 35) + Field("Bet", 35) + "   1"},
      {"later separators stay in the sub-entry", "a!b!c", 1, 'I', Field("a", 35) + Field("b!c", 35) + "   1"},
      {"five-digit page keeps its last four digits", "Alpha", 12345, 'I', Field("Alpha", 70) + "2345"},
      {"negative page", "Alpha", -3, 'I', Field("Alpha", 70) + "  -3"},
      {"all blanks", "    ", 7, 'I', Rep(' ', 70) + "   7"},
      {"empty text", "", 7, 'I', Rep(' ', 70) + "   7"},
      {"separator first: empty main entry", "!Bet", 2, 'I', Rep(' ', 35) + Field("Bet", 35) + "   2"},
  };
  for (const auto& c : cases) {
    QVLine l = EntryText(c.text, c.page);
    FormatIndexEntry(l, c.kind);
    EXPECT_EQ(l.text.Str(), c.want) << c.what;
    EXPECT_EQ(l.len, static_cast<int>(c.want.size())) << c.what;
  }
}

// 0xA1 takes the place of '!' as separator, and 0xA0 pads the page field as well as the two text
// fields.
TEST_F(IndexEntryTest, FormatIndexEntryHebrew) {
  SetLanguage(2, 80);
  QVLine l = EntryText("\x80\x81\xA1\x82", 12);
  FormatIndexEntry(l, 'I');
  const char sp = '\xA0';
  EXPECT_EQ(l.text.Str(), Field("\x80\x81", 35, sp) + Field("\x82", 35, sp) + sp + sp + "12");
  // '!' is no separator in a Hebrew document.
  l = EntryText("a!b", 1);
  FormatIndexEntry(l, 'J');
  EXPECT_EQ(l.text.Str(), Field("a!b", 70, sp));
}

TEST_F(IndexEntryTest, CommandRecords) {
  // An 'I' record that ends a paragraph loses its paragraph mark; 'J' has no page.
  QVLine i = Plain("\xC0IApple!Red\x03", 4);
  i.flag = 1;
  QVLine j = Plain("\xC0JPear", 5);
  QVLine p = Plain("\xC0P", 5);  // another command: no entry
  // Mask 0 collects no marked text, so both entries can come only from the command records.
  IndexLineStep(i, 0);
  IndexLineStep(j, 0);
  IndexLineStep(p, 0);
  EXPECT_EQ(QvL.Glob.Index, 2);
  EXPECT_EQ(Entries(), (std::vector<std::string>{Field("Apple", 35) + Field("Red", 35) + "   4", Field("Pear", 70)}));
}

// A run stays open from one IndexLineStep call to the next, and its entry carries the page where
// it began: "hello" on page 3 joined to "world" on page 4 gives page 3. With mask 3, attribute 1
// fails since 1 & 3 is 1, and attribute 7 passes since 7 & 3 is 3. The cut at M - 4 is 35 - 4 = 31
// characters.
TEST_F(IndexEntryTest, MarkedRuns) {
  const std::string blank35 = Rep(' ', 35);
  struct Case {
    const char* what;
    uint8_t mask;
    std::vector<QVLine> lines;
    std::vector<std::string> want;
  } cases[] = {
      {"a run joined across a line end by one blank",
       1,
       {Marked("see hello", "    xxxxx", 3), Marked("world now", "xxxxx", 4)},
       {Field("hello world", 70) + "   3"}},
      {"a run closed in mid-line keeps its last letter", 1, {Marked("ab cd", "xx", 2)}, {Field("ab", 70) + "   2"}},
      {"a line without an attribute line closes the run; the join blank goes",
       1,
       {Marked("see hello", "    xxxxx", 3), Plain("plain text", 3), Marked("x", "", 3)},
       {Field("hello", 70) + "   3"}},
      {"a run cut at M - 4 characters; later marked ones are dropped",
       1,
       {Marked(Rep('m', 40) + " z", Rep('x', 40), 1)},
       {Field(Rep('m', 31), 70) + "   1"}},
      {"every bit of the mask is needed",
       3,
       {Marked("one two", "xxx", 1, 1), Marked("three four", "xxxxx", 1, 7), Marked(".", "", 1)},
       {Field("three", 70) + "   1"}},
      {"a line of blanks and NUL before its last character passes over",
       1,
       {Marked("end", "xxx", 6), Marked(std::string("  \0\0 .", 6), "", 7), Marked("next", "xxxx", 7),
        Marked(".", "", 7)},
       {Field("end next", 70) + "   6"}},
      {"an empty line keeps the run open",
       1,
       {Marked("ab", "xx", 1), Marked("", "", 1), Marked("cd", "xx", 1), Marked(".", "", 1)},
       {Field("ab cd", 70) + "   1"}},
      {"the separator splits a marked run",
       1,
       {Marked("Fruit!Fig x", "xxxxxxxxx", 9)},
       {Field("Fruit", 35) + Field("Fig", 35) + "   9"}},
      {"mask 0 collects nothing", 0, {Marked("hello", "xxxxx", 1), Marked(".", "", 1)}, {}},
  };
  for (auto& c : cases) {
    // Gives every case an empty entry file and no run left open by the case before, since
    // Entries() closes the file at the end of each round.
    SetUp();
    for (auto& l : c.lines) IndexLineStep(l, c.mask);
    CloseIndexEntry();
    EXPECT_EQ(Entries(), c.want) << c.what;
    TearDown();
  }
  // The framework calls TearDown once more after the body, so the fixture is left set up for it.
  SetUp();
}

// The order matters: the open run is written before the command's own entry, and both count in
// Glob.Index.
TEST_F(IndexEntryTest, CommandRecordClosesAnOpenRun) {
  QVLine a = Marked("run", "xxx", 1);
  QVLine cmd = Plain("\xC0IEntry", 1);
  IndexLineStep(a, 1);
  IndexLineStep(cmd, 1);
  CloseIndexEntry();
  EXPECT_EQ(Entries(), (std::vector<std::string>{Field("run", 70) + "   1", Field("Entry", 70) + "   1"}));
  EXPECT_EQ(QvL.Glob.Index, 2);
}

// Results count from 1 although words fills from 0, because 0 means not found. The argument must
// be a prefix of the list word, not the reverse: "ba" gives 2, the first of "bar" and "barn", but
// "apples" does not find "apple". Case counts, so "B" finds nothing.
TEST_F(IndexEntryTest, FindWordSearchesByPrefix) {
  WordList list;
  for (const char* w : {"apple", "bar", "barn", "cat"}) list.words[list.count++].Assign(w);
  struct Case {
    const char* w;
    int want;
  } cases[] = {{"bar", 2}, {"ba", 2}, {"cat", 4}, {"c", 4}, {"apple", 1}, {"dog", 0}, {"apples", 0}, {"B", 0}};
  for (const auto& c : cases) EXPECT_EQ(FindWord(c.w, list), c.want) << c.w;
  WordList empty;
  EXPECT_EQ(FindWord("a", empty), 0);
}

TEST_F(IndexEntryTest, HexByteAndIndexLine) {
  EXPECT_EQ(HexByte(0).Str(), "00");
  EXPECT_EQ(HexByte(46).Str(), "2E");
  EXPECT_EQ(HexByte(255).Str(), "FF");
  plat::TextFile f;
  ASSERT_EQ(plat::TextRewrite(f, dir_ + "/out"), 0);
  // The two leading blanks leave the text and show up in the head as a start column, 2 + 1 = 03;
  // the empty line below gets 01. Blanks inside the text stay.
  WriteIndexLine(f, "  Alpha,  3");
  WriteIndexLine(f, "");
  plat::TextClose(f);
  EXPECT_EQ(Slurp(dir_ + "/out"), "110350Alpha,  3\x03\r\n110150\x03\r\n");
}

// Word-list pass over a body read through the reader.
class WordListTest : public IndexEntryTest {
 protected:
  // Reads one paragraph ahead: when end comes back true there is no paragraph to match, so the
  // test stands before MatchWordList. Entries() closes the entry file, so a test can call this
  // once.
  std::vector<std::string> Run(const std::vector<std::string>& words, const std::vector<std::string>& body,
                               int page = 1) {
    WordList list;
    for (const auto& w : words) list.words[list.count++].Assign(w);
    OpenBody(body);
    QVLine line;
    // The body carries no page number of its own, so counting starts from this value. The same
    // line object goes into every ReadParagraph call and takes the page along.
    line.page = static_cast<int16_t>(page);
    bool end = false;
    ReadParagraph(par_, line, end);
    while (!end) {
      MatchWordList(par_, list);
      ReadParagraph(par_, line, end);
    }
    return Entries();
  }
  Paragraph par_;
};

// The phrase exists only once the line end has become a blank: "the big" and "cat sat" read as
// "the big cat sat".
TEST_F(WordListTest, PhraseAcrossALineJoin) {
  auto got = Run({"big cat"}, {"101050the big", "111050cat sat\x03"}, 5);
  EXPECT_EQ(got, (std::vector<std::string>{Field("big cat", 70) + "   5"}));
}

// The leading 5 of the first record ends the page, so the second line is on page 6, and a match
// takes the page of its own line rather than the paragraph's.
TEST_F(WordListTest, PageOfTheWordsLine) {
  // The paragraph starts on page 5; "dog" stands after the page end.
  auto got = Run({"dog"}, {"501050a cat", "111050a dog\x03"}, 5);
  EXPECT_EQ(got, (std::vector<std::string>{Field("dog", 70) + "   6"}));
}

TEST_F(WordListTest, HebrewWordWithAndWithoutItsFirstLetter) {
  SetLanguage(2, 80);
  const char sp = '\xA0';
  // 0x80 0x81 0x82 and 0x81 0x82 are both in the list.
  auto got = Run({"\x80\x81\x82", "\x81\x82"}, {std::string("111050\x80\x81\x82\xA0\xC3")}, 2);
  // The full word is entered first, then the word without its first letter, so one place in the
  // text yields two entries.
  EXPECT_EQ(got, (std::vector<std::string>{Field("\x80\x81\x82", 70, sp) + sp + sp + sp + "2",
                                           Field("\x81\x82", 70, sp) + sp + sp + sp + "2"}));
}

TEST_F(WordListTest, EnglishWordsAreTriedOnceAndWholePhrasesOnly) {
  // "ple" is in the list but English words are not tried without their first
  // letter; "apple pie" needs the whole phrase.
  auto got = Run({"apple pie", "ple"}, {"111050apple tart\x03"});
  // FindWord accepts "apple" as a prefix of "apple pie", so a hit there is not yet a match; the
  // next word, "tart", has to rule the phrase out.
  EXPECT_TRUE(got.empty());
}

// Repeats are not merged, even on one page: two in the first paragraph and one in the second make
// three.
TEST_F(WordListTest, EveryOccurrenceIsAnEntry) {
  auto got = Run({"cat"}, {"111050cat and cat\x03", "111050cat\x03"}, 1);
  EXPECT_EQ(got.size(), 3u);
}

TEST_F(WordListTest, LongParagraphStopsAtItsLimit) {
  // Forty lines of 250 characters: 10,000 characters in one paragraph.
  std::vector<std::string> body;
  for (int i = 0; i < 40; ++i) body.push_back("101050" + Rep('w', 249) + " ");
  body.push_back("111050end\x03");
  body.push_back("111050last cat\x03");
  // The entry from "last cat" shows that the overlong paragraph does not swallow the one after it:
  // reading goes on at the next paragraph.
  auto got = Run({"cat"}, body);
  EXPECT_EQ(got, (std::vector<std::string>{Field("cat", 70) + "   1"}));
}

TEST_F(WordListTest, ReadParagraphJoinsLinesWithOneSpace) {
  OpenBody({"101050ab", "211050AH1Ccd\x03", "111050ef\x03"});  // a margin-text line counts too
  QVLine line;
  bool end = false;
  ReadParagraph(par_, line, end);
  ASSERT_FALSE(end);
  // The text starts at chars[1], and len includes the paragraph mark, here 6. The second record's
  // "AH1C" after its head is margin data and does not reach the paragraph.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&par_.chars[1]), par_.len), "ab cd\x03");
  ReadParagraph(par_, line, end);
  EXPECT_FALSE(end);
  // "ef" and its mark; the length starts again with each paragraph although par_ is reused.
  EXPECT_EQ(par_.len, 3);
  ReadParagraph(par_, line, end);
  EXPECT_TRUE(end);
}

}  // namespace
