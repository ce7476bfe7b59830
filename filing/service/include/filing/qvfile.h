// QVfile, the resident filing service: its start, the request entry (what
// interrupt 0xF3 called), the dispatcher and the client side of its second
// start.
//
// Command line: no argument: network operation; any argument: single-user.
// Start: writes CR "QVfile v2.13"; when a copy is already resident it adds
// "  ( ", that copy's answer to the network query and " )" and ends with 0.
// Otherwise it starts the filing database (with the network, else
// single-user, then "  < NoNet >"), goes resident and the starting process
// ends with exit code 1 once the service listens. When neither start works,
// or the service cannot listen, it writes "installation failed!" and ends
// with kInstallFailed (2), so that a script tells it from a copy already
// resident (0) and from a service that went resident (1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "docformat/pstring.h"
#include "platform/runner.h"

namespace qvfile {

constexpr int kInstallFailed = 2;  // exit code of a start that could not go resident

struct ServiceState {
  uint8_t Busy = 0;                // a request is being served
  bool Resident = false;           // gone resident: no more screen output
  bool NetworkWanted = true;       // network operation asked for
  void (*Dispatcher)() = nullptr;  // HandleRequest
};
ServiceState& SV();

// Module starts in the program's order (engine, date format, case table,
// request state, filing state) and the network choice.
void ServiceStart(bool networkWanted);
// The entry a request comes in by: the buffer lent for it, served through
// the Dispatcher unless a request is being served already (then the buffer
// stays as it was).
void RequestEntry(uint8_t* buf, std::size_t n);
// The dispatcher: reads the request and runs its command.
void HandleRequest();
// A copy of the service is resident and answers.
bool IsInstalled();
// Asks the resident copy for its network type ("Novell" or "NoNet"); false
// when it gave no answer.
bool QueryNetworkType(PStr& reply);

}  // namespace qvfile

// The program's entry.
int QvfileMain(const plat::Args& args);
