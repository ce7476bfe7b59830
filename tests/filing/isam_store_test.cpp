// Keyed-file store: block names, freshly made files byte by byte, records and
// their free list, the refusals of make/open/close, error classes, faults
// injected through the file layer, and damaged files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "isam_test_util.h"

using namespace isam;
using namespace isamtest;

namespace {

TEST(IsamNames, BlockNamesGiveTheThreeFiles) {
  struct Case {
    const char* name;
    const char* data;
    const char* index;
    const char* dialog;
  };
  const Case cases[] = {
      {"FILES", "FILES.DAT", "FILES.IX", "FILES.DIA"},
      {"FILES;KEYS", "FILES.DAT", "KEYS.IX", "FILES.DIA"},
      {" F I L E S ; K E Y S ", "FILES.DAT", "KEYS.IX", "FILES.DIA"},  // blanks anywhere go
      {"FILES.OLD", "FILES.DAT", "FILES.IX", "FILES.DIA"},             // an extension is replaced
      {"C:\\DB.V1\\FILES", "C:\\DB.V1\\FILES.DAT", "C:\\DB.V1\\FILES.IX", "C:\\DB.V1\\FILES.DIA"},
      {"C:\\DB.V1\\FILES.X", "C:\\DB.V1\\FILES.DAT", "C:\\DB.V1\\FILES.IX", "C:\\DB.V1\\FILES.DIA"},
      {"db.v1/files", "db.v1/files.DAT", "db.v1/files.IX", "db.v1/files.DIA"},  // '/' separates too
      {"A.;B.", "A.DAT", "B.IX", "A.DIA"},
  };
  for (const Case& c : cases) {
    std::string data, index;
    SplitBlockName(c.name, data, index);
    EXPECT_EQ(c.data, ForceExtension(data, "DAT")) << c.name;
    EXPECT_EQ(c.index, ForceExtension(index, "IX")) << c.name;
    EXPECT_EQ(c.dialog, ForceExtension(data, "DIA")) << c.name;
  }
}

TEST(IsamErrors, ClassOfEveryNumber) {
  struct Case {
    int number, cls;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0},       {9900, 1},    {9901, 4},    {9903, 1},    {9904, 4},    {9908, 4},    {10000, 4},
      {10010, 4},   {10011, 4},   {10020, 4},   {10030, 4},   {10040, 4},   {10050, 4},   {10055, 4},
      {10060, 4},   {10070, 4},   {10075, 4},   {10080, 4},   {10090, 4},   {10100, 4},   {10110, 2},
      {10120, 4},   {10125, 4},   {10135, 4},   {10140, 4},   {10150, 4},   {10160, 4},   {10172, 4},
      {10174, 4},   {10175, 4},   {10178, 4},   {10179, 4},   {10180, 4},   {10200, 1},   {10210, 1},
      {10220, 1},   {10230, 1},   {10250, 1},   {10255, 1},   {10310, 4},   {10315, 4},   {10320, 4},
      {10321, 4},   {10330, 2},   {10340, 4},   {10341, 4},   {10342, 4},   {10355, 2},   {10356, 4},
      {10357, 4},   {10363, 2},   {10364, 2},   {10365, 2},   {10373, 2},   {10369, 2},   {10370, 2},
      {10371, 2},   {10372, 2},   {10376, 4},   {10377, 4},   {10378, 4},   {10379, 4},   {10001, 3},
      {10009, 3},   {10500, 99},  {9902, 4},    {9905, 4},    {9910, 4},    {9911, 99},   {10299, 1},
      {10300, 4},   {10311, 99},  {10332, 2},   {10335, 2},   {10359, 2},   {10374, 2},   {10375, 4},
      {10380, 2},   {10389, 2},   {10390, 4},   {10393, 4},   {10396, 4},   {10397, 2},   {10398, 4},
      {10410, 1},   {10411, 4},   {10412, 4},   {10413, 1},   {10420, 4},   {10425, 4},   {10430, 4},
      {10431, 99},  {10190, 4},   {-1, 99},     {10200 + 99, 1},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.cls, ErrorClassOf(c.number)) << c.number;
}

class StoreTest : public EngineTest {};

// The filing database's geometry: record length 243 and eight keys.
const std::vector<KeySpec> kFilingKeys = {{30, 1}, {8, 1}, {20, 1}, {12, 1}, {10, 1}, {16, 1}, {8, 0}, {20, 1}};

TEST_F(StoreTest, FreshBlockFilesByteByByte) {
  FileBlock* fb = nullptr;
  std::vector<KeySpec> keys = kFilingKeys;
  keys.resize(10);
  ASSERT_TRUE(MakeFileBlock(e, fb, "FILES", 243, 8, keys.data())) << e.LastError;
  ASSERT_TRUE(CloseFileBlock(e, fb)) << e.LastError;
  EXPECT_EQ(nullptr, fb);

  Bytes data(243, 0);
  const Bytes head = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xF3, 0, 0, 0, 8, 0, 0, 0, 0};
  std::copy(head.begin(), head.end(), data.begin());
  EXPECT_EQ(data, ReadFile(dir / "FILES.DAT"));

  // Row 0 of the index: one 26-byte header at each key's column.
  struct Col {
    int column, pageSize, dup;
  };
  const Col cols[] = {{0, 2424, 1},    {2424, 1060, 1}, {3484, 1804, 1}, {5288, 1308, 1},
                      {6596, 1184, 1}, {7780, 1556, 1}, {9336, 1060, 0}, {10396, 1804, 1}};
  Bytes index(12200, 0);
  for (const Col& c : cols) {
    const Bytes h = {0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     static_cast<unsigned char>(c.pageSize),
                     static_cast<unsigned char>(c.pageSize >> 8),
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     static_cast<unsigned char>(c.dup),
                     0,
                     0,
                     0,
                     0,
                     0};
    std::copy(h.begin(), h.end(), index.begin() + c.column);
  }
  EXPECT_EQ(index, ReadFile(dir / "FILES.IX"));
  EXPECT_FALSE(plat::FileExists("FILES.DIA"));  // the sharing layer makes it at the first open

  ASSERT_TRUE(OpenFileBlock(e, fb, "FILES", "FILES", false)) << e.LastError;
  EXPECT_EQ(12200, fb->RowSize);
  EXPECT_EQ(9336, fb->Keys[7].Column);
  EXPECT_EQ(8, fb->Keys[7].KeyLength);
  EXPECT_EQ(0, fb->Keys[7].Duplicates);
  EXPECT_EQ(626, PageSizeFor(1));
  ASSERT_TRUE(CloseFileBlock(e, fb));
}

TEST_F(StoreTest, DialogFileOfOnlyItsLockByte) {
  FileHandle h;
  AssignHandle(h, "FILES.DIA");
  ASSERT_TRUE(CreateWithLockByte(e, h));
  ASSERT_TRUE(IsamClose(e, h));
  EXPECT_EQ(Bytes{0}, ReadFile(dir / "FILES.DIA"));
}

TEST_F(StoreTest, MakeWithoutKeysErasesAnOldIndex) {
  WriteFile(dir / "PLAIN.IX", Bytes(10, 7));
  WriteFile(dir / "PLAIN.DIA", Bytes(3, 7));
  FileBlock* fb = MakeOpen("PLAIN", 21, {});
  EXPECT_FALSE(plat::FileExists("PLAIN.IX"));
  EXPECT_FALSE(plat::FileExists("PLAIN.DIA"));
  EXPECT_EQ(0, fb->KeyCount);
  ASSERT_TRUE(CloseFileBlock(e, fb));
}

TEST_F(StoreTest, RecordsAndTheirFreeList) {
  FileBlock* fb = MakeOpen("RECS", 24, {{4, 0}});
  unsigned char rec[24];
  for (int i = 1; i <= 8; ++i) {
    std::memset(rec, 'a' + i, sizeof rec);
    int32_t n = 0;
    ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec)) << e.LastError;
    EXPECT_EQ(i, n);
  }
  ASSERT_TRUE(DeleteRec(e, fb, 7));
  ASSERT_TRUE(DeleteRec(e, fb, 3));
  int32_t n = 0;
  std::memset(rec, 'X', sizeof rec);
  ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(3, n);
  ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(7, n);
  ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(9, n);  // the list is empty: one more than the highest handed out

  // A freed record keeps its bytes but the first four, the link.
  ASSERT_TRUE(DeleteRec(e, fb, 5));
  ASSERT_TRUE(DeleteRec(e, fb, 2));
  unsigned char got[24];
  ASSERT_TRUE(GetRec(e, fb, 2, got, sizeof got));
  EXPECT_EQ(5, Get32(got));
  EXPECT_EQ(0, std::memcmp(got + 4, Bytes(20, 'a' + 2).data(), 20));
  ASSERT_TRUE(GetRec(e, fb, 5, got, sizeof got));
  EXPECT_EQ(-1, Get32(got));

  // Record 0 is the header slot as the file holds it: the changed header
  // fields stay in memory until they are written back, the in-use byte is set.
  ASSERT_TRUE(GetRec(e, fb, 0, got, sizeof got));
  EXPECT_EQ(-1, Get32(got));
  EXPECT_EQ(1, got[20]);
  EXPECT_FALSE(DeleteRec(e, fb, 0));
  EXPECT_EQ(10135, e.LastError);
  EXPECT_FALSE(DeleteRec(e, fb, 10));  // never handed out: it would link a slot past the end
  EXPECT_EQ(10135, e.LastError);
  EXPECT_FALSE(GetRec(e, fb, 1, got, 23));  // a buffer smaller than a record
  EXPECT_EQ(10190, e.LastError);

  // The header reaches the file at close; the block is consistent again.
  ASSERT_TRUE(CloseFileBlock(e, fb));
  Bytes file = ReadFile(dir / "RECS.DAT");
  EXPECT_EQ(2, At32(file, 0));
  EXPECT_EQ(2, At32(file, 4));
  EXPECT_EQ(9, At32(file, 8));
  EXPECT_EQ(24, At32(file, 12));
  EXPECT_EQ(0, file[20]);
  EXPECT_EQ(24u * 10, file.size());
}

TEST_F(StoreTest, AFailedWriteGivesBackAnAppendedNumberOnly) {
  FileBlock* fb = MakeOpen("RECS", 30, {});
  unsigned char rec[30] = {};
  int32_t n = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 5);
  EXPECT_FALSE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(10075, e.LastError);
  EXPECT_EQ(4, ErrorClass(e));
  EXPECT_EQ(3, fb->Keys[0].Allocated);
  ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(4, n);

  ASSERT_TRUE(DeleteRec(e, fb, 2));
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 1);
  EXPECT_FALSE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(2, n);
  EXPECT_EQ(-1, fb->Keys[0].FirstFree);  // a number from the free list stays taken
  ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(5, n);
  ASSERT_TRUE(CloseFileBlock(e, fb));
}

TEST_F(StoreTest, RefusalsOfMakeOpenAndClose) {
  std::vector<KeySpec> keys(10, KeySpec{8, 1});
  FileBlock* fb = nullptr;
  struct MakeCase {
    const char* name;
    int32_t len;
    int keyCount;
    uint8_t firstLen;
    int error;
  };
  // clang-format off
  const MakeCase makes[] = {
      {"M1", 20, 1, 8, 10020},  {"M2", 65521, 1, 8, 10020}, {"M3", 21, 11, 8, 10050}, {"M4", 21, -1, 8, 10050},
      {"M5", 21, 1, 0, 10055},  {"M6", 21, 1, 31, 10055},   {"NODIR\\M7", 21, 1, 8, 9900},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 21, 0, 8, 9900},  // 63 + ".DAT"
  };
  // clang-format on
  for (const MakeCase& c : makes) {
    keys[0].length = c.firstLen;
    EXPECT_FALSE(MakeFileBlock(e, fb, c.name, c.len, c.keyCount, keys.data())) << c.name;
    EXPECT_EQ(c.error, e.LastError) << c.name;
    EXPECT_FALSE(e.LastOpOK);
    EXPECT_EQ(nullptr, fb);
    std::string base = c.name;
    EXPECT_FALSE(plat::FileExists(base + ".DAT")) << c.name;
    EXPECT_FALSE(plat::FileExists(base + ".IX")) << c.name;
  }
  keys[0].length = 8;
  ASSERT_TRUE(MakeFileBlock(e, fb, "M21", 21, 1, keys.data())) << e.LastError;
  ASSERT_TRUE(CloseFileBlock(e, fb));
  // A 60-character base gives 64-character names: they fit.
  const std::string fits(60, 'B');
  ASSERT_TRUE(MakeFileBlock(e, fb, fits, 21, 1, keys.data())) << e.LastError;
  ASSERT_TRUE(CloseFileBlock(e, fb));

  EXPECT_FALSE(OpenFileBlock(e, fb, "MISSING", "MISSING", false));
  EXPECT_EQ(9903, e.LastError);
  EXPECT_EQ(1, ErrorClass(e));
  EXPECT_FALSE(OpenFileBlock(e, fb, fits + "B", fits + "B", false));  // 65 characters: never cut
  EXPECT_EQ(9903, e.LastError);
  EXPECT_FALSE(EraseFiles(e, fits + "B"));
  EXPECT_EQ(9903, e.LastError);

  ASSERT_TRUE(OpenFileBlock(e, fb, "M21", "M21", false));
  FileBlock* same = fb;
  EXPECT_FALSE(OpenFileBlock(e, same, "M21", "M21", false));
  EXPECT_EQ(10011, e.LastError);
  ASSERT_TRUE(CloseFileBlock(e, fb));
  EXPECT_FALSE(CloseFileBlock(e, same));  // a second close of the same reference
  EXPECT_EQ(10080, e.LastError);

  // The index file of a block with keys is missing.
  ASSERT_TRUE(plat::FileErase("M21.IX") == 0);
  EXPECT_FALSE(OpenFileBlock(e, fb, "M21", "M21", false));
  EXPECT_EQ(10010, e.LastError);
  EXPECT_EQ(nullptr, fb);
  EXPECT_TRUE(e.OpenList.empty());

  ASSERT_TRUE(EraseFiles(e, fits));
  EXPECT_FALSE(plat::FileExists(fits + ".DAT"));
  EXPECT_FALSE(plat::FileExists(fits + ".IX"));
  EXPECT_FALSE(EraseFiles(e, fits));
  EXPECT_EQ(9903, e.LastError);
}

TEST_F(StoreTest, OpenRefusesHeadersNoSoundFileHolds) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t at;
    Bytes bytes;
    int error;
  };
  // Block "H": record length 40, keys of lengths 30 and 8 (columns 0 and 2424).
  const Case cases[] = {
      {"in-use byte set", "H.DAT", 20, {1}, 10010},
      {"key count 11", "H.DAT", 16, {11}, 10060},
      {"record length 20", "H.DAT", 12, Le32(20), 10010},
      {"first free record 0 (the header slot)", "H.DAT", 0, Le32(0), 10010},
      {"first free past the highest record", "H.DAT", 0, Bytes{5, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}, 10010},
      {"free records without a first", "H.DAT", 4, Le32(1), 10010},
      {"page size 2425", "H.IX", 12, Le32(2425), 10120},
      {"page size of no key length", "H.IX", 2424 + 12, Le32(1061), 10120},
      {"root past the pages handed out", "H.IX", 16, Le32(3), 10010},
      {"negative entry count", "H.IX", 22, Le32(-1), 10010},
      {"entries in an index without pages", "H.IX", 22, Le32(1), 10010},
      {"entries past what the pages hold", "H.IX", 2424 + 22, Le32(0x7FFFFFFF), 10010},
      {"pages beyond a DOS file", "H.IX", 8, Le32(0x7FFFFFF0), 10010},
  };
  for (const Case& c : cases) {
    FileBlock* fb = MakeOpen("H", 40, {{30, 0}, {8, 1}});
    ASSERT_TRUE(CloseFileBlock(e, fb));
    Patch(dir / c.file, c.at, c.bytes);
    EXPECT_FALSE(OpenFileBlock(e, fb, "H", "H", false)) << c.what;
    EXPECT_EQ(c.error, e.LastError) << c.what;
    EXPECT_EQ(4, ErrorClass(e)) << c.what;
    EXPECT_EQ(nullptr, fb) << c.what;
    EXPECT_TRUE(e.OpenList.empty()) << c.what;
    EXPECT_EQ(0, plat::FileErase("H.DAT")) << c.what;  // nothing was left open
    ASSERT_EQ(0, plat::FileErase("H.IX"));
  }
  // A data file too short for its header.
  FileBlock* fb = MakeOpen("S", 40, {});
  ASSERT_TRUE(CloseFileBlock(e, fb));
  WriteFile(dir / "S.DAT", Bytes(10, 0));
  EXPECT_FALSE(OpenFileBlock(e, fb, "S", "S", false));
  EXPECT_EQ(10070, e.LastError);
}

TEST_F(StoreTest, DamagedFreeListGives10010AndTheBlockStaysDamaged) {
  struct Case {
    const char* what;
    int32_t link;  // written into record 3's link after it was freed
  };
  const Case cases[] = {{"link past the end", 99},
                        {"link to itself", 3},
                        {"link to the header slot", 0},
                        {"list longer than its count", 4}};
  for (const Case& c : cases) {
    FileBlock* fb = MakeOpen("D", 32, {});
    unsigned char rec[32] = {};
    int32_t n = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
    ASSERT_TRUE(DeleteRec(e, fb, 3));
    ASSERT_TRUE(CloseFileBlock(e, fb));
    Patch(dir / "D.DAT", 3 * 32, Le32(c.link));
    ASSERT_TRUE(OpenFileBlock(e, fb, "D", "D", false)) << c.what;
    EXPECT_FALSE(AddRec(e, fb, &n, rec, sizeof rec)) << c.what;
    EXPECT_EQ(10010, e.LastError) << c.what;
    EXPECT_EQ(4, ErrorClass(e));
    EXPECT_EQ(3, fb->Keys[0].FirstFree) << c.what;  // nothing was handed out
    // The close reports the damage and leaves the in-use byte, so the next
    // open refuses the block until it is made anew.
    EXPECT_FALSE(CloseFileBlock(e, fb));
    EXPECT_EQ(10160, e.LastError);
    EXPECT_EQ(1, ReadFile(dir / "D.DAT")[20]) << c.what;
    EXPECT_FALSE(OpenFileBlock(e, fb, "D", "D", false));
    EXPECT_EQ(10010, e.LastError);
    ASSERT_TRUE(EraseFiles(e, "D"));
  }
}

TEST_F(StoreTest, FaultsThroughTheFileLayer) {
  FileBlock* fb = MakeOpen("F", 40, {});
  unsigned char rec[40] = {1, 2, 3};
  int32_t n = 0;
  ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));

  // Reading past the end of the file: fewer bytes than asked.
  EXPECT_FALSE(GetRec(e, fb, 5, rec, sizeof rec));
  EXPECT_EQ(10070, e.LastError);

  // A drive that is not ready: class 2, and the block is as it was.
  plat::FailNthCall(plat::FileOp::Read, 1, plat::doserr::kNotReady);
  EXPECT_FALSE(GetRec(e, fb, 1, rec, sizeof rec));
  EXPECT_EQ(10110, e.LastError);
  EXPECT_EQ(2, ErrorClass(e));
  ASSERT_TRUE(GetRec(e, fb, 1, rec, sizeof rec));
  EXPECT_EQ(2, rec[1]);
  plat::FailNthCall(plat::FileOp::Seek, 1, plat::doserr::kNotReady);
  EXPECT_FALSE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(10110, e.LastError);
  EXPECT_EQ(1, fb->Keys[0].Allocated);  // the appended number went back

  // Other DOS errors.
  plat::FailNthCall(plat::FileOp::Read, 1, plat::doserr::kLockViolation);
  EXPECT_FALSE(GetRec(e, fb, 1, rec, sizeof rec));
  EXPECT_EQ(10140, e.LastError);
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kInvalidHandle);
  EXPECT_FALSE(AddRec(e, fb, &n, rec, sizeof rec));
  EXPECT_EQ(9904, e.LastError);

  // A close whose header write fails still releases the block, and leaves
  // the in-use byte set so that the next open refuses it.
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 3);
  EXPECT_FALSE(CloseFileBlock(e, fb));
  EXPECT_EQ(10160, e.LastError);
  EXPECT_EQ(nullptr, fb);
  EXPECT_TRUE(e.OpenList.empty());
  EXPECT_FALSE(OpenFileBlock(e, fb, "F", "F", false));
  EXPECT_EQ(10010, e.LastError);
}

TEST_F(StoreTest, OpenErrorsOfTheFileLayer) {
  FileBlock* fb = MakeOpen("O", 40, {{5, 0}});
  ASSERT_TRUE(CloseFileBlock(e, fb));
  struct Case {
    int dos;
    int error;
  };
  const Case cases[] = {{plat::doserr::kTooManyOpen, 9901},
                        {12, 9908},
                        {plat::doserr::kNotReady, 10110},
                        {plat::doserr::kAccessDenied, 10140},
                        {plat::doserr::kPathNotFound, 9903}};
  for (const Case& c : cases) {
    plat::FailNthCall(plat::FileOp::Open, 1, c.dos);
    EXPECT_FALSE(OpenFileBlock(e, fb, "O", "O", false));
    EXPECT_EQ(c.error, e.LastError) << c.dos;
  }
  // The index file's open: any failure but too many files means damage.
  plat::FailNthCall(plat::FileOp::Open, 2, plat::doserr::kAccessDenied);
  EXPECT_FALSE(OpenFileBlock(e, fb, "O", "O", false));
  EXPECT_EQ(10010, e.LastError);
  plat::FailNthCall(plat::FileOp::Open, 2, plat::doserr::kTooManyOpen);
  EXPECT_FALSE(OpenFileBlock(e, fb, "O", "O", false));
  EXPECT_EQ(9901, e.LastError);
  EXPECT_TRUE(e.OpenList.empty());
  ASSERT_TRUE(OpenFileBlock(e, fb, "O", "O", false)) << e.LastError;
  ASSERT_TRUE(CloseFileBlock(e, fb));
}

TEST_F(StoreTest, NoMemoryForTheBlock) {
  struct Case {
    int nthAlloc;
    bool make;
    int error;
  };
  // Allocations: the block, then the descriptors, then the open-list entry.
  const Case cases[] = {{1, true, 10090},  {2, true, 10040},  {3, true, 10090},
                        {1, false, 10100}, {2, false, 10030}, {3, false, 10100}};
  std::vector<KeySpec> keys(10, KeySpec{8, 1});
  FileBlock* fb = MakeOpen("MEM", 40, {{8, 1}});
  ASSERT_TRUE(CloseFileBlock(e, fb));
  const uint32_t inUse = plat::HeapInUse();
  for (const Case& c : cases) {
    plat::FailNthAlloc(c.nthAlloc);
    bool ok = c.make ? MakeFileBlock(e, fb, "MEM2", 40, 1, keys.data()) : OpenFileBlock(e, fb, "MEM", "MEM", false);
    plat::FailNthAlloc(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.error, e.LastError) << c.nthAlloc << (c.make ? " make" : " open");
    EXPECT_EQ(nullptr, fb);
    EXPECT_EQ(inUse, plat::HeapInUse());  // everything taken was given back
    EXPECT_FALSE(plat::FileExists("MEM2.DAT"));
  }
}

// A compatibility-mode open is exclusive: a second opener of the block in
// this process or in another is refused; deny-none openers share it.
TEST_F(StoreTest, CompatibilityOpenIsExclusive) {
  FileBlock* fb = MakeOpen("EXCL", 40, {{8, 1}});
  Isam other;
  InitEngine(other);
  FileBlock* fb2 = nullptr;
  EXPECT_FALSE(OpenFileBlock(other, fb2, "EXCL", "EXCL", false));
  EXPECT_EQ(10140, other.LastError);
  EXPECT_FALSE(OpenFileBlock(other, fb2, "EXCL", "EXCL", true));
  EXPECT_EQ(10140, other.LastError);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Isam child;
    FileBlock* c = nullptr;
    bool ok = OpenFileBlock(child, c, "EXCL", "EXCL", false);
    ::_exit(ok ? 0 : (child.LastError == 10140 ? 7 : 8));
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(7, WEXITSTATUS(status));

  ASSERT_TRUE(CloseFileBlock(e, fb));
  ASSERT_TRUE(OpenFileBlock(e, fb, "EXCL", "EXCL", true));
  EXPECT_TRUE(OpenFileBlock(other, fb2, "EXCL", "EXCL", true)) << other.LastError;
  EXPECT_TRUE(CloseFileBlock(other, fb2));
  ASSERT_TRUE(CloseFileBlock(e, fb));
}

}  // namespace

// A symlink planted where a block's data file goes is refused, never followed:
// nothing is made at its target.
TEST_F(StoreTest, MakeRefusesASymlinkInTheDataFilesPlace) {
  ASSERT_EQ(0, ::symlink("victim.dat", "PLANT.DAT"));
  std::vector<KeySpec> keys(10, KeySpec{8, 1});
  FileBlock* fb = nullptr;
  EXPECT_FALSE(MakeFileBlock(e, fb, "PLANT", 21, 1, keys.data()));
  EXPECT_EQ(10140, e.LastError);  // the refused create: a DOS error of its own
  EXPECT_EQ(nullptr, fb);
  struct stat st;
  EXPECT_NE(0, ::lstat("victim.dat", &st));
}
