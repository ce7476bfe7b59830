// Record storage of a file block: the data and key headers, the in-use byte,
// slot allocation with its free lists, records, and commits.
#include <cstring>

#include "filing/isam.h"
#include "platform/memory.h"

namespace isam {

namespace {

int64_t SlotPos(const FileBlock* fb, int key, int32_t n) {
  if (key == 0) return int64_t{n} * fb->Keys[0].SlotSize;
  return int64_t{n} * fb->RowSize + fb->Keys[key].Column;
}

FileHandle& SlotFile(FileBlock* fb, int key) { return key == 0 ? fb->DataFile : fb->IndexFile; }

// Bytes that the slots 0..allocated of a key take in its file.
int64_t SlotSpan(const FileBlock* fb, int key, int64_t allocated) {
  return key == 0 ? (allocated + 1) * fb->Keys[0].SlotSize : (allocated + 1) * fb->RowSize;
}

// A free list head and count that a sound file can hold.
bool FreeListSound(int32_t firstFree, int32_t freeCount, int32_t allocated) {
  if (allocated < 0 || freeCount < 0 || freeCount > allocated) return false;
  if (firstFree == -1) return freeCount == 0;
  return firstFree >= 1 && firstFree <= allocated && freeCount > 0;
}

}  // namespace

bool MemoryAvailable(uint32_t bytes) { return plat::MaxAvail() >= bytes; }

// ---- Headers ----

bool ReadHeader(Isam& e, FileBlock* fb, int key, uint8_t* inUse) {
  unsigned char b[kKeyHeaderBytes] = {};
  KeyDescriptor& d = fb->Keys[key];
  if (key == 0) {
    if (!ReadAt(e, fb->DataFile, 0, kDataHeaderBytes, b)) return false;
    int32_t firstFree = Get32(b), freeCount = Get32(b + 4), allocated = Get32(b + 8), length = Get32(b + 12);
    int keyCount = static_cast<int8_t>(b[16]);
    // d.SlotSize is 0 while the block is being opened; afterwards the header
    // must still describe the same block.
    bool sound = length >= kMinRecordLength && length <= kMaxRecordLength &&
                 FreeListSound(firstFree, freeCount, allocated) && (int64_t{allocated} + 1) * length <= kMaxFilePos + 1;
    if (sound && d.SlotSize != 0) sound = length == d.SlotSize && keyCount == fb->KeyCount;
    if (!sound) {
      SetDamaged(e, fb);
      return false;
    }
    d.FirstFree = firstFree;
    d.FreeCount = freeCount;
    d.Allocated = allocated;
    d.SlotSize = length;
    fb->KeyCount = static_cast<int8_t>(keyCount);
    if (inUse != nullptr) *inUse = b[20];
    return true;
  }
  if (!ReadAt(e, fb->IndexFile, d.Column, kKeyHeaderBytes, b)) return false;
  int32_t firstFree = Get32(b), freeCount = Get32(b + 4), allocated = Get32(b + 8), pageSize = Get32(b + 12),
          root = Get32(b + 16), entries = Get32(b + 22);
  // No page holds more than 62 entries, so the count is bounded by the pages handed out.
  bool sound = FreeListSound(firstFree, freeCount, allocated) && root >= 0 && root <= allocated && entries >= 0 &&
               entries <= int64_t{kMaxEntries} * allocated;
  if (sound && d.SlotSize != 0)
    sound = pageSize == d.SlotSize && (int64_t{allocated} + 1) * fb->RowSize <= kMaxFilePos + 1;
  if (!sound) {
    SetDamaged(e, fb);
    return false;
  }
  d.FirstFree = firstFree;
  d.FreeCount = freeCount;
  d.Allocated = allocated;
  d.SlotSize = pageSize;
  d.Root = root;
  d.Duplicates = b[20];
  d.Entries = entries;
  return true;
}

void HeaderImage(const FileBlock* fb, int key, unsigned char out[26]) {
  const KeyDescriptor& d = fb->Keys[key];
  std::memset(out, 0, kKeyHeaderBytes);
  Put32(out, d.FirstFree);
  Put32(out + 4, d.FreeCount);
  Put32(out + 8, d.Allocated);
  Put32(out + 12, d.SlotSize);
  if (key == 0) {
    Put32(out + 16, fb->KeyCount);
  } else {
    Put32(out + 16, d.Root);
    out[20] = d.Duplicates;
    Put32(out + 22, d.Entries);
  }
}

bool WriteHeader(Isam& e, FileBlock* fb, int key, uint8_t inUse) {
  unsigned char b[kKeyHeaderBytes];
  HeaderImage(fb, key, b);
  if (key == 0) {
    b[20] = inUse;
    return WriteAt(e, fb->DataFile, 0, kDataHeaderBytes, b);
  }
  return WriteAt(e, fb->IndexFile, fb->Keys[key].Column, kKeyHeaderBytes, b);
}

bool MarkModified(Isam& e, FileBlock* fb) {
  if (fb->Modified != 0) return true;
  const unsigned char one = 1;
  if (!WriteAt(e, fb->DataFile, 20, 1, &one)) return false;
  fb->Modified = 1;  // only once the file says so
  return true;
}

// ---- Slots ----

bool AllocateSlot(Isam& e, FileBlock* fb, int key, int32_t* number) {
  KeyDescriptor& d = fb->Keys[key];
  d.HeaderDirty = 1;
  if (d.FirstFree == -1) {
    int32_t n = d.Allocated + 1;
    if (n <= 0 || SlotSpan(fb, key, n) > kMaxFilePos + 1) {
      SetError(e, err::kShortWrite);  // the file cannot grow past what DOS addresses
      return false;
    }
    d.FromFreeList = 0;
    d.Allocated = n;
    if (key > 0 && n > fb->RowsAllocated) {
      if (!FillAt(e, fb->IndexFile, (int64_t{fb->RowsAllocated} + 1) * fb->RowSize, fb->RowSize)) {
        d.Allocated = n - 1;
        return false;
      }
      fb->RowsAllocated += 1;
    }
    fb->Changes += 1;
    *number = n;
    return true;
  }
  int32_t n = d.FirstFree;
  if (!FreeListSound(n, d.FreeCount, d.Allocated)) {
    SetDamaged(e, fb);
    return false;
  }
  unsigned char link[4];
  if (!ReadAt(e, SlotFile(fb, key), SlotPos(fb, key, n), 4, link)) return false;
  int32_t next = Get32(link);
  // The link must lead to another slot handed out, and the list must end
  // exactly when its count does (a loop would hand out a slot twice).
  if (next == n || !FreeListSound(next, d.FreeCount - 1, d.Allocated)) {
    SetDamaged(e, fb);
    return false;
  }
  if (!UndoSlotTaken(e, fb, key, n, next)) return false;
  d.FirstFree = next;
  d.FromFreeList = 1;
  d.FreeCount -= 1;
  fb->Changes += 1;
  *number = n;
  return true;
}

bool FreeSlot(Isam& e, FileBlock* fb, int key, int32_t number) {
  KeyDescriptor& d = fb->Keys[key];
  if (!UndoBeforeWrite(e, fb, key, number)) return false;
  d.HeaderDirty = 1;
  unsigned char link[4];
  Put32(link, d.FirstFree);
  if (!WriteAt(e, SlotFile(fb, key), SlotPos(fb, key, number), 4, link)) return false;
  d.FirstFree = number;
  d.FreeCount += 1;
  fb->Changes += 1;
  return true;
}

// ---- Records ----

bool GetRec(Isam& e, FileBlock* fb, int32_t n, void* buf, std::size_t bufSize) {
  ClearError(e);
  const int32_t len = fb->Keys[0].SlotSize;
  if (bufSize < static_cast<std::size_t>(len)) {
    SetError(e, err::kRecordBuffer);
    return false;
  }
  return ReadAt(e, fb->DataFile, int64_t{n} * len, len, buf);
}

bool AddRec(Isam& e, FileBlock* fb, int32_t* n, const void* buf, std::size_t bufSize) {
  ClearError(e);
  KeyDescriptor& d = fb->Keys[0];
  if (bufSize < static_cast<std::size_t>(d.SlotSize)) {
    SetError(e, err::kRecordBuffer);
    return false;
  }
  if (!MarkModified(e, fb)) return false;
  int32_t number = 0;
  if (!AllocateSlot(e, fb, 0, &number)) return false;
  *n = number;
  if (!WriteAt(e, fb->DataFile, int64_t{number} * d.SlotSize, d.SlotSize, buf)) {
    // A number appended at the end is given back; one from the free list stays taken.
    if (d.FromFreeList == 0) d.Allocated -= 1;
    return false;
  }
  return true;
}

bool DeleteRec(Isam& e, FileBlock* fb, int32_t n) {
  ClearError(e);
  // Record 0 is the header; a number never handed out would link a slot
  // outside the records into the free list.
  if (n <= 0 || n > fb->Keys[0].Allocated) {
    SetError(e, err::kRecordZero);
    return false;
  }
  if (!MarkModified(e, fb)) return false;
  return FreeSlot(e, fb, 0, n);
}

// ---- Commits ----

bool CommitData(Isam& e, FileBlock* fb) { return IsamCommit(e, fb->DataFile, IsNetworked(e, fb), nullptr); }

bool CommitIndex(Isam& e, FileBlock* fb) {
  if (fb->KeyCount == 0) return true;
  return IsamCommit(e, fb->IndexFile, IsNetworked(e, fb), nullptr);
}

bool CommitDialog(Isam& e, FileBlock* fb) {
  bool reopened = false;
  if (!IsamCommit(e, fb->DialogFile, IsNetworked(e, fb), &reopened)) return false;
  if (reopened) return IsamSeekEnd(e, fb->DialogFile, nullptr);
  return true;
}

bool FlushDataHeader(Isam& e, FileBlock* fb) {
  fb->Keys[0].HeaderDirty = 0;
  if (!WriteHeader(e, fb, 0, 0)) return false;
  return CommitData(e, fb);
}

bool ResetUndoLog(Isam& e, FileBlock* fb) {
  if (!WriteAt(e, fb->DialogFile, 1, 0, nullptr)) return false;  // only the lock byte stays
  if (IsCommitting(e, fb)) return CommitDialog(e, fb);
  return true;
}

}  // namespace isam
