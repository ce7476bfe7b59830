// The sharing layer's start, the choice between the NetWare and the
// single-user primitives, and the file-block operations: open with the
// dialog file, make, close, erase, and the close of everything at the end.
#include <algorithm>
#include <cstdint>
#include <new>

#include "filing/netisam.h"
#include "filing/page_ring.h"
#include "platform/memory.h"
#include "platform/netware.h"
#include "platform/runner.h"

namespace isam {

namespace {

constexpr std::size_t kMaxBlockName = 128;

// The network state lives in the heap arena, which hands out blocks at any
// byte: the block is taken a little larger and the state placed aligned in it.
constexpr uint32_t kNetStateBytes = sizeof(NetState) + alignof(NetState) - 1;

NetState* NewNetState() {
  void* mem = plat::GetMem(kNetStateBytes);
  if (mem == nullptr) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(mem);
  at = (at + alignof(NetState) - 1) & ~uintptr_t{alignof(NetState) - 1};
  auto* ns = new (reinterpret_cast<void*>(at)) NetState;
  ns->ArenaBlock = mem;
  return ns;
}

void FreeNetState(NetState* ns) {
  if (ns == nullptr) return;
  void* mem = ns->ArenaBlock;
  ReleaseUndoLog(*ns);
  ns->~NetState();
  plat::FreeMem(mem, kNetStateBytes);
}

// The critical-error hook: on this system a drive that is not ready never
// asks the user; the file layer fails the call with DOS error 21, which the
// DOS layer turns into 10110 (retry). Nothing is to be installed or put back.
void HookCriticalError(Isam& e) { e.CriticalFlag = 0; }
void RestoreCriticalError(Isam& e) { e.CriticalFlag = 0; }

bool LeaveNetwork(Isam&) { return true; }

// Keeps the first failure of a series of steps.
struct FirstError {
  int16_t error = 0;
  void Take(const Isam& e) {
    if (error == 0 && !e.LastOpOK) error = e.LastError;
  }
};

// A failed open gives back what it took: byte 0 (when still held), the
// dialog file, and a dialog file it created. The error stands.
bool AbandonNetOpen(Isam& e, FileHandle& dia, bool holdsByte0, bool created, int16_t error) {
  if (holdsByte0) UnlockRange(e, dia, 0, 1);
  if (dia.IsOpen()) IsamClose(e, dia);
  if (created) IsamErase(e, dia);
  SetError(e, error);
  return false;
}

}  // namespace

// ---- Start and mode ----

void NetIsamInit(Isam& e) {
  HookCriticalError(e);
  // Blocks of an earlier run are forgotten with the heap arena they lived in.
  InitEngine(e);
  NoNetSet(e);
  e.NetActive = false;
  e.StationNumber = -1;  // until the first StartNetIsam
  Isam* self = &e;
  plat::AddExitProc([self] { NetExitProc(*self); });
  e.NetType = kNetTypeNovell;
}

void NoNetSet(Isam& e) {
  e.StationNumber = 0;
  e.StationCount = 0;
  e.NetActive = false;
}

bool NovellSet(Isam& e) {
  const int connection = plat::NetWareConnection();
  if (connection < 1 || connection > kMaxStations) return false;
  e.StationNumber = static_cast<int16_t>(connection);
  int count = kMaxStations;
  if (plat::NetWareServerInfo(&count))
    count = std::min(count, kMaxStations);
  else
    count = kMaxStations;
  // Every station's area must lie inside the region.
  e.StationCount = static_cast<int16_t>(std::max(count, connection));
  plat::NetWareSetErrorMode(0);
  e.NetActive = true;
  return true;
}

bool StartNetIsam(Isam& e, bool network) {
  ClearError(e);
  bool ok = true;
  if (!network || e.NetType == kNetTypeNone) {
    NoNetSet(e);
  } else if (e.NetType == kNetTypeNovell) {
    ok = NovellSet(e);
  } else {
    ok = false;
  }
  if (!ok) {
    SetError(e, err::kNetSelect);
    return false;
  }
  // NetType stays as it is: a program that ran single-user once must still
  // share a database through the locks when it asks for the network again.
  e.SingleUser = !network;
  return true;
}

bool ExitNetIsam(Isam& e) {
  ClearError(e);
  if (!LeaveNetwork(e)) {
    SetError(e, err::kNetExit);
    return false;
  }
  return StartNetIsam(e, false);
}

// ---- File blocks ----

bool OpenNetFileBlock(Isam& e, FileBlock*& fbRef, std::string_view name) {
  ClearError(e);
  if (IsOpenFileBlock(e, fbRef)) {
    SetError(e, err::kAlreadyOpen);
    return false;
  }
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  std::string dataName, indexName;
  SplitBlockName(name, dataName, indexName);
  FileHandle dia;
  AssignHandle(dia, ForceExtension(dataName, "DIA"));

  // 2. A missing dialog file is made with its lock byte.
  bool created = false;
  if (!IsamExists(e, dia)) {
    if (e.LastError != 0) return AbandonNetOpen(e, dia, false, false, err::kDialog);
    if (!CreateWithLockByte(e, dia)) return AbandonNetOpen(e, dia, false, false, err::kDialog);
    created = true;
    if (!IsamClose(e, dia)) return AbandonNetOpen(e, dia, false, true, err::kDialog);
  }
  // 3, 4. Open it and take its lock byte: no station changes the block meanwhile.
  if (!IsamOpen(e, dia, e.NetActive)) return AbandonNetOpen(e, dia, false, created, err::kDialog);
  if (!LockRange(e, dia, 0, 1)) return AbandonNetOpen(e, dia, false, created, err::kDialog);
  // 5. The data file must exist.
  {
    FileHandle data;
    AssignHandle(data, ForceExtension(dataName, "DAT"));
    if (!IsamExists(e, data)) {
      int16_t error = e.LastError == 0 ? err::kNotFound : err::kDialog;
      return AbandonNetOpen(e, dia, true, created, error);
    }
  }
  // 6, 7. The network state, then the block itself.
  if (!MemoryAvailable(kNetStateBytes)) return AbandonNetOpen(e, dia, true, created, err::kNetMemory);
  FileBlock* fb = nullptr;
  // A session that ended before its commit left its undo log in place of the
  // consistency word, and maybe the in-use mark: the replay below undoes both.
  const bool logPending = !created && UndoLogPending(e, dia);
  if (!OpenFileBlock(e, fb, dataName, indexName, e.NetActive, logPending)) {
    int16_t error = e.LastError == err::kDos ? err::kDialog : e.LastError;
    return AbandonNetOpen(e, dia, true, created, error);
  }
  NetState* ns = NewNetState();
  if (ns == nullptr) {
    CloseFileBlock(e, fb);
    return AbandonNetOpen(e, dia, true, created, err::kNetMemory);
  }
  // 8.
  fb->DialogFile = std::move(dia);
  fb->Net = ns;
  ns->AreaSize = static_cast<int16_t>((fb->KeyCount + 1) / 8 + 1);
  ns->RegionLength = (int32_t{e.StationCount} + 1) * ns->AreaSize;

  bool holdsByte0 = true;
  bool ok = true;
  if (created) {
    // 9. A new dialog file: every other station re-reads everything.
    ok = BroadcastChanges(e, fb, FullChangeSet(fb));
    if (ok && (!MakeShareable(e, fb->DialogFile) || !MakeShareable(e, fb->DataFile) ||
               (fb->KeyCount > 0 && !MakeShareable(e, fb->IndexFile)))) {
      ok = false;
      SetError(e, err::kShareable);
    }
    if (ok) {
      holdsByte0 = false;
      if (!UnlockRange(e, fb->DialogFile, 0, 1)) {
        ok = false;
        SetError(e, err::kOpenUnlock);
      }
    }
  } else {
    // 10. An existing one: consistent when it holds the word 2000 and the
    // whole region; otherwise the undo log is replayed and every station
    // told to re-read.
    unsigned char head[3] = {};
    int64_t size = 0;
    bool consistent = false;
    if (ReadAt(e, fb->DialogFile, 0, 3, head)) {
      consistent = Get16(head + 1) == kConsistentWord && IsamSeekEnd(e, fb->DialogFile, &size) &&
                   size >= 3 + int64_t{ns->RegionLength};
    }
    if (!e.LastOpOK && e.LastError != err::kShortRead) {
      ok = false;
      holdsByte0 = false;
      if (!UnlockRange(e, fb->DialogFile, 0, 1))
        SetError(e, err::kOpenUnlock);
      else
        SetError(e, err::kDialog);
    } else if (consistent) {
      ClearError(e);
      holdsByte0 = false;
      if (!UnlockRange(e, fb->DialogFile, 0, 1)) {
        ok = false;
        SetError(e, err::kOpenUnlock);
      }
    } else {
      ClearError(e);
      if (!LockRange(e, fb->DialogFile, 3, static_cast<uint32_t>(ns->RegionLength))) {
        ok = false;
        SetError(e, err::kDialog);
      } else {
        const ChangeSet full = FullChangeSet(fb);
        ok = ReplayUndoLog(e, fb) && BroadcastChanges(e, fb, full);
        int16_t error = e.LastError;
        holdsByte0 = false;
        bool released = ReleaseChangeLock(e, fb);
        if (!ok) SetError(e, error);
        ok = ok && released;
      }
    }
  }
  if (!ok) {
    // 11. Nothing stays open; a dialog file this open made goes again.
    int16_t error = e.LastError;
    if (holdsByte0) UnlockRange(e, fb->DialogFile, 0, 1);
    FileHandle diaName;
    AssignHandle(diaName, fb->DialogFile.PathName);
    CloseNetFileBlock(e, fb);
    if (created) IsamErase(e, diaName);
    SetError(e, error);
    return false;
  }
  ClearError(e);
  fbRef = fb;
  return true;
}

bool MakeNetFileBlock(Isam& e, FileBlock*& fbRef, std::string_view name, int32_t recordLength, int keyCount,
                      const KeySpec* keys) {
  ClearError(e);
  if (IsOpenFileBlock(e, fbRef)) {
    SetError(e, err::kAlreadyOpen);
    return false;
  }
  name = name.substr(0, std::min(name.size(), kMaxBlockName));
  KeySpec table[kMaxKeys];
  std::copy(keys, keys + kMaxKeys, table);
  FileBlock* fb = nullptr;
  if (!MakeFileBlock(e, fb, name, recordLength, keyCount, table)) return false;
  if (!CloseFileBlock(e, fb)) {
    EraseFiles(e, name);
    SetError(e, err::kMakeClose);
    return false;
  }
  return OpenNetFileBlock(e, fbRef, name);
}

bool CloseNetFileBlock(Isam& e, FileBlock*& fb) {
  if (!IsOpenFileBlock(e, fb)) {
    SetError(e, err::kNotOpenBlock);
    return false;
  }
  if (fb->Net != nullptr && fb->Net->WriteLocked) {
    SetError(e, err::kCloseLocked);
    return false;
  }
  NetState* ns = fb->Net;
  bool ok = CloseFileBlock(e, fb);
  // A drive that was not ready leaves the block open, its state with it.
  if (e.LastError != err::kNotReady) FreeNetState(ns);
  return ok;
}

bool EraseFileBlock(Isam& e, std::string_view name) { return EraseFiles(e, name); }

void NetExitProc(Isam& e) {
  FirstError first;
  for (FileBlock* b : std::vector<FileBlock*>(e.OpenList)) {
    FileBlock* fb = b;
    if (fb->Net == nullptr)
      CloseFileBlock(e, fb);
    else
      CloseNetFileBlock(e, fb);
    first.Take(e);
  }
  RestoreCriticalError(e);
  if (first.error != 0)
    SetError(e, first.error);
  else
    ClearError(e);
}

}  // namespace isam
