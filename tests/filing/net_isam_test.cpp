// The sharing layer with two stations in one process on one directory (two
// engines, real OFD record locks): the change lock and its refusals, the
// dialog file's layout, the change sets that carry one station's changes to
// the other, recovery of a cut dialog file, and the crash-safety of a change
// session (in-use byte, damaged latch, sync order).
#include <sys/stat.h>

#include <filesystem>

#include "net_test_util.h"
#include "platform/runner.h"

using namespace isam;
using namespace isamtest;
using namespace nettest;

namespace {

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    plat::ClearFileFaults();
    plat::HeapReset();
    plat::SetNetWareNewMaxConnections(50);
    plat::NetWareFailServerInfo(false);
    plat::SetNetWareDir(dir.path());
    plat::SetOrderingSyncs(false);
  }
  void TearDown() override {
    plat::ClearFileFaults();
    s1.End();
    s2.End();
    plat::SetNetWareDir("");
    plat::SetNetWareNewMaxConnections(50);
    plat::SetOrderingSyncs(true);
  }
  // Station 1 makes the block, station 2 opens it.
  void TwoStations(int buffers = 8) {
    ASSERT_TRUE(s1.Start(true, buffers));
    ASSERT_TRUE(s2.Start(true, buffers, false));
    ASSERT_TRUE(s1.Make("DB", DbKeys())) << s1.e.LastError;
    ASSERT_TRUE(s2.Open("DB")) << s2.e.LastError;
  }
  Bytes Dialog() { return ReadFile(dir / "DB.DIA"); }
  int InUse() { return ReadFile(dir / "DB.DAT").at(20); }

  ScratchDir dir;
  Station s1, s2;
};

// ---- Selecting the primitives ----

TEST_F(NetTest, StationsTakeTheirConnectionNumbersAndTheServersCount) {
  plat::SetNetWareNewMaxConnections(8);
  ASSERT_TRUE(s1.Start(true, 4));
  EXPECT_TRUE(s1.e.NetActive);
  EXPECT_FALSE(s1.e.SingleUser);
  EXPECT_EQ(s1.e.StationNumber, 1);
  EXPECT_EQ(s1.e.StationCount, 8);
  plat::NetWareFailServerInfo(true);
  ASSERT_TRUE(StartNetIsam(s1.e, true));
  EXPECT_EQ(s1.e.StationCount, 50) << "a server that does not answer counts as 50 connections";
  plat::NetWareFailServerInfo(false);
}

TEST_F(NetTest, NoNetWareOrNoUsableConnectionFailsTheSelection) {
  Isam e;
  NetIsamInit(e);
  EXPECT_EQ(e.StationNumber, -1);
  plat::SetNetWareDir("");
  EXPECT_FALSE(StartNetIsam(e, true));
  EXPECT_EQ(e.LastError, 10310);
  EXPECT_EQ(ErrorClass(e), 4);
  EXPECT_FALSE(e.NetActive);
  // Connection 51: the 50 lower numbers are taken.
  plat::SetNetWareDir(dir.path());
  plat::SetNetWareNewMaxConnections(60);
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(plat::NetWareClaimConnection(), i);
  EXPECT_FALSE(StartNetIsam(e, true));
  EXPECT_EQ(e.LastError, 10310);
  plat::NetWareReleaseConnections();
  EXPECT_TRUE(StartNetIsam(e, false)) << "single-user needs no connection";
  EXPECT_EQ(e.StationNumber, 0);
  EXPECT_EQ(e.StationCount, 0);
  EXPECT_TRUE(e.SingleUser);
}

TEST_F(NetTest, SingleUserOnceDoesNotTurnTheNetworkOff) {
  ASSERT_TRUE(s1.Start(false, 4));
  ASSERT_TRUE(ExitNetIsam(s1.e));
  EXPECT_TRUE(s1.e.SingleUser);
  ASSERT_TRUE(StartNetIsam(s1.e, true));
  EXPECT_TRUE(s1.e.NetActive) << "a later network start uses the locks again";
  EXPECT_EQ(s1.e.StationNumber, 1);
  // A single-user engine cannot open a block that a station shares.
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  ASSERT_TRUE(s2.Start(false, 4));
  EXPECT_FALSE(s2.Open("DB"));
  EXPECT_EQ(ErrorClass(s2.e), 2) << s2.e.LastError;
  EXPECT_EQ(s2.fb, nullptr);
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  ASSERT_TRUE(s1.Unlock());
}

// ---- The dialog file ----

TEST_F(NetTest, DialogFileOfANewBlock) {
  struct Case {
    bool network;
    int keys;
    Bytes expected;  // (networked: only the head; the areas are checked below)
  } cases[] = {
      {false, 2, {0x00, 0xD0, 0x07, 0x00}},
      {false, 7, {0x00, 0xD0, 0x07, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Station s;
    ASSERT_TRUE(s.Start(c.network, 4));
    ASSERT_TRUE(s.Make("SU", std::vector<KeySpec>(static_cast<std::size_t>(c.keys), KeySpec{4, 0})));
    EXPECT_EQ(ReadFile(dir / "SU.DIA"), c.expected) << c.keys << " keys";
    s.End();
  }
  // Networked, 50 stations, 7 keys: areas of 2 bytes, 105 bytes in all; area 0
  // and this station's area (1) are zero, every other is full.
  ASSERT_TRUE(s1.Start(true, 4));
  ASSERT_TRUE(s1.Make("NET", std::vector<KeySpec>(7, KeySpec{4, 0})));
  Bytes d = ReadFile(dir / "NET.DIA");
  ASSERT_EQ(d.size(), 105u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 0xD0);
  EXPECT_EQ(d[2], 0x07);
  for (int s = 0; s <= 50; ++s) {
    unsigned char want = (s == 0 || s == 1) ? 0x00 : 0xFF;
    EXPECT_EQ(d[3 + 2 * s], want) << "area " << s;
    EXPECT_EQ(d[4 + 2 * s], want) << "area " << s;
  }
}

TEST_F(NetTest, CutOrBrokenDialogFileIsRecoveredAtOpen) {
  ASSERT_TRUE(s1.Start(true, 8));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "first"}));
  ASSERT_TRUE(s1.Unlock());
  ASSERT_TRUE(s1.Close());
  const Bytes whole = Dialog();
  ASSERT_EQ(whole.size(), 3u + 51u);
  // What each damaged file holds; each reopens with the whole region back.
  const Bytes cuts[] = {{}, {0x00}, {0x00, 0xD0}, {0x00, 0xD0, 0x07}, {0x00, 0xD0, 0x07, 0x00}};
  for (const Bytes& cut : cuts) {
    WriteFile(dir / "DB.DIA", cut);
    ASSERT_TRUE(s1.Open("DB")) << cut.size() << " bytes: " << s1.e.LastError;
    Bytes d = Dialog();
    ASSERT_EQ(d.size(), whole.size()) << cut.size();
    EXPECT_EQ(At32(d, 0) & 0xFFFFFF, 0x07D000) << "lock byte and word 2000";
    EXPECT_EQ(d[3 + 1], 0) << "this station's area";
    EXPECT_EQ(d[3 + 2], 0xFF) << "another station's area";
    Model m;
    std::string note;
    ASSERT_TRUE(s1.Content(m, note)) << note;
    EXPECT_EQ(m, (Model{{"ALPHA", {"A", "first"}}}));
    ASSERT_TRUE(s1.Close());
  }
}

TEST_F(NetTest, DialogCutWhileOpenIsRecoveredAtTheNextRead) {
  TwoStations();
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "one"}));
  ASSERT_TRUE(s1.Unlock());
  WriteFile(dir / "DB.DIA", {0x00});
  int32_t n = 0;
  ASSERT_TRUE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA"))) << s2.e.LastError;
  EXPECT_EQ(Dialog().size(), 54u);
  ASSERT_TRUE(s1.Lock()) << s1.e.LastError;
  ASSERT_TRUE(s1.Add("BETA", {"B", "two"}));
  ASSERT_TRUE(s1.Unlock());
  Model m;
  std::string note;
  ASSERT_TRUE(s2.Content(m, note)) << note;
  EXPECT_EQ(m.size(), 2u);
}

TEST_F(NetTest, SingleUserDialogReopenedOnTheNetworkGetsTheWholeRegion) {
  {
    Station su;
    ASSERT_TRUE(su.Start(false, 4));
    ASSERT_TRUE(su.Make("DB", DbKeys()));
    ASSERT_TRUE(su.Lock());
    ASSERT_TRUE(su.Add("ALPHA", {"A", "x"}));
    ASSERT_TRUE(su.Unlock());
    su.End();
  }
  ASSERT_EQ(Dialog().size(), 4u);
  ASSERT_TRUE(s1.Start(true, 4));
  ASSERT_TRUE(s1.Open("DB")) << s1.e.LastError;
  EXPECT_EQ(Dialog().size(), 54u) << "the area of every station is there";
  ASSERT_TRUE(s1.Lock()) << s1.e.LastError;
  ASSERT_TRUE(s1.Add("BETA", {"B", "y"}));
  ASSERT_TRUE(s1.Unlock()) << s1.e.LastError;
  Model m;
  std::string note;
  ASSERT_TRUE(s1.Content(m, note)) << note;
  EXPECT_EQ(m.size(), 2u);
}

TEST_F(NetTest, OpenFailuresLeaveNothingBehind) {
  ASSERT_TRUE(s1.Start(true, 4));
  EXPECT_FALSE(s1.Open("NONE"));
  EXPECT_EQ(s1.e.LastError, 9903);
  EXPECT_FALSE(FileExists("NONE.DIA")) << "a dialog file made by the failed open goes again";
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  FileBlock* other = s1.fb;
  EXPECT_FALSE(OpenNetFileBlock(s1.e, other, "DB"));
  EXPECT_EQ(s1.e.LastError, 10011);
  ASSERT_TRUE(s1.Close());
  EXPECT_FALSE(s1.Close());
  EXPECT_EQ(s1.e.LastError, 10080);
}

// Every failure of an open or make leaves nothing open, no lock held and no
// dialog file that the failed call made; the error is the layer's number.
TEST_F(NetTest, OpenAndMakeFailuresLeaveNothingOpen) {
  ASSERT_TRUE(s1.Start(true, 4));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  ASSERT_TRUE(s1.Close());
  auto nothingLeft = [&](const char* what) {
    EXPECT_EQ(s1.fb, nullptr) << what;
    EXPECT_TRUE(s1.e.OpenList.empty()) << what;
    plat::File probe;
    if (plat::FileOpen(probe, "DB.DIA", plat::Access::ReadWrite, plat::Share::DenyNone) == 0) {
      EXPECT_EQ(plat::NetWareLockRecord(probe, 0, 54), 0) << what << ": no lock is left held";
      plat::FileClose(probe);
    }
  };
  // The dialog file cannot be made: 10355, class 2.
  std::remove("DB.DIA");
  plat::FailNthCall(plat::FileOp::Create, 1, plat::doserr::kAccessDenied);
  EXPECT_FALSE(s1.Open("DB"));
  EXPECT_EQ(s1.e.LastError, 10355);
  EXPECT_EQ(ErrorClass(s1.e), 2);
  nothingLeft("dialog not made");
  EXPECT_FALSE(FileExists("DB.DIA"));
  plat::ClearFileFaults();
  // No heap for the network state or the block: 10356 or the core's memory
  // number, at each allocation the open makes, with and without a dialog file.
  for (bool haveDialog : {true, false}) {
    bool netStateRefused = false;
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(std::string(haveDialog ? "dialog there, " : "no dialog, ") + "allocation " + std::to_string(n));
      if (!haveDialog) std::remove("DB.DIA");
      plat::FailNthAlloc(n);
      bool ok = s1.Open("DB");
      plat::FailNthAlloc(0);
      if (ok) {
        ASSERT_TRUE(s1.Close());
        continue;
      }
      EXPECT_TRUE(s1.e.LastError == 10356 || s1.e.LastError == err::kOpenMemory ||
                  s1.e.LastError == err::kOpenDescMemory)
          << s1.e.LastError;
      netStateRefused = netStateRefused || s1.e.LastError == 10356;
      nothingLeft("no heap");
      if (!haveDialog) {
        EXPECT_FALSE(FileExists("DB.DIA"));
      }
    }
    EXPECT_TRUE(netStateRefused) << "some allocation was the network state's";
  }
  ASSERT_TRUE(s1.Open("DB")) << s1.e.LastError;
  ASSERT_TRUE(s1.Close());
  // The new block cannot be closed before its first open: 10320, erased.
  plat::FailNthCall(plat::FileOp::Close, 1, plat::doserr::kAccessDenied);
  EXPECT_FALSE(s1.Make("NEW", DbKeys()));
  EXPECT_EQ(s1.e.LastError, 10320);
  EXPECT_EQ(s1.fb, nullptr);
  plat::ClearFileFaults();
  for (const char* f : {"NEW.DAT", "NEW.IX", "NEW.DIA"}) EXPECT_FALSE(FileExists(f)) << f;
}

// ---- The change lock ----

TEST_F(NetTest, HeldChangeLockGives10330AndTheLoserHoldsNothing) {
  TwoStations();
  ASSERT_TRUE(s1.Lock());
  EXPECT_TRUE(s1.Lock()) << "locking a write-locked block again does nothing";
  EXPECT_FALSE(s2.Lock());
  EXPECT_EQ(s2.e.LastError, 10330);
  EXPECT_EQ(ErrorClass(s2.e), 2);
  ASSERT_TRUE(s1.Unlock());
  EXPECT_TRUE(s1.Unlock()) << "unlocking an unlocked block does nothing";
  // A reader inside an operation holds its area: the writer gets byte 0 but
  // not the region, and gives byte 0 back.
  plat::File reader;
  ASSERT_EQ(plat::FileOpen(reader, "DB.DIA", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
  ASSERT_EQ(plat::NetWareLockRecord(reader, 3 + 7, 1), 0);
  EXPECT_FALSE(s2.Lock());
  EXPECT_EQ(s2.e.LastError, 10330);
  EXPECT_EQ(plat::NetWareLockRecord(reader, 0, 1), 0) << "the loser gave byte 0 back";
  ASSERT_EQ(plat::NetWareClearRecord(reader, 0, 1), 0);
  ASSERT_EQ(plat::NetWareClearRecord(reader, 3 + 7, 1), 0);
  EXPECT_EQ(plat::NetWareLockRecord(reader, 0, 54), 0) << "and holds nothing of the region";
  ASSERT_EQ(plat::NetWareClearRecord(reader, 0, 54), 0);
  ASSERT_TRUE(s2.Lock()) << s2.e.LastError;
  ASSERT_TRUE(s2.Unlock());
}

TEST_F(NetTest, ReadsMeetingAWriterGiveTheirOwnClassTwoNumbers) {
  TwoStations();
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  int32_t n = 0;
  unsigned char b[kRecLen];
  PStr k("");
  EXPECT_FALSE(GetNetRec(s2.e, s2.fb, 1, b, sizeof b));
  EXPECT_EQ(s2.e.LastError, 10363);
  EXPECT_FALSE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA")));
  EXPECT_EQ(s2.e.LastError, 10364);
  EXPECT_FALSE(SearchNetKey(s2.e, s2.fb, 1, &n, k));
  EXPECT_EQ(s2.e.LastError, 10365);
  EXPECT_FALSE(NextNetKey(s2.e, s2.fb, 1, &n, k));
  EXPECT_EQ(s2.e.LastError, 10373);
  EXPECT_EQ(ErrorClass(s2.e), 2);
  ASSERT_TRUE(s1.Unlock());
  EXPECT_TRUE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA")));
}

TEST_F(NetTest, ChangesWithoutTheLockAreRefused) {
  TwoStations();
  unsigned char b[kRecLen] = {};
  int32_t n = 0;
  EXPECT_FALSE(AddNetRec(s1.e, s1.fb, &n, b, sizeof b));
  EXPECT_EQ(s1.e.LastError, 10376);
  EXPECT_FALSE(DeleteNetRec(s1.e, s1.fb, 1));
  EXPECT_EQ(s1.e.LastError, 10377);
  EXPECT_FALSE(AddNetKey(s1.e, s1.fb, 1, 1, PStr("X")));
  EXPECT_EQ(s1.e.LastError, 10378);
  EXPECT_FALSE(DeleteNetKey(s1.e, s1.fb, 1, 1, PStr("X")));
  EXPECT_EQ(s1.e.LastError, 10379);
  EXPECT_EQ(ErrorClass(s1.e), 4);
  EXPECT_EQ(InUse(), 0);
  EXPECT_EQ(ReadFile(dir / "DB.DAT").size(), static_cast<std::size_t>(kRecLen)) << "nothing written";
}

TEST_F(NetTest, CloseWhileLockedGives10321AndTheBlockStaysUsable) {
  TwoStations();
  ASSERT_TRUE(s1.Lock());
  FileBlock* fb = s1.fb;
  EXPECT_FALSE(s1.Close());
  EXPECT_EQ(s1.e.LastError, 10321);
  EXPECT_EQ(s1.fb, fb);
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  ASSERT_TRUE(s1.Unlock());
  EXPECT_TRUE(s1.Close());
  EXPECT_EQ(s1.fb, nullptr);
}

// ---- Change sets ----

TEST_F(NetTest, OneStationSeesTheOthersChangesIncludingRootSplits) {
  TwoStations(6);
  Model model;
  std::string note;
  Model seen;
  int32_t n = 0;
  PStr k("");
  // Station 2 caches the empty tree and then a small one.
  ASSERT_TRUE(s2.Content(seen, note)) << note;
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(s1.Lock());
    for (int i = 0; i < 90; ++i) {  // 90 a round: the roots split, then the tree grows a level
      char name[12];
      std::snprintf(name, sizeof name, "K%03d-%d", (i * 37) % 90, round);
      Rec r{round % 2 ? "ODD" : "EVEN", name};
      ASSERT_TRUE(s1.Add(name, r)) << s1.e.LastError;
      model[name] = r;
    }
    ASSERT_TRUE(s1.Unlock());
    ASSERT_TRUE(s2.Content(seen, note)) << note;
    EXPECT_EQ(seen, model) << "round " << round;
    ASSERT_TRUE(SearchNetKey(s2.e, s2.fb, 1, &n, k));  // a position on key 1
  }
  // Station 2 removes half; station 1 sees it, its position gone.
  ASSERT_TRUE(SearchNetKey(s1.e, s1.fb, 1, &n, k = PStr("")));
  ASSERT_TRUE(s2.Lock());
  int i = 0;
  for (auto it = model.begin(); it != model.end();) {
    if (i++ % 2 == 0) {
      ASSERT_TRUE(s2.Remove(it->first)) << s2.e.LastError;
      it = model.erase(it);
    } else {
      ++it;
    }
  }
  ASSERT_TRUE(s2.Unlock());
  EXPECT_FALSE(NextNetKey(s1.e, s1.fb, 1, &n, k));
  EXPECT_EQ(s1.e.LastError, 10255) << "the take-in cleared the position";
  ASSERT_TRUE(s1.Content(seen, note)) << note;
  EXPECT_EQ(seen, model);
  s1.End();
  s2.End();
  std::string report;
  EXPECT_EQ(isamcheck::CheckFileBlock("DB", report), isamcheck::kSound) << report;
}

// An apply that fails after this station's area was cleared: the next
// take-in re-reads everything, so the other station's change is not missed.
TEST_F(NetTest, ApplyThatFailsPartWayMakesTheNextTakeInReReadAll) {
  TwoStations();
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("BASE", {"B", "0"}));
  ASSERT_TRUE(s1.Unlock());
  int32_t n = 0;
  PStr k("");
  ASSERT_TRUE(SearchNetKey(s2.e, s2.fb, 1, &n, k));  // station 2 caches the root
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  ASSERT_TRUE(s1.Unlock());
  // Reads of the take-in: the head, the area, then the data header.
  plat::FailNthCall(plat::FileOp::Read, 3, plat::doserr::kAccessDenied);
  EXPECT_FALSE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA")));
  plat::ClearFileFaults();
  EXPECT_EQ(Dialog().at(3 + 2), 0x00) << "the area was cleared before the apply failed";
  ASSERT_TRUE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA"))) << s2.e.LastError;
  Model m;
  std::string note;
  ASSERT_TRUE(s2.Content(m, note)) << note;
  EXPECT_EQ(m, (Model{{"ALPHA", {"A", "1"}}, {"BASE", {"B", "0"}}}));
}

TEST_F(NetTest, SetWithoutTheModifiedBitIsNeitherAppliedNorCleared) {
  TwoStations();
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  ASSERT_TRUE(s1.Unlock());
  int32_t n = 0;
  ASSERT_TRUE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA")));
  // Bits 0..2 (data header and both keys) but not bit 3 in station 2's area.
  Patch(dir / "DB.DIA", 3 + 2, {0x07});
  ASSERT_TRUE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA")));
  EXPECT_EQ(Dialog().at(3 + 2), 0x07);
  Patch(dir / "DB.DIA", 3 + 2, {0x0F});
  ASSERT_TRUE(FindNetKey(s2.e, s2.fb, 1, &n, PStr("ALPHA")));
  EXPECT_EQ(Dialog().at(3 + 2), 0x00) << "a set with the bit is applied and cleared";
  EXPECT_EQ(Dialog().at(3 + 1), 0x00) << "station 1's own area";
}

// ---- Crash safety of a session ----

TEST_F(NetTest, EverySingleUserSessionMarksTheBlockInUseAgain) {
  ASSERT_TRUE(s1.Start(false, 4));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  for (int session = 0; session < 3; ++session) {
    ASSERT_TRUE(s1.Lock());
    EXPECT_EQ(InUse(), 0);
    ASSERT_TRUE(s1.Add("N" + std::to_string(session), {"G", "p"}));
    EXPECT_EQ(InUse(), 1) << "session " << session;
    ASSERT_TRUE(s1.Unlock());
    EXPECT_EQ(InUse(), 0);
  }
}

// A station gone in mid-change (its handle closed without the unlock) left
// its undo log in the dialog file: the next station to lock replays it, and
// the block is as it was before that session, sound and usable.
TEST_F(NetTest, AnotherStationLeftHalfWayIsUndoneByTheNext) {
  TwoStations(4);
  ASSERT_TRUE(s2.Lock());
  ASSERT_TRUE(s2.Add("KEPT", {"G", "k"}));
  ASSERT_TRUE(s2.Unlock());
  ASSERT_TRUE(s1.Lock());
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(s1.Add("K" + std::to_string(i), {"G", "p"}));
  ASSERT_EQ(InUse(), 1);
  // Station 1 is gone without its unlock: its handle closes, its locks go.
  plat::FileClose(s1.fb->DialogFile.file);
  ASSERT_TRUE(s2.Lock()) << s2.e.LastError;
  EXPECT_EQ(InUse(), 0);
  Model m;
  std::string note;
  ASSERT_TRUE(s2.Content(m, note)) << note;
  EXPECT_TRUE(m == (Model{{"KEPT", {"G", "k"}}}));
  ASSERT_TRUE(s2.Add("NEXT", {"G", "n"}));
  ASSERT_TRUE(s2.Unlock());
  ASSERT_TRUE(s2.Content(m, note)) << note;
  EXPECT_EQ(m.size(), 2u);
}

// A write that fails anywhere inside a change session (a full disk: the log,
// a record, a page at its eviction or at the unlock, a header, the in-use
// byte) undoes the whole session through its log: the failure is reported,
// the block holds what it held before the session, and the next session
// works. Past the session's writes everything is committed.
TEST_F(NetTest, AWriteThatFailsInsideASessionUndoesTheWholeSession) {
  ASSERT_TRUE(s1.Start(false, 4));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  const Model base = [&] {
    Model m;
    EXPECT_TRUE(s1.Lock());
    for (int i = 0; i < 80; ++i) {
      std::string name = "B" + std::to_string(100 + i);
      EXPECT_TRUE(s1.Add(name, {i % 2 ? "G" : "H", "base"}));
      m[name] = {i % 2 ? "G" : "H", "base"};
    }
    EXPECT_TRUE(s1.Unlock());
    return m;
  }();
  Model after = base;
  for (int i = 0; i < 30; ++i) after.erase("B" + std::to_string(100 + i * 2));
  for (int i = 0; i < 30; ++i) after["N" + std::to_string(500 + i)] = {"G", "new"};
  ASSERT_TRUE(s1.Close());
  std::filesystem::copy_file(dir / "DB.DAT", dir / "base.DAT", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(dir / "DB.IX", dir / "base.IX", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(dir / "DB.DIA", dir / "base.DIA", std::filesystem::copy_options::overwrite_existing);
  s1.End();

  long committed = 0, undone = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    for (const char* ext : {"DAT", "IX", "DIA"})
      std::filesystem::copy_file(dir / (std::string("base.") + ext), dir / (std::string("DB.") + ext),
                                 std::filesystem::copy_options::overwrite_existing);
    plat::HeapReset();
    ASSERT_TRUE(s1.Start(false, 4));
    ASSERT_TRUE(s1.Open("DB")) << s1.e.LastError;
    ASSERT_TRUE(s1.Lock());
    plat::FailNthCall(plat::FileOp::Write, k, plat::doserr::kDiskWrite);
    bool ok = true;
    for (int i = 0; i < 30; ++i) ok = s1.Remove("B" + std::to_string(100 + i * 2)) && ok;
    for (int i = 0; i < 30; ++i) ok = s1.Add("N" + std::to_string(500 + i), {"G", "new"}) && ok;
    if (!ok) {
      // As the filing database does after a failed change: the session goes.
      RollBackChanges(s1.e, s1.fb);
      EXPECT_TRUE(s1.Unlock()) << s1.e.LastError;
    } else {
      ok = s1.Unlock();
    }
    plat::ClearFileFaults();
    EXPECT_FALSE(s1.fb->Net->WriteLocked);
    Model m;
    std::string note;
    ASSERT_TRUE(s1.Content(m, note)) << note;
    if (ok) {
      EXPECT_TRUE(m == after);
      ++committed;
    } else {
      EXPECT_TRUE(m == base) << "a failed session leaves the block as before it";
      ++undone;
    }
    EXPECT_EQ(InUse(), 0);
    // Usable at once, and after a new open.
    ASSERT_TRUE(s1.Lock()) << s1.e.LastError;
    ASSERT_TRUE(s1.Add("LATER", {"G", "l"}));
    ASSERT_TRUE(s1.Unlock()) << s1.e.LastError;
    ASSERT_TRUE(s1.Close()) << s1.e.LastError;
    ASSERT_TRUE(s1.Open("DB")) << s1.e.LastError;
    ASSERT_TRUE(s1.Close());
    std::string report;
    EXPECT_EQ(isamcheck::CheckFileBlock("DB", report), isamcheck::kSound) << report;
    s1.End();
    if (ok) break;  // the fault lies past the session's last write
  }
  EXPECT_GT(undone, 50) << "the session makes many writes";
  EXPECT_EQ(committed, 1);
}

TEST_F(NetTest, SessionSyncsItsLogAndInUseFirstAndIndexAndDataBeforeTheCommit) {
  plat::SetOrderingSyncs(true);
  ASSERT_TRUE(s1.Start(true, 4));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  ASSERT_TRUE(s1.Lock());
  plat::ResetFileCounters();
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  EXPECT_EQ(plat::FileCallCount(plat::FileOp::Commit), 1) << "the undo log, before anything else is written";
  ASSERT_TRUE(s1.Add("BETA", {"B", "2"}));  // pages of this session: nothing to log
  ASSERT_TRUE(s1.Unlock());
  EXPECT_EQ(plat::FileCallCount(plat::FileOp::Commit), 3) << "index and data before the commit";
  // A page that existed before the session: its old image is synced into
  // the log before it is written over.
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("DELTA", {"D", "4"}));
  ASSERT_TRUE(s1.Unlock());
  EXPECT_EQ(plat::FileCallCount(plat::FileOp::Commit), 7);
  // A session without changes syncs nothing; with the syncs off none either.
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Unlock());
  EXPECT_EQ(plat::FileCallCount(plat::FileOp::Commit), 7);
  plat::SetOrderingSyncs(false);
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("GAMMA", {"C", "3"}));
  ASSERT_TRUE(s1.Unlock());
  EXPECT_EQ(plat::FileCallCount(plat::FileOp::Commit), 7);
}

TEST_F(NetTest, FailedSyncStopsTheSessionBeforeTheDiskIsTouched) {
  plat::SetOrderingSyncs(true);
  ASSERT_TRUE(s1.Start(true, 4));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  const std::size_t size = ReadFile(dir / "DB.DAT").size();
  ASSERT_TRUE(s1.Lock());
  // The first sync (of the undo log) fails: nothing else is written.
  plat::FailNthCall(plat::FileOp::Commit, 1, plat::doserr::kDiskWrite);
  EXPECT_FALSE(s1.Add("ALPHA", {"A", "1"}));
  EXPECT_EQ(ReadFile(dir / "DB.DAT").size(), size);
  EXPECT_EQ(InUse(), 0);
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"})) << "the next change syncs again and goes on";
  // The index sync at unlock fails: the session is undone and the lock given back.
  plat::FailNthCall(plat::FileOp::Commit, 1, plat::doserr::kDiskWrite);
  EXPECT_FALSE(s1.Unlock());
  EXPECT_EQ(InUse(), 0);
  EXPECT_FALSE(s1.fb->Net->WriteLocked);
  int32_t n = 0;
  EXPECT_FALSE(FindNetKey(s1.e, s1.fb, 1, &n, PStr("ALPHA")));
  EXPECT_EQ(s1.e.LastError, err::kKeyNotFound);
  ASSERT_TRUE(s1.Lock());
  ASSERT_TRUE(s1.Add("ALPHA", {"A", "1"}));
  ASSERT_TRUE(s1.Unlock()) << s1.e.LastError;
  EXPECT_TRUE(FindNetKey(s1.e, s1.fb, 1, &n, PStr("ALPHA")));
}

// A program that ends without closing its blocks: the exit handler that
// NetIsamInit chained closes them.
Isam* gProgramEngine = nullptr;
int LeavesItsBlockOpen(const plat::Args&) {
  Isam& e = *gProgramEngine;
  NetIsamInit(e);
  if (!StartNetIsam(e, false) || AllocPageBuffers(e, 2500) < 4) return 1;
  FileBlock* fb = nullptr;
  std::vector<KeySpec> keys = DbKeys();
  keys.resize(10);
  if (!MakeNetFileBlock(e, fb, "PROG", kRecLen, 2, keys.data()) || !LockFileBlock(e, fb)) return 2;
  unsigned char b[kRecLen] = {};
  int32_t n = 0;
  if (!AddNetRec(e, fb, &n, b, sizeof b) || !AddNetKey(e, fb, 1, n, PStr("ONE")) || !UnlockFileBlock(e, fb)) return 3;
  return 0;
}

TEST_F(NetTest, ProgramEndClosesTheBlocksItLeftOpen) {
  Isam e;
  gProgramEngine = &e;
  EXPECT_EQ(plat::RunProgram(LeavesItsBlockOpen, {}), 0);
  EXPECT_TRUE(e.OpenList.empty());
  FreePageBuffers(e);
  ASSERT_TRUE(s1.Start(false, 4));
  ASSERT_TRUE(s1.Open("PROG")) << s1.e.LastError;
  int32_t n = 0;
  EXPECT_TRUE(FindNetKey(s1.e, s1.fb, 1, &n, PStr("ONE")));
}

TEST_F(NetTest, ExitProcClosesEveryBlock) {
  ASSERT_TRUE(s1.Start(true, 4));
  ASSERT_TRUE(s1.Make("DB", DbKeys()));
  FileBlock* second = nullptr;
  std::vector<KeySpec> keys(10);
  ASSERT_TRUE(MakeNetFileBlock(s1.e, second, "DB2", 30, 0, keys.data()));
  ASSERT_EQ(s1.e.OpenList.size(), 2u);
  NetExitProc(s1.e);
  EXPECT_TRUE(s1.e.LastOpOK);
  EXPECT_TRUE(s1.e.OpenList.empty());
}

}  // namespace
