// NetWare services: the station registry, physical-record locks between
// handles and processes, and the services that do nothing here.
#include "platform/netware.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <algorithm>
#include "files_test_util.h"
#include "platform/files.h"
#include "platform/runner.h"

namespace {

using filestest::ScratchDir;

// Reads the whole file byte for byte; stream buffer iterators skip no whitespace. A file that
// cannot be opened gives an empty vector, so a comparison with expected bytes fails instead of
// crashing.
std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using qvtest::InChild;

// The settings changed here belong to the process, not to the fixture object, so both SetUp and
// TearDown put them back; otherwise a small maximum or a failing server would carry over into the
// next test.
class NetWareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    plat::SetNetWareNewMaxConnections(50);
    plat::NetWareFailServerInfo(false);
    plat::SetNetWareDir(dir.path());
  }
  void TearDown() override {
    plat::SetNetWareDir("");
    plat::SetNetWareNewMaxConnections(50);
    plat::NetWareFailServerInfo(false);
  }
  ScratchDir dir;
};

TEST_F(NetWareTest, NoDirectoryMeansNoNetWare) {
  plat::SetNetWareDir("");
  EXPECT_EQ(plat::NetWareConnection(), 0);
  // The odd start value shows that a failed call leaves the caller's variable as it was.
  int max = -7;
  EXPECT_FALSE(plat::NetWareServerInfo(&max));
  EXPECT_EQ(max, -7);
  EXPECT_EQ(plat::NetWareClaimConnection(), 0);
}

TEST_F(NetWareTest, MissingDirectoryGivesNoConnection) {
  plat::SetNetWareDir(dir.path() + "/absent");
  EXPECT_EQ(plat::NetWareConnection(), 0);
  int max = 0;
  EXPECT_FALSE(plat::NetWareServerInfo(&max));
}

TEST_F(NetWareTest, FirstStationTakesNumberOneAndWritesTheMaximum) {
  EXPECT_EQ(plat::NetWareConnection(), 1);
  EXPECT_EQ(plat::NetWareConnection(), 1) << "the number is kept for the process's life";
  // The registry is just two bytes here: the maximum of 50, low byte first.
  EXPECT_EQ(Bytes(dir.path() + "/STATIONS.REG"), (std::vector<unsigned char>{50, 0}));
  int max = 0;
  ASSERT_TRUE(plat::NetWareServerInfo(&max));
  EXPECT_EQ(max, 50);
}

// This process holds 1 and 2, so the first child gets 3. The second child gets 3 again and claims
// 4 as well, hence 3 * 10 + 4 = 34.
TEST_F(NetWareTest, EveryStationGetsTheLowestFreeNumber) {
  ASSERT_EQ(plat::NetWareConnection(), 1);
  EXPECT_EQ(plat::NetWareClaimConnection(), 2);
  // A forked child is a station of its own, not a holder of its parent's number.
  EXPECT_EQ(InChild([] { return plat::NetWareConnection(); }), 3);
  // The child's number was freed when it ended.
  EXPECT_EQ(InChild([] { return plat::NetWareConnection() * 10 + plat::NetWareClaimConnection(); }), 34);
  // Gives back both 1 and 2. The next child can then take 1, and this process gets 1 in turn
  // because that child has ended.
  plat::NetWareReleaseConnections();
  EXPECT_EQ(InChild([] { return plat::NetWareConnection(); }), 1);
  EXPECT_EQ(plat::NetWareConnection(), 1);
}

TEST_F(NetWareTest, RegistryKeepsTheMaximumItWasMadeWith) {
  // Has to come before the first connection, since that call makes the registry and stores the
  // maximum in it.
  plat::SetNetWareNewMaxConnections(3);
  ASSERT_EQ(plat::NetWareConnection(), 1);
  EXPECT_EQ(plat::NetWareClaimConnection(), 2);
  EXPECT_EQ(plat::NetWareClaimConnection(), 3);
  EXPECT_EQ(plat::NetWareClaimConnection(), 0) << "every number is taken";
  EXPECT_EQ(InChild([] { return plat::NetWareConnection(); }), 0);
  // A station that would make a larger registry still agrees on the stored one.
  plat::SetNetWareNewMaxConnections(50);
  int max = 0;
  ASSERT_TRUE(plat::NetWareServerInfo(&max));
  EXPECT_EQ(max, 3);
}

TEST_F(NetWareTest, ServerThatDoesNotAnswer) {
  plat::NetWareFailServerInfo(true);
  int max = 9;
  EXPECT_FALSE(plat::NetWareServerInfo(&max));
  EXPECT_EQ(max, 9);
  EXPECT_EQ(plat::NetWareConnection(), 1) << "the connection number does not need the server's answer";
}

// Two handles stay open on one shared file, standing for two stations. Nothing is ever written to
// it, so the locks in these tests cover bytes past its end.
class RecordLockTest : public NetWareTest {
 protected:
  void SetUp() override {
    NetWareTest::SetUp();
    plat::File f;
    ASSERT_EQ(plat::FileCreate(f, "SHARED.DIA", plat::Share::DenyNone), 0);
    ASSERT_EQ(plat::FileClose(f), 0);
    ASSERT_EQ(plat::FileOpen(a, "SHARED.DIA", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
    ASSERT_EQ(plat::FileOpen(b, "SHARED.DIA", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
  }
  plat::File a, b;
};

// Ranges are given as offset and length: b's (1, 4) covers bytes 1 to 4 and a's (3, 10) covers 3
// to 12.
TEST_F(RecordLockTest, TwoHandlesOfOneProcessConflictLikeTwoStations) {
  EXPECT_EQ(plat::NetWareLockRecord(a, 0, 1), 0);
  EXPECT_EQ(plat::NetWareLockRecord(a, 0, 1), 0) << "a handle may lock its own range again";
  EXPECT_EQ(plat::NetWareLockRecord(b, 0, 1), 0xFF);
  EXPECT_EQ(plat::NetWareLockRecord(b, 1, 4), 0) << "ranges that do not overlap";
  EXPECT_EQ(plat::NetWareLockRecord(a, 3, 10), 0xFF) << "overlaps b's range at 3 and 4";
  EXPECT_EQ(plat::NetWareClearRecord(a, 0, 1), 0);
  EXPECT_EQ(plat::NetWareLockRecord(b, 0, 1), 0);
  // Succeeds although b holds byte 0 at this point.
  EXPECT_EQ(plat::NetWareLockRecord(a, 0, 0), 0) << "an empty range locks nothing";
}

// Classic POSIX record locks vanish when the process closes any descriptor of the file, so closing
// c must not cost a its lock. The range (3, 51) ends at byte 53, and b probes that last byte.
TEST_F(RecordLockTest, LockSurvivesTheCloseOfAnotherHandle) {
  ASSERT_EQ(plat::NetWareLockRecord(a, 3, 51), 0);
  {
    plat::File c;
    ASSERT_EQ(plat::FileOpen(c, "SHARED.DIA", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
    EXPECT_EQ(plat::NetWareLockRecord(c, 10, 1), 0xFF);
  }  // c closed
  EXPECT_EQ(plat::NetWareLockRecord(b, 53, 1), 0xFF) << "a's lock is still held";
  ASSERT_EQ(plat::FileClose(a), 0);
  EXPECT_EQ(plat::NetWareLockRecord(b, 53, 1), 0) << "closing the locking handle gives the lock back";
}

TEST_F(RecordLockTest, LocksConflictBetweenProcessesAndDieWithTheirHolder) {
  ASSERT_EQ(plat::NetWareLockRecord(a, 0, 1), 0);
  // The child packs both results into one number: 1 when the parent's byte is refused, plus 2 when
  // the free range is granted. The expected 3 means both held; 99 means the open failed.
  int r = InChild([] {
    plat::File f;
    if (plat::FileOpen(f, "SHARED.DIA", plat::Access::ReadWrite, plat::Share::DenyNone) != 0) return 99;
    int held = plat::NetWareLockRecord(f, 0, 1);
    int free = plat::NetWareLockRecord(f, 5, 2);
    return (held == 0xFF ? 1 : 0) + (free == 0 ? 2 : 0);
  });
  EXPECT_EQ(r, 3);
  // The child's lock on 5..6 ended with it.
  EXPECT_EQ(plat::NetWareLockRecord(b, 5, 2), 0);
}

TEST_F(RecordLockTest, HandlesThatCannotLock) {
  // The second handle is never opened; both locking and clearing refuse it.
  plat::File ro, closed;
  ASSERT_EQ(plat::FileOpen(ro, "SHARED.DIA", plat::Access::Read, plat::Share::DenyNone), 0);
  EXPECT_EQ(plat::NetWareLockRecord(ro, 0, 1), 0xFF) << "a read-only handle";
  EXPECT_EQ(plat::NetWareLockRecord(closed, 0, 1), 0xFF);
  EXPECT_EQ(plat::NetWareClearRecord(closed, 0, 1), 0xFF);
}

TEST_F(NetWareTest, ServicesWithoutEffect) {
  plat::File f;
  ASSERT_EQ(plat::FileCreate(f, "X.DAT"), 0);
  ASSERT_EQ(plat::FileClose(f), 0);
  plat::NetWareSetErrorMode(0);
  EXPECT_TRUE(plat::NetWareSetShareable("X.DAT", 0x80));
  EXPECT_FALSE(plat::NetWareSetShareable("NONE.DAT", 0x80));
  // The fixture does not restore this setting, so the test saves it and puts it back itself.
  // Trying both values keeps the result independent of the initial one.
  const bool before = plat::OrderingSyncs();
  plat::SetOrderingSyncs(false);
  EXPECT_FALSE(plat::OrderingSyncs());
  plat::SetOrderingSyncs(true);
  EXPECT_TRUE(plat::OrderingSyncs());
  plat::SetOrderingSyncs(before);
}

}  // namespace

namespace {

// A registry directory that is missing or is no directory gives no
// connection, and the user is told why on stderr (once for the directory).
TEST_F(NetWareTest, AMissingRegistryDirectorySaysWhy) {
  const std::string file = dir.path() + "/plain";
  { std::ofstream(file) << "x"; }
  struct {
    std::string dir;
    const char* reason;
  } rows[] = {{dir.path() + "/missing", "no such directory"}, {file, "not a directory"}};
  for (auto& row : rows) {
    plat::SetNetWareDir(row.dir);
    // Capturing starts before the first connection attempt, which is what prints the message, and
    // each row gets a fresh capture.
    plat::ConsoleCapture cap;
    EXPECT_LT(plat::NetWareConnection(), 1) << row.dir;
    EXPECT_NE(std::string::npos, cap.err.find("QV_NETWARE")) << cap.err;
    EXPECT_NE(std::string::npos, cap.err.find(row.dir + "\": " + row.reason)) << cap.err;
    EXPECT_NE(std::string::npos, cap.err.find("running without NetWare")) << cap.err;
    // Asks again for the same directory: a single newline in the captured text proves that the
    // message is one line and was not repeated.
    plat::NetWareConnection();
    EXPECT_EQ(1u, static_cast<std::size_t>(std::count(cap.err.begin(), cap.err.end(), '\n'))) << cap.err;
  }
}

}  // namespace
