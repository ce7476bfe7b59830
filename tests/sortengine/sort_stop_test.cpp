// A stop signal (SIGINT, SIGTERM, SIGHUP) that ends the program in the middle
// of a sort: the exit chain erases every work file the sort created and has
// not erased, and only those.
#include <sys/stat.h>

#include <fstream>

#include "platform/runner.h"
#include "sort_fixture.h"

namespace sorttest {
namespace {

// 110 records in runs of ten: eleven work files, merged five at a time (the
// eleventh is written after the input routine returns).
int SortAsAProgram(const plat::Args&) {
  sortengine::SortEngineInit();
  plat::SetEmsPages(0);
  sortengine::SetMaxHeap(1046);
  RunSort(MakeRecords(110, 16, 4, 3, 4), 110, 16, 4);
  return 0;
}

void Write(const char* name, const char* text) { std::ofstream(name) << text; }

std::string Read(const char* name) {
  std::ifstream in(name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SortTest, StopSignalErasesTheWorkFilesTheSortMade) {
  struct Case {
    const char* what;
    bool inMerge;  // the stop comes after the first record returned, else at the end of input
  } cases[] = {{"at the end of input", false}, {"in the merge", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("STEMP99", "another sort's");
    F() = Feed{};
    F().afterInput = c.inMerge ? nullptr : +[] { plat::SetStopRequested(true); };
    F().afterFirstReturn = c.inMerge ? +[] { plat::SetStopRequested(true); } : nullptr;
    plat::ClearFileLog();
    const int code = plat::RunProgram(SortAsAProgram, {});
    plat::SetStopRequested(false);
    EXPECT_EQ(code, 128 + 2);
    int made = 0;
    for (const auto& e : plat::FileLog()) made += e.created && e.hostPath.find("STEMP") != std::string::npos;
    EXPECT_GE(made, 10) << "the sort was to make its work files";
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"STEMP99"});
    F() = Feed{};
  }
}

// A work file the sort could not create (a symlink in its place) is not its
// own: a stop afterwards leaves it where it was.
TEST_F(SortTest, StopSignalLeavesAWorkFileTheSortCouldNotCreate) {
  Write("victim", "keep me");
  ASSERT_EQ(::symlink("victim", "STEMP11"), 0);
  F().afterInput = [] { plat::SetStopRequested(true); };
  const int code = plat::RunProgram(SortAsAProgram, {});
  plat::SetStopRequested(false);
  F() = Feed{};
  EXPECT_EQ(code, 128 + 2);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"STEMP11"});
  EXPECT_EQ(Read("victim"), "keep me");
}

// Without a stop the work files of a failed merge stay, as before.
TEST_F(SortTest, FailedMergeWithoutAStopKeepsItsRuns) {
  F().afterInput = [] { plat::FailNthCall(plat::FileOp::Read, 1, plat::doserr::kAccessDenied); };
  const int code = plat::RunProgram(SortAsAProgram, {});
  F() = Feed{};
  plat::ClearFileFaults();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(WorkFiles(),
            (std::vector<std::string>{"STEMP10", "STEMP11", "STEMP12", "STEMP6", "STEMP7", "STEMP8", "STEMP9"}));
}

}  // namespace
}  // namespace sorttest
