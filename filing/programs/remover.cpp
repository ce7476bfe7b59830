// fileoff: removes the resident filing service.
#include <string>

#include "filing/remover.h"
#include "platform/resident.h"
#include "platform/runner.h"

namespace remover {

namespace {
int gStopWaitMs = kDefaultStopWaitMs;
}  // namespace

void SetStopWait(int ms) { gStopWaitMs = ms < 0 ? 0 : ms; }
int StopWait() { return gStopWaitMs; }

// The service is stopped only once the process behind its socket has been
// found to be the one its pidfile names (so no other process is signalled),
// and it counts as removed only once it has given its pidfile up. The
// message lines end with CR LF: the CR the old shell's own line end followed,
// so that the next prompt does not cover them.
void RemoveResident(std::string_view name) {
  std::string n(name);
  if (!plat::ResidentInstalled()) {
    plat::ConOut(n + " is not installed!\n");
    return;
  }
  int outcome = plat::ResidentStop(gStopWaitMs);
  if (outcome == plat::resident::kOk) {
    plat::ConOut(n + " has been removed\r\n");
  } else if (outcome == plat::resident::kNotInstalled && !plat::ResidentInstalled()) {
    // It ended on its own between the two looks.
    plat::ConOut(n + " is not installed!\n");
  } else {
    // Still running: it did not end in time, or the process behind the
    // socket is not the one the pidfile names.
    plat::ConOut(n + " could not be removed\r\n");
  }
}

// The remover itself shows no date, so of the filing programs' module starts
// it needs none.
int RemoverMain(const plat::Args&) {
  RemoveResident(kServiceName);
  return 0;
}

}  // namespace remover
