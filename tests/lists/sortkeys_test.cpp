// The sort-key file: the key-line grammar shared by the launcher's editor and
// the lexicon sorter, and the sorter's reading of whole key files.
#include "lists/sortkeys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/qvlexi.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "qvtest.h"

namespace fs = std::filesystem;

namespace {

// Checks the sort-key grammar in two layers. The first tests work on single lines in memory: they
// split or parse a key line, format it again, and do the same for the separator line. The later
// ones pass whole files to the sorter's reader: ReadKeys puts the bytes in g_bytes, ReadKeysMain
// writes them to KEYS.SKF and reads them into g_read inside a program run, and ReadKeys returns
// that table. Both globals are shared, so ReadKeys must set them before it starts the run.
TEST(SortKeys, KeyLinesAreCutIntoTheirFields) {
  struct Case {
    const char* line;
    const char* type;
    const char* dir;
    const char* a;
    const char* b;
    int start, length;
  } cases[] = {
      {"AU-1-1", "A", "U", "1", "1", 1, 1},  // a new file's key line
      {"ND-7-3", "N", "D", "7", "3", 7, 3},
      {"SU-120-255", "S", "U", "120", "255", 120, 255},
      {"AU-007-010", "A", "U", "007", "010", 7, 10},  // the editor keeps the digits as typed
      {"AU-2", "A", "U", "2", "", 2, 0},              // no second '-': no length
      {"AUX3-4", "A", "U", "3", "4", 3, 4},           // the third character is skipped whatever it is
      {"AU-x-1", "A", "U", "x", "1", 0, 1},           // not a number: 0
      {"AU- 5 -2", "A", "U", " 5 ", "2", 5, 2},       // blanks around digits
      {"AU-99999-1", "A", "U", "99999", "1", 0, 1},   // above 16 bits: not a number
      {"AU-1-2-3", "A", "U", "1", "2-3", 1, 0},
      {"A", "A", "", "", "", 0, 0},
      {"", "", "", "", "", 0, 0},
  };
  // Each line goes through both functions, since the split keeps text and the parse gives numbers:
  // "AU-007-010" must keep "007" in f.a while k.start is 7. In "AU-1-2-3" only the first two
  // dashes cut, so b is "2-3", which is not a number, and the length becomes 0.
  for (const Case& c : cases) {
    lists::KeyLineFields f = lists::SplitKeyLine(PStr(c.line));
    EXPECT_EQ(f.type.Str(), c.type) << c.line;
    EXPECT_EQ(f.direction.Str(), c.dir) << c.line;
    EXPECT_EQ(f.a.Str(), c.a) << c.line;
    EXPECT_EQ(f.b.Str(), c.b) << c.line;
    lists::KeyLine k = lists::ParseKeyLine(PStr(c.line));
    EXPECT_EQ(k.start, c.start) << c.line;
    EXPECT_EQ(k.length, c.length) << c.line;
  }
}

// FormatKeyLine starts from numbers and JoinKeyLine from text fields, and both must give the same
// grammar. The loop formats and parses again, with a length of 0 and one of 999 among the values,
// so neither a zero nor a three-digit length may be lost on the way.
TEST(SortKeys, FormattedKeyLinesReadBackToTheSameValues) {
  lists::KeyLine k{'A', 'U', 1, 1};
  EXPECT_EQ(lists::FormatKeyLine(k).Str(), lists::kNewKeyLine);
  lists::KeyLineFields f{PStr("N"), PStr("D"), PStr("12"), PStr("3")};
  EXPECT_EQ(lists::JoinKeyLine(f).Str(), "ND-12-3");
  for (lists::KeyLine v :
       {lists::KeyLine{'N', 'D', 7, 3}, lists::KeyLine{'S', 'U', 20, 0}, lists::KeyLine{'A', 'D', 255, 999}}) {
    lists::KeyLine back = lists::ParseKeyLine(lists::FormatKeyLine(v));
    EXPECT_EQ(back.type, v.type);
    EXPECT_EQ(back.direction, v.direction);
    EXPECT_EQ(back.start, v.start);
    EXPECT_EQ(back.length, v.length);
  }
}

// -1 stands for "no separator" in both directions and is the empty line in the file. The editor
// accepts the printable characters from '!' (33) to '~' (126); the checks sit on both ends and
// just outside them, at 32 and 127.
TEST(SortKeys, SeparatorLine) {
  EXPECT_EQ(lists::ParseSeparatorLine(PStr("")), -1);
  EXPECT_EQ(lists::ParseSeparatorLine(PStr(",")), ',');
  EXPECT_EQ(lists::ParseSeparatorLine(PStr(";rest")), ';');  // only the first character counts
  EXPECT_EQ(lists::FormatSeparatorLine(-1).Str(), "");
  EXPECT_EQ(lists::FormatSeparatorLine('|').Str(), "|");
  EXPECT_FALSE(lists::IsEditorSeparator(' '));
  EXPECT_TRUE(lists::IsEditorSeparator('!'));
  EXPECT_TRUE(lists::IsEditorSeparator('~'));
  EXPECT_FALSE(lists::IsEditorSeparator(127));
}

// ---- Whole key files through the sorter's reader ----

struct TempDir : qvtest::ScratchDir {
  TempDir() : qvtest::ScratchDir("sortkeys") {}
};

// Reads `bytes` as a key file inside a program run (the file layer's checked
// calls end a run, not the test).
lists::SortKeyTable g_read;
std::string g_bytes;

// The inner block closes the stream, and so flushes the bytes to disk, before Reset opens the same
// name for reading.
int ReadKeysMain(const plat::Args&) {
  {
    std::ofstream out("KEYS.SKF", std::ios::binary);
    out << g_bytes;
  }
  plat::TextFile f;
  plat::Reset(f, "KEYS.SKF");
  lists::ReadSortKeys(f, g_read);
  plat::Close(f);
  return 0;
}

lists::SortKeyTable ReadKeys(const std::string& bytes) {
  TempDir tmp;
  g_bytes = bytes;
  // Starts from an empty table, so that keys of an earlier case cannot pass for the result of this
  // one if the run ends early.
  g_read = lists::SortKeyTable();
  EXPECT_EQ(plat::RunProgram(ReadKeysMain, {}), 0);
  return g_read;
}

// Writes the table as text, one "AU-2-1" for each key with blanks between, so that a whole table
// is compared in one check. It goes by t.count, so entries past the count don't show.
std::string Codes(const lists::SortKeyTable& t) {
  std::string s;
  for (int i = 0; i < t.count; ++i) {
    if (i) s += ' ';
    s += static_cast<char>(t.keys[i].code[0]);
    s += static_cast<char>(t.keys[i].code[1]);
    s += '-' + std::to_string(t.keys[i].start) + '-' + std::to_string(t.keys[i].length);
  }
  return s;
}

std::string Many(const char* line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(line) + "\r\n";
  return s;
}

TEST(SortKeys, ReaderTakesKeyFiles) {
  // A null `codes` leaves the key list unchecked, for the cases whose list would be long and
  // repetitive.
  struct Case {
    const char* what;
    std::string bytes;
    const char* codes;  // the table as code-start-length
    int separator;      // -1 fixed columns
    int maxField, keyWidth, keyArea;
  } cases[] = {
      {"a new key file", "\r\nAU-1-1\r\n", "AU-1-1", -1, 1, 1, 1},
      {"fixed columns, widest end column", "\r\nAU-1-5\r\nND-7-3\r\n", "AU-1-5 ND-7-3", -1, 7, 9, 8},
      {"a last line without CR LF", "\r\nSD-3-4", "SD-3-4", -1, 3, 6, 4},
      {"separated fields", ",\r\nAU-2-0\r\nND-1-0\r\n", "AU-2-0 ND-1-0", ',', 2, 80, 80},
      {"only the first character of the separator line", ";xyz\r\nAU-3-0\r\n", "AU-3-0", ';', 3, 40, 40},
      {"unknown type, odd direction, empty line", "\r\nQx-2-2\r\n\r\nAD-4-1\r\n", "AU-2-2 AU-1-0 AD-4-1", -1, 4, 4, 3},
      {"start 0 or not a number is column 1", "\r\nAU-0-4\r\nND-abc-2\r\n", "AU-1-4 ND-1-2", -1, 1, 4, 6},
      {"a key past column 255 is clamped", "\r\nAU-250-10\r\n", "AU-250-10", -1, 250, 255, 6},
      {"21 key lines: the 21st is ignored", "\r\n" + Many("AU-1-1", 21), nullptr, -1, 1, 1, 20},
      {"field numbers above 20 are ignored", "|\r\nAU-21-0\r\nAD-20-0\r\n", "AD-20-0", '|', 20, 40, 40},
      {"seven separated keys: width 240, key area 255", "!\r\n" + Many("AU-1-0", 7), nullptr, '!', 1, 240, 255},
      {"an empty file", "", "", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    lists::SortKeyTable t = ReadKeys(c.bytes);
    if (c.codes) {
      EXPECT_EQ(Codes(t), c.codes) << c.what;
    }
    EXPECT_EQ(t.separated, c.separator >= 0) << c.what;
    // The separator is kept twice, with the high bit clear and with it set: ',' is 44, so sepPlain
    // is 44 and sepHebrew 172.
    if (c.separator >= 0) {
      EXPECT_EQ(t.sepPlain, c.separator & 0x7F) << c.what;
      EXPECT_EQ(t.sepHebrew, c.separator | 0x80) << c.what;
    }
    EXPECT_EQ(t.maxField, c.maxField) << c.what;
    // With fixed columns the width is the furthest end column: ND-7-3 ends at 7+3-1 = 9. The key
    // area adds the lengths, 5+3 = 8, but AU-250-10 counts just the 6 columns from 250 to 255.
    // Separated keys take 40 each, so two give 80, while seven would give 280 and are held to 240
    // and 255.
    EXPECT_EQ(t.keyWidth, c.keyWidth) << c.what;
    EXPECT_EQ(lists::KeyAreaLength(t), c.keyArea) << c.what;
  }
  // The table case above with 21 lines has no `codes`, so the number of keys kept is checked here.
  EXPECT_EQ(ReadKeys("\r\n" + Many("AU-1-1", 21)).count, 20);
}

// What the launcher's editor writes: the separator line, then each key line
// made from its four fields.
std::string EditorFile(int separator, const std::vector<lists::KeyLineFields>& keys) {
  // The first line is written even without a separator: the reader takes line one as the separator
  // line, so leaving it out would cost the first key.
  std::string s = lists::FormatSeparatorLine(separator).Str() + "\r\n";
  for (const auto& k : keys) s += lists::JoinKeyLine(k).Str() + "\r\n";
  return s;
}

TEST(SortKeys, FilesTheLauncherWritesReadBackToTheSameKeys) {
  lists::SortKeyTable fresh = ReadKeys(EditorFile(-1, {lists::SplitKeyLine(PStr(lists::kNewKeyLine))}));
  EXPECT_FALSE(fresh.separated);
  EXPECT_EQ(Codes(fresh), "AU-1-1");

  std::vector<lists::KeyLineFields> keys = {
      {PStr("A"), PStr("U"), PStr("2"), PStr("1")},
      {PStr("N"), PStr("D"), PStr("1"), PStr("1")},
      {PStr("S"), PStr("U"), PStr("12"), PStr("5")},
  };
  // With a separator, `start` is a field number, so maxField is 12 from the third key. The lengths
  // must still come back as typed, though the fields are separated.
  lists::SortKeyTable t = ReadKeys(EditorFile(';', keys));
  EXPECT_TRUE(t.separated);
  EXPECT_EQ(t.sepPlain, ';');
  EXPECT_EQ(Codes(t), "AU-2-1 ND-1-1 SU-12-5");
  EXPECT_EQ(t.maxField, 12);
}

}  // namespace
