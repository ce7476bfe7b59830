// The memory plan and the merge's disk need, number by number.
#include "sort_fixture.h"

namespace sorttest {
namespace {

using sortengine::MergeSpace;
using sortengine::PlanSort;

struct PlanCase {
  const char* what;
  int32_t maxHeap;
  int emsPages;  // installed pages, all free; 0: none
  bool useEms;
  int32_t n;
  uint16_t recLen;
  uint8_t result;
  int32_t avail;
  bool inMemory;
  uint16_t runRecs;
  int32_t outBuf;
  int32_t mergeIn;
  int64_t diskNeed;
};

const PlanCase kPlans[] = {
    // avail = 10000 - 2x100 - 784 = 9016; need = 4x80 + 15 + 85x100 = 8835
    {"in memory below the limit", 10000, 0, true, 80, 100, 0, 9016, true, 80, 181, 0, 0},
    // need 8939 equals avail: external; B = 638, runs of 8301 div 104 = 79
    {"need equal to the budget goes external", 9923, 0, true, 81, 100, 0, 8939, false, 79, 638, 3190, 8100},
    {"one byte more stays in memory", 9924, 0, true, 81, 100, 0, 8940, true, 81, 1, 0, 0},
    {"65520 records fit in memory", 655210, 0, true, 65520, 1, 0, 654424, true, 65520, 65521, 0, 0},
    {"65521 records never sort in memory", 655210, 0, true, 65521, 1, 0, 654424, false, 65535, 46744, 65521, 65521},
    // seven runs: 1-5 into 8, then 6, 7, 8: 12 runs' worth of 80 x 100 bytes
    {"seven runs", 10000, 0, true, 560, 100, 0, 9016, false, 80, 644, 3220, 96000},
    {"expanded memory off", 10000, 100, false, 560, 100, 0, 9016, false, 80, 644, 3220, 96000},
    // with expanded memory 1808 bytes are reserved: avail 7992, runs of 71,
    // eight runs and one merge: 13 x 7100 bytes, less the runs that fit
    {"four free pages take four runs", 10000, 4, true, 560, 100, 0, 7992, false, 71, 570, 2850, 63900},
    {"ten pages take the eight runs", 10000, 10, true, 560, 100, 0, 7992, false, 71, 570, 2850, 35500},
    {"every run fits: no disk", 10000, 100, true, 560, 100, 0, 7992, false, 71, 570, 2850, 0},
    {"budget of exactly 0", 984, 0, true, 10, 100, 1, 0, false, 0, 0, 0, 0},
    {"budget of exactly 0 with expanded memory", 2008, 5, true, 10, 100, 1, 0, false, 0, 0, 0, 0},
    {"budget below one record and its reference", 1087, 0, true, 1000, 100, 1, 103, false, 0, 0, 0, 0},
    {"one record and its reference", 1088, 0, true, 3, 100, 0, 104, false, 1, 0, 0, 300},
    // the default cap: 172 runs of 5841, 42 merges, 269 runs' worth
    {"a million records, no expanded memory", 655210, 0, true, 1000000, 100, 0, 654226, false, 5841, 46730, 65521,
     157122900},
    // 172 runs of 5832; 56 runs of 36 pages fit in 2048 pages
    {"a million records, expanded memory", 655210, 2048, true, 1000000, 100, 0, 653202, false, 5832, 46657, 65521,
     124221600},
};

class Plans : public SortTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(Plans, Numbers) {
  const PlanCase& c = GetParam();
  plat::SetEmsPages(c.emsPages);
  plat::SetFreeMin(16);  // as Sort raises it while it plans
  sortengine::SetUseEms(c.useEms);
  sortengine::SetMaxHeap(c.maxHeap);
  const auto p = PlanSort(c.n, c.recLen);
  EXPECT_EQ(p.result, c.result);
  EXPECT_EQ(p.avail, c.avail);
  if (c.result != 0) return;
  EXPECT_EQ(p.emsUsable, c.useEms && c.emsPages > 0);
  EXPECT_EQ(p.inMemory, c.inMemory);
  EXPECT_EQ(p.runRecs, c.runRecs);
  EXPECT_EQ(p.outBuf, c.outBuf);
  EXPECT_EQ(p.mergeIn, c.mergeIn);
  EXPECT_EQ(p.diskNeed, c.diskNeed);
}

INSTANTIATE_TEST_SUITE_P(Table, Plans, ::testing::ValuesIn(kPlans), [](const auto& info) {
  std::string s = info.param.what;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
});

struct SpaceCase {
  const char* what;
  int32_t n;
  uint16_t recLen;
  uint16_t runRecs;
  uint16_t emsFree;  // 0: expanded memory not usable
  int64_t need;
};

const SpaceCase kSpaces[] = {
    {"five runs: the records", 500, 10, 100, 0, 5000},
    {"a part run counts whole", 501, 10, 100, 0, 11000},  // 6 runs: 11 runs' worth
    {"six runs: 1-5 into 7, then 6 and 7", 600, 10, 100, 0, 11000},
    {"ten runs: two merges", 1000, 10, 100, 0, 15000},
    {"two free pages hold two runs", 600, 10, 100, 2, 9000},
    {"seven pages hold the whole table", 600, 10, 100, 7, 0},
};

TEST_F(SortTest, MergeSpaceTable) {
  for (const auto& c : kSpaces)
    EXPECT_EQ(MergeSpace(c.n, c.recLen, c.runRecs, c.emsFree > 0, c.emsFree), c.need) << c.what;
}

// The run-size table holds min(largest block, 32760) div 2 entries; a
// simulation that needs more gives -1, and the disk check passes.
TEST_F(SortTest, MergeSpaceBeyondTheTable) {
  plat::SetHeapSize(40);                          // 20 entries
  EXPECT_EQ(MergeSpace(16, 1, 1, false, 0), 21);  // merges into 17, 18, 19; 11..19 add up to 21
  EXPECT_EQ(MergeSpace(18, 1, 1, false, 0), -1);  // the third merge would be entry 21
  EXPECT_EQ(MergeSpace(21, 1, 1, false, 0), -1);  // the runs alone do not fit
  sortengine::SortPlan p;
  p.diskNeed = -1;
  plat::SetDiskFreeOverride(0);
  EXPECT_TRUE(sortengine::CheckDiskSpace(p, ""));
}

// Record count times record length past 2^31: the in-memory test and the disk
// need are exact, and the need is compared with the capped free space.
TEST_F(SortTest, ProductsPastTwoGigabytes) {
  plat::SetEmsPages(0);
  plat::SetFreeMin(16);
  const auto p = PlanSort(40000, 60000);  // need 2,400,460,015 bytes in memory
  EXPECT_EQ(p.result, 0);
  EXPECT_FALSE(p.inMemory);
  EXPECT_EQ(p.runRecs, 8);
  EXPECT_GE(p.diskNeed, int64_t{40000} * 60000);
  plat::SetFreeMin(0);
  plat::SetDiskFreeOverride(INT32_MAX);
  EXPECT_FALSE(sortengine::CheckDiskSpace(p, ""));
  EXPECT_EQ(RunSort({}, 40000, 60000, 10), sortengine::kSortDiskSpace);
  EXPECT_FALSE(F().inCalled);
  ExpectNothingLeft();
}

TEST_F(SortTest, DiskCheckDrive) {
  sortengine::SortPlan p;
  p.diskNeed = 1000;
  plat::SetDiskFreeOverride(1000);
  EXPECT_TRUE(sortengine::CheckDiskSpace(p, "c:\\work"));
  plat::SetDiskFreeOverride(999);
  EXPECT_FALSE(sortengine::CheckDiskSpace(p, ""));
  p.inMemory = true;
  EXPECT_TRUE(sortengine::CheckDiskSpace(p, ""));
  plat::SetDiskFreeOverride(-2);
  p.inMemory = false;
  EXPECT_FALSE(sortengine::CheckDiskSpace(p, "Q:\\")) << "an unmapped drive has -1 free bytes";
}

}  // namespace
}  // namespace sorttest
