// Result codes: 1 memory, 2 disk I/O, 3 disk space, 4 expanded memory; the last
// one set wins; nothing of a failed sort stays in memory.
#include "sort_fixture.h"

namespace sorttest {
namespace {

using sortengine::kSortDiskIO;
using sortengine::kSortDiskSpace;
using sortengine::kSortEmsError;
using sortengine::kSortNoMemory;
using sortengine::kSortOK;

void DiskRunsOfTen() {
  plat::SetEmsPages(0);
  sortengine::SetMaxHeap(1046);
}

TEST_F(SortTest, BudgetGoneGivesOneBeforeAnything) {
  plat::SetEmsPages(0);
  for (int32_t maxHeap : {984, 1087, 0, -5}) {  // 0 left, less than a record and its reference, none
    SCOPED_TRACE(maxHeap);
    sortengine::SetMaxHeap(maxHeap);
    EXPECT_EQ(RunSort(MakeRecords(3, 100, 4, 3, 1), 1000, 100, 4), kSortNoMemory);
    EXPECT_FALSE(F().inCalled);
    ExpectNothingLeft();
  }
}

TEST_F(SortTest, NotEnoughDiskGivesThreeBeforeInput) {
  DiskRunsOfTen();
  plat::SetDiskFreeOverride(699);  // the 70 records need 70 x 16 x (12 runs / 7) bytes
  EXPECT_EQ(RunSort(MakeRecords(70, 16, 4, 3, 2), 70, 16, 4), kSortDiskSpace);
  EXPECT_FALSE(F().inCalled);
  ExpectNothingLeft();
  plat::SetDiskFreeOverride(1920);  // 12 runs' worth of 160 bytes
  EXPECT_EQ(RunSort(MakeRecords(70, 16, 4, 3, 2), 70, 16, 4), kSortOK);
  plat::SetDiskFreeOverride(1919);
  EXPECT_EQ(RunSort(MakeRecords(70, 16, 4, 3, 2), 70, 16, 4), kSortDiskSpace);
}

TEST_F(SortTest, ShortWriteDuringInputGivesTwo) {
  DiskRunsOfTen();
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 1);
  EXPECT_EQ(RunSort(MakeRecords(70, 16, 4, 3, 3), 70, 16, 4), kSortDiskIO);
  EXPECT_TRUE(F().inCalled);
  EXPECT_GE(F().refused, 10) << "records are refused once the error is pending";
  EXPECT_FALSE(F().outCalled);
  ExpectNothingLeft();
}

// A run whose writing fails inside SortRelease still takes that record: the
// error is pending only from the next release on. When it was the last record,
// the input routine sees no refusal and Sort gives the error.
TEST_F(SortTest, RunFailingOnTheLastReleaseStillTakesTheRecord) {
  DiskRunsOfTen();
  plat::FailNthCall(plat::FileOp::Create, 1, plat::doserr::kAccessDenied);  // STEMP1, at record 11
  EXPECT_EQ(RunSort(MakeRecords(11, 16, 4, 3, 8), 11, 16, 4), kSortDiskIO);
  EXPECT_EQ(F().refused, -1);
  EXPECT_FALSE(F().outCalled);
  ExpectNothingLeft();

  plat::FailNthCall(plat::FileOp::Create, 1, plat::doserr::kAccessDenied);
  EXPECT_EQ(RunSort(MakeRecords(12, 16, 4, 3, 8), 12, 16, 4), kSortDiskIO);
  EXPECT_EQ(F().refused, 11);
  EXPECT_FALSE(F().outCalled);
  ExpectNothingLeft();
}

// A sort that fails before its output begins takes its runs with it: the
// caller has no use for them and nothing else would ever erase them.
TEST_F(SortTest, FailureBeforeTheOutputErasesTheRunsMade) {
  struct Case {
    const char* what;
    plat::FileOp op;
    int n;
  } cases[] = {{"third run not created", plat::FileOp::Create, 3},
               {"fourth run cut short", plat::FileOp::Write, 4},
               {"last run not closed", plat::FileOp::Close, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskRunsOfTen();
    plat::FailNthCall(c.op, c.n, plat::doserr::kAccessDenied);
    EXPECT_EQ(RunSort(MakeRecords(110, 16, 4, 3, 4), 110, 16, 4), kSortDiskIO);
    EXPECT_FALSE(F().outCalled);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
    ExpectNothingLeft();
    plat::ClearFileFaults();
  }
}

// The merge of 1-5 fails: its runs are erased, the runs not yet merged and the
// output run being written stay.
TEST_F(SortTest, FailedMergeLeavesTheOtherRuns) {
  struct Case {
    const char* what;
    plat::FileOp op;
    int n;  // counted from the end of InProc: create 1 is run 11, read 1 the merge's first
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"output run not created",
       plat::FileOp::Create,
       2,
       {"STEMP10", "STEMP11", "STEMP6", "STEMP7", "STEMP8", "STEMP9"}},
      {"refill read fails",
       plat::FileOp::Read,
       1,
       {"STEMP10", "STEMP11", "STEMP12", "STEMP6", "STEMP7", "STEMP8", "STEMP9"}},
      // close 1 is run 11's at the end of input, close 2 that of the output
      // run 12 once 1-5 are merged (and erased): 6-10 are not yet merged
      {"output run not closed",
       plat::FileOp::Close,
       2,
       {"STEMP10", "STEMP11", "STEMP12", "STEMP6", "STEMP7", "STEMP8", "STEMP9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskRunsOfTen();
    static const Case* cur;
    cur = &c;
    F().afterInput = [] { plat::FailNthCall(cur->op, cur->n, plat::doserr::kAccessDenied); };
    EXPECT_EQ(RunSort(MakeRecords(110, 16, 4, 3, 4), 110, 16, 4), kSortDiskIO);
    EXPECT_TRUE(F().outCalled);
    EXPECT_TRUE(F().out.empty());
    EXPECT_EQ(WorkFiles(), c.left);
    ExpectNothingLeft();
    plat::ClearFileFaults();
    F().afterInput = nullptr;
    for (const auto& f : WorkFiles()) plat::FileErase(f);
  }
}

TEST_F(SortTest, RefusedExpandedMemoryGivesFour) {
  struct Case {
    const char* what;
    plat::EmsFn fn;
    int n;
    bool duringOutput;  // injected after the first record came back
  };
  const Case cases[] = {
      {"first mapping", plat::EmsFn::Map, 1, false},
      {"a later mapping", plat::EmsFn::Map, 40, false},
      {"mapping for a refill of the final group", plat::EmsFn::Map, 1, true},
      {"allocation", plat::EmsFn::Allocate, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sortengine::SetMaxHeap(2070);  // runs of 10 x 16 bytes, each one page
    static const Case* cur;
    cur = &c;
    plat::EmsClearFaults();
    if (!c.duringOutput) plat::EmsFailNthCall(c.fn, c.n, plat::emsstatus::kHardware);
    F().afterFirstReturn = [] {
      if (cur->duringOutput) plat::EmsFailNthCall(cur->fn, cur->n, plat::emsstatus::kHardware);
    };
    auto recs = MakeRecords(1000, 16, 4, 3, 5);
    EXPECT_EQ(RunSort(recs, 1000, 16, 4), kSortEmsError);
    EXPECT_LT(F().out.size(), recs.size());
    ExpectNothingLeft();
  }
}

// A refused release at the clean-up gives 4 even after a good sort, and wins
// over a disk error set before it.
TEST_F(SortTest, RefusedReleaseGivesFourLastErrorWins) {
  sortengine::SetMaxHeap(2070);
  plat::SetEmsPages(3);  // three runs in expanded memory, the rest on disk
  plat::EmsFailNthCall(plat::EmsFn::Deallocate, 1, plat::emsstatus::kSoftware);
  auto recs = MakeRecords(100, 16, 4, 3, 6);
  EXPECT_EQ(RunSort(recs, 100, 16, 4), kSortEmsError);
  ExpectSortedPermutation(recs, F().out, 4);
  EXPECT_EQ(plat::EmsLiveHandles().size(), 1u) << "the manager kept the handle it refused to free";
  plat::EmsReset();

  plat::SetEmsPages(3);
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 1);
  plat::EmsFailNthCall(plat::EmsFn::Deallocate, 1, plat::emsstatus::kSoftware);
  EXPECT_EQ(RunSort(recs, 100, 16, 4), kSortEmsError);
  EXPECT_FALSE(F().outCalled);
  plat::EmsReset();
  plat::SetEmsPages(3);
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 1);
  EXPECT_EQ(RunSort(recs, 100, 16, 4), kSortDiskIO);
  ExpectNothingLeft();
}

// Every allocation of the sort failing in turn: result 1 and nothing kept;
// once the failure lies beyond the sort's allocations the sort succeeds.
TEST_F(SortTest, EachFailedAllocationGivesOne) {
  for (bool ems : {true, false}) {
    for (bool inMemory : {true, false}) {
      SCOPED_TRACE(std::string(ems ? "ems " : "disk ") + (inMemory ? "in memory" : "external"));
      plat::SetEmsPages(ems ? 2048 : 0);
      sortengine::SetMaxHeap(inMemory ? 655210 : 2070);
      auto recs = MakeRecords(300, 16, 4, 3, 7);
      int failures = 0;
      for (int n = 1; n <= 30; ++n) {
        plat::FailNthAlloc(n);
        uint8_t r = RunSort(recs, 300, 16, 4);
        if (r == kSortOK) {
          ExpectSortedPermutation(recs, F().out, 4);
        } else {
          EXPECT_EQ(r, kSortNoMemory) << n;
          EXPECT_TRUE(F().out.empty());
          ++failures;
        }
        ExpectNothingLeft();
      }
      EXPECT_GE(failures, 5);
      EXPECT_LT(failures, 30);
      plat::FailNthAlloc(0);
    }
  }
}

}  // namespace
}  // namespace sorttest
