// The LIM 4.0 expanded-memory manager. The logical pages live in one memory
// file, seen whole through one shared mapping (the store). Mapping a logical
// page onto a physical page writes the page the frame showed there back to
// the store and copies the new one in: a plain copy costs far less than
// changing the address space at every map (the two copies of 16 KB take about
// 1 us, an mmap of the page into the frame about 5 us, and the four pages are
// remapped for every transfer of the sort engine). A logical page shown on two
// physical pages at once is the exception: both then map that page of the
// memory file itself, so a byte written through one shows through the other
// at once, as on the real board; such a physical page goes back to copying at
// its next map.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/memory.h"

namespace plat {
namespace {

constexpr int kDefaultPages = 2048;
constexpr int kMaxHandles = 255;  // handle 0 belongs to the operating system
constexpr std::size_t kFrameBytes = std::size_t{kEmsPageSize} * kEmsPhysicalPages;
constexpr int kFnCount = 5;

struct Handle {
  bool live = false;
  std::vector<uint16_t> pages;  // page numbers within the memory file
};

struct Mapping {
  uint16_t handle = 0;  // 0: unmapped
  uint16_t logical = 0;
};

struct Fault {
  int n = 0;
  uint8_t status = 0;
};

struct Manager {
  bool settingsRead = false;
  int total = kDefaultPages;
  int fd = -1;
  unsigned char* frame = nullptr;
  std::vector<uint16_t> freePages;  // unallocated page numbers, lowest last
  std::array<Handle, kMaxHandles> handles{};
  unsigned char* store = nullptr;  // the memory file, total pages
  std::size_t storeBytes = 0;
  std::array<Mapping, kEmsPhysicalPages> mapped{};
  std::array<bool, kEmsPhysicalPages> shared{};  // shows the memory file's page itself
  std::array<Fault, kFnCount> faults{};
  std::array<long, kFnCount> calls{};
};

Manager& M() {
  static Manager m;
  return m;
}

int PagesFromEnv() { return EmsPagesSettingFrom(std::getenv("QV_EMS_PAGES")); }

unsigned char* Phys(Manager& m, int p) { return m.frame + std::size_t{kEmsPageSize} * static_cast<unsigned>(p); }

unsigned char* StorePage(Manager& m, const Mapping& at) {
  return m.store + std::size_t{kEmsPageSize} * m.handles[at.handle].pages[at.logical];
}

// Physical page p shows nothing (fresh zero bytes); what it showed is dropped.
void Unmap(Manager& m, int p) {
  auto i = static_cast<std::size_t>(p);
  if (m.shared[i]) {
    mmap(Phys(m, p), kEmsPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    m.shared[i] = false;
  } else {
    std::memset(Phys(m, p), 0, kEmsPageSize);
  }
  m.mapped[i] = {};
}

// The bytes physical page p shows go back to their logical page.
void WriteBack(Manager& m, int p) {
  auto i = static_cast<std::size_t>(p);
  if (!m.shared[i] && m.mapped[i].handle != 0) std::memcpy(StorePage(m, m.mapped[i]), Phys(m, p), kEmsPageSize);
}

// Calls f(first, count) for each run of pages that lie side by side in the
// memory file (in either order), so that they are handled in one call.
template <class F>
void ForEachRun(const std::vector<uint16_t>& pages, F&& f) {
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i + 1;
    uint16_t lo = pages[i], hi = pages[i];
    for (; j < pages.size(); ++j) {
      if (pages[j] == hi + 1)
        ++hi;
      else if (pages[j] + 1 == lo)
        --lo;
      else
        break;
    }
    f(lo, static_cast<uint16_t>(hi - lo + 1));
    i = j;
  }
}

// Physical page p maps the memory file's page of `at` itself.
bool Share(Manager& m, int p, const Mapping& at) {
  auto i = static_cast<std::size_t>(p);
  if (m.shared[i] && m.mapped[i].handle == at.handle && m.mapped[i].logical == at.logical) return true;
  off_t off = static_cast<off_t>(m.handles[at.handle].pages[at.logical]) * kEmsPageSize;
  if (mmap(Phys(m, p), kEmsPageSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m.fd, off) == MAP_FAILED)
    return false;
  m.shared[i] = true;
  return true;
}

// The memory file can be made as large as the pages need: a file-size limit
// below that (ulimit -f) leaves the machine without expanded memory.
bool SizeAllowed(std::size_t bytes) {
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0) return true;
  return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= bytes;
}

void Build(Manager& m) {
  if (m.frame == nullptr) {
    void* f = mmap(nullptr, kFrameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m.frame = f == MAP_FAILED ? nullptr : static_cast<unsigned char*>(f);
  }
  for (auto& h : m.handles) h = {};
  if (m.frame != nullptr)
    for (int p = 0; p < kEmsPhysicalPages; ++p) Unmap(m, p);
  if (m.store != nullptr) munmap(m.store, m.storeBytes);
  m.store = nullptr;
  if (m.fd >= 0) close(m.fd);
  m.fd = -1;
  m.freePages.clear();
  if (m.total <= 0 || m.frame == nullptr) return;
  m.storeBytes = std::size_t{kEmsPageSize} * static_cast<unsigned>(m.total);
  // Without the memory file (no room for it, or a file-size limit below its
  // size) the machine has no expanded memory.
  if (!SizeAllowed(m.storeBytes)) return;
  m.fd = memfd_create("qv-expanded-memory", MFD_CLOEXEC);
  if (m.fd >= 0 && ftruncate(m.fd, static_cast<off_t>(m.storeBytes)) == 0) {
    void* st = mmap(nullptr, m.storeBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m.fd, 0);
    m.store = st == MAP_FAILED ? nullptr : static_cast<unsigned char*>(st);
  }
  if (m.fd >= 0 && m.store == nullptr) {
    close(m.fd);
    m.fd = -1;
  }
  if (m.fd < 0) return;
  for (int p = m.total - 1; p >= 0; --p) m.freePages.push_back(static_cast<uint16_t>(p));
}

Manager& Ems() {
  Manager& m = M();
  if (!m.settingsRead) {
    m.settingsRead = true;
    m.total = PagesFromEnv();
    Build(m);
  }
  return m;
}

// Counts the call; a due fault answers its status instead of the function.
bool Faulted(Manager& m, EmsFn fn, uint8_t* status) {
  auto i = static_cast<std::size_t>(fn);
  ++m.calls[i];
  Fault& f = m.faults[i];
  if (f.n > 0 && --f.n == 0) {
    *status = f.status;
    return true;
  }
  return false;
}

bool Live(const Manager& m, uint16_t h) { return h >= 1 && h < kMaxHandles && m.handles[h].live; }

}  // namespace

int EmsTotalPages() { return Ems().fd >= 0 ? Ems().total : 0; }

void SetEmsPages(int pages) {
  Manager& m = Ems();
  m.total = pages < 0 ? 0 : (pages > kEmsMaxPages ? kEmsMaxPages : pages);
  Build(m);
}

void EmsReset() {
  Manager& m = Ems();
  Build(m);
  EmsClearFaults();
}

void EmsRebuildKeepingFaults() { Build(Ems()); }

bool EmsInstalled() { return Ems().fd >= 0; }

uint8_t EmsGetPageFrame(unsigned char** frame) {
  Manager& m = Ems();
  uint8_t st = emsstatus::kOK;
  if (Faulted(m, EmsFn::PageFrame, &st)) return st;
  if (m.fd < 0) return emsstatus::kSoftware;
  *frame = m.frame;
  return emsstatus::kOK;
}

uint8_t EmsGetPageCounts(uint16_t* unallocated, uint16_t* total) {
  Manager& m = Ems();
  uint8_t st = emsstatus::kOK;
  if (Faulted(m, EmsFn::PageCounts, &st)) return st;
  if (m.fd < 0) return emsstatus::kSoftware;
  *unallocated = static_cast<uint16_t>(m.freePages.size());
  *total = static_cast<uint16_t>(m.total);
  return emsstatus::kOK;
}

uint8_t EmsAllocatePages(uint16_t pages, uint16_t* handle) {
  Manager& m = Ems();
  uint8_t st = emsstatus::kOK;
  if (Faulted(m, EmsFn::Allocate, &st)) return st;
  if (m.fd < 0) return emsstatus::kSoftware;
  if (pages == 0) return emsstatus::kZeroPages;
  if (pages > m.total) return emsstatus::kMoreThanTotal;
  if (pages > m.freePages.size()) return emsstatus::kMoreThanFree;
  uint16_t h = 1;
  while (h < kMaxHandles && m.handles[h].live) ++h;
  if (h == kMaxHandles) return emsstatus::kNoHandles;
  Handle& hd = m.handles[h];
  hd.live = true;
  hd.pages.clear();
  for (uint16_t i = 0; i < pages; ++i) {
    hd.pages.push_back(m.freePages.back());
    m.freePages.pop_back();
  }
  // The host memory behind the pages is taken now, a run of neighbouring
  // pages at a time, rather than by a fault at the first write of each 4 KB.
  ForEachRun(hd.pages, [&](uint16_t lo, uint16_t count) {
    madvise(m.store + std::size_t{kEmsPageSize} * lo, std::size_t{kEmsPageSize} * count, MADV_POPULATE_WRITE);
  });
  *handle = h;
  return emsstatus::kOK;
}

uint8_t EmsMapHandlePage(uint16_t handle, uint16_t logical, uint8_t physical) {
  Manager& m = Ems();
  uint8_t st = emsstatus::kOK;
  if (Faulted(m, EmsFn::Map, &st)) return st;
  if (!Live(m, handle)) return emsstatus::kBadHandle;
  if (physical >= kEmsPhysicalPages) return emsstatus::kPhysicalRange;
  if (logical == 0xFFFF) {
    WriteBack(m, physical);
    Unmap(m, physical);
    return emsstatus::kOK;
  }
  const Handle& hd = m.handles[handle];
  if (logical >= hd.pages.size()) return emsstatus::kLogicalRange;
  const Mapping want{handle, logical};
  auto same = [&](int q) {
    const Mapping& at = m.mapped[static_cast<std::size_t>(q)];
    return at.handle == handle && at.logical == logical;
  };
  if (same(physical)) return emsstatus::kOK;  // the page already shown there stays
  WriteBack(m, physical);
  int other = -1;  // another physical page showing the same logical page
  for (int q = 0; q < kEmsPhysicalPages; ++q)
    if (q != physical && same(q)) other = q;
  if (other >= 0) {
    WriteBack(m, other);
    if (!Share(m, other, want) || !Share(m, physical, want)) return emsstatus::kSoftware;
  } else {
    if (m.shared[physical]) {
      if (mmap(Phys(m, physical), kEmsPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
               0) == MAP_FAILED)
        return emsstatus::kSoftware;
      m.shared[physical] = false;
    }
    std::memcpy(Phys(m, physical), StorePage(m, want), kEmsPageSize);
  }
  m.mapped[physical] = want;
  return emsstatus::kOK;
}

uint8_t EmsDeallocatePages(uint16_t handle) {
  Manager& m = Ems();
  uint8_t st = emsstatus::kOK;
  if (Faulted(m, EmsFn::Deallocate, &st)) return st;
  if (!Live(m, handle)) return emsstatus::kBadHandle;
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (m.mapped[static_cast<std::size_t>(p)].handle == handle) Unmap(m, p);
  Handle& hd = m.handles[handle];
  // The pages' bytes go back to the system; a later owner starts from zeros.
  ForEachRun(hd.pages, [&](uint16_t lo, uint16_t count) {
    fallocate(m.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(lo) * kEmsPageSize,
              static_cast<off_t>(count) * kEmsPageSize);
  });
  for (uint16_t pg : hd.pages) m.freePages.push_back(pg);
  hd = {};
  return emsstatus::kOK;
}

void EmsFailNthCall(EmsFn fn, int n, uint8_t status) {
  Manager& m = Ems();
  m.faults[static_cast<std::size_t>(fn)] = {n > 0 ? n : 0, status};
}

void EmsClearFaults() {
  Manager& m = Ems();
  m.faults = {};
  m.calls = {};
}

long EmsCallCount(EmsFn fn) { return Ems().calls[static_cast<std::size_t>(fn)]; }

std::vector<EmsHandleInfo> EmsLiveHandles() {
  Manager& m = Ems();
  std::vector<EmsHandleInfo> out;
  for (uint16_t h = 1; h < kMaxHandles; ++h)
    if (m.handles[h].live) out.push_back({h, static_cast<uint16_t>(m.handles[h].pages.size())});
  return out;
}

int EmsPagesInUse() {
  Manager& m = Ems();
  return m.fd < 0 ? 0 : m.total - static_cast<int>(m.freePages.size());
}

}  // namespace plat
