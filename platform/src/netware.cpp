// NetWare workstation services: the station registry under QV_NETWARE,
// physical-record locks as OFD byte-range locks, and the no-op services.
#include "platform/netware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files_internal.h"
#include "platform/runner.h"

namespace plat {
namespace {

constexpr const char* kRegistryName = "STATIONS.REG";
constexpr off_t kClaimBase = 4096;  // connection n is the lock on byte kClaimBase + n
constexpr int kDefaultMaxConnections = 50;
constexpr int kMaxMaxConnections = 1000;

struct Claim {
  int fd = -1;
  int number = 0;
};

// Process-wide: a connection belongs to the process, not to a program run.
struct NetWareState {
  bool dirKnown = false;  // the setting was read or set
  std::string dir;
  int newMax = kDefaultMaxConnections;
  pid_t owner = 0;  // the process that made the claims below
  Claim own;
  std::vector<Claim> extra;
  bool failInfo = false;
  int syncs = -1;       // -1: not read yet
  std::string toldDir;  // the registry directory whose failure was told on stderr
};

// Never destroyed, like the file layer's: a database still open at exit is
// closed by exit handlers that run after this file's statics would be gone.
NetWareState& S() {
  static NetWareState* s = new NetWareState;
  return *s;
}

const std::string& Dir() {
  NetWareState& s = S();
  if (!s.dirKnown) {
    s.dirKnown = true;
    const char* v = std::getenv("QV_NETWARE");
    s.dir = (v != nullptr) ? v : "";
  }
  return s.dir;
}

int LockFd(int fd, short type, off_t start, off_t len, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) < 0) {
    if (errno == EINTR) continue;
    return -1;
  }
  return 0;
}

// Closes the claims of this process. In a forked child the descriptors are
// the parent's too: closing them here gives nothing of the parent's back.
void DropClaims(NetWareState& s) {
  if (s.own.fd >= 0) ::close(s.own.fd);
  s.own = Claim{};
  for (Claim& c : s.extra)
    if (c.fd >= 0) ::close(c.fd);
  s.extra.clear();
}

// A forked child holds its parent's locks through the inherited descriptors;
// it forgets them and claims numbers of its own.
void CheckOwner(NetWareState& s) {
  pid_t me = ::getpid();
  if (s.owner != me) {
    DropClaims(s);
    s.owner = me;
  }
}

// Opens (creating when missing) the registry and reads its maximum; the
// creator writes it under a lock on bytes 0..1 so that racing stations agree.
// Returns the descriptor or -1.
int OpenRegistry(int* maxConnections) {
  const std::string& dir = Dir();
  if (dir.empty()) return -1;
  std::string path = dir + "/" + kRegistryName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    // Without the registry the programs run single-user; the user is told
    // why once for each directory, not left to guess from "NoNet".
    const int why = errno;
    NetWareState& s = S();
    if (s.toldDir != dir) {
      s.toldDir = dir;
      struct stat st;
      std::string reason = ::stat(dir.c_str(), &st) != 0 ? "no such directory"
                           : !S_ISDIR(st.st_mode)        ? "not a directory"
                                                         : std::strerror(why);
      ConErr("QV_NETWARE: cannot use the station registry in \"" + dir + "\": " + reason +
             "; running without NetWare\n");
    }
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || LockFd(fd, F_WRLCK, 0, 2, true) != 0) {
    ::close(fd);
    return -1;
  }
  unsigned char b[2] = {0, 0};
  ssize_t got = ::pread(fd, b, 2, 0);
  int max = 0;
  if (got == 2) {
    max = b[0] | b[1] << 8;
  } else if (got >= 0) {
    max = S().newMax;
    b[0] = static_cast<unsigned char>(max);
    b[1] = static_cast<unsigned char>(max >> 8);
    if (::pwrite(fd, b, 2, 0) != 2) max = 0;
  }
  LockFd(fd, F_UNLCK, 0, 2, false);
  if (max <= 0) {
    ::close(fd);
    return -1;
  }
  *maxConnections = max;
  return fd;
}

// The lowest free connection, held by a descriptor of its own.
Claim ClaimLowest() {
  Claim c;
  int max = 0;
  int fd = OpenRegistry(&max);
  if (fd < 0) return c;
  for (int n = 1; n <= max; ++n) {
    if (LockFd(fd, F_WRLCK, kClaimBase + n, 1, false) == 0) {
      c.fd = fd;
      c.number = n;
      return c;
    }
  }
  ::close(fd);
  return c;
}

int HandleFd(const File& f) { return f.IsOpen() ? f.impl->fd : -1; }

}  // namespace

void SetNetWareDir(std::string_view hostDir) {
  NetWareState& s = S();
  CheckOwner(s);
  DropClaims(s);
  s.dirKnown = true;
  s.dir.assign(hostDir);
}

std::string NetWareDir() { return Dir(); }

void SetNetWareNewMaxConnections(int n) {
  if (n < 1) n = 1;
  if (n > kMaxMaxConnections) n = kMaxMaxConnections;
  S().newMax = n;
}

int NetWareConnection() {
  NetWareState& s = S();
  CheckOwner(s);
  if (s.own.number == 0) s.own = ClaimLowest();
  return s.own.number;
}

bool NetWareServerInfo(int* maxConnections) {
  NetWareState& s = S();
  if (s.failInfo) return false;
  int max = 0;
  int fd = OpenRegistry(&max);
  if (fd < 0) return false;
  ::close(fd);  // a descriptor without locks: closing it frees no claim
  *maxConnections = max;
  return true;
}

void NetWareSetErrorMode(int) {}

int NetWareLockRecord(File& f, uint32_t offset, uint32_t length) {
  int fd = HandleFd(f);
  if (fd < 0 || f.impl->access == Access::Read) return 0xFF;
  if (length == 0) return 0;
  return LockFd(fd, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length), false) == 0 ? 0 : 0xFF;
}

int NetWareClearRecord(File& f, uint32_t offset, uint32_t length) {
  int fd = HandleFd(f);
  if (fd < 0) return 0xFF;
  if (length == 0) return 0;
  return LockFd(fd, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length), false) == 0 ? 0 : 0xFF;
}

bool NetWareSetShareable(std::string_view dosName, int) { return FileExists(dosName); }

bool OrderingSyncs() {
  NetWareState& s = S();
  if (s.syncs < 0) {
    const char* v = std::getenv("QV_FSYNC");
    s.syncs = (v != nullptr && std::strcmp(v, "0") == 0) ? 0 : 1;
  }
  return s.syncs != 0;
}

void SetOrderingSyncs(bool on) { S().syncs = on ? 1 : 0; }

int NetWareClaimConnection() {
  NetWareState& s = S();
  CheckOwner(s);
  Claim c = ClaimLowest();
  if (c.number != 0) s.extra.push_back(c);
  return c.number;
}

void NetWareReleaseConnections() {
  NetWareState& s = S();
  CheckOwner(s);
  DropClaims(s);
}

void NetWareFailServerInfo(bool on) { S().failInfo = on; }

}  // namespace plat
