// The memory plan (PlanSort), the disk space of the merge (MergeSpace) and the
// disk check. Products are taken in 64 bits so that record counts times record
// lengths past 2^31 stay exact.
#include <algorithm>
#include <cctype>
#include <vector>

#include "engine.h"
#include "platform/memory.h"

namespace sortengine {
namespace {

constexpr int32_t kFixedReserve = 784;  // the input channels' file records and slack
constexpr int32_t kEmsTableReserve = 1024;
constexpr int64_t kInMemoryMaxRecs = 65521;
constexpr int32_t kMaxBuffer = 65521;
constexpr int32_t kMaxRunRecs = 65535;
constexpr uint32_t kRunSizeTableMax = 32760;

int64_t PagesFor(int64_t bytes) { return (bytes + plat::kEmsPageSize - 1) / plat::kEmsPageSize; }

}  // namespace

SortPlan PlanSort(int32_t n, uint16_t recLen) {
  Engine& e = E();
  SortPlan p;
  if (n < 0) n = 0;
  if (e.useEms && EmsPresent()) {
    p.emsFreePages = EmsFreePages();
    p.emsUsable = p.emsFreePages >= 1;
  }
  int64_t avail = std::min<int64_t>(plat::MaxAvail(), e.maxHeap);
  avail -= 2 * int64_t{recLen} + kFixedReserve + (p.emsUsable ? kEmsTableReserve : 0);
  p.avail = static_cast<int32_t>(std::max<int64_t>(avail, INT32_MIN));
  if (avail <= 0) {
    p.result = kSortNoMemory;
    return p;
  }
  int64_t need = 4 * int64_t{n} + 15 + (int64_t{n} + 5) * recLen;
  if (need < avail && n < kInMemoryMaxRecs) {
    p.inMemory = true;
    p.runRecs = static_cast<uint16_t>(n);
    p.outBuf = static_cast<int32_t>(std::min<int64_t>(avail - need, kMaxBuffer));
    p.mergeIn = 0;
    return p;
  }
  int64_t b = std::min<int64_t>(avail / 14, kMaxBuffer);
  if (b < recLen) b = 0;
  avail -= b;
  int64_t runRecs = std::min<int64_t>(avail / (int64_t{recLen} + 4), kMaxRunRecs);
  p.outBuf = static_cast<int32_t>(b);
  p.mergeIn = static_cast<int32_t>(std::min<int64_t>(5 * b, kMaxBuffer));
  if (runRecs == 0) {  // not even one record and its reference fit
    p.result = kSortNoMemory;
    return p;
  }
  p.runRecs = static_cast<uint16_t>(runRecs);
  p.diskNeed = MergeSpace(n, recLen, p.runRecs, p.emsUsable, p.emsFreePages);
  return p;
}

int64_t MergeSpace(int32_t n, uint16_t recLen, uint16_t runRecs, bool emsUsable, uint16_t emsFreePages) {
  if (runRecs == 0 || n <= 0) return 0;
  const int64_t total = int64_t{n} * recLen;
  const int64_t runBytes = int64_t{runRecs} * recLen;
  const int64_t runs = (int64_t{n} + runRecs - 1) / runRecs;
  const int64_t capacity = std::min(plat::MaxAvail(), kRunSizeTableMax) / 2;
  if (runs > capacity) return -1;
  // size[i]: run i counted in whole runs; entries 1..runs are the sorted runs,
  // the ones after them the outputs of the intermediate merges.
  std::vector<int64_t> size(static_cast<std::size_t>(capacity) + 1, 0);
  for (int64_t i = 1; i <= runs; ++i) size[static_cast<std::size_t>(i)] = 1;
  int64_t first = 1, last = runs, left = runs;
  while (left > kMergeOrder) {
    ++last;
    if (last > capacity) return -1;
    int64_t sum = 0;
    for (int64_t k = first; k < first + kMergeOrder; ++k) sum += size[static_cast<std::size_t>(k)];
    size[static_cast<std::size_t>(last)] = sum;
    left -= 4;
    first += kMergeOrder;
  }
  int64_t units = 0;
  if (last > runs)
    for (int64_t k = first - kMergeOrder; k <= last; ++k) units += size[static_cast<std::size_t>(k)];
  int64_t need = std::max(total, units * runBytes);
  if (emsUsable) {
    int64_t pages = 0;
    for (int64_t k = 1; k <= last; ++k) {
      int64_t bytes = size[static_cast<std::size_t>(k)] * runBytes;
      pages += PagesFor(bytes);
      if (pages > emsFreePages) break;
      need -= bytes;
    }
    need = std::max<int64_t>(need, 0);
  }
  return need;
}

bool CheckDiskSpace(const SortPlan& plan, std::string_view tempDir) {
  if (plan.inMemory) return true;
  char drive = 0;  // the current drive
  if (tempDir.size() >= 2 && tempDir[1] == ':')
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(tempDir[0])));
  return plat::DiskFree(drive) >= plan.diskNeed;
}

}  // namespace sortengine
