// Page images: packing to the disk layout (len + 9 bytes an entry) and
// spreading back to fixed 39-byte entries, and the soundness check of an
// image read from disk.
#include <cstring>

#include "filing/page_ring.h"

namespace isam {

namespace {

int SafeCount(const unsigned char* area) {
  int c = PageCount(area);
  return c > kMaxEntries ? kMaxEntries : c;
}

}  // namespace

void PackPage(unsigned char* area, int len) {
  if (len >= kMaxKeyLength) return;
  const int step = len + 9, c = SafeCount(area);
  for (int i = 2; i <= c; ++i)
    std::memmove(area + kPageHead + step * (i - 1), area + kPageHead + kEntryBytes * (i - 1),
                 static_cast<std::size_t>(step));
}

void SpreadPage(unsigned char* area, int len) {
  if (len >= kMaxKeyLength) return;
  const int step = len + 9, c = SafeCount(area);
  for (int i = c; i >= 2; --i)
    std::memmove(area + kPageHead + kEntryBytes * (i - 1), area + kPageHead + step * (i - 1),
                 static_cast<std::size_t>(step));
}

bool PageImageSound(const unsigned char* area, int len, int32_t allocated) {
  const int c = PageCount(area);
  if (c > kMaxEntries) return false;
  const int32_t left = PageLeft(area);
  if (left < 0 || left > allocated) return false;
  for (int i = 1; i <= c; ++i) {
    const unsigned char* en = EntryAt(area, i);
    if (EntryKeyLen(en) > len) return false;
    int32_t right = EntryRight(en);
    if (right < 0 || right > allocated) return false;
    if ((right == 0) != (left == 0)) return false;  // a leaf has no children at all
  }
  return true;
}

}  // namespace isam
