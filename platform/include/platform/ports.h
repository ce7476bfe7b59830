// The PC's printer and serial ports (BIOS interrupt 17h function 0, print a
// character on LPT1..LPT3; interrupt 14h function 1, send a character on
// COM1..COM3).
//
// Each port writes to a host device or file: settings QV_LPT1..QV_LPT3 and
// QV_COM1..QV_COM3, read once at the first use of a port; the default is the
// file LPT1.PRN ... LPT3.PRN or COM1.PRN ... COM3.PRN in the current
// directory. A relative name counts from the current directory at the time the
// port is first written in a program run. The target is opened for appending
// (created with mode 0666 less the umask when missing) without following a
// symlink, and stays open until the end of the run (or ClosePorts). Bytes are
// written one call per byte, unbuffered, in order. A FIFO that no one reads
// yet is a printer that is not ready: the send waits until a reader comes,
// and a stop request (SIGINT, SIGTERM, SIGHUP) ends the wait as it ends a
// write that waits for room (the program halts; outside a run the send gives
// 21, not ready).
//
// The BIOS services report a printer's status, which the programs do not look
// at; here a byte that cannot reach its target at all (the target cannot be
// opened, or a write fails) is reported: the send returns the DOS error
// number (2, 3, 5 from the open; 101 when the write fails) and the port stays
// closed, so the next send tries to open it again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

enum class PortKind { Parallel, Serial };
constexpr int kPortCount = 3;  // port numbers 0..2 (LPT1..LPT3, COM1..COM3)

// Sends one byte to port number `port` (0..2) of the kind. 0, or a DOS error
// number; a port number outside 0..2 gives 1 (invalid function).
int PortSendByte(PortKind kind, int port, uint8_t byte);

// The host device or file that the port writes to ("LPT1.PRN" by default).
std::string PortTarget(PortKind kind, int port);
// Tests: makes the port write to `hostPath` from its next open on (the port
// is closed now). An empty path puts back the setting or the default.
void SetPortTarget(PortKind kind, int port, std::string_view hostPath);

// Closes every open port. A program run does this at its end.
void ClosePorts();

}  // namespace plat
