/*
 * Checks a string of at most 255 characters whose positions count from 1, chiefly at its edges:
 * arguments out of range, a full string, bytes above 0x7F, and a search for an empty string, which
 * gives 0.
 */
#include "docformat/pstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An index below 1 counts as 1 and the count stays whole, so {-5, 2} still gives two characters.
TEST(PStr, CopyClipsOutOfRangeArguments) {
  struct Case {
    int index, count;
    const char* want;
  } cases[] = {
      {1, 3, "abc"}, {4, 10, "def"}, {7, 1, ""}, {0, 2, "ab"}, {-5, 2, "ab"}, {2, 0, ""}, {2, -1, ""}, {6, 5, "f"},
  };
  PStr s("abcdef");
  for (const auto& c : cases) EXPECT_EQ(Copy(s, c.index, c.count).Str(), c.want) << c.index << "," << c.count;
}

// Unlike Copy, Delete does nothing for index 0. Insert moves 99 to the end and -3 to the front.
TEST(PStr, DeleteAndInsertNeverFault) {
  struct Case {
    int index, count;
    const char* want;
  } del[] = {{1, 2, "cdef"}, {5, 9, "abcd"}, {7, 1, "abcdef"}, {0, 1, "abcdef"}, {3, 0, "abcdef"}};
  for (const auto& c : del) {
    PStr s("abcdef");
    Delete(s, c.index, c.count);
    EXPECT_EQ(s.Str(), c.want) << c.index << "," << c.count;
  }
  PStr s("abc");
  Insert(PStr("XY"), s, 2);
  EXPECT_EQ(s.Str(), "aXYbc");
  Insert(PStr("Z"), s, 99);
  EXPECT_EQ(s.Str(), "aXYbcZ");
  Insert(PStr("<"), s, -3);
  EXPECT_EQ(s.Str(), "<aXYbcZ");
}

TEST(PStr, LengthIsCappedAt255AndBytesAreUnsigned) {
  PStr s(std::string(300, 'x'));
  EXPECT_EQ(s.Length(), 255);
  // The string is already full, so the insertion pushes two characters off its end.
  Insert(PStr("ab"), s, 1);
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.At(1), 'a');
  PStr h("\xC3");
  EXPECT_EQ(h.At(1), 0xC3);
  EXPECT_EQ(h.At(2), 0);
  EXPECT_EQ(Pos(static_cast<unsigned char>(0xC3), h), 1);
  EXPECT_EQ(Pos(PStr("cd"), PStr("abcd")), 3);
  EXPECT_EQ(Pos(PStr(""), PStr("abcd")), 0);
}

}  // namespace
