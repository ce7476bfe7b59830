// The command shell: the user's shell as the terminal's foreground job while
// the program waits (see platform/shell.h).
#include "platform/shell.h"

#include <curses.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/runner.h"
#include "screen_backend.h"

extern char** environ;

namespace plat {
namespace {

int (*gHook)() = nullptr;

bool Headless() {
  const detail::ScreenState& s = detail::S();
  if (!s.backend) return true;  // the default console is headless
  static const auto probe = detail::MakeHeadlessBackend({});
  return typeid(*s.backend) == typeid(*probe);
}

bool SetUserId() { return ::getuid() != ::geteuid() || ::getgid() != ::getegid() || ::getauxval(AT_SECURE) != 0; }

bool Executable(const char* path) {
  struct stat st;
  return path && path[0] == '/' && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

// Modes for a shell when no curses screen kept the user's own: a line
// discipline as a terminal normally has it.
void SaneModes(int fd) {
  struct termios t;
  if (::tcgetattr(fd, &t) != 0) return;
  t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 28;
  t.c_cc[VSUSP] = 26;
  ::tcsetattr(fd, TCSANOW, &t);
}

// Makes pgrp the terminal's foreground group (SIGTTOU held off meanwhile,
// since the caller may itself be in the background group by then).
void GiveTerminal(int fd, pid_t pgrp) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  ::tcsetpgrp(fd, pgrp);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

int RunShell(std::string_view notice) {
  const int tty = STDIN_FILENO;
  if (Headless() || ::isatty(tty) != 1 || SetUserId()) return 1;
  // Only the terminal's foreground job may hand the terminal on.
  if (::tcgetpgrp(tty) != ::getpgrp()) return 1;

  const std::string path = CommandShellPath();
  std::string base = path.substr(path.rfind('/') + 1);
  char* argv[] = {base.data(), nullptr};

  FlushScreen();
  struct termios progModes;
  bool haveModes = ::tcgetattr(tty, &progModes) == 0;
  bool curses = stdscr != nullptr && isendwin() == FALSE;
  if (curses)
    endwin();  // the user's modes and the normal screen
  else
    SaneModes(tty);
  std::fflush(stdout);
  std::fflush(stderr);
  if (!notice.empty()) {
    // On the terminal the shell is given, in the user's own modes.
    const int out = ::isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO : tty;
    std::string text(notice);
    text += '\n';
    for (size_t done = 0; done < text.size();) {
      ssize_t w = ::write(out, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
  }

  const long maxFds = ::sysconf(_SC_OPEN_MAX);
  const int openMax = maxFds > 0 && maxFds < 65536 ? static_cast<int>(maxFds) : 65536;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    GiveTerminal(tty, ::getpid());
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
      ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The program's files stay the program's (and its locks with them).
    const int keep = report[1];  // close-on-exec: gone once the shell runs
    bool closed = keep <= 3 || ::close_range(3, static_cast<unsigned>(keep - 1), 0) == 0;
    closed = ::close_range(static_cast<unsigned>(keep < 3 ? 3 : keep + 1), ~0U, 0) == 0 && closed;
    if (!closed)
      for (int fd = 3; fd < openMax; ++fd)
        if (fd != keep) ::close(fd);
    ::execve(path.c_str(), argv, environ);
    int err = errno;
    if (keep >= 0) {
      ssize_t w = ::write(keep, &err, sizeof err);
      (void)w;
    }
    ::_exit(127);
  }

  int result = 0;
  if (pid < 0) {
    result = 8;
  } else {
    ::setpgid(pid, pid);
    GiveTerminal(tty, pid);
    if (report[1] >= 0) ::close(report[1]);
    report[1] = -1;
    bool hungUp = false;
    for (;;) {
      int st = 0;
      pid_t r = ::waitpid(pid, &st, WUNTRACED);
      if (r == pid && WIFSTOPPED(st)) {
        // A stopped shell would leave the program waiting for ever: it is
        // given the terminal again and continued.
        GiveTerminal(tty, pid);
        ::kill(-pid, SIGCONT);
        continue;
      }
      if (r == pid) break;
      if (r < 0 && errno != EINTR) break;
      if (StopRequested() && !hungUp) {
        // The program is asked to end: its shell is hung up first.
        hungUp = true;
        ::kill(-pid, SIGHUP);
        ::kill(-pid, SIGCONT);
      }
    }
    if (report[0] >= 0) {
      int err = 0;
      if (::read(report[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err)) result = 2;
    }
  }
  if (report[0] >= 0) ::close(report[0]);
  if (report[1] >= 0) ::close(report[1]);

  GiveTerminal(tty, ::getpgrp());
  if (haveModes) ::tcsetattr(tty, TCSANOW, &progModes);
  if (curses) {
    // The program's screen comes back whole (curses repaints after endwin).
    refresh();
  }
  FlushScreen();
  return result;
}

}  // namespace

std::string CommandShellPath() {
  // Not taken from the environment when the program runs set-user-id.
  if (const char* sh = ::secure_getenv("SHELL"); sh && Executable(sh)) return sh;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && Executable(pw->pw_shell)) return pw->pw_shell;
  return "/bin/sh";
}

int RunCommandShell(std::string_view notice) { return gHook ? gHook() : RunShell(notice); }

void SetCommandShellHook(int (*hook)()) { gHook = hook; }

}  // namespace plat
