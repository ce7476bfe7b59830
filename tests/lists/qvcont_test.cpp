// qvcont end to end: each fixture directory of tests/fixtures/qvcont is run
// in a temporary copy and its output compared byte for byte with the
// expected document; the status window is checked in a headless frame.
#include "lists/qvcont.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/screen.h"
#include "qvtest.h"

namespace fs = std::filesystem;

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// One line an element; the final line end closes the last element.
std::vector<std::string> LinesOf(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A temporary directory that is the current directory while it lives.
struct TempDir : qvtest::ScratchDir {
  TempDir() : qvtest::ScratchDir("qvcont_test") {}
};

using qvtest::Outcome;

Outcome Cont(const plat::Args& args, bool freshScreen = true) {
  if (freshScreen) plat::UseHeadlessConsole();
  return qvtest::Run(QvcontMain, args);
}

fs::path FixtureRoot() { return qvtest::SourcePath("tests/fixtures/qvcont"); }

class QvcontFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(QvcontFixture, OutputMatches) {
  const fs::path dir = FixtureRoot() / GetParam();
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  TempDir tmp;
  fs::copy(dir, tmp.path(), fs::copy_options::recursive);
  plat::Args args = LinesOf(ReadBytes(tmp / "args"));
  const std::string output = LinesOf(ReadBytes(tmp / "output")).at(0);
  const int status = std::stoi(ReadBytes(tmp / "status"));
  const std::string want = ReadBytes(tmp / "expected");
  Outcome r = Cont(args);
  EXPECT_EQ(r.code, status) << r.err;
  if (status == 0) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find("Runtime error"), std::string::npos) << r.err;
  }
  ASSERT_TRUE(fs::exists(tmp / output)) << output;
  EXPECT_EQ(ReadBytes(tmp / output), want) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QvcontFixture,
                         ::testing::Values("english", "hebrew", "pages_f", "pages_T", "cut", "empty_first", "missing",
                                           "pages_32768"));

// ---- Status window ----

std::string Doc(const std::string& body) {
  std::string r1;
  for (int i = 0; i < 63; ++i) r1 += "00";
  r1.replace(24, 2, "01");
  r1.replace(32, 2, "28");
  r1.replace(56, 2, "2E");
  r1.replace(110, 2, "01");
  std::string s = r1 + "\r\n";
  for (int r = 2; r <= 5; ++r) s += std::string(126, r == 5 ? '0' : ' ') + "\r\n";
  return s + body + "\r\n";
}

// The text area of the status window (columns 20-59, rows 13-17), one
// string a row, trailing blanks dropped.
std::vector<std::string> TextArea(const plat::ScreenFrame& f) {
  std::vector<std::string> rows;
  for (int y = 13; y <= 17; ++y) {
    std::string r = f.Row(y).substr(19, 40);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    rows.push_back(r);
  }
  return rows;
}

std::vector<plat::ScreenFrame> g_shots;
void Shoot() { g_shots.push_back(plat::CurrentFrame()); }

// Marks the screen found at start so that its return can be seen.
std::vector<uint16_t> PaintStartScreen() {
  plat::UseHeadlessConsole();
  for (int y = 1; y <= plat::kScreenRows; ++y)
    for (int x = 1; x <= plat::kScreenCols; ++x)
      plat::PokeCell(x, y,
                     plat::MakeCell(static_cast<uint8_t>('a' + (x + y) % 26), static_cast<uint8_t>(0x10 + y % 7)));
  return plat::CurrentFrame().cells;
}

TEST(QvcontScreen, WindowTitleAndNames) {
  TempDir tmp;
  WriteBytes("one.qvr", Doc("110128a\x03\r\n"));
  WriteBytes("two.qvr", Doc("110128b\x03\r\n"));
  WriteBytes("in.lst", "one.qvr\r\ntwo.qvr\r\n");
  const std::vector<uint16_t> start = PaintStartScreen();
  g_shots.clear();
  QvcontStatusProbe = Shoot;
  Outcome r = Cont({"in.lst", "toc.qvr", "f", ""}, false);
  QvcontStatusProbe = nullptr;
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(g_shots.size(), 3u);  // the empty line and one line a name
  const plat::ScreenFrame& f = g_shots.back();
  // Frame (19,12)-(60,18) in double lines, border colours 0 on 7.
  EXPECT_EQ(plat::CellChar(f.Cell(19, 12)), 0xC9);
  EXPECT_EQ(plat::CellChar(f.Cell(60, 12)), 0xBB);
  EXPECT_EQ(plat::CellChar(f.Cell(19, 18)), 0xC8);
  EXPECT_EQ(plat::CellChar(f.Cell(60, 18)), 0xBC);
  EXPECT_EQ(plat::CellChar(f.Cell(40, 18)), 0xCD);
  EXPECT_EQ(plat::CellChar(f.Cell(19, 15)), 0xBA);
  EXPECT_EQ(plat::CellChar(f.Cell(60, 15)), 0xBA);
  EXPECT_EQ(plat::CellAttr(f.Cell(19, 12)), 0x70);
  // The title between its border pieces from column 28.
  EXPECT_EQ(f.Row(12).substr(27, 21), "\xB5 TABLE OF CONTENTS \xC6");
  // The empty line, then the names as read; text colours 7 on 0.
  EXPECT_EQ(TextArea(f), (std::vector<std::string>{"", "one.qvr", "two.qvr", "", ""}));
  EXPECT_EQ(plat::CellAttr(f.Cell(20, 14)), 0x07);
  EXPECT_EQ(TextArea(g_shots[1])[1], "one.qvr");
  // The screen found at start is back.
  EXPECT_EQ(plat::CurrentFrame().cells, start);
}

TEST(QvcontScreen, ScreenBackAfterAFailure) {
  TempDir tmp;
  WriteBytes("one.qvr", Doc("110128a\x03\r\n"));
  WriteBytes("in.lst", "one.qvr\r\nmissing.qvr\r\n");
  const std::vector<uint16_t> start = PaintStartScreen();
  g_shots.clear();
  QvcontStatusProbe = Shoot;
  Outcome r = Cont({"in.lst", "toc.qvr", "f", ""}, false);
  QvcontStatusProbe = nullptr;
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("missing.qvr"), std::string::npos) << r.err;
  ASSERT_FALSE(g_shots.empty());
  EXPECT_EQ(TextArea(g_shots.back())[2], "missing.qvr");
  EXPECT_EQ(plat::CurrentFrame().cells, start);
}

TEST(QvcontRun, ListAndOutputFailures) {
  TempDir tmp;
  {
    Outcome r = Cont({"nolist.lst", "toc.qvr", "f", ""});
    EXPECT_EQ(r.code, 2) << r.err;
    // The work file was made before the list was opened; it goes, and
    // nothing comes under the output name.
    EXPECT_FALSE(fs::exists("toc.qvr"));
    EXPECT_FALSE(fs::exists("toc.$$$"));
  }
  {
    WriteBytes("in.lst", "one.qvr\r\n");
    Outcome r = Cont({"in.lst", "toc.qvr", "f", "nodir/"});
    EXPECT_EQ(r.code, 3) << r.err;  // the directory part is missing
  }
  {
    Outcome r = Cont({"in.lst"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
  }
}

// Every file operation of a run that fails in turn (a write cut short by a
// full disk, a creation refused, the final rename refused): the run ends with
// the DOS error, the work file goes, and the output name holds the earlier
// contents document or nothing, never a partial one.
TEST(QvcontRun, EveryFailedFileOperationKeepsTheEarlierContents) {
  struct Case {
    plat::FileOp op;
    int error;
    bool earlierMayGo;  // the rename comes after the earlier document was erased
  } cases[] = {
      {plat::FileOp::Write, 101, false},
      {plat::FileOp::Create, 5, false},
      {plat::FileOp::Rename, 5, true},
  };
  const std::string earlier = "yesterday's contents\r\n";
  for (const Case& c : cases) {
    int failed = 0;
    for (int n = 1; n < 100; ++n) {
      TempDir tmp;
      WriteBytes("one.qvr", Doc(std::string("010128\0\x04\r\n110128a\x03\r\n", 20)));
      WriteBytes("in.lst", "one.qvr\r\n");
      WriteBytes("toc.qvr", earlier);
      plat::ClearFileFaults();
      plat::FailNthCall(c.op, n, c.error);
      Outcome r = Cont({"in.lst", "toc.qvr", "f", ""});
      plat::ClearFileFaults();
      if (r.code == 0) break;
      ++failed;
      EXPECT_EQ(r.code, c.error) << "call " << n << ": " << r.err;
      const bool kept = ReadBytes("toc.qvr") == earlier;
      EXPECT_TRUE(kept || (c.earlierMayGo && !fs::exists("toc.qvr"))) << "call " << n;
      EXPECT_FALSE(fs::exists("toc.$$$")) << "call " << n;
    }
    EXPECT_GT(failed, 0);
  }
}

// A stop signal while the documents are read: the run ends with 128 + the
// signal, the half-made contents document goes and the earlier one stays.
TEST(QvcontRun, StopSignalLeavesTheEarlierContents) {
  TempDir tmp;
  WriteBytes("one.qvr", Doc(std::string("010128\0\x04\r\n110128a\x03\r\n", 20)));
  WriteBytes("two.qvr", Doc(std::string("010128\0\x04\r\n110128b\x03\r\n", 20)));
  WriteBytes("in.lst", "one.qvr\r\ntwo.qvr\r\n");
  WriteBytes("toc.qvr", "yesterday's contents\r\n");
  static int shown = 0;
  shown = 0;
  QvcontStatusProbe = [] {
    if (++shown == 3) plat::SetStopRequested(true);  // the second document's name
  };
  Outcome r = Cont({"in.lst", "toc.qvr", "f", ""});
  QvcontStatusProbe = nullptr;
  plat::SetStopRequested(false);
  EXPECT_EQ(r.code, 128 + 2) << r.err;
  EXPECT_EQ(ReadBytes("toc.qvr"), "yesterday's contents\r\n");
  EXPECT_FALSE(fs::exists("toc.$$$"));
}

// The module state starts over with every run: a second run in the same
// process makes the same document.
TEST(QvcontRun, RunsAgainFromACleanState) {
  TempDir tmp;
  WriteBytes("one.qvr", Doc(std::string("010128\0\x04\r\n110128a\x03\r\n", 20)));
  WriteBytes("in.lst", "one.qvr\r\n");
  ASSERT_EQ(Cont({"in.lst", "a.qvr", "f", ""}).code, 0);
  ASSERT_EQ(Cont({"in.lst", "b.qvr", "f", ""}).code, 0);
  std::string a = ReadBytes("a.qvr"), b = ReadBytes("b.qvr");
  ASSERT_GT(a.size(), 640u);
  EXPECT_EQ(a.substr(16), b.substr(16));
  EXPECT_EQ(a.substr(640), "110128a\x02" + std::string(36, '.') + "1\x03\r\n\r\n");
}

}  // namespace
