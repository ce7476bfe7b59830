// B-tree insertion: a full page first hands entries to one neighbour, and
// splits 31/31 (the middle entry moving up) only when that neighbour is full
// too. A page is fetched again before it is changed whenever other pages were
// fetched in between; no step holds more than four buffers.
#include <cstring>

#include "btree_internal.h"
#include "filing/btree.h"

namespace isam {

using namespace bt;

namespace {

enum class Step { Failed, Present, Done, Grown };

void Damaged(Ctx& c) { SetDamaged(c.e, c.fb); }

// Puts en at position pos (1..count + 1), moving the later entries up.
void InsertAt(unsigned char* a, int pos, const unsigned char* en) {
  int cnt = PageCount(a);
  std::memmove(EntryAt(a, pos + 1), EntryAt(a, pos), static_cast<std::size_t>(cnt - pos + 1) * kEntryBytes);
  std::memcpy(EntryAt(a, pos), en, kEntryBytes);
  SetPageCount(a, cnt + 1);
}

// The entries of a full page with en placed after entry R: 63 entries.
int Gather(const unsigned char* a, int R, const unsigned char* en, unsigned char* seq) {
  int cnt = PageCount(a), n = 0;
  if (R == 0) std::memcpy(seq + kEntryBytes * n++, en, kEntryBytes);
  for (int i = 1; i <= cnt; ++i) {
    std::memcpy(seq + kEntryBytes * n++, EntryAt(a, i), kEntryBytes);
    if (i == R) std::memcpy(seq + kEntryBytes * n++, en, kEntryBytes);
  }
  return n;
}

void PutEntries(unsigned char* a, const unsigned char* seq, int n) {
  std::memcpy(EntryAt(a, 1), seq, static_cast<std::size_t>(n) * kEntryBytes);
  SetPageCount(a, n);
}

// Page p (full; its pointer is at index rp of parent q) takes en after
// entry R by sharing entries with one neighbour. 1: done; 0: the neighbour
// is full too; -1: failure.
int Redistribute(Ctx& c, int32_t p, int32_t q, int rp, int R, const unsigned char* en) {
  PageBuffer* qb = Fetch(c, q);
  if (qb == nullptr) return -1;
  const int cq = PageCount(qb->Area);
  if (cq == 0 || rp > cq) {
    Damaged(c);
    return -1;
  }
  const bool pLeft = rp < cq;  // the right sibling when there is one
  const int sep = pLeft ? rp + 1 : rp;
  const int32_t nbNo = pLeft ? EntryRight(EntryAt(qb->Area, rp + 1)) : ChildAt(qb->Area, rp - 1);
  if (nbNo == p) {
    Damaged(c);
    return -1;
  }
  PageBuffer* nb = Fetch(c, nbNo);
  if (nb == nullptr) return -1;
  const int cn = PageCount(nb->Area);
  if (cn >= kMaxEntries) return 0;
  qb = Fetch(c, q);
  PageBuffer* pb = qb != nullptr ? Fetch(c, p) : nullptr;
  if (pb == nullptr) return -1;
  nb = Fetch(c, nbNo);  // a hit: the three pages stay in the ring together
  if (nb == nullptr) return -1;

  // Left page, separator, right page, in key order, en in p's part.
  unsigned char seq[(2 * kMaxEntries + 2) * kEntryBytes];
  unsigned char* left = pLeft ? pb->Area : nb->Area;
  unsigned char* right = pLeft ? nb->Area : pb->Area;
  const int32_t rightNo = pLeft ? nbNo : p;
  int T = 0;
  if (pLeft) {
    T = Gather(left, R, en, seq);
  } else {
    int cl = PageCount(left);
    std::memcpy(seq, EntryAt(left, 1), static_cast<std::size_t>(cl) * kEntryBytes);
    T = cl;
  }
  unsigned char* s = seq + kEntryBytes * T++;
  std::memcpy(s, EntryAt(qb->Area, sep), kEntryBytes);
  SetEntryRight(s, PageLeft(right));
  if (pLeft) {
    int cr = PageCount(right);
    std::memcpy(seq + kEntryBytes * T, EntryAt(right, 1), static_cast<std::size_t>(cr) * kEntryBytes);
    T += cr;
  } else {
    T += Gather(right, R, en, seq + kEntryBytes * T);
  }

  // The full page keeps half; the entry after the left part goes up.
  const int half = T / 2;
  const int leftCount = pLeft ? half : T - 1 - half;
  unsigned char up[kEntryBytes];
  std::memcpy(up, seq + kEntryBytes * leftCount, kEntryBytes);
  PutEntries(left, seq, leftCount);
  SetPageLeft(right, EntryRight(up));
  SetEntryRight(up, rightNo);
  PutEntries(right, seq + kEntryBytes * (leftCount + 1), T - 1 - leftCount);
  std::memcpy(EntryAt(qb->Area, sep), up, kEntryBytes);
  MarkPageDirty(nb);
  MarkPageDirty(qb);
  MarkPageDirty(pb);
  return 1;
}

// Splits full page p with en after entry R: entries 1..31 stay, 32 goes up
// (into *up), 33..63 go to a new page.
bool Split(Ctx& c, int32_t p, int R, const unsigned char* en, unsigned char* up) {
  PageBuffer* pb = Fetch(c, p);
  if (pb == nullptr) return false;
  unsigned char seq[(kMaxEntries + 1) * kEntryBytes];
  Gather(pb->Area, R, en, seq);
  int32_t bNo = 0;
  PageBuffer* bb = NewPage(c.e, c.fb, c.k, &bNo);
  if (bb == nullptr) return false;
  pb = Fetch(c, p);
  if (pb == nullptr) return false;
  PutEntries(pb->Area, seq, kMinEntries);
  std::memcpy(up, seq + kEntryBytes * kMinEntries, kEntryBytes);
  SetPageLeft(bb->Area, EntryRight(up));
  PutEntries(bb->Area, seq + kEntryBytes * (kMinEntries + 1), kMinEntries);
  SetEntryRight(up, bNo);
  MarkPageDirty(bb);
  MarkPageDirty(pb);
  return true;
}

// Inserts u into the subtree at p (whose pointer is at index rp of parent;
// parent 0 for the root). Grown: *up is to go in above.
Step Insert(Ctx& c, int32_t p, int32_t parent, int rp, const unsigned char* u, unsigned char* up, int depth) {
  if (p == 0) {
    std::memcpy(up, u, kEntryBytes);
    return Step::Grown;
  }
  if (depth > kMaxDepth) {  // deeper than any sound tree: a cycle or damage
    Damaged(c);
    return Step::Failed;
  }
  PageBuffer* b = Fetch(c, p);
  if (b == nullptr) return Step::Failed;
  PageSearch s = SearchPage(b->Area, EntryKey(u), EntryKeyLen(u), EntryRec(u), c.dup);
  if (s.match) return Step::Present;
  const int R = s.R;
  unsigned char e2[kEntryBytes];
  Step st = Insert(c, ChildAt(b->Area, R), p, R, u, e2, depth + 1);
  if (st != Step::Grown) return st;
  b = Fetch(c, p);
  if (b == nullptr) return Step::Failed;
  if (PageCount(b->Area) < kMaxEntries) {
    InsertAt(b->Area, R + 1, e2);
    MarkPageDirty(b);
    return Step::Done;
  }
  if (parent != 0) {
    int r = Redistribute(c, p, parent, rp, R, e2);
    if (r < 0) return Step::Failed;
    if (r > 0) return Step::Done;
  }
  return Split(c, p, R, e2, up) ? Step::Grown : Step::Failed;
}

}  // namespace

bool AddKey(Isam& e, FileBlock* fb, int k, int32_t r, const PStr& key) {
  ClearError(e);
  if (!KeyNumberOK(e, fb, k, err::kAddKeyNo)) return false;
  KeyDescriptor& d = fb->Keys[k];
  if (key.len > d.KeyLength) {
    SetError(e, err::kKeyTooLong);
    return false;
  }
  if (!MarkModified(e, fb)) return false;
  d.PositionValid = 0;
  const uint32_t changesBefore = fb->Changes;
  Ctx c{e, fb, k, d.Duplicates != 0};
  unsigned char u[kEntryBytes], up[kEntryBytes];
  MakeEntry(u, r, 0, key.s, key.len);
  Step st = Insert(c, d.Root, 0, 0, u, up, 1);
  if (st == Step::Grown) {
    int32_t rootNo = 0;
    PageBuffer* rb = NewPage(e, fb, k, &rootNo);
    if (rb == nullptr) {
      st = Step::Failed;
    } else {
      SetPageCount(rb->Area, 1);
      SetPageLeft(rb->Area, d.Root);
      std::memcpy(EntryAt(rb->Area, 1), up, kEntryBytes);
      d.Root = rootNo;
      MarkPageDirty(rb);
    }
  }
  if (st == Step::Failed) {
    // Stopped half-way, the tree may be unsound: keep the block marked in use.
    if (fb->Changes != changesBefore) fb->Damaged = true;
    e.LastOpOK = false;
    return false;
  }
  if (st == Step::Present) {
    SetError(e, err::kEntryExists);
    return false;
  }
  d.Entries += 1;
  d.HeaderDirty = 1;
  return true;
}

}  // namespace isam
