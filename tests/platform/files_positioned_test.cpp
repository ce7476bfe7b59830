// The file pointer kept by the file layer, read-ahead and write-behind of
// small writes: a handle with any of them reads, writes, seeks, tells, cuts
// and sizes exactly as a plain handle does, step for step against a model of
// the file's bytes; read-ahead is refused for files others may write, so a
// shared reader sees another opener's writes at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "files_test_util.h"
#include "platform/files.h"
#include "platform/runner.h"

using filestest::ReadBytes;
using filestest::ScratchDir;

namespace {

class PositionedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(plat::SetDriveMap("C=/;D=" + dir.path()));
    plat::ClearFileFaults();
  }
  ScratchDir dir;
};

// Random reads, writes (small and large), seeks (also past the end), cuts,
// tells and sizes against a string that holds what the file must hold.
void RunModel(plat::File& f, std::mt19937& rng, std::string& model, int steps, const char* what) {
  int64_t pos = 0;
  for (int i = 0; i < steps; ++i) {
    const unsigned op = rng() % 10;
    const std::size_t n = rng() % 4 == 0 ? rng() % 300000 : rng() % 3000;
    if (op <= 2) {  // read
      std::string buf(n, '\0');
      std::size_t got = 99;
      ASSERT_EQ(plat::FileRead(f, buf.data(), n, &got), 0) << what << " step " << i;
      std::string want = pos < static_cast<int64_t>(model.size()) ? model.substr(static_cast<std::size_t>(pos), n) : "";
      ASSERT_EQ(got, want.size()) << what << " step " << i;
      ASSERT_EQ(buf.substr(0, got), want) << what << " step " << i;
      pos += static_cast<int64_t>(got);
    } else if (op <= 5) {  // write
      std::string data(n, '\0');
      for (char& c : data) c = static_cast<char>('a' + rng() % 26);
      ASSERT_EQ(plat::FileWrite(f, data.data(), data.size()), 0) << what << " step " << i;
      if (n > 0) {
        if (model.size() < static_cast<std::size_t>(pos) + n) model.resize(static_cast<std::size_t>(pos) + n, '\0');
        model.replace(static_cast<std::size_t>(pos), n, data);
        pos += static_cast<int64_t>(n);
      } else {
        model.resize(static_cast<std::size_t>(pos), '\0');  // a write of nothing cuts here
      }
    } else if (op <= 7) {  // seek, now and then past the end
      pos = static_cast<int64_t>(rng() % (model.size() + 5000));
      ASSERT_EQ(plat::FileSeek(f, pos), 0);
    } else if (op == 8) {
      int64_t size = -1;
      ASSERT_EQ(plat::FileSize(f, &size), 0);
      ASSERT_EQ(size, static_cast<int64_t>(model.size())) << what << " step " << i;
      if (rng() % 2 == 0) {
        ASSERT_EQ(plat::FileSeekEnd(f, &size), 0);
        pos = size;
      }
    } else {
      int64_t at = -1;
      ASSERT_EQ(plat::FileTell(f, &at), 0);
      ASSERT_EQ(at, pos) << what << " step " << i;
    }
  }
}

TEST_F(PositionedTest, EveryWayOfBufferingKeepsTheBytesAndThePointer) {
  const struct {
    const char* what;
    bool readAhead, writeBehind, small, mapped;
  } cases[] = {{"plain", false, false, false, false},
               {"read-ahead", true, false, false, false},
               {"write-behind", false, true, false, false},
               {"write-behind of small writes", false, true, true, false},
               {"both", true, true, true, false},
               {"mapped reads", false, false, false, true},
               {"mapped reads and write-behind of small writes", false, true, true, true}};
  for (const auto& c : cases) {
    std::mt19937 rng(99);
    plat::File f;
    ASSERT_EQ(plat::FileCreate(f, "D:\\MODEL.BIN", plat::Share::Compat, true), 0);
    if (c.readAhead) plat::SetReadAhead(f, true);
    if (c.writeBehind) plat::SetWriteBehind(f, true, c.small);
    if (c.mapped) plat::SetMappedReads(f, true);
    std::string model;
    RunModel(f, rng, model, 600, c.what);
    ASSERT_EQ(plat::FileClose(f), 0);
    EXPECT_EQ(ReadBytes(dir.path() + "/MODEL.BIN"), model) << c.what;
  }
}

TEST_F(PositionedTest, ReadAheadOnlyWhereNoOneElseWrites) {
  {
    std::string bytes(1000, 'a');
    plat::File w;
    ASSERT_EQ(plat::FileCreate(w, "D:\\S.BIN"), 0);
    ASSERT_EQ(plat::FileWrite(w, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(plat::FileClose(w), 0);
  }
  // A shared reader asks for read-ahead and is refused it: another opener's
  // write shows in its next read.
  plat::File r, w;
  ASSERT_EQ(plat::FileOpen(r, "D:\\S.BIN", plat::Access::Read, plat::Share::DenyNone), 0);
  ASSERT_EQ(plat::FileOpen(w, "D:\\S.BIN", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
  plat::SetReadAhead(r, true);
  plat::SetMappedReads(r, true);
  char buf[10];
  std::size_t got = 0;
  ASSERT_EQ(plat::FileRead(r, buf, 10, &got), 0);
  ASSERT_EQ(plat::FileSeek(w, 500), 0);
  ASSERT_EQ(plat::FileWrite(w, "XYZ", 3), 0);
  ASSERT_EQ(plat::FileSeek(r, 500), 0);
  ASSERT_EQ(plat::FileRead(r, buf, 3, &got), 0);
  EXPECT_EQ(std::string(buf, got), "XYZ");
  plat::FileClose(w);
  plat::FileClose(r);
  // A deny-write reader may read ahead: nobody can write while it holds the file.
  ASSERT_EQ(plat::FileOpen(r, "D:\\S.BIN", plat::Access::Read, plat::Share::DenyWrite), 0);
  plat::SetReadAhead(r, true);
  EXPECT_NE(plat::FileOpen(w, "D:\\S.BIN", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
  ASSERT_EQ(plat::FileSeek(r, 499), 0);
  ASSERT_EQ(plat::FileRead(r, buf, 5, &got), 0);
  EXPECT_EQ(std::string(buf, got), "aXYZa");
}

// A mapped handle reads what its own writes made of the file: grown past
// its first window (over a hole), cut, and opened afresh; each read is made
// often enough that its region is read through the map.
TEST_F(PositionedTest, MappedReadsFollowTheFileAsTheHandleChangesIt) {
  const int64_t far = int64_t{70} << 20;
  plat::File f;
  ASSERT_EQ(plat::FileCreate(f, "D:\\M.BIN", plat::Share::Compat, true), 0);
  plat::SetMappedReads(f, true);
  char buf[64];
  std::size_t got = 99;
  ASSERT_EQ(plat::FileRead(f, buf, 10, &got), 0);
  EXPECT_EQ(got, 0u);  // an empty file
  ASSERT_EQ(plat::FileWrite(f, "abcdefghij", 10), 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(plat::FileSeek(f, 2), 0);
    ASSERT_EQ(plat::FileRead(f, buf, 5, &got), 0);
    EXPECT_EQ(std::string(buf, got), "cdefg") << i;
  }
  ASSERT_EQ(plat::FileSeek(f, far), 0);
  ASSERT_EQ(plat::FileWrite(f, "XYZ", 3), 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(plat::FileSeek(f, far - 2), 0);
    ASSERT_EQ(plat::FileRead(f, buf, i % 2 == 0 ? 10 : 5, &got), 0);  // two bytes of the hole, then the end
    EXPECT_EQ(std::string(buf, got), std::string("\0\0XYZ", 5)) << i;
  }
  ASSERT_EQ(plat::FileSeek(f, 4), 0);
  ASSERT_EQ(plat::FileWrite(f, "", 0), 0);  // cut at 4
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(plat::FileSeek(f, 0), 0);
    ASSERT_EQ(plat::FileRead(f, buf, i % 2 == 0 ? 10 : 4, &got), 0);
    EXPECT_EQ(std::string(buf, got), "abcd") << i;
  }
  ASSERT_EQ(plat::FileClose(f), 0);
  ASSERT_EQ(plat::FileOpen(f, "D:\\M.BIN", plat::Access::Read, plat::Share::Compat), 0);
  plat::SetMappedReads(f, true);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(plat::FileSeek(f, 1), 0);
    ASSERT_EQ(plat::FileRead(f, buf, 3, &got), 0);
    EXPECT_EQ(std::string(buf, got), "bcd") << i;
  }
  ASSERT_EQ(plat::FileClose(f), 0);
}

// A mapped file cut short from outside while it is open: the pages past the
// new end are gone, and a read of them must not kill the program (SIGBUS) but
// give what the file still holds, as a read call would.
TEST_F(PositionedTest, AMappedFileCutFromOutsideIsReadByCalls) {
  const std::string data(256 * 1024, 'q');
  plat::File f;
  ASSERT_EQ(plat::FileCreate(f, "D:\\CUT.BIN", plat::Share::Compat, true), 0);
  ASSERT_EQ(plat::FileWrite(f, data.data(), data.size()), 0);
  plat::SetMappedReads(f, true);
  std::string buf(4096, '\0');
  std::size_t got = 0;
  const int64_t at = 200 * 1024;
  for (int i = 0; i < 20; ++i) {  // often enough that the region is read through the map
    ASSERT_EQ(plat::FileSeek(f, at), 0);
    ASSERT_EQ(plat::FileRead(f, buf.data(), buf.size(), &got), 0);
    ASSERT_EQ(got, buf.size());
  }
  ASSERT_EQ(::truncate((dir.path() + "/CUT.BIN").c_str(), 4096), 0);
  ASSERT_EQ(plat::FileSeek(f, at), 0);
  EXPECT_EQ(plat::FileRead(f, buf.data(), buf.size(), &got), 0);
  EXPECT_EQ(got, 0u) << "the bytes are gone: the end of the file";
  ASSERT_EQ(plat::FileSeek(f, 0), 0);
  ASSERT_EQ(plat::FileRead(f, buf.data(), buf.size(), &got), 0);
  EXPECT_EQ(buf.substr(0, got), data.substr(0, 4096));
  plat::FileClose(f);
}

// A handle held by a static object made before the file layer's own state
// (here one made at load time) is closed by its destructor after that state
// would be gone, as a database still open at exit is closed by an exit
// handler: the close must find the file layer still there.
plat::File gHeldToTheEnd;

TEST_F(PositionedTest, AHandleClosedAtExitAfterTheLayersStaticsIsSafe) {
  const int st = qvtest::InChild([&] {
    if (plat::FileCreate(gHeldToTheEnd, "D:\\HELD.BIN", plat::Share::Compat, true) != 0) return 2;
    if (plat::FileWrite(gHeldToTheEnd, "x", 1) != 0) return 3;
    std::exit(0);  // the static destructors run: the layer's state, then this handle
    return 4;
  });
  EXPECT_EQ(st, 0);
}

TEST_F(PositionedTest, TextAppendWritesAtTheEnd) {
  plat::TextFile t;
  ASSERT_EQ(plat::TextRewrite(t, "D:\\T.TXT"), 0);
  ASSERT_EQ(plat::TextWriteLn(t, "one"), 0);
  ASSERT_EQ(plat::TextClose(t), 0);
  ASSERT_EQ(plat::TextAppend(t, "D:\\T.TXT"), 0);
  ASSERT_EQ(plat::TextWriteLn(t, "two"), 0);
  ASSERT_EQ(plat::TextClose(t), 0);
  EXPECT_EQ(ReadBytes(dir.path() + "/T.TXT"), "one\r\ntwo\r\n");
  std::string line;
  ASSERT_EQ(plat::TextReset(t, "D:\\T.TXT"), 0);
  ASSERT_EQ(plat::TextReadLine(t, line), 0);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(plat::TextReadLine(t, line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(plat::TextEof(t));
  plat::TextClose(t);
}

}  // namespace
