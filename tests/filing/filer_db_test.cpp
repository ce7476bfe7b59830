// The filing database on disk: entries filed from documents with chosen
// summaries, the search kinds and their filter, replacing and removing
// entries, the result list's cap.
#include <cstring>

#include "filer_test_util.h"
#include "isamcheck_core.h"

namespace {

using filertest::FilerTest;
using filertest::ReadFile;
using filertest::Summary;
using Names = std::vector<std::string>;

// Summary fields:       1 date      2   3 Sum3      4 Sum4        5 Sum5         6 Sum6      7 Sum7
//                       8   9 date  10 Sum10        11  12 Sum12
const Summary kAlpha = {"01/15/91", "", "CONTRACT", "SMITH JOHN",   "LONDON", "LEGAL",
                        "TAX LAW",  "", "",         "APPLE,BANANA", "",       "CHERRY"};
const Summary kBravo = {"06/30/95", "", "CONTRACT2", "SMYTHE", "PARIS", "LEGAL",
                        "LAWYER",   "", "",          "",       "",      "APPLESAUCE DATE"};
const Summary kCharlie = {"12/31/03", "", "LETTER", "SMITH ANNA", "LONDON", "PRIVATE",
                          "FAMILY",   "", "",       "BANANA",     "",       ""};
const Summary kDelta = {"", "", "MEMO", "JONES", "ROME", "LEGALESE", "TAX", "", "", "", "", "KIWI"};
const Summary kEcho = {"03/01/49", "", "contract", "Smith John", "LONDONDERRY", "OTHER", "TAXES,TAXI",
                       "",         "", "APPLE",    "",           "APPLE"};

class FilerDbTest : public FilerTest {
 protected:
  void SetUp() override {
    FilerTest::SetUp();
    filer::InitNetFiler();
    ASSERT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
  }
  // Five documents, filed in the order E, A, D, C, B (record numbers 1 to 5).
  void FileFive() {
    Doc("ALPHA", kAlpha);
    Doc("BRAVO", kBravo);
    Doc("CHARLIE", kCharlie);
    Doc("DELTA", kDelta);
    Doc("ECHO", kEcho);
    for (const char* n : {"ECHO", "ALPHA", "DELTA", "CHARLIE", "BRAVO"}) Update("", n);
  }
  // Entries of key k as its header in the index file says (database closed).
  int32_t KeyEntries(int k) {
    std::string ix = ReadFile(dir / "DOCS/$VFiler.IX");
    int32_t column = 0;
    for (int j = 1; j < k; ++j) column += isam::PageSizeFor(filer::kEntryKeys[j - 1].length);
    const auto* p = reinterpret_cast<const unsigned char*>(ix.data()) + column + 22;
    return isam::Get32(p);
  }
  std::string Check() {
    filer::CloseDataBase();
    std::string report;
    isamcheck::Outcome o = isamcheck::CheckFileBlock("C:\\DOCS\\$VFiler", report);
    EXPECT_EQ(o, isamcheck::kSound) << report;
    return report;
  }
};

TEST_F(FilerDbTest, MakesTheDatabaseAndFilesTheEntry) {
  Doc("ECHO", kEcho);
  Update("", "ECHO");
  EXPECT_TRUE(filer::FL().RequestOK);
  filer::CleanUp();
  // The three files of the English database beside the documents.
  EXPECT_TRUE(filertest::fs::exists(dir / "DOCS/$VFiler.DAT"));
  EXPECT_TRUE(filertest::fs::exists(dir / "DOCS/$VFiler.IX"));
  EXPECT_TRUE(filertest::fs::exists(dir / "DOCS/$VFiler.DIA"));
  std::string dat = ReadFile(dir / "DOCS/$VFiler.DAT");
  ASSERT_EQ(dat.size(), 2u * 243u);
  EXPECT_EQ(isam::Get32(reinterpret_cast<const unsigned char*>(dat.data()) + 12), 243);  // record length
  EXPECT_EQ(dat[16], 8);                                                                 // eight keys
  // Record 1, field by field at its offset (translated to upper case).
  const std::string rec = dat.substr(243);
  auto text = [&](int offset) {
    return rec.substr(static_cast<std::size_t>(offset) + 1, static_cast<unsigned char>(rec[offset]));
  };
  EXPECT_EQ(rec.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(text(4), "20490301");
  EXPECT_EQ(text(13), "20      ");  // field 9 is blank
  EXPECT_EQ(text(22), std::string(14, ' '));
  EXPECT_EQ(text(37), "CONTRACT    ");
  EXPECT_EQ(text(50), "SMITH JOHN          ");
  EXPECT_EQ(text(71), "LONDONDERRY         ");
  EXPECT_EQ(text(92), "OTHER     ");
  EXPECT_EQ(text(103), "TAXES,TAXI      ");
  EXPECT_EQ(text(137), "APPLE" + std::string(25, ' '));
  EXPECT_EQ(text(199), "APPLE" + std::string(25, ' '));
  EXPECT_EQ(text(230), "ECHO");
  // Key sizes and duplicates as made.
  std::string ix = ReadFile(dir / "DOCS/$VFiler.IX");
  const int lengths[8] = {30, 8, 20, 12, 10, 16, 8, 20};
  int32_t column = 0;
  for (int k = 0; k < 8; ++k) {
    const auto* h = reinterpret_cast<const unsigned char*>(ix.data()) + column;
    EXPECT_EQ(isam::Get32(h + 12), isam::PageSizeFor(lengths[k])) << "key " << k + 1;
    EXPECT_EQ(h[20], k == 6 ? 0 : 1) << "key " << k + 1;
    column += isam::PageSizeFor(lengths[k]);
  }
}

TEST_F(FilerDbTest, SearchKindsAndTheFilter) {
  FileFive();
  struct {
    Criteria c;
    Names names;
    const char* why;
  } cases[] = {
      {{}, {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"}, "no criteria: every name in key order"},
      {{.words = "APP"}, {"ECHO", "ALPHA", "BRAVO"}, "word prefix through key 1, Sum12 and Sum10"},
      {{.words = "BANANA KIWI"}, {"ALPHA", "CHARLIE", "DELTA"}, "every word of the list"},
      {{.sum3 = "CONTRACT"}, {"ECHO", "ALPHA", "BRAVO"}, "Sum3 prefix through key 4"},
      {{.sum4 = "SMITH"}, {"CHARLIE", "ECHO", "ALPHA"}, "Sum4 prefix through key 3"},
      {{.sum5 = "LONDON"}, {"ALPHA", "CHARLIE", "ECHO"}, "Sum5 prefix through key 8"},
      {{.sum6 = "LEGAL"}, {"ALPHA", "BRAVO", "DELTA"}, "Sum6 prefix through key 5"},
      {{.sum7 = "TAX,LAW"}, {"ALPHA", "DELTA", "ECHO", "BRAVO"}, "Sum7 words: each document once"},
      {{.from = "01/01/91", .to = "12/31/99"}, {"ALPHA", "BRAVO"}, "date range through key 2"},
      {{.from = "01/01/80", .to = "12/31/49"},
       {"ALPHA", "BRAVO", "DELTA", "CHARLIE", "ECHO"},
       "the whole range; a blank date lies between 1999 and 2003"},
      {{.from = "01/01/00"}, {"CHARLIE", "ECHO"}, "a start date alone; a blank date lies before 2000"},
      {{.words = "APP", .sum3 = "CONTRACT2"}, {"BRAVO"}, "words first, Sum3 through the filter"},
      {{.from = "01/01/00", .to = "12/31/49", .sum4 = "SMITH"}, {"CHARLIE", "ECHO"}, "Sum4 first, dates filtered"},
      {{.sum6 = "LEGAL", .sum7 = "TAX"}, {"ALPHA", "DELTA"}, "Sum6 first, Sum7 words filtered"},
      {{.sum3 = "CONTRACT", .sum5 = "LONDON"}, {"ECHO", "ALPHA"}, "Sum3 before Sum5"},
      {{.words = "CHERRY", .sum4 = "JONES"}, {}, "the filter refuses"},
      {{.sum3 = "ZZZ"}, {}, "nothing found: an empty result file"},
      {{.sum3 = "contract"}, {}, "criteria come translated: lower case finds nothing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Retrieve(c.c), c.names) << c.why;
    EXPECT_TRUE(filer::FL().RequestOK) << c.why;
  }
  Check();
}

TEST_F(FilerDbTest, LongWordsAndTheHebrewDatabase) {
  Summary f{};
  f[0] = "19.21.13";  // 31.12.91 as a Hebrew document stores it
  f[11] = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  filer::SetLanguageLetter('H');
  plat::SetCountryDateFormat(1);
  filer::ReadDateFormat();
  Doc("HEB", f, "DOCS", 'H');
  Update("", "HEB");
  EXPECT_TRUE(filertest::fs::exists(dir / "DOCS/$HFiler.DAT"));
  EXPECT_FALSE(filertest::fs::exists(dir / "DOCS/$VFiler.DAT"));
  // The word is filed and searched by its first 20 characters.
  EXPECT_EQ(Retrieve({.words = "ABCDEFGHIJKLMNOPQRSTXYZ"}), Names{"HEB"});
  EXPECT_EQ(Retrieve({.words = "ABCDEFGHIJKLMNOPQRSU"}), Names{});
  // The Hebrew request's dates are reversed by the service; here as keys.
  EXPECT_EQ(Retrieve({.from = "31.12.91", .to = "31.12.91"}), Names{"HEB"});
}

TEST_F(FilerDbTest, ReAddReplacesTheEntry) {
  FileFive();
  Summary changed = kAlpha;
  changed[2] = "INVOICE";
  changed[11] = "PLUM";
  Doc("ALPHA", changed);
  Update("", "ALPHA");
  EXPECT_EQ(Retrieve({.sum3 = "INVOICE"}), Names{"ALPHA"});
  EXPECT_EQ(Retrieve({.sum3 = "CONTRACT"}), (Names{"ECHO", "BRAVO"}));
  EXPECT_EQ(Retrieve({.words = "CHERRY"}), Names{});
  EXPECT_EQ(Retrieve({.words = "PLUM"}), Names{"ALPHA"});
  EXPECT_EQ(Retrieve({}), (Names{"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"}));
  Check();
  EXPECT_EQ(KeyEntries(filer::key::kDocName), 5);
  std::string dat = ReadFile(dir / "DOCS/$VFiler.DAT");
  const auto* h = reinterpret_cast<const unsigned char*>(dat.data());
  EXPECT_EQ(isam::Get32(h + 8) - isam::Get32(h + 4), 5);  // records in use

  // Delete and add of one name replaces too; a document that is gone
  // leaves the entry removed only.
  Update("ALPHA", "ALPHA");
  EXPECT_EQ(Retrieve({.sum3 = "INVOICE"}), Names{"ALPHA"});
  filertest::fs::remove(dir / "DOCS/ALPHA.QVR");
  Update("ALPHA", "ALPHA");
  EXPECT_TRUE(filer::FL().RequestOK);
  EXPECT_EQ(Retrieve({}), (Names{"BRAVO", "CHARLIE", "DELTA", "ECHO"}));
  Check();
}

TEST_F(FilerDbTest, DeleteRemovesEveryKey) {
  FileFive();
  Check();
  const int32_t before[9] = {0, 8, 5, 5, 5, 5, 7, 5, 5};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(KeyEntries(k), before[k]) << "key " << k;
  Update("BRAVO", "");
  Check();
  // BRAVO had two words (APPLESAUCE, DATE) and one Sum7 word (LAWYER).
  const int32_t after[9] = {0, 6, 4, 4, 4, 4, 6, 4, 4};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(KeyEntries(k), after[k]) << "key " << k;
  EXPECT_EQ(Retrieve({.words = "APP"}), (Names{"ECHO", "ALPHA"}));
  // A name that is not filed: nothing changes, nothing is logged.
  Update("NOSUCH", "");
  EXPECT_TRUE(filer::FL().RequestOK);
  EXPECT_FALSE(filertest::fs::exists(dir / "qvfile.err"));
  Check();
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(KeyEntries(k), after[k]) << "key " << k;
}

TEST_F(FilerDbTest, TheHundredAndTwentyFirstNameIsNotListed) {
  Names all;
  for (int i = 0; i < 121; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "DOC%03d", i);
    Summary f{};
    f[2] = "SAME";
    Doc(name, f);
    Update("", name);
    all.push_back(name);
  }
  Names first120(all.begin(), all.begin() + 120);
  EXPECT_EQ(Retrieve({}), first120);
  EXPECT_EQ(Retrieve({.sum3 = "SAME"}), first120);
  EXPECT_EQ(filer::FL().ResultCount, 120);
}

TEST_F(FilerDbTest, NamesThatAreNoDosBaseNamesFileNothing) {
  filertest::fs::create_directories(dir / "OTHER");
  filertest::WriteFile(dir / "OTHER/X.QVR", filertest::Document(kAlpha));
  filertest::WriteFile(dir / "DOCS/A.B.QVR", filertest::Document(kAlpha));
  for (const char* n : {"..\\OTHER\\X", "../OTHER/X", "A.B", "C:X", "X*", "X?"}) {
    Update("", n);
    EXPECT_TRUE(filer::FL().RequestOK) << n;  // an update answers only the lock
  }
  EXPECT_EQ(Retrieve({}), Names{});
  // A language letter that is no letter opens no database at all.
  filer::CloseDataBase();
  filer::SetLanguageLetter('.');
  filer::OpenDataBase();
  EXPECT_FALSE(filer::FL().RequestOK);
  EXPECT_EQ(filer::Engine().LastError, 9903);
  EXPECT_FALSE(filertest::fs::exists(dir / "DOCS/$.Filer.DAT"));
  // A directory that climbs above the drive's root stays on the drive.
  filer::SetLanguageLetter('V');
  filer::SetDataBaseDir("C:\\..\\..\\DOCS\\");
  filer::OpenDataBase();
  EXPECT_TRUE(filer::FL().RequestOK) << filer::Engine().LastError;
  EXPECT_TRUE(filertest::fs::exists(dir / "DOCS/$VFiler.DAT"));
}

}  // namespace
