// Qvfile-p's directories: the full-path test of the argument with the DOS
// rules for "." and "..", the slots of "5params.val" and their rules, and
// the argument cases of a whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qvfilep_test_util.h"

namespace {

using namespace rebuildtest;

// The scratch directory is drive C (the current directory is its root);
// drive E is an empty root; drive A holds an entry.
class QvfilepParams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fs::create_directories(dir / "DOCS");
    fs::create_directories(dir / "EMPTY");
    fs::create_directories(dir / "eroot");
    fs::create_directories(dir / "aroot");
    WriteFile(dir / "aroot/FILE.TXT", "x");
    WriteFile(dir / "DOCS/ONE.QVR", Document({"12/31/91", "", "report"}));
    oldDrives_ = plat::DriveMapText();
    ASSERT_TRUE(plat::SetDriveMap("C=" + dir.path() + ";E=" + (dir / "eroot") + ";A=" + (dir / "aroot")));
    plat::SetDelayScale(0);
    plat::SetNetWareDir("");
    plat::SetCountryDateFormat(0);
    plat::HeapReset();
    rebuild::RebuildInit();
  }
  void TearDown() override {
    plat::SetDriveMap(oldDrives_);
    plat::ResetCountryDateFormat();
  }
  ScratchDir dir;
  std::string oldDrives_;
};

TEST_F(QvfilepParams, FullPathNeedsDriveColonBackslashAndAnEntry) {
  struct {
    const char* dir;
    bool hasFiles, fullPath;
  } cases[] = {
      {"C:\\", true, true},                                       // a root with entries
      {"E:\\", false, false},                                     // an empty root finds nothing
      {"C:\\EMPTY\\", true, true},                                // below a root "." and ".." are entries
      {"C:\\DOCS\\", true, true},  {"C:\\NOPE\\", false, false},  // no such directory
      {"C:DOCS\\", true, false},                                  // no "\" after the colon
      {"DOCS\\", true, false},                                    // no drive
      {"Z:\\", false, false},                                     // a drive that is not mapped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rebuild::DirectoryHasFiles(PStr(c.dir)), c.hasFiles) << c.dir;
    EXPECT_EQ(rebuild::IsFullPath(PStr(c.dir)), c.fullPath) << c.dir;
  }
}

TEST_F(QvfilepParams, SlotsAreReadAtTheirOffsetsAndTheRulesDropTheBadOnes) {
  std::string b = Params(
      {"C:\\DOCS", " ", "", "A:\\", "b:\\x", "c:\\docs\\", "C:\\", "c:\\empty", "C:\\NOPE", std::string(67, 'X')});
  b[266 + 68 * 3] = '\0';  // slot 3 begins with a zero byte
  // Bytes after the end mark are not the slot's.
  b.replace(266 + 68 * 7 + 3, 2, " Z");
  WriteFile(dir / "5params.val", b);
  ASSERT_EQ(rebuild::ReadSlots(PStr("C:\\")), 0);
  rebuild::ApplySlotRules();
  const char* want[10] = {
      "C:\\DOCS\\",   // "\" appended
      "",             // begins with a blank: " \" holds no entry
      "",             // begins with a zero byte
      "",             // drive A, dropped although its root holds an entry
      "",             // drive B
      "",             // the same directory as slot 1 in other case
      "C:\\",         // the root
      "C:\\EMPTY\\",  // an empty directory still holds "." and ".."
      "",             // no such directory
      "",             // more than 66 characters before the end mark
  };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rebuild::RB().DriveList[i].Str(), want[i]) << "slot " << i + 1;
}

TEST_F(QvfilepParams, AFileThatEndsInsideASlotOrIsMissingEndsWithItsDosError) {
  struct {
    std::size_t size;  // 0: no file
    int code;
  } cases[] = {
      {0, 2},                    // file not found
      {300, 100},                // ends before slot 1
      {334 + 4, 100},            // ends inside slot 1 ("C:\D")
      {266 + 68 * 10 + 7, 100},  // slot 10's characters run to the end
      {266 + 68 * 10 + 8, 0},    // slot 10's end mark is the last byte
  };
  for (const auto& c : cases) {
    fs::remove(dir / "5params.val");
    if (c.size) {
      std::array<std::string, 10> slots;
      slots.fill("C:\\DOCS");
      WriteFile(dir / "5params.val", Params(slots, c.size));
    }
    RunResult r = RunProg(rebuild::RebuildMain, {});
    EXPECT_EQ(r.code, c.code) << c.size;
    if (c.code != 0) {
      char want[32];
      std::snprintf(want, sizeof want, "Runtime error %03d", c.code);
      EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("5params.val"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(QvfilepParams, TheListIsReadFromTheRootAndShown) {
  // No slot survives, so the list stays on the screen.
  WriteFile(dir / "5params.val", Params({"A:\\", "C:\\NOPE"}));
  RunResult r = RunProg(rebuild::RebuildMain, {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(HasRow(r.screen, "Current directory is: C:\\"));
  EXPECT_TRUE(HasRow(r.screen, "QV drives are:"));
  EXPECT_EQ(rebuild::RB().PlainLines,
            (std::vector<std::string>{"Qvfile-p 2.13 ... ", "", "Current directory is: C:\\", "QV drives are:", ""}));
}

TEST_F(QvfilepParams, TheListOfASubdirectoryNamesItsDirectories) {
  fs::create_directories(dir / "DOCS/SUB");
  ASSERT_EQ(plat::ChangeDir("C:\\DOCS\\SUB"), 0);
  WriteFile(dir / "DOCS/SUB/5params.val", Params({"c:\\docs", "C:\\DOCS\\"}));
  RunResult r = RunProg(rebuild::RebuildMain, {});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto& lines = rebuild::RB().PlainLines;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "Current directory is: C:\\DOCS\\SUB\\");
  EXPECT_EQ(lines[3], "QV drives are:");
  EXPECT_EQ(lines[4], "C:\\DOCS\\");
  EXPECT_EQ(lines[5], "");
  EXPECT_TRUE(fs::exists(dir / "DOCS/$VFiler.DAT"));
}

TEST_F(QvfilepParams, ArgumentCases) {
  const std::string syntax = " is not a full path name.  Syntax:  X:\\dir1\\dir2";
  struct {
    std::string arg;
    std::string message;  // empty: rebuilt
    std::string rebuilt;  // the directory shown
  } cases[] = {
      {"c:\\docs", "", "C:\\DOCS\\"},  // "\" appended, upper-cased
      {"C:\\DOCS\\", "", "C:\\DOCS\\"},
      {"C:", "", "C:\\"},  // the root of C, which holds entries
      {"C:\\EMPTY", "", "C:\\EMPTY\\"},
      {"DOCS", "DOCS\\" + syntax, ""},
      {"C:DOCS", "C:DOCS\\" + syntax, ""},
      {"E:\\", "E:\\" + syntax, ""},  // a root without entries
      {"C:\\NOPE", "C:\\NOPE\\" + syntax, ""},
      {"C:\\" + std::string(65, 'D'), "C:\\" + std::string(65, 'D') + "\\" + syntax, ""},  // 69 characters
  };
  for (const auto& c : cases) {
    RunResult r = RunProg(rebuild::RebuildMain, {c.arg});
    EXPECT_EQ(r.code, 0) << c.arg << r.err;
    const auto& lines = rebuild::RB().PlainLines;
    ASSERT_GE(lines.size(), 3u) << c.arg;
    EXPECT_EQ(lines[0], "Qvfile-p 2.13 ... ");
    EXPECT_EQ(lines[1], "");
    if (!c.message.empty()) {
      EXPECT_EQ(lines[2], c.message) << c.arg;
      if (c.message.size() <= 80) {
        EXPECT_TRUE(HasRow(r.screen, c.message)) << c.arg;
      }
    } else {
      // The English database comes last; each database starts a screen.
      EXPECT_TRUE(HasRow(r.screen, "Directory: " + c.rebuilt)) << c.arg;
      EXPECT_TRUE(HasRow(r.screen, "Language: English")) << c.arg;
      EXPECT_EQ(lines[2], "Directory: " + c.rebuilt) << c.arg;
      EXPECT_EQ(lines[3], "Language: Hebrew") << c.arg;
    }
  }
}

}  // namespace
