// The record store's huge-block allocator: the top first, then the free areas
// in list order; returning lowers the top or joins free areas.
#include "sort_fixture.h"

namespace sorttest {
namespace {

using sortengine::HugeFreeMem;
using sortengine::HugeGetMem;

uint32_t Off(void* p) { return static_cast<uint32_t>(static_cast<unsigned char*>(p) - plat::HeapOrg()); }

TEST_F(SortTest, HugeBlocksTopFirstThenFreeAreas) {
  plat::SetHeapSize(120);
  void* a = plat::GetMem(40);
  void* b = plat::GetMem(60);
  plat::FreeMem(a, 40);       // free area [0,40); its entry leaves 12 bytes at the top
  void* p1 = HugeGetMem(30);  // no room at the top: the first area's first bytes
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(Off(p1), 0u);
  EXPECT_EQ(plat::HeapFreeList()[0].org, 30u);
  void* p2 = HugeGetMem(10);  // the top holds it: taken there although an area would
  EXPECT_EQ(Off(p2), 100u);
  void* p3 = HugeGetMem(10);  // an area of exactly the size leaves the list
  EXPECT_EQ(Off(p3), 30u);
  EXPECT_TRUE(plat::HeapFreeList().empty());
  EXPECT_EQ(HugeGetMem(11), nullptr);
  EXPECT_EQ(HugeGetMem(0), nullptr);
  EXPECT_EQ(plat::HeapInUse(), 110u);

  HugeFreeMem(p2, 10);  // ends at the top
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(plat::HeapTop(), 100u);
  HugeFreeMem(p1, 30);  // adjacent to nothing free: a new area
  ASSERT_EQ(plat::HeapFreeList().size(), 1u);
  HugeFreeMem(p3, 10);  // joins [0,30)
  ASSERT_EQ(plat::HeapFreeList().size(), 1u);
  EXPECT_EQ(plat::HeapFreeList()[0].end, 40u);
  void* none = nullptr;
  HugeFreeMem(none, 10);
  plat::FreeMem(b, 60);
  EXPECT_EQ(plat::HeapInUse(), 0u);
  EXPECT_EQ(plat::MemAvail(), 120u);
}

TEST_F(SortTest, HugeBlockLeavesTheReserve) {
  plat::SetHeapSize(100);
  plat::SetFreeMin(16);
  EXPECT_EQ(HugeGetMem(85), nullptr);
  void* p = HugeGetMem(84);
  ASSERT_NE(p, nullptr);
  HugeFreeMem(p, 84);
  EXPECT_EQ(plat::HeapTop(), 0u);
  plat::SetFreeMin(0);
}

TEST_F(SortTest, HugeBlocksPastSixtyFourKilobytes) {
  void* p = HugeGetMem(200000);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 200000);
  EXPECT_EQ(plat::HeapInUse(), 200000u);
  HugeFreeMem(p, 200000);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace sorttest
