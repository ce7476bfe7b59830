// The launcher as a process: Ctrl-Z with keys from a pipe (no shell: standard
// input is no terminal), its message after the screen is given back, and in a
// real terminal (tmux) the command shell that takes the terminal and gives it
// back to the launcher's screen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string LauncherPath() {
  if (const char* bin = std::getenv("QV_BIN"); bin && *bin) return std::string(bin) + "/launcher";
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "bin" / "launcher").string();
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs argv (no shell) in dir with `input` on its standard input, within a
// time limit; its output and errors are returned.
Result RunCommand(const std::vector<std::string>& argv, const std::string& input = {}, const std::string& dir = {},
                  const std::vector<std::string>& env = {}, int timeoutMs = 10000) {
  Result r;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::unsetenv("TMUX");
    // The shell that tmux runs the pane's command with, and that the
    // programs start, is the one the tests name, whatever the account's
    // login shell is.
    ::setenv("SHELL", "/bin/sh", 1);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!input.empty()) {
    ssize_t w = ::write(in[1], input.data(), input.size());
    (void)w;
  }
  ::close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    char buf[4096];
    if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0)
        outOpen = false;
      else
        r.out.append(buf, static_cast<size_t>(n));
    }
    if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(err[0], buf, sizeof buf);
      if (n <= 0)
        errOpen = false;
      else
        r.err.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int st = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (::waitpid(pid, &st, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char t[] = "/tmp/qvlterm-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(LauncherProcess, CtrlZWithoutATerminalStartsNoShell) {
  TempDir d;
  // Ctrl-Z, then Esc leaves the key-file menu. Were a shell started, it would
  // read the rest of the input and the menu would never see the Esc.
  Result r = RunCommand({LauncherPath(), "4", "LEX", "1", "", ""}, "\x1a\x1b", d.path.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(d.path / "$$$xf1.dat"), "\r\n\r\n");
  EXPECT_EQ(ReadBytes(d.path / "$$$xf1.bat"), " \r\n");
  EXPECT_EQ(r.out, "");  // stdout is no terminal: nothing is drawn on it
}

TEST(LauncherProcess, RefusalIsSaidAfterTheScreen) {
  TempDir d;
  Result r = RunCommand({LauncherPath(), "3", "", "", "C:\\DOCS", ""}, "", d.path.string());
  EXPECT_EQ(r.status, 0);
  // The terminal console writes such lines once the screen is given back
  // (on stdout when it is no terminal, else on stderr).
  EXPECT_TRUE(Has(r.out + r.err, "Output name missing")) << r.out << r.err;
  EXPECT_EQ(ReadBytes(d.path / "$$$xf1.bat"), " \r\n");
}

class TmuxPane {
 public:
  explicit TmuxPane(const fs::path& dir) : sock_((dir / "sock").string()) {}
  ~TmuxPane() {
    if (started_) RunCommand({"tmux", "-S", sock_, "kill-server"});
  }
  bool Start(const std::string& command) {
    Result r = RunCommand({"tmux", "-u", "-f", "/dev/null", "-S",    sock_, "new-session", "-d", "-s",     "qv",
                           "-x",   "80", "-y", "25",        command, ";",   "set-option",  "-g", "status", "off"});
    started_ = r.status == 0;
    return started_;
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"tmux", "-S", sock_, "send-keys", "-t", "qv"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    RunCommand(argv);
  }
  void Type(const std::string& text) {
    Keys({"-l", text});
    Keys({"Enter"});
  }
  std::string Capture() { return RunCommand({"tmux", "-S", sock_, "capture-pane", "-p", "-t", "qv"}).out; }
  template <typename Pred>
  std::string WaitFor(Pred pred, int seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string c;
    do {
      c = Capture();
      if (pred(c)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return c;
  }

 private:
  std::string sock_;
  bool started_ = false;
};

// The key-file menu drawn whole, down to its bottom edge.
bool MenuComplete(const std::string& c) {
  return Has(c, "Key file:") && Has(c, "Edit key file") && Has(c, "\u255AESC") && Has(c, "\u255D\n");
}

TEST(LauncherTmux, CtrlZRunsTheShellAndTheScreenComesBack) {
  if (RunCommand({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir d;
  TmuxPane pane(d.path);
  // A home of its own: the shell starts without the user's start-up files.
  // The shell is named (SHELL) and the prompt set, so that nothing depends on
  // the account's login shell.
  std::string cmd = "cd '" + d.path.string() + "' && HOME='" + d.path.string() +
                    "' ENV= PS1='qv$ ' SHELL=/bin/sh LANG=C.UTF-8 '" + LauncherPath() +
                    "' 4 LEX 1 '' ''; echo LAUNCHER-ENDED-$?; sleep 60";
  ASSERT_TRUE(pane.Start(cmd));
  std::string menu = pane.WaitFor(MenuComplete);
  ASSERT_TRUE(Has(menu, "Edit key file")) << menu;

  // Ctrl-Z: the launcher's screen goes, the shell takes the terminal under
  // the line that says which shell it is.
  pane.Keys({"C-z"});
  std::string gone = pane.WaitFor([](const std::string& c) { return !Has(c, "Key file:") && Has(c, "\nqv$"); });
  ASSERT_FALSE(Has(gone, "Key file:")) << gone;
  EXPECT_TRUE(Has(gone, "YOU ARE IN  /bin/sh\nqv$")) << gone;
  pane.Type("echo IN-SHELL-$((40+2)) $$ $PPID");
  std::string shell = pane.WaitFor([](const std::string& c) { return Has(c, "IN-SHELL-42 "); });
  ASSERT_TRUE(Has(shell, "IN-SHELL-42 ")) << shell;
  EXPECT_TRUE(Has(shell, "YOU ARE IN  /bin/sh")) << shell;

  // The shell ends: the menu is back as it was and takes keys again.
  pane.Type("exit");
  std::string back = pane.WaitFor([&](const std::string& c) { return c == menu; });
  EXPECT_EQ(back, menu);
  EXPECT_FALSE(Has(back, "IN-SHELL-42")) << back;
  pane.Keys({"Escape"});
  std::string ended = pane.WaitFor([](const std::string& c) { return Has(c, "LAUNCHER-ENDED-"); });
  EXPECT_TRUE(Has(ended, "LAUNCHER-ENDED-0")) << ended;
  EXPECT_EQ(ReadBytes(d.path / "$$$xf1.dat"), "\r\n\r\n");
}

// $SHELL is what starts, whatever the account's login shell is (nologin
// too), and the line above it names it.
TEST(LauncherTmux, CtrlZNamesTheShellItStarts) {
  if (RunCommand({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir d;
  TmuxPane pane(d.path);
  // A shell of the test's own: a script that says it runs and ends.
  fs::path fake = d.path / "fakesh";
  { std::ofstream(fake) << "#!/bin/sh\necho FAKE-SHELL-RAN\nread line\n"; }
  fs::permissions(fake, fs::perms::owner_all);
  std::string cmd = "cd '" + d.path.string() + "' && HOME='" + d.path.string() + "' SHELL='" + fake.string() +
                    "' LANG=C.UTF-8 '" + LauncherPath() + "' 4 LEX 1 '' ''; echo LAUNCHER-ENDED-$?; sleep 60";
  ASSERT_TRUE(pane.Start(cmd));
  std::string menu = pane.WaitFor(MenuComplete);
  ASSERT_TRUE(Has(menu, "Edit key file")) << menu;
  pane.Keys({"C-z"});
  std::string shell = pane.WaitFor([](const std::string& c) { return Has(c, "FAKE-SHELL-RAN"); });
  EXPECT_TRUE(Has(shell, "YOU ARE IN  " + fake.string() + "\nFAKE-SHELL-RAN")) << shell;
  pane.Keys({"Enter"});
  std::string back = pane.WaitFor([&](const std::string& c) { return c == menu; });
  EXPECT_EQ(back, menu);
  pane.Keys({"Escape"});
  std::string ended = pane.WaitFor([](const std::string& c) { return Has(c, "LAUNCHER-ENDED-"); });
  EXPECT_TRUE(Has(ended, "LAUNCHER-ENDED-0")) << ended;
}

}  // namespace
