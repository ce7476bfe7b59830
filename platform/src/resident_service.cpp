// Resident service side: listening (the vectors set), the serve loop (the
// interrupt entry), going resident (terminate and stay resident).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/resident.h"
#include "resident_internal.h"

namespace plat {
using namespace resident_internal;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxPassedFds = 4;
constexpr std::size_t kMaxWaiting = 64;  // connections whose request has not come

volatile sig_atomic_t gServeStop = 0;
void OnServeStop(int sig) { gServeStop = sig; }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Takes the pidfile's lock and writes the process id. A pidfile held by a
// running copy gives kAlreadyInstalled.
int TakePidfile(int dirFd, int* out) {
  int f = ::openat(dirFd, kPidName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (f < 0) return resident::kSystemError;
  Fd guard(f);
  struct stat st {};
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) return resident::kSystemError;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (::fcntl(f, F_OFD_SETLK, &lk) != 0) {
    return (errno == EAGAIN || errno == EACCES) ? resident::kAlreadyInstalled : resident::kSystemError;
  }
  std::string text = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(f, 0) != 0 || ::pwrite(f, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return resident::kSystemError;
  }
  *out = guard.release();
  return resident::kOk;
}

bool PeerIsOwn(int c) {
  ucred cred{};
  socklen_t credLen = sizeof cred;
  return ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0 && cred.uid == ::geteuid();
}

// Serves one connected client whose request has come: its uid, its request with its directory,
// the handler in that directory, the answer. Anything wrong: no answer.
void ServeOne(int c, RequestHandler handler) {
  auto& s = RS();
  // The runtime directory is checked again for every call: once it is no
  // longer the user's own with mode 0700, nothing is served through it.
  if (s.dirFd < 0 || !RuntimeDirSound(s.dirFd)) return;
  if (!PeerIsOwn(c)) return;
  SetSocketTimeouts(c, s.receiveMs);

  uint8_t buf[kRequestSize];
  std::memset(buf, 0, sizeof buf);
  // Behind the buffer: the client's drive map (or the tail of a longer
  // message, which is dropped).
  char tail[32 + kMaxDriveMapText];
  iovec iov[2] = {{buf, sizeof buf}, {tail, sizeof tail}};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(c, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);

  // Every descriptor passed is ours to close; the first is the directory.
  int dirFd = -1;
  if (n >= 0) {
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
      if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
      std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
        if (dirFd < 0) {
          dirFd = fd;
        } else {
          ::close(fd);
        }
      }
    }
  }
  Fd dir(dirFd);
  if (n <= 0 || dirFd < 0) return;
  struct stat st {};
  if (::fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::size_t got = std::min(static_cast<std::size_t>(n), kRequestSize);
  s.clientMapSent = false;
  s.clientMap.clear();
  const std::size_t mark = std::strlen(kDriveMapMark);
  if (static_cast<std::size_t>(n) >= kRequestSize + mark && !(msg.msg_flags & MSG_TRUNC) &&
      std::memcmp(tail, kDriveMapMark, mark) == 0) {
    s.clientMapSent = true;
    s.clientMap.assign(tail + mark, static_cast<std::size_t>(n) - kRequestSize - mark);
  }
  if (::fchdir(dirFd) != 0) return;
  try {
    handler(buf, got);
  } catch (...) {
    // Halt or RunError inside a request ends that request, not the service.
  }
  s.clientMapSent = false;
  if (s.homeFd >= 0 && ::fchdir(s.homeFd) != 0) {
    // the service's own directory is gone: it stays where it is
  }
  ssize_t w;
  do {
    w = ::send(c, buf, sizeof buf, MSG_NOSIGNAL);
  } while (w < 0 && errno == EINTR);
}

}  // namespace

bool ResidentClientDriveMap(std::string* map) {
  auto& s = RS();
  if (!s.clientMapSent) return false;
  if (map) *map = s.clientMap;
  return true;
}

int ResidentListen() {
  auto& s = RS();
  if (s.listenFd >= 0) return resident::kOk;
  int d = -1;
  int r = OpenRuntimeDir(true, &d);
  if (r != resident::kOk) return r == resident::kNotInstalled ? resident::kBadRuntimeDir : r;
  Fd dir(d);
  int pidFd = -1;
  r = TakePidfile(d, &pidFd);
  if (r != resident::kOk) return r;
  Fd pid(pidFd);

  sockaddr_un addr{};
  socklen_t len = 0;
  if (!SocketAddress(d, kSocketName, &addr, &len)) return resident::kBadRuntimeDir;
  // A socket still there belongs to a copy that has ended: the pidfile's lock
  // is ours. Anything else of that name is left alone and refused.
  struct stat st {};
  if (::fstatat(d, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(st.st_mode) || ::unlinkat(d, kSocketName, 0) != 0) return resident::kSystemError;
  }
  Fd sock(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.fd < 0) return resident::kSystemError;
  if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) return resident::kSystemError;
  if (::listen(sock.fd, 16) != 0) {
    ::unlinkat(d, kSocketName, 0);
    return resident::kSystemError;
  }
  Fd home(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  s.homeFd = home.release();
  s.listenFd = sock.release();
  s.pidFd = pid.release();
  s.dirFd = dir.release();
  return resident::kOk;
}

void ResidentClose() {
  auto& s = RS();
  if (s.listenFd >= 0) {
    CloseFd(s.listenFd);
    if (s.dirFd >= 0) ::unlinkat(s.dirFd, kSocketName, 0);
  }
  // The pidfile goes while its lock is still held: no later copy's file of
  // that name can be the one removed.
  if (s.pidFd >= 0 && s.dirFd >= 0) ::unlinkat(s.dirFd, kPidName, 0);
  CloseFd(s.pidFd);  // the lock goes with the last descriptor
  CloseFd(s.dirFd);
  CloseFd(s.homeFd);
}

int ResidentServe(RequestHandler handler) {
  auto& s = RS();
  if (s.listenFd < 0 || handler == nullptr) return 0;
  sigset_t stopSet;
  sigemptyset(&stopSet);
  for (int sig : kStopSignals) sigaddset(&stopSet, sig);
  sigset_t oldMask;
  ::sigprocmask(SIG_BLOCK, &stopSet, &oldMask);
  struct sigaction sa {};
  sa.sa_handler = OnServeStop;
  sa.sa_mask = stopSet;
  struct sigaction old[3];
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &sa, &old[i]);
  // The stop signals get through only while the service waits for a client.
  sigset_t waitMask = oldMask;
  for (int sig : kStopSignals) sigdelset(&waitMask, sig);

  // Connections accepted whose request has not come yet. Each waits on its
  // own deadline beside the others, so idle clients never add up: a request
  // that has come is served at once, and a client that sends nothing within
  // the receive timeout is dropped.
  struct Waiting {
    int fd;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Waiting> waiting;
  auto drop = [&](std::size_t i) {
    ::close(waiting[i].fd);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
  };
  std::vector<pollfd> fds;
  gServeStop = 0;
  while (gServeStop == 0) {
    fds.assign(1, pollfd{s.listenFd, POLLIN, 0});
    for (const Waiting& w : waiting) fds.push_back(pollfd{w.fd, POLLIN, 0});
    timespec wait{};
    timespec* timeout = nullptr;
    if (!waiting.empty()) {
      auto first = waiting.front().deadline;
      for (const Waiting& w : waiting) first = std::min(first, w.deadline);
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(first - std::chrono::steady_clock::now());
      if (left.count() < 0) left = std::chrono::nanoseconds(0);
      wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
      timeout = &wait;
    }
    int r = ::ppoll(fds.data(), fds.size(), timeout, &waitMask);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // One request that has come, the oldest first; the others wait for the
    // next round, so new connections are taken in between.
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const std::size_t at = i - 1;
      if (fds[i].revents & POLLIN) ServeOne(waiting[at].fd, handler);
      drop(at);  // served, or hung up without a request
      break;
    }
    if (fds[0].revents & POLLIN) {
      for (;;) {
        int c = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;  // the listening socket does not block: the queue is empty
        if (!PeerIsOwn(c)) {
          ::close(c);
          continue;
        }
        if (waiting.size() >= kMaxWaiting) drop(0);  // the one that has waited longest
        waiting.push_back(Waiting{c, std::chrono::steady_clock::now() + std::chrono::milliseconds(s.receiveMs)});
      }
    }
    // The receive timeout is for a request that has not come: one that came
    // while another request was being served waits for its turn, however
    // long that took.
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = waiting.size(); i-- > 0;) {
      if (waiting[i].deadline > now) continue;
      pollfd p{waiting[i].fd, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) continue;
      drop(i);
    }
  }
  for (const Waiting& w : waiting) ::close(w.fd);
  int sig = gServeStop;
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &old[i], nullptr);
  ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  return sig;
}

int GoResident(int exitCode, RequestHandler handler, void (*atEnd)()) {
  // A directory that fails its check is told before anything is forked.
  int d = -1;
  int r = OpenRuntimeDir(true, &d);
  if (r != resident::kOk) return resident::kBadRuntimeDir;
  ::close(d);

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return resident::kSystemError;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return resident::kSystemError;
  }
  if (pid == 0) {
    // The resident copy.
    ::close(ready[0]);
    ::setsid();
    int outcome = ResidentListen();
    // Standard error stays where it was when that is a terminal or a file,
    // so that what the service cannot put in its log is still seen; a pipe
    // goes to /dev/null like the other two, or its reader would wait for
    // the service to end.
    struct stat errSt {};
    const bool keepErr = ::fstat(2, &errSt) == 0 && (S_ISCHR(errSt.st_mode) || S_ISREG(errSt.st_mode));
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      if (!keepErr) ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    uint8_t word = static_cast<uint8_t>(outcome);
    ssize_t w;
    do {
      w = ::write(ready[1], &word, 1);
    } while (w < 0 && errno == EINTR);
    ::close(ready[1]);
    if (outcome == resident::kOk) {
      // Stop signals stay blocked outside the wait for a client, so a second
      // one cannot cut the end routine short.
      sigset_t stopSet;
      sigemptyset(&stopSet);
      for (int s : kStopSignals) sigaddset(&stopSet, s);
      ::sigprocmask(SIG_BLOCK, &stopSet, nullptr);
      int sig = ResidentServe(handler);
      if (atEnd) {
        try {
          atEnd();
        } catch (...) {
        }
      }
      ResidentClose();
      CloseAllProgramFiles();
      ::_exit(sig ? 128 + sig : 0);
    }
    ::_exit(0);
  }

  // The starting process: wait for the word that the service listens.
  ::close(ready[1]);
  uint8_t word = resident::kSystemError;
  bool got = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{ready[0], POLLIN, 0};
    int pr = ::poll(&p, 1, left);
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) break;
    ssize_t n = ::read(ready[0], &word, 1);
    if (n < 0 && errno == EINTR) continue;
    got = n == 1;
    break;
  }
  ::close(ready[0]);
  if (got && word == resident::kOk) ::_exit(exitCode & 0xFF);
  if (!got) ::kill(pid, SIGKILL);
  int st;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return got ? word : resident::kSystemError;
}

}  // namespace plat
