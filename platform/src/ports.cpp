// Printer and serial ports: each port appends to a host device or file.
#include "platform/ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/runner.h"

namespace plat {

namespace {

struct Port {
  bool known = false;  // target read from the setting or set by a test
  std::string target;  // host path
  int fd = -1;
};

struct PortsState {
  Port ports[2][kPortCount];
  int exitId = -1;  // the exit handler that closes the ports at the end of a run
};

PortsState& S() {
  static PortsState s;
  return s;
}

const char* const kNames[2] = {"LPT", "COM"};
constexpr int kReaderPollMs = 20;  // how often a port without a reader is tried again

Port* PortOf(PortKind kind, int port) {
  if (port < 0 || port >= kPortCount) return nullptr;
  return &S().ports[kind == PortKind::Parallel ? 0 : 1][port];
}

std::string DefaultName(PortKind kind, int port) {
  return std::string(kNames[kind == PortKind::Parallel ? 0 : 1]) + static_cast<char>('1' + port);
}

void Know(Port& p, PortKind kind, int port) {
  if (p.known) return;
  std::string name = DefaultName(kind, port);
  const char* v = std::getenv(("QV_" + name).c_str());
  // Parallel port 0 is named LPT1: a non-empty QV_LPT1 gives the path, otherwise LPT1.PRN in the
  // directory current at the open.
  p.target = (v != nullptr && *v != '\0') ? std::string(v) : name + ".PRN";
  p.known = true;
}

void ClosePort(Port& p) {
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
}

// Opens the target without blocking: a FIFO that no one reads yet (a printer
// that is not ready) is waited for, and the wait, like an open that a signal
// interrupts, gives way to a stop request. Outside a program run, where a stop
// request ends nothing, such a port is reported not ready.
int OpenPort(Port& p) {
  int fd;
  for (;;) {
    fd = ::open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0 || (errno != EINTR && errno != ENXIO)) break;
    const int err = errno;
    struct stat st;
    const bool waitForReader = err == ENXIO && ::lstat(p.target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    if (err == ENXIO && !waitForReader) {
      errno = err;
      break;  // a device that is not there
    }
    CheckStop();
    if (StopRequested()) return doserr::kNotReady;
    if (waitForReader) ::poll(nullptr, 0, kReaderPollMs);
  }
  if (fd < 0) return errno == ELOOP ? doserr::kAccessDenied : DosErrorFromErrno(errno);
  // Once open, the bytes are written as a printer takes them: each write
  // waits for room.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  p.fd = fd;
  PortsState& s = S();
  if (InProgram() && s.exitId < 0)
    s.exitId = AddExitProc([] {
      S().exitId = -1;
      ClosePorts();
    });
  return 0;
}

}  // namespace

int PortSendByte(PortKind kind, int port, uint8_t byte) {
  Port* p = PortOf(kind, port);
  if (p == nullptr) return doserr::kInvalidFunction;
  CheckStop();
  Know(*p, kind, port);
  if (p->fd < 0) {
    int err = OpenPort(*p);
    if (err != 0) return err;
  }
  for (;;) {
    ssize_t n = ::write(p->fd, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) {
      // A signal woke a write that waited for room: a stop request ends it.
      CheckStop();
      if (StopRequested()) return doserr::kNotReady;
      continue;
    }
    ClosePort(*p);
    return doserr::kDiskWrite;
  }
}

std::string PortTarget(PortKind kind, int port) {
  Port* p = PortOf(kind, port);
  if (p == nullptr) return std::string();
  Know(*p, kind, port);
  return p->target;
}

void SetPortTarget(PortKind kind, int port, std::string_view hostPath) {
  Port* p = PortOf(kind, port);
  if (p == nullptr) return;
  ClosePort(*p);
  // An empty path makes the next use read the setting again.
  p->known = !hostPath.empty();
  p->target = std::string(hostPath);
}

void ClosePorts() {
  PortsState& s = S();
  for (auto& kind : s.ports)
    for (Port& p : kind) ClosePort(p);
  if (s.exitId >= 0) {
    RemoveExitProc(s.exitId);
    s.exitId = -1;
  }
}

}  // namespace plat
