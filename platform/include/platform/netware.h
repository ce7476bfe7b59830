// NetWare workstation services on Linux: the connection number, the file
// server's information, physical-record locks, the error mode and the
// shareable attribute, plus the ordering syncs of files that stations share.
//
// Station registry. Setting QV_NETWARE names a host directory that every
// station reaches (unset or empty: no NetWare, so every call below answers as
// DOS did on a machine without the NetWare shell). The directory holds one
// file, "STATIONS.REG":
//
//   offset  width  field
//   0       2      the file server's maximum number of connections (little-
//                  endian), written by the station that creates the file; every
//                  later station reads it, so all agree on the count
//   4096+n  1      connection n (1..maximum) is taken while a station holds an
//                  OFD write lock on this byte (the byte need not exist)
//
// Each process is a station of its own: its first call of `NetWareConnection`
// claims the lowest free number and holds the lock for the rest of the
// process's life (a forked child claims a number of its own). A station that
// ends, however it ends, frees its number.
//
// Physical-record locks are non-blocking OFD byte-range write locks on the
// handle's file: they conflict between processes and between two handles of one
// process (each open is a station's handle), and a lock survives the close of
// any other handle of the same file. Closing the handle that took a lock gives
// it back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace plat {

// ---- Settings (QV_NETWARE is read once, at first use; tests set it here) ----
// The registry directory (a host path); "" means no NetWare. Changing it gives
// up every connection this process holds.
void SetNetWareDir(std::string_view hostDir);
std::string NetWareDir();
// The maximum number of connections written into a registry this process
// creates (1..1000; default 50). An existing registry keeps its own.
void SetNetWareNewMaxConnections(int n);

// ---- Workstation services ----
// Get connection number (interrupt 21h AH=DCh): this station's number, 1..the
// registry's maximum; 0 without NetWare, when the registry cannot be opened,
// or when every number is taken (a later call tries again).
int NetWareConnection();
// Get file server information (AH=E3h, sub-function 11h): the maximum number
// of connections. False when the server does not answer (no NetWare, or the
// registry cannot be read); *maxConnections is then unchanged.
bool NetWareServerInfo(int* maxConnections);
// Set error mode (AH=DDh): nothing to set here; errors always come back to
// the caller as return values.
void NetWareSetErrorMode(int mode);
// Log and lock physical record (AH=BCh, AL=1, no time-out): 0 when the range
// is locked for this handle, 0xFF when another handle (in any process) holds a
// lock that overlaps it, or the handle is not open for writing. A length of 0
// locks nothing and succeeds. Locking a range this handle holds already
// succeeds.
int NetWareLockRecord(File& f, uint32_t offset, uint32_t length);
// Clear physical record (AH=BEh): gives the handle's lock on the range back;
// 0, or 0xFF for a handle that is not open.
int NetWareClearRecord(File& f, uint32_t offset, uint32_t length);
// Set the shareable attribute (AX=4301h with the shareable bit): the host's
// files are shareable as they stand, so this only checks that the file exists
// (true) or not (false).
bool NetWareSetShareable(std::string_view dosName, int attribute);

// ---- Ordering syncs (setting QV_FSYNC, default on; "0" turns them off) ----
// The shared-file engine syncs its files at fixed points of every change so
// that a power loss leaves either the old state or a file block marked damaged.
// Benchmarks turn the syncs off; nothing else changes.
bool OrderingSyncs();
void SetOrderingSyncs(bool on);

// ---- Test hooks ----
// Claims one more connection for a second station inside this process (the
// lowest free number); 0 when none is free. Released by
// NetWareReleaseConnections or the end of the process.
int NetWareClaimConnection();
// Gives up every connection this process holds (its own number is claimed
// again at the next NetWareConnection).
void NetWareReleaseConnections();
// While on, NetWareServerInfo gets no answer.
void NetWareFailServerInfo(bool on);

}  // namespace plat
