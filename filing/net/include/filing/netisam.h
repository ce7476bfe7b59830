// The sharing layer of the keyed-file engine: the public operations that the
// filing database calls. Several workstations (each a process, or an engine
// object of its own) use one file block at once; they share it through
// physical-record locks on its dialog file and per-station change areas in it.
// A single-user machine gets the same operations with locks that always hold.
//
// Dialog file (.DIA) while shared (little-endian):
//
//   offset     width  field
//   0          1      lock byte: 0 when created; the target of the change lock
//   1          2      consistency word: 2000 when the file block is consistent
//   3 + s x A  A      station area of station s, s = 0..StationCount; area 0
//                     belongs to no station
//
// A = (KeyCount + 1) div 8 + 1 (1 byte for 0..6 keys, 2 for 7..10). The
// station-area region is the (StationCount + 1) x A bytes from offset 3. A
// file shorter than 3 bytes, whose word is not 2000, or too short for the
// region, is inconsistent and is recovered by the undo-log replay followed by
// a full broadcast. An area holds a change set: bit 0 the data header changed,
// bit k (1..KeyCount) index k changed, bit KeyCount + 1 the block was modified
// (a set without it is neither applied nor cleared).
//
// Locks: a writer holds byte 0 and the whole region (`LockFileBlock` ..
// `UnlockFileBlock`); a reader holds only its own area for the length of one
// read operation. Byte 0 is always taken before the region and given back
// when the region cannot be had, so no station waits while holding byte 0.
//
// A change session is crash-safe: its first change writes the in-use byte 1
// and syncs the data file before anything else is written; the unlock writes
// the pages and headers, syncs index and data, tells the other stations, and
// only then writes the in-use byte 0. A station that meets the in-use byte 1
// that it did not set itself (another station died in mid-change) fails with
// 10010 instead of going on over a half-written tree; so does every lock of a
// block on which a write failed inside a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docformat/pstring.h"
#include "filing/isam.h"

namespace isam {

namespace err {
constexpr int16_t kNetSelect = 10310;       // StartNetIsam: the NetWare primitives cannot be selected
constexpr int16_t kNetExit = 10315;         // ExitNetIsam: leaving the network failed
constexpr int16_t kMakeClose = 10320;       // MakeNetFileBlock: the new block could not be closed (erased)
constexpr int16_t kCloseLocked = 10321;     // CloseNetFileBlock of a write-locked block
constexpr int16_t kChangeLock = 10330;      // LockFileBlock: the change lock cannot be taken
constexpr int16_t kReleaseLock = 10340;     // the change lock could not be given back
constexpr int16_t kReadUnlock = 10341;      // a read could not unlock this station's area
constexpr int16_t kOpenUnlock = 10342;      // open: dialog byte 0 could not be unlocked
constexpr int16_t kDialog = 10355;          // open: dialog file cannot be made, opened, locked or read
constexpr int16_t kNetMemory = 10356;       // open: no memory for the network state
constexpr int16_t kShareable = 10357;       // open: a new file could not be made shareable
constexpr int16_t kGetRecLocked = 10363;    // a locked range met inside GetNetRec
constexpr int16_t kFindLocked = 10364;      //   ... FindNetKey
constexpr int16_t kSearchLocked = 10365;    //   ... SearchNetKey
constexpr int16_t kAddRecLocked = 10369;    //   ... AddNetRec
constexpr int16_t kDeleteRecLocked = 10370;  //   ... DeleteNetRec
constexpr int16_t kAddKeyLocked = 10371;    //   ... AddNetKey
constexpr int16_t kDeleteKeyLocked = 10372;  //   ... DeleteNetKey
constexpr int16_t kNextLocked = 10373;      //   ... NextNetKey
constexpr int16_t kAddRecUnlocked = 10376;  // AddNetRec without LockFileBlock
constexpr int16_t kDeleteRecUnlocked = 10377;
constexpr int16_t kAddKeyUnlocked = 10378;
constexpr int16_t kDeleteKeyUnlocked = 10379;
}  // namespace err

constexpr uint16_t kConsistentWord = 2000;
constexpr int kMaxStations = 50;
constexpr uint8_t kNetTypeNone = 0;
constexpr uint8_t kNetTypeNovell = 1;

// One per open file block of this layer (the block's `Net`), taken from the
// heap arena at open.
struct NetState {
  bool WriteLocked = false;   // LockFileBlock holds the change lock
  bool ReadLocked = false;    // a caller holds its own area across operations (never set)
  bool ReReadAll = false;     // applying a change set failed: the next take-in applies a full set
  bool BroadcastAll = false;  // the next unlock broadcasts a full set (never set)
  bool Armed = false;         // this session's in-use byte 1 is written and synced
  int32_t RegionLength = 0;   // (StationCount + 1) x A at open
  int16_t AreaSize = 0;       // A at open
  void* ArenaBlock = nullptr;  // the heap-arena block the state lies in
};

// A change set: bit b in byte b div 8, mask 1 shl (b mod 8).
struct ChangeSet {
  unsigned char bits[32] = {};
  bool Has(int b) const { return (bits[b / 8] >> (b % 8) & 1) != 0; }
  void Add(int b) { bits[b / 8] = static_cast<unsigned char>(bits[b / 8] | 1 << (b % 8)); }
};

// ---- Engine start, mode and end ----
// Module start: the engine's start, single-user primitives, StationNumber -1,
// NetType Novell, and NetExitProc chained into the program's exit handlers.
void NetIsamInit(Isam& e);
// network true: the NetWare primitives (this station's connection number and
// the server's connection count; 10310 when no connection 1..50 is to be had);
// false: the single-user primitives. SingleUser becomes (not network). NetType
// is never changed, so a later StartNetIsam(true) selects NetWare again.
bool StartNetIsam(Isam& e, bool network);
// Leaves the network; single-user operation afterwards. 10315 on failure.
bool ExitNetIsam(Isam& e);
// Program end: closes every open file block (the first error is reported).
void NetExitProc(Isam& e);

// ---- File blocks ----
// Opens an existing block (name: "data" or "data;index", at most 128
// characters), creating its dialog file when missing and recovering an
// inconsistent one. fb is set only on success.
bool OpenNetFileBlock(Isam& e, FileBlock*& fb, std::string_view name);
// Makes a new, empty block and opens it. keys: a table of 10 entries, the
// first keyCount read. 10320 (files erased) when the new block cannot be closed.
bool MakeNetFileBlock(Isam& e, FileBlock*& fb, std::string_view name, int32_t recordLength, int keyCount,
                      const KeySpec* keys);
// 10080 when fb is not open, 10321 while it is write-locked (it stays open).
bool CloseNetFileBlock(Isam& e, FileBlock*& fb);
// Deletes the data, index and dialog files of the name.
bool EraseFileBlock(Isam& e, std::string_view name);

// ---- The change lock ----
// Takes byte 0 and the region, checks the in-use byte and takes in the other
// stations' changes. 10330 when the lock is held elsewhere (retry); 10010 when
// another station left the block half-changed or a write of this block failed
// inside a change. A failed lock holds no lock afterwards.
bool LockFileBlock(Isam& e, FileBlock* fb);
// Writes the changes back in crash-safe order, tells the other stations and
// gives the lock back. A failure before the lock is given back keeps the
// block write-locked so that the caller may call again; a block on which a
// write failed inside the change is written as far as it goes, keeps its
// in-use byte 1, gives the lock back and reports 10010.
bool UnlockFileBlock(Isam& e, FileBlock* fb);

// ---- Reads (take in other stations' changes around the core) ----
bool GetNetRec(Isam& e, FileBlock* fb, int32_t n, void* buf, std::size_t bufSize);
bool FindNetKey(Isam& e, FileBlock* fb, int k, int32_t* r, const PStr& key);
bool SearchNetKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key);
bool NextNetKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key);

// ---- Changes (need LockFileBlock) ----
bool AddNetRec(Isam& e, FileBlock* fb, int32_t* n, const void* buf, std::size_t bufSize);
bool DeleteNetRec(Isam& e, FileBlock* fb, int32_t n);
bool AddNetKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key);
bool DeleteNetKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key);

// ---- Internal routines of the layer (used by its own source files and tests) ----
void NoNetSet(Isam& e);
bool NovellSet(Isam& e);
bool LockRange(Isam& e, FileHandle& h, uint32_t offset, uint32_t length);
bool UnlockRange(Isam& e, FileHandle& h, uint32_t offset, uint32_t length);
bool MakeShareable(Isam& e, FileHandle& h);
bool TakeChangeLock(Isam& e, FileBlock* fb);
bool ReleaseChangeLock(Isam& e, FileBlock* fb);
bool LockOwnArea(Isam& e, FileBlock* fb);
bool UnlockOwnArea(Isam& e, FileBlock* fb);
bool ClearOwnArea(Isam& e, FileBlock* fb);
ChangeSet FullChangeSet(const FileBlock* fb);
ChangeSet BuildChangeSet(FileBlock* fb);
bool BroadcastChanges(Isam& e, FileBlock* fb, const ChangeSet& set);
bool ApplyChanges(Isam& e, FileBlock* fb, const ChangeSet& set);
bool TakeInChanges(Isam& e, FileBlock* fb, bool locked);
// The in-use byte of the data file is 1 and this block did not set it: 10010.
bool CheckInUse(Isam& e, FileBlock* fb);
// The ordering sync of one file (nothing while the syncs are off).
bool OrderSync(Isam& e, FileHandle& h, const FileBlock* fb);

}  // namespace isam
