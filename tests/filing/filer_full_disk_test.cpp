// The filing database on a full disk: an update is answered 0 only once its
// change is on disk; one whose change failed answers the failure and leaves
// the database as before it, usable again once there is room (also after the
// service starts anew); a log line that cannot be written goes to stderr.
// Through the file layer's fault hooks at every write of an update, and on a
// real small file system (a tmpfs, when the tests run as root).
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "filer_test_util.h"
#include "filing/filer_api.h"
#include "filing/qvfile.h"
#include "filing/request.h"
#include "isamcheck_core.h"
#include "platform/runner.h"

namespace {

using filertest::FilerTest;
using filertest::ReadFile;
using filertest::Summary;
using Names = std::vector<std::string>;

Summary Doc(int i) {
  std::string n = std::to_string(i);
  return {"01/15/91", "", "CONTRACT" + n, "SMITH", "LONDON", "LEGAL", "TAX LAW", "", "", "APPLE PEAR " + n, "", "PLUM"};
}

class FullDisk : public FilerTest {
 protected:
  void SetUp() override {
    FilerTest::SetUp();
    ASSERT_TRUE(filer::RegisterFiler());
    qvfile::ServiceStart(false);
    ASSERT_EQ(Call("V\rI\rC:\\\r\r"), 0);
  }
  void TearDown() override {
    filing::SetFilerApi(nullptr);
    FilerTest::TearDown();
  }
  uint16_t Call(const std::string& request) {
    uint8_t buf[qvfile::kBufferEnd + 1] = {};
    std::memcpy(buf, request.data(), std::min(request.size(), sizeof buf));
    qvfile::RequestEntry(buf, sizeof buf);
    return static_cast<uint16_t>(buf[0] | buf[1] << 8);
  }
  uint16_t UpdateCall(const std::string& dir, const std::string& del, const std::string& add) {
    return Call("V\rU\r" + dir + "\r" + (del.empty() ? " " : del) + "\r" + (add.empty() ? " " : add) + "\r\r");
  }
  Names All(const std::string& dir) {
    EXPECT_EQ(Call("V\rR\r" + dir + "\r\r"), 0);
    return filertest::Lines(ReadFile(this->dir / "$$$out.dat"));
  }
  // The service ends (Q) and starts again, as after a restart.
  void Restart() {
    EXPECT_EQ(Call("V\rQ\rC:\\DOCS\r\r"), 0);
    filer::CleanUp();
    isam::NetExitProc(filer::Engine());
    isam::FreePageBuffers(filer::Engine());
    plat::HeapReset();
    qvfile::ServiceStart(false);
    ASSERT_EQ(Call("V\rI\rC:\\\r\r"), 0);
  }
};

// Every write of an update in turn fails as on a full disk: each update
// before the last write answers an error and leaves the database as it was;
// once the fault lies past the update's writes, it answers 0 and is there.
TEST_F(FullDisk, AnUpdateWhoseChangeFailsAnswersTheFailureAndIsUndone) {
  for (int i = 0; i < 40; ++i) Doc("D" + std::to_string(i), ::Doc(i));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(UpdateCall("C:\\DOCS", "", "D" + std::to_string(i)), 0);
  Doc("NEW", ::Doc(99));
  const Names before = All("C:\\DOCS");
  ASSERT_EQ(before.size(), 40u);
  Names after = before;
  std::erase(after, "D7");
  after.push_back("NEW");
  std::sort(after.begin(), after.end());

  int failed = 0;
  for (int k = 1; k < 2000; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    plat::FailNthCall(plat::FileOp::Write, k, plat::doserr::kDiskWrite);
    uint16_t status = UpdateCall("C:\\DOCS", "D7", "NEW");
    plat::ClearFileFaults();
    Names now = All("C:\\DOCS");
    if (status == 0) {
      EXPECT_EQ(now, after);
      break;
    }
    ++failed;
    EXPECT_EQ(now, before) << "status " << status;
    EXPECT_GE(isam::ErrorClassOf(status), 2) << status;
    // Usable at once: the same update goes through now.
    if (k % 7 == 0) {
      ASSERT_EQ(UpdateCall("C:\\DOCS", "D7", "NEW"), 0);
      ASSERT_EQ(All("C:\\DOCS"), after);
      ASSERT_EQ(UpdateCall("C:\\DOCS", "NEW", "D7"), 0);
      ASSERT_EQ(All("C:\\DOCS"), before);
    }
  }
  EXPECT_GT(failed, 10) << "an update makes many writes";
  Restart();
  EXPECT_EQ(All("C:\\DOCS"), after);
  EXPECT_EQ(Call("V\rQ\rC:\\DOCS\r\r"), 0);
  std::string report;
  EXPECT_EQ(isamcheck::CheckFileBlock("C:\\DOCS\\$VFiler", report), isamcheck::kSound) << report;
}

// The error log that cannot be written: its line goes to stderr.
TEST_F(FullDisk, ALogLineThatCannotBeWrittenGoesToStderr) {
  filertest::fs::create_directory(dir / "qvfile.err");  // no file can be made there
  plat::ConsoleCapture cap;
  const uint16_t status = Call("V\rR\rC:\\NOSUCH\\DIR\r\r");
  EXPECT_NE(status, 0);
  EXPECT_NE(cap.err.find("qvfile.err cannot be written"), std::string::npos) << cap.err;
  EXPECT_NE(cap.err.find("<<< after OpenNetFileBlock-" + std::to_string(status) + " Class "), std::string::npos)
      << cap.err;
}

// ---- A real small file system ----

// A tmpfs of a megabyte mounted over a directory; skipped when
// the tests do not run as root or mounting is not allowed here.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& at) : at_(at) {
    if (::geteuid() != 0) return;
    filertest::fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST_F(FullDisk, OnASmallFileSystemThatFillsUpNoAcknowledgedUpdateIsLost) {
  SmallDisk disk(dir / "small");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  ASSERT_TRUE(plat::SetDriveMap("C=" + dir.path() + ";D=" + (dir / "small")));
  // The documents first, then a filler that leaves little room.
  const int docs = 60;
  for (int i = 0; i < docs; ++i)
    filertest::WriteFile(dir / ("small/S" + std::to_string(i) + ".QVR"), filertest::Document(::Doc(i)));
  {
    std::ofstream filler(dir / "small/filler", std::ios::binary);
    std::string block(4096, 'x');
    for (int i = 0; i < 1000 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
    }
  }
  // Make some room: enough to start the database, not to hold every entry.
  const auto filled = filertest::fs::file_size(dir / "small/filler");
  ASSERT_GT(filled, 100u * 1024u);
  filertest::fs::resize_file(dir / "small/filler", filled - 72 * 1024);

  Names acknowledged, refused;
  for (int i = 0; i < docs; ++i) {
    std::string name = "S" + std::to_string(i);
    uint16_t status = UpdateCall("D:\\", "", name);
    (status == 0 ? acknowledged : refused).push_back(name);
  }
  ASSERT_FALSE(refused.empty()) << "the disk was meant to fill up";
  ASSERT_FALSE(acknowledged.empty());
  auto sorted = [](Names n) {
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(All("D:\\"), sorted(acknowledged)) << "every update answered 0 is there, no other";

  // Room again: the database is usable at once and after a restart.
  filertest::fs::remove(dir / "small/filler");
  for (const std::string& name : refused) EXPECT_EQ(UpdateCall("D:\\", "", name), 0) << name;
  Names all = acknowledged;
  all.insert(all.end(), refused.begin(), refused.end());
  EXPECT_EQ(All("D:\\"), sorted(all));
  Restart();
  EXPECT_EQ(All("D:\\"), sorted(all));
  EXPECT_EQ(Call("V\rQ\rD:\\\r\r"), 0);
  std::string report;
  EXPECT_EQ(isamcheck::CheckFileBlock("D:\\$VFiler", report), isamcheck::kSound) << report;
}

}  // namespace
