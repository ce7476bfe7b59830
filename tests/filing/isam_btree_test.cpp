// B-tree index: key order, splits, redistribution, borrowing and merging at
// the sizes where they happen, duplicates, prefix search, stepping and its
// position, refusals, and trees read from damaged files.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "isam_test_util.h"

using namespace isam;
using namespace isamtest;

namespace {

std::string Num(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", i);
  return b;
}

class BTreeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(8, Ring(8));
    // Key 1: length 4, unique; key 2: length 4, duplicates; key 3: length 30, unique.
    fb = MakeOpen("BT", 21, {{4, 0}, {4, 1}, {30, 0}});
  }
  void Add(int k, int32_t r, const std::string& key) {
    ASSERT_TRUE(AddKey(e, fb, k, r, K(key))) << key << " " << e.LastError;
  }
  void Del(int k, int32_t r, const std::string& key) {
    ASSERT_TRUE(DeleteKey(e, fb, k, r, K(key))) << key << " " << e.LastError;
  }
  // The root's count, then the counts of its children in order.
  std::vector<int> Shape(int k) {
    std::vector<int> v;
    PageBuffer* b = FetchPage(e, fb, fb->Keys[k].Root, k);
    if (b == nullptr) return v;
    const int c = PageCount(b->Area);
    std::vector<int32_t> kids;
    if (PageLeft(b->Area) != 0) {
      kids.push_back(PageLeft(b->Area));
      for (int i = 1; i <= c; ++i) kids.push_back(EntryRight(EntryAt(b->Area, i)));
    }
    v.push_back(c);
    for (int32_t p : kids) v.push_back(PageCount(FetchPage(e, fb, p, k)->Area));
    return v;
  }
  std::string RootEntry(int k, int i) {
    PageBuffer* b = FetchPage(e, fb, fb->Keys[k].Root, k);
    const unsigned char* en = EntryAt(b->Area, i);
    return std::string(reinterpret_cast<const char*>(EntryKey(en)), EntryKeyLen(en));
  }
  // Every (key, record) of the index in order, by a search from the empty key.
  std::vector<std::pair<std::string, int32_t>> All(int k) {
    std::vector<std::pair<std::string, int32_t>> v;
    PStr key;
    int32_t r = 0;
    for (bool ok = SearchKey(e, fb, k, &r, key); ok; ok = NextKey(e, fb, k, &r, key)) v.emplace_back(key.Str(), r);
    return v;
  }
  FileBlock* fb = nullptr;
};

TEST(KeyOrder, BytesPrefixesAndRecordNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int32_t ra, rb;
    bool dup;
    int want;
  };
  const Case cases[] = {
      {"AB", "ABC", 9, 1, false, -1},   // a prefix sorts first
      {"A\x9a", "AA", 1, 1, false, 1},  // unsigned bytes: 9Ah after 41h
      {"B", "A\xff", 1, 1, false, 1},  {"", "A", 1, 1, true, -1},
      {"AB", "AB", 5, 7, false, 0},  // unique: equal whatever the records
      {"AB", "AB", 5, 7, true, -1},  // duplicates: by record number
      {"AB", "AB", 7, 5, true, 1},     {"AB", "AB", 7, 7, true, 0},
  };
  for (const Case& c : cases) {
    int la = static_cast<int>(std::strlen(c.a)), lb = static_cast<int>(std::strlen(c.b));
    EXPECT_EQ(c.want, CompareKeys(reinterpret_cast<const unsigned char*>(c.a), la,
                                  reinterpret_cast<const unsigned char*>(c.b), lb, c.ra, c.rb, c.dup))
        << c.a << " " << c.b;
  }
}

TEST_F(BTreeTest, The63rdEntryOfARootLeafSplitsIt) {
  for (int i = 1; i <= 62; ++i) Add(1, i, Num(i * 2));
  EXPECT_EQ(std::vector<int>{62}, Shape(1));
  Add(1, 99, Num(1));  // the 63rd
  EXPECT_EQ((std::vector<int>{1, 31, 31}), Shape(1));
  EXPECT_EQ(Num(62), RootEntry(1, 1));  // the 32nd in order
  EXPECT_EQ(63, fb->Keys[1].Entries);
  EXPECT_EQ(3, fb->Keys[1].Allocated);
}

TEST_F(BTreeTest, AFullPageSharesWithItsNeighbourBeforeItSplits) {
  for (int i = 1; i <= 63; ++i) Add(1, i, Num(i * 100));
  ASSERT_EQ((std::vector<int>{1, 31, 31}), Shape(1));
  for (int i = 1; i <= 31; ++i) Add(1, 1000 + i, Num(i * 100 + 50));  // into the left leaf
  ASSERT_EQ((std::vector<int>{1, 62, 31}), Shape(1));
  Add(1, 2000, Num(1));  // T = 62 + 1 + 1 + 31 = 95
  EXPECT_EQ((std::vector<int>{1, 47, 47}), Shape(1));
  EXPECT_EQ(3, fb->Keys[1].Allocated);  // no page was added
  auto all = All(1);
  ASSERT_EQ(95u, all.size());
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].first, all[i].first);
  // A full page whose only neighbour is full splits.
  for (int i = 0; i < 15; ++i) Add(1, 3000 + i, Num(6400 + i));  // right leaf to 62
  for (int i = 0; i < 15; ++i) Add(1, 4000 + i, Num(2 + i));     // left leaf to 62
  ASSERT_EQ((std::vector<int>{1, 62, 62}), Shape(1));
  Add(1, 5000, Num(9999));
  EXPECT_EQ((std::vector<int>{2, 62, 31, 31}), Shape(1));
}

TEST_F(BTreeTest, DeletesBorrowAndMerge) {
  for (int i = 1; i <= 63; ++i) Add(1, i, Num(i * 10));
  for (int i = 1; i <= 9; ++i) Add(1, 100 + i, Num(630 + i));  // right leaf to 40
  ASSERT_EQ((std::vector<int>{1, 31, 40}), Shape(1));
  Del(1, 0, Num(10));  // left falls to 30 and borrows n = 5
  EXPECT_EQ((std::vector<int>{1, 35, 35}), Shape(1));
  EXPECT_EQ(Num(370), RootEntry(1, 1));
  EXPECT_EQ(71, fb->Keys[1].Entries);

  // The separator of an inner page is replaced by the greatest key below it.
  Del(1, 0, Num(370));
  EXPECT_EQ(Num(360), RootEntry(1, 1));
  EXPECT_EQ((std::vector<int>{1, 34, 35}), Shape(1));
  auto all = All(1);
  EXPECT_EQ(70u, all.size());
  for (auto& [k, r] : all) EXPECT_NE(Num(370), k);
  // Everything out again: the index is empty and its pages are free.
  for (auto& [k, r] : all) Del(1, r, k);
  EXPECT_EQ(0, fb->Keys[1].Root);
  EXPECT_EQ(0, fb->Keys[1].Entries);
  EXPECT_EQ(fb->Keys[1].Allocated, fb->Keys[1].FreeCount);
  int32_t r = 0;
  PStr key;
  EXPECT_FALSE(SearchKey(e, fb, 1, &r, key));
  EXPECT_EQ(10210, e.LastError);

  // Two leaves of 31 under a root of one entry: a delete merges them into 62,
  // the root page is released and the merged page becomes the root.
  for (int i = 1; i <= 63; ++i) Add(2, i, Num(i * 10));
  ASSERT_EQ((std::vector<int>{1, 31, 31}), Shape(2));
  const int32_t oldRoot = fb->Keys[2].Root;
  Del(2, 1, Num(10));
  EXPECT_EQ(std::vector<int>{62}, Shape(2));
  EXPECT_EQ(1, fb->Keys[2].Root);
  EXPECT_NE(oldRoot, fb->Keys[2].Root);
  EXPECT_EQ(2, fb->Keys[2].FreeCount);  // the old root and the merged-away leaf
  EXPECT_EQ(62, fb->Keys[2].Entries);
}

TEST_F(BTreeTest, DuplicatesAreOrderedByRecordNumber) {
  for (int32_t r : {7, 3, 9, 5}) Add(2, r, "SAME");
  Add(2, 4, "SAMD");
  Add(2, 1, "SAMF");
  EXPECT_FALSE(AddKey(e, fb, 2, 9, K("SAME")));
  EXPECT_EQ(10230, e.LastError);
  EXPECT_EQ(1, ErrorClass(e));
  int32_t r = 0;
  ASSERT_TRUE(FindKey(e, fb, 2, &r, K("SAME")));
  EXPECT_EQ(3, r);  // the smallest record number
  PStr key;
  std::vector<int32_t> recs;
  while (NextKey(e, fb, 2, &r, key) && key.Str() == "SAME") recs.push_back(r);
  EXPECT_EQ((std::vector<int32_t>{5, 7, 9}), recs);
  EXPECT_EQ("SAMF", key.Str());
  EXPECT_FALSE(FindKey(e, fb, 2, &r, K("SAM")));
  EXPECT_EQ(10200, e.LastError);
  EXPECT_FALSE(DeleteKey(e, fb, 2, 4, K("SAME")));  // that record is not filed under this key
  EXPECT_EQ(10220, e.LastError);
  Del(2, 7, "SAME");
  EXPECT_EQ(
      (std::vector<std::pair<std::string, int32_t>>{{"SAMD", 4}, {"SAME", 3}, {"SAME", 5}, {"SAME", 9}, {"SAMF", 1}}),
      All(2));

  // A unique index refuses an existing key with any record, and deletes it
  // whatever record is named.
  Add(1, 1, "ONE");
  EXPECT_FALSE(AddKey(e, fb, 1, 2, K("ONE")));
  EXPECT_EQ(10230, e.LastError);
  Del(1, 12345, "ONE");
  EXPECT_EQ(0, fb->Keys[1].Entries);
}

TEST_F(BTreeTest, PrefixSearchAndStepping) {
  const char* keys[] = {"B", "AB", "ABC", "A\x9a", "AA", "ABD", "C"};
  int32_t r = 1;
  for (const char* k : keys) Add(3, r++, k);
  PStr key = K("ABB");  // between ABC's neighbours: the later one
  ASSERT_TRUE(SearchKey(e, fb, 3, &r, key));
  EXPECT_EQ("ABC", key.Str());
  EXPECT_EQ(3, r);
  ASSERT_TRUE(NextKey(e, fb, 3, &r, key));
  EXPECT_EQ("ABD", key.Str());
  key = K("AB");
  ASSERT_TRUE(SearchKey(e, fb, 3, &r, key));  // an exact match
  EXPECT_EQ("AB", key.Str());
  EXPECT_EQ(2, r);
  key = K("D");
  EXPECT_FALSE(SearchKey(e, fb, 3, &r, key));
  EXPECT_EQ(10210, e.LastError);

  // From the empty key through the whole index; then the end; then the first again.
  key = K("");
  ASSERT_TRUE(SearchKey(e, fb, 3, &r, key));
  std::vector<std::string> seen{key.Str()};
  while (NextKey(e, fb, 3, &r, key)) seen.push_back(key.Str());
  EXPECT_EQ(10250, e.LastError);
  EXPECT_EQ((std::vector<std::string>{"AA", "AB", "ABC", "ABD", "A\x9a", "B", "C"}), seen);
  ASSERT_TRUE(NextKey(e, fb, 3, &r, key));
  EXPECT_EQ("AA", key.Str());
}

// Keys around the search's first eight bytes: decided inside them (bytes
// above 127 included), after them, or by the length alone.
TEST_F(BTreeTest, LongKeysAreOrderedByEveryByteAndTheLength) {
  std::vector<std::string> keys = {"ABCDEFG",
                                   "ABCDEFGH",
                                   "ABCDEFGHI",
                                   "ABCDEFGHA",
                                   "ABCDEFGH\x9a",
                                   "ABCDEFG\x9a",
                                   "\x9a"
                                   "BCDEFGH",
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0122",
                                   "ABCDEFGI",
                                   "ABCDEFFZZ",
                                   "A",
                                   "ABCDEFGHIJ",
                                   "ABCDEFGH\x01"};
  for (std::size_t i = 0; i < keys.size(); ++i) Add(3, static_cast<int32_t>(i + 1), keys[(i * 5) % keys.size()]);
  std::vector<std::string> want = keys;
  std::sort(want.begin(), want.end());  // bytes taken unsigned, a prefix first
  std::vector<std::string> seen;
  for (const auto& [k, r] : All(3)) seen.push_back(k);
  EXPECT_EQ(want, seen);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    int32_t r = 0;
    ASSERT_TRUE(FindKey(e, fb, 3, &r, K(keys[(i * 5) % keys.size()])));
    EXPECT_EQ(static_cast<int32_t>(i + 1), r);
  }
}

TEST_F(BTreeTest, PositionsAndRefusals) {
  int32_t r = 0;
  PStr key;
  EXPECT_FALSE(NextKey(e, fb, 1, &r, key));  // right after opening
  EXPECT_EQ(10255, e.LastError);
  for (int i = 1; i <= 100; ++i) {
    Add(1, i, Num(i));
    Add(2, i, Num(i));
  }
  key = K(Num(50));
  ASSERT_TRUE(SearchKey(e, fb, 1, &r, key));
  key = K(Num(50));
  ASSERT_TRUE(SearchKey(e, fb, 2, &r, key));
  Add(1, 500, Num(500));  // a change of key 1 loses key 1's position only
  EXPECT_FALSE(NextKey(e, fb, 1, &r, key));
  EXPECT_EQ(10255, e.LastError);
  ASSERT_TRUE(NextKey(e, fb, 2, &r, key));
  EXPECT_EQ(Num(51), key.Str());
  Del(2, 1, Num(1));
  EXPECT_FALSE(NextKey(e, fb, 2, &r, key));
  EXPECT_EQ(10255, e.LastError);
  ASSERT_TRUE(FindKey(e, fb, 1, &r, K(Num(70))));
  ASSERT_TRUE(NextKey(e, fb, 1, &r, key));
  EXPECT_EQ(Num(71), key.Str());

  // A key longer than the index's key length changes nothing.
  const int32_t entries = fb->Keys[1].Entries;
  EXPECT_FALSE(AddKey(e, fb, 1, 1, K("12345")));
  EXPECT_EQ(10125, e.LastError);
  EXPECT_EQ(entries, fb->Keys[1].Entries);
  ASSERT_TRUE(NextKey(e, fb, 1, &r, key));  // the position is kept
  EXPECT_EQ(Num(72), key.Str());

  struct Case {
    int error;
    bool (*op)(Isam&, FileBlock*, int);
  };
  const Case cases[] = {
      {10172,
       [](Isam& e, FileBlock* fb, int k) {
         int32_t r;
         PStr s;
         return NextKey(e, fb, k, &r, s);
       }},
      {10174,
       [](Isam& e, FileBlock* fb, int k) {
         int32_t r;
         return FindKey(e, fb, k, &r, K("A"));
       }},
      {10175,
       [](Isam& e, FileBlock* fb, int k) {
         int32_t r;
         PStr s;
         return SearchKey(e, fb, k, &r, s);
       }},
      {10178, [](Isam& e, FileBlock* fb, int k) { return AddKey(e, fb, k, 1, K("A")); }},
      {10179, [](Isam& e, FileBlock* fb, int k) { return DeleteKey(e, fb, k, 1, K("A")); }},
  };
  for (const Case& c : cases)
    for (int k : {0, 4, -1}) {
      EXPECT_FALSE(c.op(e, fb, k));
      EXPECT_EQ(c.error, e.LastError) << k;
      EXPECT_EQ(4, ErrorClass(e));
    }
}

TEST_F(BTreeTest, ATreeSurvivesCloseAndOpen) {
  for (int i = 1; i <= 3000; ++i) Add(3, i, std::string(20, 'x') + Num((i * 7919) % 10000));
  ASSERT_TRUE(CloseFileBlock(e, fb));
  ASSERT_TRUE(OpenFileBlock(e, fb, "BT", "BT", false));
  auto all = All(3);
  ASSERT_EQ(3000u, all.size());
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].first, all[i].first);
  int32_t r = 0;
  ASSERT_TRUE(FindKey(e, fb, 3, &r, K(std::string(20, 'x') + Num((1234 * 7919) % 10000))));
  EXPECT_EQ(1234, r);
}

// Trees read from damaged files end with 10010: a child out of range, and a
// page that is its own child (a cycle, which must not recurse for ever).
TEST_F(BTreeTest, DamagedTreesGive10010) {
  for (int i = 1; i <= 63; ++i) Add(1, i, Num(i));
  ASSERT_EQ(3u, Shape(1).size());
  const int32_t root = fb->Keys[1].Root;
  const std::size_t rootAt = static_cast<std::size_t>(root) * fb->RowSize;  // key 1 lies at column 0
  ASSERT_TRUE(CloseFileBlock(e, fb));
  struct Case {
    const char* what;
    Bytes left;
  };
  const Case cases[] = {{"child out of range", Le32(9)}, {"cycle", Le32(root)}};
  const Bytes pristine = ReadFile(dir / "BT.IX");
  for (const Case& c : cases) {
    WriteFile(dir / "BT.IX", pristine);
    Patch(dir / "BT.IX", rootAt + 2, c.left);
    if (std::string(c.what) == "cycle") Patch(dir / "BT.IX", rootAt + 6 + 4, Le32(root));
    ASSERT_TRUE(OpenFileBlock(e, fb, "BT", "BT", false));
    int32_t r = 0;
    PStr key;
    EXPECT_FALSE(FindKey(e, fb, 1, &r, K(Num(1))));
    EXPECT_EQ(10010, e.LastError) << c.what;
    EXPECT_FALSE(SearchKey(e, fb, 1, &r, key));
    EXPECT_EQ(10010, e.LastError) << c.what;
    EXPECT_FALSE(AddKey(e, fb, 1, 1, K(Num(0))));
    EXPECT_EQ(10010, e.LastError) << c.what;
    EXPECT_FALSE(DeleteKey(e, fb, 1, 1, K(Num(1))));
    EXPECT_EQ(10010, e.LastError) << c.what;
    EXPECT_EQ(4, ErrorClass(e));
    EXPECT_FALSE(CloseFileBlock(e, fb));  // it counts as damaged
    EXPECT_EQ(1, ReadFile(dir / "BT.DAT")[20]);
    Patch(dir / "BT.DAT", 20, {0});
  }
}

}  // namespace
