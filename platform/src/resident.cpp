// Resident service channel: settings, the runtime directory and its check,
// socket addresses, outcome texts.
#include "platform/resident.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resident_internal.h"

namespace plat {
namespace resident_internal {

// Settles where the resident service and its clients meet, and refuses a directory that others
// could control. Both sides pass through OpenRuntimeDir, which yields a checked descriptor, and
// then SocketAddress, which builds the socket's address from it. The chosen path and the timeouts
// live in one process-wide state.
ResidentState& RS() {
  static ResidentState s;
  return s;
}

int OpenRuntimeDir(bool create, int* fd) {
  std::string dir = RuntimeDir();
  // A relative directory would be another one in every start's current
  // directory, and two services could run side by side.
  if (dir.empty() || dir[0] != '/') return resident::kBadRuntimeDir;
  bool made = false;
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (d < 0 && errno == ENOENT) {
    if (!create) return resident::kNotInstalled;
    if (::mkdir(dir.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return resident::kBadRuntimeDir;
    }
    d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (d < 0) return resident::kBadRuntimeDir;  // a symlink, a file, or not ours to read
  Fd guard(d);
  // A directory just made may have lost bits to the umask: it is ours, so
  // give it its mode; an existing one is taken only as it stands.
  if (made && ::fchmod(d, 0700) != 0) return resident::kBadRuntimeDir;
  if (!RuntimeDirSound(d)) return resident::kBadRuntimeDir;
  *fd = guard.release();
  return resident::kOk;
}

bool RuntimeDirSound(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

bool SocketAddress(int dirFd, const char* name, sockaddr_un* addr, socklen_t* len) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  char path[sizeof addr->sun_path + 1];
  static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
  int n;
  if (haveProc) {
    // Descriptor 7 gives /proc/self/fd/7/qvfile.sock, 27 characters however long the real path is.
    // The address works only while dirFd stays open, so callers hold it through bind or connect.
    n = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, name);
  } else {
    n = std::snprintf(path, sizeof path, "%s/%s", RuntimeDir().c_str(), name);
  }
  // snprintf returns the full length even when it cuts the text, so a name that leaves no room for
  // the final zero byte is refused, not shortened.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path, static_cast<std::size_t>(n) + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(n) + 1);
  return true;
}

void SetSocketTimeouts(int sock, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  // 1500 ms becomes 1 s and 500000 us.
  tv.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace resident_internal

using namespace resident_internal;

void SetRuntimeDir(std::string_view dir) {
  RS().runtimeDir.assign(dir);
  // An empty dir also clears the remembered path, so the next RuntimeDir call reads the
  // environment again.
  RS().dirSet = !dir.empty();
}

std::string RuntimeDir() {
  auto& s = RS();
  if (s.dirSet) return s.runtimeDir;
  // The first answer is kept: later changes to the environment have no effect until SetRuntimeDir
  // clears it.
  if (s.runtimeDir.empty()) {
    if (const char* v = std::getenv("QV_RUNTIME_DIR"); v && *v) {
      s.runtimeDir = v;
    } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
      s.runtimeDir = std::string(x) + "/qvfile";
    } else {
      s.runtimeDir = "/tmp/qvfile-" + std::to_string(::geteuid());
    }
  }
  return s.runtimeDir;
}

// Zero is raised to 1 because a zero socket timeout means waiting without limit.
void SetReceiveTimeout(int ms) { RS().receiveMs = ms < 1 ? 1 : ms; }
void SetReplyTimeout(int ms) { RS().replyMs = ms < 1 ? 1 : ms; }

std::string ResidentErrorText(int outcome) {
  switch (outcome) {
    case resident::kOk:
      return "done";
    case resident::kNotInstalled:
      return "no service is installed in " + RuntimeDir();
    case resident::kBadRuntimeDir:
      if (RuntimeDir().empty() || RuntimeDir()[0] != '/')
        return "the runtime directory \"" + RuntimeDir() + "\" (QV_RUNTIME_DIR) is not an absolute path";
      return "the runtime directory " + RuntimeDir() +
             " is not a directory of this user's own with mode 0700 (and cannot be made)";
    case resident::kNoAnswer:
      return "the service gave no answer";
    case resident::kAlreadyInstalled:
      return "another copy of the service holds " + RuntimeDir() + "/" + kPidName;
    default:
      return "a socket, fork or file call of the service failed";
  }
}

}  // namespace plat
