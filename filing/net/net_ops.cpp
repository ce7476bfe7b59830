// The change lock and the lock wrapping of the engine's record and key
// operations.
//
// A change session, in the order its writes reach the disk:
//   1. LockFileBlock: byte 0 and the region; the in-use byte must be 0 (else
//      another station died in mid-change: 10010); other stations' changes
//      are taken in;
//   2. the first change writes the in-use byte 1 and syncs the data file;
//   3. the changes (records at once, index pages lazily as buffers are reused);
//   4. UnlockFileBlock: every dirty page and key header, the data header
//      (in-use byte still 1), a sync of index and data, the broadcast to the
//      other stations, then the in-use byte 0; the lock is given back.
// A process that dies anywhere between 2 and the in-use byte 0 leaves a block
// that every station refuses with 10010, never a half-written one that opens
// clean; a power loss leaves the old state or that same refusal.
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

// The first change of a session marks the block in use on disk before any
// other write of the session can reach it.
bool ArmSession(Isam& e, FileBlock* fb) {
  NetState& ns = *fb->Net;
  if (ns.Armed) return true;
  if (!MarkModified(e, fb)) return false;
  if (!OrderSync(e, fb->DataFile, fb)) return false;
  ns.Armed = true;
  return true;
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
  if (!CheckInUse(e, fb) || !TakeInChanges(e, fb, true)) {
    int16_t error = e.LastError;
    ReleaseChangeLock(e, fb);
    SetError(e, error);
    return false;
  }
  ns.WriteLocked = true;
  ns.Armed = false;
  for (int k = 0; k <= fb->KeyCount; ++k) fb->Keys[k].HeaderChanged = 0;
  return true;
}

bool UnlockFileBlock(Isam& e, FileBlock* fb) {
  ClearError(e);
  if (fb == nullptr || fb->Net == nullptr || !fb->Net->WriteLocked) return true;
  NetState& ns = *fb->Net;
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
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kAddRecLocked);
  const uint32_t before = fb->Changes;
  bool ok = AddRec(e, fb, n, buf, bufSize);
  if (!ok && fb->Changes != before) fb->Damaged = true;  // a slot taken, its record not written
  return Mapped(e, ok, err::kAddRecLocked);
}

bool DeleteNetRec(Isam& e, FileBlock* fb, int32_t n) {
  ClearError(e);
  if (!WriteLocked(fb)) {
    SetError(e, err::kDeleteRecUnlocked);
    return false;
  }
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kDeleteRecLocked);
  bool ok = DeleteRec(e, fb, n);
  // Past the number check the only step is the write of the free-list link.
  if (!ok && e.LastError != err::kRecordZero) fb->Damaged = true;
  return Mapped(e, ok, err::kDeleteRecLocked);
}

bool AddNetKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key) {
  ClearError(e);
  const PStr cut = Cut(key);
  if (!WriteLocked(fb)) {
    SetError(e, err::kAddKeyUnlocked);
    return false;
  }
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kAddKeyLocked);
  const uint32_t before = fb->Changes;
  bool ok = AddKey(e, fb, k, r, cut);
  if (!ok && fb->Changes != before) fb->Damaged = true;
  return Mapped(e, ok, err::kAddKeyLocked);
}

bool DeleteNetKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key) {
  ClearError(e);
  const PStr cut = Cut(key);
  if (!WriteLocked(fb)) {
    SetError(e, err::kDeleteKeyUnlocked);
    return false;
  }
  if (!ArmSession(e, fb)) return Mapped(e, false, err::kDeleteKeyLocked);
  const uint32_t before = fb->Changes;
  bool ok = DeleteKey(e, fb, k, r, cut);
  if (!ok && fb->Changes != before) fb->Damaged = true;
  return Mapped(e, ok, err::kDeleteKeyLocked);
}

}  // namespace isam
