// The checker of a file block. It reads the files itself, with its own
// reading of the layouts and its own key order, so that it does not take the
// engine's word for anything:
//
// - data file: the header's counts, the free list of records (every link
//   within the records handed out, no record twice, its length the free count),
//   the file long enough for every record, the in-use byte clear;
// - each key: a page size that fits a key length, the free list of pages, and
//   the tree: counts (at most 62, at least 31 but at the root), key lengths,
//   keys in order within a page and within the range its parent gives it,
//   every leaf at the same depth, no page twice or both used and free, every
//   page handed out either in the tree or free, the entries equal to the
//   header's count.
#include "isamcheck_core.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "filing/isam.h"
#include "platform/files.h"

namespace isamcheck {

namespace {

constexpr int kMaxDepth = 8;

int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

struct Reader {
  plat::File f;
  int64_t size = 0;
  bool Open(const std::string& name) {
    return plat::FileOpen(f, name, plat::Access::Read, plat::Share::DenyWrite) == 0 && plat::FileSize(f, &size) == 0;
  }
  bool Read(int64_t pos, void* buf, std::size_t n) {
    std::size_t got = 0;
    return pos >= 0 && pos + static_cast<int64_t>(n) <= size && plat::FileSeek(f, pos) == 0 &&
           plat::FileRead(f, buf, n, &got) == 0 && got == n;
  }
};

struct Entry {
  std::string key;
  int32_t rec = 0;
};

// Its own key order: unsigned bytes, a prefix first, then the record number
// in a duplicates index.
int Order(const Entry& a, const Entry& b, bool dup) {
  int c = a.key.compare(b.key);  // std::string compares as unsigned char
  if (c != 0) return c < 0 ? -1 : 1;
  if (!dup || a.rec == b.rec) return 0;
  return a.rec < b.rec ? -1 : 1;
}

struct Checker {
  std::ostringstream out;
  int breaches = 0;
  template <typename... T>
  void Breach(T&&... parts) {
    ++breaches;
    out << "BREACH:";
    ((out << ' ' << parts), ...);
    out << '\n';
  }
};

struct KeyInfo {
  int k = 0;
  int len = 0;
  int32_t column = 0, pageSize = 0, firstFree = -1, freeCount = 0, allocated = 0, root = 0, entries = 0;
  bool dup = false;
};

struct TreeWalk {
  Checker& c;
  Reader& ix;
  const KeyInfo& key;
  int32_t rowSize;
  std::vector<char> state;  // per page: 0 unseen, 1 in the tree, 2 free
  long entries = 0;
  int leafDepth = -1;
  long pages = 0;

  bool Page(int32_t n, std::vector<unsigned char>& buf) {
    buf.assign(static_cast<std::size_t>(key.pageSize), 0);
    return ix.Read(int64_t{n} * rowSize + key.column, buf.data(), buf.size());
  }

  // Walks page n, whose entries must lie strictly between lo and hi.
  void Walk(int32_t n, int depth, const Entry* lo, const Entry* hi) {
    if (depth > kMaxDepth) {
      c.Breach("key", key.k, "tree deeper than", kMaxDepth, "levels at page", n);
      return;
    }
    if (n < 1 || n > key.allocated) {
      c.Breach("key", key.k, "page", n, "was never handed out");
      return;
    }
    if (state[n] != 0) {
      c.Breach("key", key.k, "page", n, state[n] == 1 ? "is in the tree twice" : "is in the tree and free");
      return;
    }
    state[n] = 1;
    ++pages;
    std::vector<unsigned char> p;
    if (!Page(n, p)) {
      c.Breach("key", key.k, "page", n, "lies beyond the end of the index file");
      return;
    }
    const int count = p[0] | p[1] << 8;
    if (count > 62) {
      c.Breach("key", key.k, "page", n, "count", count, "above 62");
      return;
    }
    if (depth == 1 && count < 1) c.Breach("key", key.k, "root page", n, "is empty");
    if (depth > 1 && count < 31) c.Breach("key", key.k, "page", n, "count", count, "below 31");
    const int step = key.len + 9;
    std::vector<Entry> es(static_cast<std::size_t>(count));
    std::vector<int32_t> children(static_cast<std::size_t>(count) + 1);
    children[0] = Le32(&p[2]);
    for (int i = 0; i < count; ++i) {
      const unsigned char* en = &p[6 + static_cast<std::size_t>(step) * i];
      int kl = en[8];
      if (kl > key.len) {
        c.Breach("key", key.k, "page", n, "entry", i + 1, "key length", kl, "above", key.len);
        kl = key.len;
      }
      es[i].rec = Le32(en);
      es[i].key.assign(reinterpret_cast<const char*>(en + 9), static_cast<std::size_t>(kl));
      children[i + 1] = Le32(en + 4);
    }
    entries += count;
    for (int i = 0; i < count; ++i) {
      if (i > 0 && Order(es[i - 1], es[i], key.dup) >= 0)
        c.Breach("key", key.k, "page", n, "entries", i, "and", i + 1, "out of order");
      if (lo != nullptr && Order(*lo, es[i], key.dup) >= 0)
        c.Breach("key", key.k, "page", n, "entry", i + 1, "not after its parent's separator");
      if (hi != nullptr && Order(es[i], *hi, key.dup) >= 0)
        c.Breach("key", key.k, "page", n, "entry", i + 1, "not before its parent's separator");
    }
    int zero = 0;
    for (int32_t ch : children) zero += ch == 0;
    if (zero == count + 1) {
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) c.Breach("key", key.k, "leaf", n, "at depth", depth, "while others are at", leafDepth);
      return;
    }
    if (zero != 0) {
      c.Breach("key", key.k, "page", n, "has some children and not others");
      return;
    }
    for (int i = 0; i <= count; ++i) Walk(children[i], depth + 1, i == 0 ? lo : &es[i - 1], i == count ? hi : &es[i]);
  }
};

// Follows a free list: every link within 1..allocated, no slot twice, the
// length equal to the count. Marks the slots in `free` when given.
void FreeList(Checker& c, Reader& f, const std::string& what, int32_t first, int32_t count, int32_t allocated,
              int64_t slotPos0, int64_t slotStep, std::vector<char>* state) {
  std::set<int32_t> seen;
  int32_t n = first;
  long length = 0;
  while (n != -1) {
    if (n < 1 || n > allocated) {
      c.Breach(what, "free list links to", n, "outside 1 ..", allocated);
      return;
    }
    if (!seen.insert(n).second) {
      c.Breach(what, "free list returns to", n);
      return;
    }
    if (state != nullptr) {
      if ((*state)[n] == 1) c.Breach(what, "free slot", n, "is also in the tree");
      (*state)[n] = 2;
    }
    ++length;
    unsigned char link[4];
    if (!f.Read(slotPos0 + slotStep * n, link, 4)) {
      c.Breach(what, "free slot", n, "lies beyond the end of the file");
      return;
    }
    n = Le32(link);
  }
  if (length != count) c.Breach(what, "free list holds", length, "slots, its count says", count);
}

}  // namespace

Outcome CheckFileBlock(const std::string& name, std::string& report) {
  Checker c;
  std::string dataName, indexName;
  isam::SplitBlockName(name, dataName, indexName);
  const std::string dataFile = isam::ForceExtension(dataName, "DAT"), indexFile = isam::ForceExtension(indexName, "IX");
  Reader data;
  if (!data.Open(dataFile)) {
    report = "cannot read " + dataFile + "\n";
    return kUnreadable;
  }
  unsigned char h[21];
  if (!data.Read(0, h, 21)) {
    report = dataFile + ": shorter than its header\n";
    return kUnreadable;
  }
  const int32_t firstFree = Le32(h), freeCount = Le32(h + 4), allocated = Le32(h + 8), len = Le32(h + 12);
  const int keyCount = h[16];
  c.out << dataFile << ": record length " << len << ", " << keyCount << " keys, records handed out " << allocated
        << ", free " << freeCount << ", in use " << int64_t{allocated} - freeCount << '\n';
  if (h[20] != 0) c.Breach("data: in-use byte", int(h[20]), "(changes not written back)");
  if (len < 21) {
    c.Breach("data: record length", len, "below 21");
    report = c.out.str();
    return kBreach;
  }
  if (keyCount > 10) c.Breach("data: key count", keyCount, "above 10");
  if (allocated < 0) c.Breach("data: records handed out", allocated);
  if (data.size < (int64_t{allocated} + 1) * len)
    c.Breach("data: file of", data.size, "bytes is too short for", allocated, "records");
  FreeList(c, data, "data:", firstFree, freeCount, allocated, 0, len, nullptr);

  if (keyCount >= 1 && keyCount <= 10) {
    Reader ix;
    if (!ix.Open(indexFile)) {
      c.Breach("cannot read", indexFile);
    } else {
      std::vector<KeyInfo> keys(static_cast<std::size_t>(keyCount));
      int32_t rowSize = 0;
      bool geometry = true;
      for (int k = 1; k <= keyCount; ++k) {
        KeyInfo& ki = keys[k - 1];
        ki.k = k;
        ki.column = rowSize;
        unsigned char kh[26];
        if (!ix.Read(rowSize, kh, 26)) {
          c.Breach("key", k, "header lies beyond the end of the index file");
          geometry = false;
          break;
        }
        ki.firstFree = Le32(kh);
        ki.freeCount = Le32(kh + 4);
        ki.allocated = Le32(kh + 8);
        ki.pageSize = Le32(kh + 12);
        ki.root = Le32(kh + 16);
        ki.dup = kh[20] != 0;
        ki.entries = Le32(kh + 22);
        if (ki.pageSize < 626 || ki.pageSize > 2424 || (ki.pageSize - 564) % 62 != 0) {
          c.Breach("key", k, "page size", ki.pageSize, "fits no key length");
          geometry = false;
          break;
        }
        ki.len = (ki.pageSize - 564) / 62;
        rowSize += ki.pageSize;
      }
      for (KeyInfo& ki : keys) {
        if (!geometry) break;
        TreeWalk w{c, ix, ki, rowSize, {}, 0, -1, 0};
        if (ki.allocated < 0 || ki.allocated > 1'000'000) {
          c.Breach("key", ki.k, "pages handed out", ki.allocated);
          continue;
        }
        if (ix.size < (int64_t{ki.allocated} + 1) * rowSize)
          c.Breach("key", ki.k, "index file too short for", ki.allocated, "pages");
        w.state.assign(static_cast<std::size_t>(ki.allocated) + 1, 0);
        if (ki.root != 0) w.Walk(ki.root, 1, nullptr, nullptr);
        FreeList(c, ix, "key " + std::to_string(ki.k) + ":", ki.firstFree, ki.freeCount, ki.allocated, ki.column,
                 rowSize, &w.state);
        if (w.entries != ki.entries)
          c.Breach("key", ki.k, "tree holds", w.entries, "entries, its header says", ki.entries);
        for (int32_t n = 1; n <= ki.allocated; ++n)
          if (w.state[n] == 0) c.Breach("key", ki.k, "page", n, "is neither in the tree nor free");
        c.out << "key " << ki.k << ": length " << ki.len << (ki.dup ? ", duplicates" : ", unique") << ", entries "
              << w.entries << ", depth " << (w.leafDepth < 0 ? 0 : w.leafDepth) << ", pages " << w.pages
              << ", free pages " << ki.freeCount << '\n';
      }
    }
  }
  c.out << (c.breaches == 0 ? "sound\n" : std::to_string(c.breaches) + " breaches\n");
  report = c.out.str();
  return c.breaches == 0 ? kSound : kBreach;
}

}  // namespace isamcheck
