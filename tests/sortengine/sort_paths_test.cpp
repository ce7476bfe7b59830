// Random sorts through every path the plan can take, checked against the
// records themselves: in memory, expanded memory only, expanded memory and
// disk, disk only, and records too long for four physical pages.
#include "sort_fixture.h"

namespace sorttest {
namespace {

struct PathCase {
  const char* what;
  int n;
  uint16_t recLen;
  int keyLen;
  int letters;  // few letters: many equal keys
  int32_t maxHeap;
  int emsPages;  // 0: no expanded memory
  bool useEms;
  bool needsDisk;  // some run goes to a work file
  bool usesEms;    // some run goes to expanded memory
};

const PathCase kPaths[] = {
    {"in memory", 3000, 24, 6, 4, 655210, 2048, true, false, false},
    {"in memory, one record", 1, 24, 6, 4, 655210, 2048, true, false, false},
    {"expanded memory only, buffered", 6000, 32, 8, 3, 20000, 2048, true, false, true},
    {"expanded memory only, unbuffered", 700, 40, 5, 2, 2400, 2048, true, false, true},
    {"expanded memory then disk", 6000, 32, 8, 3, 20000, 6, true, true, true},
    {"disk only, expanded memory off", 6000, 32, 8, 3, 20000, 2048, false, true, false},
    {"disk only, none installed", 5000, 100, 10, 26, 30000, 0, true, true, false},
    {"disk only, unbuffered", 300, 30, 4, 2, 1200, 0, true, true, false},
    // runs 12 and 13 hold 2.9 MB each: the final merge gives their bytes
    // back to the host as it reads them
    {"disk runs of megabytes", 60000, 100, 10, 26, 655210, 0, true, true, false},
    {"records over three pages, expanded memory", 16, 65000, 10, 3, 655210, 2048, true, false, true},
    {"records over three pages, disk", 16, 65000, 10, 3, 655210, 0, true, true, false},
};

class SortPaths : public SortTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SortPaths, GivesTheRecordsInOrder) {
  const PathCase& c = GetParam();
  plat::SetEmsPages(c.emsPages);
  sortengine::SetUseEms(c.useEms);
  sortengine::SetMaxHeap(c.maxHeap);
  const sortengine::SortPlan plan = sortengine::PlanSort(c.n, c.recLen);
  EXPECT_EQ(plan.inMemory, !c.needsDisk && !c.usesEms);
  if (std::string(c.what).find("unbuffered") != std::string::npos) {
    EXPECT_EQ(plan.outBuf, 0);
  }
  auto recs = MakeRecords(c.n, c.recLen, c.keyLen, c.letters, 7u + static_cast<unsigned>(c.n));
  static int maxHandles;
  maxHandles = 0;
  F().afterInput = [] { maxHandles = static_cast<int>(plat::EmsLiveHandles().size()); };
  ASSERT_EQ(RunSort(recs, c.n, c.recLen, c.keyLen), sortengine::kSortOK);
  EXPECT_TRUE(F().outCalled);
  ExpectSortedPermutation(recs, F().out, c.keyLen);
  bool wroteFile = false;
  for (const auto& e : plat::FileLog())
    if (e.created && e.hostPath.find("STEMP") != std::string::npos) wroteFile = true;
  EXPECT_EQ(wroteFile, c.needsDisk);
  EXPECT_EQ(maxHandles > 0, c.usesEms);
  EXPECT_TRUE(WorkFiles().empty()) << "every work file is erased once merged";
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(EveryPath, SortPaths, ::testing::ValuesIn(kPaths), [](const auto& info) {
  std::string s = info.param.what;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
});

// An expanded-memory sort needs no disk at all: it passes with 0 free bytes.
TEST_F(SortTest, ExpandedMemoryRunsNeedNoDiskSpace) {
  plat::SetDiskFreeOverride(0);
  sortengine::SetMaxHeap(20000);
  auto recs = MakeRecords(4000, 32, 8, 5, 11);
  ASSERT_EQ(RunSort(recs, 4000, 32, 8), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 8);
  ExpectNothingLeft();
}

// The same sort on the same records, run again and again in one process,
// leaves nothing behind and gives the same records.
TEST_F(SortTest, RepeatedSortsLeaveNothingBehind) {
  sortengine::SetMaxHeap(9000);
  plat::SetEmsPages(10);
  auto recs = MakeRecords(1500, 20, 6, 4, 3);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(RunSort(recs, 1500, 20, 6), sortengine::kSortOK);
    ExpectSortedPermutation(recs, F().out, 6);
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace sorttest
