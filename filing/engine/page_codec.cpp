// Page images: packing to the disk layout (len + 9 bytes an entry) and
// spreading back to fixed 39-byte entries, and the soundness check of an
// image read from disk.
#include <cstring>

#include "filing/page_ring.h"

namespace isam {

namespace {

// Moves one 39-byte slot through a local copy (overlap allowed).
inline void MoveSlot(unsigned char* dst, const unsigned char* src) {
  unsigned char t[kEntryBytes];
  std::memcpy(t, src, kEntryBytes);
  std::memcpy(dst, t, kEntryBytes);
}

int SafeCount(const unsigned char* area) {
  int c = PageCount(area);
  return c > kMaxEntries ? kMaxEntries : c;
}

}  // namespace

// Each entry moves as a whole 39-byte slot: the bytes that come along behind
// an entry's len + 9 are undefined in both layouts, and the order of the moves
// keeps every entry's bytes ahead of the moves that could overwrite them.
void PackPage(unsigned char* area, int len) {
  if (len >= kMaxKeyLength) return;
  const int step = len + 9, c = SafeCount(area);
  for (int i = 2; i <= c; ++i) MoveSlot(area + kPageHead + step * (i - 1), area + kPageHead + kEntryBytes * (i - 1));
}

void SpreadPage(unsigned char* area, int len) {
  if (len >= kMaxKeyLength) return;
  const int step = len + 9, c = SafeCount(area);
  for (int i = c; i >= 2; --i) MoveSlot(area + kPageHead + kEntryBytes * (i - 1), area + kPageHead + step * (i - 1));
}

int PackPageTo(const unsigned char* area, int len, unsigned char* out) {
  const int step = len + 9, c = SafeCount(area);
  std::memcpy(out, area, kPageHead);
  for (int i = 1; i <= c; ++i) std::memcpy(out + kPageHead + step * (i - 1), EntryAt(area, i), kEntryBytes);
  return kPageHead + c * step;
}

void SpreadPageFrom(const unsigned char* packed, int len, unsigned char* area) {
  const int step = len + 9;
  int c = PageCount(packed);
  if (c > kMaxEntries) c = kMaxEntries;
  std::memcpy(area, packed, kPageHead);
  for (int i = 1; i <= c; ++i) std::memcpy(EntryAt(area, i), packed + kPageHead + step * (i - 1), kEntryBytes);
}

bool PageImageSound(const unsigned char* area, int len, int32_t allocated) {
  const int c = PageCount(area);
  if (c > kMaxEntries) return false;
  const int32_t left = PageLeft(area);
  if (left < 0 || left > allocated) return false;
  // Every entry is looked at, without a branch per entry. A leaf has no
  // children at all; an inner page has a child 1..allocated at every entry
  // (a child c - 1 taken unsigned is below allocated exactly then).
  unsigned bad = 0;
  if (left == 0) {
    uint32_t children = 0;
    for (int i = 1; i <= c; ++i) {
      const unsigned char* en = EntryAt(area, i);
      children |= static_cast<uint32_t>(EntryRight(en));
      bad |= static_cast<unsigned>(EntryKeyLen(en) > len);
    }
    return bad == 0 && children == 0;
  }
  const auto limit = static_cast<uint32_t>(allocated);
  for (int i = 1; i <= c; ++i) {
    const unsigned char* en = EntryAt(area, i);
    const uint32_t child = static_cast<uint32_t>(EntryRight(en)) - 1u;
    bad |= static_cast<unsigned>(child >= limit) | static_cast<unsigned>(EntryKeyLen(en) > len);
  }
  return bad == 0;
}

}  // namespace isam
