// The full-screen document programs as processes without a terminal:
// standard input that gives no key says so and ends with a non-zero code,
// docstat's totals come once, and qvview's scratch file "temp.asc" goes with
// every end of the run (the end of its keys, Esc, SIGINT, SIGTERM, SIGHUP).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qvtest.h"

namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) {
  const char* bin = std::getenv("QV_BIN");
  return std::string(bin && *bin ? bin : "bin") + "/" + name;
}

struct Proc {
  pid_t pid = -1;
  int keys = -1;  // writing end of its standard input (-1: /dev/null)
};

// Starts a program in the current directory with its output and errors in
// out.txt and err.txt there; standard input a pipe, or /dev/null.
Proc Start(const std::vector<std::string>& argv, bool pipeInput) {
  Proc p;
  int in[2] = {-1, -1};
  if (pipeInput && ::pipe2(in, O_CLOEXEC) != 0) return p;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = pipeInput ? in[0] : ::open("/dev/null", O_RDONLY);
    int o = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setenv("QV_DELAY_SCALE", "0", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pipeInput) ::close(in[0]);
  p.pid = pid;
  p.keys = pipeInput ? in[1] : -1;
  return p;
}

// Its exit status (128 + signal when killed), or -1 after 10 s.
int Wait(Proc& p) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int st = 0;
  while (::waitpid(p.pid, &st, WNOHANG) != p.pid) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(p.pid, SIGKILL);
      ::waitpid(p.pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (p.keys >= 0) ::close(p.keys);
  p.keys = -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Polls until the file is there (at most 10 s).
bool AppearsWithin(const fs::path& f) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(f)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

struct Dir : qvtest::ScratchDir {
  Dir() : qvtest::ScratchDir("docutil_proc") {
    fs::copy_file(qvtest::SourcePath("examples/book1.qvr"), "book1.qvr");
    qvtest::WriteBytes("one.lst", "book1.qvr\r\n");
  }
};

TEST(NoTerminal, DocstatSaysItNeedsOneAndShowsTheTotalsOnce) {
  Dir d;
  ASSERT_FALSE(d.path().empty());
  Proc p = Start({Bin("docstat"), "one.lst", "x", ""}, false);
  int rc = Wait(p);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1);
  std::string out = qvtest::ReadBytes("out.txt"), err = qvtest::ReadBytes("err.txt");
  EXPECT_EQ(Count(out + err, "Number of Lines = "), 1u) << out << err;
  EXPECT_EQ(Count(out + err, "Number of Chars = "), 1u) << out << err;
  EXPECT_EQ(Count(err, "needs a terminal"), 1u) << err;
  // The reason is the last line on stderr, after the totals.
  EXPECT_GT(err.find("needs a terminal"), err.find("Number of Chars"));
}

TEST(NoTerminal, KeysFromAPipeAreNoCause) {
  Dir d;
  Proc p = Start({Bin("docstat"), "one.lst", "x", ""}, true);
  ASSERT_EQ(::write(p.keys, "\x1b", 1), 1);
  ::close(p.keys);
  p.keys = -1;
  EXPECT_EQ(Wait(p), 0);
  std::string err = qvtest::ReadBytes("err.txt");
  EXPECT_EQ(Count(err, "Number of Lines = "), 1u) << err;
  EXPECT_EQ(Count(err, "needs a terminal"), 0u) << err;
}

TEST(NoTerminal, QvviewSaysItNeedsOneAndLeavesNoScratchFile) {
  Dir d;
  Proc p = Start({Bin("qvview"), "book1.qvr"}, false);
  int rc = Wait(p);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1);
  EXPECT_EQ(Count(qvtest::ReadBytes("err.txt"), "qvview: needs a terminal"), 1u) << qvtest::ReadBytes("err.txt");
  EXPECT_FALSE(fs::exists("temp.asc"));
}

TEST(QvviewScratchFile, GoesWithEveryEndOfTheRun) {
  struct Case {
    const char* what;
    int signal;        // 0: no signal
    const char* keys;  // written, then the input is closed
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, nullptr}, {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr}, {"end of the keys", 0, "\0P\0P"},  // two Down keys, then the input ends
      {"Esc", 0, "\x1b"},
  };
  for (const Case& c : cases) {
    Dir d;
    Proc p = Start({Bin("qvview"), "book1.qvr"}, true);
    ASSERT_TRUE(AppearsWithin("temp.asc")) << c.what;
    if (c.signal) {
      ::kill(p.pid, c.signal);
    } else {
      std::string k = std::string(c.keys, c.keys[0] == 0 ? 4 : 1);
      ASSERT_EQ(::write(p.keys, k.data(), k.size()), static_cast<ssize_t>(k.size())) << c.what;
      ::close(p.keys);
      p.keys = -1;
    }
    int rc = Wait(p);
    EXPECT_NE(rc, -1) << c.what;
    if (c.signal) {
      EXPECT_EQ(rc, 128 + c.signal) << c.what;
    }
    EXPECT_FALSE(fs::exists("temp.asc")) << c.what << " " << qvtest::ReadBytes("err.txt");
  }
}

}  // namespace
