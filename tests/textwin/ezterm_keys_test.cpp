// Key decoding of the terminal console through a pseudo-terminal: the escape
// sequences that xterm and tmux send become the PC's key codes.
//
// The program ezdemo runs under the pseudo-terminal in its "keys" mode and
// writes every key code it reads to stderr (a pipe here), one a line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ezdemo_path.h"

namespace {

std::string Demo() { return EzDemoPath(); }

class PtyChild {
 public:
  // stdoutToPipe: the program's stdout is a pipe (read as Output()), its
  // stdin stays the pseudo-terminal.
  PtyChild(const char* term, const char* mode, bool stdoutToPipe = false, const char* videoMode = nullptr) {
    int errPipe[2], outPipe[2] = {-1, -1};
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
    if (stdoutToPipe && ::pipe2(outPipe, O_CLOEXEC) != 0) return;
    struct winsize ws = {25, 80, 0, 0};
    std::string demo = Demo();
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::dup2(errPipe[1], 2);
      if (stdoutToPipe) ::dup2(outPipe[1], 1);
      ::setenv("TERM", term, 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("LC_ALL");
      if (videoMode)
        ::setenv("QV_VIDEO_MODE", videoMode, 1);
      else
        ::unsetenv("QV_VIDEO_MODE");
      ::execl(demo.c_str(), "ezdemo", mode, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(errPipe[1]);
    err_ = errPipe[0];
    if (stdoutToPipe) {
      ::close(outPipe[1]);
      outPipe_ = outPipe[0];
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (err_ >= 0) ::close(err_);
    if (outPipe_ >= 0) ::close(outPipe_);
  }
  bool Ok() const { return pid_ > 0 && master_ >= 0 && err_ >= 0; }

  void Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t w = ::write(master_, bytes.data() + off, bytes.size() - off);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }

  // Reads the terminal output (kept) and stderr until `lines` key lines have
  // come or the time is up; returns the key codes read so far.
  std::vector<int> WaitCodes(size_t lines, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (codes_.size() < lines && std::chrono::steady_clock::now() < deadline) Pump(50);
    return codes_;
  }

  // Waits for the program's "keys" line: its key modes are set.
  bool WaitReady(int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready_ && std::chrono::steady_clock::now() < deadline) Pump(50);
    return ready_;
  }

  // Waits until the terminal output holds text.
  bool WaitOutput(const std::string& text, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Output().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) Pump(50);
    return Output().find(text) != std::string::npos;
  }

  // Waits for the child's end; -1 when it does not end in time.
  int WaitExit(int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      Pump(20);
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        Pump(0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    return -1;
  }

  const std::string& Err() const { return allErr_; }

  // What the program wrote to its stdout (the terminal, or the pipe).
  const std::string& Output() const { return outPipe_ >= 0 ? out_ : ttyOut_; }

 private:
  void Pump(int ms) {
    struct pollfd p[3] = {{master_, POLLIN, 0}, {err_, POLLIN, 0}, {outPipe_, POLLIN, 0}};
    if (::poll(p, outPipe_ >= 0 ? 3 : 2, ms) <= 0) return;
    char buf[4096];
    if (p[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) ttyOut_.append(buf, static_cast<size_t>(n));
    }
    if (outPipe_ >= 0 && (p[2].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(outPipe_, buf, sizeof buf);
      if (n > 0) out_.append(buf, static_cast<size_t>(n));
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::read(err_, buf, sizeof buf);
      if (n > 0) {
        errText_.append(buf, static_cast<size_t>(n));
        allErr_.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = errText_.find('\n')) != std::string::npos) {
          std::string line = errText_.substr(0, nl);
          if (line == "keys")
            ready_ = true;
          else
            codes_.push_back(std::atoi(line.c_str()));
          errText_.erase(0, nl + 1);
        }
      }
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int err_ = -1;
  int outPipe_ = -1;
  bool reaped_ = false;
  std::string out_, ttyOut_, errText_, allErr_;
  std::vector<int> codes_;
  bool ready_ = false;
};

// An SGR sequence that sets a colour other than light grey on black.
const std::regex kColourSgr("\x1b\\[(?:[0-9;]*;)?(3[0-6]|4[1-7]|9[0-7]|10[0-7])[;m]");

struct KeyCase {
  const char* what;
  std::string bytes;
  int code;
};

// clang-format off
const std::vector<KeyCase> kCommon = {
    {"F1", "\033OP", 187},          {"F2", "\033OQ", 188},          {"F3", "\033OR", 189},
    {"F4", "\033OS", 190},          {"F5", "\033[15~", 191},        {"F6", "\033[17~", 192},
    {"F7", "\033[18~", 193},        {"F8", "\033[19~", 194},        {"F9", "\033[20~", 195},
    {"F10", "\033[21~", 196},       {"Up", "\033OA", 200},          {"Down", "\033OB", 208},
    {"Right", "\033OC", 205},       {"Left", "\033OD", 203},        {"PgUp", "\033[5~", 201},
    {"PgDn", "\033[6~", 209},       {"Ins", "\033[2~", 210},        {"Del", "\033[3~", 211},
    {"Up (normal mode)", "\033[A", 200}, {"Left (normal mode)", "\033[D", 203},
    {"lone Esc", "\033", 27},       {"Backspace", "\x7f", 8},       {"Ctrl-H", "\x08", 8},
    {"Enter", "\r", 13},            {"Tab", "\t", 9},               {"Ctrl-S", "\x13", 19},
    {"Ctrl-Q", "\x11", 17},         {"Ctrl-Z", "\x1a", 26},         {"letter", "a", 97},
    {"Hebrew alef", "\xd7\x90", 128}, {"Hebrew tav", "\xd7\xaa", 154},
};
// clang-format on

void RunKeys(const char* term, std::vector<KeyCase> cases) {
  PtyChild child(term, "keys");
  ASSERT_TRUE(child.Ok());
  ASSERT_TRUE(child.WaitReady());
  ASSERT_TRUE(child.WaitOutput("Type keys"));
  cases.insert(cases.end(), kCommon.begin(), kCommon.end());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(term) + ": " + cases[i].what);
    child.Send(cases[i].bytes);
    std::vector<int> codes = child.WaitCodes(i + 1);
    ASSERT_EQ(codes.size(), i + 1) << "no key code came";
    EXPECT_EQ(codes[i], cases[i].code);
  }
  child.Send("q");
  EXPECT_EQ(child.WaitExit(), 0);
  // The alternate screen was entered and left again.
  EXPECT_NE(child.Output().find("\033[?1049h"), std::string::npos);
  EXPECT_NE(child.Output().rfind("\033[?1049l"), std::string::npos);
  // The program's cursor (lines 7 to 15) is a steady underline; the
  // terminal's own shape comes back at the end.
  size_t shape = child.Output().find("\033[4 q");
  EXPECT_NE(shape, std::string::npos);
  size_t back = child.Output().rfind("\033[2 q");
  ASSERT_NE(back, std::string::npos);
  EXPECT_GT(back, shape);
  // The window's border is drawn in its colours (black on light grey).
  EXPECT_TRUE(std::regex_search(child.Output(), kColourSgr));
}

TEST(TerminalKeys, Xterm) {
  RunKeys("xterm", {{"Home", "\033OH", 199},
                    {"End", "\033OF", 207},
                    {"Home (normal mode)", "\033[H", 199},
                    {"End (normal mode)", "\033[F", 207}});
}

TEST(TerminalKeys, Tmux) { RunKeys("tmux-256color", {{"Home", "\033[1~", 199}, {"End", "\033[4~", 207}}); }

TEST(TerminalKeys, CtrlCStopsTheProgramInOrder) {
  PtyChild child("xterm", "keys");
  ASSERT_TRUE(child.Ok());
  ASSERT_TRUE(child.WaitReady());
  ASSERT_TRUE(child.WaitOutput("Type keys"));
  child.Send("a");
  ASSERT_EQ(child.WaitCodes(1).size(), 1u);
  child.Send("\x03");
  EXPECT_EQ(child.WaitExit(), 128 + SIGINT);
  EXPECT_EQ(child.WaitCodes(2, 200).size(), 1u);  // Ctrl-C never reached the program as a key
  size_t enter = child.Output().find("\033[?1049h");
  size_t leave = child.Output().rfind("\033[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_GT(leave, enter);
}

TEST(TerminalKeys, CrashSignalGivesTheTerminalBack) {
  PtyChild child("xterm", "crash");
  ASSERT_TRUE(child.Ok());
  // The signal's own end (a sanitizer build reports it and exits with 1).
  int code = child.WaitExit();
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1);
  size_t enter = child.Output().find("\033[?1049h");
  size_t leave = child.Output().rfind("\033[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_GT(leave, enter);
}

TEST(TerminalKeys, UnrecognizedVideoModeIsStillReadAfterTheScreenIsGone) {
  PtyChild child("xterm", "index", false, "1");
  ASSERT_TRUE(child.Ok());
  EXPECT_EQ(child.WaitExit(), 0);
  size_t leave = child.Output().rfind("\033[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(child.Err(), "Unrecognized Mode\n");
}

TEST(TerminalKeys, MonochromeModeDrawsWithoutColours) {
  PtyChild child("xterm", "keys", false, "7");
  ASSERT_TRUE(child.Ok());
  ASSERT_TRUE(child.WaitReady());
  ASSERT_TRUE(child.WaitOutput("Type keys"));
  child.Send("q");
  EXPECT_EQ(child.WaitExit(), 0);
  // Light grey on black only: no other colour is ever set.
  EXPECT_FALSE(std::regex_search(child.Output(), kColourSgr));
}

TEST(TerminalKeys, StdoutNotATerminalGetsNoEscapes) {
  PtyChild child("xterm", "keys", true);
  ASSERT_TRUE(child.Ok());
  ASSERT_TRUE(child.WaitReady());
  const KeyCase cases[] = {{"Up", "\033OA", 200}, {"F10", "\033[21~", 196}, {"letter", "z", 122}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    child.Send(cases[i].bytes);
    std::vector<int> codes = child.WaitCodes(i + 1);
    ASSERT_EQ(codes.size(), i + 1);
    EXPECT_EQ(codes[i], cases[i].code);
  }
  child.Send("q");
  EXPECT_EQ(child.WaitExit(), 0);
  EXPECT_EQ(child.Output(), "");
}

// stdin and stdout pipes: the bytes of stdin are the keys (0 and a scan code
// for an extended key), nothing is written to stdout, and the end of stdin
// ends the run.
struct PipeRun {
  int exitCode = -1;
  std::string out, err;
};

PipeRun RunWithPipes(const std::string& input) {
  PipeRun r;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return r;
  std::string demo = Demo();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execl(demo.c_str(), "ezdemo", "keys", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ssize_t w = ::write(in[1], input.data(), input.size());
  (void)w;
  ::close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::read(i == 0 ? out[0] : err[0], buf, sizeof buf);
      if (n <= 0)
        (i == 0 ? outOpen : errOpen) = false;
      else
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  int st = 0;
  if (outOpen || errOpen) ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  ::close(out[0]);
  ::close(err[0]);
  return r;
}

TEST(TerminalKeys, KeysFromStdinThatIsNotATerminal) {
  PipeRun r = RunWithPipes(std::string("ab\x00\x48\x1b\x80q", 7));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "keys\n97\n98\n200\n27\n128\n113\n");

  // The end of stdin ends the run instead of waiting.
  r = RunWithPipes("x");
  EXPECT_EQ(r.exitCode, 253);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "keys\n120\n");
}

}  // namespace
