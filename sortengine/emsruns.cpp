// Expanded-memory primitives of the engine and the byte transfers of
// expanded-memory runs. A run's byte k lies at logical page k div 16384,
// offset k mod 16384; a transfer maps the pages it spans (at most four) and
// copies through the frame. Logical page L is always mapped onto physical
// page L mod 4: the pages of one transfer fall on four different physical
// pages, so no page is ever shown twice (which the manager would do with the
// dearer change of mapping instead of a copy), and a page that the transfer
// before left in the frame is still there, so that its map costs nothing (a
// run is written and read in pieces that share a page with the piece before).
// The bytes go to and from the frame one page at a time.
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
      if (pg > 0xFFFE ||
          !EmsMapPage(handle, static_cast<uint16_t>(pg), static_cast<uint8_t>(pg % plat::kEmsPhysicalPages))) {
        e.result = kSortEmsError;
        return false;
      }
    for (uint32_t done = 0; done < chunk;) {
      const int64_t at = pos + done;
      const uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(chunk - done, kPage - at % kPage));
      unsigned char* frame = e.phys[static_cast<std::size_t>((at / kPage) % plat::kEmsPhysicalPages)] + at % kPage;
      if (toEms)
        std::memcpy(frame, buf + done, piece);
      else
        std::memcpy(buf + done, frame, piece);
      done += piece;
    }
    pos += chunk;
    buf += chunk;
    count -= chunk;
  }
  return true;
}

}  // namespace sortengine
