// File blocks: open, make, close and erase, the open list and the engine's start.
#include <algorithm>

#include "filing/isam.h"
#include "filing/page_ring.h"
#include "platform/memory.h"

namespace isam {

namespace {

// What the engine's records take from the heap arena: a FileBlock (three
// file handles of a word and a 65-byte name, the counts, the table and net
// references), a key descriptor and its table entry, an open-list entry.
constexpr uint32_t kFileBlockBytes = 219;
constexpr uint32_t kDescriptorBytes = 55 + 4;
constexpr uint32_t kListEntryBytes = 8;

FileBlock* NewBlock() {
  void* mem = plat::GetMem(kFileBlockBytes);
  if (mem == nullptr) return nullptr;
  auto* fb = new FileBlock;
  fb->memBlock = mem;
  return fb;
}

bool TakeDescriptorMemory(FileBlock* fb, int keyCount) {
  uint32_t n = static_cast<uint32_t>(keyCount + 1) * kDescriptorBytes;
  fb->memKeys = plat::GetMem(n);
  if (fb->memKeys == nullptr) return false;
  fb->memKeysSize = n;
  return true;
}

void ReleaseBlock(FileBlock* fb) {
  if (fb->memEntry != nullptr) plat::FreeMem(fb->memEntry, kListEntryBytes);
  if (fb->memKeys != nullptr) plat::FreeMem(fb->memKeys, fb->memKeysSize);
  if (fb->memBlock != nullptr) plat::FreeMem(fb->memBlock, kFileBlockBytes);
  delete fb;  // closes any file still open
}

bool RegisterFileBlock(Isam& e, FileBlock* fb) {
  fb->memEntry = plat::GetMem(kListEntryBytes);
  if (fb->memEntry == nullptr) return false;
  e.OpenList.push_back(fb);
  return true;
}

void UnregisterFileBlock(Isam& e, FileBlock* fb) {
  auto it = std::find(e.OpenList.begin(), e.OpenList.end(), fb);
  if (it != e.OpenList.end()) e.OpenList.erase(it);
}

// A failed open releases what it built; the error stands.
bool AbandonOpen(Isam& e, FileBlock* fb) {
  int16_t error = e.LastError;
  if (fb->IndexFile.IsOpen()) plat::FileClose(fb->IndexFile.file);
  if (fb->DataFile.IsOpen()) plat::FileClose(fb->DataFile.file);
  ReleaseBlock(fb);
  SetError(e, error);
  return false;
}

// A failed make closes and erases the files it created.
bool AbandonMake(Isam& e, FileBlock* fb, int16_t error, bool indexCreated) {
  if (indexCreated) {
    if (fb->IndexFile.IsOpen()) plat::FileClose(fb->IndexFile.file);
    plat::FileErase(fb->IndexFile.PathName);
  }
  if (fb->DataFile.IsOpen()) plat::FileClose(fb->DataFile.file);
  plat::FileErase(fb->DataFile.PathName);
  ReleaseBlock(fb);
  SetError(e, error);
  return false;
}

// The key length whose page size is p, or 0.
int LengthOfPageSize(int32_t p) {
  if (p < PageSizeFor(1) || p > PageSizeFor(kMaxKeyLength) || (p - 564) % 62 != 0) return 0;
  return (p - 564) / 62;
}

void ForgetAll(Isam& e) {
  for (FileBlock* fb : e.OpenList) delete fb;
  e.OpenList.clear();
  e.Ring = PageRing{};
}

}  // namespace

Isam::~Isam() { ForgetAll(*this); }

void InitEngine(Isam& e) {
  ForgetAll(e);
  ClearError(e);
  e.SingleUser = false;
  e.NetActive = false;
}

// ---- Opening ----

bool OpenFileBlock(Isam& e, FileBlock*& fbRef, std::string_view dataName, std::string_view indexName, bool shared,
                   bool inUseAllowed) {
  ClearError(e);
  if (IsOpenFileBlock(e, fbRef)) {
    SetError(e, err::kAlreadyOpen);
    return false;
  }
  FileBlock* fb = NewBlock();
  if (fb == nullptr) {
    SetError(e, err::kOpenMemory);
    return false;
  }
  AssignHandle(fb->DataFile, ForceExtension(dataName, "DAT"));
  AssignHandle(fb->IndexFile, ForceExtension(indexName, "IX"));
  AssignHandle(fb->DialogFile, ForceExtension(dataName, "DIA"));
  if (!IsamOpen(e, fb->DataFile, shared)) return AbandonOpen(e, fb);

  fb->Keys.resize(1);
  uint8_t inUse = 0;
  if (!ReadHeader(e, fb, 0, &inUse)) return AbandonOpen(e, fb);
  if (fb->KeyCount < 0 || fb->KeyCount > kMaxKeys) {
    SetError(e, err::kHeaderKeyCount);
    return AbandonOpen(e, fb);
  }
  if (!TakeDescriptorMemory(fb, fb->KeyCount)) {
    SetError(e, err::kOpenDescMemory);
    return AbandonOpen(e, fb);
  }
  if (fb->KeyCount >= 1 && !IsamOpen(e, fb->IndexFile, shared)) {
    if (e.LastError != err::kTooManyFiles && e.LastError != err::kNotReady) SetError(e, err::kDamaged);
    return AbandonOpen(e, fb);
  }

  fb->Keys.resize(static_cast<std::size_t>(fb->KeyCount) + 1);
  fb->RowSize = 0;
  fb->RowsAllocated = 0;
  for (int k = 1; k <= fb->KeyCount; ++k) {
    KeyDescriptor& d = fb->Keys[k];
    d.Column = fb->RowSize;
    if (!ReadHeader(e, fb, k, nullptr)) return AbandonOpen(e, fb);
    int len = LengthOfPageSize(d.SlotSize);
    if (len == 0) {
      SetError(e, err::kPageSize);
      return AbandonOpen(e, fb);
    }
    d.KeyLength = static_cast<int8_t>(len);
    fb->RowSize += d.SlotSize;
    fb->RowsAllocated = std::max(fb->RowsAllocated, d.Allocated);
    d.Depth = 0;
    d.HeaderDirty = 0;
    d.FromFreeList = 0;
    d.PositionValid = 0;
  }
  // Every page handed out must lie within the positions a DOS file has.
  if ((int64_t{fb->RowsAllocated} + 1) * fb->RowSize > kMaxFilePos + 1) {
    SetError(e, err::kDamaged);
    return AbandonOpen(e, fb);
  }
  if (inUse != 0 && !inUseAllowed) {
    SetError(e, err::kDamaged);
    return AbandonOpen(e, fb);
  }
  fb->Modified = 0;
  if (!RegisterFileBlock(e, fb)) {
    SetError(e, err::kOpenMemory);
    return AbandonOpen(e, fb);
  }
  fbRef = fb;
  return true;
}

// ---- Making ----

bool MakeFileBlock(Isam& e, FileBlock*& fbRef, std::string_view name, int32_t recordLength, int keyCount,
                   const KeySpec* keys) {
  ClearError(e);
  std::string dataName, indexName;
  SplitBlockName(name, dataName, indexName);
  if (recordLength < kMinRecordLength || recordLength > kMaxRecordLength) {
    SetError(e, err::kRecordLength);
    return false;
  }
  if (keyCount < 0 || keyCount > kMaxKeys) {
    SetError(e, err::kKeyCount);
    return false;
  }
  // The key table is checked before any file is touched, so that a refused
  // make leaves an existing block of the same name as it was.
  for (int k = 0; k < keyCount; ++k) {
    if (keys[k].length < 1 || keys[k].length > kMaxKeyLength) {
      SetError(e, err::kKeyLength);
      return false;
    }
  }
  FileBlock* fb = NewBlock();
  if (fb == nullptr) {
    SetError(e, err::kMakeMemory);
    return false;
  }
  AssignHandle(fb->DataFile, ForceExtension(dataName, "DAT"));
  AssignHandle(fb->IndexFile, ForceExtension(indexName, "IX"));
  AssignHandle(fb->DialogFile, ForceExtension(dataName, "DIA"));
  IsamErase(e, fb->DialogFile);  // an old dialog file goes; errors do not matter
  ClearError(e);
  if (!TakeDescriptorMemory(fb, keyCount)) {
    ReleaseBlock(fb);
    SetError(e, err::kMakeDescMemory);
    return false;
  }
  if (!IsamCreate(e, fb->DataFile)) {
    int16_t error = e.LastError;
    ReleaseBlock(fb);
    SetError(e, error);
    return false;
  }
  if (keyCount == 0) {
    IsamErase(e, fb->IndexFile);  // an old index file of the name goes
    ClearError(e);
  } else if (!IsamCreate(e, fb->IndexFile)) {
    return AbandonMake(e, fb, e.LastError, false);
  }
  const bool indexCreated = keyCount > 0;

  fb->Keys.assign(static_cast<std::size_t>(keyCount) + 1, KeyDescriptor{});
  KeyDescriptor& d0 = fb->Keys[0];
  d0.FirstFree = -1;
  d0.FreeCount = 0;
  d0.Allocated = 0;
  d0.SlotSize = recordLength;
  d0.HeaderDirty = 1;
  fb->Modified = 1;

  unsigned char header[kDataHeaderBytes] = {};
  header[20] = 1;  // in use until the headers are written
  if (!FillAt(e, fb->DataFile, 0, recordLength) || !WriteAt(e, fb->DataFile, 0, kDataHeaderBytes, header))
    return AbandonMake(e, fb, e.LastError, indexCreated);

  fb->KeyCount = static_cast<int8_t>(keyCount);
  fb->RowSize = 0;
  fb->RowsAllocated = 0;
  for (int k = 1; k <= keyCount; ++k) {
    KeyDescriptor& d = fb->Keys[k];
    d.KeyLength = static_cast<int8_t>(keys[k - 1].length);
    d.SlotSize = PageSizeFor(d.KeyLength);
    d.Column = fb->RowSize;
    fb->RowSize += d.SlotSize;
    d.Entries = 0;
    d.FirstFree = -1;
    d.FreeCount = 0;
    d.Allocated = 0;
    d.Root = 0;
    d.Duplicates = keys[k - 1].duplicates;
    d.Depth = 0;
    d.PositionValid = 0;
    d.HeaderDirty = 1;
  }
  if (keyCount >= 1 && !FillAt(e, fb->IndexFile, 0, fb->RowSize)) return AbandonMake(e, fb, e.LastError, indexCreated);
  if (!RegisterFileBlock(e, fb)) return AbandonMake(e, fb, err::kMakeMemory, indexCreated);
  fbRef = fb;
  return true;
}

// ---- Closing ----

bool CloseFileBlock(Isam& e, FileBlock*& fbRef) {
  ClearError(e);
  FileBlock* fb = fbRef;
  if (!IsOpenFileBlock(e, fb)) {
    SetError(e, err::kNotOpenBlock);
    return false;
  }
  // A drive that is not ready stops the close before anything is released.
  IsamExists(e, fb->DataFile);
  if (e.LastError == err::kNotReady) return false;
  if (fb->KeyCount > 0) {
    IsamExists(e, fb->IndexFile);
    if (e.LastError == err::kNotReady) return false;
  }
  ClearError(e);
  UnregisterFileBlock(e, fb);

  bool ok = true;
  const bool networked = IsNetworked(e, fb);
  if (!networked) {
    ok = FlushFileBlock(e, fb, true) && ok;
  }
  // No buffer may keep a reference to the block once it is gone, whatever
  // the flush did (a networked block's pages were written at unlock).
  DropPages(e, fb);
  if (fb->KeyCount > 0) ok = IsamClose(e, fb->IndexFile) && ok;

  if (!networked || fb->Damaged) {
    // A damaged block keeps its in-use byte, so the next open refuses it.
    bool sound = ok && !fb->Damaged;
    uint8_t inUse = 1;
    if (sound && !ReadAt(e, fb->DataFile, 20, 1, &inUse)) sound = ok = false;
    if (inUse != 0 || !sound) {
      if (networked) {
        const unsigned char one = 1;
        ok = WriteAt(e, fb->DataFile, 20, 1, &one) && ok;
      } else {
        ok = WriteHeader(e, fb, 0, sound ? 0 : 1) && ok;
      }
    }
    if (fb->Damaged) ok = false;
  }
  ok = IsamClose(e, fb->DataFile) && ok;
  if (fb->DialogFile.IsOpen()) ok = IsamClose(e, fb->DialogFile) && ok;

  ReleaseBlock(fb);
  fbRef = nullptr;
  e.LastOpOK = ok;
  e.LastError = ok ? 0 : err::kCloseFailed;
  return ok;
}

// ---- Erasing ----

bool EraseFiles(Isam& e, std::string_view name) {
  ClearError(e);
  std::string dataName, indexName;
  SplitBlockName(name, dataName, indexName);
  FileHandle h;
  AssignHandle(h, ForceExtension(dataName, "DAT"));
  if (!IsamErase(e, h)) return false;
  AssignHandle(h, ForceExtension(indexName, "IX"));
  IsamErase(e, h);
  AssignHandle(h, ForceExtension(dataName, "DIA"));
  IsamErase(e, h);
  ClearError(e);
  return true;
}

}  // namespace isam
