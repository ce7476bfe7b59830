// The dialog file's sharing contents: the lock primitives, the change lock,
// this station's area, and the change sets that stations pass each other.
#include <algorithm>
#include <cstring>
#include <thread>

#include "filing/netisam.h"
#include "filing/page_ring.h"
#include "platform/netware.h"

namespace isam {

namespace {

constexpr uint32_t kRegionAt = 3;
constexpr std::size_t kWorkBytes = 501;  // word 2000 and the region, in one write

int32_t AreaAt(const Isam& e, const FileBlock* fb) {
  return static_cast<int32_t>(kRegionAt) + int32_t{e.StationNumber} * fb->Net->AreaSize;
}

void Pause(int32_t passes) {
  for (int32_t i = 0; i < passes; ++i) std::this_thread::yield();
}

}  // namespace

// ---- The primitives: NetWare physical-record locks, or always true ----

bool LockRange(Isam& e, FileHandle& h, uint32_t offset, uint32_t length) {
  if (!e.NetActive) return true;
  return plat::NetWareLockRecord(h.file, offset, length) == 0;
}

bool UnlockRange(Isam& e, FileHandle& h, uint32_t offset, uint32_t length) {
  if (!e.NetActive) return true;
  return plat::NetWareClearRecord(h.file, offset, length) == 0;
}

bool MakeShareable(Isam& e, FileHandle& h) {
  if (!e.NetActive) return true;
  return plat::NetWareSetShareable(h.PathName, e.ShareableAttribute);
}

// ---- The change lock ----

bool TakeChangeLock(Isam& e, FileBlock* fb) {
  NetState& ns = *fb->Net;
  if (!LockRange(e, fb->DialogFile, 0, 1)) {
    SetError(e, err::kChangeLock);
    return false;
  }
  const int tries = std::max<int>(1, e.LockRetries);
  for (int i = 0; i < tries; ++i) {
    if (i > 0) Pause(e.LockPause);
    if (LockRange(e, fb->DialogFile, kRegionAt, static_cast<uint32_t>(ns.RegionLength))) return true;
  }
  UnlockRange(e, fb->DialogFile, 0, 1);
  SetError(e, err::kChangeLock);
  return false;
}

bool ReleaseChangeLock(Isam& e, FileBlock* fb) {
  bool region = UnlockRange(e, fb->DialogFile, kRegionAt, static_cast<uint32_t>(fb->Net->RegionLength));
  bool byte0 = UnlockRange(e, fb->DialogFile, 0, 1);
  if (region && byte0) return true;
  SetError(e, err::kReleaseLock);
  return false;
}

// ---- This station's area ----

bool LockOwnArea(Isam& e, FileBlock* fb) {
  if (LockRange(e, fb->DialogFile, static_cast<uint32_t>(AreaAt(e, fb)), static_cast<uint32_t>(fb->Net->AreaSize)))
    return true;
  SetError(e, err::kDos);
  return false;
}

bool UnlockOwnArea(Isam& e, FileBlock* fb) {
  if (UnlockRange(e, fb->DialogFile, static_cast<uint32_t>(AreaAt(e, fb)), static_cast<uint32_t>(fb->Net->AreaSize)))
    return true;
  SetError(e, err::kDos);
  return false;
}

bool ClearOwnArea(Isam& e, FileBlock* fb) {
  const unsigned char zeros[2] = {0, 0};
  return WriteAt(e, fb->DialogFile, AreaAt(e, fb), fb->Net->AreaSize, zeros);
}

// ---- Change sets ----

ChangeSet FullChangeSet(const FileBlock* fb) {
  ChangeSet s;
  std::memset(s.bits, 0xFF, static_cast<std::size_t>(fb->Net->AreaSize));
  return s;
}

ChangeSet BuildChangeSet(FileBlock* fb) {
  NetState& ns = *fb->Net;
  if (ns.BroadcastAll) {
    ns.BroadcastAll = false;
    return FullChangeSet(fb);
  }
  ChangeSet s;
  if (fb->Modified != 0) s.Add(fb->KeyCount + 1);
  for (int k = 0; k <= fb->KeyCount; ++k)
    if (fb->Keys[k].HeaderDirty != 0 || fb->Keys[k].HeaderChanged != 0) s.Add(k);
  return s;
}

bool BroadcastChanges(Isam& e, FileBlock* fb, const ChangeSet& set) {
  const NetState& ns = *fb->Net;
  const int a = ns.AreaSize;
  const int32_t region = ns.RegionLength;
  unsigned char work[kWorkBytes];
  if (region + 2 > static_cast<int32_t>(kWorkBytes)) {  // more stations than an area region holds
    SetError(e, err::kDos);
    return false;
  }
  bool full = true;
  for (int k = 0; k <= fb->KeyCount; ++k) full = full && set.Has(k);
  unsigned char* areas = work + 2;
  if (full) {
    std::memset(areas, 0, static_cast<std::size_t>(region));
  } else if (SavedRegion(fb, areas)) {
    // The file's region lies under the session's undo log.
  } else if (!ReadAt(e, fb->DialogFile, kRegionAt, region, areas)) {
    // A region the file does not hold yet (the block was used by fewer
    // stations so far): every station re-reads everything.
    if (e.LastError != err::kShortRead) return false;
    ClearError(e);
    std::memset(areas, 0xFF, static_cast<std::size_t>(region));
  }
  for (int s = 1; s <= e.StationCount; ++s) {
    unsigned char* area = areas + s * a;
    for (int i = 0; i < a; ++i) area[i] = s == e.StationNumber ? 0 : static_cast<unsigned char>(area[i] | set.bits[i]);
  }
  Put16(work, kConsistentWord);
  return WriteAt(e, fb->DialogFile, 1, region + 2, work);
}

bool ApplyChanges(Isam& e, FileBlock* fb, const ChangeSet& set) {
  NetState& ns = *fb->Net;
  if (!set.Has(fb->KeyCount + 1)) return true;
  if (!ClearOwnArea(e, fb)) {
    ns.ReReadAll = true;
    return false;
  }
  for (int k = 0; k <= fb->KeyCount; ++k) {
    if (set.Has(k)) {
      if (k > 0) DropKeyPages(e, fb, k);
      if (!ReadHeader(e, fb, k, nullptr)) {
        ns.ReReadAll = true;
        return false;
      }
    }
    KeyDescriptor& d = fb->Keys[k];
    d.PositionValid = 0;
    if (k > 0) fb->RowsAllocated = std::max(fb->RowsAllocated, d.Allocated);
  }
  return true;
}

namespace {

// Reads the consistency word and this station's area. *consistent is false
// for a failed or short read of either.
void ReadOwnArea(Isam& e, FileBlock* fb, ChangeSet& set, bool* consistent) {
  unsigned char head[3];
  *consistent = ReadAt(e, fb->DialogFile, 0, 3, head) && Get16(head + 1) == kConsistentWord &&
                ReadAt(e, fb->DialogFile, AreaAt(e, fb), fb->Net->AreaSize, set.bits);
  ClearError(e);
}

}  // namespace

bool TakeInChanges(Isam& e, FileBlock* fb, bool locked) {
  NetState& ns = *fb->Net;
  // An inconsistent file is repaired at most twice in a row; a third finding
  // means another station keeps cutting it, and the take-in gives up.
  for (int round = 0; round < 3; ++round) {
    if (!locked && !LockOwnArea(e, fb)) return false;
    ChangeSet set;
    bool consistent = false;
    ReadOwnArea(e, fb, set, &consistent);
    if (consistent) {
      if (ns.ReReadAll) {
        set = FullChangeSet(fb);
        ns.ReReadAll = false;
      }
      if (ApplyChanges(e, fb, set)) return true;
      // The area is left locked only by a take-in that succeeded.
      if (!locked) {
        int16_t error = e.LastError;
        UnlockOwnArea(e, fb);
        SetError(e, error);
      }
      return false;
    }
    if (!locked) UnlockOwnArea(e, fb);
    // Recovery: replay what the log holds and make every station re-read.
    ClearError(e);
    if (!locked && !TakeChangeLock(e, fb)) return false;
    const ChangeSet full = FullChangeSet(fb);
    if (!ReplayUndoLog(e, fb) || !ApplyChanges(e, fb, full) || !BroadcastChanges(e, fb, full)) {
      if (!locked) {
        int16_t error = e.LastError;
        ReleaseChangeLock(e, fb);
        SetError(e, error);
      }
      return false;
    }
    if (locked) return true;
    if (!ReleaseChangeLock(e, fb)) return false;
  }
  SetError(e, err::kReplay);
  return false;
}

bool CheckInUse(Isam& e, FileBlock* fb) {
  uint8_t inUse = 0;
  if (!ReadAt(e, fb->DataFile, 20, 1, &inUse)) return false;
  if (inUse != 0 && fb->Modified == 0) {
    SetError(e, err::kDamaged);
    return false;
  }
  return true;
}

bool OrderSync(Isam& e, FileHandle& h, const FileBlock* fb) {
  if (!plat::OrderingSyncs()) return true;
  bool reopened = false;
  return IsamCommit(e, h, IsNetworked(e, fb), &reopened);
}

}  // namespace isam
