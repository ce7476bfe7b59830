// The heap arena: exact byte accounting, the free list and its 8-byte entries,
// the reserve, null on failure and injected failures.
#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/runner.h"

namespace {

// Checks the arena's bookkeeping by plain arithmetic on a heap small enough to count by hand.
// Blocks are cut from the top upwards; freeing the topmost block lowers the top, while freeing one
// below it adds a free-list entry that takes 8 bytes from the far end. FreeMem is given the
// block's size by its caller, so each test passes the size it asked for. The arena is shared by
// the process, and SetHeapSize in SetUp starts each test with an empty one.
class Heap : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetHeapSize(100); }
  void TearDown() override {
    plat::FailNthAlloc(0);
    plat::SetHeapSize(655360);
  }
  // Turns a block's address into its distance from the arena's start; p must be a block from the
  // arena, not null.
  static uint32_t Off(void* p) { return static_cast<uint32_t>(static_cast<unsigned char*>(p) - plat::HeapOrg()); }
};

TEST_F(Heap, ExactAccountingThroughAllocationsAndFrees) {
  EXPECT_EQ(plat::MaxAvail(), 100u);
  EXPECT_EQ(plat::MemAvail(), 100u);
  void* a = plat::GetMem(30);
  void* b = plat::GetMem(20);
  void* c = plat::GetMem(10);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Off(a), 0u);
  EXPECT_EQ(Off(b), 30u);
  EXPECT_EQ(Off(c), 50u);
  EXPECT_EQ(plat::HeapTop(), 60u);
  EXPECT_EQ(plat::HeapInUse(), 60u);
  EXPECT_EQ(plat::MemAvail(), 40u);
  EXPECT_EQ(plat::MaxAvail(), 40u);

  plat::FreeMem(b, 20);  // below the top: a free area, its entry costs 8 bytes
  ASSERT_EQ(plat::HeapFreeList().size(), 1u);
  EXPECT_EQ(plat::HeapFreePtr(), 92u);
  // The entry moves the upper limit from 100 to 92, leaving 92 - 60 = 32 bytes above the top; the
  // freed 20 make 52. MaxAvail reports the larger single piece, 32.
  EXPECT_EQ(plat::MemAvail(), 52u);
  EXPECT_EQ(plat::MaxAvail(), 32u);

  void* b2 = plat::GetMem(20);  // the area of exactly that size is used whole
  EXPECT_EQ(b2, b);
  EXPECT_TRUE(plat::HeapFreeList().empty());
  EXPECT_EQ(plat::MemAvail(), 40u);

  plat::FreeMem(b2, 20);
  plat::FreeMem(a, 30);  // joins the area behind it
  ASSERT_EQ(plat::HeapFreeList().size(), 1u);
  EXPECT_EQ(plat::HeapFreeList()[0].org, 0u);
  EXPECT_EQ(plat::HeapFreeList()[0].end, 50u);
  // One entry now covers 0 to 50, so 50 + 32 = 82.
  EXPECT_EQ(plat::MemAvail(), 82u);
  void* part = plat::GetMem(15);  // first bytes of a larger area
  EXPECT_EQ(Off(part), 0u);
  EXPECT_EQ(plat::HeapFreeList()[0].org, 15u);
  plat::FreeMem(part, 15);

  // The top drops from 60 to 50, which is where the free area ends, so it drops on to 0 and the
  // entry's 8 bytes come back.
  plat::FreeMem(c, 10);  // ends at the top: the top comes down over the free area too
  EXPECT_EQ(plat::HeapTop(), 0u);
  EXPECT_TRUE(plat::HeapFreeList().empty());
  EXPECT_EQ(plat::MemAvail(), 100u);
  EXPECT_EQ(plat::HeapInUse(), 0u);
}

TEST_F(Heap, AreaBetweenTwoFreeAreasJoinsBoth) {
  void* p[5];
  for (auto& x : p) x = plat::GetMem(10);
  plat::FreeMem(p[1], 10);
  plat::FreeMem(p[3], 10);
  EXPECT_EQ(plat::HeapFreeList().size(), 2u);
  plat::FreeMem(p[2], 10);
  ASSERT_EQ(plat::HeapFreeList().size(), 1u);
  EXPECT_EQ(plat::HeapFreeList()[0].org, 10u);
  EXPECT_EQ(plat::HeapFreeList()[0].end, 40u);
  // The 20 bytes are p[0] and p[4], and the 8 are the single entry left after the merge.
  EXPECT_EQ(plat::MemAvail(), 100u - 20u - 8u);
}

TEST_F(Heap, ReserveAndRefusals) {
  EXPECT_EQ(plat::GetMem(0), nullptr);
  EXPECT_EQ(plat::GetMem(101), nullptr);
  plat::SetFreeMin(16);
  // MaxAvail leaves out the reserve, 100 - 16 = 84, whereas MemAvail below still counts it.
  EXPECT_EQ(plat::MaxAvail(), 84u);
  EXPECT_EQ(plat::GetMem(85), nullptr);
  void* p = plat::GetMem(84);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(plat::GetMem(1), nullptr) << "the reserve stays untouched";
  EXPECT_EQ(plat::MemAvail(), 16u);
  plat::FreeMem(p, 84);
  EXPECT_EQ(plat::HeapInUse(), 0u);
}

TEST_F(Heap, FullFreeListLosesTheBlock) {
  plat::SetHeapSize(24);
  void* a = plat::GetMem(8);
  void* b = plat::GetMem(8);
  void* c = plat::GetMem(8);
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(plat::HeapFreeListHasRoom());
  // Three 8-byte blocks fill the arena, so there is no space for b's entry and its bytes are lost
  // until the reset. They no longer count as in use, which is why HeapInUse can reach 0 below.
  plat::FreeMem(b, 8);
  EXPECT_EQ(plat::LostBytes(), 8u);
  EXPECT_EQ(plat::MemAvail(), 0u);
  plat::FreeMem(c, 8);
  plat::FreeMem(a, 8);
  EXPECT_EQ(plat::HeapInUse(), 0u);
  plat::HeapReset();
  EXPECT_EQ(plat::LostBytes(), 0u);
  EXPECT_EQ(plat::MemAvail(), 24u);
}

TEST_F(Heap, InjectedFailure) {
  // Just the second request fails; the third succeeds, leaving two blocks of 10 in use.
  plat::FailNthAlloc(2);
  void* a = plat::GetMem(10);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(plat::GetMem(10), nullptr);
  void* c = plat::GetMem(10);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(plat::HeapInUse(), 20u);
}

TEST_F(Heap, SizeSettingResetsTheArena) {
  ASSERT_NE(plat::GetMem(50), nullptr);
  plat::SetFreeMin(8);
  // Resizing drops the 50-byte block and sets the reserve back to 0, so pointers obtained earlier
  // must not be used afterwards.
  plat::SetHeapSize(655360);
  EXPECT_EQ(plat::HeapSize(), 655360u);
  EXPECT_EQ(plat::HeapInUse(), 0u);
  EXPECT_EQ(plat::FreeMin(), 0u);
  EXPECT_EQ(plat::MaxAvail(), 655360u);
  plat::ResetMemory();
  EXPECT_EQ(plat::MemAvail(), 655360u);
}

}  // namespace

// The memory settings as a program's first use of memory reads them: a text
// that is no plain decimal number, or one out of range, is said on stderr
// with the value that is used instead, as the other settings do.
TEST(MemorySettings, WrongValuesAreSaidOnStderr) {
  struct Case {
    bool ems;
    const char* text;
    uint32_t value;
    const char* said;  // "" when the value is taken silently
  } cases[] = {
      {false, nullptr, 655360, ""},
      {false, "", 655360, ""},
      {false, "120000", 120000, ""},
      {false, "0", 0, ""},
      {false, "2147483647", 2147483647u, ""},
      {false, "abc", 655360, "QV_HEAP: \"abc\" is not a number of bytes from 0 to 2147483647; using 655360\n"},
      {false, "64k", 655360, "QV_HEAP: \"64k\" is not a number of bytes from 0 to 2147483647; using 655360\n"},
      {false, "-1", 655360, "QV_HEAP: \"-1\" is not a number of bytes from 0 to 2147483647; using 655360\n"},
      {false, " 5", 655360, "QV_HEAP: \" 5\" is not a number of bytes from 0 to 2147483647; using 655360\n"},
      {false, "2147483648", 655360,
       "QV_HEAP: \"2147483648\" is not a number of bytes from 0 to 2147483647; using 655360\n"},
      {false, "99999999999999999999999", 655360,
       "QV_HEAP: \"99999999999999999999999\" is not a number of bytes from 0 to 2147483647; using 655360\n"},
      {true, nullptr, 2048, ""},
      {true, "0", 0, ""},
      {true, "512", 512, ""},
      {true, "abc", 2048, "QV_EMS_PAGES: \"abc\" is not a number of pages from 0 to 2048; using 2048\n"},
      {true, "16k", 2048, "QV_EMS_PAGES: \"16k\" is not a number of pages from 0 to 2048; using 2048\n"},
      {true, "-1", 2048, "QV_EMS_PAGES: \"-1\" is not a number of pages from 0 to 2048; using 2048\n"},
      {true, "4096", 2048, "QV_EMS_PAGES: \"4096\" is not a number of pages from 0 to 2048; using 2048\n"},
  };
  for (const Case& c : cases) {
    plat::ConsoleCapture cap;
    const uint32_t got =
        c.ems ? static_cast<uint32_t>(plat::EmsPagesSettingFrom(c.text)) : plat::HeapSettingFrom(c.text);
    EXPECT_EQ(got, c.value) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(cap.err, c.said) << (c.text ? c.text : "(unset)");
  }
}
