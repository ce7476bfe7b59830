// The heap arena: one block of HeapSize() bytes laid out like the old
// runtime's heap (blocks from the bottom, a top pointer, a free list whose
// entries cost 8 bytes each at the top end of the arena).
#include "platform/memory.h"

#include "platform/runner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace plat {
namespace {

constexpr uint32_t kDefaultHeap = 655360;
constexpr uint32_t kFreeEntryBytes = 8;
constexpr uint32_t kMaxHeap = 0x7FFFFFFF;

// Positions are offsets from mem, and areas are half-open [org, end). Blocks lie below top;
// freeList holds the holes among them. freeMin is a reserve above top that GetMem leaves unused,
// and lost counts freed bytes for which the list had no room.
struct Arena {
  bool settingsRead = false;
  uint32_t size = kDefaultHeap;
  std::unique_ptr<unsigned char[]> mem;
  uint32_t top = 0;
  uint32_t freeMin = 0;
  std::vector<FreeArea> freeList;
  uint32_t inUse = 0;
  uint32_t lost = 0;
  int failAt = 0;  // allocation call that fails (0: none)
  int calls = 0;
};

Arena& A() {
  static Arena a;
  return a;
}

}  // namespace

// A memory setting: a plain decimal number (digits only) from 0 to max. Any
// other text keeps `def`, and one line on stderr says so; a number above max
// gives `over` with that line.
uint32_t MemorySettingFrom(const char* name, const char* text, const char* unit, uint32_t max, uint32_t def,
                           uint32_t over) {
  if (text == nullptr || *text == '\0') return def;
  uint64_t n = 0;
  bool number = true, above = false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') {
      number = false;
      break;
    }
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > max) {
      above = true;
      // Holding n at max keeps the next multiplication within 64 bits, and a later non-digit still
      // turns the result into def instead of over.
      n = max;  // the digits go on being checked
    }
  }
  if (number && !above) return static_cast<uint32_t>(n);
  const uint32_t use = number ? over : def;
  ConErr(std::string(name) + ": \"" + text + "\" is not a number of " + unit + " from 0 to " + std::to_string(max) +
         "; using " + std::to_string(use) + "\n");
  return use;
}

// A number that is too large falls back to the default heap, unlike the EMS setting below, where
// it gives the maximum.
uint32_t HeapSettingFrom(const char* text) {
  return MemorySettingFrom("QV_HEAP", text, "bytes", kMaxHeap, kDefaultHeap, kDefaultHeap);
}

int EmsPagesSettingFrom(const char* text) {
  constexpr uint32_t kDefaultPages = 2048;
  return static_cast<int>(MemorySettingFrom("QV_EMS_PAGES", text, "pages", static_cast<uint32_t>(kEmsMaxPages),
                                            kDefaultPages, static_cast<uint32_t>(kEmsMaxPages)));
}

namespace {

// The environment is read once, the first time the heap is used.
uint32_t HeapFromEnv() { return HeapSettingFrom(std::getenv("QV_HEAP")); }

// Drops every block, so earlier heap pointers dangle. The new bytes are not zeroed, and failAt and
// calls are left for the caller to decide on.
void Rebuild(Arena& a) {
  // The sanitizer's marks have to be lifted before the memory goes back to the allocator.
  if (a.mem) QV_UNPOISON(a.mem.get(), a.size);
  a.mem.reset(new unsigned char[a.size == 0 ? 1 : a.size]);
  QV_POISON(a.mem.get(), a.size);
  a.top = 0;
  a.freeMin = 0;
  a.freeList.clear();
  a.inUse = 0;
  a.lost = 0;
}

// Every access goes through here, so the environment is read before SetHeapSize stores its value
// and can't overwrite it later.
Arena& Heap() {
  Arena& a = A();
  if (!a.settingsRead) {
    a.settingsRead = true;
    a.size = HeapFromEnv();
    Rebuild(a);
  }
  return a;
}

// The free list has no bytes in the arena itself, but its cost is charged: 1000 bytes with 3
// entries give 1000 - 24 = 976 as the upper limit for top.
uint32_t FreePtrOf(const Arena& a) {
  uint64_t listBytes = uint64_t{kFreeEntryBytes} * a.freeList.size();
  return listBytes >= a.size ? 0 : static_cast<uint32_t>(a.size - listBytes);
}

uint32_t TopFree(const Arena& a) {
  uint32_t fp = FreePtrOf(a);
  return fp > a.top ? fp - a.top : 0;
}

}  // namespace

uint32_t HeapSize() { return Heap().size; }

void SetHeapSize(uint32_t bytes) {
  Arena& a = Heap();
  a.size = bytes > kMaxHeap ? kMaxHeap : bytes;
  Rebuild(a);
}

void HeapReset() {
  Arena& a = Heap();
  Rebuild(a);
  a.failAt = 0;
  a.calls = 0;
}

// Calls are counted only while a fault is armed, and it fires once: after FailNthAlloc(3) two
// calls pass, the third fails and later ones pass again.
bool HeapAllocFaultDue() {
  Arena& a = Heap();
  if (a.failAt <= 0) return false;
  if (++a.calls == a.failAt) {
    a.failAt = 0;
    return true;
  }
  return false;
}

void FailNthAlloc(int n) {
  Arena& a = Heap();
  a.failAt = n > 0 ? n : 0;
  a.calls = 0;
}

void* GetMem(uint32_t size) {
  Arena& a = Heap();
  // The order matters: a request for 0 bytes doesn't use up a call of an armed fault.
  if (size == 0 || HeapAllocFaultDue()) return nullptr;
  // First fit, cutting from the low end: 40 bytes out of [100, 200) return offset 100 and leave
  // [140, 200).
  for (std::size_t i = 0; i < a.freeList.size(); ++i) {
    FreeArea& f = a.freeList[i];
    if (f.end - f.org < size) continue;
    unsigned char* p = a.mem.get() + f.org;
    if (f.end - f.org == size)
      a.freeList.erase(a.freeList.begin() + static_cast<std::ptrdiff_t>(i));
    else
      f.org += size;
    HeapAccount(p, size);
    return p;
  }
  // Summed in 64 bits, since size and freeMin could wrap a 32-bit sum and pass the test.
  if (uint64_t{a.top} + size + a.freeMin <= FreePtrOf(a)) {
    unsigned char* p = a.mem.get() + a.top;
    a.top += size;
    HeapAccount(p, size);
    return p;
  }
  return nullptr;
}

// The caller must pass the size it allocated, because blocks carry no header.
void FreeMem(void* p, uint32_t size) {
  Arena& a = Heap();
  if (p == nullptr || size == 0) return;
  auto* b = static_cast<unsigned char*>(p);
  if (b < a.mem.get() || b + size > a.mem.get() + a.top) return;  // not a block of this arena
  uint32_t org = static_cast<uint32_t>(b - a.mem.get());
  uint32_t end = org + size;
  HeapAccount(b, -static_cast<int64_t>(size));
  auto& fl = a.freeList;
  // A block at the top lowers top instead of costing an entry. With top 300 and a hole [100, 200),
  // freeing [200, 300) moves top to 200 and then, absorbing the hole, to 100.
  if (end == a.top) {
    a.top = org;
    for (std::size_t i = 0; i < fl.size(); ++i) {
      if (fl[i].end == a.top) {
        a.top = fl[i].org;
        fl.erase(fl.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    return;
  }
  for (std::size_t i = 0; i < fl.size(); ++i) {
    if (fl[i].end != org && fl[i].org != end) continue;
    if (fl[i].end == org)
      fl[i].end = end;
    else
      fl[i].org = org;
    // The grown hole may now touch another one: with [0, 10) and [20, 30), freeing [10, 20) first
    // gives [0, 20) and here [0, 30). Keeping neighbours merged is what lets the top case stop
    // after one hole.
    for (std::size_t j = 0; j < fl.size(); ++j) {
      if (j != i && (fl[j].org == fl[i].end || fl[j].end == fl[i].org)) {
        fl[i].org = std::min(fl[i].org, fl[j].org);
        fl[i].end = std::max(fl[i].end, fl[j].end);
        fl.erase(fl.begin() + static_cast<std::ptrdiff_t>(j));
        break;
      }
    }
    return;
  }
  if (HeapFreeListHasRoom())
    fl.push_back({org, end});
  else
    a.lost += size;
}

// The largest single request GetMem can meet; the reserve is taken off the space above top but not
// off the holes.
uint32_t MaxAvail() {
  Arena& a = Heap();
  uint32_t tf = TopFree(a);
  uint32_t best = tf > a.freeMin ? tf - a.freeMin : 0;
  for (const FreeArea& f : a.freeList) best = std::max(best, f.end - f.org);
  return best;
}

// A sum over all free space, reserve included, so one request of this size may still fail.
uint32_t MemAvail() {
  Arena& a = Heap();
  uint32_t total = TopFree(a);
  for (const FreeArea& f : a.freeList) total += f.end - f.org;
  return total;
}

uint32_t HeapInUse() { return Heap().inUse; }
uint32_t LostBytes() { return Heap().lost; }
uint32_t FreeMin() { return Heap().freeMin; }
void SetFreeMin(uint32_t bytes) { Heap().freeMin = bytes; }

unsigned char* HeapOrg() { return Heap().mem.get(); }
uint32_t HeapTop() { return Heap().top; }
// Moves only the pointer: the free list, inUse and the sanitizer's marks stay as they are.
void SetHeapTop(uint32_t offset) {
  Arena& a = Heap();
  a.top = std::min(offset, FreePtrOf(a));
}
uint32_t HeapFreePtr() { return FreePtrOf(Heap()); }
// Handed out for changing; each entry added or removed moves HeapFreePtr by 8 bytes.
std::vector<FreeArea>& HeapFreeList() { return Heap().freeList; }
bool HeapFreeListHasRoom() {
  Arena& a = Heap();
  return uint64_t{a.top} + kFreeEntryBytes <= FreePtrOf(a);
}

// Positive bytes mark a block as used, negative ones as freed. Under the address sanitizer, this
// also makes a touch of freed memory an error.
void HeapAccount(unsigned char* p, int64_t bytes) {
  Arena& a = Heap();
  if (bytes >= 0) {
    a.inUse += static_cast<uint32_t>(bytes);
    QV_UNPOISON(p, static_cast<std::size_t>(bytes));
  } else {
    a.inUse -= static_cast<uint32_t>(-bytes);
    QV_POISON(p, static_cast<std::size_t>(-bytes));
  }
}

void EmsRebuildKeepingFaults();  // ems.cpp

// A program's start: every block and handle is gone, but faults that a test
// armed for the coming run stay armed.
void ResetMemory() {
  // Rebuild and not HeapReset, which would disarm the fault.
  Rebuild(Heap());
  EmsRebuildKeepingFaults();
}

}  // namespace plat
