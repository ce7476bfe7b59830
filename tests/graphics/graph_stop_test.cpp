// Stop requests (SIGINT, SIGTERM, SIGHUP) in the graphics programs: a
// printer port that no one reads never holds a program beyond them, and an
// interrupted QVBM leaves no work file of its own and never loses the print
// file it was replacing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "graphics/qvbm.h"
#include "platform/ports.h"
#include "qvbm_test_util.h"
#include "qvtg_test_util.h"

using namespace std::chrono_literals;
using gtest_util::Esc;
using gtest_util::ReadBytes;
using gtest_util::ScratchDir;
using gtest_util::WriteBytes;
using qvbm_test::Outcome;
using qvbm_test::RunQvbm;

namespace {

using Clock = std::chrono::steady_clock;

std::size_t FilesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

// Raises the stop flag, as a signal would, `after` from now, until joined.
struct StopLater {
  explicit StopLater(std::chrono::microseconds after)
      : t([after] {
          std::this_thread::sleep_for(after);
          plat::SetStopRequested(true);
        }) {}
  ~StopLater() {
    t.join();
    plat::SetStopRequested(false);
  }
  std::thread t;
};

int SendOneByte(const plat::Args&) { return plat::PortSendByte(plat::PortKind::Parallel, 0, 'x') == 0 ? 0 : 1; }

TEST(PortStop, AnOpenThatWaitsForAReaderGivesWayToAStop) {
  ScratchDir dir;
  const std::string fifo = dir / "lpt1.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  plat::SetPortTarget(plat::PortKind::Parallel, 0, fifo);
  const auto start = Clock::now();
  int code;
  {
    StopLater stop(200ms);
    code = plat::RunProgram(SendOneByte, {});
  }
  EXPECT_EQ(code, 128 + SIGINT);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(PortStop, TheByteGoesOutOnceAReaderComes) {
  ScratchDir dir;
  const std::string fifo = dir / "lpt1.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  plat::SetPortTarget(plat::PortKind::Parallel, 0, fifo);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(100ms);
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char c;
    while (fd >= 0 && ::read(fd, &c, 1) == 1) got += c;
    if (fd >= 0) ::close(fd);
  });
  int code = plat::RunProgram(SendOneByte, {});
  reader.join();  // the run's end closed the port: the reader sees its end
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, "x");
}

// A program of the build, run with stdin and stdout as pipes and `env` added.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string text;
};

Child Start(const std::string& exe, const plat::Args& args, const std::string& env) {
  Child c;
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return c;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    if (!env.empty()) ::putenv(const_cast<char*>(env.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

// Reads the child's output until it holds `text` or the deadline passes.
bool WaitForText(Child& c, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (c.text.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    struct pollfd p = {c.out, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n <= 0) return false;
    c.text.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The exit code once the child ends, or -1 (and it is killed) when it has
// not ended by the deadline.
int WaitForEnd(Child& c, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int st = 0;
  while (::waitpid(c.pid, &st, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &st, 0);
      st = -1;
      break;
    }
    ::poll(nullptr, 0, 20);
  }
  ::close(c.in);
  ::close(c.out);
  return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Bin(const char* program) {
  const char* bin = std::getenv("QV_BIN");
  return bin == nullptr ? std::string() : std::string(bin) + "/" + program;
}

TEST(PortStop, QvtgOnAPrinterThatNeverOpensEndsOnEveryStopSignal) {
  const std::string exe = Bin("QVTG");
  if (exe.empty()) GTEST_SKIP() << "QV_BIN is not set";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchDir dir;
    const std::string fifo = dir / "printer.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    qvtg_test::WriteDocument(dir, "DOC.QVS", "text");
    Child c = Start(exe, {"DOC.QVS", "H", "P", "LPT1", "1"}, "QV_LPT1=" + fifo);
    ASSERT_GT(c.pid, 0);
    // The banner comes just before the printer is set up.
    ASSERT_TRUE(WaitForText(c, "press 'ESC' to stop", 20s)) << c.text;
    ::poll(nullptr, 0, 100);  // most likely in the open by now; sooner is as good
    ::kill(c.pid, sig);
    EXPECT_EQ(WaitForEnd(c, 10s), 128 + sig) << sig;
  }
}

// ---- An interrupted QVBM ----

TEST(QvbmStop, ASignalAtTheQuestionsLeavesNoWorkFiles) {
  const std::string exe = Bin("QVBM");
  if (exe.empty()) GTEST_SKIP() << "QV_BIN is not set";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchDir dir;
    WriteBytes(dir / "g.pic", std::string(17, '\x01'));
    Child c = Start(exe, {"g.pic", "H", "1"}, "");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(WaitForText(c, "enter graph resolution -->", 20s)) << c.text;
    ::kill(c.pid, sig);
    EXPECT_EQ(WaitForEnd(c, 10s), 128 + sig) << sig;
    EXPECT_EQ(FilesIn(dir.path()), 1u) << sig;  // g.btm and g.txt are gone
  }
}

// A TIFF large enough that its conversion takes a while and many blocks of
// the file layer: 4000 x 8000 dots, uncompressed, 32 strips.
constexpr int kLargeRows = 8000;
std::string LargeTiff() {
  using namespace qvbm_test;
  std::vector<std::string> strips;
  for (int s = 0; s < kLargeRows / 250; ++s) strips.push_back(std::string(500 * 250, static_cast<char>(0x5A + s)));
  return BuildTiff(false, ImageEntries(4000, kLargeRows, 1, 1, 0, 250), strips);
}

// Stops at many moments of the run: a stopped run leaves only what it found
// (or, when the stop came once the work was done, the finished bitmap).
TEST(QvbmStop, AStoppedTiffConversionLeavesNoPartialBitmap) {
  ScratchDir dir;
  WriteBytes(dir / "big.tif", LargeTiff());
  const auto t0 = std::chrono::steady_clock::now();
  Outcome whole = RunQvbm({"big.tif"});
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(whole.code, 0);
  const std::string finished = ReadBytes(dir / "big.btm");
  ASSERT_EQ(finished.size(), 8u + 500 * kLargeRows);
  // The stops are spread over the time a whole run takes on this machine, so
  // some land inside the conversion however fast it is.
  const int step = std::max<int>(5, static_cast<int>(took.count() / 40));
  int stopped = 0;
  for (int us = 0; us < 48 * step; us += step) {
    std::filesystem::remove(dir / "big.btm");
    Outcome r;
    {
      StopLater stop{std::chrono::microseconds(us)};
      r = RunQvbm({"big.tif"});
    }
    if (r.code == 128 + SIGINT) {
      ++stopped;
      if (gtest_util::Exists(dir / "big.btm")) {
        EXPECT_TRUE(ReadBytes(dir / "big.btm") == finished) << us;
      }
    } else {
      EXPECT_EQ(r.code, 0) << us;
      EXPECT_TRUE(ReadBytes(dir / "big.btm") == finished) << us;
    }
    EXPECT_LE(FilesIn(dir.path()), 2u) << us;
  }
  EXPECT_GT(stopped, 0);
}

TEST(QvbmStop, APrintFileBeingReplacedIsNeverLost) {
  ScratchDir dir;
  std::string capture;
  for (int i = 0; i < 40000; ++i) capture += Esc("E*p+2YE*b4W") + "\x1b\x1b\x1b\x1b" + Esc("E*p300X");
  WriteBytes(dir / "cap.prn", capture);
  ASSERT_EQ(RunQvbm({"cap.prn"}).code, 0);
  const std::string converted = ReadBytes(dir / "cap.prn");
  int stopped = 0;
  for (int us = 0; us < 20000; us += 400) {
    WriteBytes(dir / "cap.prn", capture);
    Outcome r;
    {
      StopLater stop{std::chrono::microseconds(us)};
      r = RunQvbm({"cap.prn"});
    }
    const std::string now = ReadBytes(dir / "cap.prn");
    if (r.code == 128 + SIGINT) {
      ++stopped;
      EXPECT_TRUE(now == capture || now == converted) << us;
    } else {
      EXPECT_EQ(r.code, 0) << us;
      EXPECT_TRUE(now == converted) << us;
    }
    EXPECT_EQ(FilesIn(dir.path()), 1u) << us;  // no work file, nothing set aside
  }
  EXPECT_GT(stopped, 0);
}

}  // namespace
