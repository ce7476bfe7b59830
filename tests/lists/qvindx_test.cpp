// The index generator run in-process: fixture directories with the expected
// index documents (tests/fixtures/qvindx/<case>/), the status window, the
// failure exits, and a large index that goes through the sort's work files.
#include "lists/qvindx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "qvtest.h"

namespace fs = std::filesystem;

namespace {

using qvtest::ReadBytes;

// Writes a file, making the directories it lies in first.
void WriteBytes(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  qvtest::WriteBytes(p, s);
}

fs::path FixtureDir(const std::string& name) { return qvtest::SourcePath("tests/fixtures/qvindx") / name; }

// A fresh directory under /tmp that is the current directory while it lives.
struct TempDir : qvtest::ScratchDir {
  TempDir() : qvtest::ScratchDir("qvindx") {}
  // Temporaries, sort work files or output work files left anywhere below the
  // directory.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> r;
    for (auto& e : fs::recursive_directory_iterator(path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("$$$xf", 0) == 0 || n.rfind("STEMP", 0) == 0 || n.find(".$$$") != std::string::npos) r.push_back(n);
    }
    return r;
  }
};

using qvtest::Outcome;

Outcome Indx(const plat::Args& args) { return qvtest::RunHeadless(QvindxMain, args); }

// The text area of the status window (columns 21-59, rows 13-17) as it
// stands, one string per row.
std::vector<std::string> WindowRows() {
  plat::ScreenFrame f = plat::CurrentFrame();
  std::vector<std::string> rows;
  for (int y = 13; y <= 17; ++y) {
    std::string r = f.Row(y).substr(20, 39);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    rows.push_back(r);
  }
  return rows;
}

// Every picture of the status window that the run showed.
std::vector<std::vector<std::string>> g_shots;
void Shoot() { g_shots.push_back(WindowRows()); }

struct ProbeOn {
  ProbeOn() {
    g_shots.clear();
    QvindxStatusProbe = Shoot;
  }
  ~ProbeOn() { QvindxStatusProbe = nullptr; }
};

bool Shown(const std::string& text) {
  for (const auto& shot : g_shots)
    for (const auto& row : shot)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// ---- Documents built in the tests ----

std::string Word(int v) {
  char b[5];
  std::snprintf(b, sizeof b, "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
  return b;
}

// The five header records of a document (name field "SOURCE").
std::string Header(int lang = 1, int width = 80, int firstPage = 1) {
  char l[3];
  std::snprintf(l, sizeof l, "%02X", lang);
  // clang-format off
  const std::string fields[] = {
      "534F555243452020", "01010101", l,      "000000", Word(width), "0101", "0000", Word(1), Word(width),
      "03",               "00",       "2E",   "00",     "0101",      "01",   "14",   "14",    "00",
      "01",               "0000",     "01",   "00",     "01",        "00",   "14",   "0A",    "B2",
      "00",               "02",       "010101010101",   "32",        Word(firstPage), "1801", "D800",
      "0A",               "22"};
  // clang-format on
  std::string r1;
  for (const auto& f : fields) r1 += f;
  EXPECT_EQ(r1.size(), 126u);
  return r1 + "\r\n" + Rep('"', 126) + "\r\n" + Rep(' ', 126) + "\r\n" + Rep(' ', 126) + "\r\n" + "5135" +
         Rep('0', 122) + "\r\n";
}

std::string Doc(const std::vector<std::string>& body, int lang = 1, int width = 80, int firstPage = 1) {
  std::string d = Header(lang, width, firstPage);
  for (const auto& l : body) d += l + "\r\n";
  return d + "\r\n";
}

std::string Cmd(const std::string& text) { return "111050\xC0I" + text + "\x03"; }

// The index lines of an index document (what follows the five header records).
std::vector<std::string> IndexLines(const std::string& doc) {
  std::vector<std::string> v;
  std::istringstream in(doc);
  int n = 0;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (++n > 5) v.push_back(l);
  }
  return v;
}

// ---- Fixture directories ----

struct FixtureCase {
  const char* dir;
  const char* what;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.dir; }

class QvindxFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(QvindxFixture, MakesTheExpectedIndex) {
  const FixtureCase& c = GetParam();
  const fs::path src = FixtureDir(c.dir);
  ASSERT_TRUE(fs::is_directory(src)) << src;
  TempDir tmp;
  for (auto& e : fs::recursive_directory_iterator(src)) {
    const fs::path rel = fs::relative(e.path(), src);
    if (rel == "args" || rel == "expected") continue;
    if (e.is_directory()) {
      fs::create_directories(tmp / rel);
    } else {
      fs::create_directories(fs::path(tmp / rel).parent_path());
      fs::copy_file(e.path(), tmp / rel);
    }
  }
  plat::Args args;
  {
    std::istringstream in(ReadBytes(src / "args"));
    for (std::string a; std::getline(in, a);) args.push_back(a);
  }
  ASSERT_EQ(args.size(), 5u);
  std::string dir = args[4];
  for (char& ch : dir)
    if (ch == '\\') ch = '/';

  Outcome r = Indx(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(tmp / (dir + args[1])), ReadBytes(src / "expected")) << c.what;
  EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{}) << "temporaries are erased at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, QvindxFixture,
    ::testing::Values(FixtureCase{"one_entry_two_pages", "repeats dropped, pages merged, one letter heading"},
                      FixtureCase{"sub_entries", "a main line with its sub-entry lines"},
                      FixtureCase{"j_entry", "a 'J' entry without page numbers"},
                      FixtureCase{"marked_text", "marked runs selected by every bit of the mask"},
                      FixtureCase{"word_list", "word-list words and phrases; no search after the last paragraph mark"},
                      FixtureCase{"hebrew_pages", "Hebrew page numbers, separator, blank and paragraph mark"},
                      FixtureCase{"page_flag_f", "page numbers run on over the documents, in both passes"},
                      FixtureCase{"page_flag_t", "each document starts at its own first page"},
                      FixtureCase{"empty_list", "no document: an empty output"},
                      FixtureCase{"error_bare_and_sub", "\"Error !\": the unsorted entry lines stay"},
                      FixtureCase{"bad_language", "\"Error, id=\": the unsorted entry lines stay"},
                      FixtureCase{"narrow_document", "a narrow document's page list wraps and the run finishes"}),
    [](const ::testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.dir); });

// ---- The status window ----

TEST(QvindxScreen, StatusWindowShowsBothPassesAndTheSort) {
  TempDir tmp;
  std::vector<std::string> body;
  for (int i = 0; i < 40; ++i) body.push_back(Cmd("Entry" + std::to_string(i % 7) + "!" + std::to_string(i)));
  body.push_back("111050a grape\x03");
  WriteBytes(tmp / "book.qvr", Doc(body));
  WriteBytes(tmp / "words.qvr", Doc({"111050grape\x03"}));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n\r\nwords.qvr\r\n");
  ProbeOn probe;
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  ASSERT_EQ(r.code, 0) << r.err;

  ASSERT_FALSE(g_shots.empty());
  // Pass 1 and pass 2 each show the document's name: a picture with it twice.
  bool twice = false;
  for (const auto& shot : g_shots) {
    int n = 0;
    for (const auto& row : shot) n += row == "book.qvr";
    twice = twice || n == 2;
  }
  EXPECT_TRUE(twice);
  EXPECT_TRUE(Shown("grape"));  // the word-list hit, as its entry line
  EXPECT_TRUE(Shown("sorting ... Number of lines :41"));
  // After the sort line, a row of progress characters only.
  const auto& last = g_shots.back();
  ASSERT_GE(last.size(), 2u);
  int at = -1;
  for (size_t i = 0; i < last.size(); ++i)
    if (last[i].rfind("sorting ... ", 0) == 0) at = static_cast<int>(i);
  ASSERT_GE(at, 0);
  ASSERT_LT(at + 1, static_cast<int>(last.size()));
  const std::string progress = last[static_cast<size_t>(at + 1)];
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(progress.find_first_not_of('s'), std::string::npos) << progress;

  // The end puts the start screen back.
  const auto& frames = plat::HeadlessFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().Row(12), Rep(' ', 80));
}

TEST(QvindxScreen, WindowFrameAndTitle) {
  TempDir tmp;
  WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple")}));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n");
  plat::ScreenFrame seen;
  static plat::ScreenFrame* out = nullptr;
  out = &seen;
  QvindxStatusProbe = [] { *out = plat::CurrentFrame(); };
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  QvindxStatusProbe = nullptr;
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(seen.cells.size(), static_cast<size_t>(plat::kScreenCells));
  EXPECT_EQ(plat::CellChar(seen.Cell(20, 12)), 0xC9);
  EXPECT_EQ(plat::CellChar(seen.Cell(60, 12)), 0xBB);
  EXPECT_EQ(plat::CellChar(seen.Cell(20, 18)), 0xC8);
  EXPECT_EQ(plat::CellChar(seen.Cell(60, 18)), 0xBC);
  EXPECT_EQ(plat::CellChar(seen.Cell(25, 12)), 0xCD);
  EXPECT_EQ(plat::CellChar(seen.Cell(20, 15)), 0xBA);
  EXPECT_NE(seen.Row(12).find("< INDEX >"), std::string::npos);
  EXPECT_EQ(plat::CellAttr(seen.Cell(20, 12)), 0x70);  // border colours 0 on 7
  EXPECT_EQ(plat::CellAttr(seen.Cell(30, 14)), 0x07);  // text colours 7 on 0
}

TEST(QvindxScreen, UnrecognizedVideoMode) {
  TempDir tmp;
  WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple")}));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n");
  plat::SetBiosVideoMode(2);
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  plat::SetBiosVideoMode(3);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::exists(tmp / "index.qvr"));
}

// ---- Failures and mends ----

TEST(QvindxFailures, StatusTextsOfTheFailureExits) {
  struct Case {
    const char* fixture;
    const char* text;
  } cases[] = {
      {"error_bare_and_sub", "Error !Fruit"},
      {"bad_language", "Error, id=4"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    for (auto& e : fs::directory_iterator(FixtureDir(c.fixture)))
      if (e.path().filename() != "args" && e.path().filename() != "expected")
        fs::copy_file(e.path(), tmp / e.path().filename());
    ProbeOn probe;
    Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Shown(c.text)) << c.fixture;
  }
}

TEST(QvindxFailures, MissingDocumentEndsWithItsDosError) {
  TempDir tmp;
  WriteBytes(tmp / "in.lst", "nothere.qvr\r\n");
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Runtime error 002"), std::string::npos) << r.err;
  EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{});
}

TEST(QvindxFailures, TooFewArgumentsShowTheUsage) {
  Outcome r = Indx({"in.lst"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("Usage: qvindx"), std::string::npos);
}

TEST(QvindxFailures, SymlinkInPlaceOfATemporaryIsNotFollowed) {
  TempDir tmp;
  WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple")}));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n");
  WriteBytes(tmp / "victim", "keep me");
  fs::create_symlink(tmp / "victim", tmp / "$$$xf3");
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_EQ(ReadBytes(tmp / "victim"), "keep me");
}

// A temporary that the run could not create (a symlink or a FIFO in its
// place) is not the run's own: the end of the run leaves it where it was,
// and no index is put in place.
TEST(QvindxFailures, TemporaryThatWasRefusedIsNotErased) {
  for (const char* name : {"$$$xf1", "$$$xf3", "$$$xf6"}) {
    for (bool fifo : {false, true}) {
      TempDir tmp;
      WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple")}));
      WriteBytes(tmp / "in.lst", "book.qvr\r\n");
      WriteBytes(tmp / "victim", "keep me");
      if (fifo) {
        ASSERT_EQ(::mkfifo((tmp / name).c_str(), 0600), 0);
      } else {
        fs::create_symlink(tmp / "victim", tmp / name);
      }
      Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
      EXPECT_NE(r.code, 0) << name;
      const auto st = fs::symlink_status(tmp / name);
      EXPECT_TRUE(fifo ? fs::is_fifo(st) : fs::is_symlink(st)) << name << (fifo ? " FIFO" : " symlink") << " erased";
      EXPECT_EQ(ReadBytes(tmp / "victim"), "keep me");
      EXPECT_FALSE(fs::exists(tmp / "index.qvr")) << name;
      EXPECT_FALSE(fs::exists(tmp / "index.$$$")) << name;
    }
  }
}

// A sort that fails (no disk space for the merge, a heap too small, a work
// file refused) shows its text in the window, says on stderr what failed,
// ends with a non-zero code and puts nothing under the output name: the
// earlier index stays byte for byte, and neither the entry file nor its work
// name is left. (Runs already written when the merge could not start stay,
// as after a failed merge.)
TEST(QvindxFailures, FailedSortKeepsTheEarlierIndexAndEndsNonZero) {
  struct Case {
    const char* what;
    int heap;
    int64_t diskFree;
    int failCreate;  // creation that is refused: "$$$xf6", the work name, "$$$xf1", then work files
    const char* shown;
    const char* err;
    bool runsStay;
  } cases[] = {
      {"no disk space for the merge", 60000, 0, 0, "  insufficient disk space for merge",
       "the sort failed (insufficient disk space for merge)", false},
      {"a heap too small for the merge", 8000, -2, 0, "  insufficient memory", "the sort failed (insufficient memory)",
       true},
      {"the first work file refused", 60000, -2, 4, "Error in input", "the sort refused an entry line", false},
  };
  for (const Case& c : cases) {
    for (bool earlier : {false, true}) {
      TempDir tmp;
      std::vector<std::string> body;
      for (int i = 0; i < 300; ++i) body.push_back(Cmd("E" + std::to_string(i)));
      WriteBytes(tmp / "book.qvr", Doc(body));
      WriteBytes(tmp / "in.lst", "book.qvr\r\n");
      if (earlier) WriteBytes(tmp / "index.qvr", "the index of yesterday\r\n");
      plat::SetEmsPages(0);
      plat::SetHeapSize(c.heap);
      plat::SetDiskFreeOverride(c.diskFree);
      plat::ClearFileFaults();
      if (c.failCreate) plat::FailNthCall(plat::FileOp::Create, c.failCreate, 5);
      ProbeOn probe;
      Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
      plat::ClearFileFaults();
      plat::SetDiskFreeOverride(-2);
      plat::SetHeapSize(655360);
      plat::SetEmsPages(2048);
      EXPECT_EQ(r.code, 1) << c.what << r.err;
      EXPECT_TRUE(Shown(c.shown)) << c.what;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
      EXPECT_NE(r.err.find("index.qvr was not written"), std::string::npos) << r.err;
      if (earlier) {
        EXPECT_EQ(ReadBytes(tmp / "index.qvr"), "the index of yesterday\r\n") << c.what;
      } else {
        EXPECT_FALSE(fs::exists(tmp / "index.qvr")) << c.what;
      }
      std::vector<std::string> left = tmp.Leftovers();
      if (c.runsStay) std::erase_if(left, [](const std::string& n) { return n.rfind("STEMP", 0) == 0; });
      EXPECT_EQ(left, std::vector<std::string>{}) << c.what;
    }
  }
}

// A file in place of the output that cannot be replaced (read-only) ends the
// run with its DOS error once the index is made; the work name goes.
TEST(QvindxFailures, ReadOnlyEarlierIndexStaysAndTheRunFails) {
  TempDir tmp;
  WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple")}));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n");
  WriteBytes(tmp / "index.qvr", "old");
  fs::permissions(tmp / "index.qvr", fs::perms::owner_read | fs::perms::group_read);
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_EQ(ReadBytes(tmp / "index.qvr"), "old");
  EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{});
}

// A stop signal in the middle of the sort: the exit chain erases every work
// file and temporary the run made, and the earlier index stays.
TEST(QvindxFailures, StopSignalDuringTheSortLeavesNoWorkFiles) {
  TempDir tmp;
  std::vector<std::string> body;
  for (int i = 0; i < 600; ++i) body.push_back(Cmd("E" + std::to_string((i * 7919) % 600)));
  WriteBytes(tmp / "book.qvr", Doc(body));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n");
  WriteBytes(tmp / "index.qvr", "the index of yesterday\r\n");
  WriteBytes(tmp / "STEMP99", "not this run's");
  plat::SetEmsPages(0);
  plat::SetHeapSize(60000);
  static bool stemps = false;
  stemps = false;
  QvindxStatusProbe = [] {
    if (!stemps && fs::exists("STEMP2")) {
      stemps = true;
      plat::SetStopRequested(true);
    }
  };
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  QvindxStatusProbe = nullptr;
  plat::SetStopRequested(false);
  plat::SetHeapSize(655360);
  plat::SetEmsPages(2048);
  ASSERT_TRUE(stemps) << "the sort made no second work file";
  EXPECT_EQ(r.code, 128 + 2) << r.err;
  EXPECT_EQ(ReadBytes(tmp / "index.qvr"), "the index of yesterday\r\n");
  EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{"STEMP99"});
}

// Every file operation of a run that fails in turn (each write cut short by
// a full disk, each creation refused, the final rename refused): the run ends
// with the DOS error, no temporary and no work name stays, and the output
// name holds the earlier index or nothing, never a partial one.
TEST(QvindxFailures, EveryFailedFileOperationKeepsTheEarlierIndex) {
  struct Case {
    plat::FileOp op;
    int error;
    bool earlierMayGo;  // the rename comes after the earlier index was erased
  } cases[] = {
      {plat::FileOp::Write, 101, false},
      {plat::FileOp::Create, 5, false},
      {plat::FileOp::Rename, 5, true},
  };
  const std::string earlier = "the index of yesterday\r\n";
  for (const Case& c : cases) {
    int failed = 0;
    for (int n = 1; n < 200; ++n) {
      TempDir tmp;
      WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple"), Cmd("Pear!Green"), Cmd("Fig")}));
      WriteBytes(tmp / "in.lst", "book.qvr\r\n");
      WriteBytes(tmp / "index.qvr", earlier);
      plat::ClearFileFaults();
      plat::FailNthCall(c.op, n, c.error);
      Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
      plat::ClearFileFaults();
      if (r.code == 0) {
        EXPECT_NE(ReadBytes(tmp / "index.qvr"), earlier);
        break;
      }
      ++failed;
      EXPECT_EQ(r.code, c.error) << "call " << n << ": " << r.err;
      const bool kept = ReadBytes(tmp / "index.qvr") == earlier;
      EXPECT_TRUE(kept || (c.earlierMayGo && !fs::exists(tmp / "index.qvr"))) << "call " << n;
      EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{}) << "call " << n;
    }
    EXPECT_GT(failed, 0);
  }
}

// A real full disk: a 64 KB file system (a tmpfs, where the tests may mount
// one) fills while the temporaries are written.
TEST(QvindxFailures, FullFileSystemKeepsTheEarlierIndex) {
  TempDir tmp;
  const std::string small = tmp / "small";
  fs::create_directory(small);
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs " + small + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  struct Unmount {
    std::string dir, back;
    ~Unmount() {
      if (::chdir(back.c_str()) == 0 && std::system(("umount " + dir).c_str()) == 0) return;
    }
  } unmount{small, tmp.path()};
  std::vector<std::string> body;
  for (int i = 0; i < 300; ++i) body.push_back(Cmd("Entry" + std::to_string(i)));
  ASSERT_EQ(::chdir(small.c_str()), 0);
  qvtest::WriteBytes("book.qvr", Doc(body));
  qvtest::WriteBytes("in.lst", "book.qvr\r\n");
  qvtest::WriteBytes("index.qvr", "the index of yesterday\r\n");
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  EXPECT_EQ(r.code, 101) << r.err;
  EXPECT_EQ(ReadBytes("index.qvr"), "the index of yesterday\r\n");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(small)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"book.qvr", "in.lst", "index.qvr"}));
}

// The real program, started as a user starts it: a drive map that cannot be
// read stops it before it makes any file; a memory setting that is no number
// is said on stderr and the run goes on with the default.
std::string ReadToEnd(int fd) {
  std::string r;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) r.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return r;
}

TEST(QvindxProgram, SettingsThatCannotBeReadAreSaidBeforeTheRun) {
  const char* bin = std::getenv("QV_BIN");
  if (bin == nullptr) GTEST_SKIP() << "QV_BIN names no program directory";
  struct Case {
    const char* setting;
    int code;
    const char* said;
    bool indexMade;
  } cases[] = {
      {"QV_DRIVES=C:/dir", 15,
       "QV_DRIVES: cannot read the drive map \"C:/dir\": \"C:/dir\" is not a drive letter, '=' and a directory; "
       "the program does not start\n",
       false},
      {"QV_HEAP=64k", 0, "QV_HEAP: \"64k\" is not a number of bytes from 0 to 2147483647; using 655360\n", true},
      {"QV_EMS_PAGES=-1", 0, "QV_EMS_PAGES: \"-1\" is not a number of pages from 0 to 2048; using 2048\n", true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    WriteBytes(tmp / "book.qvr", Doc({Cmd("Apple")}));
    WriteBytes(tmp / "in.lst", "book.qvr\r\n");
    qvtest::Spawned p = qvtest::SpawnPiped(std::string(bin) + "/qvindx", {"in.lst", "index.qvr", "0", "f", ""},
                                           {"PATH=/usr/bin:/bin", "TERM=dumb", "QV_DELAY_SCALE=0", c.setting}, true);
    ASSERT_GT(p.pid, 0) << bin;
    ReadToEnd(p.out);
    const std::string err = ReadToEnd(p.err);
    int st = 0;
    ASSERT_EQ(::waitpid(p.pid, &st, 0), p.pid);
    ASSERT_TRUE(WIFEXITED(st)) << c.setting;
    EXPECT_EQ(WEXITSTATUS(st), c.code) << c.setting << ": " << err;
    EXPECT_EQ(err, c.said) << c.setting;
    EXPECT_EQ(fs::exists(tmp / "index.qvr"), c.indexMade) << c.setting;
    EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{}) << c.setting;
  }
}

// Entries that collate equal but differ in their bytes come out side by side,
// so every repeat goes.
TEST(QvindxMends, RepeatsOfEntriesThatCollateEqualAllGo) {
  TempDir tmp;
  std::vector<std::string> body;
  for (int i = 0; i < 30; ++i) body.push_back(Cmd(i % 2 ? "apple" : "Apple"));
  WriteBytes(tmp / "book.qvr", Doc(body, 1, 80, 7));
  WriteBytes(tmp / "in.lst", "book.qvr\r\n");
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(IndexLines(ReadBytes(tmp / "index.qvr")),
            (std::vector<std::string>{"110150\x03", "110550A\x03", "110150\x03", "110150Apple,  7\x03",
                                      "110150apple,  7\x03", ""}));
}

TEST(QvindxMends, VeryNarrowDocumentFinishes) {
  // Width 10: M is kept at 1, the main entry at one character.
  TempDir tmp;
  WriteBytes(tmp / "slim.qvr", Doc({Cmd("Ab")}, 1, 10, 7));
  WriteBytes(tmp / "in.lst", "slim.qvr\r\n");
  Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(IndexLines(ReadBytes(tmp / "index.qvr")),
            (std::vector<std::string>{"11010A\x03", "11050AA\x03", "11010A\x03", "11010AA,  7\x03", ""}));
}

// Lines that begin with SpaceChar get no letter heading, also in a Spanish
// index, whose table leaves the blank 0xA0 as it is; the empty line of an
// entry whose main entry is empty gets none either.
TEST(QvindxMends, NoHeadingForSubEntryLinesAndEmptyLines) {
  struct Case {
    const char* what;
    int lang;
    std::vector<std::string> body;
    std::vector<std::string> want;
  } cases[] = {
      {"Spanish sub-entries",
       3,
       {Cmd("Fruta!Pera"), "511050x\x03", Cmd("Fruta!Uva"), Cmd("Higo")},
       {"110150\x03", "110550F\x03", "110150\x03", "110150Fruta\x03",
        "110250Pera\xAC\xA0\xA0"
        "1\x03",
        "110250Uva\xAC\xA0\xA0"
        "2\x03",
        "110150\x03", "110550H\x03", "110150\x03",
        "110150Higo\xAC\xA0\xA0"
        "2\x03",
        ""}},
      {"an empty main entry",
       1,
       {Cmd("!Bet"), Cmd("Apple")},
       {"110150\x03", "110250Bet,  1\x03", "110150\x03", "110550A\x03", "110150\x03", "110150Apple,  1\x03", ""}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    WriteBytes(tmp / "book.qvr", Doc(c.body, c.lang));
    WriteBytes(tmp / "in.lst", "book.qvr\r\n");
    Outcome r = Indx({"in.lst", "index.qvr", "0", "f", ""});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(IndexLines(ReadBytes(tmp / "index.qvr")), c.want) << c.what;
  }
}

// ---- A large index through the sort's work files ----

TEST(QvindxLarge, WorkFilesGiveTheSameIndexAsTheDefaults) {
  TempDir tmp;
  // 100,000 index command records over 2,000 pages: 5,000 entry texts, each
  // on twenty pages, in a scattered order.
  std::string body;
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1103515245u + 12345u;
    const int w = static_cast<int>((x >> 8) % 5000);
    body += "111050\xC0IWord" + std::to_string(w) + (w % 3 ? "!Sub" + std::to_string(w % 11) : "") + "\x03\r\n";
    if (i % 50 == 49) body += "511050.\x03\r\n";
  }
  WriteBytes(tmp / "big.qvr", Header() + body + "\r\n");
  WriteBytes(tmp / "in.lst", "big.qvr\r\n");

  Outcome r1 = Indx({"in.lst", "one.qvr", "0", "f", ""});
  ASSERT_EQ(r1.code, 0) << r1.err;

  plat::SetEmsPages(0);
  plat::SetHeapSize(200000);
  plat::ClearFileLog();
  Outcome r2 = Indx({"in.lst", "two.qvr", "0", "f", ""});
  bool workFiles = false;
  for (const auto& e : plat::FileLog()) workFiles = workFiles || e.hostPath.find("STEMP") != std::string::npos;
  plat::SetHeapSize(655360);
  plat::SetEmsPages(2048);
  ASSERT_EQ(r2.code, 0) << r2.err;
  EXPECT_TRUE(workFiles);

  const std::string one = ReadBytes(tmp / "one.qvr");
  const std::string two = ReadBytes(tmp / "two.qvr");
  EXPECT_GT(IndexLines(one).size(), 5000u);
  // The header records differ only in the name field.
  EXPECT_EQ(one.substr(16), two.substr(16));
  EXPECT_EQ(tmp.Leftovers(), std::vector<std::string>{});
}

}  // namespace
