// B-tree deletion: an entry of an inner page is replaced by the greatest
// entry of its left subtree; a page that falls to 30 entries borrows from a
// neighbour, or merges with it when the neighbour holds only 31 (or fewer).
#include <cstring>

#include "btree_internal.h"
#include "filing/btree.h"

namespace isam {

using namespace bt;

namespace {

struct Del {
  bool failed = false;
  bool found = false;
  bool under = false;  // the page fell below 31 entries
};

void RemoveAt(unsigned char* a, int pos) {
  int cnt = PageCount(a);
  std::memmove(EntryAt(a, pos), EntryAt(a, pos + 1), static_cast<std::size_t>(cnt - pos) * kEntryBytes);
  SetPageCount(a, cnt - 1);
}

void Append(unsigned char* a, const unsigned char* en, int n = 1) {
  int cnt = PageCount(a);
  std::memcpy(EntryAt(a, cnt + 1), en, static_cast<std::size_t>(n) * kEntryBytes);
  SetPageCount(a, cnt + n);
}

// Child a (at index s of page cNo) fell below 31 entries: borrow from its
// neighbour or merge with it. 1: page cNo fell below 31 in turn; 0: not; -1: failure.
int Repair(Ctx& c, int32_t cNo, int s, int32_t aNo) {
  PageBuffer* cb = Fetch(c, cNo);
  if (cb == nullptr) return -1;
  const int cc = PageCount(cb->Area);
  if (cc == 0 || s > cc) {
    SetDamaged(c.e, c.fb);
    return -1;
  }
  const bool aLeft = s < cc;  // the partner is the right sibling when there is one
  const int sep = aLeft ? s + 1 : s;
  const int32_t bNo = aLeft ? EntryRight(EntryAt(cb->Area, s + 1)) : ChildAt(cb->Area, s - 1);
  if (bNo == aNo || bNo == cNo) {
    SetDamaged(c.e, c.fb);
    return -1;
  }
  PageBuffer* bb = Fetch(c, bNo);
  PageBuffer* ab = bb != nullptr ? Fetch(c, aNo) : nullptr;
  cb = ab != nullptr ? Fetch(c, cNo) : nullptr;
  if (cb == nullptr) return -1;
  unsigned char* A = ab->Area;
  unsigned char* B = bb->Area;
  unsigned char* C = cb->Area;
  unsigned char* right = aLeft ? B : A;
  const int ca = PageCount(A), cbn = PageCount(B);

  unsigned char sepEntry[kEntryBytes];
  std::memcpy(sepEntry, EntryAt(C, sep), kEntryBytes);
  SetEntryRight(sepEntry, PageLeft(right));

  const int n = (cbn - 30) / 2;
  if (n > 0) {
    if (ca + n > kMaxEntries) {
      SetDamaged(c.e, c.fb);
      return -1;
    }
    unsigned char up[kEntryBytes];
    if (aLeft) {
      // a takes the separator and the first n - 1 entries of b; b's entry n goes up.
      Append(A, sepEntry);
      Append(A, EntryAt(B, 1), n - 1);
      std::memcpy(up, EntryAt(B, n), kEntryBytes);
      SetPageLeft(B, EntryRight(up));
      SetEntryRight(up, bNo);
      std::memmove(EntryAt(B, 1), EntryAt(B, n + 1), static_cast<std::size_t>(cbn - n) * kEntryBytes);
      SetPageCount(B, cbn - n);
    } else {
      // a takes the last n - 1 entries of b and the separator in front of its
      // own; b's entry before them goes up.
      std::memcpy(up, EntryAt(B, cbn - n + 1), kEntryBytes);
      std::memmove(EntryAt(A, n + 1), EntryAt(A, 1), static_cast<std::size_t>(ca) * kEntryBytes);
      std::memcpy(EntryAt(A, 1), EntryAt(B, cbn - n + 2), static_cast<std::size_t>(n - 1) * kEntryBytes);
      std::memcpy(EntryAt(A, n), sepEntry, kEntryBytes);
      SetPageCount(A, ca + n);
      SetPageLeft(A, EntryRight(up));
      SetEntryRight(up, aNo);
      SetPageCount(B, cbn - n);
    }
    std::memcpy(EntryAt(C, sep), up, kEntryBytes);
    MarkPageDirty(ab);
    MarkPageDirty(bb);
    MarkPageDirty(cb);
    return 0;
  }

  // Merge: the separator and the right page's entries join the left page.
  unsigned char* left = aLeft ? A : B;
  const int cl = PageCount(left), cr = PageCount(right);
  if (cl + 1 + cr > kMaxEntries) {
    SetDamaged(c.e, c.fb);
    return -1;
  }
  Append(left, sepEntry);
  Append(left, EntryAt(right, 1), cr);
  RemoveAt(C, sep);
  MarkPageDirty(aLeft ? ab : bb);
  MarkPageDirty(cb);
  if (!ReleasePage(c.e, aLeft ? bb : ab)) return -1;
  return PageCount(C) < kMinEntries ? 1 : 0;
}

// Removes the greatest entry of the subtree at page into g.
bool DeleteGreatest(Ctx& c, int32_t page, unsigned char* g, bool* under, int depth) {
  if (depth > kMaxDepth) {
    SetDamaged(c.e, c.fb);
    return false;
  }
  PageBuffer* b = Fetch(c, page);
  if (b == nullptr) return false;
  const int cnt = PageCount(b->Area);
  if (cnt == 0) {
    SetDamaged(c.e, c.fb);
    return false;
  }
  const int32_t right = EntryRight(EntryAt(b->Area, cnt));
  if (right == 0) {
    std::memcpy(g, EntryAt(b->Area, cnt), kEntryBytes);
    SetPageCount(b->Area, cnt - 1);
    MarkPageDirty(b);
    *under = cnt - 1 <= 30;
    return true;
  }
  bool childUnder = false;
  if (!DeleteGreatest(c, right, g, &childUnder, depth + 1)) return false;
  *under = false;
  if (childUnder) {
    int r = Repair(c, page, cnt, right);
    if (r < 0) return false;
    *under = r > 0;
  }
  return true;
}

Del Delete(Ctx& c, int32_t p, const unsigned char* key, int klen, int32_t r, int depth) {
  Del out;
  if (p == 0) return out;
  if (depth > kMaxDepth) {
    SetDamaged(c.e, c.fb);
    out.failed = true;
    return out;
  }
  PageBuffer* b = Fetch(c, p);
  if (b == nullptr) {
    out.failed = true;
    return out;
  }
  PageSearch s = SearchPage(b->Area, key, klen, r, c.dup);
  const int R = s.R;
  const int32_t q = ChildAt(b->Area, R);
  if (s.match) {
    out.found = true;
    if (q == 0) {
      RemoveAt(b->Area, s.m);
      MarkPageDirty(b);
      out.under = PageCount(b->Area) <= 30;
      return out;
    }
    unsigned char g[kEntryBytes];
    bool gUnder = false;
    if (!DeleteGreatest(c, q, g, &gUnder, depth + 1) || (b = Fetch(c, p)) == nullptr) {
      out.failed = true;
      return out;
    }
    unsigned char* en = EntryAt(b->Area, s.m);
    int32_t keepRight = EntryRight(en);
    std::memcpy(en, g, kEntryBytes);
    SetEntryRight(en, keepRight);
    MarkPageDirty(b);
    if (gUnder) {
      int res = Repair(c, p, R, q);
      out.failed = res < 0;
      out.under = res > 0;
    }
    return out;
  }
  Del sub = Delete(c, q, key, klen, r, depth + 1);
  if (sub.failed || !sub.found) return sub;
  out.found = true;
  if (sub.under) {
    int res = Repair(c, p, R, q);
    out.failed = res < 0;
    out.under = res > 0;
  }
  return out;
}

}  // namespace

bool DeleteKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key) {
  ClearError(e);
  if (!KeyNumberOK(e, fb, k, err::kDeleteKeyNo)) return false;
  KeyDescriptor& d = fb->Keys[k];
  if (!MarkModified(e, fb)) return false;
  d.PositionValid = 0;
  const uint32_t changesBefore = fb->Changes;
  Ctx c{e, fb, k, d.Duplicates != 0};
  Del res = Delete(c, d.Root, key.s, CutLength(key), r, 1);
  if (!res.failed && res.found && res.under) {
    // An empty root gives way to its only child.
    PageBuffer* rb = FetchPage(e, fb, d.Root, k);
    if (rb == nullptr) {
      res.failed = true;
    } else if (PageCount(rb->Area) == 0) {
      int32_t child = PageLeft(rb->Area);
      if (!ReleasePage(e, rb)) res.failed = true;
      d.Root = child;
      d.HeaderDirty = 1;
    }
  }
  if (res.failed) {
    if (fb->Changes != changesBefore) fb->Damaged = true;  // stopped half-way
    e.LastOpOK = false;
    return false;
  }
  if (!res.found) {
    SetError(e, err::kEntryNotFound);
    return false;
  }
  d.Entries -= 1;
  d.HeaderDirty = 1;
  return true;
}

}  // namespace isam
