// Resident service, client side: the installed test (vector 0xF2), one call
// (interrupt 0xF3), the resident copy's process id (vector 0xF4) and its end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/resident.h"
#include "platform/runner.h"
#include "resident_internal.h"

namespace plat {
using namespace resident_internal;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects to the service of the checked runtime directory; the peer must be
// of the user's own uid. kOk with *out set, kNotInstalled, kBadRuntimeDir or
// kNoAnswer (the service's queue stayed full).
int Connect(int* out, ucred* peer) {
  int d = -1;
  int r = OpenRuntimeDir(false, &d);
  if (r != resident::kOk) return r;
  Fd dir(d);
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!SocketAddress(d, kSocketName, &addr, &len)) return resident::kBadRuntimeDir;
  Fd sock(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) return resident::kNotInstalled;
  SetSocketTimeouts(sock.fd, RS().replyMs);  // bounds a connect to a full queue
  int c;
  do {
    c = ::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), len);
  } while (c != 0 && errno == EINTR);
  if (c != 0) return (errno == EAGAIN || errno == ETIMEDOUT) ? resident::kNoAnswer : resident::kNotInstalled;
  ucred cred{};
  socklen_t credLen = sizeof cred;
  if (::getsockopt(sock.fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != ::geteuid()) {
    return resident::kNotInstalled;
  }
  if (peer) *peer = cred;
  *out = sock.release();
  return resident::kOk;
}

// The pid in a pidfile that a live copy holds locked; 0 when none.
long LockedPid() {
  int d = -1;
  if (OpenRuntimeDir(false, &d) != resident::kOk) return 0;
  Fd dir(d);
  Fd f(::openat(d, kPidName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (f.fd < 0) return 0;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (::fcntl(f.fd, F_OFD_GETLK, &lk) != 0 || lk.l_type == F_UNLCK) return 0;
  char text[32] = {};
  ssize_t n = ::pread(f.fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  return (end != text && pid > 0) ? pid : 0;
}

}  // namespace

bool ResidentInstalled() {
  int s = -1;
  if (Connect(&s, nullptr) != resident::kOk) return false;
  ::close(s);  // the service sees the end at once and waits for the next
  return true;
}

int ResidentCall(uint8_t* buf) {
  Fd cwd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cwd.fd < 0) return resident::kNoAnswer;

  // The drive map goes with the request, outside the buffer: the service
  // resolves the client's names only under the same map.
  std::string map = std::string(kDriveMapMark) + DriveMapText();
  if (map.size() > std::strlen(kDriveMapMark) + kMaxDriveMapText) return resident::kNoAnswer;
  iovec iov[2] = {{buf, kRequestSize}, {map.data(), map.size()}};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  std::memset(control, 0, sizeof control);
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cm), &cwd.fd, sizeof(int));
  // The service drops a connection whose request has not come within its
  // receive timeout; a caller held up that long between its connect and its
  // send (a loaded machine) finds the connection closed. Nothing was
  // delivered then, so the request goes again on a new connection.
  Fd sock;
  ssize_t w = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int s = -1;
    if (int r = Connect(&s, nullptr); r != resident::kOk) return r;
    if (sock.fd >= 0) ::close(sock.fd);
    sock.fd = s;
    do {
      w = ::sendmsg(sock.fd, &msg, MSG_NOSIGNAL);
    } while (w < 0 && errno == EINTR);
    if (w >= 0 || (errno != EPIPE && errno != ECONNRESET && errno != ENOTCONN)) break;
  }
  if (w != static_cast<ssize_t>(kRequestSize + map.size())) return resident::kNoAnswer;

  uint8_t reply[kRequestSize];
  auto deadline = Clock::now() + std::chrono::milliseconds(RS().replyMs);
  for (;;) {
    int left = MsLeft(deadline);
    if (left == 0) return resident::kNoAnswer;
    pollfd p{sock.fd, POLLIN, 0};
    int pr = ::poll(&p, 1, left);
    if (pr < 0 && errno == EINTR) {
      CheckStop();  // a stop request of the calling program ends the wait
      continue;
    }
    if (pr <= 0) return resident::kNoAnswer;
    ssize_t n = ::recv(sock.fd, reply, sizeof reply, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != static_cast<ssize_t>(kRequestSize)) return resident::kNoAnswer;
    std::memcpy(buf, reply, kRequestSize);
    return resident::kOk;
  }
}

int ResidentPid(long* pid) {
  long p = LockedPid();
  if (p == 0) return resident::kNotInstalled;
  int s = -1;
  ucred peer{};
  if (Connect(&s, &peer) != resident::kOk) return resident::kNotInstalled;
  ::close(s);
  if (static_cast<long>(peer.pid) != p) return resident::kNotInstalled;
  *pid = p;
  return resident::kOk;
}

namespace {

// The process has ended: gone, or a zombie that its parent has not yet
// collected (it holds nothing any more).
bool ProcessEnded(long pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  char text[256] = {};
  ssize_t n = ::read(f.fd, text, sizeof text - 1);
  if (n <= 0) return false;
  const char* close = std::strrchr(text, ')');  // the state follows the name in parentheses
  return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

}  // namespace

int ResidentStop(int waitMs) {
  long pid = 0;
  if (ResidentPid(&pid) != resident::kOk) return resident::kNotInstalled;
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return resident::kNotInstalled;
  auto deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  for (;;) {
    // Removed once the process itself has ended, not merely let its pidfile go.
    if (LockedPid() != pid && ProcessEnded(pid)) return resident::kOk;
    if (MsLeft(deadline) == 0) return resident::kNoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace plat
