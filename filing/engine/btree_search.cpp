// B-tree searches: key order, the search within a page, the descent that
// every search shares, and stepping through an index in key order.
#include <bit>
#include <cstring>

#include "btree_internal.h"
#include "filing/btree.h"
#include "filing/page_ring.h"

namespace isam {

// Finds entries in a B-tree index and steps through them in key order. A descent from the root
// records page and index per level in the key descriptor's Path and Depth, and NextKey moves on
// from there. FindKey and SearchKey both descend with record number 0 and, where that misses, may
// take one step with NextKey. PositionValid guards the shared path: it is 0 while the path is
// being changed, so a step that fails part-way leaves no position to continue from.
int CompareKeys(const unsigned char* a, int alen, const unsigned char* b, int blen, int32_t ra, int32_t rb,
                bool duplicates) {
  int n = alen < blen ? alen : blen;
  int c = n > 0 ? std::memcmp(a, b, static_cast<std::size_t>(n)) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (alen != blen) return alen < blen ? -1 : 1;
  if (!duplicates || ra == rb) return 0;
  return ra < rb ? -1 : 1;
}

namespace bt {

// CompareKeys, inline for the search: keys differ mostly in their first bytes.
// The first 8 bytes go as one big-endian number.
inline uint64_t Head8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  // Makes the number order equal the byte order: the first byte must weigh most, or bytes 01 00
  // would sort before 00 01 on a little-endian machine.
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline int Compare(const unsigned char* a, int alen, const unsigned char* b, int blen, int32_t ra, int32_t rb,
                   bool dup) {
  const int n = alen < blen ? alen : blen;
  int i = 0;
  // Head8 reads eight bytes whatever the key's length, so both keys must have that many.
  if (n >= 8) {
    const uint64_t x = Head8(a), y = Head8(b);
    if (x != y) return x < y ? -1 : 1;
    i = 8;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (alen != blen) return alen < blen ? -1 : 1;
  if (!dup || ra == rb) return 0;
  return ra < rb ? -1 : 1;
}

// The result's R is also the index of the child to descend into. After a match it is m - 1, the
// left subtree of entry m, which deletion relies on. An empty page gives no match and R = 0.
PageSearch SearchPage(const unsigned char* a, const unsigned char* key, int klen, int32_t r, bool dup) {
  int L = 1, R = PageCount(a), m = 0;
  while (R >= L) {
    m = (L + R) / 2;
    const unsigned char* en = EntryAt(a, m);
    int c = Compare(key, klen, EntryKey(en), EntryKeyLen(en), r, EntryRec(en), dup);
    if (c <= 0) R = m - 1;
    if (c >= 0) L = m + 1;
  }
  // A match moves both bounds past m, a miss leaves them adjacent: with three entries and the
  // second one sought, R = 1 and L = 3 differ by 2.
  return {L - R > 1, m, R};
}

// Layout: record number at 0, right child at 4, key length at 8, key from 9. The caller keeps klen
// within the 30 bytes left.
void MakeEntry(unsigned char* en, int32_t rec, int32_t right, const unsigned char* key, int klen) {
  std::memset(en, 0, kEntryBytes);
  Put32(en, rec);
  Put32(en + 4, right);
  en[8] = static_cast<unsigned char>(klen);
  if (klen > 0) std::memcpy(en + 9, key, static_cast<std::size_t>(klen));
}

int CutLength(const PStr& key) { return key.len > kMaxKeyLength ? kMaxKeyLength : key.len; }

bool KeyNumberOK(Isam& e, const FileBlock* fb, int k, int16_t error) {
  if (k >= 1 && k <= fb->KeyCount) return true;
  SetError(e, error);
  return false;
}

}  // namespace bt

using namespace bt;

// On entry *r is the record number sought among equal keys; a match replaces it with the entry's
// own. False means either a miss or a failure, which callers tell apart by LastError.
bool FindPath(Isam& e, FileBlock* fb, int k, int32_t* r, const PStr& key) {
  KeyDescriptor& d = fb->Keys[k];
  const bool dup = d.Duplicates != 0;
  const int klen = CutLength(key);
  d.PositionValid = 0;
  d.Depth = 0;
  int32_t page = d.Root;
  bool match = false;
  while (page != 0 && !match) {
    if (d.Depth >= kMaxDepth) {  // deeper than any sound tree: a cycle or damage
      SetDamaged(e, fb);
      return false;
    }
    d.Depth += 1;
    d.Path[d.Depth].page = page;
    PageBuffer* b = FetchPage(e, fb, page, k);
    if (b == nullptr) return false;
    PageSearch s = SearchPage(b->Area, key.s, klen, *r, dup);
    if (s.match) {
      *r = EntryRec(EntryAt(b->Area, s.m));
      d.Path[d.Depth].index = static_cast<int8_t>(s.m);
      match = true;
    } else {
      // Between entries 1 and 2 the index is 1: the descent goes on right of entry 1, and a later
      // step from a leaf yields entry 2.
      d.Path[d.Depth].index = static_cast<int8_t>(s.R);
      page = ChildAt(b->Area, s.R);
    }
  }
  // The path names the last entry before the sought one (none: Depth 0).
  if (!match)
    while (d.Depth > 0 && d.Path[d.Depth].index == 0) d.Depth -= 1;
  // A miss is a valid position too: NextKey then gives the first entry after the sought one.
  d.PositionValid = 1;
  e.LastOpOK = match;
  return match;
}

// The successor is the leftmost entry of the subtree right of the current entry or, if there is
// none, the next entry of the nearest page above that has one left. Depth 0 stands before the
// first entry, so the walk starts at the root.
bool NextKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key) {
  ClearError(e);
  if (!KeyNumberOK(e, fb, k, err::kNextKeyNo)) return false;
  KeyDescriptor& d = fb->Keys[k];
  if (d.PositionValid == 0) {
    SetError(e, err::kNoPosition);
    return false;
  }
  d.PositionValid = 0;
  const unsigned char* a = nullptr;  // the page fetched last
  int32_t next = 0;
  if (d.Depth == 0) {
    next = d.Root;
  } else {
    PageBuffer* b = FetchPage(e, fb, d.Path[d.Depth].page, k);
    if (b == nullptr) return false;
    a = b->Area;
    int idx = d.Path[d.Depth].index;
    next = idx <= PageCount(a) ? ChildAt(a, idx) : 0;
  }
  while (next != 0) {
    if (d.Depth >= kMaxDepth) {
      SetDamaged(e, fb);
      return false;
    }
    d.Depth += 1;
    // Index 0 means before the page's first entry; the increment below makes it 1.
    d.Path[d.Depth] = {next, 0};
    PageBuffer* b = FetchPage(e, fb, next, k);
    if (b == nullptr) return false;
    a = b->Area;
    next = PageLeft(a);
  }
  if (d.Depth > 0) {
    // From entry 31 of a 31-entry leaf whose parent stands at index 4, the climb stops at the
    // parent if it holds more than 4 entries, and its entry 5 is next.
    while (d.Depth >= 2 && d.Path[d.Depth].index >= PageCount(a)) {
      d.Depth -= 1;
      PageBuffer* b = FetchPage(e, fb, d.Path[d.Depth].page, k);
      if (b == nullptr) return false;
      a = b->Area;
    }
    if (d.Path[d.Depth].index < PageCount(a)) {
      d.Path[d.Depth].index += 1;
      const unsigned char* en = EntryAt(a, d.Path[d.Depth].index);
      *r = EntryRec(en);
      key.Assign(EntryKey(en), static_cast<std::size_t>(EntryKeyLen(en)));
    } else {
      d.Depth = 0;
    }
  }
  const bool found = d.Depth > 0;
  if (!found) SetError(e, err::kEndOfIndex);  // the next step starts again at the first entry
  d.PositionValid = 1;
  return found;
}

bool FindKey(Isam& e, FileBlock* fb, int k, int32_t* r, const PStr& key) {
  ClearError(e);
  if (!KeyNumberOK(e, fb, k, err::kFindKeyNo)) return false;
  PStr sought = key;
  sought.SetLength(CutLength(key));
  int32_t rr = 0;
  bool ok = FindPath(e, fb, k, &rr, sought);
  if (!ok && e.LastError == 0 && fb->Keys[k].Duplicates != 0) {
    // No entry matches record number 0: the first entry after it is the
    // smallest record number among equal keys, if the key is there at all.
    PStr got;
    // The step may land on a different key, hence the comparison; rr then holds that entry's
    // record number, although the search fails.
    ok = NextKey(e, fb, k, &rr, got) && got == sought;
  }
  *r = rr;
  if (ok) {
    ClearError(e);
    return true;
  }
  // Only a plain miss or a code from 10200 to 10299 becomes "not found"; other errors stay for the
  // caller to see.
  if (e.LastError == 0 || (e.LastError >= 10200 && e.LastError <= 10299)) SetError(e, err::kKeyNotFound);
  e.LastOpOK = false;
  return false;
}

// Finds the first entry at or after the key and puts that entry's key into `key`: with AB and AD
// in the index, a search for AC returns AD.
bool SearchKey(Isam& e, FileBlock* fb, int k, int32_t* r, PStr& key) {
  ClearError(e);
  if (!KeyNumberOK(e, fb, k, err::kSearchKeyNo)) return false;
  key.SetLength(CutLength(key));
  int32_t rr = 0;
  bool ok = FindPath(e, fb, k, &rr, key);
  if (!ok && e.LastError == 0) ok = NextKey(e, fb, k, &rr, key);
  *r = rr;
  if (ok) {
    ClearError(e);
    return true;
  }
  if (e.LastError == 0 || (e.LastError >= 10200 && e.LastError <= 10299)) SetError(e, err::kNoEntryAtOrAfter);
  e.LastOpOK = false;
  return false;
}

}  // namespace isam
