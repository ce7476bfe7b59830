// The sort engine's memory plan and disk check, and its huge-block allocator.
// `Sort` runs these itself; they are public so that their arithmetic can be
// checked case by case.
#pragma once

#include <cstdint>
#include <string_view>

namespace sortengine {

struct SortPlan {
  uint8_t result = 0;      // 0, or 1 when the budget after the reserves is not positive
  bool emsUsable = false;  // UseEms, expanded memory installed, at least one unallocated page
  uint16_t emsFreePages = 0;
  int32_t avail = 0;  // the budget after the reserves (before the output buffer is taken)
  bool inMemory = false;
  uint16_t runRecs = 0;  // records per run (N in memory)
  int32_t outBuf = 0;    // output buffer size before it is cut to whole records
  int32_t mergeIn = 0;   // all five merge input buffers together, before cutting
  int64_t diskNeed = 0;  // bytes of free disk the merge needs; -1: not known, the check passes
};

// The memory plan for n records of recLen bytes, from the heap's largest free
// block (capped at MaxHeap) and the expanded memory free now.
SortPlan PlanSort(int32_t n, uint16_t recLen);

// Disk bytes the merge of n records needs with runs of runRecs records, less
// what the leading runs put in the unallocated expanded-memory pages (when
// emsFreePages > 0). -1 when the run-size table cannot hold the simulation.
int64_t MergeSpace(int32_t n, uint16_t recLen, uint16_t runRecs, bool emsUsable, uint16_t emsFreePages);

// True when the sort may start: an in-memory plan, or enough free bytes on the
// drive of tempDir ("X:..." names the drive, else the current drive).
bool CheckDiskSpace(const SortPlan& plan, std::string_view tempDir);

// Blocks that may pass 64 KB, from the same heap arena as every allocation:
// first from the top (leaving the free-list reserve), else from the first free
// area that holds it. Null when nothing fits (size 0 gives null).
void* HugeGetMem(int32_t size);
// Returns a block taken by HugeGetMem; p becomes null. Null does nothing.
void HugeFreeMem(void*& p, int32_t size);

}  // namespace sortengine
