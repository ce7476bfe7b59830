// The page buffer ring: index pages of every open file block, fetched on
// demand into one least-recently-used ring and written back lazily.
//
// Page image in a buffer (2424 bytes, then 8 spare bytes):
//
//   offset            width field
//   0                 2     count c of entries, 0 to 62
//   2                 4     leftmost child: page of the keys below entry 1, 0 in a leaf
//   6 + 39 x (i - 1)  39    entry i: record number (4), right child (4), key
//                           length (1), key characters (30)
//
// On disk an entry takes len + 9 bytes (len = the key length of the index):
// entry i lies at 6 + (len + 9) x (i - 1), and only the first 6 + c x (len + 9)
// bytes of a page are written. `PackPage` turns an image into the disk layout
// in place, `SpreadPage` back.
#pragma once

#include <cstdint>

#include "filing/isam.h"

namespace isam {

constexpr int kPageHead = 6;
constexpr int kEntryBytes = 39;
constexpr int kImageBytes = kPageHead + kMaxEntries * kEntryBytes;  // 2424
constexpr int kPageArea = kImageBytes + 8;                          // 2432
constexpr int kBufferBytes = 2451;                                  // what one buffer draws from the heap arena

inline int PageCount(const unsigned char* a) { return Get16(a); }
inline void SetPageCount(unsigned char* a, int c) { Put16(a, static_cast<uint16_t>(c)); }
inline int32_t PageLeft(const unsigned char* a) { return Get32(a + 2); }
inline void SetPageLeft(unsigned char* a, int32_t p) { Put32(a + 2, p); }
inline unsigned char* EntryAt(unsigned char* a, int i) { return a + kPageHead + kEntryBytes * (i - 1); }
inline const unsigned char* EntryAt(const unsigned char* a, int i) { return a + kPageHead + kEntryBytes * (i - 1); }
inline int32_t EntryRec(const unsigned char* en) { return Get32(en); }
inline int32_t EntryRight(const unsigned char* en) { return Get32(en + 4); }
inline void SetEntryRight(unsigned char* en, int32_t p) { Put32(en + 4, p); }
inline int EntryKeyLen(const unsigned char* en) { return en[8]; }
inline const unsigned char* EntryKey(const unsigned char* en) { return en + 9; }

// Packs entries 2..c from their 39-byte places to len + 9 bytes each; nothing for len 30.
void PackPage(unsigned char* area, int len);
// Packs into out (at least 2432 bytes), leaving the image as it is; returns
// the bytes of the packed page.
int PackPageTo(const unsigned char* area, int len, unsigned char* out);
// The reverse, after a read.
void SpreadPage(unsigned char* area, int len);
// Spreads a packed page (in a buffer of at least 2432 bytes) into area.
void SpreadPageFrom(const unsigned char* packed, int len, unsigned char* area);
// A spread image is sound for an index of key length len whose pages are
// numbered 1..allocated: count at most 62, key lengths at most len, children
// within the pages, and either every child set (inner page) or none (leaf).
bool PageImageSound(const unsigned char* area, int len, int32_t allocated);

// ---- The ring ----
// Takes buffers of 2451 bytes from the heap arena while the free memory is at
// least keep + 2451 bytes; fewer than 4 gives 10000 and an empty ring. Returns
// the number of buffers taken.
int AllocPageBuffers(Isam& e, int32_t keep);
void FreePageBuffers(Isam& e);

// The buffer that holds page `page` of key `key` (read on a miss); null on failure.
PageBuffer* FetchPage(Isam& e, FileBlock* fb, int32_t page, int key);
// A new page of the key (from its free list or a new row) in a buffer whose
// image the caller fills; null on failure.
PageBuffer* NewPage(Isam& e, FileBlock* fb, int key, int32_t* page);
bool WritePage(Isam& e, PageBuffer* b, bool keepPacked);
void MarkPageDirty(PageBuffer* b);
bool ReleasePage(Isam& e, PageBuffer* b);
bool FlushPages(Isam& e, FileBlock* fb, bool release);
// The dirty pages, then every dirty key header (which gets HeaderChanged).
bool FlushFileBlock(Isam& e, FileBlock* fb, bool release);
void DropPages(Isam& e, FileBlock* fb);
void DropKeyPages(Isam& e, FileBlock* fb, int key);
void MakeMostRecent(Isam& e, PageBuffer* b);
void ReorderRing(Isam& e);

// Replays the undo log of the block's dialog file, then cuts the file back to
// its lock byte. A log that does not fit the block gives 10180 and changes nothing.
bool ReplayUndoLog(Isam& e, FileBlock* fb);

}  // namespace isam
