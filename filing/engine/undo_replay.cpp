// Replay of the undo log that a dialog file may hold from offset 1.
//
// Records, each opened by a word that gives its kind:
//
//   first word  record                                              length
//   1 .. 62     page image: word c (entry count); byte key number;   c x (len + 9) + 14
//               3 bytes not used; c x (len + 9) bytes of packed
//               entries (as in the index file); 32-bit page number;
//               32-bit leftmost child
//   1000        header image: word 1000; word key number (0 = the    34
//               data header); 26-byte header image (a key header, or
//               for key 0 the data header's fields at 0..15, the key
//               count as 32 bits at 16 and a byte 0 at 20); 32-bit
//               successor: the free-list link of the slot the logged
//               change took from the free list, or -2
//   2000        end of the log                                      2
//
// The log is read twice: first every record is checked against the open
// block (a record that does not fit it gives 10180 and nothing is changed),
// then the records are applied. A log that simply ends early is applied up
// to its last whole record.
#include <cstring>
#include <memory>
#include <vector>

#include "filing/isam.h"
#include "filing/page_ring.h"

namespace isam {

namespace {

constexpr int kEndRecord = 2000;
constexpr int kHeaderRecord = 1000;

enum class Rec { Page, Header, End, Truncated, Bad, Failed };

struct LogRecord {
  int count = 0;
  int key = 0;
  int32_t page = 0;
  int32_t left = 0;
  unsigned char entries[kMaxEntries * kEntryBytes];
  unsigned char image[kKeyHeaderBytes];
  int32_t successor = -2;
};

// Reads exactly n bytes; a short read is the log's early end.
Rec ReadPart(Isam& e, FileBlock* fb, void* buf, std::size_t n) {
  if (IsamReadExact(e, fb->DialogFile, buf, n)) return Rec::Page;
  return e.LastError == err::kShortRead ? Rec::Truncated : Rec::Failed;
}

bool FreeSound(int32_t firstFree, int32_t freeCount, int32_t allocated) {
  if (allocated < 0 || freeCount < 0 || freeCount > allocated) return false;
  if (firstFree == -1) return freeCount == 0;
  return firstFree >= 1 && firstFree <= allocated && freeCount > 0;
}

bool HeaderImageFits(const FileBlock* fb, const LogRecord& r, int32_t pageBound) {
  const unsigned char* b = r.image;
  int32_t firstFree = Get32(b), freeCount = Get32(b + 4), allocated = Get32(b + 8), size = Get32(b + 12);
  if (!FreeSound(firstFree, freeCount, allocated)) return false;
  if (r.key == 0) {
    if (size != fb->Keys[0].SlotSize || static_cast<int8_t>(b[16]) != fb->KeyCount) return false;
    if ((int64_t{allocated} + 1) * size > kMaxFilePos + 1) return false;
  } else {
    int32_t root = Get32(b + 16), entries = Get32(b + 22);
    if (size != fb->Keys[r.key].SlotSize || root < 0 || root > allocated || entries < 0 ||
        entries > int64_t{kMaxEntries} * allocated)
      return false;
    if (allocated > pageBound) return false;
  }
  if (r.successor != -2) {
    // The slot taken from the free list goes back in front of its old successor.
    if (firstFree < 1 || firstFree > allocated) return false;
    if (r.successor != -1 && (r.successor < 1 || r.successor > allocated || r.successor == firstFree)) return false;
  }
  return true;
}

bool PageImageFits(const FileBlock* fb, const LogRecord& r, int32_t pageBound) {
  if (r.page < 1 || r.page > pageBound || r.left < 0 || r.left > pageBound) return false;
  const int step = fb->Keys[r.key].KeyLength + 9;
  for (int i = 0; i < r.count; ++i) {
    const unsigned char* en = r.entries + step * i;
    int32_t right = Get32(en + 4);
    if (en[8] > fb->Keys[r.key].KeyLength || right < 0 || right > pageBound) return false;
  }
  return true;
}

// The next record of the log, checked against the block.
Rec NextRecord(Isam& e, FileBlock* fb, LogRecord& r, int32_t pageBound) {
  unsigned char w[2];
  Rec got = ReadPart(e, fb, w, 2);
  if (got != Rec::Page) return got;
  const int word = Get16(w);
  if (word >= 1 && word <= kMaxEntries) {
    unsigned char head[4];
    if ((got = ReadPart(e, fb, head, 4)) != Rec::Page) return got;
    r.count = word;
    r.key = head[0];
    if (r.key < 1 || r.key > fb->KeyCount) return Rec::Bad;
    const std::size_t bytes = static_cast<std::size_t>(word) * (fb->Keys[r.key].KeyLength + 9);
    unsigned char tail[8];
    if ((got = ReadPart(e, fb, r.entries, bytes)) != Rec::Page) return got;
    if ((got = ReadPart(e, fb, tail, 8)) != Rec::Page) return got;
    r.page = Get32(tail);
    r.left = Get32(tail + 4);
    return PageImageFits(fb, r, pageBound) ? Rec::Page : Rec::Bad;
  }
  if (word == kHeaderRecord) {
    unsigned char rest[32];
    if ((got = ReadPart(e, fb, rest, 32)) != Rec::Page) return got;
    r.key = static_cast<int16_t>(Get16(rest));
    std::memcpy(r.image, rest + 2, kKeyHeaderBytes);
    r.successor = Get32(rest + 28);
    if (r.key < 0 || r.key > fb->KeyCount) return Rec::Bad;
    return HeaderImageFits(fb, r, pageBound) ? Rec::Header : Rec::Bad;
  }
  if (word == kEndRecord) return Rec::End;
  return Rec::Bad;
}

bool ApplyPage(Isam& e, FileBlock* fb, const LogRecord& r) {
  const KeyDescriptor& d = fb->Keys[r.key];
  unsigned char page[kPageArea];
  const std::size_t bytes = static_cast<std::size_t>(r.count) * (d.KeyLength + 9);
  SetPageCount(page, r.count);
  SetPageLeft(page, r.left);
  std::memcpy(page + kPageHead, r.entries, bytes);
  return WriteAt(e, fb->IndexFile, int64_t{r.page} * fb->RowSize + d.Column, static_cast<int64_t>(bytes) + kPageHead,
                 page);
}

bool ApplyHeader(Isam& e, FileBlock* fb, const LogRecord& r) {
  KeyDescriptor& d = fb->Keys[r.key];
  const unsigned char* b = r.image;
  if (r.successor != -2) {
    d.FirstFree = r.successor;
    if (!FreeSlot(e, fb, r.key, Get32(b))) return false;
  }
  d.FirstFree = Get32(b);
  d.FreeCount = Get32(b + 4);
  d.Allocated = Get32(b + 8);
  d.SlotSize = Get32(b + 12);
  if (r.key > 0) {
    d.Root = Get32(b + 16);
    d.Duplicates = b[20];
    d.Entries = Get32(b + 22);
    if (d.Allocated > fb->RowsAllocated) fb->RowsAllocated = d.Allocated;
  }
  if (!WriteHeader(e, fb, r.key, 0)) return false;
  d.HeaderDirty = 0;
  return true;
}

// Pages that lie within the index file (or within the rows the block has).
bool PageBound(Isam& e, FileBlock* fb, int32_t* bound) {
  *bound = fb->RowsAllocated;
  if (fb->KeyCount == 0) return true;
  int64_t size = 0;
  if (!IsamSeekEnd(e, fb->IndexFile, &size)) return false;
  int64_t rows = fb->RowSize > 0 ? size / fb->RowSize - 1 : 0;
  if (rows > *bound) *bound = static_cast<int32_t>(rows < kMaxFilePos ? rows : kMaxFilePos);
  return true;
}

}  // namespace

bool ReplayUndoLog(Isam& e, FileBlock* fb) {
  ClearError(e);
  DropPages(e, fb);
  int32_t pageBound = 0;
  if (!PageBound(e, fb, &pageBound) || !IsamSeek(e, fb->DialogFile, 1)) {
    SetError(e, err::kReplay);
    return false;
  }
  // First pass: every record must fit the block.
  auto rec = std::make_unique<LogRecord>();
  Rec last = Rec::Page;
  long records = 0;
  for (;;) {
    last = NextRecord(e, fb, *rec, pageBound);
    if (last != Rec::Page && last != Rec::Header) break;
    ++records;
  }
  if (last == Rec::Bad || last == Rec::Failed) {
    SetError(e, err::kReplay);
    return false;
  }
  // Second pass: apply them.
  ClearError(e);
  if (!IsamSeek(e, fb->DialogFile, 1)) {
    SetError(e, err::kReplay);
    return false;
  }
  for (long i = 0; i < records; ++i) {
    Rec k = NextRecord(e, fb, *rec, pageBound);
    bool ok = (k == Rec::Page && ApplyPage(e, fb, *rec)) || (k == Rec::Header && ApplyHeader(e, fb, *rec));
    if (!ok) {
      SetError(e, err::kReplay);
      return false;
    }
  }
  ClearError(e);
  if (last == Rec::End && IsCommitting(e, fb)) {
    if (!FlushDataHeader(e, fb) || !CommitIndex(e, fb)) {
      SetError(e, err::kReplay);
      return false;
    }
  }
  return ResetUndoLog(e, fb);
}

}  // namespace isam
