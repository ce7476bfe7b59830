// Page buffer ring and undo-log replay: buffers for a memory budget, hits
// without reads, eviction order, lazy write-back, flush and drop, the page
// codec, pages read from damaged files, a lost page write, and the replay of
// logs built here from before-images.
#include <cstring>

#include "isam_test_util.h"

using namespace isam;
using namespace isamtest;

namespace {

// Each test starts from a small ring and a block whose page numbers equal their row in the index
// file: page p starts at byte p x 1060. The helpers inspect the ring by walking its links
// directly, because a FetchPage used for looking would itself change the order under test.
class RingTest : public EngineTest {
 protected:
  // A block with one key of length 8 (page 1060 bytes, rows of 1060) and
  // `pages` pages handed out, all written as empty leaves.
  FileBlock* BlockWithPages(int pages, int buffers = 4) {
    EXPECT_EQ(buffers, Ring(buffers));
    FileBlock* fb = MakeOpen("RING", 30, {{8, 1}});
    // NewPage must hand out 1, 2, 3 and so on in a fresh block. With six pages and four buffers
    // the earlier pages are already pushed out while the later ones are being made.
    for (int i = 1; i <= pages; ++i) {
      int32_t n = 0;
      PageBuffer* b = NewPage(e, fb, 1, &n);
      EXPECT_NE(nullptr, b);
      EXPECT_EQ(i, n);
      SetPageCount(b->Area, 0);
      SetPageLeft(b->Area, 0);
      MarkPageDirty(b);
    }
    // Flushing with release leaves every buffer free, and the counters are cleared after it, so a
    // test counts its own reads and writes and none from the setup.
    EXPECT_TRUE(FlushFileBlock(e, fb, true));
    plat::ResetFileCounters();
    return fb;
  }
  PageBuffer* Find(FileBlock* fb, int32_t page) {
    PageBuffer* b = e.Ring.Head;
    // The links form a circle, so the walk is bounded by Count and not by a null pointer. An empty
    // ring has Count 0 and Head is never followed.
    for (int i = 0; i < e.Ring.Count; ++i, b = b->Next)
      if (b->Owner == fb && b->PageNo == page) return b;
    return nullptr;
  }
  // Pages from the least to the most recently used (0 for a free buffer).
  std::vector<int32_t> Order() {
    // Head is the buffer to be reused next and Head->Prev the latest one used, so the vector reads
    // in eviction order.
    std::vector<int32_t> v;
    PageBuffer* b = e.Ring.Head;
    for (int i = 0; i < e.Ring.Count; ++i, b = b->Next) v.push_back(b->Owner ? b->PageNo : 0);
    return v;
  }
  // Both counts cover all files since the last ResetFileCounters, so header and data file calls
  // would show up here as well as page calls.
  long Reads() { return plat::FileCallCount(plat::FileOp::Read); }
  long Writes() { return plat::FileCallCount(plat::FileOp::Write); }
};

TEST_F(RingTest, BufferCountForABudget) {
  const uint32_t free0 = plat::MemAvail();
  // The second argument is the number of bytes to leave free, not the number to use. Leaving all
  // but three buffers' worth gives a count of 3, which is returned but refused: a ring needs at
  // least four, and the three already taken must go back.
  EXPECT_EQ(3, AllocPageBuffers(e, static_cast<int32_t>(free0) - 3 * kBufferBytes));
  EXPECT_EQ(10000, e.LastError);
  EXPECT_EQ(4, ErrorClass(e));
  EXPECT_EQ(nullptr, e.Ring.Head);
  EXPECT_EQ(0, e.Ring.Count);
  EXPECT_EQ(free0, plat::MemAvail());  // everything went back
  // The budget is four buffers and 100 bytes over; the remainder is too small for a fifth and
  // stays unused.
  EXPECT_EQ(4, AllocPageBuffers(e, static_cast<int32_t>(free0) - 4 * kBufferBytes - 100));
  EXPECT_TRUE(e.LastOpOK);
  EXPECT_EQ(4, e.Ring.Count);
  FreePageBuffers(e);
  EXPECT_EQ(free0, plat::MemAvail());
  EXPECT_EQ(0, e.Ring.Count);

  // The filing programs keep 2500 bytes free: a heap of 640 KB gives 266 buffers.
  plat::SetHeapSize(655360);
  EXPECT_EQ(266, AllocPageBuffers(e, 2500));
  // The two bounds together say that the ring takes as many buffers as fit: the reserve is kept,
  // and what is left above it is less than one more buffer.
  EXPECT_GE(plat::MemAvail(), 2500u);
  EXPECT_LT(plat::MemAvail(), 2500u + kBufferBytes);
  FreePageBuffers(e);

  // Without a ring no page can be fetched.
  FileBlock* fb = MakeOpen("NORING", 30, {{8, 1}});
  // Making and opening a block works without buffers; the lack shows at the first page that is
  // asked for.
  int32_t n = 0;
  EXPECT_EQ(nullptr, NewPage(e, fb, 1, &n));
  EXPECT_EQ(10000, e.LastError);
}

TEST_F(RingTest, AHitReadsNothingAndBecomesMostRecent) {
  FileBlock* fb = BlockWithPages(6);
  // Pages 2 and 3 cost one read each and the second fetch of 2 costs none, but moves its buffer
  // behind 3. Two of the four buffers were never needed and stay at the front as free.
  PageBuffer* b = FetchPage(e, fb, 2, 1);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(1, Reads());
  ASSERT_NE(nullptr, FetchPage(e, fb, 3, 1));
  EXPECT_EQ(b, FetchPage(e, fb, 2, 1));
  EXPECT_EQ(2, Reads());
  EXPECT_EQ(b, e.Ring.Head->Prev);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 3, 2}), Order());
}

TEST_F(RingTest, LeastRecentlyUsedGoesFirstAndADirtyPageIsWrittenOnce) {
  FileBlock* fb = BlockWithPages(6);
  for (int p = 1; p <= 4; ++p) ASSERT_NE(nullptr, FetchPage(e, fb, p, 1));
  // The order goes from 1 2 3 4 to 2 3 4 1. Without this hit page 1 would be the first to leave
  // and the write would come three fetches earlier.
  PageBuffer* one = FetchPage(e, fb, 1, 1);  // a hit: page 2 is now the oldest
  SetPageCount(one->Area, 1);
  {
    unsigned char* en = EntryAt(one->Area, 1);
    std::memset(en, 0, kEntryBytes);
    Put32(en, 77);
    en[8] = 3;
    std::memcpy(en + 9, "KEY", 3);
  }
  // Changing the bytes of a buffer is not noticed by the ring; without this mark the eviction
  // would discard the new entry silently.
  MarkPageDirty(one);
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 1}), Order());
  ASSERT_NE(nullptr, FetchPage(e, fb, 5, 1));
  EXPECT_EQ(nullptr, Find(fb, 2));
  EXPECT_EQ(0, Writes());  // page 2 was clean
  // Pages 3 and 4 are evicted here, both clean, which brings page 1 to the front: the order is
  // then 1 5 6 2.
  ASSERT_NE(nullptr, FetchPage(e, fb, 6, 1));
  ASSERT_NE(nullptr, FetchPage(e, fb, 2, 1));
  EXPECT_EQ(0, Writes());
  ASSERT_NE(nullptr, FetchPage(e, fb, 3, 1));  // page 1 leaves the ring now
  EXPECT_EQ(1, Writes());
  EXPECT_EQ(nullptr, Find(fb, 1));
  // Written packed: 6 bytes of head and one entry of 8 + 9 bytes at 1 x 1060.
  Bytes ix = ReadFile(dir / "RING.IX");
  // Read as count 1, leftmost child 0, record 77, right child 0, key length 3 and the key. That is
  // 6 + 4 + 4 + 1 + 3 = 18 bytes; the unused rest of the 8-byte key field is not compared.
  const Bytes page = {1, 0, 0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 3, 'K', 'E', 'Y'};
  EXPECT_EQ(page, Bytes(ix.begin() + 1060, ix.begin() + 1060 + 18));
  // Three more evictions follow, all of clean pages, so that page 1 has to come from the file
  // below and shows that the write really arrived.
  for (int p = 4; p <= 6; ++p) ASSERT_NE(nullptr, FetchPage(e, fb, p, 1));
  EXPECT_EQ(1, Writes());  // written once only
  PageBuffer* back = FetchPage(e, fb, 1, 1);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(77, EntryRec(EntryAt(back->Area, 1)));
}

TEST_F(RingTest, AReleasedPageIsReusedFirst) {
  FileBlock* fb = BlockWithPages(6);
  for (int p = 1; p <= 4; ++p) ASSERT_NE(nullptr, FetchPage(e, fb, p, 1));
  // The hit makes page 3 the most recent, the last place from which its buffer would be reused.
  // The release must therefore move it from the back of the ring to the front.
  PageBuffer* three = FetchPage(e, fb, 3, 1);
  ASSERT_TRUE(ReleasePage(e, three));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 4}), Order());
  // The page also becomes the head of the index's own list of free pages, separate from the ring's
  // free buffers; NewPage takes it from there at the end.
  EXPECT_EQ(3, fb->Keys[1].FirstFree);
  ASSERT_NE(nullptr, FetchPage(e, fb, 5, 1));
  EXPECT_EQ(three, Find(fb, 5));
  // If page 5 had displaced one of 1, 2 or 4 instead of taking the released buffer, one of these
  // fetches would have to read again.
  const long reads = Reads();
  for (int p : {1, 2, 4}) ASSERT_NE(nullptr, FetchPage(e, fb, p, 1));
  EXPECT_EQ(reads, Reads());
  int32_t n = 0;
  ASSERT_NE(nullptr, NewPage(e, fb, 1, &n));
  EXPECT_EQ(3, n);  // the free page comes back before the file grows
}

TEST_F(RingTest, FlushKeepsOrReleasesAndDropWritesNothing) {
  FileBlock* fb = BlockWithPages(3);
  PageBuffer* b = FetchPage(e, fb, 1, 1);
  SetPageLeft(b->Area, 0);
  SetPageCount(b->Area, 0);
  Put32(b->Area + 6, 1234);  // a byte of entry 1 beyond the count: not written
  MarkPageDirty(b);
  // The last argument decides whether the buffers are given up after writing. With false they are
  // clean but still hold their pages, so the next fetch returns the same buffer.
  ASSERT_TRUE(FlushPages(e, fb, false));
  EXPECT_EQ(1, Writes());
  EXPECT_EQ(0, b->Dirty);
  EXPECT_EQ(b, FetchPage(e, fb, 1, 1));  // still held
  MarkPageDirty(b);
  ASSERT_TRUE(FlushPages(e, fb, true));
  EXPECT_EQ(2, Writes());
  EXPECT_EQ(nullptr, Find(fb, 1));

  // Dropping forgets changes without writing them.
  b = FetchPage(e, fb, 2, 1);
  SetPageCount(b->Area, 0);
  // The file still holds 0 as this page's leftmost child. Reading 0 again after the drop shows
  // that the 3 was lost with the buffer and not written.
  SetPageLeft(b->Area, 3);
  MarkPageDirty(b);
  PageBuffer* c = FetchPage(e, fb, 3, 1);
  MarkPageDirty(c);
  // A drop must clear the dirty marks along with the owner, or the flush that follows would still
  // write both pages and the count would go past 2.
  DropKeyPages(e, fb, 1);
  EXPECT_EQ(nullptr, Find(fb, 2));
  EXPECT_EQ(nullptr, Find(fb, 3));
  ASSERT_TRUE(FlushPages(e, fb, true));
  EXPECT_EQ(2, Writes());
  ASSERT_NE(nullptr, FetchPage(e, fb, 2, 1));
  EXPECT_EQ(0, PageLeft(FetchPage(e, fb, 2, 1)->Area));
  DropPages(e, fb);
  EXPECT_EQ(nullptr, Find(fb, 2));

  // The block's flush also writes dirty key headers and marks them changed.
  fb->Keys[1].HeaderDirty = 1;
  fb->Keys[1].Entries = 5;
  ASSERT_TRUE(FlushFileBlock(e, fb, false));
  EXPECT_EQ(0, fb->Keys[1].HeaderDirty);
  EXPECT_EQ(1, fb->Keys[1].HeaderChanged);
  // The index's header lies in row 0 at column 0, and its entry count is the 32-bit number at byte
  // 22.
  EXPECT_EQ(5, At32(ReadFile(dir / "RING.IX"), 22));
}

TEST(PageCodec, PackAndSpreadRoundTrips) {
  // In memory the entries stand a fixed distance apart whatever the key length; in the file they
  // stand len + 9 bytes apart. Lengths 1 and 30 are the ends of the allowed range, counts 0 and 62
  // those of a page.
  for (int len : {1, 8, 20, 29, 30}) {
    for (int count : {0, 1, 2, 62}) {
      unsigned char image[kPageArea] = {};
      SetPageCount(image, count);
      SetPageLeft(image, 0x01020304);
      for (int i = 1; i <= count; ++i) {
        unsigned char* en = EntryAt(image, i);
        Put32(en, 1000 + i);
        Put32(en + 4, 2000 + i);
        // The length byte runs through 0 to len: for len 8, entry 8 gets 8 and entry 9 gets 0. The
        // whole key field is filled all the same, because the codec must carry the bytes past the
        // key's length too.
        en[8] = static_cast<unsigned char>(i % (len + 1));
        for (int j = 0; j < len; ++j) en[9 + j] = static_cast<unsigned char>('A' + (i + j) % 26);
      }
      unsigned char packed[kPageArea];
      std::memcpy(packed, image, sizeof packed);
      PackPage(packed, len);
      // For len 8 the third entry must start at 6 + 17 x 2 = 40. PackPage works in place, so a
      // wrong order of moves would overwrite entries not yet copied.
      for (int i = 1; i <= count; ++i)
        EXPECT_EQ(0, std::memcmp(packed + 6 + (len + 9) * (i - 1), EntryAt(image, i), len + 9))
            << "len " << len << " entry " << i;
      EXPECT_EQ(0, std::memcmp(packed, image, 6));
      // The copying forms give the same bytes.
      unsigned char copy[kPageArea], spread[kPageArea];
      const int bytes = PackPageTo(image, len, copy);
      // The result is the number of bytes in use, not the page size: 6 for count 0, and 6 + 62 x
      // 17 = 1060 for a full page of 8-byte keys.
      EXPECT_EQ(6 + count * (len + 9), bytes);
      EXPECT_EQ(0, std::memcmp(copy, packed, static_cast<std::size_t>(bytes))) << "len " << len;
      SpreadPageFrom(copy, len, spread);
      SpreadPage(packed, len);
      for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(0, std::memcmp(EntryAt(packed, i), EntryAt(image, i), len + 9)) << "len " << len;
        EXPECT_EQ(0, std::memcmp(EntryAt(spread, i), EntryAt(image, i), len + 9)) << "len " << len;
      }
    }
  }
}

TEST(PageCodec, SoundImages) {
  // The key length and right child of a case go into all entries of its page. Each image is judged
  // for an index of key length 8 with 10 pages handed out, so child 10 is allowed and 11 is not.
  struct Case {
    const char* what;
    int count;
    int32_t left;
    int keyLen;
    int32_t right;
    bool sound;
  };
  const Case cases[] = {
      {"empty leaf", 0, 0, 0, 0, true},
      {"leaf", 5, 0, 8, 0, true},
      {"inner page", 5, 2, 8, 3, true},
      {"63 entries", 63, 0, 8, 0, false},
      {"key longer than the index's", 5, 0, 9, 0, false},
      {"child past the pages handed out", 5, 2, 8, 11, false},
      {"leftmost past the pages", 5, 11, 8, 3, false},
      {"negative child", 5, 2, 8, -1, false},
      {"leaf and inner at once", 5, 0, 8, 3, false},
      {"inner page with a leaf's child 0", 5, 2, 8, 0, false},
      {"children up to the last page handed out", 62, 10, 8, 10, true},
  };
  for (const Case& c : cases) {
    unsigned char image[kPageArea] = {};
    SetPageCount(image, c.count);
    SetPageLeft(image, c.left);
    // The count of 63 goes into the page head, but the page has room for 62 entries; the limit
    // keeps the loop inside the image.
    for (int i = 1; i <= std::min(c.count, kMaxEntries); ++i) {
      EntryAt(image, i)[8] = static_cast<unsigned char>(c.keyLen);
      SetEntryRight(EntryAt(image, i), c.right);
    }
    EXPECT_EQ(c.sound, PageImageSound(image, 8, 10)) << c.what;
  }
  // One bad entry among sound ones, first, in the middle or last, is enough.
  for (int32_t left : {0, 2})
    for (int bad : {1, 31, 62})
      for (int fault = 0; fault < 3; ++fault) {
        unsigned char image[kPageArea] = {};
        SetPageCount(image, 62);
        SetPageLeft(image, left);
        for (int i = 1; i <= 62; ++i) {
          EntryAt(image, i)[8] = 8;
          // The inner page's children run through 1 to 10: entry 9 gets 10, entry 10 gets 1. All
          // are within the pages handed out, so the image is sound until the one entry is spoiled.
          SetEntryRight(EntryAt(image, i), left == 0 ? 0 : 1 + i % 10);
        }
        ASSERT_TRUE(PageImageSound(image, 8, 10));
        unsigned char* en = EntryAt(image, bad);
        if (fault == 0) en[8] = 9;                             // key too long
        if (fault == 1) SetEntryRight(en, left == 0 ? 1 : 0);  // leaf and inner mixed
        if (fault == 2) SetEntryRight(en, 11);                 // past the pages
        EXPECT_FALSE(PageImageSound(image, 8, 10)) << "left " << left << " entry " << bad << " fault " << fault;
      }
}

TEST_F(RingTest, PagesReadFromADamagedFileGive10010) {
  struct Case {
    const char* what;
    std::size_t at;  // within page 2 (at 2 x 1060)
    Bytes bytes;
  };
  // Offsets count from the start of the page: 0 is the count, 2 the leftmost child, 6 + 8 the
  // length byte of entry 1. The free page's link 0x2710 would be a count of 10000. Child 7 is one
  // past the six pages made.
  const Case cases[] = {
      {"count 63", 0, {63, 0}},
      {"a free page's link read as a count", 0, {0x10, 0x27, 0, 0}},
      {"key length 9 in an index of 8", 6 + 8, {9}},
      {"child page past the pages", 2, Le32(7)},
  };
  for (const Case& c : cases) {
    FileBlock* fb = BlockWithPages(6);
    {
      // Page 2 gets one entry, since a length byte beyond the count would not be looked at.
      PageBuffer* b = FetchPage(e, fb, 2, 1);
      SetPageCount(b->Area, 1);
      std::memset(EntryAt(b->Area, 1), 0, kEntryBytes);
      MarkPageDirty(b);
    }
    // The file is patched while the block is closed: no buffer still holds the old page, and no
    // later flush can overwrite the patch.
    ASSERT_TRUE(CloseFileBlock(e, fb));
    Patch(dir / "RING.IX", 2 * 1060 + c.at, c.bytes);
    // Opening still succeeds, because it checks the headers and not the pages; the damage is found
    // when the page is fetched.
    ASSERT_TRUE(OpenFileBlock(e, fb, "RING", "RING", false));
    EXPECT_EQ(nullptr, FetchPage(e, fb, 2, 1)) << c.what;
    EXPECT_EQ(10010, e.LastError) << c.what;
    EXPECT_EQ(nullptr, Find(fb, 2)) << c.what;
    EXPECT_EQ(nullptr, FetchPage(e, fb, 7, 1));  // never handed out
    EXPECT_EQ(10010, e.LastError);
    EXPECT_NE(nullptr, FetchPage(e, fb, 3, 1));
    // Finding a bad page marks the whole block, so even this close without changes reports failure
    // and leaves the in-use byte for the next open to refuse.
    EXPECT_FALSE(CloseFileBlock(e, fb));
    EXPECT_FALSE(OpenFileBlock(e, fb, "RING", "RING", false));  // it counts as damaged now
    EXPECT_EQ(10010, e.LastError) << c.what;
    ASSERT_TRUE(EraseFiles(e, "RING"));
    FreePageBuffers(e);
  }
}

// A page write that fails loses the change: the buffer is not taken for the
// page again and the block is never marked clean.
TEST_F(RingTest, AFailedPageWriteLeavesTheBlockDamaged) {
  FileBlock* fb = BlockWithPages(6);
  PageBuffer* b = FetchPage(e, fb, 1, 1);
  ASSERT_TRUE(MarkModified(e, fb));
  SetPageLeft(b->Area, 0);
  SetPageCount(b->Area, 0);
  MarkPageDirty(b);
  for (int p = 2; p <= 4; ++p) ASSERT_NE(nullptr, FetchPage(e, fb, p, 1));
  // The fault is armed after MarkModified and after the ring is full, so the first write it can
  // meet is the eviction of page 1, the oldest of 1 2 3 4.
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 2);
  EXPECT_EQ(nullptr, FetchPage(e, fb, 5, 1));  // the eviction of page 1 fails
  EXPECT_EQ(10075, e.LastError);
  EXPECT_EQ(nullptr, Find(fb, 1));
  EXPECT_TRUE(fb->Damaged);
  // The buffer was freed despite the failure, so the same fetch needs no write this time and
  // succeeds.
  ASSERT_NE(nullptr, FetchPage(e, fb, 5, 1));  // the ring goes on working
  EXPECT_FALSE(CloseFileBlock(e, fb));
  EXPECT_EQ(10160, e.LastError);
  EXPECT_EQ(1, ReadFile(dir / "RING.DAT")[20]);
  EXPECT_FALSE(OpenFileBlock(e, fb, "RING", "RING", false));
  EXPECT_EQ(10010, e.LastError);
}

TEST_F(RingTest, AFailedFlushAtCloseReleasesEveryBuffer) {
  FileBlock* fb = BlockWithPages(3);
  for (int p = 1; p <= 3; ++p) MarkPageDirty(FetchPage(e, fb, p, 1));
  // The second write fails, so the close meets the error with work still to do. The block goes
  // away regardless, and a buffer that kept its Owner would point at a block that no longer
  // exists.
  plat::FailNthCall(plat::FileOp::Write, 2, plat::doserr::kAccessDenied);
  EXPECT_FALSE(CloseFileBlock(e, fb));
  EXPECT_EQ(10160, e.LastError);
  for (int i = 0; i < e.Ring.Count; ++i) EXPECT_EQ(nullptr, e.Ring.store[i]->Owner);
  // Another block works on with the same ring.
  FileBlock* other = MakeOpen("OTHER", 30, {{4, 0}});
  ASSERT_TRUE(AddKey(e, other, 1, 1, K("ab")));
  ASSERT_TRUE(CloseFileBlock(e, other));
}

// ---- Undo-log replay ----

class ReplayTest : public RingTest {
 protected:
  // Block "LOG": records of 30 bytes, one key of length 6 (step 15, page
  // 936 bytes), a root leaf of ten keys and five records, 4 and 3 freed.
  void SetUp() override {
    RingTest::SetUp();
    ASSERT_EQ(8, Ring(8));
    fb = MakeOpen("LOG", 30, {{6, 1}});
    unsigned char rec[30];
    for (int i = 1; i <= 5; ++i) {
      std::memset(rec, '0' + i, sizeof rec);
      int32_t n = 0;
      ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
    }
    // Freed slots are chained newest first, so the list is 3, then 4, then the end; the next
    // AddRec hands out 3.
    ASSERT_TRUE(DeleteRec(e, fb, 4));
    ASSERT_TRUE(DeleteRec(e, fb, 3));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(AddKey(e, fb, 1, i + 1, K(std::string("KEY") + char('A' + i))));
    // The close brings all pages and headers to the files, and the copies taken here are the
    // source of every before-image in these tests.
    ASSERT_TRUE(CloseFileBlock(e, fb));
    dataBefore = ReadFile(dir / "LOG.DAT");
    indexBefore = ReadFile(dir / "LOG.IX");
    ASSERT_TRUE(OpenFileBlock(e, fb, "LOG", "LOG", false));
  }
  // A changed block, closed: keys deleted and added in the root leaf, a
  // record taken from the free list.
  void Change() {
    // The leaf goes from ten entries to eight: KEYA to KEYC leave, ZZ comes in. The index header's
    // entry count changes with it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DeleteKey(e, fb, 1, i + 1, K(std::string("KEY") + char('A' + i))));
    ASSERT_TRUE(AddKey(e, fb, 1, 9, K("ZZ")));
    unsigned char rec[30];
    std::memset(rec, 'N', sizeof rec);
    int32_t n = 0;
    ASSERT_TRUE(AddRec(e, fb, &n, rec, sizeof rec));
    ASSERT_EQ(3, n);
    ASSERT_TRUE(CloseFileBlock(e, fb));
    ASSERT_NE(indexBefore, ReadFile(dir / "LOG.IX"));
  }
  static void Word(Bytes& b, int w) {
    // Low byte first: 1000 becomes E8 03 and 2000 becomes D0 07.
    b.push_back(static_cast<unsigned char>(w));
    b.push_back(static_cast<unsigned char>(w >> 8));
  }
  static void Add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
  // The before-image of page n of key 1 as a log record.
  Bytes PageRecord(int32_t n) const {
    // A row is one page of 6 + 62 x 15 = 936 bytes. The record holds the entry count, the key
    // number in 4 bytes, the packed entries, the page number and last the leftmost child, which
    // the page itself keeps at byte 2. Ten entries make 2 + 4 + 150 + 4 + 4 = 164 bytes.
    const std::size_t at = static_cast<std::size_t>(n) * 936;
    int count = indexBefore[at] | indexBefore[at + 1] << 8;
    Bytes r;
    Word(r, count);
    Add(r, {1, 0, 0, 0});
    r.insert(r.end(), indexBefore.begin() + at + 6, indexBefore.begin() + at + 6 + count * 15);
    Add(r, Le32(n));
    r.insert(r.end(), indexBefore.begin() + at + 2, indexBefore.begin() + at + 6);
    return r;
  }
  // A header record of key 0 or 1 from the before-state.
  Bytes HeaderRecord(int key, int32_t successor) const {
    Bytes r;
    // The first word tells the records apart: 1000 is a header, 2000 the end, and a page starts
    // with its count, at most 62. A header record has 2 + 2 + 26 + 4 = 34 bytes, the last four
    // being the link to put back into the first free slot.
    Word(r, 1000);
    Word(r, key);
    Bytes image(26, 0);
    if (key == 0) {
      std::copy(dataBefore.begin(), dataBefore.begin() + 16, image.begin());
      image[16] = 1;  // the key count as 32 bits
    } else {
      std::copy(indexBefore.begin(), indexBefore.begin() + 26, image.begin());
    }
    Add(r, image);
    Add(r, Le32(successor));
    return r;
  }
  bool Replay(const Bytes& log) {
    // The block must be closed when this is called. The log begins after the lock byte, and the
    // dialog file is opened here by hand because the block's own open in this mode leaves it
    // alone.
    Bytes dia = {0};
    Add(dia, log);
    WriteFile(dir / "LOG.DIA", dia);
    if (!OpenFileBlock(e, fb, "LOG", "LOG", false)) return false;
    EXPECT_TRUE(IsamOpen(e, fb->DialogFile, false));
    bool ok = ReplayUndoLog(e, fb);
    // The close sets LastError and LastOpOK anew, so the outcome of the replay is kept aside and
    // put back for the caller to check.
    int16_t error = e.LastError;
    FileBlock* f = fb;
    EXPECT_TRUE(CloseFileBlock(e, f));
    e.LastOpOK = ok;
    e.LastError = error;
    return ok;
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> v;
    EXPECT_TRUE(OpenFileBlock(e, fb, "LOG", "LOG", false));
    PStr key;
    int32_t r = 0;
    // The search with a fresh key lands on the lowest entry, and NextKey walks up from there until
    // it reports failure. The block is opened and closed here, so it must be closed before.
    for (bool ok = SearchKey(e, fb, 1, &r, key); ok; ok = NextKey(e, fb, 1, &r, key)) v.push_back(key.Str());
    EXPECT_TRUE(CloseFileBlock(e, fb));
    return v;
  }
  FileBlock* fb = nullptr;
  Bytes dataBefore, indexBefore;
};

TEST_F(ReplayTest, BeforeImagesRestoreTheEarlierBytes) {
  Change();
  Bytes log = PageRecord(1);
  Add(log, HeaderRecord(1, -2));
  Add(log, HeaderRecord(0, 4));  // record 3 was taken from the list; 4 followed it
  Word(log, 2000);
  ASSERT_TRUE(Replay(log)) << e.LastError;
  EXPECT_EQ(indexBefore, ReadFile(dir / "LOG.IX"));
  // The data file cannot be compared whole: the log carries the link of record 3 but none of its
  // other bytes, which keep the 'N' written by Change.
  Bytes data = ReadFile(dir / "LOG.DAT");
  EXPECT_EQ(Bytes(dataBefore.begin(), dataBefore.begin() + 21), Bytes(data.begin(), data.begin() + 21));
  EXPECT_EQ(4, At32(data, 3 * 30));  // the link of record 3 is back
  EXPECT_EQ(Bytes{0}, ReadFile(dir / "LOG.DIA"));
  EXPECT_EQ((std::vector<std::string>{"KEYA", "KEYB", "KEYC", "KEYD", "KEYE", "KEYF", "KEYG", "KEYH", "KEYI", "KEYJ"}),
            Keys());
}

TEST_F(ReplayTest, ALogThatEndsEarlyIsAppliedToItsLastWholeRecord) {
  Change();
  Bytes log = PageRecord(1);
  Bytes header = HeaderRecord(1, -2);
  // The cut leaves 20 of 34 bytes and there is no end word. The replay still counts as done and
  // empties the log.
  header.resize(20);  // cut in the middle
  Add(log, header);
  ASSERT_TRUE(Replay(log)) << e.LastError;
  Bytes ix = ReadFile(dir / "LOG.IX");
  EXPECT_TRUE(std::equal(indexBefore.begin() + 936, indexBefore.end(), ix.begin() + 936));  // the page
  // The header keeps its changed state, with 8 entries where the before-image had 10.
  EXPECT_NE(Bytes(indexBefore.begin(), indexBefore.begin() + 26), Bytes(ix.begin(), ix.begin() + 26));
  EXPECT_EQ(Bytes{0}, ReadFile(dir / "LOG.DIA"));
}

TEST_F(ReplayTest, LogsOfOnlyTheLockByteOrOnlyTheEnd) {
  // SetUp leaves the block open, and Replay needs it closed.
  ASSERT_TRUE(CloseFileBlock(e, fb));
  ASSERT_TRUE(Replay({}));
  EXPECT_EQ(Bytes{0}, ReadFile(dir / "LOG.DIA"));
  Bytes end;
  Word(end, 2000);
  // Bytes after the end word are not read as records, and they are cut off with the rest of the
  // log.
  Add(end, {9, 9, 9});
  ASSERT_TRUE(Replay(end));
  EXPECT_EQ(Bytes{0}, ReadFile(dir / "LOG.DIA"));
  EXPECT_EQ(dataBefore, ReadFile(dir / "LOG.DAT"));
  EXPECT_EQ(indexBefore, ReadFile(dir / "LOG.IX"));
}

TEST_F(ReplayTest, ALogThatDoesNotFitTheBlockChangesNothing) {
  Change();
  const Bytes data0 = ReadFile(dir / "LOG.DAT"), index0 = ReadFile(dir / "LOG.IX");
  // Both helpers build a sound record and let the case change one place in it, so each refusal can
  // be laid to that change.
  auto page = [&](auto edit) {
    Bytes r = PageRecord(1);
    edit(r);
    return r;
  };
  auto header = [&](int key, int32_t succ, auto edit) {
    Bytes r = HeaderRecord(key, succ);
    edit(r);
    return r;
  };
  const int count = indexBefore[936];  // entries of page 1
  // With ten entries the tail starts at 6 + 150 = 156: the page number is there and the leftmost
  // child at 160.
  const std::size_t tail = 6 + static_cast<std::size_t>(count) * 15;
  struct Case {
    const char* what;
    Bytes record;
  };
  // In a header record the image starts at byte 4. Its byte 12 is the record length or page size,
  // 16 the key count or root, and 22 the entry count. The unknown word is 5000. The before-state's
  // first free record is 3, so a successor of 3 would make the list circle.
  const Case cases[] = {
      {"unknown word", {0x88, 0x13}},
      {"page of key 0", page([](Bytes& r) { r[2] = 0; })},
      {"page of key 2", page([](Bytes& r) { r[2] = 2; })},
      {"page number 0", page([&](Bytes& r) { std::fill(r.begin() + tail, r.begin() + tail + 4, 0); })},
      {"page past the file", page([&](Bytes& r) { r[tail] = 50; })},
      {"key length 7 in an index of 6", page([](Bytes& r) { r[6 + 8] = 7; })},
      {"leftmost child past the file", page([&](Bytes& r) { r[tail + 4] = 50; })},
      {"header of key 2", header(1, -2, [](Bytes& r) { r[2] = 2; })},
      {"record length", header(0, -2, [](Bytes& r) { r[4 + 12] = 31; })},
      {"key count", header(0, -2, [](Bytes& r) { r[4 + 16] = 2; })},
      {"page size", header(1, -2, [](Bytes& r) { r[4 + 12] += 1; })},
      {"free list past the highest", header(0, -2, [](Bytes& r) { r[4] = 9; })},
      {"root past the pages", header(1, -2, [](Bytes& r) { r[4 + 16] = 9; })},
      {"more entries than one page holds", header(1, -2, [](Bytes& r) { r[4 + 22] = 63; })},
      {"successor past the highest", header(0, 9, [](Bytes&) {})},
      {"successor is the slot itself", header(0, 3, [](Bytes&) {})},
  };
  // The whole log is checked before anything is written. The files therefore stay as Change left
  // them, and one changed block serves all cases.
  for (const Case& c : cases) {
    Bytes log = PageRecord(1);  // a sound record first: it must not be applied either
    Add(log, c.record);
    Word(log, 2000);
    EXPECT_FALSE(Replay(log)) << c.what;
    EXPECT_EQ(10180, e.LastError) << c.what;
    EXPECT_EQ(4, ErrorClassOf(e.LastError));
    EXPECT_EQ(data0, ReadFile(dir / "LOG.DAT")) << c.what;
    EXPECT_EQ(index0, ReadFile(dir / "LOG.IX")) << c.what;
  }
}

TEST_F(ReplayTest, AFailedApplyGives10180) {
  Change();
  Bytes log = PageRecord(1);
  Word(log, 2000);
  WriteFile(dir / "LOG.DIA", Bytes{0});
  Bytes dia = {0};
  Add(dia, log);
  WriteFile(dir / "LOG.DIA", dia);
  ASSERT_TRUE(OpenFileBlock(e, fb, "LOG", "LOG", false));
  ASSERT_TRUE(IsamOpen(e, fb->DialogFile, false));
  // Armed after both opens, so the failing write belongs to the replay itself. The log is sound
  // here, yet the error is the same 10180 as for a refused one.
  plat::FailNthCall(plat::FileOp::Write, 1, plat::doserr::kDiskWrite, 1);
  EXPECT_FALSE(ReplayUndoLog(e, fb));
  EXPECT_EQ(10180, e.LastError);
  ASSERT_TRUE(CloseFileBlock(e, fb));
}

}  // namespace
