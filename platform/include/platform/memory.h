// Memory as the programs found it under DOS: a heap arena that answers "how
// much is free" exactly, and a LIM 4.0 expanded-memory manager.
//
// Heap arena. One arena of `HeapSize()` bytes per program run (setting
// QV_HEAP, default 655360). It is laid out like the old runtime's heap: blocks
// are taken from the bottom upwards, `HeapTop()` is the first byte above the
// highest block, freed blocks below the top form a free list, and every free-list
// entry costs 8 bytes taken from the free space at the top end (the list grows
// downwards from the end of the arena). Accounting is exact to the byte: a
// block of n bytes uses n bytes. The free-list reserve (`FreeMin`) is space at
// the top that an allocation from the top must leave untouched, so the free
// list can still grow. An allocation that does not fit returns null; nothing
// aborts.
//
// Expanded memory. An emulation of a LIM 4.0 expanded-memory manager with
// `EmsTotalPages()` logical pages of 16384 bytes (setting QV_EMS_PAGES,
// default 2048, the LIM 4.0 maximum; 0 = no expanded memory installed). The
// page frame is 64 KB of ordinary memory: four physical pages of 16384 bytes
// at frame + 0, + 16384, + 32768, + 49152. Mapping a logical page onto a
// physical page makes the frame bytes at that place *be* that logical page (a
// page mapped twice shows the same bytes twice), so whatever is written through
// the frame is read back after any later remapping. Every call returns the
// LIM status byte (0 = done, nothing changed on a refusal).
//
// Both are process-wide and reset by `ResetMemory()` at the start of a program
// run; the settings are read from the environment once, at first use, by the
// platform alone (tests set them through the calls below instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// Frees every heap block and every expanded-memory handle, sets the free-list
// reserve to 0 and leaves the page frame unmapped: a program's start
// (RunProgram calls it). Faults a test armed for the coming run stay armed.
void ResetMemory();

// ---- Heap arena ----

// Setting QV_HEAP (bytes, 0 .. 2^31-1). Changing it resets the arena (every
// block is gone, the reserve is 0).
uint32_t HeapSize();
void SetHeapSize(uint32_t bytes);
void HeapReset();
// The setting's text as the heap reads it at its first use: the number, or
// the default 655360 with one line on stderr when the text is not a plain
// decimal number from 0 to 2^31-1 ("abc", "64k", "-1", "99999999999").
uint32_t HeapSettingFrom(const char* text);

// A block of `size` bytes, or null when none fits (size 0 gives null and
// takes nothing). The free list is searched first (first area that holds the
// block; an area of exactly that size leaves the list), then the top.
void* GetMem(uint32_t size);
// Returns a block taken with GetMem (or the huge-block allocator) with the
// size it was taken with. Null does nothing. A block that ends at the top lowers
// the top (and a free area then ending at the top joins it); otherwise it joins
// adjacent free areas or becomes a new one. When the free list has no room for
// a new entry the block stays lost until the arena is reset (LostBytes()).
void FreeMem(void* p, uint32_t size);

// The largest block GetMem can provide now: the largest free area, or the top
// free space less the reserve, whichever is larger.
uint32_t MaxAvail();
// Total free bytes: every free area plus the top free space.
uint32_t MemAvail();
// Bytes in blocks that were taken and not yet returned.
uint32_t HeapInUse();
// Bytes of blocks that could not be returned because the free list was full.
uint32_t LostBytes();

// The free-list reserve in bytes (0 at a program's start).
uint32_t FreeMin();
void SetFreeMin(uint32_t bytes);

// The arena's layout, for the huge-block allocator, which takes and returns
// blocks by these rules itself, and for tests. Offsets count from HeapOrg().
struct FreeArea {
  uint32_t org;  // first byte of the area
  uint32_t end;  // first byte behind it
};
unsigned char* HeapOrg();
uint32_t HeapTop();                     // first byte above the highest block
void SetHeapTop(uint32_t offset);       // the allocator moves the top (never above FreePtr)
uint32_t HeapFreePtr();                 // HeapSize() - 8 x free-list entries
std::vector<FreeArea>& HeapFreeList();  // in list order; entries cost 8 bytes each
bool HeapFreeListHasRoom();             // one more entry fits below FreePtr
// Records `bytes` as taken (>0) or returned (<0) by the huge-block allocator,
// and marks the bytes usable or unusable for the address checker.
void HeapAccount(unsigned char* p, int64_t bytes);
// Heap fault injection: the nth allocation (GetMem or the huge-block allocator,
// 1-based, counted from now) returns null. n <= 0 clears it.
void FailNthAlloc(int n);
// What the allocators call first: counts the call, true when it is to fail.
bool HeapAllocFaultDue();

// ---- Expanded memory (LIM 4.0) ----

constexpr uint32_t kEmsPageSize = 16384;
constexpr int kEmsPhysicalPages = 4;
constexpr int kEmsMaxPages = 2048;

// LIM status bytes.
namespace emsstatus {
constexpr uint8_t kOK = 0x00;
constexpr uint8_t kSoftware = 0x80;   // internal error of the manager
constexpr uint8_t kHardware = 0x81;   // expanded-memory hardware fault
constexpr uint8_t kBadHandle = 0x83;  // no such handle
constexpr uint8_t kBadFunction = 0x84;
constexpr uint8_t kNoHandles = 0x85;      // all handles in use
constexpr uint8_t kMoreThanTotal = 0x87;  // more pages asked than exist
constexpr uint8_t kMoreThanFree = 0x88;   // more pages asked than are unallocated
constexpr uint8_t kZeroPages = 0x89;      // allocation of zero pages
constexpr uint8_t kLogicalRange = 0x8A;   // logical page outside the handle's pages
constexpr uint8_t kPhysicalRange = 0x8B;  // physical page outside 0..3
}  // namespace emsstatus

// Setting QV_EMS_PAGES (0 .. 2048; larger values give 2048). Changing it
// frees every handle.
int EmsTotalPages();
void SetEmsPages(int pages);
void EmsReset();
// The setting's text as the manager reads it at its first use: the number;
// the default 2048 with one line on stderr when the text is not a plain
// decimal number ("abc", "16k", "-1"); 2048 with that line above 2048.
int EmsPagesSettingFrom(const char* text);
// Reads a memory setting (the shared rule of the two above): `def` for a
// text that is no plain number, `over` for a number above max.
uint32_t MemorySettingFrom(const char* name, const char* text, const char* unit, uint32_t max, uint32_t def,
                           uint32_t over);

// The manager's device "EMMXXXX0" can be opened: expanded memory is installed
// (false when the page count is 0).
bool EmsInstalled();
// Function 41h: the page frame (four physical pages of 16384 bytes).
uint8_t EmsGetPageFrame(unsigned char** frame);
// Function 42h: unallocated and total pages.
uint8_t EmsGetPageCounts(uint16_t* unallocated, uint16_t* total);
// Function 43h: a new handle owning `pages` logical pages (0x85, 0x87, 0x88,
// 0x89 refusals). Handles are 1..254.
uint8_t EmsAllocatePages(uint16_t pages, uint16_t* handle);
// Function 44h: logical page `logical` of `handle` onto physical page
// `physical` (0..3); logical 0xFFFF unmaps the physical page (0x83, 0x8A, 0x8B).
uint8_t EmsMapHandlePage(uint16_t handle, uint16_t logical, uint8_t physical);
// Function 45h: frees the handle and its pages (0x83). Physical pages that
// showed them are left unmapped.
uint8_t EmsDeallocatePages(uint16_t handle);

// Test hooks: the nth call (1-based, counted from now) of a function answers
// `status` and does nothing else.
enum class EmsFn { PageFrame, PageCounts, Allocate, Map, Deallocate };
void EmsFailNthCall(EmsFn fn, int n, uint8_t status);
void EmsClearFaults();  // clears the faults and the call counters
long EmsCallCount(EmsFn fn);
struct EmsHandleInfo {
  uint16_t handle;
  uint16_t pages;
};
std::vector<EmsHandleInfo> EmsLiveHandles();  // in handle order
int EmsPagesInUse();

}  // namespace plat
