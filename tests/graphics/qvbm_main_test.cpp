// QVBM's main program: the command line, the work files, the in-place
// replacement of a captured print file (and that a failure never loses it),
// and the Esc stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "graphics/graphfiles.h"
#include "graphics/qvbm.h"
#include "qvbm_test_util.h"

using namespace graphics;
using namespace qvbm_test;
using gtest_util::Exists;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;

namespace {

const std::string kUsage = "          USAGE: QVBM <file name.{TIF/BIN/PIC/HPG}> [{H/C}]  \n";

// A small bilevel TIFF: 16 x 3, one strip.
std::string SmallTiff() { return BuildTiff(false, ImageEntries(16, 3, 1, 1, 0, 3), {"\x01\x80\x02\x40\x03\x20"}); }

std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(QvbmCommandLine, UsagePrinterLetterAndFileName) {
  ScratchDir dir;
  WriteBytes(dir / "g.tif", SmallTiff());
  const struct {
    plat::Args args;
    int code;
    std::string out;
  } cases[] = {
      {{}, 255, kUsage},
      {{"g.tif", "H", "0", "x"}, 255, kUsage},
      {{"g.tif", "X"}, 255, "ERROR - unknown printer!\n"},
      {{"g.tif", ""}, 255, "ERROR - unknown printer!\n"},
      {{"g.tif", "a"}, 0, ""},
      {{"g.tif", "c", "0"}, 0, ""},
      {{"g.tif", "Hx"}, 0, ""},  // only the first character counts
      {{"graph"}, 255, "ERROR!!! ilegal input file name!\n"},
      {{".tif"}, 255, "ERROR!!! ilegal input file name!\n"},
      {{"none.tif"}, 255, "ERROR-cant open input file 'none.tif'\n"},
  };
  for (const auto& c : cases) {
    Outcome r = RunQvbm(c.args);
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "" : c.args[0]);
  }
  // A name without extension is refused before any file is made.
  std::filesystem::remove(dir / "g.btm");
  std::filesystem::remove(dir / "none.btm");
  RunQvbm({"graph"});
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(QvbmCommandLine, WorkFileThatCannotBeMade) {
  ScratchDir dir;
  WriteBytes(dir / "g.tif", SmallTiff());
  std::filesystem::create_directory(dir / "g.btm");
  Outcome r = RunQvbm({"g.tif"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "ERROR-cant open temporary bitmap file 'g.btm'\n");
  // A symlink in the work file's place is not followed.
  std::filesystem::remove(dir / "g.btm");
  WriteBytes(dir / "keep", "keep");
  std::filesystem::create_symlink(dir / "keep", dir / "g.btm");
  r = RunQvbm({"g.tif"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(ReadBytes(dir / "keep"), "keep");
}

TEST(GetGraphType, ByTheCharactersAfterTheFirstDot) {
  const struct {
    const char* name;
    int type;
  } cases[] = {{"a.tif", 1},   {"a.", 1},     {"A.TIF", 1}, {"a.pic", 2}, {"a.PiC", 2},   {"a.hpg", 3},  {"a.bin", 4},
               {"a.b.tif", 4}, {"a.tiff", 1}, {"a", 0},     {"a.prn", 4}, {"x.y.pic", 4}, {"d/a.hpg", 3}};
  for (const auto& c : cases) EXPECT_EQ(GetGraphType(c.name), c.type) << c.name;
  // No '.' among the first 64 characters.
  EXPECT_EQ(GetGraphType((std::string(64, 'a') + ".tif").c_str()), 0);
  EXPECT_EQ(GetGraphType((std::string(63, 'a') + ".tif").c_str()), 1);
}

// ---- Captured print files ----

const std::string kE = "\x1b";
const std::string kPrint = kE + "&l0Eraster " + kE + "*r1Adata" + kE + "*rB";

TEST(QvbmPrintFile, ReplacedByItsConvertedCopy) {
  ScratchDir dir;
  WriteBytes(dir / "a.b.tif", kPrint);  // extension "b.t": a captured print file
  Outcome r = RunQvbm({"a.b.tif"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  const std::string conv = ReadBytes(dir / "a.b.tif");
  EXPECT_EQ(conv.substr(0, 17), "*%$#0000,0000#$%*");
  EXPECT_EQ(conv.substr(17),
            kE + "*r0F" + kE + "&f0Sraster " + kE + "&f0S" + kE + "*r1Adata" + kE + "*rB" + kE + "&f1S" + kE + "&f1S");
  EXPECT_FALSE(Exists(dir / "a.btm"));
  EXPECT_FALSE(Exists(dir / "a.$$$"));
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(QvbmPrintFile, HpglGraphKeepsItsFile) {
  ScratchDir dir;
  WriteBytes(dir / "p.hpg", kPrint);
  Outcome r = RunQvbm({"p.hpg", "A", "1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "CONVERTING . . .   <ESC> to exit\n\nprogram terminated\n");
  EXPECT_EQ(ReadBytes(dir / "p.hpg"), kPrint);
  EXPECT_EQ(ReadBytes(dir / "p.btm").substr(0, 4), "*%$#");
}

TEST(QvbmPrintFile, FailuresLeaveTheFileAsItWas) {
  ScratchDir dir;
  const struct {
    const char* what;
    std::string content;
    plat::Args args;
    plat::FileOp op;
    int nth;
    std::size_t shortBy;
    std::string out;
  } cases[] = {
      {"printer C", kPrint, {"x.prn", "C"}, plat::FileOp::Open, 0, 0, ""},
      {"already converted",
       "*%$#0640,0200#$%*" + kPrint,
       {"x.prn"},
       plat::FileOp::Open,
       0,
       0,
       "ERROR this file has already been converted\n"},
      {"a short write of the work file",
       kPrint,
       {"x.prn"},
       plat::FileOp::Write,
       1,
       3,
       "ERROR in writing data to output file\n"},
      {"a failed read of the file", kPrint, {"x.prn"}, plat::FileOp::Read, 2, 0, "ERROR in reading input file\n"},
      {"the file cannot be renamed aside",
       kPrint,
       {"x.prn"},
       plat::FileOp::Rename,
       1,
       0,
       "ERROR-cant replace 'x.prn' by its converted copy (file kept)\n"},
      {"the copy cannot take its name",
       kPrint,
       {"x.prn"},
       plat::FileOp::Rename,
       2,
       0,
       "ERROR-cant replace 'x.prn' by its converted copy (file kept)\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "x.prn", c.content);
    if (c.nth > 0) plat::FailNthCall(c.op, c.nth, plat::doserr::kAccessDenied, c.shortBy);
    Outcome r = RunQvbm(c.args);
    plat::ClearFileFaults();
    EXPECT_EQ(r.code, 255) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(ReadBytes(dir / "x.prn"), c.content) << c.what;
    EXPECT_EQ(FilesIn(dir.path()), 1u) << c.what;  // no work file or copy left behind
  }
}

TEST(QvbmPrintFile, NamedLikeItsOwnWorkFile) {
  ScratchDir dir;
  // x.btm is a captured print file (extension "btm" is none of the graph
  // kinds); its work file would be itself.
  WriteBytes(dir / "X.BTM", kPrint);
  Outcome r = RunQvbm({"x.btm"});
  EXPECT_EQ(r.code, 0);
  // The one file left, under the name as the command line gave it.
  const std::string conv = ReadBytes(dir / "x.btm");
  EXPECT_EQ(conv.substr(0, 4), "*%$#");
  EXPECT_NE(conv.find("data"), std::string::npos);
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// ---- The Esc stop ----

TEST(QvbmEsc, AtLevelZeroTheRunEndsAtOnce) {
  ScratchDir dir;
  WriteBytes(dir / "g.tif", SmallTiff());
  Outcome r = RunQvbm({"g.tif"}, "<ESC>");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "terminated by user\n");
  EXPECT_EQ(ReadBytes(dir / "g.btm").size(), 8u);  // the header, no row yet
  // Other keys are dropped and the conversion goes on.
  r = RunQvbm({"g.tif"}, "ab<F1>");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(dir / "g.btm").size(), 8u + 3 * 2);
}

// Runs the QVBM program with stdin and stdout as pipes: `first` is waiting
// on stdin at the start, `answer` is typed once the question shows.
struct Child {
  int code = -1;
  std::string out;
};
Child RunWithQuestion(const std::string& exe, const plat::Args& args, const std::string& first,
                      const std::string& answer) {
  Child c;
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return c;
  // The first keys are in the pipe before the program starts.
  (void)!::write(in[1], first.data(), first.size());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool answered = false;
  for (;;) {
    if (!answered && c.out.find("(Y/N) ") != std::string::npos) {
      (void)!::write(in[1], answer.data(), answer.size());
      ::close(in[1]);
      answered = true;
    }
    struct pollfd p = {out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    c.out.append(buf, static_cast<std::size_t>(n));
  }
  if (!answered) ::close(in[1]);
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  c.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return c;
}

TEST(QvbmEsc, AboveLevelZeroTheUserIsAsked) {
  const char* bin = std::getenv("QV_BIN");
  if (bin == nullptr) GTEST_SKIP() << "QV_BIN is not set";
  const std::string exe = std::string(bin) + "/QVBM";
  ScratchDir dir;
  WriteBytes(dir / "g.tif", SmallTiff());
  const std::string asked = "CONVERTING . . .   <ESC> to exit\n<<TIFF file>> \n\n do you want to exit ? (Y/N) ";
  // Keys typed after the Esc are dropped before the question.
  Child no = RunWithQuestion(exe, {"g.tif", "H", "1"},
                             "\x1b"
                             "zz",
                             "n\n");
  EXPECT_EQ(no.code, 0);
  EXPECT_EQ(no.out, asked + "n\ncontinue...\n\nprogram terminated\n");
  EXPECT_EQ(ReadBytes(dir / "g.btm").size(), 8u + 3 * 2);  // the conversion went on
  Child yes = RunWithQuestion(exe, {"g.tif", "H", "1"}, "\x1b", "Y\n");
  EXPECT_EQ(yes.code, 0);
  EXPECT_EQ(yes.out, asked + "Y\nterminated by user\n");
  EXPECT_EQ(ReadBytes(dir / "g.btm").size(), 8u);
}

}  // namespace
