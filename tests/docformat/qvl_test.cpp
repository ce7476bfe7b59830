// The document line reader and writer: page counting, attribute pairing,
// margin texts, header copy, contents lines and line writing, run through the
// program runner on documents built here byte by byte.
#include "docformat/qvl.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"

namespace {

// ---- Document builder ----

std::string Hex2(unsigned v) {
  // Only the low eight bits are used, so a caller may pass a word shifted right without masking
  // it.
  const char* d = "0123456789ABCDEF";
  return {d[(v >> 4) & 15], d[v & 15]};
}

// Overwrites as many characters as it is given, so the record keeps its length as long as the
// digits end inside it.
void Put(std::string& rec, int col, const std::string& digits) { rec.replace(col, digits.size(), digits); }

// What a test may vary in a document header. The name is given as the sixteen hexadecimal digits
// stored in the record, not as plain text. Clearing version5 leaves record 5 out, so the body then
// starts at the fifth record.
struct HeaderSpec {
  int language = 1;
  int width = 60;
  unsigned char leader = '.';
  int firstPage = 1;
  std::string nameField = "4F52494720202020";  // "ORIG    "
  bool version5 = true;
};

// Records 1-5 (or 1-4), each 126 characters.
std::vector<std::string> Header(const HeaderSpec& h) {
  // 63 pairs of zeros give the 126 digits of record 1; the fields are then laid over them.
  std::string r1;
  for (int i = 0; i < 63; ++i) r1 += "00";
  Put(r1, 0, h.nameField);
  Put(r1, 16, "01010101");
  Put(r1, 24, Hex2(h.language));
  // The low byte goes first: a width of 60 becomes "3C00".
  Put(r1, 32, Hex2(h.width & 255) + Hex2(h.width >> 8));
  Put(r1, 56, Hex2(h.leader));
  Put(r1, 110, Hex2(h.firstPage & 255) + Hex2((h.firstPage >> 8) & 255));
  // Ruler types of columns 1 and 2, which are digits here and not packed bytes as in record 2.
  Put(r1, 124, "22");
  std::string r2(126, '\x22');
  r2[0] = '\x35';  // a margin and a tab stop, carried unchanged
  std::string r3 = "Summary record three";
  r3.resize(126, ' ');
  std::string r4 = "Summary record four";
  r4.resize(126, ' ');
  // Four digits and 61 pairs of zeros end exactly at 126. The "51" in front is what marks the
  // record as a header record of version 5.
  std::string r5 = "5135";
  while (r5.size() < 126) r5 += "00";
  std::vector<std::string> out{r1, r2, r3, r4};
  if (h.version5) out.push_back(r5);
  return out;
}

// Lines end in CR LF, so a header record takes 128 bytes and five of them take 640. The empty
// record that closes the body can be left out to test a file that just stops.
std::string Doc(const HeaderSpec& h, const std::vector<std::string>& body, bool endRecord = true) {
  std::string s;
  for (const auto& r : Header(h)) s += r + "\r\n";
  for (const auto& l : body) s += l + "\r\n";
  if (endRecord) s += "\r\n";
  return s;
}

// Takes numbers so that a record may contain NUL bytes, which would end a C string literal, and so
// that a digit or letter after a code cannot be read as part of a hexadecimal escape.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A command record with letter c.
std::string Cmd(char c, const std::string& rest = "") { return "110150" + B({0xC0}) + c + rest; }

// ---- Running code inside a program run ----

std::function<void()> g_body;
// Runs as the main routine of the program. The test's code reaches it through g_body, because its
// only parameter is the argument list. QvLInit comes first, so a test can change QvL in its body
// without upsetting the next run.
int BodyMain(const plat::Args&) {
  QvLInit();
  g_body();
  return 0;
}

// Gives a test a temporary directory of its own and makes it the current one. The tests can then
// use short names such as d.qvr, and files left by one test are not seen by another.
class QvLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/qvl_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Must be saved before the change of directory; TearDown goes back there.
    old_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // The directory is left before it is removed, so that the process does not stay in one that no
    // longer exists.
    ASSERT_EQ(chdir(old_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF and control bytes as given. The stream is a temporary, so the file
    // is complete and closed when the statement ends.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, so a missing output shows up as a failed
  // comparison.
  static std::string ReadFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Returns the program's exit code, 0 when the body comes to its end. A failed ASSERT inside a
  // body only returns from that body: the failure is recorded, but the run still gives 0 and the
  // test goes on after it.
  static int Run(std::function<void()> body) {
    g_body = std::move(body);
    return plat::RunProgram(BodyMain, {});
  }
  std::string dir_, old_;
};

// Reads every body line of the documents in turn (InitQV each), giving the
// page after each ReadQV that returned a line.
std::vector<int> PagesOf(const std::vector<std::string>& docs, bool idxPage) {
  // The documents are opened by index as doc0.qvr, doc1.qvr and so on, so they must have been
  // written under those names before the run.
  std::vector<int> pages;
  QvL.idx_page = idxPage;
  // One line record serves all the documents. Its page number and any pending page request must
  // live on from one to the next, or pages could not run on across files.
  QVLine line;
  plat::TextFile hdr;
  // InitQV needs an open output for the header copy, though the page tests do not look at it.
  plat::Rewrite(hdr, "hdr.out");
  for (std::size_t i = 0; i < docs.size(); ++i) {
    plat::Reset(QvL.qvf, "doc" + std::to_string(i) + ".qvr");
    InitQV(line, hdr, "toc.qvr");
    bool eof = false;
    // The limit keeps a reader that never reports the end from looping for ever.
    for (int guard = 0; guard < 100; ++guard) {
      ReadQV(line, eof);
      // The read that finds the end returns no line, so its page is not recorded.
      if (eof) break;
      pages.push_back(line.page);
    }
    plat::Close(QvL.qvf);
  }
  plat::Close(hdr);
  return pages;
}

// ---- Page counting ----

// A margin-text line of every page, header line 1, centred.
std::string Margin(const std::string& text) { return "200150AH1C" + text; }

// A type 5 line only requests a new page, and the next text line, margin text or 'I' or 'J'
// command takes the request and moves the page on. A 'P' command moves it at once, unless it
// follows a type 5 line whose request is still pending: the break is then already on record. Ruler
// lines and other command letters neither take the request nor end that state. A second type 5
// line takes the pending request and makes one of its own.
TEST_F(QvLTest, PageSequences) {
  // For example, "510150a", 'I', 'P', "510150b", 'J', "110150c" from page 1: a stays on 1, 'I'
  // takes the request and gives 2, 'P' now counts and gives 3, b stays on 3 and requests again,
  // 'J' gives 4 and c remains on 4. Had 'P' followed a directly, it would have changed nothing.
  struct Case {
    const char* what;
    int language;
    // When set, a new document starts at its own first page and drops what the last one left
    // pending. When clear, its first page number is ignored. In the last two cases the third
    // document opens with 'P': it is ignored after the earlier type 5 line and leaves page 2, but
    // counts with idxPage and gives 31.
    bool idxPage;
    std::vector<int> firstPages;                 // one per document
    // In a margin text a number after '#' sets the page once any request has been taken, so "#12"
    // after a page end gives 12 and not 13. The type digits '9' and '=' stand for 9 and 13, each 8
    // above the 1 and 5 they are read as here. An attribute line and its text line count as one
    // line returned.
    std::vector<std::vector<std::string>> docs;  // body lines
    std::vector<int> want;                       // page after each line returned
  } cases[] = {
      {"a page-ending line belongs to its page; the next text line to the next",
       1,
       false,
       {1},
       {{"110150One", "510150Two", "110150Three"}},
       {1, 1, 2}},
      {"'P' right after a '5' line ends no second page",
       1,
       false,
       {1},
       {{"510150Two", Cmd('P'), "110150Next", Cmd('P'), "110150After"}},
       {1, 1, 2, 3, 3}},
      {"two '5' lines in a row end two pages", 1, false, {4}, {{"510150a", "510150b", "110150c"}}, {4, 5, 6}},
      {"ruler lines pass the request on and keep 'P' ignored",
       1,
       false,
       {1},
       {{"510150a", "300150" + B({0, 0, 0xFD, 0}), Cmd('P'), "300150", "110150b"}},
       {1, 1, 1, 1, 2}},
      {"'I' and 'J' take the request and let the next 'P' count",
       1,
       false,
       {1},
       {{"510150a", Cmd('I', "entry"), Cmd('P'), "510150b", Cmd('J', "x"), "110150c"}},
       {1, 2, 3, 3, 4, 4}},
      {"other command letters change nothing",
       1,
       false,
       {1},
       {{"510150a", Cmd('B'), Cmd('P'), Cmd('2'), "110150b"}},
       {1, 1, 1, 1, 2}},
      {"'9' and '=' lines read as '1' and '5'",
       1,
       false,
       {1},
       {{"=10150a", "910150b", "=10150c", Cmd('P')}},
       {1, 2, 2, 2}},
      {"a margin text takes the request, then '#12' sets the page",
       1,
       false,
       {1},
       {{"510150a", Margin("#12"), "110150b", "510150c", Margin("Page #"), "110150d"}},
       {1, 12, 12, 12, 13, 13}},
      {"a margin text without digits after '#' keeps the page", 1, false, {7}, {{Margin("#x"), "110150a"}}, {7, 7}},
      {"digits after '#' that do not fit 32 bits are ignored",
       1,
       false,
       {3},
       {{Margin("#99999"), Margin("#2147483648"), Margin("#2147483647")}},
       {99999, 99999, 2147483647}},
      {"pages run on past 32,767 and never turn negative",
       1,
       false,
       {32767},
       {{"510150a", "110150b", "510150c", "110150d"}},
       {32767, 32768, 32768, 32769}},
      {"a first page number of the header above 32,767 stays positive",
       1,
       false,
       {0xFFFF},
       {{"510150a", "110150b"}},
       {65535, 65536}},
      {"Hebrew margin digits are stored reversed",
       2,
       false,
       {1},
       {{"200150" + B({0x8B, 0x92, 0xB1, 0x8E, 0xA3, 0xB2, 0xB1, 0xA0}), "110150" + B({0x80, 0xC3})}},
       {12, 12}},
      {"an attribute line goes with a page-ending line",
       1,
       false,
       {1},
       {{"010150" + B({0, 0}), "510150ab", "110150c"}},
       {1, 2}},
      {"without idx_page the pages run on, a pending request included",
       1,
       false,
       {1, 20, 30},
       {{"110150a", "510150b"}, {"110150c", "510150d"}, {Cmd('P'), "110150e"}},
       {1, 1, 2, 2, 2, 3}},
      {"with idx_page each document starts at its own first page",
       1,
       true,
       {1, 20, 30},
       {{"110150a", "510150b"}, {"110150c", "510150d"}, {Cmd('P'), "110150e"}},
       {1, 1, 20, 20, 31, 31}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.docs.size(); ++i) {
      HeaderSpec h;
      h.language = c.language;
      h.firstPage = c.firstPages[i];
      // The names must match the ones PagesOf opens.
      WriteFile("doc" + std::to_string(i) + ".qvr", Doc(h, c.docs[i]));
      names.push_back("doc" + std::to_string(i));
    }
    std::vector<int> got;
    // The lambda fills got by reference, so the comparison has to wait until Run has returned.
    ASSERT_EQ(Run([&] { got = PagesOf(names, c.idxPage); }), 0) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// ---- Line records ----

TEST_F(QvLTest, AttributePairingAndMarginTags) {
  // Type 0 lines hold attributes for the line that follows, one byte for each of its characters
  // after the six-character header. ReadQV returns the two as a pair, which is why five pieces of
  // six records are counted as four lines below.
  HeaderSpec h;
  // Six header characters and five attribute bytes make 11, one more than the text line below has,
  // so the test can tell whose length is used.
  std::string atr = "03050A" + B({0x01, 0x01, 0x04, 0x00, 0x00});  // flag digit 3, 11 characters
  std::string txt = "52050AAbc" + B({0x03});                       // flag digit 2, 10 characters
  // The first four attribute bytes belong to the tag AH1C and the last two to the start of
  // "Title".
  std::string matr = "00050A" + B({0, 0, 0, 0, 1, 1});
  std::string mtxt = "20050AAH1CTitle";
  std::string shortMargin = "20050AAH";  // shorter than its tag
  WriteFile("d.qvr", Doc(h, {atr, txt, matr, mtxt, shortMargin, "110150z"}));
  ASSERT_EQ(Run([&] {
              QVLine l;
              bool eof = false;
              plat::TextFile hdr;
              plat::Rewrite(hdr, "h.out");
              plat::Reset(QvL.qvf, "d.qvr");
              InitQV(l, hdr, "x");
              ReadQV(l, eof);
              ASSERT_FALSE(eof);
              EXPECT_TRUE(l.is_atr);
              // With an attribute line present, length and flag come from it, while type and text
              // come from the line after it.
              EXPECT_EQ(l.len, 11);  // the attribute line's length
              EXPECT_EQ(l.flag, 3);  // the attribute line's flag digit
              EXPECT_TRUE(l.is_eop);
              EXPECT_EQ(l.mode, 5);  // the text line's type
              EXPECT_EQ(l.text.Str(), txt);
              EXPECT_EQ(l.attr.Str(), atr);
              EXPECT_EQ(l.near, 0x05);
              EXPECT_EQ(l.far, 0x0A);
              EXPECT_EQ(l.count, 1);
              ReadQV(l, eof);
              ASSERT_FALSE(eof);
              EXPECT_TRUE(l.is_atr);
              EXPECT_EQ(l.mode, 2);
              // The tag is taken out of a margin text, and the same four positions are taken out
              // of its attributes; otherwise each attribute would sit four characters too far
              // right. That leaves 6 + 2 = 8 for the length.
              EXPECT_EQ(l.text.Str(), "20050ATitle");
              EXPECT_EQ(l.attr.Str(), "00050A" + B({1, 1}));
              EXPECT_EQ(l.len, 8);
              EXPECT_EQ(l.count, 2);
              ReadQV(l, eof);
              ASSERT_FALSE(eof);
              EXPECT_FALSE(l.is_atr);
              // Fewer than four characters follow the header, so all of them go and the
              // six-character header remains.
              EXPECT_EQ(l.text.Str(), "20050A");
              EXPECT_EQ(l.attr.Str(), "20050A");
              EXPECT_EQ(l.len, 6);
              ReadQV(l, eof);
              EXPECT_EQ(l.text.Str(), "110150z");
              // A line without attributes has its own text copied into attr, so attr never keeps
              // the bytes of the line before.
              EXPECT_EQ(l.attr.Str(), "110150z");
              EXPECT_EQ(l.len, 7);
              ReadQV(l, eof);
              EXPECT_TRUE(eof);
              // At the end the length is 0, which the writing routines take to mean nothing to
              // write; the count stays at the lines handed out.
              EXPECT_EQ(l.len, 0);
              EXPECT_EQ(l.count, 4);
            }),
            0);
}

TEST_F(QvLTest, MalformedRecordsReadSafely) {
  // Missing digits count as '0' on the right, so "10051" has a far margin of 0x10 and not 1. A
  // margin with a bad digit is 0 by itself and does not spoil the other one.
  struct Case {
    std::string rec;
    int mode, flag, near, far;
  } cases[] = {
      {"1", 1, 0, 0x00, 0x00},                                     // missing digits read as '0'
      {"13", 1, 3, 0x00, 0x00},                                    //
      {"1005", 1, 0, 0x05, 0x00},                                  //
      {"10051", 1, 0, 0x05, 0x10},  {"10ZZ0Aabc", 1, 0, 0, 0x0A},  // margins that are not hexadecimal read as 0
      {"10fe0a", 1, 0, 0xFE, 0x0A},
  };
  for (const auto& c : cases) {
    WriteFile("d.qvr", Doc(HeaderSpec{}, {c.rec}));
    ASSERT_EQ(Run([&] {
                QVLine l;
                bool eof = false;
                plat::TextFile hdr;
                plat::Rewrite(hdr, "h.out");
                plat::Reset(QvL.qvf, "d.qvr");
                InitQV(l, hdr, "x");
                ReadQV(l, eof);
                ASSERT_FALSE(eof) << c.rec;
                EXPECT_EQ(l.mode, c.mode) << c.rec;
                EXPECT_EQ(l.flag, c.flag) << c.rec;
                EXPECT_EQ(l.near, c.near) << c.rec;
                EXPECT_EQ(l.far, c.far) << c.rec;
                // The length is that of the record as stored; digits assumed for the header are
                // not added to it.
                EXPECT_EQ(l.len, static_cast<int>(c.rec.size())) << c.rec;
              }),
              0);
  }
}

// The body's end: the empty end record, the end of the file without it, and
// an attribute line with nothing after it.
TEST_F(QvLTest, EndOfBody) {
  // An empty record ends the body even if more bytes follow, and so does the end of the file. An
  // attribute line with no text line after it yields no line at all: it is neither returned nor
  // counted.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> want;  // texts handed out
  } cases[] = {
      {"end record", Doc(HeaderSpec{}, {"110150a", "110150b"}), {"110150a", "110150b"}},
      {"bytes after the end record are not read", Doc(HeaderSpec{}, {"110150a"}) + "110150junk\r\n", {"110150a"}},
      {"no end record: the last record is still handed out",
       Doc(HeaderSpec{}, {"110150a", "110150b"}, false),
       {"110150a", "110150b"}},
      {"no end record and no CR LF after the last record",
       Doc(HeaderSpec{}, {"110150a"}, false) + "110150b",
       {"110150a", "110150b"}},
      {"an attribute line at the end of the file ends the body",
       Doc(HeaderSpec{}, {"110150a", "010150" + B({1})}, false),
       {"110150a"}},
      {"an attribute line before the end record ends the body",
       Doc(HeaderSpec{}, {"110150a", "010150" + B({1})}),
       {"110150a"}},
      {"empty body", Doc(HeaderSpec{}, {}), {}},
  };
  for (const auto& c : cases) {
    WriteFile("d.qvr", c.bytes);
    std::vector<std::string> got;
    // Starts at a value no run can produce, so a body that stops early cannot pass for an empty
    // document with a count of 0.
    int count = -1;
    ASSERT_EQ(Run([&] {
                QVLine l;
                bool eof = false;
                plat::TextFile hdr;
                plat::Rewrite(hdr, "h.out");
                plat::Reset(QvL.qvf, "d.qvr");
                InitQV(l, hdr, "x");
                // Twenty reads are more than these documents hold, so leaving the loop without eof
                // means that the end was missed.
                for (int g = 0; g < 20; ++g) {
                  ReadQV(l, eof);
                  if (eof) break;
                  got.push_back(l.text.Str());
                }
                EXPECT_TRUE(eof) << c.what;
                EXPECT_EQ(l.len, 0) << c.what;
                count = l.count;
              }),
              0);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(count, static_cast<int>(c.want.size())) << c.what;
  }
}

// A caller may pass over the header records with plain line reads and then
// read the body through ReadQV.
TEST_F(QvLTest, BodyAfterHeaderSkippedByTheCaller) {
  // ReadQV needs only an open file standing at the first body record; InitQV is not required for
  // the counting of lines and pages.
  WriteFile("d.qvr", Doc(HeaderSpec{}, {"510150a", "110150b"}));
  ASSERT_EQ(Run([&] {
              plat::Reset(QvL.qvf, "d.qvr");
              std::string rec;
              // Version 5 has five header records. One read fewer would hand record 5 to ReadQV as
              // a type 5 line and request a page too many.
              for (int r = 1; r <= 5; ++r) plat::ReadLn(QvL.qvf, rec);
              QVLine l;
              bool eof = false;
              ReadQV(l, eof);
              EXPECT_EQ(l.text.Str(), "510150a");
              // The request made by the type 5 line stays in the line record until the next text
              // line takes it.
              EXPECT_TRUE(l.pg_brk_req);
              ReadQV(l, eof);
              EXPECT_EQ(l.text.Str(), "110150b");
              EXPECT_EQ(l.page, 1);  // page counted from where the caller left it
              EXPECT_EQ(l.count, 2);
              ReadQV(l, eof);
              EXPECT_TRUE(eof);
            }),
            0);
}

// ---- Headers ----

TEST_F(QvLTest, InitQVCopiesTheFirstHeaderWithTheNewName) {
  // The two headers differ in language, width, leader, first page and name, so a value taken from
  // the second document by mistake would show.
  HeaderSpec h1;
  h1.language = 2;
  h1.width = 72;
  h1.leader = '-';
  // 0x0129 is 297 and is stored as "2901"; a reader that mixed up the bytes would give 10497.
  h1.firstPage = 0x0129;
  HeaderSpec h2;  // English, width 60, '.', page 1
  h2.nameField = "5345434F4E442020";
  WriteFile("one.qhr", Doc(h1, {"110150" + B({0x80, 0xC3})}));
  WriteFile("two.qvr", Doc(h2, {"110150b"}));
  ASSERT_EQ(Run([&] {
              QVLine l;
              plat::TextFile out;
              plat::Rewrite(out, "toc.qvr");
              plat::Reset(QvL.qvf, "one.qhr");
              InitQV(l, out, "toc.qvr");
              EXPECT_FALSE(QvL.first_file);
              EXPECT_EQ(l.page, 297);
              EXPECT_FALSE(l.pg_brk_req);
              EXPECT_EQ(l.count, 0);
              EXPECT_EQ(QvL.Glob.Width, 72);
              EXPECT_EQ(QvL.Glob.Language, 2);
              EXPECT_EQ(QvL.Glob.LeaderChr, '-');
              // The leader flag, paragraph mark and blank are not stored in the header but follow
              // from its language, here the Hebrew set.
              EXPECT_EQ(QvL.Glob.LeaderFlagChr, 0xC2);
              EXPECT_EQ(QvL.EoParChar, 0xC3);
              EXPECT_EQ(QvL.SpaceChar, 0xA0);
              EXPECT_FALSE(QvL.Glob.ind.flag);
              EXPECT_EQ(QvL.Glob.ind.txt.text.Str(), "110010xx");
              EXPECT_EQ(QvL.Glob.ind.txt.len, 8);
              EXPECT_EQ(QvL.Glob.Toc, 0);
              EXPECT_EQ(QvL.Glob.Index, 0);
              plat::Close(QvL.qvf);
              plat::Reset(QvL.qvf, "two.qvr");
              InitQV(l, out, "other.qvr");  // writes nothing, takes nothing
              bool eof;
              // Although nothing is taken from the second header, its records are still passed
              // over: the next line read is the first of the body.
              ReadQV(l, eof);
              EXPECT_EQ(l.text.Str(), "110150b");
              plat::Close(QvL.qvf);
              EXPECT_EQ(QvL.Glob.Width, 72);
              EXPECT_EQ(QvL.Glob.Language, 2);
              EXPECT_EQ(QvL.Glob.LeaderChr, '-');
              EXPECT_EQ(l.page, 297);  // runs on without idx_page
              plat::Close(out);
            }),
            0);
  std::vector<std::string> want = Header(h1);
  // Only the sixteen name digits change. The ruler bytes and the two summary records must come
  // through as they were, and nothing may follow the header, since no body line was written.
  want[0].replace(0, 16, "544F432020202020");  // "TOC     "
  std::string bytes;
  for (const auto& r : want) bytes += r + "\r\n";
  EXPECT_EQ(ReadFile("toc.qvr"), bytes);
}

// InitQV5 reads past the header and leaves the first body line in the line record. To tell the
// versions apart it reads the fifth record as a line. In version 5 that is record 5, whose leading
// '5' makes it a page-ending line: it counts as one and requests a page, so the first text line
// has count 2 and page 3 + 1 = 4. In version 4 it is the text itself, with count 1 on page 3.
TEST_F(QvLTest, InitQV5VersionsAndEmptyBody) {
  struct Case {
    const char* what;
    bool version5;
    std::vector<std::string> body;
    int version;
    bool eof;
    std::string first;  // text of the line left in Line
    int count, page;
  } cases[] = {
      // Record 5 counts as a record and leaves a page-break request, which
      // the first text line takes.
      {"version 5", true, {"110150a", "110150b"}, 5, false, "110150a", 2, 4},
      {"version 4: the fifth record is the first body line", false, {"110150a", "110150b"}, 4, false, "110150a", 1, 3},
      {"version 5, empty body", true, {}, 5, true, "", 1, 3},
      {"version 4, empty body", false, {}, 4, true, "", 0, 3},
  };
  for (const auto& c : cases) {
    HeaderSpec h;
    h.version5 = c.version5;
    h.firstPage = 3;
    WriteFile("d.qvr", Doc(h, c.body));
    ASSERT_EQ(Run([&] {
                QVLine l;
                // Starts as the opposite of the expected value, so the test fails if InitQV5
                // leaves it unset.
                bool eof = !c.eof;
                plat::Reset(QvL.qvf, "d.qvr");
                InitQV5(l, "out.txt", eof);
                EXPECT_EQ(QvL.Glob.version, c.version) << c.what;
                EXPECT_EQ(eof, c.eof) << c.what;
                EXPECT_EQ(l.text.Str(), c.first) << c.what;
                EXPECT_EQ(l.len, static_cast<int>(c.first.size())) << c.what;
                EXPECT_EQ(l.count, c.count) << c.what;
                EXPECT_EQ(l.page, c.page) << c.what;
                EXPECT_EQ(QvL.Glob.Width, 60) << c.what;
                if (!c.eof) {
                  // The first line is already in the record, so a caller must use it before
                  // reading on; this read gives the second.
                  ReadQV(l, eof);
                  EXPECT_EQ(l.text.Str(), "110150b") << c.what;
                }
              }),
              0);
  }
}

TEST_F(QvLTest, AscHeaderNames) {
  // The result is sixteen digits for eight characters, cut or padded with blanks. The first '.'
  // ends the name, so "a.b.c" gives a single A. Only a to z are changed to upper case; 0x7B, the
  // code right after z, stays as it is.
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"abc.qvr", "4142432020202020"},    {"abc", "4142432020202020"},        {"abcdefghij.qvr", "4142434445464748"},
      {"abcdefghij", "4142434445464748"}, {"a.b.c", "4120202020202020"},      {"", "2020202020202020"},
      {"Ab1_z", "4142315F5A202020"},      {"\xE0\x7B.x", "E07B202020202020"},
  };
  for (const auto& c : cases) {
    // Old contents must be replaced, not added to.
    PStr ws("junk");
    AscHeader(c.name, ws);
    EXPECT_EQ(ws.Str(), c.want) << c.name;
  }
}

// ---- Small routines ----

TEST(QvLRoutines, IsBitLitAndStrings) {
  // Tries all 256 flag bytes. Bit 8 lies outside the byte and must read as clear, even when the
  // byte is 255.
  for (int p = 0; p < 256; ++p) {
    EXPECT_FALSE(IsBitLit(8, static_cast<flags0to7>(p)));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(IsBitLit(k, static_cast<flags0to7>(p)), ((p >> k) & 1) == 1);
  }
  EXPECT_EQ(RevStr("abc").Str(), "cba");
  EXPECT_EQ(RevStr("").Str(), "");
  // Reverses the string and also switches each character between the two halves of the code table:
  // "12" becomes 0xB2 0xB1, and 0xB1 0x80 becomes 0x00 0x31.
  EXPECT_EQ(HebRevStr("12").Str(), B({0xB2, 0xB1}));
  EXPECT_EQ(HebRevStr(PStr(B({0xB1, 0x80}))).Str(), B({0x00, 0x31}));
}

TEST(QvLRoutines, InitSetsTheCharacterSets) {
  QvLInit();
  // These values differ from the starting ones, so the second QvLInit has to restore them and
  // cannot pass by leaving things alone.
  QvL.first_file = false;
  QvL.ignore_P = true;
  QvL.Glob.Toc = 5;
  QvLInit();
  EXPECT_TRUE(QvL.first_file);
  EXPECT_FALSE(QvL.ignore_P);
  EXPECT_EQ(QvL.Glob.Toc, 0);
  // The codes lie at the ends of the separator ranges, and the next list holds codes just outside
  // them, so a limit off by one fails.
  for (int c : {0, 7, 21, 32, 160, 192, 199, 213, 223, 255}) EXPECT_TRUE(QvL.WordSeparatorsTab.test(c)) << c;
  // The list type is spelled out because a braced list that mixes int and char has no single type
  // to deduce.
  for (int c : std::initializer_list<int>{8, 9, 20, 33, 'a', 159, 161, 191, 200, 212, 224, 254})
    EXPECT_FALSE(QvL.WordSeparatorsTab.test(c)) << c;
  // 176 to 185 are the Hebrew-mode digits 0xB0 to 0xB9, which count as part of a word just as '0'
  // to '9' do.
  for (int c : std::initializer_list<int>{'0', '9', 'A', 'Z', 'a', 'z', 128, 154, 176, 185})
    EXPECT_TRUE(QvL.LettersTab.test(c)) << c;
  for (int c : std::initializer_list<int>{'/', ':', '@', '[', '`', '{', 127, 155, 175, 186, 0xC3})
    EXPECT_FALSE(QvL.LettersTab.test(c)) << c;
  EXPECT_EQ(EoPar, 0);
  EXPECT_EQ(qvCont, 2);
}

// ---- Contents lines ----

struct ContCase {
  const char* what;
  // With the near margin below, these settle the number of leader characters: n = width - length -
  // near - digits of the page + 6, where the length is that of the line with its header and mark.
  int language, width, page;
  unsigned char leader;
  std::string text;  // the marked line's text
  int near;
  std::string want;
};

// The paragraph mark is replaced by the leader flag, n leader characters, the page number and the
// mark again. Leading NULs are removed before the length is taken: the second case has 9
// characters left and gets 40 - 9 - 5 - 1 + 6 = 31 leaders. When n falls below 1, one leader is
// kept and the text is shortened instead.
TEST(QvLRoutines, ContQVBuildsContentsLines) {
  const ContCase cases[] = {
      // n = 40 - 12 - 5 - 2 + 6 = 27 leader characters; 42 characters in all.
      {"English", 1, 40, 12, '.', "130528Intro" + B({0x03}), 5,
       "110528Intro" + B({0x02}) + std::string(27, '.') + "12" + B({0x03})},
      {"leading NULs go", 1, 40, 7, '.', "110528" + B({0, 0}) + "Ab" + B({0x03}), 5,
       "110528Ab" + B({0x02}) + std::string(31, '.') + "7" + B({0x03})},
      {"Hebrew: page digits reversed in Hebrew mode", 2, 30, 12, '.', "110101" + B({0x80, 0x81, 0xC3}), 1,
       "110101" + B({0x80, 0x81, 0xC2}) + std::string(24, '.') + B({0xB2, 0xB1, 0xC3})},
      // n = 20 - 27 - 1 - 1 + 6 < 1, so 1; m = 3 + 27 - 26 = 4 characters go.
      {"cut to Width + 6", 1, 20, 5, '.', "110114" + std::string(20, 'x') + B({0x03}), 1,
       "110114" + std::string(16, 'x') + B({0x02}) + ".5" + B({0x03})},
      {"the cut never reaches the line header", 1, 3, 12345, '-', "110103abcdef" + B({0x03}), 1,
       "110103" + B({0x02}) + "-12345" + B({0x03})},
      // Width 252: n = 252 - 12 - 1 - 2 + 6 = 243 would make 258 characters, past
      // the 255 of a record; the leader stops at 240 so that "12" and the mark stay.
      {"a record's 255 characters hold the page number and the mark", 1, 252, 12, '.', "110101Intro" + B({0x03}), 1,
       "110101Intro" + B({0x02}) + std::string(240, '.') + "12" + B({0x03})},
      // A record of 255 characters at width 252: one leader character, and the
      // text gives up 3 characters to fit 0x02 '.' '7' before the mark.
      {"a full record at width 252 gives up text for the leader", 1, 252, 7, '.',
       "110101" + std::string(248, 'x') + B({0x03}), 1,
       "110101" + std::string(245, 'x') + B({0x02}) + ".7" + B({0x03})},
  };
  for (const auto& c : cases) {
    // Sets the globals back for each case. No header is read here, so the values InitQV would take
    // from one are filled in by hand below.
    QvLInit();
    QvL.Glob.Language = static_cast<int16_t>(c.language);
    QvL.Glob.Width = static_cast<int16_t>(c.width);
    QvL.Glob.LeaderChr = c.leader;
    QvL.Glob.LeaderFlagChr = c.language == 1 ? 0x02 : 0xC2;
    QVLine l;
    l.text.Assign(c.text);
    l.attr.Assign("0" + c.text.substr(1));
    l.is_atr = true;
    l.len = static_cast<int16_t>(c.text.size());
    l.near = static_cast<int16_t>(c.near);
    l.page = static_cast<int16_t>(c.page);
    // Flag 3, type 5 and is_atr are set so that ContQV has to change them: a contents line is
    // plain text that ends a paragraph, with no attribute line and no page end of its own.
    l.flag = 3;
    l.mode = 5;
    ContQV(l);
    EXPECT_EQ(l.text.Str(), c.want) << c.what;
    EXPECT_EQ(l.len, static_cast<int>(c.want.size())) << c.what;
    EXPECT_FALSE(l.is_atr) << c.what;
    EXPECT_EQ(l.flag, 1) << c.what;
    EXPECT_EQ(l.mode, 1) << c.what;
    EXPECT_EQ(l.page, c.page) << c.what;
  }
}

// A paragraph goes to the contents only if its flag says that the paragraph ends here and the
// attribute byte on the paragraph mark has 0x04 set. The body below also has lines that lack one
// of the two.
TEST_F(QvLTest, SendContWritesMarkedParagraphsOnly) {
  HeaderSpec h;
  h.width = 30;
  h.firstPage = 3;
  // Two plain bytes for the two letters, then 0x04 on the mark.
  const std::string marked = "01011E" + B({0, 0, 0x04});  // contents mark on the paragraph mark
  const std::string body[] = {
      marked,
      "11011EAb" + B({0x03}),  // marked: a contents line
      "00011E" + B({0, 0, 0x04}),
      "10011EAb" + B({0x03}),  // flag without end of paragraph
      "01011E" + B({0, 0, 0x01}),
      "11011ECd" + B({0x03}),  // underlined mark only
      "11011EEf" + B({0x03}),  // no attribute line
      "50011Exy",
      marked,
      "11011EGh" + B({0x03}),  // on the next page
  };
  WriteFile("d.qvr", Doc(h, std::vector<std::string>(std::begin(body), std::end(body))));
  // Read out at the end of the run, since SendCont counts the lines it writes in the global
  // QvL.Glob.Toc.
  int toc = -1;
  ASSERT_EQ(Run([&] {
              QVLine l;
              bool eof = false;
              // The contents file must be open before InitQV, which writes the header copy to it;
              // the contents lines then follow that header.
              plat::Rewrite(QvL.tocf, "toc.qvr");
              plat::Reset(QvL.qvf, "d.qvr");
              InitQV(l, QvL.tocf, "toc.qvr");
              for (int g = 0; g < 20; ++g) {
                ReadQV(l, eof);
                if (eof) break;
                SendCont(l);
              }
              SendCont(l);  // len 0: nothing
              toc = QvL.Glob.Toc;
              plat::Close(QvL.tocf);
            }),
            0);
  EXPECT_EQ(toc, 2);
  std::string bytes = ReadFile("toc.qvr");
  // The copied header takes 5 * 128 = 640 bytes. The check comes first because substr throws when
  // its start lies beyond the end. The page-ending line between the two marked paragraphs moves
  // the second from page 3 to 4.
  ASSERT_GE(bytes.size(), 640u);
  // n = 30 - 9 - 1 - 1 + 6 = 25.
  EXPECT_EQ(bytes.substr(640), "11011EAb" + B({0x02}) + std::string(25, '.') + "3" + B({0x03}) + "\r\n" + "11011EGh" +
                                   B({0x02}) + std::string(25, '.') + "4" + B({0x03}) + "\r\n");
}

// The length only decides whether anything is written; how much is written follows from the
// strings themselves. With is_atr set the attribute record goes out before the text record, the
// order in which ReadQV expects the pair. That makes three records from three calls: none, two and
// one.
TEST_F(QvLTest, WriteQVWritesWholeRecords) {
  ASSERT_EQ(Run([&] {
              plat::TextFile out;
              plat::Rewrite(out, "w.out");
              QVLine l;
              l.text = "110150abc";
              l.attr.Assign("010150" + B({1, 2, 3}));
              l.len = 0;
              l.is_atr = true;
              WriteQV(l, out);  // nothing
              l.len = 3;        // shorter than the text: the text is written whole
              WriteQV(l, out);
              l.is_atr = false;
              WriteQV(l, out);
              plat::Close(out);
            }),
            0);
  EXPECT_EQ(ReadFile("w.out"), "010150" + B({1, 2, 3}) + "\r\n110150abc\r\n110150abc\r\n");
}

// A failed read of the document ends the program with the DOS error number.
TEST_F(QvLTest, FailedReadEndsTheRun) {
  WriteFile("d.qvr", Doc(HeaderSpec{}, {"110150a"}));
  // Collects the error output, so that the message can be checked after the run has ended.
  plat::ConsoleCapture cap;
  int rc = Run([&] {
    QVLine l;
    plat::TextFile hdr;
    plat::Rewrite(hdr, "h.out");
    plat::Reset(QvL.qvf, "d.qvr");
    // Makes the first read fail with error 21. It is set after the files are open, so the failure
    // strikes while InitQV is reading the header.
    plat::FailNthCall(plat::FileOp::Read, 1, 21);
    InitQV(l, hdr, "x");
    // Reached only if InitQV returns, and a failed read must end the program before that.
    ADD_FAILURE() << "the run went on after a failed read";
  });
  // Removes the planned failure before the checks, so that it cannot reach file calls made by
  // later tests.
  plat::ClearFileFaults();
  // The exit code is the error number itself; the message pads it to three digits.
  EXPECT_EQ(rc, 21);
  EXPECT_NE(cap.err.find("Runtime error 021"), std::string::npos) << cap.err;
}

}  // namespace
