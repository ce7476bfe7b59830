// Qvfile-p rebuilding databases: the fixture directory's databases hold
// exactly its documents' entries (through retrieves and the checker), the
// screen and its plain lines, a rebuild after documents went away, many
// documents, Esc, and a database another program holds open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "isamcheck_core.h"
#include "qvfilep_test_util.h"

namespace {

using namespace rebuildtest;
using Names = std::vector<std::string>;

std::string FixtureDocs() { return qvtest::SourcePath("tests/fixtures/rebuild/docs").string(); }

// Criteria as the service hands them over: dates already date keys, the
// whole range when none is given.
filing::FilerRequest Criteria() {
  filing::FilerRequest r;
  r.FromDate = "19800101";
  r.ToDate = "20491231";
  return r;
}

std::string Check(const std::string& block) {
  std::string report;
  isamcheck::Outcome o = isamcheck::CheckFileBlock(block, report);
  return (o == isamcheck::kSound ? "" : "NOT SOUND\n") + report;
}

// Drive C is the scratch directory; the documents lie in C:\DOCS.
class QvfilepRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fs::copy(FixtureDocs(), dir / "DOCS", fs::copy_options::recursive);
    oldDrives_ = plat::DriveMapText();
    ASSERT_TRUE(plat::SetDriveMap("C=" + dir.path()));
    plat::SetDelayScale(0);
    plat::SetNetWareDir("");
    plat::SetCountryDateFormat(0);
    plat::HeapReset();
    plat::ClearFileFaults();
  }
  void TearDown() override {
    plat::SetDriveMap(oldDrives_);
    plat::ResetCountryDateFormat();
  }
  Names All(unsigned char letter) { return Retrieve(dir.path(), "C:\\DOCS\\", letter, Criteria()); }
  ScratchDir dir;
  std::string oldDrives_;
};

TEST_F(QvfilepRebuild, TheDatabasesHoldExactlyTheDocumentsEntries) {
  WriteFile(dir / "DOCS/$VFiler.DAT", "left over");  // an old file of the database goes
  RunResult r = RunProg(rebuild::RebuildMain, {"C:\\DOCS"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(All('V'), (Names{"ALPHA", "BETA", "DELTA", "GAMMA"}));
  EXPECT_EQ(All('H'), (Names{"SHALOM", "TOV"}));

  struct {
    const char* what;
    unsigned char letter;
    void (*set)(filing::FilerRequest&);
    Names want;
  } cases[] = {
      {"summary field 3",
       'V',
       [](filing::FilerRequest& q) {
         q.Sum3Prefix = "REPORT";
         q.SearchFlags = filing::search::kSum3;
       },
       {"ALPHA", "DELTA"}},
      {"summary field 4",
       'V',
       [](filing::FilerRequest& q) {
         q.Sum4Prefix = "JO";
         q.SearchFlags = filing::search::kSum4;
       },
       {"BETA"}},
      {"dates of the nineties",
       'V',
       [](filing::FilerRequest& q) {
         q.FromDate = "19900101";
         q.ToDate = "19991231";
         q.SearchFlags = filing::search::kDates;
       },
       {"ALPHA"}},
      {"words of field 7",
       'V',
       [](filing::FilerRequest& q) {
         q.Sum7Words = "AUDIT";
         q.SearchFlags = filing::search::kSum7;
       },
       {"ALPHA", "BETA"}},
      {"word list over fields 12 and 10",
       'V',
       [](filing::FilerRequest& q) {
         q.WordList = "QUARTERLY CONTRACT";
         q.SearchFlags = filing::search::kWordList;
       },
       {"DELTA", "BETA"}},
      {"Hebrew field 4",
       'H',
       [](filing::FilerRequest& q) {
         q.Sum4Prefix = "\x8b\x84\x8f";
         q.SearchFlags = filing::search::kSum4;
       },
       {"SHALOM", "TOV"}},
      {"Hebrew date stored reversed",
       'H',
       [](filing::FilerRequest& q) {
         q.FromDate = "19911231";
         q.ToDate = "19911231";
         q.SearchFlags = filing::search::kDates;
       },
       {"SHALOM"}},
  };
  for (const auto& c : cases) {
    filing::FilerRequest q = Criteria();
    c.set(q);
    EXPECT_EQ(Retrieve(dir.path(), "C:\\DOCS\\", c.letter, q), c.want) << c.what;
  }

  std::string v = Check("C:\\DOCS\\$VFiler");
  EXPECT_EQ(v.find("NOT SOUND"), std::string::npos) << v;
  EXPECT_NE(v.find("in use 4\n"), std::string::npos) << v;
  EXPECT_NE(v.find("key 7: length 8, unique, entries 4,"), std::string::npos) << v;
  std::string h = Check("C:\\DOCS\\$HFiler");
  EXPECT_EQ(h.find("NOT SOUND"), std::string::npos) << h;
  EXPECT_NE(h.find("in use 2\n"), std::string::npos) << h;

  EXPECT_FALSE(fs::exists(dir / "DOCS/OLD.NDX"));  // older index files go
  EXPECT_TRUE(fs::exists(dir / "DOCS/NOTES.TXT"));
}

TEST_F(QvfilepRebuild, TheScreenAndItsPlainLines) {
  RunResult r = RunProg(rebuild::RebuildMain, {"C:\\DOCS\\"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> rows = Rows(r.screen);
  EXPECT_EQ(rows[0], "Directory: C:\\DOCS\\");
  EXPECT_EQ(rows[1], "Language: English");
  EXPECT_EQ(rows[2], "Erase old index files ... create new indices ... and add files:");
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "   4    GAMMA.QVR");  // the counter line shows the last document
  const std::vector<std::string> want = {
      "Qvfile-p 2.13 ... ",
      "",
      "Directory: C:\\DOCS\\",
      "Language: Hebrew",
      "Erase old index files ... create new indices ... and add files:",
      "   1   SHALOM.QHR",
      "   2      TOV.QHR",
      "Directory: C:\\DOCS\\",
      "Language: English",
      "Erase old index files ... create new indices ... and add files:",
      "   1    ALPHA.QVR",
      "   2     BETA.QVR",
      "   3    delta.qvr",
      "   4    GAMMA.QVR",
  };
  EXPECT_EQ(rebuild::RB().PlainLines, want);
}

TEST_F(QvfilepRebuild, ARebuildForgetsDocumentsThatWentAway) {
  ASSERT_EQ(RunProg(rebuild::RebuildMain, {"C:\\DOCS"}).code, 0);
  ASSERT_EQ(All('V').size(), 4u);
  fs::remove(dir / "DOCS/GAMMA.QVR");
  fs::remove(dir / "DOCS/SHALOM.QHR");
  fs::remove(dir / "DOCS/TOV.QHR");
  RunResult r = RunProg(rebuild::RebuildMain, {"C:\\DOCS"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(All('V'), (Names{"ALPHA", "BETA", "DELTA"}));
  // No Hebrew documents: the Hebrew database is erased and not made again.
  for (const char* ext : {"DAT", "IX", "DIA"})
    EXPECT_FALSE(fs::exists(dir / ("DOCS/$HFiler." + std::string(ext)))) << ext;
  const auto& lines = rebuild::RB().PlainLines;
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "Erase old index files ... ");
}

TEST_F(QvfilepRebuild, ManyDocumentsAreEveryOneFiled) {
  fs::create_directories(dir / "MANY");
  for (int i = 1; i <= 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "DOC%03d.QVR", i);
    WriteFile(dir / ("MANY/" + std::string(name)), Document({"01/02/03", "", "many"}));
  }
  RunResult r = RunProg(rebuild::RebuildMain, {"C:\\MANY"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Rows(r.screen)[4], " 150   DOC150.QVR");
  std::string v = Check("C:\\MANY\\$VFiler");
  EXPECT_EQ(v.find("NOT SOUND"), std::string::npos) << v;
  EXPECT_NE(v.find("key 7: length 8, unique, entries 150,"), std::string::npos) << v;
  EXPECT_NE(v.find("key 4: length 12, duplicates, entries 150,"), std::string::npos) << v;
  // A retrieve lists at most 120 of them.
  Names all = Retrieve(dir.path(), "C:\\MANY\\", 'V', Criteria());
  ASSERT_EQ(all.size(), 120u);
  EXPECT_EQ(all.front(), "DOC001");
  EXPECT_EQ(all.back(), "DOC120");
}

TEST_F(QvfilepRebuild, EscBeforeADatabaseStopsTheRun) {
  ASSERT_EQ(RunProg(rebuild::RebuildMain, {"C:\\DOCS"}).code, 0);
  const std::string before = ReadFile(dir / "DOCS/$VFiler.DAT");
  fs::remove(dir / "DOCS/GAMMA.QVR");
  // Keys before the Esc are read over; those after it stay waiting.
  RunResult r = RunProg(rebuild::RebuildMain, {"C:\\DOCS"}, "ab<ESC>c");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(plat::HeadlessKeysLeft(), 1u);
  EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.DAT"), before);
  EXPECT_EQ(All('V').size(), 4u);  // the old entries stay
  for (const std::string& l : rebuild::RB().PlainLines) EXPECT_EQ(l.find("Directory:"), std::string::npos) << l;

  // Esc stops the list of directories too: the second directory is not rebuilt.
  fs::create_directories(dir / "MORE");
  WriteFile(dir / "MORE/ONE.QVR", Document({"01/02/03"}));
  WriteFile(dir / "5params.val", Params({"C:\\DOCS", "C:\\MORE"}));
  r = RunProg(rebuild::RebuildMain, {}, "<ESC>");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "MORE/$VFiler.DAT"));

  // Other keys do not stop it.
  r = RunProg(rebuild::RebuildMain, {}, "xy<F1>");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(plat::HeadlessKeysLeft(), 0u);
  EXPECT_EQ(All('V'), (Names{"ALPHA", "BETA", "DELTA"}));
  EXPECT_TRUE(fs::exists(dir / "MORE/$VFiler.DAT"));
}

// A database that another program holds open (a filing service) is not
// erased from under it: the rebuild says so and the files stay as they are.
TEST_F(QvfilepRebuild, ADatabaseHeldOpenIsNotErased) {
  ASSERT_EQ(RunProg(rebuild::RebuildMain, {"C:\\DOCS"}).code, 0);
  const std::string before = ReadFile(dir / "DOCS/$VFiler.DAT");
  fs::remove(dir / "DOCS/GAMMA.QVR");
  {
    plat::File holder;
    ASSERT_EQ(plat::FileOpen(holder, "C:\\DOCS\\$VFiler.DAT", plat::Access::ReadWrite, plat::Share::DenyNone), 0);
    RunResult r = RunProg(rebuild::RebuildMain, {"C:\\DOCS"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto& lines = rebuild::RB().PlainLines;
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[7], "Directory: C:\\DOCS\\");
    EXPECT_EQ(lines[8], "Language: English");
    EXPECT_EQ(lines[9], "Erase old index files ... in use, not erased");
    // The single-user database cannot be opened beside its holder either.
    EXPECT_EQ(lines[10], "create new indices ... ");
    for (const char* ext : {"DAT", "IX", "DIA"})
      EXPECT_TRUE(fs::exists(dir / ("DOCS/$VFiler." + std::string(ext)))) << ext;
    EXPECT_EQ(ReadFile(dir / "DOCS/$VFiler.DAT"), before);
    EXPECT_NE(ReadFile(dir / "qvfile.err").find("<<< after OpenNetFileBlock-"), std::string::npos);

    // An error log that cannot be written ends the rebuild with its DOS error.
    fs::remove(dir / "qvfile.err");
    fs::create_directory(dir / "qvfile.err");
    r = RunProg(rebuild::RebuildMain, {"C:\\DOCS"});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find("qvfile.err"), std::string::npos) << r.err;
    fs::remove(dir / "qvfile.err");
  }
  // Once it is let go, the rebuild erases and makes it anew.
  ASSERT_EQ(RunProg(rebuild::RebuildMain, {"C:\\DOCS"}).code, 0);
  EXPECT_EQ(All('V'), (Names{"ALPHA", "BETA", "DELTA"}));
}

}  // namespace

namespace {

// A database whose files are symlinks that lead out of the drive is neither
// in use nor erased through the link: the rebuild says what it is.
TEST_F(QvfilepRebuild, ADatabaseOfSymlinksOutOfTheDriveIsToldAsSuch) {
  const std::string outside = dir.path() + "-outside";  // beside drive C, not in it
  fs::create_directory(outside);
  WriteFile(outside + "/target.DAT", "outside the drive");
  fs::create_symlink(outside + "/target.DAT", dir / "DOCS/$VFiler.DAT");
  RunResult r = RunProg(rebuild::RebuildMain, {"C:\\DOCS"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto& lines = rebuild::RB().PlainLines;
  std::string all;
  for (auto& l : lines) all += l + "\n";
  EXPECT_EQ(std::string::npos, all.find("in use, not erased")) << all;
  EXPECT_NE(std::string::npos,
            all.find("Erase old index files ... no access (a link out of the drive or a protected file), not erased"))
      << all;
  EXPECT_EQ(ReadFile(outside + "/target.DAT"), "outside the drive");
  fs::remove_all(outside);
}

}  // namespace
