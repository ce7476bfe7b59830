// DOS file layer: names and drives, error numbers, binary files, share modes,
// rename, FIFOs, symlinks, find first/next, free space, fault hooks.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "files_test_util.h"

using namespace plat;
using filestest::HostExists;
using filestest::ReadBytes;
using filestest::ScratchDir;
using filestest::WriteBytes;
namespace fs = std::filesystem;

namespace {

// Drive F is <scratch>/froot, with Docs/Chap1.qvr, Docs/Sub/, top.txt, a
// symlink inside the drive (link -> Docs) and one that leaves it (Docs/out).
class DriveTest : public ::testing::Test {
 protected:
  // The order matters: directories come before the files in them, and the change of directory
  // comes last, so that names without a drive start in \Docs of drive F. Drive C is the whole host
  // tree, so each path on F also lies on C.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fs::create_directories(dir / "froot/Docs/Sub");
    fs::create_directories(dir / "outside");
    WriteBytes(dir / "froot/Docs/Chap1.qvr", "chapter");
    WriteBytes(dir / "froot/top.txt", "top");
    WriteBytes(dir / "outside/secret.txt", "secret");
    fs::create_directory_symlink("Docs", dir / "froot/link");
    fs::create_directory_symlink(dir / "outside", dir / "froot/Docs/out");
    // A relative target counts from the directory that holds the link: two levels up from
    // froot/Docs is the scratch directory, so this leaves the drive just as the absolute link
    // does.
    fs::create_directory_symlink("../../outside", dir / "froot/Docs/rel");
    ASSERT_TRUE(SetDriveMap("C=/;F=" + (dir / "froot")));
    ASSERT_EQ(0, ::chdir((dir / "froot/Docs").c_str()));
  }
  // The test framework builds a new fixture for each test, so what one test truncates or creates
  // in here is not seen by the next.
  ScratchDir dir;
};

// The working directory froot/Docs lies under both C=/ and F, and the longer root wins. Directory
// names are matched in either case but reported as they are spelled on disk, so "docs\sub" reads
// back as \Docs\Sub. A missing directory and a file in its place both give 3, an unmapped drive
// 15. Once the working directory is above froot, only C still fits.
TEST_F(DriveTest, CurrentDriveIsTheLongestMappedPrefix) {
  EXPECT_EQ('F', CurrentDrive());
  EXPECT_EQ("\\Docs", CurrentDir());
  EXPECT_EQ(0, ChangeDir("..\\docs\\sub"));
  EXPECT_EQ("\\Docs\\Sub", CurrentDir());
  EXPECT_EQ(0, ChangeDir("F:\\..\\.."));  // stops at the root
  EXPECT_EQ("\\", CurrentDir());
  EXPECT_EQ(3, ChangeDir("TOP.TXT"));
  EXPECT_EQ(3, ChangeDir("NODIR"));
  EXPECT_EQ(15, ChangeDir("G:\\"));
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  EXPECT_EQ('C', CurrentDrive());
}

TEST_F(DriveTest, DosNamesToHostPaths) {
  struct Case {
    const char* dos;
    bool forCreate;
    int err;
    const char* host;  // below the scratch dir
  };
  // `forCreate` forgives a missing last name and nothing else: MISSING.TXT gives 2 when it must
  // exist, while New.Txt resolves for a create, but a missing directory gives 3 either way.
  // Wildcards and control characters also give 3, and a path that leaves the drive through a
  // symlink gives 5.
  const Case cases[] = {
      {"F:\\DOCS\\CHAP1.QVR", false, 0, "froot/Docs/Chap1.qvr"},  // every component in another case
      {"f:/docs/chap1.qvr", false, 0, "froot/Docs/Chap1.qvr"},    // '/' and a small drive letter
      {"CHAP1.QVR", false, 0, "froot/Docs/Chap1.qvr"},            // relative to the cwd
      {"CHAP1.QVR.", false, 0, "froot/Docs/Chap1.qvr"},           // "NAME." has no extension
      {"..\\TOP.TXT", false, 0, "froot/top.txt"},
      {"F:\\..\\..\\TOP.TXT", false, 0, "froot/top.txt"},        // ".." stops at the root
      {"F:..\\..\\..\\..\\top.txt", false, 0, "froot/top.txt"},  // drive-relative form
      {"\\TOP.TXT", false, 0, "froot/top.txt"},                  // root of the current drive
      {"F:\\DOCS\\.\\SUB\\..\\CHAP1.QVR", false, 0, "froot/Docs/Chap1.qvr"},
      {"F:\\LINK\\CHAP1.QVR", false, 0, "froot/link/Chap1.qvr"},  // a symlink inside the drive
      {"F:\\", false, 0, "froot"},
      {"F:\\DOCS\\chap1.QVR", true, 0, "froot/Docs/Chap1.qvr"},  // create meets the case-variant
      {"F:\\DOCS\\New.Txt", true, 0, "froot/Docs/New.Txt"},      // a new name as written
      {"F:\\DOCS\\MISSING.TXT", false, 2, nullptr},
      {"F:\\NODIR\\X.TXT", false, 3, nullptr},
      {"F:\\NODIR\\X.TXT", true, 3, nullptr},
      {"F:\\TOP.TXT\\X", false, 3, nullptr},  // a file used as a directory
      {"G:\\X.TXT", false, 15, nullptr},      // drive not mapped
      {"1:\\X.TXT", false, 15, nullptr},      // no drive letter at all
      {"F:\\DOCS\\A*.TXT", false, 3, nullptr},
      {"F:\\DOCS\\A?.TXT", true, 3, nullptr},
      {"F:\\DOCS\\A\x01.TXT", true, 3, nullptr},
      {"", false, 3, nullptr},
      {"F:\\DOCS\\OUT\\SECRET.TXT", false, 5, nullptr},  // absolute symlink leaving the drive
      {"F:\\DOCS\\REL\\SECRET.TXT", false, 5, nullptr},  // relative symlink leaving it
  };
  for (const Case& c : cases) {
    std::string host;
    int r = ResolveDosPath(c.dos, c.forCreate, host);
    EXPECT_EQ(c.err, r) << c.dos;
    // The host path is compared only after a success on both sides; a row that expects an error
    // has a null `host`.
    if (c.err == 0 && r == 0) {
      EXPECT_EQ(dir / c.host, host) << c.dos;
    }
  }
}

// The refusal must come before the host file is touched, so besides the error numbers the test
// looks outside the drive: no NEW.TXT was made there and secret.txt kept its bytes.
TEST_F(DriveTest, OpenAndCreateNeverLeaveTheRoot) {
  File f;
  EXPECT_EQ(5, FileOpen(f, "F:\\DOCS\\OUT\\SECRET.TXT", Access::Read));
  EXPECT_EQ(5, FileCreate(f, "F:\\DOCS\\REL\\NEW.TXT"));
  EXPECT_FALSE(HostExists(dir / "outside/NEW.TXT"));
  EXPECT_EQ("secret", ReadBytes(dir / "outside/secret.txt"));
}

// The create must find Chap1.qvr under its other spelling and empty it. Without the truncation the
// file would read "newpter", and without the case match there would be two files.
TEST_F(DriveTest, CreateOfACaseVariantTruncatesIt) {
  File f;
  ASSERT_EQ(0, FileCreate(f, "chap1.QVR"));
  ASSERT_EQ(0, FileWrite(f, "new", 3));
  ASSERT_EQ(0, FileClose(f));
  EXPECT_EQ("new", ReadBytes(dir / "froot/Docs/Chap1.qvr"));
  EXPECT_FALSE(HostExists(dir / "froot/Docs/chap1.QVR"));
}

TEST(DriveMap, Settings) {
  ScratchDir dir;
  // The setting is tidied as it is taken: the drive letter becomes a capital, the blank after ';'
  // goes, and so does the slash at the end of a root, except for "/" itself.
  EXPECT_TRUE(SetDriveMap("c=/; F=" + dir.path() + "/"));
  EXPECT_EQ("C=/;F=" + dir.path(), DriveMapText());
  const char* bad[] = {"", "C", "C:/", "C=relative", "1=/", "C=/;C=/tmp", ";;;", "C:/dir"};
  // A setting is taken whole or not at all: after each refusal the map must still be the good one
  // from above, even where the first entry was fine, as in "C=/;C=/tmp".
  for (const char* b : bad) {
    EXPECT_FALSE(SetDriveMap(b)) << b;
    EXPECT_EQ("C=/;F=" + dir.path(), DriveMapText()) << b;
  }
  // The cwd on no mapped drive: names without a drive are refused.
  ASSERT_TRUE(SetDriveMap("F=" + dir.path() + "/none"));
  std::string host;
  // 0 means that no mapped drive holds the working directory; a name without a drive then fails
  // with 15, the same number as for an unmapped drive.
  EXPECT_EQ(0, CurrentDrive());
  EXPECT_EQ(15, ResolveDosPath("X.TXT", true, host));
}

// Several host errors share one DOS number, so the mapping cannot be turned back: a full disk and
// a full quota are both 101, and a read-only file system counts as access denied, 5.
TEST(DosErrors, FromErrno) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},
      {EROFS, 5},  {EISDIR, 5},  {EBADF, 6},  {ENOSPC, 101}, {EDQUOT, 101}, {EEXIST, 80},
  };
  for (auto [err, dos] : cases) EXPECT_EQ(dos, DosErrorFromErrno(err)) << err;
}

TEST(BinaryFiles, ReadWriteSeekAndTheZeroByteCut) {
  ScratchDir dir;
  File f;
  ASSERT_EQ(0, FileCreate(f, "DATA.BIN"));
  ASSERT_EQ(0, FileWrite(f, "0123456789", 10));
  ASSERT_EQ(0, FileSeek(f, 4));
  ASSERT_EQ(0, FileWrite(f, "", 0));  // cuts the file at 4
  int64_t size = 0;
  ASSERT_EQ(0, FileSize(f, &size));
  EXPECT_EQ(4, size);
  // Reading 16 bytes from position 1 of the 4 left gives "123": a short count with result 0. The
  // next read starts at the end and gives 0 bytes, again with result 0, so callers must look at
  // the count to see the end.
  ASSERT_EQ(0, FileSeek(f, 1));
  char buf[16];
  std::size_t got = 0;
  ASSERT_EQ(0, FileRead(f, buf, sizeof buf, &got));
  EXPECT_EQ("123", std::string(buf, got));
  ASSERT_EQ(0, FileRead(f, buf, sizeof buf, &got));
  EXPECT_EQ(0u, got);  // end of file is no error
  ASSERT_EQ(0, FileSeekEnd(f, &size));
  EXPECT_EQ(4, size);
  EXPECT_EQ(0, FileCommit(f));
  EXPECT_EQ(0, FileClose(f));
  EXPECT_EQ("0123", ReadBytes(dir / "DATA.BIN"));
  // Once closed, the handle answers both a second close and a read with 103 (file not open).
  EXPECT_EQ(103, FileClose(f));
  EXPECT_EQ(103, FileRead(f, buf, 1, &got));

  File r;
  // The open finds DATA.BIN under the small-letter name, yet Name() gives back the name as the
  // caller wrote it, not as it stands on disk.
  ASSERT_EQ(0, FileOpen(r, "data.bin", Access::Read));
  EXPECT_EQ(5, FileWrite(r, "x", 1));  // read-only handle
  EXPECT_EQ("data.bin", r.Name());
}

// Two opens in one process behave as two DOS machines sharing a server.
TEST(ShareModes, TwoOpenersConflictAsTwoMachinesWould) {
  ScratchDir dir;
  WriteBytes(dir / "DOC.QVR", "doc");
  // `second` is the result expected from the second open; the first is always expected to succeed.
  // 32 is the sharing violation.
  struct Case {
    Access a1;
    Share s1;
    Access a2;
    Share s2;
    int second;
  };
  const Case cases[] = {
      {Access::Read, Share::Compat, Access::Read, Share::Compat, 32},  // compat is exclusive
      {Access::Read, Share::Compat, Access::Read, Share::DenyNone, 32},
      {Access::Read, Share::DenyNone, Access::Read, Share::Compat, 32},
      {Access::ReadWrite, Share::DenyNone, Access::ReadWrite, Share::DenyNone, 0},
      {Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite, 0},  // two readers of a document
      {Access::Read, Share::DenyWrite, Access::Read, Share::DenyNone, 0},
      {Access::Read, Share::DenyWrite, Access::ReadWrite, Share::DenyNone, 32},  // no writer past deny-write
      {Access::Write, Share::DenyNone, Access::Read, Share::DenyWrite, 32},      // nor deny-write past a writer
  };
  for (const Case& c : cases) {
    File a, b;
    ASSERT_EQ(0, FileOpen(a, "DOC.QVR", c.a1, c.s1));
    // The second opener uses another spelling on purpose: the conflict must be found by the file,
    // not by the text of its name.
    EXPECT_EQ(c.second, FileOpen(b, "doc.qvr", c.a2, c.s2)) << static_cast<int>(c.s1) << "/" << static_cast<int>(c.s2);
    EXPECT_EQ(c.second == 0, b.IsOpen());
    // Where the second open was refused, b is not open and its close has nothing to do, so the
    // results are not checked here.
    FileClose(a);
    FileClose(b);
    // Compat shares with nobody, so this open succeeds only if neither a nor b still holds the
    // file. The handle must let go at the end of the loop body, or the next case's first open
    // would fail.
    File again;  // the first close frees the file again
    EXPECT_EQ(0, FileOpen(again, "DOC.QVR", Access::Read, Share::Compat));
  }
}

TEST(ShareModes, TruncateOrEraseOfAHeldFileFailsAndTheFileStays) {
  ScratchDir dir;
  WriteBytes(dir / "HELD.DAT", "keep me");
  File holder;
  ASSERT_EQ(0, FileOpen(holder, "HELD.DAT", Access::ReadWrite, Share::DenyNone));
  File c;
  // DenyNone on both sides would let a plain open through, as the table above shows; a create is
  // refused all the same, because it would empty the file under the holder.
  EXPECT_EQ(32, FileCreate(c, "HELD.DAT", Share::DenyNone));
  EXPECT_EQ(32, FileErase("held.dat"));
  TextFile t;
  EXPECT_EQ(32, TextRewrite(t, "HELD.DAT"));
  // Read after all three attempts: a create that truncated first and checked the share mode second
  // would return 32 too, but leave the file empty.
  EXPECT_EQ("keep me", ReadBytes(dir / "HELD.DAT"));
  ASSERT_EQ(0, FileClose(holder));
  // The same erase now works, which shows that the holder alone was in the way.
  EXPECT_EQ(0, FileErase("held.dat"));
  EXPECT_FALSE(HostExists(dir / "HELD.DAT"));
}

TEST(ShareModes, AnotherProcessIsRefusedToo) {
  ScratchDir dir;
  WriteBytes(dir / "SHARED.DAT", "x");
  File f;
  ASSERT_EQ(0, FileOpen(f, "SHARED.DAT", Access::Read, Share::Compat));
  // The child opens the file through its own handle while the parent keeps f open, so the conflict
  // has to be seen across processes and not just in one process's own tables.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child makes no test assertions, since a failure recorded there would not reach the parent.
  // It folds both results into its exit status and leaves by _exit, which skips the exit handlers
  // and static destructors copied from the parent.
  if (pid == 0) {
    File g;
    int r = FileOpen(g, "SHARED.DAT", Access::Read, Share::DenyWrite);
    int e = FileErase("SHARED.DAT");
    ::_exit(r == 32 && e == 32 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Names, RenameNeverReplaces) {
  ScratchDir dir;
  fs::create_directories(dir / "d2");
  // D lies inside C on the same host disk, where a host rename could work. The rename must still
  // give 17, because the two names are on different DOS drives.
  ASSERT_TRUE(SetDriveMap("C=/;D=" + (dir / "d2")));
  struct Case {
    const char* from;
    const char* to;
    int err;
  };
  // The rows share the files on disk and must run in this order: the failing ones need OLD.TXT to
  // be still there, and the last renames what the row before it made.
  const Case cases[] = {
      {"OLD.TXT", "EXIST.TXT", 5},  // onto an existing name
      {"OLD.TXT", "exist.txt", 5},  // onto its case-variant
      {"NONE.TXT", "X.TXT", 2},    {"OLD.TXT", "NODIR\\X.TXT", 3}, {"OLD.TXT", "D:\\X.TXT", 17},  // another drive
      {"OLD.TXT", "NEW.TXT", 0},   {"new.txt", "New.Txt", 0},  // only the case changes
  };
  WriteBytes(dir / "OLD.TXT", "old");
  WriteBytes(dir / "Exist.Txt", "exist");
  // The last row meets a name that differs from its own only in case. That is the file itself and
  // not another one in the way, so it must not fail with 5 as exist.txt does.
  for (const Case& c : cases) EXPECT_EQ(c.err, FileRename(c.from, c.to)) << c.from << " -> " << c.to;
  EXPECT_EQ("exist", ReadBytes(dir / "Exist.Txt"));
  EXPECT_EQ("old", ReadBytes(dir / "New.Txt"));
  // The host file system tells case apart, so this shows that NEW.TXT really became New.Txt and
  // was not left as it was with result 0.
  EXPECT_FALSE(HostExists(dir / "NEW.TXT"));
  EXPECT_FALSE(HostExists(dir / "OLD.TXT"));
}

// The attributes are built from the host's mode and type: no write permission gives the read-only
// bit, and a directory has the directory bit without the archive bit. FileExists is narrower than
// FileGetAttr, which succeeds for SUB while FileExists says no.
TEST(Names, AttributesAndExistence) {
  ScratchDir dir;
  WriteBytes(dir / "RO.TXT", "r");
  ::chmod((dir / "RO.TXT").c_str(), 0444);
  fs::create_directory(dir / "SUB");
  int attr = 0;
  ASSERT_EQ(0, FileGetAttr("ro.txt", &attr));
  EXPECT_EQ(kAttrReadOnly | kAttrArchive, attr);
  ASSERT_EQ(0, FileGetAttr("sub", &attr));
  EXPECT_EQ(kAttrDirectory, attr);
  EXPECT_EQ(2, FileGetAttr("none.txt", &attr));
  EXPECT_TRUE(FileExists("RO.TXT"));
  EXPECT_FALSE(FileExists("SUB"));
  EXPECT_EQ(5, FileErase("RO.TXT"));  // a read-only file is not erased
  EXPECT_EQ(5, FileErase("SUB"));
  EXPECT_TRUE(HostExists(dir / "RO.TXT"));
}

// On the host, a plain open of a FIFO waits until someone opens its other end. Nobody does here,
// so a layer that opened first and looked at the type later would hang this test instead of
// failing it.
TEST(SpecialFiles, AFifoIsRefusedAndNeverHangs) {
  ScratchDir dir;
  ASSERT_EQ(0, ::mkfifo((dir / "PIPE").c_str(), 0600));
  File f;
  EXPECT_EQ(5, FileOpen(f, "PIPE", Access::Read));
  EXPECT_EQ(5, FileOpen(f, "pipe", Access::Write));
  EXPECT_EQ(5, FileCreate(f, "PIPE"));
  TextFile t;
  EXPECT_EQ(5, TextReset(t, "PIPE"));
  EXPECT_FALSE(FileExists("PIPE"));
  EXPECT_EQ(5, FileOpen(f, ".", Access::Read));  // nor a directory
}

TEST(SpecialFiles, AFixedNameIsNotCreatedThroughASymlink) {
  ScratchDir dir;
  WriteBytes(dir / "target.txt", "precious");
  fs::create_symlink("target.txt", dir / "WORK.TMP");
  // The target does not exist, so a create that followed the link would make made.txt; checking
  // only for existing targets would miss this case.
  fs::create_symlink("made.txt", dir / "DANGLE.TMP");
  File f;
  // The last argument asks for a name that must not be a symlink. The two creates and the text
  // rewrite below are refused with 5, and neither target may be emptied or made.
  EXPECT_EQ(5, FileCreate(f, "WORK.TMP", Share::Compat, true));
  EXPECT_EQ(5, FileCreate(f, "dangle.tmp", Share::Compat, true));
  TextFile t;
  EXPECT_EQ(5, TextRewrite(t, "WORK.TMP", true));
  EXPECT_EQ("precious", ReadBytes(dir / "target.txt"));
  EXPECT_FALSE(HostExists(dir / "made.txt"));
  // A name the user gave may be a symlink: that one is followed.
  ASSERT_EQ(0, FileCreate(f, "WORK.TMP"));
  FileClose(f);
  EXPECT_EQ("", ReadBytes(dir / "target.txt"));
}

TEST(Find, WildcardsEightThreeNamesInNameOrder) {
  ScratchDir dir;
  // LongName.text, x.y.z, .hidden and "a b.txt" do not fit the 8.3 form and must be missing from
  // the results below, as must the FIFO, although its name fits *.TXT.
  for (const char* n :
       {"Beta.txt", "alpha.TXT", "LongName.text", "x.y.z", "noext", ".hidden", "a b.txt", "c.TXT", "Sub/inner.txt"}) {
    // Makes the parent directory of each file. For most names that is the scratch directory
    // itself, and creating one that exists is no error; only Sub/inner.txt needs a new one.
    fs::create_directories((dir / n).substr(0, (dir / n).rfind('/')));
    WriteBytes(dir / n, "12345");
  }
  ASSERT_EQ(0, ::mkfifo((dir / "fifo.txt").c_str(), 0600));
  struct Case {
    const char* pattern;
    int attr;
    std::vector<std::string> names;
  };
  // Directories show only when the attribute asks for them. The order ignores case, so alpha.TXT
  // comes before Beta.txt, where plain byte order would put the capital first.
  const Case cases[] = {
      {"*.TXT", 0, {"alpha.TXT", "Beta.txt", "c.TXT"}},
      {"*.*", 0, {"alpha.TXT", "Beta.txt", "c.TXT", "noext"}},
      {"*.*", kAttrDirectory, {".", "..", "alpha.TXT", "Beta.txt", "c.TXT", "noext", "Sub"}},
      {"*", 0, {"noext"}},  // "*" leaves the extension blank
      {"?.txt", 0, {"c.TXT"}},
      {"????.txt", 0, {"Beta.txt", "c.TXT"}},  // '?' also matches the padding
      {"B*.*", 0, {"Beta.txt"}},
      {"ALPHA.TXT", 0, {"alpha.TXT"}},
      {"SUB\\*.*", kAttrDirectory, {".", "..", "inner.txt"}},
      {".\\sub\\I*.t?t", 0, {"inner.txt"}},
  };
  for (const Case& c : cases) {
    FindState st;
    FindEntry e;
    std::vector<std::string> got;
    // FindFirst gives the first match itself and FindNext the ones after it, through the same
    // state; any result other than 0 ends the walk.
    for (int r = FindFirst(c.pattern, c.attr, st, e); r == 0; r = FindNext(st, e)) got.push_back(e.name);
    EXPECT_EQ(c.names, got) << c.pattern;
  }
  FindState st;
  FindEntry e;
  // Makes the scratch directory the root of a drive, so that the same listing starts with a file
  // instead of ".".
  ASSERT_TRUE(SetDriveMap("C=/;F=" + dir.path()));
  ASSERT_EQ(0, FindFirst("F:\\*.*", kAttrDirectory, st, e));
  EXPECT_EQ("alpha.TXT", e.name);  // a drive root has no "." and ".."
  ASSERT_EQ(0, FindFirst("beta.*", 0, st, e));
  EXPECT_EQ(5, e.size);
  EXPECT_EQ(kAttrArchive, e.attr);
  // The date is packed as DOS does it, with the years since 1980 from bit 25 up, so 40 stands for
  // 2020.
  EXPECT_GE(e.dosTime >> 25, 40u);  // a year after 2020
  // 18 means no more files, both after the last match and when nothing matched at all. A missing
  // directory is told apart from that by 3.
  EXPECT_EQ(18, FindNext(st, e));
  EXPECT_EQ(18, FindFirst("*.QQQ", 0, st, e));
  EXPECT_EQ(3, FindFirst("NODIR\\*.*", 0, st, e));
}

// The result is held to 0x7FFFFFFF, the largest signed 32-bit number, however large the disk is.
// Drive 0 means the current drive. The override replaces the figure for mapped drives only, so Q
// stays at -1.
TEST(DiskFree, CappedOverriddenAndUnmapped) {
  ScratchDir dir;
  int64_t real = DiskFree('C');
  EXPECT_GE(real, 0);
  EXPECT_LE(real, 0x7FFFFFFF);
  EXPECT_EQ(real, DiskFree(0));
  EXPECT_EQ(-1, DiskFree('Q'));
  SetDiskFreeOverride(12345);
  EXPECT_EQ(12345, DiskFree('c'));
  EXPECT_EQ(-1, DiskFree('Q'));
  SetDiskFreeOverride(-2);
  // Compares only whether there is room at all, because other programs may change the free space
  // between the two calls.
  EXPECT_EQ(real > 0, DiskFree('C') > 0);
}

TEST(FaultHooks, NthCallFailsOrWritesShort) {
  ScratchDir dir;
  // The call counts, the armed faults and the log belong to the file layer and not to a handle, so
  // what earlier tests left must go before calls are numbered from 1.
  ClearFileFaults();
  ClearFileLog();
  File f;
  ASSERT_EQ(0, FileCreate(f, "F.DAT"));
  FailNthCall(FileOp::Write, 2, 101);
  // The fourth argument is the number of bytes held back: of the 4 bytes in "cccc" one is written
  // and 3 are not, and the call still reports 101.
  FailNthCall(FileOp::Write, 3, 101, 3);
  EXPECT_EQ(0, FileWrite(f, "aaaa", 4));
  EXPECT_EQ(101, FileWrite(f, "bbbb", 4));  // the 2nd write fails, nothing written
  EXPECT_EQ(101, FileWrite(f, "cccc", 4));  // the 3rd writes all but 3 bytes
  EXPECT_EQ(0, FileWrite(f, "dd", 2));
  // Failed calls count too, so all four writes are in the number. The pointer moves only by what
  // was written, which gives "aaaa", nothing, "c" and "dd": "aaaacdd".
  EXPECT_EQ(4, FileCallCount(FileOp::Write));
  FileClose(f);
  EXPECT_EQ("aaaacdd", ReadBytes(dir / "F.DAT"));

  // A fault fires once: the same open fails with 4, leaves the handle closed, and succeeds when
  // repeated. The erase below behaves the same way.
  FailNthCall(FileOp::Open, 1, 4);
  EXPECT_EQ(4, FileOpen(f, "F.DAT", Access::Read));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(0, FileOpen(f, "F.DAT", Access::Read));
  FileClose(f);
  FailNthCall(FileOp::Erase, 1, 5);
  EXPECT_EQ(5, FileErase("F.DAT"));
  EXPECT_EQ(0, FileErase("F.DAT"));
  // Armed but cleared before any rename is made, so the count stays at 0.
  FailNthCall(FileOp::Rename, 1, 5);
  ClearFileFaults();
  EXPECT_EQ(0, FileCallCount(FileOp::Rename));

  // The log holds successful opens and creates: the create and the one open that worked, not the
  // open that failed. Clearing the faults just above did not empty it.
  ASSERT_EQ(2u, FileLog().size());
  EXPECT_TRUE(FileLog()[0].created);
  EXPECT_FALSE(FileLog()[1].created);
  EXPECT_EQ(dir / "F.DAT", FileLog()[1].hostPath);
  ClearFileLog();
}

}  // namespace
