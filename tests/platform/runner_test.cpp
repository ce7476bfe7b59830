// Program runner: exit codes, the exit-handler chain, run-time errors, stop
// requests, and the files a run leaves open.
#include "platform/runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "files_test_util.h"
#include "platform/files.h"

using namespace plat;
using filestest::ReadBytes;
using filestest::ScratchDir;

namespace {

// Exit handlers append their numbers here, so a test can compare the order in which the chain ran.
// Several tests share it, so each clears it before the run it measures.
std::vector<int> gOrder;
TextFile gLeftOpen;  // outlives the run, as a program's unit-level file would

int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The failed Reset has to end the run by itself. The ConOut after it is a tripwire: the test's
// empty cap.out proves that control never came back.
int OpensAMissingFile(const Args&) {
  TextFile t;
  Reset(t, "NOFILE.TXT");
  ConOut("not reached\n");
  return 0;
}

TEST(Runner, AFailedOpenEndsWithItsDosErrorAndOneLine) {
  ScratchDir dir;
  ConsoleCapture cap;
  EXPECT_EQ(2, RunProgram(OpensAMissingFile, {}));
  EXPECT_EQ("", cap.out);
  EXPECT_EQ(1, CountLines(cap.err));
  // A match searched from position 0 backwards can only be a prefix, so nothing may come before
  // the error line.
  EXPECT_EQ(0u, cap.err.rfind("Runtime error 002: ", 0)) << cap.err;
  EXPECT_NE(std::string::npos, cap.err.find("NOFILE.TXT"));
  EXPECT_FALSE(InProgram());
}

// Makes the arguments visible from outside: {"a", "b"} gives exit code 2 and "a" on the console.
int ReturnsArgCount(const Args& a) {
  ConOut(a.empty() ? "" : a[0]);
  return static_cast<int>(a.size());
}

// Registers 1, 2, 3 and 99, takes 99 out again by the id AddExitProc gave, then adds 4. Run newest
// first, that leaves 4, 3, 2, 1. Halt does not return, so no return statement follows.
int HaltsWithHandlers(const Args&) {
  for (int i = 1; i <= 3; ++i) AddExitProc([i] { gOrder.push_back(i); });
  int gone = AddExitProc([] { gOrder.push_back(99); });
  RemoveExitProc(gone);
  AddExitProc([] { gOrder.push_back(4); });
  Halt(7);
}

TEST(Runner, ExitCodesAndTheChainNewestFirst) {
  {
    ConsoleCapture cap;
    EXPECT_EQ(2, RunProgram(ReturnsArgCount, {"a", "b"}));
    EXPECT_EQ("a", cap.out);
  }
  gOrder.clear();
  EXPECT_EQ(7, RunProgram(HaltsWithHandlers, {}));
  EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), gOrder);
  // Every run starts clean: the last run's handlers are gone.
  gOrder.clear();
  EXPECT_EQ(0, RunProgram(ReturnsArgCount, {}));
  EXPECT_TRUE(gOrder.empty());
}

// The handler writes to the same stream as the error line, so the captured text shows which came
// first.
int ErrorAfterScreenRestore(const Args&) {
  AddExitProc([] { ConErr("screen restored\n"); });
  RunError(5, "cannot create OUT.DAT");
}

// An exception that escapes the program ends the run as error 217 with its what() as the text, and
// the chain still runs.
int Throws(const Args&) {
  AddExitProc([] { gOrder.push_back(1); });
  throw std::runtime_error("bad state");
}

TEST(Runner, TheErrorLineFollowsTheChain) {
  ConsoleCapture cap;
  EXPECT_EQ(5, RunProgram(ErrorAfterScreenRestore, {}));
  EXPECT_EQ("screen restored\nRuntime error 005: cannot create OUT.DAT\n", cap.err);
  // The capture spans both runs; without this the second comparison would also see the first run's
  // text.
  cap.err.clear();
  gOrder.clear();
  EXPECT_EQ(217, RunProgram(Throws, {}));
  EXPECT_EQ("Runtime error 217: bad state\n", cap.err);
  EXPECT_EQ(std::vector<int>{1}, gOrder);
}

int StopsOnRequest(const Args&) {
  AddExitProc([] { gOrder.push_back(1); });
  SetStopRequested(true);  // as SIGINT would
  TextFile t;
  Rewrite(t, "S.TXT");
  // The lines come to about 2 MB, so that buffered text must be flushed during the loop. Reaching
  // the return below would give 0 instead of the expected 130 (128 + 2, SIGINT).
  for (int i = 0; i < 10000; ++i) {
    WriteLn(t, std::string(200, 's'));  // the flush sees the request
  }
  return 0;
}

TEST(Runner, AStopRequestHaltsInOrder) {
  ScratchDir dir;
  gOrder.clear();
  EXPECT_EQ(130, RunProgram(StopsOnRequest, {}));
  EXPECT_EQ(std::vector<int>{1}, gOrder);
  // The request ends with the run it stopped, or it would still be pending for the next one.
  EXPECT_FALSE(StopRequested());
}

int LeavesFilesOpen(const Args& a) {
  Rewrite(gLeftOpen, "LEFT.TXT");
  WriteLn(gLeftOpen, "kept");
  File* bin = new File;  // never closed, never freed by the program
  // Freed by the chain and not in the body, so the file is still open when the body ends, by
  // return or by RunError. The pointer is captured by value because the local is gone by then.
  AddExitProc([bin] { delete bin; });
  if (FileCreate(*bin, "BIN.DAT") == 0) FileWrite(*bin, "b", 1);
  if (a.empty()) return 0;
  RunError(101, "cannot write LEFT.TXT");
}

TEST(Runner, FilesLeftOpenAreFlushedAtEveryEnd) {
  ScratchDir dir;
  ConsoleCapture cap;
  // No argument takes the plain return; one argument takes the RunError path with code 101. Both
  // must leave the same bytes on disk.
  for (const Args& args : {Args{}, Args{"fail"}}) {
    int code = RunProgram(LeavesFilesOpen, args);
    EXPECT_EQ(args.empty() ? 0 : 101, code);
    EXPECT_FALSE(gLeftOpen.IsOpen());
    EXPECT_EQ("kept\r\n", ReadBytes(dir / "LEFT.TXT"));
    EXPECT_EQ("b", ReadBytes(dir / "BIN.DAT"));
  }
}

int WritesAndReturns(const Args&) {
  Rewrite(gLeftOpen, "FULL.TXT");
  WriteLn(gLeftOpen, "lost");
  return 0;
}

// The runner closes what the run opened and nothing older: FULL.TXT is complete on disk while the
// caller's file stays open.
TEST(Runner, AFileOpenedOutsideARunStaysOpen) {
  ScratchDir dir;
  File outer;
  ASSERT_EQ(0, FileCreate(outer, "OUTER.DAT"));
  EXPECT_EQ(0, RunProgram(WritesAndReturns, {}));
  EXPECT_TRUE(outer.IsOpen());
  EXPECT_EQ("lost\r\n", ReadBytes(dir / "FULL.TXT"));
}

// ---- Main in a child process: settings, stop signals, crash signals ----
int gPipe = -1;

// Uses a bare write, with no buffer to flush, because RestoreHook also calls it while a crash
// signal is being handled.
void Say(const char* s) {
  if (::write(gPipe, s, std::char_traits<char>::length(s)) < 0) {
    // the parent reads what arrived
  }
}

int TermsItself(const Args&) {
  AddExitProc([] { Say("chain;"); });
  ::kill(::getpid(), SIGTERM);
  // Gives CheckStop about 5 seconds (500 times 10 ms) to act on the signal, so a missed one fails
  // the test instead of hanging it.
  for (int i = 0; i < 500; ++i) {
    CheckStop();
    ::usleep(10000);
  }
  return 0;
}

int CrashesItself(const Args&) {
  ::raise(SIGABRT);
  return 0;
}

// Returns 0 only when Main drops the program name and keeps "x y" as one argument.
int ShowsItsDriveMap(const Args& a) {
  Say(DriveMapText().c_str());
  return a.size() == 1 && a[0] == "x y" ? 0 : 1;
}

void RestoreHook() { Say("restored;"); }

struct ChildResult {
  int status = 0;
  std::string said;
};

// Runs Main(entry) in a child with `env` set; its output arrives through a pipe
// (its standard error too with stderrToo).
ChildResult RunChild(ProgramMain entry, const char* envName, const char* envValue, bool stderrToo = false) {
  int fds[2];
  ChildResult res;
  // A failed pipe or fork returns status 0, which reads as a normal exit; only the empty text
  // tells them apart.
  if (::pipe(fds) != 0) return res;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return res;
  }
  if (pid == 0) {
    ::close(fds[0]);
    gPipe = fds[1];
    if (stderrToo) ::dup2(fds[1], 2);
    // The deliberate abort must not leave a core file behind.
    struct rlimit noCore {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (envName) ::setenv(envName, envValue, 1);
    SetTerminalRestoreHook(RestoreHook);
    char prog[] = "prog", arg[] = "x y";
    char* argv[] = {prog, arg, nullptr};
    ::_exit(Main(2, argv, entry));
  }
  ::close(fds[1]);
  char buf[512];
  // Reading goes on to end of file, which comes only because the parent closed its own write end
  // above. The child is reaped afterwards, since one blocked on a full pipe would never exit.
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) res.said.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, &res.status, 0);
  return res;
}

TEST(RunnerMain, AStopSignalRunsTheChainAndEndsWith128PlusTheSignal) {
  ChildResult r = RunChild(TermsItself, nullptr, nullptr);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(r.status));
  // The exact match also shows that the terminal hook stayed silent: it speaks on a crash, not on
  // an orderly stop.
  EXPECT_EQ("chain;", r.said);
}

TEST(RunnerMain, ACrashRestoresTheTerminalAndTheSignalTakesItsCourse) {
  ChildResult r = RunChild(CrashesItself, nullptr, nullptr);
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(SIGABRT, WTERMSIG(r.status));
  EXPECT_EQ("restored;", r.said);
}

TEST(RunnerMain, ReadsTheDriveMapAndPassesTheArguments) {
  ChildResult r = RunChild(ShowsItsDriveMap, "QV_DRIVES", "c=/;D=/tmp");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(0, WEXITSTATUS(r.status));
  EXPECT_EQ("C=/;D=/tmp", r.said);
}

// A drive map that cannot be read ends the program before it starts, with
// one line on stderr that names the fault: falling back to the default map
// would open the whole file system to a user who meant to confine it.
TEST(RunnerMain, AMalformedDriveMapEndsTheProgramAtStart) {
  struct Case {
    const char* value;
    const char* fault;
  } cases[] = {
      {"C:/dir", "\"C:/dir\" is not a drive letter, '=' and a directory"},
      {"C=docs", "the directory of drive C, \"docs\", does not start at '/'"},
      {"C=/;c=/tmp", "drive C is given twice"},
      {"1=/", "\"1\" is not a drive letter A to Z"},
      {";;;", "it names no drive"},
      {"nonsense", "\"nonsense\" is not a drive letter, '=' and a directory"},
  };
  for (const Case& c : cases) {
    ChildResult r = RunChild(ShowsItsDriveMap, "QV_DRIVES", c.value, /*stderrToo=*/true);
    ASSERT_TRUE(WIFEXITED(r.status)) << c.value;
    EXPECT_EQ(kBadDriveMapExit, WEXITSTATUS(r.status)) << c.value;
    EXPECT_EQ(std::string("QV_DRIVES: cannot read the drive map \"") + c.value + "\": " + c.fault +
                  "; the program does not start\n",
              r.said)
        << c.value;  // and the program itself never ran
  }
}

}  // namespace
