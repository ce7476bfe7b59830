// Work files read once: the bytes a reader is done with go back to the host.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/workfile.h"
#include "qvtest.h"

namespace {

TEST(WorkFileDrop, WholePagesOfTheRangeReadAsZerosAndTheRestStays) {
  qvtest::ScratchDir dir("qvdrop");
  ASSERT_FALSE(dir.path().empty());
  // Five whole pages and a 123-byte tail. The letters are never zero, so each zero read back comes
  // from a drop.
  std::string bytes(5 * 4096 + 123, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  qvtest::WriteBytes(dir / "STEMP1", bytes);

  struct {
    const char* what;
    plat::Access access;
    int64_t from, to;
    bool dropped;
    // The range shrinks inward to whole pages: 100 rounds up to 4096 and 12293 down to 12288. From
    // 10 to 4000 no whole page is left, so the call returns false.
    std::size_t zeroFrom, zeroTo;  // the bytes that read as zeros
  } cases[] = {
      {"inside pages 1..2", plat::Access::ReadWrite, 100, 3 * 4096 + 5, true, 4096, 3 * 4096},
      {"less than a page", plat::Access::ReadWrite, 10, 4000, false, 0, 0},
      {"from the start", plat::Access::ReadWrite, 0, 8192, true, 0, 8192},
      {"read-only handle", plat::Access::Read, 0, 8192, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the bytes that the case before may have zeroed.
    qvtest::WriteBytes(dir / "STEMP1", bytes);
    plat::File f;
    ASSERT_EQ(plat::FileOpen(f, "STEMP1", c.access), 0);
    EXPECT_EQ(plat::FileDropRange(f, c.from, c.to), c.dropped);
    plat::FileClose(f);
    std::string want = bytes;
    for (std::size_t i = c.zeroFrom; i < c.zeroTo; ++i) want[i] = '\0';
    // Comparing whole strings also checks that the file kept its length.
    EXPECT_TRUE(qvtest::ReadBytes(dir / "STEMP1") == want);
  }
}

}  // namespace
