// The change lock and the lock wrapping of the engine's record and key
// operations.
//
// A change session, in the order its writes reach the disk:
//   1. LockFileBlock: byte 0 and the region; other stations' changes are
//      taken in (an undo log that a station left is replayed there); the
//      in-use byte must then be 0 (else the block was left damaged: 10010);
//   2. the first change writes the undo log (see BeginUndoLog) and syncs the
//      dialog file, then writes the in-use byte 1;
//   3. the changes (records at once, index pages lazily as buffers are
//      reused); before a page or free-list link that existed before the
//      session is first written over, its old image goes into the log;
//   4. UnlockFileBlock: every dirty page and key header, the data header
//      (in-use byte still 1), a sync of index and data, the in-use byte 0,
//      then the broadcast to the other stations, which writes the
//      consistency word over the log: the commit; the lock is given back.
// A change that fails part way, an unlock that cannot write, or a process
// that dies before the commit leaves the log, which the next station to look
// (this one at once, another at its next take-in or open) replays: the block
// is as before the session. A session whose log could not be written
// changes nothing.
#include <algorithm>

#include "filing/btree.h"
#include "filing/netisam.h"
#include "filing/page_ring.h"
#include "platform/netware.h"

namespace isam {

namespace {

bool WriteLocked(const FileBlock* fb) { return fb->Net != nullptr && fb->Net->WriteLocked; }

// A DOS error of the core becomes the operation's own number.
bool Mapped(Isam& e, bool ok, int16_t forDos) {
  if (!ok && e.LastError == err::kDos) e.LastError = forDos;
  return ok;
}

PStr Cut(const PStr& key) {
  PStr k = key;
  if (k.len > kMaxKeyLength) k.len = kMaxKeyLength;
  return k;
}

// The first change of a session writes its undo log, then marks the block
// in use on disk, before any other write of the session can reach it.
bool ArmSession(Isam& e, FileBlock* fb) {
  NetState& ns = *fb->Net;
  if (ns.Armed) return true;
  if (!BeginUndoLog(e, fb)) return false;
  // The log is on disk before the in-use byte, which is no longer what a
  // crash is recovered by: it needs no sync of its own.
  if (!MarkModified(e, fb)) {
    RollBackChanges(e, fb);
    return false;
  }
  ns.Armed = true;
  return true;
}

// Before a change: a session that was undone takes no more changes until
// its unlock (they would build on entries that are gone).
bool SessionUndone(Isam& e, FileBlock* fb) {
  if (!fb->Net->RolledBack) return false;
  SetError(e, fb->Net->SessionError);
  return true;
}

// After a change that stopped half-way: the whole session is undone through
// its log, so the files hold what they held before it. The change's error stays.
bool Finish(Isam& e, FileBlock* fb, bool ok, int16_t forDos) {
  Mapped(e, ok, forDos);
  if (!ok && fb->Damaged && UndoLogActive(fb)) {
    const int16_t error = e.LastError;
    RollBackChanges(e, fb);
    fb->Net->SessionError = error;
    SetError(e, error);
  }
  return ok;
}

// Around a read: take in the other stations' changes holding this station's
// area, and refuse a block that another station left half-changed.
bool EnterRead(Isam& e, FileBlock* fb) {
  if (fb->Net == nullptr || fb->Net->WriteLocked) return true;
  if (!TakeInChanges(e, fb, false)) return false;
  if (!CheckInUse(e, fb)) {
    int16_t error = e.LastError;
    UnlockOwnArea(e, fb);
    SetError(e, error);
    return false;
  }
  return true;
}

bool LeaveRead(Isam& e, FileBlock* fb, bool ok) {
  if (fb->Net == nullptr || fb->Net->WriteLocked) return ok;
  bool lastOK = e.LastOpOK;
  int16_t error = e.LastError;
  if (!UnlockOwnArea(e, fb)) {
    SetError(e, err::kReadUnlock);
    return false;
  }
  e.LastOpOK = lastOK;
  e.LastError = error;
  return ok;
}

// Writes the dirty pages and key headers. On a block whose write failed
// inside the change, as much as can still be written.
bool FlushChanges(Isam& e, FileBlock* fb) {
  for (int round = 0; round <= e.Ring.Count + fb->KeyCount + 1; ++round) {
    if (FlushFileBlock(e, fb, false)) return true;
    if (!fb->Damaged) return false;  // a header that can be tried again
    ClearError(e);
  }
  return fb->Damaged;  // written as far as it goes
}

}  // namespace

// ---- The change lock ----

bool LockFileBlock(Isam& e, FileBlock* fb) {
  ClearError(e);
  if (fb == nullptr || fb->Net == nullptr) {
    SetError(e, err::kNotOpenBlock);
    return false;
  }
  NetState& ns = *fb->Net;
  if (ns.WriteLocked) return true;
  if (fb->Damaged) {
    SetError(e, err::kDamaged);
    return false;
  }
  if (!TakeChangeLock(e, fb)) return false;
  // Changes first: a log that a session left is replayed there, which also
  // takes its in-use mark away.
  if (!TakeInChanges(e, fb, true) || !CheckInUse(e, fb)) {
    int16_t error = e.LastError;
    ReleaseChangeLock(e, fb);
    SetError(e, error);
    return false;
  }
  ns.WriteLocked = true;
  ns.Armed = false;
  ns.RolledBack = false;
  ns.SessionError = 0;
  for (int k = 0; k <= fb->KeyCount; ++k) fb->Keys[k].HeaderChanged = 0;
  return true;
}

namespace {

// A logged session that could not be written to its end: undone through its
// log, and the change lock given back. The failure stays LastError.
bool AbandonSession(Isam& e, FileBlock* fb) {
  NetState& ns = *fb->Net;
  const int16_t error = e.LastError != 0 ? e.LastError : err::kDamaged;
  RollBackChanges(e, fb);
  ReleaseChangeLock(e, fb);
  ns.WriteLocked = false;
  ns.Armed = false;
  ns.RolledBack = false;
  fb->Modified = 0;
  SetError(e, error);
  return false;
}

// The commit of a logged session: pages and headers, both files synced, the
// in-use byte 0; then the broadcast, whose consistency word replaces the log.
// Syncs of a session: the log before the first change (and again before a
// page that existed is first written over), index and data before the commit.
bool CommitSession(Isam& e, FileBlock* fb) {
  NetState& ns = *fb->Net;
  if (!FreeDeferredRecords(e, fb)) return AbandonSession(e, fb);
  const bool changed = fb->Modified != 0;
  ChangeSet set = BuildChangeSet(fb);
  if (!FlushFileBlock(e, fb, false)) return AbandonSession(e, fb);
  KeyDescriptor& d0 = fb->Keys[0];
  if (d0.HeaderDirty != 0) {
    if (!WriteHeader(e, fb, 0, changed ? 1 : 0)) return AbandonSession(e, fb);
    d0.HeaderDirty = 0;
    d0.HeaderChanged = 1;
    set.Add(0);
  }
  if (fb->Damaged) return AbandonSession(e, fb);
  if (changed) {
    if (fb->KeyCount > 0 && !OrderSync(e, fb->IndexFile, fb)) return AbandonSession(e, fb);
    // Everything of the session is on disk before the commit; the in-use
    // byte 0 and the broadcast may then reach it in either order (before the
    // broadcast a replay only undoes a session that was never answered).
    const unsigned char zero = 0;
    if (!OrderSync(e, fb->DataFile, fb) || !WriteAt(e, fb->DataFile, 20, 1, &zero)) return AbandonSession(e, fb);
  }
  if (!BroadcastChanges(e, fb, set)) return AbandonSession(e, fb);
  EndUndoLog(fb);
  // What is left of the log behind the region is never read again; the file
  // goes back to its size (a failure there changes nothing that counts).
  int64_t size = 0;
  const int64_t keep = 3 + int64_t{ns.RegionLength};
  if (IsamSeekEnd(e, fb->DialogFile, &size) && size > keep) WriteAt(e, fb->DialogFile, keep, 0, nullptr);
  ClearError(e);
  bool released = ReleaseChangeLock(e, fb);
  ns.WriteLocked = false;
  ns.Armed = false;
  fb->Modified = 0;
  return released;
}

}  // namespace

bool UnlockFileBlock(Isam& e, FileBlock* fb) {
  ClearError(e);
  if (fb == nullptr || fb->Net == nullptr || !fb->Net->WriteLocked) return true;
  NetState& ns = *fb->Net;
  if (ns.RolledBack) {
    // Undone already: nothing of the session is to be written.
    ns.RolledBack = false;
    bool released = ReleaseChangeLock(e, fb);
    ns.WriteLocked = false;
    ns.Armed = false;
    fb->Modified = 0;
    return released;
  }
  if (UndoLogActive(fb)) return CommitSession(e, fb);
  const bool changed = fb->Modified != 0;
  ChangeSet set = BuildChangeSet(fb);

  // Pages and key headers, then the data header with the in-use byte still 1.
  if (!FlushChanges(e, fb)) return false;
  KeyDescriptor& d0 = fb->Keys[0];
  if (d0.HeaderDirty != 0) {
    if (!WriteHeader(e, fb, 0, (changed || fb->Damaged) ? 1 : 0)) {
      if (!fb->Damaged) return false;
      ClearError(e);
    } else {
      d0.HeaderDirty = 0;
      d0.HeaderChanged = 1;  // a retried unlock still tells the others
    }
  }
  if (fb->Damaged) {
    // Whatever reached the disk, no station may trust its cache of the block.
    set = FullChangeSet(fb);
  } else if (changed) {
    if (fb->KeyCount > 0 && !OrderSync(e, fb->IndexFile, fb)) return false;
    if (!OrderSync(e, fb->DataFile, fb)) return false;
  }
  // The other stations learn of the change while the in-use byte is still 1:
  // a station that dies between the two leaves the block refused, not stale.
  if (!BroadcastChanges(e, fb, set)) return false;
  if (!fb->Damaged) {
    const unsigned char zero = 0;
    if (!WriteAt(e, fb->DataFile, 20, 1, &zero)) return false;
  }
  bool released = ReleaseChangeLock(e, fb);
  ns.WriteLocked = false;
  ns.Armed = false;
  fb->Modified = 0;  // the next session marks the block in use again
  if (!released) return false;
  if (fb->Damaged) {
    SetError(e, err::kDamaged);
    return false;
  }
  return true;
}

// ---- Reads ----

bool GetNetRec(Isam& e, FileBlock* fb, int32_t n, void* buf, std::size_t bufSize) {
  ClearError(e);
  if (!EnterRead(e, fb)) return Mapped(e, false, err::kGetRecLocked);
  bool ok = Mapped(e, GetRec(e, fb, n, buf, bufSize), err::kGetRecLocked);
  return LeaveRead(e, fb, ok);
}

bool FindNetKey(Isam& e, FileBlock* fb, int k, int32_t* r, const PStr& key) {
  ClearError(e);
  const PStr cut = Cut(key);
  if (!EnterRead(e, fb)) return Mapped(e, false, err::kFindLocked);
  bool ok = Mapped(e, FindKey(e, fb, k, r, cut), err::kFindLocked);
  return LeaveRead(e, fb, ok);
}

bool SearchNetKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key) {
  ClearError(e);
  if (!EnterRead(e, fb)) return Mapped(e, false, err::kSearchLocked);
  bool ok = Mapped(e, SearchKey(e, fb, k, r, key), err::kSearchLocked);
  return LeaveRead(e, fb, ok);
}

bool NextNetKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key) {
  ClearError(e);
  if (!EnterRead(e, fb)) return Mapped(e, false, err::kNextLocked);
  bool ok = Mapped(e, NextKey(e, fb, k, r, key), err::kNextLocked);
  return LeaveRead(e, fb, ok);
}

// ---- Changes ----

bool AddNetRec(Isam& e, FileBlock* fb, int32_t* n, const void* buf, std::size_t bufSize) {
  ClearError(e);
  if (!WriteLocked(fb)) {
    SetError(e, err::kAddRecUnlocked);
    return false;
  }
  if (SessionUndone(e, fb)) return false;
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kAddRecLocked);
  const uint32_t before = fb->Changes;
  bool ok = AddRec(e, fb, n, buf, bufSize);
  if (!ok && fb->Changes != before) fb->Damaged = true;  // a slot taken, its record not written
  return Finish(e, fb, ok, err::kAddRecLocked);
}

bool DeleteNetRec(Isam& e, FileBlock* fb, int32_t n) {
  ClearError(e);
  if (!WriteLocked(fb)) {
    SetError(e, err::kDeleteRecUnlocked);
    return false;
  }
  if (SessionUndone(e, fb)) return false;
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kDeleteRecLocked);
  if (DeferRecordFree(fb, n)) return true;
  bool ok = DeleteRec(e, fb, n);
  // Past the number check the only step is the write of the free-list link.
  if (!ok && e.LastError != err::kRecordZero) fb->Damaged = true;
  return Finish(e, fb, ok, err::kDeleteRecLocked);
}

bool AddNetKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key) {
  ClearError(e);
  const PStr cut = Cut(key);
  if (!WriteLocked(fb)) {
    SetError(e, err::kAddKeyUnlocked);
    return false;
  }
  if (SessionUndone(e, fb)) return false;
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kAddKeyLocked);
  const uint32_t before = fb->Changes;
  bool ok = AddKey(e, fb, k, r, cut);
  if (!ok && fb->Changes != before) fb->Damaged = true;
  return Finish(e, fb, ok, err::kAddKeyLocked);
}

bool DeleteNetKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key) {
  ClearError(e);
  const PStr cut = Cut(key);
  if (!WriteLocked(fb)) {
    SetError(e, err::kDeleteKeyUnlocked);
    return false;
  }
  if (SessionUndone(e, fb)) return false;
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kDeleteKeyLocked);
  const uint32_t before = fb->Changes;
  bool ok = DeleteKey(e, fb, k, r, cut);
  if (!ok && fb->Changes != before) fb->Damaged = true;
  return Finish(e, fb, ok, err::kDeleteKeyLocked);
}

}  // namespace isam
