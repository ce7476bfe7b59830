// Printer and serial ports: each port appends to a host device or file.
#include "platform/ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/runner.h"

namespace plat {

namespace {

// Sends single bytes to host files or devices that take the place of parallel and serial ports.
// The first send settles the port's path, opens it for appending and keeps the descriptor in one
// process-wide table. Later sends reuse it until a failed write, a new target or ClosePorts closes
// it. An open during a program run also registers one exit handler for the whole table.
struct Port {
  bool known = false;     // target read from the setting or set by a test
  std::string target;     // host path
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

int OpenPort(Port& p) {
  int fd;
  do {
    fd = ::open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ELOOP ? doserr::kAccessDenied : DosErrorFromErrno(errno);
  p.fd = fd;
  PortsState& s = S();
  // Outside a run AddExitProc returns an id but keeps no handler; storing that id would stop a
  // later run from registering one.
  if (InProgram() && s.exitId < 0) s.exitId = AddExitProc([] {
    // The runner has already taken this entry off its chain, so ClosePorts must not find an id to
    // remove.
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
    if (n < 0 && errno == EINTR) continue;
    // With the descriptor dropped, the next send opens the target afresh.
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
