// The undo log a change session writes into the dialog file, in the record
// forms that the replay (undo_replay.cpp) reads, and the undoing of a session
// that could not be finished.
//
// The log of a session, from dialog offset 1:
//   the header image of the data file and of every key as the session found
//   them (successor -2);
//   then, in the order the session reached them:
//     the page image of a page that existed before the session, before its
//     first write or its release;
//     for a slot that the session took from a free list that held it before
//     the session: a header image with that slot as first free and its old
//     link as successor (the replay links it back), followed by the key's
//     header image of the start again, so that the last image the replay
//     meets of every key is the one of the start;
//   the end record.
// The log holds no record images: a record the session deletes is freed only
// at its commit (so that no record of the session takes its slot), and then
// only its first four bytes, which the engine keeps for itself, take the
// free-list link.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "filing/netisam.h"
#include "filing/page_ring.h"

namespace isam {

namespace {

constexpr int kHeaderRecord = 1000;
constexpr int kEndRecord = 2000;
constexpr int kHeaderRecordBytes = 34;
constexpr uint32_t kRegionAt = 3;

}  // namespace

struct UndoSession {
  bool taken = false;  // a block's state holds it
  bool active = false;
  int64_t end = 1;                      // where the end record lies
  std::vector<int32_t> allocated;       // per key: the highest slot at the start
  std::vector<unsigned char> headers;   // per key: its header record of the start
  std::unordered_set<int64_t> touched;  // slots whose old state is logged or needs none
  std::vector<unsigned char> region;    // the other stations' change bits at the start
  std::vector<unsigned char> work;      // a record being written
  std::vector<int32_t> frees;           // records deleted by the session, freed at its commit
};

namespace {

// Every undo log the sharing layer made, reused as blocks close and open.
// (A block state that the engine's start forgets keeps its log taken; the
// log stays reachable here.)
std::vector<std::unique_ptr<UndoSession>>& Pool() {
  static std::vector<std::unique_ptr<UndoSession>> pool;
  return pool;
}

std::mutex& PoolLock() {
  static std::mutex m;
  return m;
}

UndoSession* TakeFromPool() {
  std::lock_guard<std::mutex> hold(PoolLock());
  for (auto& u : Pool()) {
    if (!u->taken) {
      u->taken = true;
      return u.get();
    }
  }
  Pool().push_back(std::make_unique<UndoSession>());
  Pool().back()->taken = true;
  return Pool().back().get();
}

UndoSession* Session(const FileBlock* fb) {
  if (fb == nullptr || fb->Net == nullptr || fb->Net->Undo == nullptr) return nullptr;
  UndoSession* u = fb->Net->Undo;
  return u->active ? u : nullptr;
}

int64_t SlotId(int key, int32_t slot) { return (int64_t{key} << 32) | static_cast<uint32_t>(slot); }

void HeaderRecord(const FileBlock* fb, int key, int32_t successor, unsigned char* out) {
  Put16(out, kHeaderRecord);
  Put16(out + 2, static_cast<uint16_t>(key));
  HeaderImage(fb, key, out + 4);
  Put32(out + 30, successor);
}

// Writes the records in u.work and the end record behind them, at the log's
// end, and makes them durable before the change they protect.
bool Append(Isam& e, FileBlock* fb, UndoSession& u) {
  const std::size_t n = u.work.size();
  u.work.push_back(0);
  u.work.push_back(0);
  Put16(u.work.data() + n, kEndRecord);
  bool ok = WriteAt(e, fb->DialogFile, u.end, static_cast<int64_t>(u.work.size()), u.work.data());
  if (ok) ok = OrderSync(e, fb->DialogFile, fb);
  if (!ok) {
    // The change it was for is not made; the end record of the log as it
    // stood is written again over a record that may have reached the disk
    // in part.
    const int16_t error = e.LastError;
    unsigned char end[2];
    Put16(end, kEndRecord);
    WriteAt(e, fb->DialogFile, u.end, 2, end);
    SetError(e, error == 0 ? err::kShortWrite : error);
    u.work.clear();
    return false;
  }
  u.end += static_cast<int64_t>(n);
  u.work.clear();
  return true;
}

bool LogBeforeWrite(Isam& e, FileBlock* fb, int key, int32_t slot);
bool LogSlotTaken(Isam& e, FileBlock* fb, int key, int32_t slot, int32_t next);

}  // namespace

bool BeginUndoLog(Isam& e, FileBlock* fb) {
  if (fb->Net == nullptr) return true;
  SetUndoHooks({&LogBeforeWrite, &LogSlotTaken});
  NetState& ns = *fb->Net;
  if (ns.Undo == nullptr) ns.Undo = TakeFromPool();
  UndoSession& u = *ns.Undo;
  u.active = false;
  u.touched.clear();
  u.work.clear();
  u.frees.clear();
  const int keys = fb->KeyCount + 1;
  u.allocated.assign(static_cast<std::size_t>(keys), 0);
  u.headers.assign(static_cast<std::size_t>(keys) * kHeaderRecordBytes, 0);
  for (int k = 0; k < keys; ++k) {
    u.allocated[static_cast<std::size_t>(k)] = fb->Keys[static_cast<std::size_t>(k)].Allocated;
    HeaderRecord(fb, k, -2, u.headers.data() + static_cast<std::size_t>(k) * kHeaderRecordBytes);
  }
  // The change bits the log is about to cover; a region the file does not
  // hold yet makes every station re-read everything, as the broadcast does.
  u.region.assign(static_cast<std::size_t>(ns.RegionLength), 0xFF);
  if (!ReadAt(e, fb->DialogFile, kRegionAt, ns.RegionLength, u.region.data())) {
    if (e.LastError != err::kShortRead) return false;
    std::fill(u.region.begin(), u.region.end(), 0xFF);
  }
  ClearError(e);
  u.end = 1;
  u.work = u.headers;
  if (!Append(e, fb, u)) {
    // Nothing of the session is changed, but the consistency word may be
    // gone: every station replays the empty log and re-reads.
    const int16_t error = e.LastError;
    BroadcastChanges(e, fb, FullChangeSet(fb));
    SetError(e, error);
    return false;
  }
  u.active = true;
  return true;
}

void ReleaseUndoLog(NetState& ns) {
  if (ns.Undo == nullptr) return;
  ns.Undo->active = false;
  ns.Undo->touched.clear();
  ns.Undo->frees.clear();
  std::lock_guard<std::mutex> hold(PoolLock());
  ns.Undo->taken = false;
  ns.Undo = nullptr;
}

void EndUndoLog(FileBlock* fb) {
  if (fb == nullptr || fb->Net == nullptr || fb->Net->Undo == nullptr) return;
  UndoSession& u = *fb->Net->Undo;
  u.active = false;
  u.touched.clear();
  u.frees.clear();
}

bool DeferRecordFree(FileBlock* fb, int32_t n) {
  UndoSession* u = Session(fb);
  if (u == nullptr || n < 1 || n > fb->Keys[0].Allocated) return false;
  for (int32_t have : u->frees)
    if (have == n) return true;
  u->frees.push_back(n);
  return true;
}

bool FreeDeferredRecords(Isam& e, FileBlock* fb) {
  UndoSession* u = Session(fb);
  if (u == nullptr) return true;
  for (int32_t n : u->frees)
    if (!DeleteRec(e, fb, n)) return false;
  u->frees.clear();
  return true;
}

bool UndoLogActive(const FileBlock* fb) { return Session(fb) != nullptr; }

bool SavedRegion(const FileBlock* fb, unsigned char* out) {
  UndoSession* u = Session(fb);
  if (u == nullptr) return false;
  std::memcpy(out, u->region.data(), u->region.size());
  return true;
}

namespace {

// A page that existed before the session and whose old image is not logged.
bool NeedsImage(const UndoSession& u, int key, int32_t slot) {
  return slot >= 1 && slot <= u.allocated[static_cast<std::size_t>(key)] && u.touched.count(SlotId(key, slot)) == 0;
}

// Reads the page's image as the file holds it and adds its record to u.work.
bool AddPageRecord(Isam& e, FileBlock* fb, UndoSession& u, int key, int32_t slot) {
  const KeyDescriptor& d = fb->Keys[static_cast<std::size_t>(key)];
  unsigned char page[kPageArea];
  const int64_t at = int64_t{slot} * fb->RowSize + d.Column;
  if (!ReadAt(e, fb->IndexFile, at, kPageHead, page)) return false;
  const int count = PageCount(page);
  if (count < 1 || count > kMaxEntries) {
    // No sound page of the tree holds this: nothing the replay could put back.
    SetDamaged(e, fb);
    return false;
  }
  const int bytes = count * (d.KeyLength + 9);
  if (!ReadAt(e, fb->IndexFile, at + kPageHead, bytes, page + kPageHead)) return false;
  const std::size_t from = u.work.size();
  u.work.resize(from + static_cast<std::size_t>(bytes) + 14);
  unsigned char* r = u.work.data() + from;
  Put16(r, static_cast<uint16_t>(count));
  r[2] = static_cast<unsigned char>(key);
  r[3] = r[4] = r[5] = 0;
  std::memcpy(r + 6, page + kPageHead, static_cast<std::size_t>(bytes));
  Put32(r + 6 + bytes, slot);
  Put32(r + 10 + bytes, PageLeft(page));
  u.touched.insert(SlotId(key, slot));
  return true;
}

bool LogBeforeWrite(Isam& e, FileBlock* fb, int key, int32_t slot) {
  UndoSession* u = Session(fb);
  if (u == nullptr || key < 0 || key > fb->KeyCount || !NeedsImage(*u, key, slot)) return true;
  // A record's own bytes are not changed by the session (only a delete's
  // link in its first four bytes, which the engine keeps for itself).
  if (key == 0) {
    u->touched.insert(SlotId(key, slot));
    return true;
  }
  // The other changed pages of the block that the ring holds are logged in
  // the same write, so that one sync of the log serves them all.
  std::vector<int64_t> logged;
  bool ok = AddPageRecord(e, fb, *u, key, slot);
  if (ok) logged.push_back(SlotId(key, slot));
  for (const auto& b : e.Ring.store) {
    if (!ok) break;
    if (b->Owner != fb || b->Dirty == 0 || b->KeyNo < 1 || b->KeyNo > fb->KeyCount) continue;
    if (!NeedsImage(*u, b->KeyNo, b->PageNo)) continue;
    ok = AddPageRecord(e, fb, *u, b->KeyNo, b->PageNo);
    if (ok) logged.push_back(SlotId(b->KeyNo, b->PageNo));
  }
  if (ok) ok = Append(e, fb, *u);
  if (!ok) {
    for (int64_t id : logged) u->touched.erase(id);
    u->work.clear();
    return false;
  }
  return true;
}

bool LogSlotTaken(Isam& e, FileBlock* fb, int key, int32_t slot, int32_t next) {
  UndoSession* u = Session(fb);
  if (u == nullptr || key < 0 || key > fb->KeyCount) return true;
  if (slot < 1 || slot > u->allocated[static_cast<std::size_t>(key)]) return true;
  if (!u->touched.insert(SlotId(key, slot)).second) return true;  // freed by this session
  const unsigned char* start = u->headers.data() + static_cast<std::size_t>(key) * kHeaderRecordBytes;
  u->work.assign(start, start + kHeaderRecordBytes);
  Put32(u->work.data() + 4, slot);  // the image's first free: the slot to link back
  Put32(u->work.data() + 30, next);
  u->work.insert(u->work.end(), start, start + kHeaderRecordBytes);
  if (!Append(e, fb, *u)) {
    u->touched.erase(SlotId(key, slot));
    return false;
  }
  return true;
}

}  // namespace

bool RollBackChanges(Isam& e, FileBlock* fb) {
  UndoSession* u = Session(fb);
  if (u == nullptr) return true;
  NetState& ns = *fb->Net;
  const int16_t error = e.LastError;
  u->active = false;
  u->touched.clear();
  u->frees.clear();
  // The log on disk says what the files held: the replay puts it back, the
  // descriptors with it, and cuts the dialog file back to its lock byte.
  bool ok = ReplayUndoLog(e, fb) && BroadcastChanges(e, fb, FullChangeSet(fb));
  for (int k = 0; k <= fb->KeyCount; ++k) {
    KeyDescriptor& d = fb->Keys[static_cast<std::size_t>(k)];
    d.HeaderDirty = 0;
    d.HeaderChanged = 0;
    d.PositionValid = 0;
    d.Depth = 0;
  }
  DropPages(e, fb);
  fb->Modified = 0;
  fb->Damaged = false;
  ns.Armed = false;
  ns.RolledBack = true;
  ns.SessionError = error != 0 ? error : err::kDamaged;
  // When the undo could not be finished (the disk still full), the log or a
  // cut dialog file stays: the next take-in of any station replays it.
  if (!ok) ns.ReReadAll = true;
  SetError(e, ns.SessionError);
  return ok;
}

bool UndoLogPending(Isam& e, FileHandle& dia) {
  unsigned char w[2];
  bool pending = ReadAt(e, dia, 1, 2, w) && Get16(w) == kHeaderRecord;
  ClearError(e);
  return pending;
}

}  // namespace isam
