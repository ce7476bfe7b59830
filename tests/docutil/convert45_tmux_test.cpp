// convert45 in a real terminal (an 80x25 tmux pane): its texts come line by
// line below what the terminal showed before, with no full-screen window, and
// stay there when it ends.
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

namespace {

// Runs a command (no shell) within 10 s; its standard output.
std::string RunCmd(const std::vector<std::string>& argv, int* status = nullptr) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 2);
    ::unsetenv("TMUX");
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("SHELL", "/bin/sh", 1);  // the pane's shell, whatever the login shell is
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {out[0], POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int st = 0;
  if (::waitpid(pid, &st, WNOHANG) != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return text;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(Convert45Tmux, LinesBelowTheEarlierScreenThatStay) {
  int st = -1;
  RunCmd({"tmux", "-V"}, &st);
  if (st != 0) GTEST_SKIP() << "tmux is not installed";
  qvtest::ScratchDir dir("convert45_tmux");
  ASSERT_FALSE(dir.path().empty());
  qvtest::WriteBytes(dir / "old.prh", "x");
  const std::string sock = dir / "sock";
  const char* bin = std::getenv("QV_BIN");
  const std::string prog = std::string(bin && *bin ? bin : "bin") + "/convert45";
  RunCmd({"tmux", "-u", "-f", "/dev/null", "-S", sock, "new-session", "-d", "-s",     "qv",
          "-x",   "80", "-y", "25",        "sh", ";",  "set-option",  "-g", "status", "off"},
         &st);
  ASSERT_EQ(st, 0);
  auto capture = [&] { return RunCmd({"tmux", "-S", sock, "capture-pane", "-p", "-t", "qv"}); };
  // Polls the pane until pred holds or 10 s have passed.
  auto waitFor = [&](auto pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string c;
    do {
      c = capture();
      if (pred(c)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return c;
  };
  auto type = [&](const std::string& text) {
    RunCmd({"tmux", "-S", sock, "send-keys", "-t", "qv", "-l", text});
    RunCmd({"tmux", "-S", sock, "send-keys", "-t", "qv", "Enter"});
  };

  type("cd '" + dir.path() + "' && printf 'EARLIER-%s\\n' LINE");
  waitFor([](const std::string& c) { return Has(c, "EARLIER-LINE"); });
  type("'" + prog + "'; echo CONVERT-ENDED-$?");
  std::string prompt = waitFor([](const std::string& c) { return Has(c, "Now press Enter"); });
  // No full-screen window: the earlier line is still there above the banner.
  EXPECT_TRUE(Has(prompt, "EARLIER-LINE")) << prompt;
  EXPECT_LT(prompt.find("EARLIER-LINE"), prompt.find("File Conversion Program")) << prompt;
  RunCmd({"tmux", "-S", sock, "send-keys", "-t", "qv", "Enter"});
  // The line the shell writes after the program (the typed command holds
  // the same words).
  std::string done = waitFor([](const std::string& c) { return Has(c, "\nCONVERT-ENDED-"); });
  EXPECT_TRUE(Has(done, "CONVERT-ENDED-0")) << done;
  EXPECT_TRUE(Has(done, "EARLIER-LINE")) << done;
  EXPECT_TRUE(Has(done, "File Conversion Program")) << done;
  EXPECT_TRUE(Has(done, "FILE : old.prh           ---- DELETED   ----\n---- NO FILES CONVERTED ----\n")) << done;
  RunCmd({"tmux", "-S", sock, "kill-server"});
}

}  // namespace
