// Work files written behind (SetWriteBehind) in bulk pieces: the file holds
// exactly the bytes written, in order, whatever the piece sizes; position,
// size and reads see every byte written before them; an injected short write
// leaves the same bytes as on any other file; a block that the host refuses is
// reported. And the expanded-memory frame: a page unmapped and mapped again
// keeps its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files_test_util.h"
#include "platform/files.h"
#include "platform/memory.h"

using filestest::ReadBytes;
using filestest::ScratchDir;

namespace {

// Bytes that show any misplaced or repeated piece.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  return s;
}

class WorkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(plat::SetDriveMap("C=/;D=" + dir.path()));
    plat::ClearFileFaults();
  }
  void TearDown() override { plat::ClearFileFaults(); }
  // Writes `data` in pieces of the given sizes (cycled) to a work file or,
  // with workFile false, to an ordinary file; returns the first error.
  int WritePieces(const std::string& name, const std::string& data, std::initializer_list<std::size_t> sizes,
                  bool workFile = true) {
    plat::File f;
    if (int r = plat::FileCreate(f, name, plat::Share::Compat, workFile)) return r;
    plat::SetWriteBehind(f, workFile);
    int first = 0;
    std::size_t at = 0;
    for (auto it = sizes.begin(); at < data.size(); ++it) {
      if (it == sizes.end()) it = sizes.begin();
      std::size_t n = std::min(*it, data.size() - at);
      int r = plat::FileWrite(f, data.data() + at, n);
      if (r != 0 && first == 0) first = r;
      at += n;
    }
    int r = plat::FileClose(f);
    return first != 0 ? first : r;
  }
  ScratchDir dir;
};

TEST_F(WorkFileTest, BulkPiecesLandInOrder) {
  const std::string data = Pattern(3 * 1024 * 1024 + 4321, 1);
  const struct {
    const char* what;
    std::initializer_list<std::size_t> sizes;
  } cases[] = {
      {"output buffers of 100-byte records", {46600}},
      {"exactly a block", {262144}},
      {"larger than two blocks", {600000}},
      {"bulk and small pieces mixed", {46600, 100, 20000, 7, 300000, 16384, 16383}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(WritePieces("STEMP1", data, c.sizes), 0);
    EXPECT_TRUE(ReadBytes(dir / "STEMP1") == data);
  }
}

TEST_F(WorkFileTest, PositionSizeAndReadsSeeEveryByteWritten) {
  const std::string data = Pattern(500000, 2);
  plat::File f;
  ASSERT_EQ(plat::FileCreate(f, "STEMP2", plat::Share::Compat, true), 0);
  plat::SetWriteBehind(f, true);
  ASSERT_EQ(plat::FileWrite(f, data.data(), 46600), 0);
  int64_t pos = 0, size = 0;
  ASSERT_EQ(plat::FileTell(f, &pos), 0);
  EXPECT_EQ(pos, 46600);
  ASSERT_EQ(plat::FileWrite(f, data.data() + 46600, 300000), 0);
  ASSERT_EQ(plat::FileSize(f, &size), 0);
  EXPECT_EQ(size, 346600);
  ASSERT_EQ(plat::FileWrite(f, data.data() + 346600, 153400), 0);
  ASSERT_EQ(plat::FileSeek(f, 346000), 0);
  std::string back(1000, '\0');
  std::size_t got = 0;
  ASSERT_EQ(plat::FileRead(f, back.data(), back.size(), &got), 0);
  ASSERT_EQ(got, 1000u);
  EXPECT_TRUE(back == data.substr(346000, 1000));
  ASSERT_EQ(plat::FileClose(f), 0);
  EXPECT_TRUE(ReadBytes(dir / "STEMP2") == data);
}

TEST_F(WorkFileTest, InjectedShortWriteLeavesTheSameBytesAsOnAnyFile) {
  const std::string data = Pattern(1000000, 3);
  for (bool workFile : {false, true}) {
    SCOPED_TRACE(workFile ? "work file" : "ordinary file");
    plat::FailNthCall(plat::FileOp::Write, 9, plat::doserr::kDiskWrite, 5000);
    const long before = plat::FileCallCount(plat::FileOp::Write);
    EXPECT_EQ(WritePieces(workFile ? "STEMP3" : "plain", data, {46600}, workFile), plat::doserr::kDiskWrite);
    EXPECT_EQ(plat::FileCallCount(plat::FileOp::Write) - before, 22) << "every piece is one counted call";
  }
  EXPECT_TRUE(ReadBytes(dir / "STEMP3") == ReadBytes(dir / "plain"));
  std::string want = data;
  want.erase(8 * 46600 + 46600 - 5000, 5000);  // the ninth piece lost its last 5000 bytes
  EXPECT_TRUE(ReadBytes(dir / "STEMP3") == want);
}

// The host takes no byte past 300,000 (a file size limit): the pieces held
// before the first block boundary are taken, the block that crosses the limit
// is refused, and the failure is reported (by a write or at the latest by the
// close); the file holds every byte up to the limit.
TEST_F(WorkFileTest, RefusedBlockIsReported) {
  const std::string data = Pattern(20 * 46600, 4);
  int created = 0, failed = 0, closed = 0;  // failed: the number of the first call that failed (21: the close)
  {
    qvtest::FileSizeCap cap(300000);
    ASSERT_TRUE(cap.ok());
    plat::File f;
    created = plat::FileCreate(f, "STEMP4", plat::Share::Compat, true);
    plat::SetWriteBehind(f, true);
    for (int i = 0; i < 20 && created == 0; ++i)
      if (plat::FileWrite(f, data.data() + i * 46600, 46600) != 0 && failed == 0) failed = i + 1;
    closed = created == 0 ? plat::FileClose(f) : 0;
  }
  ASSERT_EQ(created, 0);
  if (failed == 0 && closed != 0) failed = 21;
  EXPECT_GT(failed, 6) << "the first block (262,144 bytes) is taken whole";
  EXPECT_TRUE(ReadBytes(dir / "STEMP4") == data.substr(0, 300000));
}

TEST(ExpandedMemoryFrame, APageUnmappedAndMappedAgainKeepsItsBytes) {
  plat::SetEmsPages(16);
  unsigned char* frame = nullptr;
  ASSERT_EQ(plat::EmsGetPageFrame(&frame), plat::emsstatus::kOK);
  uint16_t h = 0;
  ASSERT_EQ(plat::EmsAllocatePages(8, &h), plat::emsstatus::kOK);
  for (uint16_t lp = 0; lp < 8; ++lp) {
    ASSERT_EQ(plat::EmsMapHandlePage(h, lp, static_cast<uint8_t>(lp % 4)), plat::emsstatus::kOK);
    std::memset(frame + (lp % 4) * plat::kEmsPageSize, 'a' + lp, plat::kEmsPageSize);
  }
  ASSERT_EQ(plat::EmsMapHandlePage(h, 0xFFFF, 3), plat::emsstatus::kOK);  // logical 7 leaves the frame
  EXPECT_EQ(frame[3 * plat::kEmsPageSize], 0) << "an unmapped physical page shows nothing";
  for (uint16_t lp = 0; lp < 8; ++lp) {
    ASSERT_EQ(plat::EmsMapHandlePage(h, lp, 3), plat::emsstatus::kOK);
    EXPECT_EQ(frame[3 * plat::kEmsPageSize], 'a' + lp);
    EXPECT_EQ(frame[4 * plat::kEmsPageSize - 1], 'a' + lp);
  }
  ASSERT_EQ(plat::EmsDeallocatePages(h), plat::emsstatus::kOK);
  plat::SetEmsPages(2048);
}

}  // namespace
