// The expanded-memory manager's page map, as the sort engine uses it (a
// transfer of a merge refill: two logical pages onto physical pages 1 and 0,
// then 9,300 bytes copied out of the frame), beside the same work done by a
// change of mapping (an mmap of the memory file's page at the frame's fixed
// address, the way a manager without copies would map): the figure behind
// the manager's choice of copying a page in and back.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/memory.h"

namespace {

constexpr int kMaps = 40000;
constexpr std::size_t kRefill = 9300;
constexpr std::size_t kPage = plat::kEmsPageSize;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Five handles read in turn, as the five runs of a merge group are.
double Manager() {
  plat::SetEmsPages(2048);
  uint16_t h[5];
  for (auto& x : h)
    if (plat::EmsAllocatePages(200, &x) != 0) std::exit(1);
  unsigned char* frame = nullptr;
  plat::EmsGetPageFrame(&frame);
  std::vector<unsigned char> out(kRefill);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMaps / 2; ++i) {
    const uint16_t handle = h[i % 5];
    const auto lp = static_cast<uint16_t>((i / 5) % 199);
    plat::EmsMapHandlePage(handle, static_cast<uint16_t>(lp + 1), 1);
    plat::EmsMapHandlePage(handle, lp, 0);
    std::memcpy(out.data(), frame + 10000, kRefill);
  }
  const double s = Seconds(t0);
  for (auto x : h) plat::EmsDeallocatePages(x);
  return s;
}

double ChangeOfMapping() {
  const std::size_t pages = 1000;
  int fd = memfd_create("ems-bench", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(pages * kPage)) != 0) std::exit(1);
  fallocate(fd, 0, 0, static_cast<off_t>(pages * kPage));
  void* f = mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (f == MAP_FAILED) std::exit(1);
  auto* frame = static_cast<unsigned char*>(f);
  std::vector<unsigned char> out(kRefill);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMaps / 2; ++i) {
    const std::size_t lp = static_cast<std::size_t>(i % 5) * 200 + static_cast<std::size_t>((i / 5) % 199);
    mmap(frame + kPage, kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd,
         static_cast<off_t>((lp + 1) * kPage));
    mmap(frame, kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd,
         static_cast<off_t>(lp * kPage));
    std::memcpy(out.data(), frame + 10000, kRefill);
  }
  const double s = Seconds(t0);
  munmap(frame, 4 * kPage);
  close(fd);
  return s;
}

}  // namespace

int main() {
  double m = 0, c = 0;
  for (int r = 0; r < 3; ++r) {  // in turns; the last round counts
    m = Manager();
    c = ChangeOfMapping();
  }
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf(
      "expanded-memory page map, per map (with its share of a 9,300-byte refill): manager (copy in and "
      "back) %.2f us, change of mapping (mmap) %.2f us; manager / mmap = %.2f; load %.2f\n",
      m * 1e6 / kMaps, c * 1e6 / kMaps, m / c, load[0]);
  return 0;
}
