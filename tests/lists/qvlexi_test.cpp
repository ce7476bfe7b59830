// The lexicon sorter run in-process on fixture directories (inputs and the
// expected lexicons in tests/fixtures/qvlexi/<case>/), on a large generated
// document that goes through work files, and through the sort's failures.
#include "lists/qvlexi.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
#include "qvtest.h"

namespace fs = std::filesystem;

namespace {

using qvtest::ReadBytes;

using qvtest::WriteBytes;

fs::path FixtureDir(const std::string& name) { return qvtest::SourcePath("tests/fixtures/qvlexi") / name; }

// A fresh directory under /tmp that is the current directory while it lives.
struct TempDir : qvtest::ScratchDir {
  TempDir() : qvtest::ScratchDir("qvlexi") {}
  // Looks at the scratch directory itself, not at subdirectories such as DOCS. rfind with position
  // 0 matches at the start of the name only, so it is a prefix test.
  bool HasWorkFiles() const {
    for (auto& e : fs::directory_iterator(path()))
      if (e.path().filename().string().rfind("STEMP", 0) == 0) return true;
    return false;
  }
};

using qvtest::Outcome;

// The run's printed text comes back in Outcome::out, its error text in Outcome::err and its exit
// code in Outcome::code; the tests below read all three. File names in args are relative, so a
// TempDir has to be alive before this is called.
Outcome Lexi(const plat::Args& args) { return qvtest::Run(QvlexiMain, args); }

// Splits at '\n'. A closing newline adds no empty element, so back() is the last line that was
// printed.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The result line: the progress characters of the sort ('i', 's', 'o'), then
// the result text.
bool IsResultLine(const std::string& line, const std::string& text) {
  // The size test has to come first: the subtraction is unsigned, and for a line shorter than text
  // it would wrap to a huge position, at which compare throws.
  if (line.size() < text.size() || line.compare(line.size() - text.size(), text.size(), text) != 0) return false;
  // What stands before the result text may hold only progress characters. An empty prefix passes
  // too, since find_first_not_of then finds nothing: both "iiso Successful sort" and " Successful
  // sort" are accepted for the text " Successful sort".
  return line.substr(0, line.size() - text.size()).find_first_not_of("iso") == std::string::npos;
}

// ---- Fixture directories ----

struct FixtureCase {
  const char* dir;   // fixture directory
  plat::Args args;   // command line
  const char* what;  // what the case shows
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.dir; }

class QvlexiFixture : public ::testing::TestWithParam<FixtureCase> {};

// The whole fixture, with expect.qvr, is copied into the scratch directory, so the run writes
// beside the copy and the source tree stays as it is.
TEST_P(QvlexiFixture, WritesTheExpectedLexicon) {
  const FixtureCase& c = GetParam();
  TempDir tmp;
  fs::copy(FixtureDir(c.dir), tmp.path(), fs::copy_options::recursive);
  Outcome r = Lexi(c.args);
  EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
  // With a fourth argument the output lies in that directory. DOCS is written out here because the
  // argument "DOCS\\" ends in a backslash, which is no separator in a host path.
  fs::path outName = c.args.size() > 3 ? fs::path(tmp / "DOCS") / c.args[1] : fs::path(tmp / c.args[1]);
  EXPECT_EQ(ReadBytes(outName), ReadBytes(tmp / "expect.qvr")) << c.what;
  std::vector<std::string> screen = Lines(r.out);
  // Fatal on purpose, because back() on an empty vector is undefined.
  ASSERT_FALSE(screen.empty()) << c.what;
  EXPECT_TRUE(IsResultLine(screen.back(), " Successful sort")) << c.what << ": " << screen.back();
  EXPECT_FALSE(tmp.HasWorkFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvlexiFixture,
    ::testing::Values(
        FixtureCase{"default",
                    {"inp.lst", "LEX.QVR", "NEW.SKF", "DOCS\\"},
                    "AU-1-1: first character after the restored indent, case folded, two documents"},
        FixtureCase{"descending",
                    {"inp.lst", "LEX.QVR", "TWO.SKF"},
                    "columns 1-5 text, then 7-9 numeric descending; the paragraph mark is a blank"},
        FixtureCase{"numeric", {"inp.lst", "LEX.QVR", "NUM.SKF"}, "numeric key in a Hebrew document"},
        FixtureCase{"reversed", {"inp.lst", "LEX.QVR", "RHYME.SKF"}, "reversed key: ordered by word endings"},
        FixtureCase{"separated", {"inp.lst", "LEX.QVR", "FIELD.SKF"}, "second comma-separated field"},
        FixtureCase{"hebcomma", {"inp.lst", "LEX.QVR", "COMMA.SKF"}, "Hebrew-mode comma separates as ','"},
        FixtureCase{"hebbar", {"inp.lst", "LEX.QVR", "BAR.SKF"}, "separator found in its Hebrew-mode form"},
        FixtureCase{"attributes", {"inp.lst", "LEX.QVR", "KEY3.SKF"}, "attribute lines travel with their lines"},
        FixtureCase{"widekeys",
                    {"inp.lst", "LEX.QVR", "WIDE.SKF"},
                    "keys wider than 3 x the longest line; a long attribute line cut to its slot"},
        FixtureCase{
            "oddkeys", {"inp.lst", "LEX.QVR", "ODD.SKF"}, "unknown type and non-numeric start; a key past column 255"},
        FixtureCase{
            "strayattr", {"inp.lst", "LEX.QVR", "NEW.SKF"}, "attribute lines that describe no line are passed over"}),
    [](const ::testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.dir); });

TEST(Qvlexi, ScreenShowsNamesSizesAndResult) {
  TempDir tmp;
  fs::copy(FixtureDir("default"), tmp.path(), fs::copy_options::recursive);
  Outcome r = Lexi({"inp.lst", "LEX.QVR", "NEW.SKF", "DOCS\\"});
  std::vector<std::string> s = Lines(r.out);
  // The longest line is "100550zebra": near margin 5 + 11 characters.
  std::vector<std::string> head = {"DOCS\\BOOK1.QVR", "DOCS\\BOOK2.QVR", "Longest line: 16 No. of Lines: 7",
                                   "len=51",          "DOCS\\BOOK1.QVR", "DOCS\\BOOK2.QVR"};
  ASSERT_EQ(s.size(), head.size() + 1) << r.out;
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(s[i], head[i]);
  EXPECT_TRUE(IsResultLine(s.back(), " Successful sort")) << s.back();
}

// "len=": 3 x the longest line + 3 for fixed columns, 2 x the longest line +
// 40 per key + 3 for separated fields, or the longest key where that is more.
TEST(Qvlexi, ScreenShowsTheKeyLength) {
  struct Case {
    const char* dir;
    plat::Args args;
    const char* len;
  } cases[] = {
      {"default", {"inp.lst", "LEX.QVR", "NEW.SKF", "DOCS\\"}, "len=51\n"},  // longest line 16
      {"separated", {"inp.lst", "LEX.QVR", "FIELD.SKF"}, "len=75\n"},        // 16, one key
      {"widekeys", {"inp.lst", "LEX.QVR", "WIDE.SKF"}, "len=43\n"},          // 10; keys of 20 + 14 + 9
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::copy(FixtureDir(c.dir), tmp.path(), fs::copy_options::recursive);
    Outcome r = Lexi(c.args);
    EXPECT_EQ(r.code, 0) << c.dir;
    EXPECT_NE(r.out.find(std::string("\n") + c.len), std::string::npos) << c.dir << "\n" << r.out;
  }
}

// The exit code is 0 although the run stops early, so the message and the missing "Successful" are
// what tell this run from a good one.
TEST(Qvlexi, LanguageOutsideOneToThreeStopsAfterTheHeader) {
  TempDir tmp;
  fs::copy(FixtureDir("badlang"), tmp.path(), fs::copy_options::recursive);
  Outcome r = Lexi({"inp.lst", "LEX.QVR", "NEW.SKF"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\nError, id=7\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Successful"), std::string::npos);
  EXPECT_EQ(ReadBytes(tmp / "LEX.QVR"), ReadBytes(tmp / "expect.qvr"));
}

// Exit code 2 goes with "Runtime error 002". That no LEX.QVR exists afterwards shows that the key
// file is opened before the output is created; swapping the two would leave an output file behind.
TEST(Qvlexi, MissingKeyFileEndsWithTheDosErrorAndCreatesNothing) {
  TempDir tmp;
  fs::copy(FixtureDir("nokeys"), tmp.path(), fs::copy_options::recursive);
  Outcome r = Lexi({"inp.lst", "LEX.QVR", "ABSENT.SKF"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Runtime error 002"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "LEX.QVR"));
}

TEST(Qvlexi, TooFewArgumentsShowUsage) {
  TempDir tmp;
  Outcome r = Lexi({"inp.lst", "LEX.QVR"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Usage: qvlexi"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp / "LEX.QVR"));
}

// ---- Generated documents ----

const std::string kCRLF = "\r\n";

// nameField must be 16 characters long: 16 + 8 + 2 + 100 gives the 126 characters that the other
// four records have as well.
std::string HeaderRecords(const std::string& nameField) {
  std::string r1 = nameField + "01010101" + "01" + std::string(100, '0');
  std::string s = r1 + kCRLF;
  s += std::string(126, '"') + kCRLF;
  s += std::string(126, 'S') + kCRLF;
  s += std::string(126, 'T') + kCRLF;
  s += "5135" + std::string(122, '0') + kCRLF;
  return s;
}
const std::string kDocName = "4249472020202020";  // BIG
const std::string kLexName = "4C45582020202020";  // LEX

// Line k of the sorted lexicon: its key is the six-digit number k; every
// third line has an attribute line.
std::string SortedLine(int k) {
  // The zero padding makes text order equal to number order, which holds for k up to 999999. An
  // attribute line is as long as its text line: for k = 6 the text is "100150000006 entry 6", 20
  // characters, and the attribute line is "000150" and 14 bytes of value 2. The values run from 1
  // to 5, so none can be taken for CR or LF.
  char num[16];
  std::snprintf(num, sizeof num, "%06d", k);
  std::string text = std::string("100150") + num + " entry " + std::to_string(k % 97);
  if (k % 3 == 0) return "000150" + std::string(text.size() - 6, static_cast<char>(1 + k % 5)) + kCRLF + text + kCRLF;
  return text + kCRLF;
}

// n lines in a scrambled order (k -> k * 7919 mod n, n not a multiple of 7919).
void WriteBigDocument(const fs::path& dir, int n) {
  // 7919 is prime, so unless n is a multiple of it the step visits each k from 0 to n - 1 exactly
  // once. With n = 200000 the lines begin 0, 7919, 15838 and wrap at i = 26 to 5894. The 64-bit
  // product matters once i passes 271181, where an int would overflow.
  std::string doc = HeaderRecords(kDocName);
  for (int i = 0; i < n; ++i) doc += SortedLine(static_cast<int>((static_cast<int64_t>(i) * 7919) % n));
  doc += kCRLF;
  WriteBytes(dir / "BIG.QVR", doc);
  WriteBytes(dir / "inp.lst", "BIG.QVR\r\n");
  // The empty first line selects fixed columns, and AU-1-6 sorts on the six digits alone. No two
  // lines share a key, so the right order is unique.
  WriteBytes(dir / "NUM.SKF", "\r\nAU-1-6\r\n");
}

// Builds the answer by counting k upwards, without any sort. It differs from the input in the
// order of the lines and in the name field of the first header record.
std::string ExpectedBig(int n) {
  std::string out = HeaderRecords(kLexName);
  for (int k = 0; k < n; ++k) out += SortedLine(k);
  return out + kCRLF;
}

// Heap size and page count are read when the object is made, so it must be declared before a test
// changes them. The destructor also runs when an ASSERT leaves the test early. The disk override
// and the faults are not saved but put to fixed values.
struct MemorySettings {
  uint32_t heap = plat::HeapSize();
  int ems = plat::EmsTotalPages();
  ~MemorySettings() {
    plat::SetHeapSize(heap);
    plat::SetEmsPages(ems);
    plat::EmsClearFaults();
    plat::SetDiskFreeOverride(-2);
    plat::ClearFileFaults();
  }
};

TEST(Qvlexi, TwoHundredThousandLinesThroughWorkFiles) {
  const int n = 200000;
  MemorySettings keep;
  // Without expanded memory and with a heap of 96 KB, the 200,000 lines, several megabytes, cannot
  // be held in memory.
  plat::SetEmsPages(0);
  plat::SetHeapSize(96 * 1024);
  TempDir tmp;
  WriteBigDocument(tmp.path(), n);
  // Leaves only this run's entries in the log, which is counted below.
  plat::ClearFileLog();
  Outcome r = Lexi({"inp.lst", "LEX.QVR", "NUM.SKF"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("No. of Lines: 200000\n"), std::string::npos) << r.out.substr(0, 200);
  std::vector<std::string> s = Lines(r.out);
  ASSERT_FALSE(s.empty());
  EXPECT_TRUE(IsResultLine(s.back(), " Successful sort"));
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two texts of
  // several megabytes.
  EXPECT_TRUE(ReadBytes(tmp / "LEX.QVR") == ExpectedBig(n)) << "lexicon differs";
  int workFiles = 0;
  // Only creations count; a work file that is opened again later is not counted twice.
  for (const auto& e : plat::FileLog())
    if (e.created && fs::path(e.hostPath).filename().string().rfind("STEMP", 0) == 0) ++workFiles;
  EXPECT_GT(workFiles, 5) << "the sort was to go through work files";
  EXPECT_FALSE(tmp.HasWorkFiles());
}

// Sort failures: the result text on the screen, a line on stderr that says
// what failed, a non-zero exit code, and nothing under the output name: the
// earlier lexicon stays byte for byte and the work name goes. A release of
// expanded memory refused after every line came out fails the sort too.
TEST(Qvlexi, FailedSortKeepsTheEarlierOutputAndEndsNonZero) {
  const int n = 3000;
  struct Case {
    const char* what;
    void (*arrange)();
    const char* text;
  } cases[] = {
      {"budget gone before the reserves", [] { plat::SetHeapSize(2000); }, "  insufficient memory"},
      {"no disk space for the merge",
       [] {
         plat::SetEmsPages(0);
         plat::SetHeapSize(64 * 1024);
         plat::SetDiskFreeOverride(0);
       },
       "  insufficient disk space for merge"},
      {"expanded memory refuses to give a handle back",
       [] {
         plat::SetHeapSize(64 * 1024);
         plat::EmsFailNthCall(plat::EmsFn::Deallocate, 1, plat::emsstatus::kBadHandle);
       },
       "  EMM error"},
  };
  for (const Case& c : cases) {
    for (bool earlier : {false, true}) {
      MemorySettings keep;
      TempDir tmp;
      WriteBigDocument(tmp.path(), n);
      if (earlier) WriteBytes(tmp / "LEX.QVR", "yesterday's lexicon\r\n");
      c.arrange();
      Outcome r = Lexi({"inp.lst", "LEX.QVR", "NUM.SKF"});
      EXPECT_EQ(r.code, 1) << c.what;
      std::vector<std::string> s = Lines(r.out);
      ASSERT_FALSE(s.empty()) << c.what;
      EXPECT_TRUE(IsResultLine(s.back(), c.text)) << c.what << ": " << s.back();
      const std::string why = std::string("qvlexi: the sort failed (") + (c.text + 2) + "); LEX.QVR was not written\n";
      EXPECT_EQ(r.err, why) << c.what;
      if (earlier) {
        EXPECT_EQ(ReadBytes(tmp / "LEX.QVR"), "yesterday's lexicon\r\n") << c.what;
      } else {
        EXPECT_FALSE(fs::exists(tmp / "LEX.QVR")) << c.what;
      }
      EXPECT_FALSE(fs::exists(tmp / "LEX.$$$")) << c.what;
    }
  }
}

TEST(Qvlexi, RecordRefusedDuringInputStopsWithErrorInInput) {
  MemorySettings keep;
  plat::SetEmsPages(0);
  plat::SetHeapSize(64 * 1024);
  TempDir tmp;
  WriteBigDocument(tmp.path(), 3000);
  // The first work file cannot be created: the sort has an error pending and
  // refuses every record after it.
  plat::FailNthCall(plat::FileOp::Create, 2, plat::doserr::kAccessDenied);
  Outcome r = Lexi({"inp.lst", "LEX.QVR", "NUM.SKF"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error in input\n"), std::string::npos)
      << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
  EXPECT_EQ(r.out.find("Successful"), std::string::npos);
  EXPECT_NE(r.err.find("qvlexi: the sort refused a line"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "LEX.QVR"));
  EXPECT_FALSE(fs::exists(tmp / "LEX.$$$"));
}

// Every file operation of a run that fails in turn (a write cut short by a
// full disk, a creation refused, the final rename refused): the run ends with
// the DOS error, the work file goes, and the output name holds the earlier
// lexicon or nothing, never a partial one.
TEST(Qvlexi, EveryFailedFileOperationKeepsTheEarlierLexicon) {
  struct Case {
    plat::FileOp op;
    int error;
    bool earlierMayGo;  // the rename comes after the earlier lexicon was erased
  } cases[] = {
      {plat::FileOp::Write, 101, false},
      {plat::FileOp::Create, 5, false},
      {plat::FileOp::Rename, 5, true},
  };
  const std::string earlier = "yesterday's lexicon\r\n";
  for (const Case& c : cases) {
    int failed = 0;
    for (int n = 1; n < 100; ++n) {
      MemorySettings keep;
      TempDir tmp;
      WriteBigDocument(tmp.path(), 40);
      WriteBytes(tmp / "LEX.QVR", earlier);
      plat::ClearFileFaults();
      plat::FailNthCall(c.op, n, c.error);
      Outcome r = Lexi({"inp.lst", "LEX.QVR", "NUM.SKF"});
      plat::ClearFileFaults();
      if (r.code == 0) {
        EXPECT_TRUE(ReadBytes(tmp / "LEX.QVR") == ExpectedBig(40));
        break;
      }
      ++failed;
      EXPECT_EQ(r.code, c.error) << "call " << n << ": " << r.err;
      const bool kept = ReadBytes(tmp / "LEX.QVR") == earlier;
      EXPECT_TRUE(kept || (c.earlierMayGo && !fs::exists(tmp / "LEX.QVR"))) << "call " << n;
      EXPECT_FALSE(fs::exists(tmp / "LEX.$$$")) << "call " << n;
    }
    EXPECT_GT(failed, 0);
  }
}

// A stop signal while the sorted lines are written: the exit chain erases
// the sort's work files and the half-written output; the earlier lexicon and
// a work file of another run stay.
TEST(Qvlexi, StopSignalDuringTheOutputLeavesNoWorkFilesNorAHalfLexicon) {
  MemorySettings keep;
  plat::SetEmsPages(0);
  plat::SetHeapSize(64 * 1024);
  TempDir tmp;
  WriteBigDocument(tmp.path(), 3000);
  WriteBytes(tmp / "LEX.QVR", "yesterday's lexicon\r\n");
  WriteBytes(tmp / "STEMP999", "another run's");
  static bool hadWorkFiles = false;
  hadWorkFiles = false;
  QvlexiOutputProbe = [] {
    hadWorkFiles = fs::exists("STEMP1");
    plat::SetStopRequested(true);
  };
  Outcome r = Lexi({"inp.lst", "LEX.QVR", "NUM.SKF"});
  QvlexiOutputProbe = nullptr;
  plat::SetStopRequested(false);
  EXPECT_TRUE(hadWorkFiles);
  EXPECT_EQ(r.code, 128 + 2) << r.err;
  EXPECT_EQ(ReadBytes(tmp / "LEX.QVR"), "yesterday's lexicon\r\n");
  EXPECT_FALSE(fs::exists(tmp / "LEX.$$$"));
  std::vector<std::string> stemps;
  for (auto& e : fs::directory_iterator(tmp.path()))
    if (e.path().filename().string().rfind("STEMP", 0) == 0) stemps.push_back(e.path().filename().string());
  EXPECT_EQ(stemps, std::vector<std::string>{"STEMP999"});
}

}  // namespace
