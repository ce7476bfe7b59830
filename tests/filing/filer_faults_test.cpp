// The filing database when things go wrong: another station's change lock,
// databases that exist but cannot be opened, a result file that cannot be
// made, a fatal search error, a failed unlock; the exact log lines, and the
// status words the resident service answers with.
#include <cstring>

#include "filer_test_util.h"
#include "filing/qvfile.h"
#include "filing/request.h"
#include "platform/runner.h"

namespace {

using filertest::FilerTest;
using filertest::ReadFile;
using filertest::Summary;
using Names = std::vector<std::string>;

const Summary kDoc = {"01/15/91", "", "CONTRACT", "SMITH", "LONDON", "LEGAL", "TAX LAW", "", "", "APPLE", "", "PEAR"};

// Another workstation on the same database: an engine of its own with a
// NetWare connection of its own.
struct Station {
  isam::Isam e;
  isam::FileBlock* fb = nullptr;
  bool Start() {
    isam::NetIsamInit(e);
    if (!isam::StartNetIsam(e, true)) return false;
    int n = plat::NetWareClaimConnection();
    if (n == 0) return false;
    e.StationNumber = static_cast<int16_t>(n);
    return isam::AllocPageBuffers(e, static_cast<int32_t>(plat::MemAvail()) - 6 * isam::kBufferBytes) == 6;
  }
  bool Open(const std::string& name) { return isam::OpenNetFileBlock(e, fb, name); }
  bool Lock() { return isam::LockFileBlock(e, fb); }
  bool Unlock() { return isam::UnlockFileBlock(e, fb); }
  ~Station() {
    isam::NetExitProc(e);
    isam::FreePageBuffers(e);
  }
};

class FilerFaultTest : public FilerTest {
 protected:
  // Single-user on drive C, a database of one document.
  void StartLocal() {
    filer::InitNetFiler();
    ASSERT_TRUE(filer::FL().RequestOK);
    Doc("ALPHA", kDoc);
    Update("", "ALPHA");
  }
  // Network operation on drive F, a database of one document, and a second
  // station that has it open. The filer leaves the second station's ring
  // room in the heap.
  void StartNetwork() {
    plat::SetNetWareDir(dir / "nw");
    filer::FL().NetworkWanted = true;
    filer::FL().KeepMemory = static_cast<int32_t>(plat::MemAvail()) - 8 * isam::kBufferBytes;
    filer::FL().Resident = true;
    filer::InitNetFiler();
    ASSERT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
    filer::SetDataBaseDir("F:\\");
    Doc("ALPHA", kDoc, "net");
    Update("", "ALPHA");
    ASSERT_TRUE(filer::FL().RequestOK);
    ASSERT_TRUE(other.Start()) << other.e.LastError;
    ASSERT_TRUE(other.Open("F:\\$VFiler")) << other.e.LastError;
  }
  bool WriteLocked() {
    isam::FileBlock* fb = filer::FL().DataBase;
    return filer::FL().DataBaseOpen && fb && fb->Net && fb->Net->WriteLocked;
  }
  Station other;
};

TEST_F(FilerFaultTest, BannerOfTheNetworkStart) {
  plat::SetNetWareDir(dir / "nw");
  filer::FL().NetworkWanted = true;
  plat::ConsoleCapture cap;
  filer::InitNetFiler();
  ASSERT_TRUE(filer::FL().RequestOK);
  EXPECT_EQ(cap.out, "  < Novell >\nWorkStation\n-----------  Number=1");
  filer::CleanUp();
  cap.out.clear();
  filer::FL().Resident = true;  // gone resident: nothing more on the screen
  filer::InitNetFiler();
  EXPECT_EQ(cap.out, "");
}

TEST_F(FilerFaultTest, ChangeLockHeldByAnotherStation) {
  StartNetwork();
  ASSERT_TRUE(other.Lock());
  std::remove((dir / "qvfile.err").c_str());

  filing::FilerRequest r;
  r.AddName = "ALPHA";
  filer::SetRequest(r);
  uint64_t start = plat::ClockMs();
  filer::Update_F();
  EXPECT_EQ(plat::ClockMs() - start, 15u * 500u);  // 16 attempts, 15 pauses
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 10330);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Update_F after LockFileBlock-10330 Class 2 >>>\r\n");

  // A retrieve leaves an empty result file.
  filertest::WriteFile(dir / "$$$out.dat", "OLD\r\n");
  filer::SetRequest(Request({}));
  filer::Retrieve_F();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 10330);
  EXPECT_EQ(ReadFile(dir / "$$$out.dat"), "");
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Retrieve_F after LockFileBlock-10330 Class 2 >>>\r\n");

  // Once the other station is done, the requests go through.
  ASSERT_TRUE(other.Unlock());
  EXPECT_EQ(Retrieve({}), Names{"ALPHA"});
  EXPECT_TRUE(filer::FL().RequestOK);
}

TEST_F(FilerFaultTest, DamagedDatabaseIsNeverMadeAnew) {
  StartLocal();
  filer::CleanUp();
  // The in-use byte of a change that never ended.
  std::string dat = ReadFile(dir / "DOCS/$VFiler.DAT");
  dat[20] = 1;
  filertest::WriteFile(dir / "DOCS/$VFiler.DAT", dat);
  const std::string ix = ReadFile(dir / "DOCS/$VFiler.IX");

  filer::OpenDataBase();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_FALSE(filer::FL().DataBaseOpen);
  EXPECT_EQ(filer::Engine().LastError, 10010);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< after OpenNetFileBlock-10010 Class 4 >>>\r\n");
  EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.DAT"), dat);
  EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.IX"), ix);

  // Without its index file: the same, and no index file is made.
  dat[20] = 0;
  filertest::WriteFile(dir / "DOCS/$VFiler.DAT", dat);
  filertest::fs::remove(dir / "DOCS/$VFiler.IX");
  filer::OpenDataBase();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 10010);
  EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.DAT"), dat);
  EXPECT_FALSE(filertest::fs::exists(dir / "DOCS/$VFiler.IX"));

  // Too many open files: nothing is made either.
  filertest::WriteFile(dir / "DOCS/$VFiler.IX", ix);
  plat::FailNthCall(plat::FileOp::Open, 2, plat::doserr::kTooManyOpen);
  filer::OpenDataBase();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 9901);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< after OpenNetFileBlock-9901 Class 4 >>>\r\n");
  EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.DAT"), dat);

  // The database is still whole.
  plat::ClearFileFaults();
  EXPECT_EQ(Retrieve({.words = "PEAR"}), Names{"ALPHA"});
}

TEST_F(FilerFaultTest, BlockLeftOpenByAFailedCloseIsClosedFirst) {
  StartLocal();
  // What a close stopped by a drive that was not ready leaves: the block
  // still open, the database counted closed.
  filer::FL().DataBaseOpen = false;
  ASSERT_EQ(filer::Engine().OpenList.size(), 1u);
  EXPECT_EQ(Retrieve({.words = "PEAR"}), Names{"ALPHA"});
  EXPECT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
  EXPECT_EQ(filer::Engine().OpenList.size(), 1u);
}

TEST_F(FilerFaultTest, MissingDataFileMakesANewDatabase) {
  StartLocal();
  filer::CleanUp();
  filertest::fs::remove(dir / "DOCS/$VFiler.DAT");
  filer::OpenDataBase();
  EXPECT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
  EXPECT_EQ(Retrieve({}), Names{});
}

TEST_F(FilerFaultTest, ResultFileThatCannotBeMade) {
  StartNetwork();
  std::remove((dir / "qvfile.err").c_str());
  filer::SetProgramDir("C:\\NODIR\\");
  filer::SetRequest(Request({}));
  filer::Retrieve_F();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 9900);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Retrieve_F at $$$out.dat-9900 Class 1 >>>\r\n");
  // No lock is left behind.
  EXPECT_FALSE(WriteLocked());
  EXPECT_TRUE(other.Lock());
  EXPECT_TRUE(other.Unlock());
  // A result file that is a directory.
  filertest::fs::create_directories(dir / "BUSY/$$$out.dat");
  filer::SetProgramDir("C:\\BUSY\\");
  filer::Retrieve_F();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 10140);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Retrieve_F at $$$out.dat-10140 Class 4 >>>\r\n");
}

TEST_F(FilerFaultTest, FailedUnlockIsRetried) {
  StartNetwork();
  EXPECT_EQ(Retrieve({}), Names{"ALPHA"});  // every change of the other station taken in
  std::remove((dir / "qvfile.err").c_str());
  // The unlock's broadcast fails once: the second unlock gives the lock back.
  filing::FilerRequest r;
  r.DeleteName = "NOSUCH";
  filer::SetRequest(r);
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kAccessDenied);
  uint64_t start = plat::ClockMs();
  filer::Update_F();
  EXPECT_TRUE(filer::FL().RequestOK);
  EXPECT_EQ(plat::ClockMs() - start, 500u);
  EXPECT_TRUE(filer::FL().DataBaseOpen);
  EXPECT_FALSE(WriteLocked());
  EXPECT_FALSE(filertest::fs::exists(dir / "qvfile.err"));
  EXPECT_TRUE(other.Lock());
  EXPECT_TRUE(other.Unlock());
}

TEST_F(FilerFaultTest, UnlockThatKeepsFailingClosesTheDatabase) {
  StartNetwork();
  EXPECT_EQ(Retrieve({}), Names{"ALPHA"});
  filing::FilerRequest r;
  r.DeleteName = "NOSUCH";
  filer::SetRequest(r);
  for (int i = 0; i < 16; ++i) plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kAccessDenied);
  uint64_t start = plat::ClockMs();
  filer::Update_F();
  EXPECT_EQ(plat::ClockMs() - start, 15u * 500u);
  // An unlock that could not write is the update's answer: nothing is
  // acknowledged that may not be on disk.
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< in Update_F after UnlockFileBlock-10140 Class 4 >>>\r\n");
  EXPECT_FALSE(filer::FL().DataBaseOpen);
  EXPECT_EQ(filer::Engine().LastError, 10140);
  // The other stations are not shut out.
  EXPECT_TRUE(other.Lock()) << other.e.LastError;
  EXPECT_TRUE(other.Unlock());
  // The next request opens the database again.
  EXPECT_EQ(Retrieve({.sum3 = "CON"}), Names{"ALPHA"});
  EXPECT_TRUE(filer::FL().RequestOK);
}

// ---- Through the resident service ----

class FilerServiceTest : public FilerTest {
 protected:
  void SetUp() override {
    FilerTest::SetUp();
    ASSERT_TRUE(filer::RegisterFiler());
    qvfile::ServiceStart(false);
    Call("V\rI\rC:\\\r\r");
  }
  void TearDown() override {
    filing::SetFilerApi(nullptr);
    FilerTest::TearDown();
  }
  // Serves a request buffer; the status word.
  uint16_t Call(const std::string& request) {
    uint8_t buf[qvfile::kBufferEnd + 1] = {};
    std::memcpy(buf, request.data(), std::min(request.size(), sizeof buf));
    qvfile::RequestEntry(buf, sizeof buf);
    return static_cast<uint16_t>(buf[0] | buf[1] << 8);
  }
  // Lines 4 to 14 of an update or a retrieve, " " for an empty line.
  static std::string Lines(const std::vector<std::string>& v) {
    std::string s;
    for (int i = 0; i < 11; ++i)
      s += (i < static_cast<int>(v.size()) && !v[static_cast<std::size_t>(i)].empty() ? v[static_cast<std::size_t>(i)]
                                                                                      : " ") +
           "\r";
    return s + "\r";
  }
};

TEST_F(FilerServiceTest, UpdateAndRetrieve) {
  Doc("ALPHA", kDoc);
  EXPECT_EQ(Call("V\rU\rC:\\DOCS\r" + Lines({"", "alpha"})), 0);
  EXPECT_EQ(Call("V\rR\rC:\\DOCS\r" + Lines({"", "", "", "", "", "con"})), 0);
  EXPECT_EQ(ReadFile(dir / "$$$out.dat"), "ALPHA\r\n");
  EXPECT_EQ(Call("V\rR\rC:\\DOCS\r" + Lines({"", "", "01/01/92", "12/31/99"})), 0);
  EXPECT_EQ(ReadFile(dir / "$$$out.dat"), "");
}

TEST_F(FilerServiceTest, OpenFailureReachesTheStatusWord) {
  Doc("ALPHA", kDoc);
  EXPECT_EQ(Call("V\rU\rC:\\DOCS\r" + Lines({"", "ALPHA"})), 0);
  EXPECT_EQ(Call("V\rQ\rC:\\DOCS\r\r"), 0);
  std::string dat = ReadFile(dir / "DOCS/$VFiler.DAT");
  dat[20] = 1;
  filertest::WriteFile(dir / "DOCS/$VFiler.DAT", dat);
  EXPECT_EQ(Call("V\rR\rC:\\DOCS\r" + Lines({})), 10010);
  EXPECT_EQ(ReadFile(dir / "qvfile.err"), "<<< after OpenNetFileBlock-10010 Class 4 >>>\r\n");
  EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.DAT"), dat);
}

TEST_F(FilerServiceTest, FatalScanErrorReachesTheStatusWord) {
  Doc("ALPHA", kDoc);
  EXPECT_EQ(Call("V\rU\rC:\\DOCS\r" + Lines({"", "ALPHA"})), 0);
  // Reopened, the index pages are read from the file again. The first read
  // after the change lock is the search's: a bad handle there is fatal.
  filer::CloseDataBase();
  filer::OpenDataBase();
  ASSERT_TRUE(filer::FL().RequestOK);
  plat::ResetFileCounters();
  ASSERT_TRUE(filer::LockDataBase("lock"));
  long lockReads = plat::FileCallCount(plat::FileOp::Read);
  filer::UnlockDataBase("unlock");
  filer::CloseDataBase();
  filer::OpenDataBase();
  ASSERT_TRUE(filer::FL().RequestOK);
  std::remove((dir / "qvfile.err").c_str());
  plat::FailNthCall(plat::FileOp::Read, static_cast<int>(lockReads) + 1, plat::doserr::kInvalidHandle);
  EXPECT_EQ(Call("V\rR\rC:\\DOCS\r" + Lines({"", "", "", "", "", "CON"})), 9904);
  EXPECT_EQ(ReadFile(dir / "$$$out.dat"), "");
  // The unlock after the scan went through: the database stays usable.
  EXPECT_TRUE(filer::FL().DataBaseOpen);
  EXPECT_EQ(Call("V\rR\rC:\\DOCS\r" + Lines({"", "", "", "", "", "CON"})), 0);
  EXPECT_EQ(ReadFile(dir / "$$$out.dat"), "ALPHA\r\n");
}

}  // namespace
