/*
 * Checks the 256-entry tables that map each byte to its sorting value, for three languages in two
 * sets. The records are first compared entry by entry with computed values; the later tests select
 * a language and look at the active table behind Collate(). That table is shared state, so those
 * tests call InitCollate before selecting.
 */
#include "sortengine/collate.h"

#include <gtest/gtest.h>

#include <string>

using sortengine::Collate;
using sortengine::InitCollate;
using sortengine::LanguageRecords;
using sortengine::LanguageSet;
using sortengine::SelectLanguage;

namespace {

std::string Collated(const std::string& s) {
  std::string r;
  // The unsigned char matters: a plain char above 127 could be negative and index before the
  // table.
  for (unsigned char c : s) r.push_back(static_cast<char>(Collate().CollateTable[c]));
  return r;
}

TEST(Collate, RecordsHaveIdsAndNamesInOrder) {
  const char* names[] = {"English", "Hebrew", "Spanish"};
  for (LanguageSet set : {LanguageSet::Index, LanguageSet::Lexicon}) {
    const auto* r = LanguageRecords(set);
    for (int i = 0; i < 3; ++i) {
      // Ids count from 1 while the array counts from 0, and names are read by their stored length.
      EXPECT_EQ(sortengine::RecordId(r[i]), i + 1);
      EXPECT_EQ(std::string(r[i].name, r[i].nameLen), names[i]);
    }
  }
}

// Every entry of every table, computed from the table of differences.
TEST(Collate, TablesDifferFromIdentityOnlyWhereListed) {
  for (LanguageSet set : {LanguageSet::Index, LanguageSet::Lexicon}) {
    for (int n = 1; n <= 3; ++n) {
      const auto& t = LanguageRecords(set)[n - 1].collation;
      for (int c = 0; c < 256; ++c) {
        int want = c;
        if (c >= 0x61 && c <= 0x7A) want = c - 0x20;
        if (n == 2 && c >= 0x9B) want = c - 128;
        // The rules overwrite each other in this order. For Hebrew, 0xD2 first becomes 0x52, then
        // 0xFC in the Lexicon set.
        if (n == 2 && set == LanguageSet::Lexicon && c >= 0xD1 && c <= 0xD4) want = 0xFB + (c - 0xD1);
        EXPECT_EQ(t[c], want) << "set " << static_cast<int>(set) << " record " << n << " entry " << c;
      }
    }
  }
}

TEST(Collate, EnglishFoldsCase) {
  InitCollate();
  ASSERT_TRUE(SelectLanguage(LanguageSet::Index, 1));
  EXPECT_EQ(Collated("apple"), Collated("Apple"));
  EXPECT_EQ(Collated("apple"), "APPLE");
}

TEST(Collate, HebrewDigitsAndLetters) {
  InitCollate();
  ASSERT_TRUE(SelectLanguage(LanguageSet::Index, 2));
  const auto& t = Collate().CollateTable;
  EXPECT_EQ(t[0xB1], t[static_cast<unsigned char>('1')]);
  EXPECT_EQ(t[0xA0], 0x20);
  // 0x80 maps to itself, while "z" folds to 0x5A.
  EXPECT_GT(t[0x80], t[static_cast<unsigned char>('z')]);  // a Hebrew letter after "z"
  EXPECT_EQ(t[0x9A], 0x9A);
  EXPECT_EQ(t[0xC1], 'A');
  // 0xE1 loses its high bit and gives 0x61; the case rule is not applied to that result.
  EXPECT_EQ(t[0xE1], 'a');  // not folded a second time
}

TEST(Collate, LexiconHebrewDiffersFromIndexHebrew) {
  InitCollate();
  ASSERT_TRUE(SelectLanguage(LanguageSet::Lexicon, 2));
  EXPECT_EQ(Collate().CollateTable[0xD2], 0xFC);
  ASSERT_TRUE(SelectLanguage(LanguageSet::Index, 2));
  EXPECT_EQ(Collate().CollateTable[0xD2], 0x52);
}

TEST(Collate, SpanishAsEnglishAndBadNumberLeavesTable) {
  InitCollate();
  ASSERT_TRUE(SelectLanguage(LanguageSet::Index, 3));
  // 0xA0 stays as it is here, where Hebrew maps it to a space.
  EXPECT_EQ(Collated("Ba\xA0"), "BA\xA0");
  EXPECT_FALSE(SelectLanguage(LanguageSet::Index, 4));
  EXPECT_FALSE(SelectLanguage(LanguageSet::Index, 0));
  // Still folded: the refused numbers 4 and 0 left the Spanish table active.
  EXPECT_EQ(Collated("a"), "A");
  InitCollate();
  EXPECT_EQ(Collated("a"), "a");
}

}  // namespace
