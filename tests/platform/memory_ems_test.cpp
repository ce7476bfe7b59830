// The LIM 4.0 expanded-memory manager: page counts, handles, mapping through
// the page frame, status bytes and injected refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/runner.h"
#include "qvtest.h"

namespace {

namespace st = plat::emsstatus;
// Drives the expanded-memory calls through one process-wide manager: the fixture sizes the pool
// and fetches the frame address, then each test allocates handles, maps logical pages into the
// four physical slots and compares status codes. Page contents are written and read through the
// frame pointer alone, so the mapping in force decides which logical page a byte belongs to.
// Refusals are armed per function and call number, and must be cleared between tests because they
// outlive a single one.
constexpr uint32_t kPage = plat::kEmsPageSize;

class Ems : public ::testing::Test {
 protected:
  void SetUp() override {
    // AllHandlesInUse ends with its 254 handles still allocated, so tests running after it in the
    // same process count on this call to start them with no handles and 64 free pages.
    plat::SetEmsPages(64);
    // Must come before the frame is fetched: a refusal still armed for that call would stop the
    // test here.
    plat::EmsClearFaults();
    ASSERT_EQ(plat::EmsGetPageFrame(&frame_), st::kOK);
  }
  void TearDown() override {
    plat::EmsClearFaults();
    plat::SetEmsPages(2048);
  }
  unsigned char* frame_ = nullptr;
};

TEST_F(Ems, PagesAndHandles) {
  uint16_t freeP = 0, total = 0;
  ASSERT_EQ(plat::EmsGetPageCounts(&freeP, &total), st::kOK);
  EXPECT_EQ(freeP, 64);
  EXPECT_EQ(total, 64);
  uint16_t h1 = 0, h2 = 0;
  ASSERT_EQ(plat::EmsAllocatePages(10, &h1), st::kOK);
  ASSERT_EQ(plat::EmsAllocatePages(4, &h2), st::kOK);
  EXPECT_NE(h1, 0);
  EXPECT_NE(h1, h2);
  plat::EmsGetPageCounts(&freeP, &total);
  EXPECT_EQ(freeP, 50);
  auto live = plat::EmsLiveHandles();
  ASSERT_EQ(live.size(), 2u);
  // The sum is checked, not each entry, so the order of the list does not matter.
  EXPECT_EQ(live[0].pages + live[1].pages, 14);
  EXPECT_EQ(plat::EmsPagesInUse(), 14);
  EXPECT_EQ(plat::EmsDeallocatePages(h1), st::kOK);
  EXPECT_EQ(plat::EmsDeallocatePages(h1), st::kBadHandle);
  EXPECT_EQ(plat::EmsDeallocatePages(h2), st::kOK);
  EXPECT_TRUE(plat::EmsLiveHandles().empty());
  EXPECT_EQ(plat::EmsPagesInUse(), 0);
}

TEST_F(Ems, StatusBytes) {
  uint16_t h = 0, other = 0;
  ASSERT_EQ(plat::EmsAllocatePages(2, &h), st::kOK);
  // The calls run in row order while the table is built. With h holding 2 of 64 pages, 62 are
  // free: 65 exceeds the total, while 63 fits the total but not the free count. Logical pages 0
  // and 1 exist, so 2 is the first one out of range.
  struct {
    const char* what;
    uint8_t got;
    uint8_t want;
  } cases[] = {
      {"zero pages", plat::EmsAllocatePages(0, &other), st::kZeroPages},
      {"more than exist", plat::EmsAllocatePages(65, &other), st::kMoreThanTotal},
      {"more than are free", plat::EmsAllocatePages(63, &other), st::kMoreThanFree},
      {"map: no such handle", plat::EmsMapHandlePage(200, 0, 0), st::kBadHandle},
      {"map: logical page beyond the handle", plat::EmsMapHandlePage(h, 2, 0), st::kLogicalRange},
      {"map: physical page 4", plat::EmsMapHandlePage(h, 0, 4), st::kPhysicalRange},
      {"map: unmap", plat::EmsMapHandlePage(h, 0xFFFF, 1), st::kOK},
      {"free: handle 0", plat::EmsDeallocatePages(0), st::kBadHandle},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(plat::EmsDeallocatePages(h), st::kOK);
}

TEST_F(Ems, AllHandlesInUse) {
  uint16_t h = 0;
  // With 64 pages the pool would run dry first. At 2048, 254 one-page handles leave 1794 pages
  // free, so the next refusal can come only from the handle limit.
  plat::SetEmsPages(2048);
  for (int i = 0; i < 254; ++i) ASSERT_EQ(plat::EmsAllocatePages(1, &h), st::kOK) << i;
  EXPECT_EQ(plat::EmsAllocatePages(1, &h), st::kNoHandles);
  EXPECT_EQ(plat::EmsLiveHandles().size(), 254u);
}

// What is written through the frame is what a later mapping shows, whatever
// the mappings between; a page mapped twice shows the same bytes twice.
TEST_F(Ems, FrameShowsTheMappedPages) {
  uint16_t h = 0;
  ASSERT_EQ(plat::EmsAllocatePages(6, &h), st::kOK);
  // Each logical page gets its own letter, 'A' for 0 up to 'F' for 5. Pages 4 and 5 take over
  // physical 0 and 1, so pages 0 and 1 are out of the frame when the loop ends.
  for (uint16_t lp = 0; lp < 6; ++lp) {
    ASSERT_EQ(plat::EmsMapHandlePage(h, lp, static_cast<uint8_t>(lp % 4)), st::kOK);
    std::memset(frame_ + (lp % 4) * kPage, 'A' + lp, kPage);
  }
  // A transfer across pages 1..4 as the sort engine maps it.
  for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(plat::EmsMapHandlePage(h, static_cast<uint16_t>(1 + p), p), st::kOK);
  EXPECT_EQ(frame_[0], 'B');
  EXPECT_EQ(frame_[3 * kPage + kPage - 1], 'E');
  std::memset(frame_ + kPage - 10, 'x', 20);  // across logical pages 1 and 2
  // Reversed order: physical 0 to 3 now show logical 5, 4, 3 and 2, so the bytes written above
  // must turn up at a different frame address.
  for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(plat::EmsMapHandlePage(h, static_cast<uint16_t>(5 - p), p), st::kOK);
  EXPECT_EQ(frame_[0], 'F');
  EXPECT_EQ(frame_[3 * kPage], 'x') << "logical page 2 on physical 3, its first bytes";
  EXPECT_EQ(frame_[3 * kPage + 9], 'x');
  EXPECT_EQ(frame_[3 * kPage + 10], 'C');
  EXPECT_EQ(frame_[4 * kPage - 1], 'C');
  ASSERT_EQ(plat::EmsMapHandlePage(h, 1, 0), st::kOK);
  ASSERT_EQ(plat::EmsMapHandlePage(h, 1, 1), st::kOK);
  frame_[100] = 'q';
  EXPECT_EQ(frame_[kPage + 100], 'q');
  EXPECT_EQ(frame_[kPage - 1], 'x');
  ASSERT_EQ(plat::EmsDeallocatePages(h), st::kOK);
  // Freed pages come back to the next owner as zeros.
  ASSERT_EQ(plat::EmsAllocatePages(64, &h), st::kOK);
  bool zero = true;
  // Taking all 64 pages guarantees that the six written earlier are among them.
  for (uint16_t lp = 0; lp < 64 && zero; ++lp) {
    plat::EmsMapHandlePage(h, lp, 0);
    for (uint32_t i = 0; i < kPage; ++i) zero = zero && frame_[i] == 0;
  }
  EXPECT_TRUE(zero);
}

TEST_F(Ems, InjectedRefusalsChangeNothing) {
  uint16_t h = 0, h2 = 0;
  ASSERT_EQ(plat::EmsAllocatePages(2, &h), st::kOK);
  plat::EmsMapHandlePage(h, 0, 0);
  frame_[0] = 'a';
  plat::EmsMapHandlePage(h, 1, 1);
  frame_[kPage] = 'b';
  // Keeps the two mappings above out of the count: the second Map call from here is refused, and
  // the later count of 3 includes that refused call.
  plat::EmsClearFaults();
  plat::EmsFailNthCall(plat::EmsFn::Map, 2, st::kHardware);
  EXPECT_EQ(plat::EmsMapHandlePage(h, 1, 1), st::kOK);
  EXPECT_EQ(plat::EmsMapHandlePage(h, 1, 0), st::kHardware);
  EXPECT_EQ(frame_[0], 'a') << "the refused mapping left the frame as it was";
  EXPECT_EQ(plat::EmsMapHandlePage(h, 1, 0), st::kOK);
  EXPECT_EQ(frame_[0], 'b');
  EXPECT_EQ(plat::EmsCallCount(plat::EmsFn::Map), 3);
  plat::EmsFailNthCall(plat::EmsFn::Allocate, 1, st::kSoftware);
  EXPECT_EQ(plat::EmsAllocatePages(1, &h2), st::kSoftware);
  EXPECT_EQ(plat::EmsLiveHandles().size(), 1u);
  plat::EmsFailNthCall(plat::EmsFn::Deallocate, 1, st::kSoftware);
  EXPECT_EQ(plat::EmsDeallocatePages(h), st::kSoftware);
  // The handle survives a refused release, which is why the last line can still free it.
  EXPECT_EQ(plat::EmsLiveHandles().size(), 1u);
  plat::EmsFailNthCall(plat::EmsFn::PageCounts, 1, st::kSoftware);
  uint16_t f = 0, t = 0;
  EXPECT_EQ(plat::EmsGetPageCounts(&f, &t), st::kSoftware);
  plat::EmsFailNthCall(plat::EmsFn::PageFrame, 1, st::kSoftware);
  unsigned char* fr = nullptr;
  EXPECT_EQ(plat::EmsGetPageFrame(&fr), st::kSoftware);
  EXPECT_EQ(plat::EmsDeallocatePages(h), st::kOK);
}

TEST_F(Ems, PageCountSetting) {
  plat::SetEmsPages(0);
  EXPECT_FALSE(plat::EmsInstalled());
  uint16_t f = 0, t = 0, h = 0;
  EXPECT_NE(plat::EmsGetPageCounts(&f, &t), st::kOK);
  EXPECT_NE(plat::EmsAllocatePages(1, &h), st::kOK);
  plat::SetEmsPages(5000);
  EXPECT_TRUE(plat::EmsInstalled());
  // A request for 5000 pages is capped at 2048.
  EXPECT_EQ(plat::EmsTotalPages(), 2048);
  ASSERT_EQ(plat::EmsAllocatePages(3, &h), st::kOK);
  plat::ResetMemory();
  EXPECT_TRUE(plat::EmsLiveHandles().empty());
}

// Under a file-size limit below the memory file's 32 MB a program still
// starts, as a machine without expanded memory, and a write past the limit is
// a full disk (101), not the end of the program. In a child, which the limit
// and the program's signal settings do not outlive.
std::size_t gLimit = 0;
int UnderFileSizeLimit(const plat::Args&) {
  if (plat::EmsInstalled()) return 10;
  unsigned char* frame = nullptr;
  uint16_t f = 0, t = 0, h = 0;
  if (plat::EmsGetPageFrame(&frame) == st::kOK || plat::EmsGetPageCounts(&f, &t) == st::kOK ||
      plat::EmsAllocatePages(1, &h) == st::kOK)
    return 11;
  plat::File out;
  if (plat::FileCreate(out, "BIG.DAT") != 0) return 12;
  const std::vector<char> block(gLimit + 4096, 'x');  // past the limit
  const int r = plat::FileWrite(out, block.data(), block.size());
  plat::FileClose(out);
  return r == plat::doserr::kDiskWrite ? 0 : 13;
}

TEST(EmsFileSizeLimit, AProgramRunsWithoutExpandedMemoryAndAWritePastTheLimitIsAFullDisk) {
  qvtest::ScratchDir dir("qvems");
  ASSERT_FALSE(dir.path().empty());
  struct {
    rlim_t limit;
    int want;  // exit code of the child
  } cases[] = {{1 << 20, 0}, {(32 << 20) - 1, 0}};
  for (const auto& c : cases) {
    gLimit = c.limit;
    int code = qvtest::InChild([&] {
      rlimit lim{c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 20;
      plat::SetEmsPages(2048);  // the memory the settings give, made anew under the limit
      char prog[] = "prog";
      char* argv[] = {prog, nullptr};
      return plat::Main(1, argv, UnderFileSizeLimit);
    });
    EXPECT_EQ(code, c.want) << "limit " << c.limit;
  }
  // Without a limit the same settings give expanded memory again.
  plat::SetEmsPages(2048);
  EXPECT_TRUE(plat::EmsInstalled());
}

}  // namespace
