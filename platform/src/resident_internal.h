// Shared pieces of the resident service channel (resident*.cpp only).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace plat::resident_internal {

constexpr const char* kSocketName = "qvfile.sock";
constexpr const char* kPidName = "qvfile.pid";
// The client's drive map rides behind the request buffer in the same
// message: this marker, then the map's text (DriveMapText).
constexpr const char* kDriveMapMark = "QV_DRIVES=";
constexpr std::size_t kMaxDriveMapText = 2048;

struct ResidentState {
  std::string runtimeDir;  // chosen directory ("" until first needed)
  bool dirSet = false;     // set through SetRuntimeDir
  int receiveMs = 250;     // the client library sends at once
  int replyMs = 120000;
  // Service side, while listening.
  int dirFd = -1;     // the checked runtime directory
  int pidFd = -1;     // the pidfile, under its OFD lock
  int listenFd = -1;  // the listening socket
  int homeFd = -1;    // the service's own current directory
  // The request being served: the drive map its client sent, if any.
  bool clientMapSent = false;
  std::string clientMap;
};
ResidentState& RS();

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Opens the runtime directory and checks it: a directory, not a symlink,
// owned by the effective uid, mode exactly 0700. create: a missing directory
// is made (its parent must exist). resident::kOk with *fd set, kNotInstalled
// (missing and not created) or kBadRuntimeDir.
int OpenRuntimeDir(bool create, int* fd);
// The check of an open runtime directory: a directory owned by the effective
// uid with mode exactly 0700.
bool RuntimeDirSound(int fd);

// The address of `name` inside the directory open as dirFd: through
// /proc/self/fd when it is there (no second lookup of the directory's path),
// else the path itself. False when the name does not fit an address.
bool SocketAddress(int dirFd, const char* name, sockaddr_un* addr, socklen_t* len);

// Milliseconds as a timeval for SO_RCVTIMEO / SO_SNDTIMEO.
void SetSocketTimeouts(int sock, int ms);

}  // namespace plat::resident_internal
