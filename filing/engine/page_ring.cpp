// The page buffer ring, shared by every open file block. The head is the
// least recently used buffer and its previous the most recently used; a
// fetch that misses takes the head (written back first when dirty). Pages
// are written only when their buffer is reused and when a block is flushed.
//
// A lookup table over the owned buffers finds a page without walking the
// ring; it changes no order: a page is in at most one buffer.
#include <cstring>

#include "filing/page_ring.h"
#include "platform/memory.h"

namespace isam {

namespace {

std::size_t Bucket(const PageRing& r, const FileBlock* fb, int key, int32_t page) {
  uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(fb)) ^
               (static_cast<uint64_t>(static_cast<uint32_t>(page)) << 8) ^ static_cast<uint64_t>(key);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return static_cast<std::size_t>(x) & (r.buckets.size() - 1);
}

PageBuffer* Lookup(PageRing& r, const FileBlock* fb, int key, int32_t page) {
  if (r.buckets.empty()) return nullptr;
  for (PageBuffer* b = r.buckets[Bucket(r, fb, key, page)]; b != nullptr; b = b->HashNext)
    if (b->Owner == fb && b->PageNo == page && b->KeyNo == key) return b;
  return nullptr;
}

void Hash(PageRing& r, PageBuffer* b) {
  PageBuffer*& head = r.buckets[Bucket(r, b->Owner, b->KeyNo, b->PageNo)];
  b->HashNext = head;
  head = b;
}

void Unhash(PageRing& r, PageBuffer* b) {
  PageBuffer** p = &r.buckets[Bucket(r, b->Owner, b->KeyNo, b->PageNo)];
  while (*p != nullptr && *p != b) p = &(*p)->HashNext;
  if (*p == b) *p = b->HashNext;
  b->HashNext = nullptr;
}

// The buffer no longer holds a page.
void Disown(PageRing& r, PageBuffer* b) {
  if (b->Owner == nullptr) return;
  Unhash(r, b);
  b->Owner = nullptr;
  b->Dirty = 0;
}

void Own(PageRing& r, PageBuffer* b, FileBlock* fb, int key, int32_t page) {
  b->Owner = fb;
  b->KeyNo = static_cast<uint8_t>(key);
  b->PageNo = page;
  b->Dirty = 0;
  Hash(r, b);
}

// The least recently used buffer, emptied for reuse (a dirty page is written first).
PageBuffer* TakeHead(Isam& e) {
  PageBuffer* b = e.Ring.Head;
  if (b->Owner != nullptr && b->Dirty != 0 && !WritePage(e, b, true)) return nullptr;
  Disown(e.Ring, b);
  return b;
}

bool RingReady(Isam& e) {
  if (e.Ring.Head != nullptr) return true;
  SetError(e, err::kFewBuffers);
  return false;
}

void ReleaseAll(PageRing& r) {
  for (auto& b : r.store) plat::FreeMem(b->Area, kBufferBytes);
  r = PageRing{};
}

}  // namespace

int AllocPageBuffers(Isam& e, int32_t keep) {
  ClearError(e);
  if (e.Ring.Count > 0) ReleaseAll(e.Ring);
  PageRing& r = e.Ring;
  while (int64_t{plat::MemAvail()} >= int64_t{keep} + kBufferBytes && plat::MaxAvail() >= kBufferBytes) {
    auto* area = static_cast<unsigned char*>(plat::GetMem(kBufferBytes));
    if (area == nullptr) break;
    std::memset(area, 0, kBufferBytes);
    auto b = std::make_unique<PageBuffer>();
    b->Area = area;
    r.store.push_back(std::move(b));
  }
  const int count = static_cast<int>(r.store.size());
  if (count < 4) {
    ReleaseAll(r);
    SetError(e, err::kFewBuffers);
    return count;
  }
  for (int i = 0; i < count; ++i) {
    r.store[i]->Next = r.store[(i + 1) % count].get();
    r.store[i]->Prev = r.store[(i + count - 1) % count].get();
  }
  r.Head = r.store[0].get();
  r.Count = count;
  std::size_t nb = 8;
  while (nb < static_cast<std::size_t>(count) * 4) nb *= 2;  // chains of one buffer, mostly
  r.buckets.assign(nb, nullptr);
  return count;
}

void FreePageBuffers(Isam& e) {
  ClearError(e);
  ReleaseAll(e.Ring);
}

void MakeMostRecent(Isam& e, PageBuffer* b) {
  PageBuffer*& head = e.Ring.Head;
  if (b == head->Prev) return;
  if (b == head) {
    head = head->Next;  // the rotation makes it the most recent
    return;
  }
  b->Prev->Next = b->Next;
  b->Next->Prev = b->Prev;
  PageBuffer* tail = head->Prev;
  tail->Next = b;
  b->Prev = tail;
  b->Next = head;
  head->Prev = b;
}

void ReorderRing(Isam& e) {
  PageRing& r = e.Ring;
  if (r.Head == nullptr) return;
  std::vector<PageBuffer*> order;
  order.reserve(static_cast<std::size_t>(r.Count));
  PageBuffer* b = r.Head;
  for (int i = 0; i < r.Count; ++i, b = b->Next) order.push_back(b);
  for (PageBuffer* o : order)
    if (o->Owner != nullptr) MakeMostRecent(e, o);
}

PageBuffer* FetchPage(Isam& e, FileBlock* fb, int32_t page, int key) {
  if (!RingReady(e)) return nullptr;
  const KeyDescriptor& d = fb->Keys[key];
  if (page < 1 || page > d.Allocated) {
    SetDamaged(e, fb);  // a child or root that names no page of the key
    return nullptr;
  }
  PageBuffer* b = Lookup(e.Ring, fb, key, page);
  if (b == nullptr) {
    b = TakeHead(e);
    if (b == nullptr) return nullptr;
    unsigned char packed[kPageArea];
    if (!ReadAt(e, fb->IndexFile, int64_t{page} * fb->RowSize + d.Column, d.SlotSize, packed)) return nullptr;
    // A page read from disk is checked before anything trusts it; a free
    // page's link read as a count is caught here too.
    if (PageCount(packed) > kMaxEntries) {
      SetDamaged(e, fb);
      return nullptr;
    }
    SpreadPageFrom(packed, d.KeyLength, b->Area);
    if (!PageImageSound(b->Area, d.KeyLength, d.Allocated)) {
      SetDamaged(e, fb);
      return nullptr;
    }
    Own(e.Ring, b, fb, key, page);
  }
  MakeMostRecent(e, b);
  return b;
}

PageBuffer* NewPage(Isam& e, FileBlock* fb, int key, int32_t* page) {
  if (!RingReady(e)) return nullptr;
  PageBuffer* b = TakeHead(e);
  if (b == nullptr) return nullptr;
  int32_t n = 0;
  if (!AllocateSlot(e, fb, key, &n)) return nullptr;
  if (PageBuffer* stale = Lookup(e.Ring, fb, key, n)) Disown(e.Ring, stale);
  Own(e.Ring, b, fb, key, n);
  MakeMostRecent(e, b);
  *page = n;
  return b;
}

bool WritePage(Isam& e, PageBuffer* b, bool keepPacked) {
  (void)keepPacked;  // the image is packed into a copy, so it stays spread either way
  FileBlock* fb = b->Owner;
  const KeyDescriptor& d = fb->Keys[b->KeyNo];
  if (!UndoBeforeWrite(e, fb, b->KeyNo, b->PageNo)) return false;  // not written: the page stays dirty
  b->Dirty = 0;
  unsigned char packed[kPageArea];
  const int bytes = PackPageTo(b->Area, d.KeyLength, packed);
  if (!WriteAt(e, fb->IndexFile, int64_t{b->PageNo} * fb->RowSize + d.Column, bytes, packed)) {
    // The change is lost: the buffer is never taken for that page again, and
    // the block keeps its in-use byte so that it counts as damaged.
    Disown(e.Ring, b);
    fb->Damaged = true;
    return false;
  }
  return true;
}

void MarkPageDirty(PageBuffer* b) {
  b->Dirty = 1;
  b->Owner->Changes += 1;
}

bool ReleasePage(Isam& e, PageBuffer* b) {
  bool ok = FreeSlot(e, b->Owner, b->KeyNo, b->PageNo);
  Disown(e.Ring, b);
  ReorderRing(e);
  return ok;
}

bool FlushPages(Isam& e, FileBlock* fb, bool release) {
  PageRing& r = e.Ring;
  PageBuffer* b = r.Head;
  for (int i = 0; i < r.Count; ++i, b = b->Next) {
    if (b->Owner != fb) continue;
    if (b->Dirty != 0 && !WritePage(e, b, release)) return false;
    if (release) Disown(r, b);
  }
  if (release) ReorderRing(e);
  return true;
}

bool FlushFileBlock(Isam& e, FileBlock* fb, bool release) {
  if (!FlushPages(e, fb, release)) return false;
  for (int k = 1; k <= fb->KeyCount; ++k) {
    KeyDescriptor& d = fb->Keys[k];
    if (d.HeaderDirty == 0) continue;
    if (!WriteHeader(e, fb, k)) return false;  // the header stays dirty for another try
    d.HeaderDirty = 0;
    d.HeaderChanged = 1;
  }
  return true;
}

void DropPages(Isam& e, FileBlock* fb) {
  PageRing& r = e.Ring;
  PageBuffer* b = r.Head;
  for (int i = 0; i < r.Count; ++i, b = b->Next)
    if (b->Owner == fb) Disown(r, b);
}

void DropKeyPages(Isam& e, FileBlock* fb, int key) {
  PageRing& r = e.Ring;
  PageBuffer* b = r.Head;
  for (int i = 0; i < r.Count; ++i, b = b->Next)
    if (b->Owner == fb && b->KeyNo == key) Disown(r, b);
}

}  // namespace isam
