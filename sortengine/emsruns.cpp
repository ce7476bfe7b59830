// Expanded-memory primitives of the engine and the byte transfers of
// expanded-memory runs. A run's byte k lies at logical page k div 16384,
// offset k mod 16384; a transfer maps the pages it spans onto physical pages
// 0..3 and copies through the frame, at most four pages at a time. The pages
// are mapped from the last physical page down: the frame ends as the in-order
// mapping leaves it, but a page that the transfer before left on physical
// page 2 or 3 is mapped away there before it is mapped onto page 0, so that
// it is never shown twice (which the manager does with the dearer change of
// mapping instead of a copy).
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "platform/memory.h"

namespace sortengine {

bool EmsPresent() { return plat::EmsInstalled(); }

uint16_t EmsFreePages() {
  uint16_t unallocated = 0, total = 0;
  if (plat::EmsGetPageCounts(&unallocated, &total) != plat::emsstatus::kOK) return 0;
  return unallocated;
}

bool EmsPageFrame(unsigned char** frame) { return plat::EmsGetPageFrame(frame) == plat::emsstatus::kOK; }

bool EmsAllocate(uint16_t pages, uint16_t* handle) {
  if (plat::EmsAllocatePages(pages, handle) == plat::emsstatus::kOK) return true;
  E().result = kSortEmsError;
  return false;
}

bool EmsMapPage(uint16_t handle, uint16_t logical, uint8_t physical) {
  if (plat::EmsMapHandlePage(handle, logical, physical) == plat::emsstatus::kOK) return true;
  E().result = kSortEmsError;
  return false;
}

bool EmsFreeHandle(uint16_t handle) {
  if (plat::EmsDeallocatePages(handle) == plat::emsstatus::kOK) return true;
  E().result = kSortEmsError;
  return false;
}

bool EmsTransfer(uint16_t handle, int64_t pos, unsigned char* buf, uint32_t count, bool toEms) {
  Engine& e = E();
  constexpr int64_t kPage = plat::kEmsPageSize;
  constexpr int64_t kWindow = kPage * plat::kEmsPhysicalPages;
  while (count > 0) {
    const int64_t offset = pos % kPage;
    const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(count, kWindow - offset));
    const int64_t firstPage = pos / kPage;
    const int64_t lastPage = (pos + chunk - 1) / kPage;
    for (int64_t pg = lastPage; pg >= firstPage; --pg)
      if (pg > 0xFFFE || !EmsMapPage(handle, static_cast<uint16_t>(pg), static_cast<uint8_t>(pg - firstPage))) {
        e.result = kSortEmsError;
        return false;
      }
    unsigned char* at = e.phys[0] + offset;
    if (toEms)
      std::memcpy(at, buf, chunk);
    else
      std::memcpy(buf, at, chunk);
    pos += chunk;
    buf += chunk;
    count -= chunk;
  }
  return true;
}

}  // namespace sortengine
