// Pieces that the B-tree's search, insertion and deletion share.
#pragma once

#include <cstdint>

#include "docformat/pstring.h"
#include "filing/isam.h"
#include "filing/page_ring.h"

namespace isam::bt {

// Outcome of the binary search within a page: a match at entry m, or the
// sought entry lies between entry R and entry R + 1 (R = 0: before the first).
struct PageSearch {
  bool match;
  int m;
  int R;
};

PageSearch SearchPage(const unsigned char* a, const unsigned char* key, int klen, int32_t r, bool dup);

// The subtree at position R of a page: the leftmost child for 0, else the
// right child of entry R.
inline int32_t ChildAt(const unsigned char* a, int R) { return R == 0 ? PageLeft(a) : EntryRight(EntryAt(a, R)); }

// A 39-byte entry image (bytes after the key's length are zero).
void MakeEntry(unsigned char* en, int32_t rec, int32_t right, const unsigned char* key, int klen);

// Keys reach the index cut to 30 characters.
int CutLength(const PStr& key);

bool KeyNumberOK(Isam& e, const FileBlock* fb, int k, int16_t error);

// One insertion or deletion: the engine, the block, the key number and
// whether that key takes duplicates.
struct Ctx {
  Isam& e;
  FileBlock* fb;
  int k;
  bool dup;
};

// A page of key k's index, through the ring.
inline PageBuffer* Fetch(Ctx& c, int32_t page) { return FetchPage(c.e, c.fb, page, c.k); }

}  // namespace isam::bt
