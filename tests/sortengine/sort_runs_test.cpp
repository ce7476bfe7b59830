// Runs and their work files: numbering, the merge groups, when files are
// erased, the 128 expanded-memory runs, the records limit and the exit handler.
#include <sys/stat.h>

#include <fstream>

#include "platform/runner.h"
#include "sort_fixture.h"

namespace sorttest {
namespace {

std::vector<std::string> CreatedWorkFiles() {
  std::vector<std::string> v;
  for (const auto& e : plat::FileLog())
    if (e.created) {
      auto slash = e.hostPath.find_last_of('/');
      std::string name = e.hostPath.substr(slash + 1);
      if (name.rfind("STEMP", 0) == 0) v.push_back(name);
    }
  return v;
}

// Runs of 10 records of 16 bytes on disk: 1046 - 32 - 784 = 230, B = 16.
void DiskRunsOfTen() {
  plat::SetEmsPages(0);
  sortengine::SetMaxHeap(1046);
  ASSERT_EQ(sortengine::PlanSort(70, 16).runRecs, 10);
}

std::vector<std::string> gSeen;

TEST_F(SortTest, SevenRunsMergeOneToFiveIntoEight) {
  DiskRunsOfTen();
  auto recs = MakeRecords(70, 16, 4, 3, 1);
  F().afterFirstReturn = [] { gSeen = WorkFiles(); };
  ASSERT_EQ(RunSort(recs, 70, 16, 4), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 4);
  // Runs 1-5 were merged into run 8 and erased; 6, 7 and 8 are the final group.
  EXPECT_EQ(gSeen, (std::vector<std::string>{"STEMP6", "STEMP7", "STEMP8"}));
  EXPECT_EQ(CreatedWorkFiles(),
            (std::vector<std::string>{"STEMP1", "STEMP2", "STEMP3", "STEMP4", "STEMP5", "STEMP6", "STEMP7", "STEMP8"}));
  EXPECT_TRUE(WorkFiles().empty());
  ExpectNothingLeft();
}

TEST_F(SortTest, ElevenRunsTwoGroupsBeforeTheFinalOne) {
  DiskRunsOfTen();
  auto recs = MakeRecords(110, 16, 4, 3, 2);
  F().afterFirstReturn = [] { gSeen = WorkFiles(); };
  ASSERT_EQ(RunSort(recs, 110, 16, 4), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 4);
  // 1-5 into 12, 6-10 into 13, then 11, 12, 13.
  EXPECT_EQ(gSeen, (std::vector<std::string>{"STEMP11", "STEMP12", "STEMP13"}));
  EXPECT_EQ(CreatedWorkFiles().size(), 13u);
  EXPECT_TRUE(WorkFiles().empty());
  ExpectNothingLeft();
}

TEST_F(SortTest, OneRecordMoreThanARunMakesTwoRuns) {
  DiskRunsOfTen();
  auto recs = MakeRecords(11, 16, 4, 3, 3);
  F().afterFirstReturn = [] { gSeen = WorkFiles(); };
  ASSERT_EQ(RunSort(recs, 70, 16, 4), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 4);
  EXPECT_EQ(gSeen, (std::vector<std::string>{"STEMP1", "STEMP2"}));
  EXPECT_EQ(CreatedWorkFiles().size(), 2u);
  ExpectNothingLeft();
}

TEST_F(SortTest, ExternalPlanWithOneRunOfRecordsSortsInMemory) {
  DiskRunsOfTen();
  auto recs = MakeRecords(10, 16, 4, 3, 4);
  ASSERT_EQ(RunSort(recs, 70, 16, 4), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 4);
  EXPECT_TRUE(CreatedWorkFiles().empty());
  ExpectNothingLeft();
}

TEST_F(SortTest, NoRecordReleased) {
  DiskRunsOfTen();
  ASSERT_EQ(RunSort({}, 70, 16, 4), sortengine::kSortOK);
  EXPECT_TRUE(F().inCalled);
  EXPECT_FALSE(F().outCalled);
  EXPECT_TRUE(CreatedWorkFiles().empty());
  ExpectNothingLeft();
}

TEST_F(SortTest, RecordAfterTheCountIsRefused) {
  for (int32_t maxHeap : {655210, 1046}) {  // in memory and on disk
    SCOPED_TRACE(maxHeap);
    sortengine::SetMaxHeap(maxHeap);
    plat::SetEmsPages(0);
    auto recs = MakeRecords(26, 16, 4, 3, 5);
    ASSERT_EQ(RunSort(recs, 25, 16, 4), sortengine::kSortOK);
    EXPECT_EQ(F().refused, 25);
    recs.pop_back();
    ExpectSortedPermutation(recs, F().out, 4);
    ExpectNothingLeft();
  }
}

TEST_F(SortTest, ReleaseAndReturnOutsideTheirPhasesAreRefused) {
  unsigned char rec[16] = {};
  EXPECT_FALSE(sortengine::SortRelease(rec));
  EXPECT_FALSE(sortengine::SortReturn(rec));
  static bool returnInInput, releaseInOutput;
  returnInInput = releaseInOutput = true;
  F().afterInput = [] {
    unsigned char r[16] = {};
    returnInInput = sortengine::SortReturn(r);
  };
  F().afterFirstReturn = [] {
    unsigned char r[16] = {};
    releaseInOutput = sortengine::SortRelease(r);
  };
  auto recs = MakeRecords(5, 16, 4, 3, 6);
  ASSERT_EQ(RunSort(recs, 5, 16, 4), sortengine::kSortOK);
  EXPECT_FALSE(returnInInput);
  EXPECT_FALSE(releaseInOutput);
  EXPECT_EQ(F().out.size(), 5u);
  EXPECT_FALSE(sortengine::SortRelease(rec));
  EXPECT_FALSE(sortengine::SortReturn(rec));
}

// Runs of 10 records of 16 bytes with expanded memory: 2070 - 32 - 1808 = 230.
TEST_F(SortTest, TheRun129GoesToDiskAfter128ExpandedMemoryRuns) {
  sortengine::SetMaxHeap(2070);
  ASSERT_EQ(sortengine::PlanSort(1300, 16).runRecs, 10);
  static std::size_t handles;
  static bool run128OnDisk, run129OnDisk;
  F().afterInput = [] {  // runs 1..129 are written, run 130 comes at the end of input
    handles = plat::EmsLiveHandles().size();
    run128OnDisk = plat::FileExists("STEMP128");
    run129OnDisk = plat::FileExists("STEMP129");
  };
  auto recs = MakeRecords(1300, 16, 5, 4, 7);
  ASSERT_EQ(RunSort(recs, 1300, 16, 5), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 5);
  EXPECT_EQ(handles, 128u);
  EXPECT_FALSE(run128OnDisk);
  EXPECT_TRUE(run129OnDisk);
  auto created = CreatedWorkFiles();
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created.front(), "STEMP129");
  EXPECT_TRUE(WorkFiles().empty());
  ExpectNothingLeft();
}

// The caller's own heap blocks come first, of any size: the engine's blocks
// then start at any byte, and its tables work wherever they lie.
TEST_F(SortTest, EngineBlocksAtOddHeapAddresses) {
  for (uint32_t callerBytes : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(callerBytes);
    plat::ResetMemory();
    void* callers = plat::GetMem(callerBytes);
    sortengine::SetMaxHeap(2070);  // runs of 10 records, in expanded memory
    auto recs = MakeRecords(300, 16, 4, 3, 12);
    ASSERT_EQ(RunSort(recs, 300, 16, 4), sortengine::kSortOK);
    ExpectSortedPermutation(recs, F().out, 4);
    EXPECT_TRUE(CreatedWorkFiles().empty());
    plat::FreeMem(callers, callerBytes);
    ExpectNothingLeft();
  }
}

// "D:" names the root of drive D: the work files go to "D:\STEMP1" and on,
// not to drive D's current directory.
TEST_F(SortTest, DriveOnlyWorkDirectoryIsTheDrivesRoot) {
  const std::string map = plat::DriveMapText();
  ASSERT_TRUE(std::filesystem::create_directory("sub"));
  ASSERT_TRUE(plat::SetDriveMap("C=/;D=" + dir_));
  std::filesystem::current_path(dir_ + "/sub");  // current directory D:\SUB
  DiskRunsOfTen();
  static std::vector<std::string> inRoot, inSub;
  inRoot.clear();
  inSub.clear();
  F().afterFirstReturn = [] {
    std::filesystem::current_path("..");
    inRoot = WorkFiles();
    for (auto& d : std::filesystem::directory_iterator("sub")) inSub.push_back(d.path().filename().string());
    std::filesystem::current_path("sub");
  };
  auto recs = MakeRecords(30, 16, 4, 3, 13);
  const uint8_t r = RunSort(recs, 30, 16, 4, "D:");
  std::filesystem::current_path(dir_);
  plat::SetDriveMap(map);
  ASSERT_EQ(r, sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 4);
  EXPECT_EQ(inRoot, (std::vector<std::string>{"STEMP1", "STEMP2", "STEMP3"}));
  EXPECT_TRUE(inSub.empty());
  EXPECT_TRUE(WorkFiles().empty());
  ExpectNothingLeft();
}

// A work file's name held by a symbolic link is not followed.
TEST_F(SortTest, WorkFileSymlinkIsNotFollowed) {
  DiskRunsOfTen();
  { std::ofstream("victim") << "keep"; }
  ASSERT_EQ(symlink("victim", "STEMP1"), 0);
  auto recs = MakeRecords(30, 16, 4, 3, 8);
  EXPECT_EQ(RunSort(recs, 30, 16, 4), sortengine::kSortDiskIO);
  std::ifstream v("victim");
  std::string text((std::istreambuf_iterator<char>(v)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep");
  ExpectNothingLeft();
}

// A program that ends inside its input routine: the exit handler gives back
// the expanded memory; work files stay where they are.
int HaltingSortMain(const plat::Args& args) {
  sortengine::SortEngineInit();
  sortengine::SetMaxHeap(2070);
  if (args.at(0) == "disk") sortengine::SetUseEms(false);
  F().afterInput = [] { plat::Halt(7); };
  auto recs = MakeRecords(300, 16, 4, 3, 9);
  RunSort(recs, 300, 16, 4);
  return 0;
}

TEST_F(SortTest, ExitHandlerReleasesExpandedMemoryOfACutShortSort) {
  EXPECT_EQ(plat::RunProgram(HaltingSortMain, {"ems"}), 7);
  EXPECT_TRUE(plat::EmsLiveHandles().empty());
  EXPECT_EQ(plat::RunProgram(HaltingSortMain, {"disk"}), 7);
  EXPECT_FALSE(WorkFiles().empty());
  F().afterInput = nullptr;
  plat::ResetMemory();
  // The engine works again in the next program.
  sortengine::SortEngineInit();
  auto recs = MakeRecords(300, 16, 4, 3, 10);
  ASSERT_EQ(RunSort(recs, 300, 16, 4), sortengine::kSortOK);
  ExpectSortedPermutation(recs, F().out, 4);
}

}  // namespace
}  // namespace sorttest
