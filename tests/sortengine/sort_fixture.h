// Shared pieces of the sort engine tests: a clean arena and expanded memory,
// a temporary current directory, and caller routines that feed a vector of
// records in and collect what comes back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "sortengine/plan.h"
#include "sortengine/sort.h"

namespace sorttest {

using Record = std::vector<unsigned char>;

// What the caller routines work on (the routines are plain functions).
struct Feed {
  std::vector<Record> in;
  std::vector<Record> out;
  uint16_t recLen = 0;
  int keyLen = 0;  // bytes compared; the rest rides along
  bool inCalled = false;
  bool outCalled = false;
  int refused = -1;  // index of the first record SortRelease refused
  long compares = 0;
  void (*afterInput)() = nullptr;        // runs inside InProc after the releases
  void (*afterFirstReturn)() = nullptr;  // runs inside OutProc after the first SortReturn
};

inline Feed& F() {
  static Feed f;
  return f;
}

inline bool KeyLess(const void* a, const void* b) {
  ++F().compares;
  return std::memcmp(a, b, static_cast<std::size_t>(F().keyLen)) < 0;
}

inline void FeedIn() {
  Feed& f = F();
  f.inCalled = true;
  for (std::size_t i = 0; i < f.in.size(); ++i)
    if (!sortengine::SortRelease(f.in[i].data())) {
      f.refused = static_cast<int>(i);
      break;
    }
  if (f.afterInput) f.afterInput();
}

inline void CollectOut() {
  Feed& f = F();
  f.outCalled = true;
  Record r(f.recLen);
  bool first = true;
  while (sortengine::SortReturn(r.data())) {
    f.out.push_back(r);
    if (first && f.afterFirstReturn) f.afterFirstReturn();
    first = false;
  }
}

// n records of recLen bytes; the first keyLen bytes from an alphabet of
// `letters` letters (few letters: many equal keys), the rest random.
inline std::vector<Record> MakeRecords(int n, uint16_t recLen, int keyLen, int letters, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Record> v(static_cast<std::size_t>(n), Record(recLen));
  for (auto& r : v)
    for (int i = 0; i < recLen; ++i)
      r[static_cast<std::size_t>(i)] = static_cast<unsigned char>(
          i < keyLen ? 'a' + static_cast<int>(rng() % static_cast<unsigned>(letters)) : rng());
  return v;
}

inline uint8_t RunSort(const std::vector<Record>& recs, int32_t n, uint16_t recLen, int keyLen,
                       std::string_view tempDir = "") {
  Feed& f = F();
  void (*afterInput)() = f.afterInput;
  void (*afterFirst)() = f.afterFirstReturn;
  f = Feed{};
  f.afterInput = afterInput;
  f.afterFirstReturn = afterFirst;
  f.in = recs;
  f.recLen = recLen;
  f.keyLen = keyLen;
  return sortengine::Sort(n, recLen, tempDir, FeedIn, KeyLess, CollectOut);
}

// The output is the input reordered (same multiset) and in key order; equal
// keys may come in any order.
inline void ExpectSortedPermutation(const std::vector<Record>& in, const std::vector<Record>& out, int keyLen) {
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 1; i < out.size(); ++i)
    ASSERT_LE(std::memcmp(out[i - 1].data(), out[i].data(), static_cast<std::size_t>(keyLen)), 0) << "at " << i;
  std::vector<Record> a = in, b = out;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_TRUE(a == b) << "records lost, added or changed";
}

// Nothing of the sort is left: every arena byte back, no expanded-memory
// handle, the reserve as before, no records limit.
inline void ExpectNothingLeft(uint32_t freeMinBefore = 0) {
  EXPECT_EQ(plat::HeapInUse(), 0u);
  EXPECT_EQ(plat::HeapTop(), 0u);
  EXPECT_TRUE(plat::HeapFreeList().empty());
  EXPECT_EQ(plat::MemAvail(), plat::HeapSize());
  EXPECT_TRUE(plat::EmsLiveHandles().empty());
  EXPECT_EQ(plat::EmsPagesInUse(), 0);
  EXPECT_EQ(plat::FreeMin(), freeMinBefore);
  EXPECT_EQ(sortengine::RecordLimit(), INT32_MAX);
}

inline std::vector<std::string> WorkFiles() {
  std::vector<std::string> v;
  for (auto& d : std::filesystem::directory_iterator("."))
    if (d.path().filename().string().rfind("STEMP", 0) == 0) v.push_back(d.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Each test: fresh memory and settings, in a temporary directory of its own.
class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvsortXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    plat::SetHeapSize(655360);
    plat::SetEmsPages(2048);
    plat::ResetMemory();
    plat::ClearFileFaults();
    plat::ClearFileLog();
    plat::SetDiskFreeOverride(-2);
    sortengine::SortEngineInit();
    F() = Feed{};
  }
  void TearDown() override {
    plat::ClearFileFaults();
    plat::EmsClearFaults();
    plat::FailNthAlloc(0);
    plat::SetDiskFreeOverride(-2);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace sorttest
