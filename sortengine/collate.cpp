// The language collation records of the index generator and the lexicon
// sorter, and the working table that SelectLanguage fills.
#include "sortengine/collate.h"

#include <array>
#include <cstring>

namespace sortengine {
namespace {

using Table = std::array<uint8_t, 256>;

constexpr Table IdentityTable() {
  Table t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  return t;
}

// English and Spanish: lower-case Latin letters fold to upper case.
constexpr Table LatinTable() {
  Table t = IdentityTable();
  for (int c = 0x61; c <= 0x7A; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
  return t;
}

// Hebrew: Latin folding, and the Hebrew-mode characters 0x9B..0xFF (blank,
// digits and punctuation with bit 7 set) collate as c - 128. 0xE1..0xFA thus
// become 'a'..'z' and are not folded a second time.
constexpr Table HebrewTable(bool lexicon) {
  Table t = LatinTable();
  for (int c = 0x9B; c <= 0xFF; ++c) t[c] = static_cast<uint8_t>(c - 0x80);
  if (lexicon) {
    // The lexicon sorter puts the Hebrew-mode '{' '|' '}' '~' (0xD1..0xD4)
    // at the top of the range instead of with 'Q'..'T'.
    for (int c = 0xD1; c <= 0xD4; ++c) t[c] = static_cast<uint8_t>(c - 0xD1 + 0xFB);
  }
  return t;
}

LanguageRecord MakeRecord(uint16_t id, const char* name, const Table& table) {
  LanguageRecord r{};
  r.id[0] = static_cast<uint8_t>(id & 0xFF);
  r.id[1] = static_cast<uint8_t>(id >> 8);
  r.nameLen = static_cast<uint8_t>(std::strlen(name));
  std::memcpy(r.name, name, r.nameLen);
  std::memcpy(r.collation, table.data(), table.size());
  return r;
}

const LanguageRecord* IndexRecords() {
  static const LanguageRecord records[kLanguageCount] = {
      MakeRecord(1, "English", LatinTable()),
      MakeRecord(2, "Hebrew", HebrewTable(false)),
      MakeRecord(3, "Spanish", LatinTable()),
  };
  return records;
}

const LanguageRecord* LexiconRecords() {
  static const LanguageRecord records[kLanguageCount] = {
      MakeRecord(1, "English", LatinTable()),
      MakeRecord(2, "Hebrew", HebrewTable(true)),
      MakeRecord(3, "Spanish", LatinTable()),
  };
  return records;
}

CollateState IdentityState() {
  CollateState st{};
  for (int c = 0; c < 256; ++c) st.CollateTable[c] = static_cast<uint8_t>(c);
  return st;
}

CollateState g_collate = IdentityState();

}  // namespace

const LanguageRecord* LanguageRecords(LanguageSet set) {
  return set == LanguageSet::Lexicon ? LexiconRecords() : IndexRecords();
}

CollateState& Collate() { return g_collate; }

void InitCollate() { g_collate = IdentityState(); }

bool SelectLanguage(LanguageSet set, int n) {
  if (n < 1 || n > kLanguageCount) return false;
  std::memcpy(g_collate.CollateTable, LanguageRecords(set)[n - 1].collation, 256);
  return true;
}

}  // namespace sortengine
