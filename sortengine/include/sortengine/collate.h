// Language collation records and the working collation table.
//
// The index generator and the lexicon sorter order their lines through a
// collation table: every character of a line is replaced by its table entry
// before two lines are compared, so that upper and lower case letters sort
// together and Hebrew-mode blanks, digits and punctuation sort with their
// plain counterparts.
//
// Each of the two programs carries its own three language records (English,
// Hebrew, Spanish, in that order). They are identity tables except:
//   all records   0x61..0x7A ('a'..'z') -> 0x41..0x5A ('A'..'Z')
//   Hebrew        0x9B..0xFF -> c - 128 (0x1B..0x7F); the Hebrew letters
//                 0x80..0x9A keep their values and so sort after 0x00..0x7F
//   Hebrew of the lexicon sorter only: 0xD1..0xD4 -> 0xFB..0xFE
//                 (the index generator's give 0x51..0x54)
//
// Record layout (275 bytes, constant data of the program):
//   offset 0    id, unsigned 16-bit little-endian: 1, 2, 3 (its position)
//   offset 2    name: length byte + 16 characters ("English", "Hebrew",
//               "Spanish"; the bytes after the name are not significant)
//   offset 19   collation: 256 bytes, entry c is the value of character c
#pragma once

#include <cstdint>

namespace sortengine {

struct LanguageRecord {
  uint8_t id[2];  // little-endian
  uint8_t nameLen;
  char name[16];
  uint8_t collation[256];
};
static_assert(sizeof(LanguageRecord) == 275, "a language record is 275 bytes");

inline uint16_t RecordId(const LanguageRecord& r) { return static_cast<uint16_t>(r.id[0] | (r.id[1] << 8)); }

constexpr int kLanguageCount = 3;

// Whose copy of the records: the index generator's or the lexicon sorter's.
enum class LanguageSet { Index, Lexicon };

// The three records of a program, by position 1..3 at [0..2].
const LanguageRecord* LanguageRecords(LanguageSet set);

// The program's working table, filled by SelectLanguage; indexed by a
// character it gives that character's collation value.
struct CollateState {
  uint8_t CollateTable[256];
};
CollateState& Collate();

// Program start: the working table becomes the identity table.
void InitCollate();

// Copies the collation table of record n (1..3, counted by position; the id
// and name fields are not consulted) of the given set into the working table.
// The callers guarantee 1 <= n <= 3; any other n leaves the table as it was
// and returns false.
bool SelectLanguage(LanguageSet set, int n);

// The collation value of character c in the working table.
inline uint8_t Collated(uint8_t c) { return Collate().CollateTable[c]; }

}  // namespace sortengine
