// Every program run finds the heap and expanded memory that DOS would give a
// fresh program, whatever the run before it left behind.
#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/runner.h"

namespace {

int LeaksAndHalts(const plat::Args&) {
  EXPECT_NE(plat::GetMem(1000), nullptr);
  uint16_t handle = 0;
  EXPECT_EQ(plat::EmsAllocatePages(3, &handle), 0);
  plat::Halt(1);
}

uint32_t gFreeAtStart;
int RecordsFreeMemory(const plat::Args&) {
  gFreeAtStart = plat::MemAvail();
  return 0;
}

TEST(RunnerMemory, EachRunStartsWithAnEmptyHeapAndNoHandles) {
  ASSERT_EQ(plat::RunProgram(LeaksAndHalts, {}), 1);
  ASSERT_EQ(plat::RunProgram(RecordsFreeMemory, {}), 0);
  EXPECT_EQ(gFreeAtStart, plat::HeapSize());
  EXPECT_EQ(plat::HeapInUse(), 0u);
  EXPECT_TRUE(plat::EmsLiveHandles().empty());
}

}  // namespace
