// The huge-block allocator of the record store: blocks that may pass 64 KB,
// taken from and returned to the heap arena by the arena's own layout rules.
#include <algorithm>

#include "platform/memory.h"
#include "sortengine/plan.h"

namespace sortengine {

void* HugeGetMem(int32_t size) {
  if (size <= 0 || plat::HeapAllocFaultDue()) return nullptr;
  const uint32_t n = static_cast<uint32_t>(size);
  unsigned char* org = plat::HeapOrg();
  const uint32_t top = plat::HeapTop();
  if (uint64_t{top} + n + plat::FreeMin() <= plat::HeapFreePtr()) {
    plat::SetHeapTop(top + n);
    plat::HeapAccount(org + top, n);
    return org + top;
  }
  auto& list = plat::HeapFreeList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    plat::FreeArea& a = list[i];
    if (a.end - a.org < n) continue;
    unsigned char* p = org + a.org;
    if (a.end - a.org == n)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else
      a.org += n;
    plat::HeapAccount(p, n);
    return p;
  }
  return nullptr;
}

void HugeFreeMem(void*& p, int32_t size) {
  if (p == nullptr) return;
  if (size <= 0) {
    p = nullptr;
    return;
  }
  unsigned char* org = plat::HeapOrg();
  auto* b = static_cast<unsigned char*>(p);
  const uint32_t start = static_cast<uint32_t>(b - org);
  const uint32_t end = start + static_cast<uint32_t>(size);
  p = nullptr;
  if (end == plat::HeapTop()) {
    plat::HeapAccount(b, -int64_t{size});
    plat::SetHeapTop(start);
    return;
  }
  auto& list = plat::HeapFreeList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    plat::FreeArea& a = list[i];
    if (a.org != end && a.end != start) continue;
    plat::HeapAccount(b, -int64_t{size});
    if (a.org == end)
      a.org = start;
    else
      a.end = end;
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (j == i || (list[j].org != a.end && list[j].end != a.org)) continue;
      a.org = std::min(a.org, list[j].org);
      a.end = std::max(a.end, list[j].end);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
    return;
  }
  // Adjacent to no free area: a new entry, or (list full) the arena keeps
  // the block as lost until it is reset.
  plat::FreeMem(b, static_cast<uint32_t>(size));
}

}  // namespace sortengine
