// Helpers for tests of the resident service channel: a service in a forked
// child, bounded waits for processes, a raw client socket.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/resident.h"

namespace residenttest {

// Waits up to ms for the child to end; its wait status, or -1 (then it is
// killed and reaped, so no process is left behind).
inline int WaitExit(pid_t pid, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) return st;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Orphaned grandchildren (a service that went resident) become our children,
// so a test can reap them and see that none is left.
inline void BecomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Forks a child that listens in the current runtime directory and serves
// with `handler`; returns once it listens (0 when it could not). The child
// ends with 0 after SIGTERM.
inline pid_t StartServiceChild(plat::RequestHandler handler) {
  int ready[2];
  if (::pipe(ready) != 0) return 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    int r = plat::ResidentListen();
    char c = static_cast<char>(r);
    if (::write(ready[1], &c, 1) != 1) ::_exit(90);
    if (r != plat::resident::kOk) ::_exit(80 + r);
    int sig = plat::ResidentServe(handler);
    plat::ResidentClose();
    ::_exit(sig == SIGTERM ? 0 : 70);
  }
  ::close(ready[1]);
  char c = 99;
  pollfd p{ready[0], POLLIN, 0};
  bool ok = ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 0;
  ::close(ready[0]);
  if (!ok) {
    WaitExit(pid, 2000);
    return 0;
  }
  return pid;
}

// Ends a service child with SIGTERM; its wait status (-1: it had to be killed).
inline int StopServiceChild(pid_t pid) {
  if (pid <= 0) return -1;
  ::kill(pid, SIGTERM);
  return WaitExit(pid, 5000);
}

// A raw client connected to <dir>/qvfile.sock; -1 when refused.
inline int RawConnect(const std::string& dir) {
  int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = dir + "/qvfile.sock";
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Sends bytes, with the current directory passed when passDir.
inline bool RawSend(int s, const void* data, std::size_t n, bool passDir) {
  iovec iov{const_cast<void*>(data), n};
  msghdr m{};
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  int cwd = -1;
  if (passDir) {
    cwd = ::open(".", O_RDONLY | O_DIRECTORY);
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&m);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(cm), &cwd, sizeof cwd);
  }
  ssize_t w = ::sendmsg(s, &m, MSG_NOSIGNAL);
  if (cwd >= 0) ::close(cwd);
  return w == static_cast<ssize_t>(n);
}

// Waits up to ms for a reply: its length, 0 when the service ended the call
// without one, -1 when nothing came in time.
inline int RawReceive(int s, void* buf, std::size_t n, int ms) {
  // A signal (a fuzzer's timer, say) may cut the wait short: it goes on to
  // the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{s, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (r == 1) break;
    if (r < 0 && errno == EINTR && left.count() > 0) continue;
    return -1;
  }
  ssize_t r = ::recv(s, buf, n, 0);
  return r < 0 ? 0 : static_cast<int>(r);
}

}  // namespace residenttest
