// End to end in a real terminal: ezdemo in an 80x25 tmux pane draws the
// contents generator's framed window with its title; the pane shows the box
// glyphs in the window's colours; after the program ends the pane's earlier
// contents are back.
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

#include "ezdemo_path.h"

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs a command (no shell) with a time limit; its stdout is returned.
Result RunCommand(const std::vector<std::string>& argv, int timeoutMs = 10000) {
  Result r;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 2);
    }
    ::unsetenv("TMUX");
    ::setenv("LANG", "C.UTF-8", 1);
    // The pane's shell is the one the tests name, not the account's.
    ::setenv("SHELL", "/bin/sh", 1);
    ::unsetenv("LC_ALL");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {out[0], POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int st = 0;
  if (::waitpid(pid, &st, WNOHANG) != pid) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::waitpid(pid, &st, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

class TmuxPane {
 public:
  TmuxPane() {
    char tmpl[] = "/tmp/qvtmux-XXXXXX";
    if (char* d = ::mkdtemp(tmpl)) dir_ = d;
    sock_ = dir_ + "/sock";
  }
  ~TmuxPane() {
    if (started_) RunCommand({"tmux", "-S", sock_, "kill-server"});
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool Start() {
    Result r = RunCommand({"tmux", "-u", "-f", "/dev/null", "-S", sock_, "new-session", "-d", "-s",     "qv",
                           "-x",   "80", "-y", "25",        "sh", ";",   "set-option",  "-g", "status", "off"});
    started_ = r.status == 0;
    return started_;
  }
  std::string Tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-S", sock_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv).out;
  }
  void Type(const std::string& text) {
    Tmux({"send-keys", "-t", "qv", "-l", text});
    Tmux({"send-keys", "-t", "qv", "Enter"});
  }
  std::string Capture(bool escapes = false) {
    if (escapes) return Tmux({"capture-pane", "-p", "-e", "-t", "qv"});
    return Tmux({"capture-pane", "-p", "-t", "qv"});
  }
  // Polls the pane until pred holds (at most 10 s); returns the last capture.
  template <typename Pred>
  std::string WaitFor(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string c;
    do {
      c = Capture();
      if (pred(c)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return c;
  }

 private:
  std::string dir_, sock_;
  bool started_ = false;
};

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Column (0-based, in characters) of the first (or last) part within a
// UTF-8 line.
int ColumnOf(const std::string& line, const std::string& part, bool last = false) {
  size_t at = last ? line.rfind(part) : line.find(part);
  if (at == std::string::npos) return -1;
  int col = 0;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
  return col;
}

TEST(TerminalTmux, FramedWindowWithTitleAndTheEarlierScreenBack) {
  if (RunCommand({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane;
  ASSERT_TRUE(pane.Start());
  EXPECT_EQ(pane.Tmux({"display-message", "-p", "-t", "qv", "#{pane_width}x#{pane_height}"}), "80x25\n");

  pane.Type("printf 'EARLIER-%s\\n' LINE");
  std::string before =
      pane.WaitFor([](const std::string& c) { return Has(c, "EARLIER-LINE\n#") || Has(c, "EARLIER-LINE\n$"); });
  ASSERT_TRUE(Has(before, "EARLIER-LINE"));

  pane.Type("LANG=C.UTF-8 " + EzDemoPath());
  // The whole frame, drawn to its bottom edge and right border, and the colour
  // window above it: the pane may be caught while the program still draws.
  auto complete = [](const std::string& c) {
    std::vector<std::string> r = Lines(c);
    if (r.size() < 18 || !Has(c, "Hit any key") || !Has(r[2], "אבג")) return false;
    if (ColumnOf(r[11], "╗") != 59 || ColumnOf(r[17], "╝") != 59 || ColumnOf(r[1], "┌") != 3) return false;
    for (size_t i = 12; i <= 16; ++i)
      if (ColumnOf(r[i], "║", true) != 59) return false;
    return true;
  };
  std::string shown = pane.WaitFor(complete);
  std::vector<std::string> rows = Lines(shown);
  ASSERT_GE(rows.size(), 18u) << shown;

  // Row 12: the top edge from column 19 to 60, the title from column 28.
  const std::string& top = rows[11];
  EXPECT_EQ(ColumnOf(top, "╔"), 18) << top;
  EXPECT_EQ(ColumnOf(top, "╡ TABLE OF CONTENTS ╞"), 27) << top;
  EXPECT_EQ(ColumnOf(top, "╗"), 59) << top;
  EXPECT_TRUE(Has(top, "╔════════╡ TABLE OF CONTENTS ╞═══════════╗")) << top;
  for (size_t r = 12; r <= 16; ++r) {
    EXPECT_EQ(ColumnOf(rows[r], "║"), 18) << rows[r];
    EXPECT_EQ(ColumnOf(rows[r], "║", true), 59) << rows[r];
  }
  EXPECT_TRUE(Has(rows[17], "╚════════════════════════════════════════╝")) << rows[17];
  EXPECT_EQ(ColumnOf(rows[17], "╚"), 18);
  EXPECT_EQ(ColumnOf(rows[13], "C:\\DOCS\\CHAP1.QVR"), 19);
  // The colour window's single-line box and its Hebrew letters.
  EXPECT_EQ(ColumnOf(rows[1], "┌"), 3);
  EXPECT_TRUE(Has(rows[2], "אבג")) << rows[2];

  // The border is black on light grey (0 on 7), the text light grey on black.
  std::vector<std::string> esc = Lines(pane.Capture(true));
  ASSERT_GE(esc.size(), 12u);
  std::string topEsc = esc[11];
  size_t corner = topEsc.find("╔");
  ASSERT_NE(corner, std::string::npos);
  std::string lead = topEsc.substr(0, corner);
  EXPECT_TRUE(Has(lead, "30m") || Has(lead, "30;")) << lead;
  EXPECT_TRUE(Has(lead, "47m") || Has(lead, ";47")) << lead;

  // A key ends the program; the pane is as it was, with the command line and
  // a new prompt below.
  std::vector<std::string> b = Lines(before);
  while (!b.empty() && b.back().empty()) b.pop_back();
  ASSERT_FALSE(b.empty());
  pane.Tmux({"send-keys", "-t", "qv", "x"});
  // Polled until the earlier rows are back with the command line under them.
  std::string after = pane.WaitFor([&](const std::string& c) {
    std::vector<std::string> r = Lines(c);
    if (Has(c, "TABLE OF CONTENTS") || Has(c, "Hit any") || r.size() < b.size()) return false;
    for (size_t i = 0; i + 1 < b.size(); ++i)
      if (r[i] != b[i]) return false;
    return Has(r[b.size() - 1], "ezdemo");
  });
  std::vector<std::string> a = Lines(after);
  ASSERT_GE(a.size(), b.size());
  for (size_t i = 0; i + 1 < b.size(); ++i) EXPECT_EQ(a[i], b[i]) << "row " << i + 1;
  EXPECT_EQ(a[b.size() - 1].substr(0, b.back().size()), b.back());
  EXPECT_TRUE(Has(a[b.size() - 1], "ezdemo"));
  for (const std::string& line : a) {
    EXPECT_FALSE(Has(line, "║")) << line;
    EXPECT_FALSE(Has(line, "┌")) << line;
  }

  pane.Type("echo rc=$?");
  // The shell's answer, not the typed command line.
  std::string rc = pane.WaitFor([](const std::string& c) { return Has(c, "\nrc="); });
  EXPECT_TRUE(Has(rc, "rc=0")) << rc;
}

// A program that writes plain text and only polls for keys leaves the
// terminal's screen alone: its text stands below the earlier lines while it
// runs and stays there after it.
TEST(TerminalTmux, PlainTextProgramKeepsTheScreen) {
  if (RunCommand({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane;
  ASSERT_TRUE(pane.Start());
  pane.Type("printf 'EARLIER-%s\\n' LINE");
  ASSERT_TRUE(Has(pane.WaitFor([](const std::string& c) { return Has(c, "EARLIER-LINE"); }), "EARLIER-LINE"));
  pane.Type("LANG=C.UTF-8 " + EzDemoPath() + " plain");
  std::string shown = pane.WaitFor([](const std::string& c) { return Has(c, "PLAIN-TEXT press a key"); });
  EXPECT_TRUE(Has(shown, "EARLIER-LINE")) << shown;
  EXPECT_TRUE(Has(shown, "PLAIN-TEXT press a key")) << shown;
  pane.Tmux({"send-keys", "-t", "qv", "x"});
  std::string after = pane.WaitFor([](const std::string& c) { return Has(c, "PLAIN-DONE"); });
  EXPECT_TRUE(Has(after, "EARLIER-LINE")) << after;
  EXPECT_TRUE(Has(after, "PLAIN-TEXT press a key")) << after;
  EXPECT_TRUE(Has(after, "PLAIN-DONE")) << after;
}

}  // namespace
