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

#include <memory>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docformat/pstring.h"
#include "filing/isam.h"

namespace isam {

namespace err {
constexpr int16_t kNetSelect = 10310;        // StartNetIsam: the NetWare primitives cannot be selected
constexpr int16_t kNetExit = 10315;          // ExitNetIsam: leaving the network failed
constexpr int16_t kMakeClose = 10320;        // MakeNetFileBlock: the new block could not be closed (erased)
constexpr int16_t kCloseLocked = 10321;      // CloseNetFileBlock of a write-locked block
constexpr int16_t kChangeLock = 10330;       // LockFileBlock: the change lock cannot be taken
constexpr int16_t kReleaseLock = 10340;      // the change lock could not be given back
constexpr int16_t kReadUnlock = 10341;       // a read could not unlock this station's area
constexpr int16_t kOpenUnlock = 10342;       // open: dialog byte 0 could not be unlocked
constexpr int16_t kDialog = 10355;           // open: dialog file cannot be made, opened, locked or read
constexpr int16_t kNetMemory = 10356;        // open: no memory for the network state
constexpr int16_t kShareable = 10357;        // open: a new file could not be made shareable
constexpr int16_t kGetRecLocked = 10363;     // a locked range met inside GetNetRec
constexpr int16_t kFindLocked = 10364;       //   ... FindNetKey
constexpr int16_t kSearchLocked = 10365;     //   ... SearchNetKey
constexpr int16_t kAddRecLocked = 10369;     //   ... AddNetRec
constexpr int16_t kDeleteRecLocked = 10370;  //   ... DeleteNetRec
constexpr int16_t kAddKeyLocked = 10371;     //   ... AddNetKey
constexpr int16_t kDeleteKeyLocked = 10372;  //   ... DeleteNetKey
constexpr int16_t kNextLocked = 10373;       //   ... NextNetKey
constexpr int16_t kAddRecUnlocked = 10376;   // AddNetRec without LockFileBlock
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
struct UndoSession;  // the undo log of the change session (undo_log.cpp)

struct NetState {
  bool WriteLocked = false;    // LockFileBlock holds the change lock
  bool ReadLocked = false;     // a caller holds its own area across operations (never set)
  bool ReReadAll = false;      // applying a change set failed: the next take-in applies a full set
  bool BroadcastAll = false;   // the next unlock broadcasts a full set (never set)
  bool Armed = false;          // this session's in-use byte 1 is written and synced
  int32_t RegionLength = 0;    // (StationCount + 1) x A at open
  int16_t AreaSize = 0;        // A at open
  void* ArenaBlock = nullptr;  // the heap-arena block the state lies in
  // The undo log of the running session (taken at the first session from a
  // pool of the sharing layer, given back when the block closes), and a
  // session that was undone: its later changes are refused with its error
  // until the unlock.
  UndoSession* Undo = nullptr;
  bool RolledBack = false;
  int16_t SessionError = 0;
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
// Takes byte 0 and the region, takes in the other stations' changes (and
// replays an undo log that a session left) and checks the in-use byte. 10330
// when the lock is held elsewhere (retry); 10010 when the block is marked in
// use without a log to undo it by (a block left damaged). A failed lock holds
// no lock afterwards.
bool LockFileBlock(Isam& e, FileBlock* fb);
// Writes the changes back in crash-safe order, tells the other stations and
// gives the lock back. A session whose writes fail is undone through its undo
// log, gives the lock back and reports the failure; a session already undone
// (RollBackChanges, or a change that failed half-way) only gives the lock
// back. A failure of the other steps keeps the block write-locked so that
// the caller may call again.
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

// ---- The undo log of a change session ----
// A session's first change writes, from dialog offset 1, the header images
// of every key as the session found them and the end record; before the
// session first overwrites a page or a free-list link that existed before
// it, the old image goes into the log (the end record moved behind it). The
// log takes the place of the consistency word, so that every station that
// finds it replays it; the unlock's broadcast, which writes the consistency
// word again, is the session's commit. The region the other stations' change
// bits lie in is kept in memory meanwhile.
bool BeginUndoLog(Isam& e, FileBlock* fb);
// The session is over (committed or undone): the log counts no more.
void EndUndoLog(FileBlock* fb);
// The block's state goes: its undo log's memory back to the pool.
void ReleaseUndoLog(NetState& ns);
bool UndoLogActive(const FileBlock* fb);
// A record deleted inside a logged session: kept until the commit, then
// freed (FreeDeferredRecords). False outside one, or for a number never
// handed out (DeleteRec then gives its error).
bool DeferRecordFree(FileBlock* fb, int32_t n);
bool FreeDeferredRecords(Isam& e, FileBlock* fb);
// The other stations' region as the session found it (RegionLength bytes);
// false when no session keeps it.
bool SavedRegion(const FileBlock* fb, unsigned char* out);
// Undoes the running session through its log: the block's files are as they
// were at its start, every station is told to re-read, and later changes of
// the session are refused until the unlock. Nothing to undo: true. The
// session's error (the caller's) stays LastError when `keepError` is set.
bool RollBackChanges(Isam& e, FileBlock* fb);
// The dialog file (open) holds an undo log: a session of some station ended
// before its commit.
bool UndoLogPending(Isam& e, FileHandle& dia);

}  // namespace isam
