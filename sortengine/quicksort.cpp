// QuickSortRun: sorts the references of table entries lo..hi (the records stay
// where they are) with an explicit stack of at most 20 ranges; the smaller part
// is always worked on first and the larger one pushed, which bounds the stack.
#include <cstring>

#include "engine.h"

namespace sortengine {
namespace {

constexpr int kStackDepth = 20;

// The pivot's offset within a range of width w (w >= 1).
uint32_t Random(Engine& e, uint32_t w) {
  e.seed = e.seed * 1103515245u + 12345u;
  return (e.seed >> 8) % w;
}

}  // namespace

void QuickSortRun(uint16_t lo, uint16_t hi) {
  Engine& e = E();
  if (lo >= hi) return;
  struct Range {
    int32_t l, r;
  };
  Range stack[kStackDepth];
  int sp = 0;
  stack[sp++] = {lo, hi};
  // Held in locals: the comparison routine is opaque, so fields of the
  // engine would be loaded again after every call.
  const SortLessProc less = e.less;
  unsigned char* const slots = static_cast<unsigned char*>(e.slots);
  uint32_t* const refs = e.refs;  // entry i is refs[i - 1]
  const std::size_t len = e.recLen;
  unsigned char* const pivot = e.pivot;
  auto rec = [&](int32_t i) { return slots + std::size_t{refs[i - 1]} * len; };
  while (sp > 0) {
    Range cur = stack[--sp];
    int32_t l = cur.l, r = cur.r;
    while (l < r) {
      std::memcpy(pivot, rec(l + static_cast<int32_t>(Random(e, static_cast<uint32_t>(r - l)))), len);
      int32_t i = l, j = r;
      do {
        // The bounds only matter for a comparison that is not a strict order.
        while (i < r && less(rec(i), pivot)) ++i;
        while (j > l && less(pivot, rec(j))) --j;
        if (i <= j) {
          if (i != j) std::swap(refs[i - 1], refs[j - 1]);
          ++i;
          if (j > 0) --j;
        }
      } while (j >= i);
      if (j - l < r - i) {
        if (i < r) stack[sp++] = {i, r};
        r = j;
      } else {
        if (l < j) stack[sp++] = {l, j};
        l = i;
      }
    }
  }
}

}  // namespace sortengine
