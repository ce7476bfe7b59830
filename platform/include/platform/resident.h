// The resident filing service's channel: what the PC's interrupt 0xF3 and
// the vectors 0xF2 and 0xF4 were.
//
// The service listens on a Unix-domain SOCK_SEQPACKET socket "qvfile.sock" in
// the runtime directory (setting QV_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qvfile,
// else /tmp/qvfile-<uid>). The directory must be a real directory (not a
// symlink) owned by the user with mode 0700; it is made when missing and
// checked at every use, and nothing is served through a directory that fails
// the check. A listening socket there is "the service is installed" (vector
// 0xF2 holding FFFF:FFFF); the pidfile "qvfile.pid" beside it, held under an
// OFD lock for the service's lifetime, holds the resident copy's process id
// (the PSP segment in vector 0xF4).
//
// One call is one connection: the client sends one message, the image of its
// request buffer (kRequestSize bytes) followed by "QV_DRIVES=" and its drive
// map's text (outside the buffer), with a descriptor of its current
// directory (SCM_RIGHTS); the service serves it in that directory and answers
// with the buffer as it left it (kRequestSize bytes). Only a peer of the
// service's own uid is served (SO_PEERCRED); any other peer, a message without
// a directory, or one that does not come within the receive timeout gets no
// answer at all. A longer message is cut at kRequestSize bytes. Requests are
// served one at a time, each to its end; a stop signal (SIGINT, SIGTERM,
// SIGHUP) is taken only between requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The request buffer a client lends for one call.
constexpr std::size_t kRequestSize = 301;

// Outcomes of the calls below.
namespace resident {
constexpr int kOk = 0;
constexpr int kNotInstalled = 1;      // no service listens in the runtime directory
constexpr int kBadRuntimeDir = 2;     // not a directory of the user's own with mode 0700, or cannot be made
constexpr int kNoAnswer = 3;          // the service ended the call without a reply, or it did not come in time
constexpr int kAlreadyInstalled = 4;  // listen: another copy holds the pidfile
constexpr int kSystemError = 5;       // a socket, fork or file call failed
}  // namespace resident

// A short English text for an outcome ("runtime directory ... is not ...").
std::string ResidentErrorText(int outcome);

// ---- Settings (QV_RUNTIME_DIR is read from the environment the first time
// the directory is needed; tests set it here) ----
// "" goes back to the environment's choice.
void SetRuntimeDir(std::string_view dir);
std::string RuntimeDir();
// Service: how long a connected client may take to send its request
// (default 250 ms; clients that wait for it do so side by side, so one that
// sends nothing delays no other). Client: how long a call waits for the reply, which
// includes the time the service needs for the requests before it (default
// 120000 ms). Values below 1 are taken as 1.
void SetReceiveTimeout(int ms);
void SetReplyTimeout(int ms);

// ---- Service side ----
// Works on the buffer in place. `buf` holds kRequestSize bytes: the request
// as received, zero bytes after it; `n` is the number of bytes received. The
// current directory is the client's while it runs.
using RequestHandler = void (*)(uint8_t* buf, std::size_t n);

// Makes or checks the runtime directory, takes the pidfile's lock and writes
// the process id into it, and listens on the socket (a socket left behind by a
// copy that has ended is replaced). kOk, kBadRuntimeDir, kAlreadyInstalled or
// kSystemError; on a failure nothing is left held.
int ResidentListen();
// Serves requests through `handler` until a stop signal arrives; returns the
// signal's number. The three stop signals are caught by the service while it
// runs (and blocked but while it waits for the next client); the handlers in
// force before are put back when it returns. A request during which the
// handler raised Halt or RunError is answered with the buffer as it stood.
int ResidentServe(RequestHandler handler);
// While a request is served: the drive map (DriveMapText) its client sent
// with it; false when it came without one (a client of its own making).
bool ResidentClientDriveMap(std::string* map);
// Removes the socket and gives up the pidfile. Safe to call when not listening.
void ResidentClose();

// Goes resident: forks; the new process leaves the terminal's session, sends
// its standard input and output to /dev/null (standard error too unless it is
// a terminal or a file), listens (ResidentListen), serves
// (ResidentServe), calls `atEnd` (may be null) after a stop signal, closes and
// ends. The starting process waits until the service listens and then ends
// the whole process with `exitCode` at once, without running its exit
// handlers (what it opened stays with the resident copy). It returns only
// when the service could not start: the outcome (kBadRuntimeDir,
// kAlreadyInstalled, kSystemError).
int GoResident(int exitCode, RequestHandler handler, void (*atEnd)());

// ---- Client side ----
// True when a service of the user's own listens in the runtime directory.
bool ResidentInstalled();
// One call: sends the kRequestSize bytes of `buf` with the current directory
// and puts the reply in their place. kOk, kNotInstalled, kBadRuntimeDir or
// kNoAnswer (then `buf` is unchanged).
int ResidentCall(uint8_t* buf);
// The resident copy's process id: the pidfile's, and only when the process
// listening on the socket is that one. kOk or kNotInstalled.
int ResidentPid(long* pid);
// Ends the resident copy: checks it as ResidentPid does, sends it SIGTERM
// (it ends after the request it is serving) and waits up to `waitMs` for its
// pidfile to be given up. kOk, kNotInstalled or kNoAnswer (still running).
int ResidentStop(int waitMs);

}  // namespace plat
