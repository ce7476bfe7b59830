// The B-tree against a model: random adds, deletes, finds, prefix searches
// and steps on four indices (unique and duplicate keys of lengths 1, 5, 12
// and 30, over small alphabets so that keys collide and prefix one another),
// each outcome compared with an ordered set, with rings of 4 and of 64
// buffers. At intervals the block is closed and checked by isamcheck, then
// opened again.
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <set>

#include "isam_test_util.h"
#include "isamcheck_core.h"

using namespace isam;
using namespace isamtest;

namespace {

using Entry = std::pair<std::string, int32_t>;

struct IndexModel {
  int len = 1;
  bool dup = false;
  std::string alphabet;
  std::set<Entry> entries;  // std::string orders as unsigned bytes, as the index does
  // The position of NextKey: none (invalid), before the first entry, or
  // after an entry (for a unique index only its key counts).
  enum { kInvalid, kStart, kAfter } pos = kInvalid;
  Entry after;

  // The first entry strictly after the position.
  std::optional<Entry> Next() const {
    auto it = entries.begin();
    if (pos == kAfter) it = dup ? entries.upper_bound(after) : entries.upper_bound({after.first, INT32_MAX});
    if (it == entries.end()) return std::nullopt;
    return *it;
  }
  // The first entry at or after key.
  std::optional<Entry> AtOrAfter(const std::string& key) const {
    auto it = entries.lower_bound({key, INT32_MIN});
    if (it == entries.end()) return std::nullopt;
    return *it;
  }
  std::set<Entry>::iterator ByKey(const std::string& key) {
    auto it = entries.lower_bound({key, INT32_MIN});
    return it != entries.end() && it->first == key ? it : entries.end();
  }
};

struct Config {
  int buffers;
  uint32_t seed;
  long ops;
};

class ModelTest : public EngineTest, public ::testing::WithParamInterface<Config> {
 protected:
  std::string RandomKey(const IndexModel& m) {
    std::uniform_int_distribution<int> lenDist(0, m.len);
    int n = lenDist(rng);
    if (n > 3 && rng() % 4 == 0) n = 3;  // short keys, so that many are prefixes
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(m.alphabet[rng() % m.alphabet.size()]);
    return s;
  }
  // An existing entry near a random key, most of the time.
  Entry Pick(IndexModel& m) {
    if (!m.entries.empty() && rng() % 8 != 0) {
      auto it = m.entries.lower_bound({RandomKey(m), 0});
      if (it == m.entries.end()) it = m.entries.begin();
      return *it;
    }
    return {RandomKey(m), static_cast<int32_t>(1 + rng() % 3000)};
  }

  void Reopen() {
    ASSERT_TRUE(CloseFileBlock(e, fb)) << e.LastError;
    std::string report;
    EXPECT_EQ(isamcheck::kSound, isamcheck::CheckFileBlock("MODEL", report)) << report;
    ++checks;
    if (report.find("depth 3") != std::string::npos) deep = true;
    ASSERT_TRUE(OpenFileBlock(e, fb, "MODEL", "MODEL", false)) << e.LastError;
    for (IndexModel& m : models) m.pos = IndexModel::kInvalid;
  }

  std::mt19937 rng;
  FileBlock* fb = nullptr;
  std::vector<IndexModel> models;
  int checks = 0;
  bool deep = false;  // a tree of three levels was checked
};

TEST_P(ModelTest, RandomOperationsAgreeWithAnOrderedSet) {
  const Config cfg = GetParam();
  rng.seed(cfg.seed);
  ASSERT_EQ(cfg.buffers, Ring(cfg.buffers));
  models.resize(4);
  const char* alphabets[] = {"AB\x9a\x01\xff", "ABCD", "AB\x9a", "ab"};
  const int lengths[] = {1, 5, 12, 30};
  for (int i = 0; i < 4; ++i) {
    models[i].len = lengths[i];
    models[i].dup = i % 2 == 0;
    models[i].alphabet = alphabets[i];
  }
  std::vector<KeySpec> keys;
  for (const IndexModel& m : models) keys.push_back({static_cast<uint8_t>(m.len), static_cast<uint8_t>(m.dup)});
  fb = MakeOpen("MODEL", 24, keys);
  ASSERT_NE(nullptr, fb);

  long counts[5] = {};
  for (long op = 0; op < cfg.ops; ++op) {
    // Growth first, then a mix, then mostly deletes, so that trees grow
    // several levels deep and shrink again.
    const int phase = static_cast<int>(op * 3 / cfg.ops);
    const int addShare = phase == 0 ? 70 : phase == 1 ? 35 : 15;
    const int delShare = phase == 0 ? 8 : phase == 1 ? 30 : 60;
    // The short duplicate keys get most of the work, so that their trees
    // grow three levels deep.
    const int pick = static_cast<int>(rng() % 20);
    const int k = pick < 8 ? 1 : pick < 14 ? 3 : pick < 17 ? 2 : 4;
    IndexModel& m = models[k - 1];
    const int roll = static_cast<int>(rng() % 100);
    int32_t r = 0;
    PStr key;
    if (roll < addShare) {
      ++counts[0];
      Entry en = {RandomKey(m), static_cast<int32_t>(1 + rng() % 3000)};
      bool present = m.dup ? m.entries.count(en) > 0 : m.ByKey(en.first) != m.entries.end();
      bool ok = AddKey(e, fb, k, en.second, K(en.first));
      ASSERT_EQ(!present, ok) << "add op " << op << " " << e.LastError;
      if (present) {
        ASSERT_EQ(10230, e.LastError);
      }
      if (ok) m.entries.insert(en);
      m.pos = IndexModel::kInvalid;
    } else if (roll < addShare + delShare) {
      ++counts[1];
      Entry en = Pick(m);
      auto it = m.dup ? m.entries.find(en) : m.ByKey(en.first);
      bool ok = DeleteKey(e, fb, k, en.second, K(en.first));
      ASSERT_EQ(it != m.entries.end(), ok) << "delete op " << op << " " << e.LastError;
      if (!ok) {
        ASSERT_EQ(10220, e.LastError);
      }
      if (ok) m.entries.erase(it);
      m.pos = IndexModel::kInvalid;
    } else if (roll < addShare + delShare + 10) {
      ++counts[2];
      Entry en = Pick(m);
      auto want = m.AtOrAfter(en.first);
      bool hit = want && want->first == en.first;
      bool ok = FindKey(e, fb, k, &r, K(en.first));
      ASSERT_EQ(hit, ok) << "find op " << op << " " << e.LastError;
      if (ok) {
        ASSERT_EQ(want->second, r) << "find op " << op;
        m.pos = IndexModel::kAfter;
        m.after = *want;
      } else {
        ASSERT_EQ(10200, e.LastError);
        // Unique: before the sought key. Duplicates: at the entry the search stepped to.
        m.pos = IndexModel::kAfter;
        m.after = m.dup ? (want ? *want : Entry{}) : Entry{en.first, 0};
        if (m.dup && !want) m.pos = IndexModel::kStart;
      }
    } else if (roll < addShare + delShare + 18) {
      ++counts[3];
      std::string prefix = Pick(m).first;
      prefix.resize(prefix.size() / 2);
      auto want = m.AtOrAfter(prefix);
      key = K(prefix);
      bool ok = SearchKey(e, fb, k, &r, key);
      ASSERT_EQ(want.has_value(), ok) << "search op " << op << " " << e.LastError;
      if (ok) {
        ASSERT_EQ(want->first, key.Str()) << "search op " << op;
        ASSERT_EQ(want->second, r) << "search op " << op;
        m.pos = IndexModel::kAfter;
        m.after = *want;
      } else {
        ASSERT_EQ(10210, e.LastError);
        m.pos = IndexModel::kStart;
      }
    } else {
      ++counts[4];
      const int steps = 1 + static_cast<int>(rng() % 5);
      for (int s = 0; s < steps; ++s) {
        bool ok = NextKey(e, fb, k, &r, key);
        if (m.pos == IndexModel::kInvalid) {
          ASSERT_FALSE(ok);
          ASSERT_EQ(10255, e.LastError) << "step op " << op;
          break;
        }
        auto want = m.Next();
        ASSERT_EQ(want.has_value(), ok) << "step op " << op << " " << e.LastError;
        if (ok) {
          ASSERT_EQ(want->first, key.Str()) << "step op " << op;
          ASSERT_EQ(want->second, r) << "step op " << op;
          m.pos = IndexModel::kAfter;
          m.after = *want;
        } else {
          ASSERT_EQ(10250, e.LastError);
          m.pos = IndexModel::kStart;
        }
      }
    }
    if ((op + 1) % (cfg.ops / 6) == 0) {
      for (int i = 0; i < static_cast<int>(models.size()); ++i)
        ASSERT_EQ(static_cast<int32_t>(models[i].entries.size()), fb->Keys[i + 1].Entries);
      Reopen();
    }
  }
  // Every index once through from the first entry.
  for (int k = 1; k <= static_cast<int>(models.size()); ++k) {
    IndexModel& m = models[k - 1];
    PStr key;
    int32_t r = 0;
    std::vector<Entry> seen;
    for (bool ok = SearchKey(e, fb, k, &r, key); ok; ok = NextKey(e, fb, k, &r, key)) seen.emplace_back(key.Str(), r);
    EXPECT_EQ(std::vector<Entry>(m.entries.begin(), m.entries.end()), seen) << "key " << k;
  }
  Reopen();
  EXPECT_GE(checks, 6);
  EXPECT_TRUE(deep);
  for (long c : counts) EXPECT_GT(c, cfg.ops / 20);
}

// 4 x 55,000 operations in all.
INSTANTIATE_TEST_SUITE_P(Rings, ModelTest,
                         ::testing::Values(Config{4, 1, 55000}, Config{4, 2, 55000}, Config{64, 3, 55000},
                                           Config{64, 4, 55000}),
                         [](const ::testing::TestParamInfo<Config>& i) {
                           return std::to_string(i.param.buffers) + "buffers_seed" + std::to_string(i.param.seed);
                         });

// The tool itself: sound, damaged and unreadable blocks.
TEST_F(EngineTest, IsamCheckToolExitCodes) {
  const std::string tool = ISAMCHECK_TOOL;
  ASSERT_EQ(8, Ring(8));
  FileBlock* fb = MakeOpen("TOOL", 30, {{6, 0}});
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(AddKey(e, fb, 1, i + 1, K(std::to_string(100000 + i * 7))));
  ASSERT_TRUE(CloseFileBlock(e, fb));
  auto run = [&](const std::string& name) {
    std::string cmd = "'" + tool + "' " + name + " > out.txt 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(0, run("TOOL"));
  Bytes out = ReadFile(dir / "out.txt");
  EXPECT_NE(std::string::npos, std::string(out.begin(), out.end()).find("entries 200"));
  // Two entries of a leaf swapped: out of order.
  Bytes ix = ReadFile(dir / "TOOL.IX");
  const std::size_t page1 = 936 + 6, step = 15;
  for (std::size_t i = 0; i < step; ++i) std::swap(ix[page1 + i], ix[page1 + step + i]);
  WriteFile(dir / "TOOL.IX", ix);
  EXPECT_EQ(1, run("TOOL"));
  out = ReadFile(dir / "out.txt");
  EXPECT_NE(std::string::npos, std::string(out.begin(), out.end()).find("out of order"));
  // Counts at the ends of their range are reported, not computed with.
  Patch(dir / "TOOL.DAT", 4, Le32(-1));
  Patch(dir / "TOOL.DAT", 8, Le32(0x7FFFFFFF));
  EXPECT_EQ(1, run("TOOL"));
  out = ReadFile(dir / "out.txt");
  EXPECT_NE(std::string::npos, std::string(out.begin(), out.end()).find("in use 2147483648"));
  EXPECT_EQ(2, run("NOSUCH"));
}

}  // namespace
