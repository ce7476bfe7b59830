// Name resolution as on a kernel without openat2: the component walk finds
// names without regard to case and follows no symlink below a drive root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../../platform/src/files_internal.h"
#include "files_test_util.h"
#include "platform/files.h"

using namespace plat;
using filestest::ReadBytes;
using filestest::ScratchDir;
using filestest::WriteBytes;
namespace fs = std::filesystem;

namespace {

// Turns the walk on for one scope. The destructor turns it off even when an ASSERT leaves the test
// early; it does not restore an earlier setting.
struct WalkOn {
  WalkOn() { internal::UseComponentWalk(true); }
  ~WalkOn() { internal::UseComponentWalk(false); }
};

TEST(ComponentWalk, CaseFreeNamesAndNoSymlinks) {
  ScratchDir dir;
  WalkOn walk;
  fs::create_directories(dir / "root/Docs");
  fs::create_directories(dir / "outside");
  WriteBytes(dir / "root/Docs/Chap1.qvr", "chapter");
  WriteBytes(dir / "outside/secret.txt", "secret");
  fs::create_directory_symlink(dir / "outside", dir / "root/out");
  // This link's target stays under the drive root, so its refusal shows that links are refused as
  // such, not only those leading outside.
  fs::create_symlink("Docs/Chap1.qvr", dir / "root/alias.qvr");
  ASSERT_TRUE(SetDriveMap("C=/;F=" + (dir / "root")));
  struct Case {
    const char* dos;
    Access access;
    int err;
  };
  // In the second name the first .. returns to the root and the next one stays there, so Docs is
  // still found. A missing last name gives 2, a missing directory 3, a symlink 5.
  const Case cases[] = {
      {"F:\\DOCS\\CHAP1.QVR", Access::Read, 0}, {"F:\\docs\\..\\..\\Docs\\chap1.qvr", Access::ReadWrite, 0},
      {"F:\\OUT\\SECRET.TXT", Access::Read, 5},  // a symlinked directory
      {"F:\\ALIAS.QVR", Access::Read, 5},        // a symlinked file
      {"F:\\DOCS\\NONE.QVR", Access::Read, 2},  {"F:\\NONE\\X.QVR", Access::Read, 3},
  };
  for (const Case& c : cases) {
    File f;
    EXPECT_EQ(c.err, FileOpen(f, c.dos, c.access)) << c.dos;
  }
  File f;
  ASSERT_EQ(0, FileCreate(f, "F:\\docs\\NEW.TXT"));
  ASSERT_EQ(0, FileWrite(f, "n", 1));
  FileClose(f);
  EXPECT_EQ("n", ReadBytes(dir / "root/Docs/NEW.TXT"));
  EXPECT_EQ(5, FileCreate(f, "F:\\OUT\\NEW.TXT"));
  // The error alone would not show that nothing was created behind the link, so the host directory
  // is checked too.
  EXPECT_FALSE(filestest::HostExists(dir / "outside/NEW.TXT"));
}

}  // namespace
