// convert45: the prompt, the renames, header rewrites and deletions of a
// directory of old files, the report lines and the failures.
#include "docutil/convert45.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "docutil_test_util.h"

namespace {

using namespace dutest;

// An old header block: record 1 of distinct characters, record 2 of ruler
// bytes with old tab-stop types, each with CR LF; then a body.
std::string OldHeader() {
  // The cycle has 62 characters, so a place and the one 62 before it hold the same character:
  // place 96 holds 'I', as place 34 does. That is how the letters expected in NewHeader can be
  // checked by hand.
  const std::string cycle = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string r1;
  for (int i = 0; i < 126; ++i) r1 += cycle[static_cast<std::size_t>(i) % cycle.size()];
  // Places 124 and 125 would hold 'a' and 'b' from the cycle. They must be set after the loop,
  // which would otherwise overwrite them.
  r1[124] = '7';  // ruler type of column 1
  r1[125] = '7';  // ruler type of column 2
  std::string r2;
  const unsigned char rulers[] = {0x78, 0x27, 0x87, 0x22, 0x99, 0x36, 0x7A, 0x83, 0x88, 0x17};
  // Ten ruler bytes repeat over 126 places, ending with the sixth of them. The two records with
  // their CR LF come to 128 + 128 = 256 bytes, the size of the block under test.
  for (int i = 0; i < 126; ++i) r2 += static_cast<char>(rulers[i % 10]);
  return r1 + "\r\n" + r2 + "\r\n";
}

// The body holds only plain text after the 256 header bytes, so a test can tell whether a
// conversion reached past the header.
std::string OldDocument() { return OldHeader() + "some body text\r\n\r\n"; }

// The new block: record 1 with the moved bytes, where the letters show the
// place each came from (16-23 from 96, 98, 100, 96; 24 from 28; 36-39 and
// 60 from 96; 62 from 102; 96-107 from 104, 106 and 102 four times), the set
// texts "00" at 67 and 70, "20" at 76, "64" at 78, "01" at 82, "0000" at
// 118, and column 2's ruler type '7' made '5' (column 1 keeps its '7'); then
// record 2 with tab-stop types 7 and 8 made 5.
std::string NewHeader() {
  // Each of the three text rows is 42 characters long, so the second starts at place 42 and the
  // third at place 84. For example "00" at 67 stands 25 characters into the second row.
  std::string n =
      "abcdefghijklmnopIJKLMNIJCDABCDEFGHIJIJIJOP"
      "QRSTUVWXYZ01234567IJOPcde00h00klmn2064st01"
      "wxyzABCDEFGHQRSTOPOPOPOPUVWXYZ012300008975"
      "\r\n";
  // The two hex digits of a byte are changed separately: 0x78 becomes 0x55, 0x27 becomes 0x25 and
  // 0x7A becomes 0x5A, while 0x22, 0x99 and 0x36 have no 7 or 8 and stay. The order must match the
  // table in OldHeader entry by entry.
  const unsigned char newRulers[] = {0x55, 0x25, 0x55, 0x22, 0x99, 0x36, 0x5A, 0x53, 0x55, 0x15};
  for (int i = 0; i < 126; ++i) n += static_cast<char>(newRulers[i % 10]);
  return n + "\r\n";
}

// Works on the block in memory, apart from files and the screen, so a failure here points at the
// byte rules themselves and not at the renaming or writing around them.
TEST(Convert45Header, BlockConversion) {
  std::string block = OldHeader();
  // This has to stop the test when the size is wrong, because the copy below reads 256 bytes from
  // the string whatever its length.
  ASSERT_EQ(block.size(), 256u);
  uint8_t b[256];
  std::memcpy(b, block.data(), 256);
  convert45::ConvertHeaderBlock(b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 256), NewHeader());
  // Column 1 '8' becomes '5'; column 2 '8' too; other digits stay.
  const struct {
    // The pairs try both columns together because their rules differ: '7' stays in column 1 and
    // becomes '5' in column 2, while '8' becomes '5' in both.
    char c1, c2, want1, want2;
  } rulers[] = {{'8', '8', '5', '5'}, {'7', '7', '7', '5'}, {'2', '3', '2', '3'}, {'5', '9', '5', '9'}};
  for (const auto& r : rulers) {
    // ConvertHeaderBlock works in place, so each pair starts from a new copy of the old block.
    // Without the copy the moved bytes would be moved a second time.
    std::memcpy(b, block.data(), 256);
    b[124] = static_cast<uint8_t>(r.c1);
    b[125] = static_cast<uint8_t>(r.c2);
    convert45::ConvertHeaderBlock(b);
    EXPECT_EQ(b[124], r.want1) << r.c1;
    EXPECT_EQ(b[125], r.want2) << r.c2;
  }
}

// Entry 0 is screen row 1 and entry 13 is row 14. The texts have no trailing blanks because they
// are compared with trimmed rows.
const char* const kBanner[] = {
    "",
    "                            Scribant 3.1x to 4.5",
    "                           File Conversion Program",
    "",
    "",
    "This program converts the Documents in the Default Drive (current subdirectory).",
    "If you have a computer with Drives A and B, insert the diskette to be converted",
    "in Drive B; then select B as Default Drive (i.e. B>).",
    "If you have a computer with a Hard Disk, change to the Scribant's Documents",
    "subdirectory (e.g. C>CD\\QV ).",
    "",
    "",
    "Now press Enter to start conversion or Esc to exit.",
    "",
};

// Pads the name to 12 characters, so "a.qph" gets 7 blanks and the status columns line up. The
// status comes with its own padding: "DELETED  " is given two blanks to match the 9 characters of
// "CONVERTED".
std::string Report(const std::string& name, const std::string& status) {
  std::string field = name;
  field.resize(12, ' ');
  std::string line = "FILE : " + field + "      ---- " + status + " ----";
  while (line.back() == ' ') line.pop_back();
  return line;
}

// Rows 15 on of the last frame, down to the last row that is not empty.
std::vector<std::string> RowsAfterBanner() {
  // The last frame is the one taken at the end of a run, so this is valid only after a run that
  // left a frame behind.
  const plat::ScreenFrame& f = plat::HeadlessFrames().back();
  std::vector<std::string> rows;
  // Rows 15 to 25 have room for 11 lines. Empty rows between two lines are kept, since only those
  // at the end are dropped below.
  for (int y = 15; y <= 25; ++y) rows.push_back(Trimmed(f, y));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// A set makes the result independent of the order in which the directory is read. Directories are
// included and the names keep their letter case, so "b.QVR" and "B.QVR" count as different here.
std::set<std::string> Names() {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(".")) s.insert(e.path().filename().string());
  return s;
}

TEST(Convert45, EscAtThePromptChangesNothing) {
  TempDir tmp;
  WriteBytes("chap1.qpe", OldDocument());
  WriteBytes("old.prh", "x");
  // Of the three keys only Esc ends the prompt. The other two must neither start the conversion
  // nor leave it.
  Outcome r = RunHeadless(Convert45Main, {}, "x<F1><ESC>");
  EXPECT_EQ(r.code, 0);
  const auto& frames = plat::HeadlessFrames();
  ASSERT_EQ(frames.size(), 4u);  // three keys read, then the end
  for (int y = 1; y <= 14; ++y) EXPECT_EQ(Trimmed(frames[0], y), kBanner[y - 1]) << y;
  // Trimmed drops the attributes along with the blanks, so the bottom row is checked cell by cell
  // for attribute 7.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(plat::CellAttr(frames[0].Cell(x, 25)), 7);
  EXPECT_EQ(RowsAfterBanner(), std::vector<std::string>{"---- NO FILES CONVERTED ----"});
  EXPECT_EQ(Names(), (std::set<std::string>{"chap1.qpe", "old.prh"}));
  EXPECT_EQ(ReadBytes("chap1.qpe"), OldDocument());
}

TEST(Convert45, EnglishDocumentRenamedAndRewritten) {
  TempDir tmp;
  WriteBytes("chap1.qpe", OldDocument());
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Names(), std::set<std::string>{"chap1.QVR"});
  // Only the first 256 bytes differ from the old file. The body must follow them unchanged, with
  // its length kept.
  EXPECT_EQ(ReadBytes("chap1.QVR"), NewHeader() + "some body text\r\n\r\n");
  // One report line and no closing text.
  EXPECT_EQ(RowsAfterBanner(), std::vector<std::string>{"FILE : chap1.qpe         ---- CONVERTED ----"});
}

TEST(Convert45, EveryRowOfThePatternTable) {
  TempDir tmp;
  const std::string print = "print-ready file\r\n";
  for (const char* n : {"a.qph", "b.qpe", "k.QPE", "c.bkh", "d.bke", "e.lbh", "f.lbe"}) WriteBytes(n, OldDocument());
  WriteBytes("g.xth", print);
  WriteBytes("h.xte", print);
  WriteBytes("i.prh", "old");
  WriteBytes("j.pre", "old");
  fs::create_directory("dir.qpe");  // directories are not found
  WriteBytes("l.qvr", "a current document");
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Names(), (std::set<std::string>{"a.QHR", "b.QVR", "k.QVR", "c.QHB", "d.QVB", "e.QHL", "f.QVL", "g.QHS",
                                            "h.QVS", "dir.qpe", "l.qvr"}));
  for (const char* n : {"a.QHR", "b.QVR", "k.QVR", "c.QHB", "d.QVB", "e.QHL", "f.QVL"})
    EXPECT_EQ(ReadBytes(n), NewHeader() + "some body text\r\n\r\n") << n;
  EXPECT_EQ(ReadBytes("g.QHS"), print);
  EXPECT_EQ(ReadBytes("h.QVS"), print);
  EXPECT_EQ(ReadBytes("l.qvr"), "a current document");
  EXPECT_EQ(RowsAfterBanner(), (std::vector<std::string>{
                                   Report("a.qph", "CONVERTED"),
                                   Report("b.qpe", "CONVERTED"),
                                   Report("k.QPE", "CONVERTED"),
                                   Report("c.bkh", "CONVERTED"),
                                   Report("d.bke", "CONVERTED"),
                                   Report("e.lbh", "CONVERTED"),
                                   Report("f.lbe", "CONVERTED"),
                                   Report("g.xth", "CONVERTED"),
                                   Report("h.xte", "CONVERTED"),
                                   Report("i.prh", "DELETED  "),
                                   Report("j.pre", "DELETED  "),
                               }));
  // A second run finds nothing more to do.
  RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(RowsAfterBanner(), std::vector<std::string>{"---- NO FILES CONVERTED ----"});
}

TEST(Convert45, DeletionsAloneConvertNothing) {
  TempDir tmp;
  WriteBytes("i.prh", "old");
  WriteBytes("j.pre", "old");
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(RowsAfterBanner(),
            (std::vector<std::string>{"FILE : i.prh             ---- DELETED   ----",
                                      "FILE : j.pre             ---- DELETED   ----", "---- NO FILES CONVERTED ----"}));
}

TEST(Convert45, TwelveCharacterNameFillsTheField) {
  TempDir tmp;
  // The name has 8 + 1 + 3 = 12 characters and gets no padding. The blanks before the dashes are
  // then only the 6 fixed ones.
  WriteBytes("abcdefgh.xte", "p");
  RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(RowsAfterBanner(), std::vector<std::string>{"FILE : abcdefgh.xte      ---- CONVERTED ----"});
}

TEST(Convert45, ExistingNewNameIsNeverReplaced) {
  TempDir tmp;
  WriteBytes("a.qph", OldDocument());
  WriteBytes("b.qpe", OldDocument());
  // The existing file differs from the new name "b.QVR" in letter case only. It must still count
  // as taken, even where the file system tells the two names apart.
  WriteBytes("B.QVR", "the current b");
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(r.code, 0);
  // The finished conversion of "a.qph" stands when the later file fails. Nothing is rolled back
  // beyond the file that failed.
  EXPECT_EQ(Names(), (std::set<std::string>{"a.QHR", "b.qpe", "B.QVR"}));
  EXPECT_EQ(ReadBytes("a.QHR"), NewHeader() + "some body text\r\n\r\n");
  EXPECT_EQ(ReadBytes("b.qpe"), OldDocument());
  EXPECT_EQ(ReadBytes("B.QVR"), "the current b");
  EXPECT_EQ(RowsAfterBanner(),
            (std::vector<std::string>{Report("a.qph", "CONVERTED"), "---- ERROR DURING CONVERSION ----"}));
}

TEST(Convert45, ShortDocumentKeepsItsOldNameAndBytes) {
  TempDir tmp;
  // 200 bytes are less than the 256 of a header block, so there is not enough to convert.
  const std::string shortDoc = OldHeader().substr(0, 200);
  WriteBytes("x.qpe", shortDoc);
  WriteBytes("y.xte", "p");
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(r.code, 0);
  // "y.xte" could have been renamed without trouble. It keeps its old name because its pattern
  // comes after that of "x.qpe", where the run ended.
  EXPECT_EQ(Names(), (std::set<std::string>{"x.qpe", "y.xte"}));
  EXPECT_EQ(ReadBytes("x.qpe"), shortDoc);
  // Not reported as converted; the run ends at the failure.
  EXPECT_EQ(RowsAfterBanner(), std::vector<std::string>{"---- ERROR DURING CONVERSION ----"});
}

TEST(Convert45, FailedHeaderWritePutsTheOldBytesBack) {
  TempDir tmp;
  WriteBytes("x.qpe", OldDocument());
  // Makes the first write call of the run fail. The document must end up with both its old name
  // and its old bytes, so a half-converted header cannot remain.
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 100);
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  // The fault setting belongs to the process and not to the temporary directory, so it is cleared
  // before later file work and later tests.
  plat::ClearFileFaults();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Names(), std::set<std::string>{"x.qpe"});
  EXPECT_EQ(ReadBytes("x.qpe"), OldDocument());
  EXPECT_EQ(RowsAfterBanner(), std::vector<std::string>{"---- ERROR DURING CONVERSION ----"});
}

TEST(Convert45, FailedDeleteEndsTheRun) {
  TempDir tmp;
  WriteBytes("i.prh", "old");
  WriteBytes("j.pre", "old");
  // The first erase succeeds and the second fails, so the result shows one file gone, one kept,
  // and a report for the first only.
  plat::FailNthCall(plat::FileOp::Erase, 2, plat::doserr::kAccessDenied);
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  plat::ClearFileFaults();
  // The exit code stays 0 after a failure. The error line on the screen is what tells the user.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Names(), std::set<std::string>{"j.pre"});
  EXPECT_EQ(RowsAfterBanner(), (std::vector<std::string>{"FILE : i.prh             ---- DELETED   ----",
                                                         "---- ERROR DURING CONVERSION ----"}));
}

// ---- On a pipe ----

// Runs convert45 on the terminal console in a child, as a user's script
// would: the keys on its standard input (a pipe), its standard output a file.
// The exit code and the output.
std::pair<int, std::string> RunPiped(const std::string& keys) {
  std::FILE* out = std::tmpfile();
  if (!out) return {-1, ""};
  int code = qvtest::InChild([&] {
    int in[2];
    if (::pipe(in) != 0) return 126;
    if (::write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return 126;
    ::close(in[1]);
    ::dup2(in[0], 0);
    ::dup2(::fileno(out), 1);
    plat::UseTerminalConsole();
    return plat::RunProgram(Convert45Main, {});
  });
  std::string text;
  std::rewind(out);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  std::fclose(out);
  return {code, text};
}

// The banner and prompt lines, then `after`, each a line of its own.
std::string Expected(const std::vector<std::string>& after) {
  std::string s;
  for (const char* line : kBanner) s += std::string(line) + "\n";
  for (const std::string& line : after) s += line + "\n";
  return s;
}

TEST(Convert45Plain, EveryTextOnStdoutInOrder) {
  const std::string doc = OldDocument(), print = "print-ready file\r\n";
  const std::vector<std::string> none = {"---- NO FILES CONVERTED ----"};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string keys;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"Esc", {{"chap1.qpe", doc}, {"old.prh", "x"}}, "x\x1b", none},
      {"every pattern row",
       {{"a.qph", doc},
        {"b.qpe", doc},
        {"c.bkh", doc},
        {"d.bke", doc},
        {"e.lbh", doc},
        {"f.lbe", doc},
        {"g.xth", print},
        {"h.xte", print},
        {"i.prh", "old"},
        {"j.pre", "old"}},
       "\r",
       {Report("a.qph", "CONVERTED"), Report("b.qpe", "CONVERTED"), Report("c.bkh", "CONVERTED"),
        Report("d.bke", "CONVERTED"), Report("e.lbh", "CONVERTED"), Report("f.lbe", "CONVERTED"),
        Report("g.xth", "CONVERTED"), Report("h.xte", "CONVERTED"), Report("i.prh", "DELETED  "),
        Report("j.pre", "DELETED  ")}},
      {"a clash",
       {{"a.qph", doc}, {"b.qpe", doc}, {"B.QVR", "the current b"}},
       "\r",
       {Report("a.qph", "CONVERTED"), "---- ERROR DURING CONVERSION ----"}},
      {"a short document", {{"x.qpe", doc.substr(0, 200)}}, "\r", {"---- ERROR DURING CONVERSION ----"}},
      {"nothing to do", {}, "\r", none},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    for (const auto& [name, bytes] : c.files) WriteBytes(name, bytes);
    auto [code, out] = RunPiped(c.keys);
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(out, Expected(c.after)) << c.what;
    if (std::string(c.what) == "every pattern row") {
      // A second run finds nothing more to do, and says so.
      auto [code2, out2] = RunPiped("\r");
      EXPECT_EQ(code2, 0);
      EXPECT_EQ(out2, Expected(none));
    }
  }
}

// The same lines reach standard output on the headless console beside its
// screen.
TEST(Convert45Plain, HeadlessConsoleWritesTheSameLines) {
  TempDir tmp;
  WriteBytes("i.prh", "old");
  Outcome r = RunHeadless(Convert45Main, {}, "<CR>");
  EXPECT_EQ(r.out, Expected({Report("i.prh", "DELETED  "), "---- NO FILES CONVERTED ----"}));
  EXPECT_EQ(RowsAfterBanner(),
            (std::vector<std::string>{Report("i.prh", "DELETED  "), "---- NO FILES CONVERTED ----"}));
}

// No keys at all on a standard input that is no terminal: the reason on
// stderr, a non-zero code, nothing converted.
TEST(Convert45Plain, NoKeysNeedsATerminal) {
  TempDir tmp;
  WriteBytes("b.qpe", OldDocument());
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  int saved = ::dup(2);
  ::dup2(::fileno(err), 2);
  auto [code, out] = RunPiped("");
  ::dup2(saved, 2);
  ::close(saved);
  std::rewind(err);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, err);
  std::fclose(err);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(std::string(buf, n).find(": needs a terminal\n") != std::string::npos) << buf;
  // The banner up to the prompt's line.
  std::string banner = Expected({});
  EXPECT_EQ(out, banner.substr(0, banner.size() - 1));
  EXPECT_EQ(ReadBytes("b.qpe"), OldDocument());
}

}  // namespace
