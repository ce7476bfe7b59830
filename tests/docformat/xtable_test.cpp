/*
 * Checks the 256-entry character translation tables in their sort and display forms, for a short
 * and a long build. Make returns a fresh table for a build and form, and the first tests compare
 * its entries with fixed values, by single code and by range. Line-drawing codes and Hebrew
 * letters are instead passed through the table, then through Decode, so that the expected result
 * is the visible character in the code page. The last tests run strings through XlateStr and check
 * the state that each module's Init and InitXtable leave behind, where a later call replaces the
 * table of an earlier one.
 */
#include "docformat/xtable.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using docformat::TableType;
using docformat::Xtable;

enum class Build { Short, Long };

Xtable Make(Build b, TableType t) {
  Xtable x{};
  if (b == Build::Short)
    docformat::BuildShortXtable(x, t);
  else
    docformat::BuildLongXtable(x, t);
  return x;
}

constexpr TableType kSort = TableType::SortTable;
constexpr TableType kAscii = TableType::AsciiTable;

TEST(Xtable, EntriesThatProgramsDependOn) {
  struct Case {
    Build build;
    TableType type;
    // Held as int, so a code above 127 such as 0xC3 indexes entry 195 and cannot turn negative the
    // way a signed char would.
    int code;
    int want;
    const char* why;
  } cases[] = {
      {Build::Short, kSort, 0xA0, ' ', "Hebrew-mode blank folds to blank"},
      {Build::Short, kSort, 0xB1, '1', "Hebrew-mode digit folds to the digit"},
      {Build::Short, kSort, 0xC3, 'C', "Hebrew paragraph mark sorts as 'C'"},
      {Build::Short, kSort, 'q', 'Q', "sort form upper-cases"},
      {Build::Short, kSort, 0xE1, 'a', "224..255 fold after upper-casing, so stay lower case"},
      {Build::Short, kSort, 0xC0, '@', "192..199 fold to '@'..'G' in the sort form"},
      {Build::Short, kSort, 212, 'T', "Hebrew-mode '~' becomes 'T'"},
      {Build::Short, kAscii, 0x03, ' ', "English paragraph mark blanked"},
      {Build::Short, kAscii, 0xC3, ' ', "Hebrew paragraph mark blanked"},
      {Build::Short, kAscii, 0xC7, ' ', "Hebrew required space blanked"},
      {Build::Short, kAscii, 0x00, ' ', "indentation NUL blanked"},
      {Build::Short, kAscii, 20, ' ', "last blanked control"},
      {Build::Short, kAscii, 0xB1, '1', "display form folds digits too"},
      {Build::Short, kAscii, 0x9B, 27, "short table: Hebrew-mode '[' becomes 27"},
      {Build::Long, kAscii, 0x9B, '[', "long table: Hebrew-mode '[' becomes '['"},
      {Build::Long, kAscii, 209, '{', "long table '{'"},
      {Build::Long, kAscii, 210, '|', "long table '|'"},
      {Build::Long, kAscii, 211, '}', "long table '}'"},
      {Build::Long, kAscii, 208, '@', "long table '@'"},
      {Build::Long, kSort, 156, '\\', "long table '\\'"},
      {Build::Long, kSort, 157, ']', "long table ']'"},
      {Build::Long, kSort, 158, '^', "long table '^'"},
      {Build::Long, kAscii, 212, 'T', "212 keeps 'T' in the long build"},
      {Build::Long, kSort, 212, 'T', "212 keeps 'T' in the long build"},
      {Build::Long, kAscii, '_', 196, "long table draws '_' as a line"},
      {Build::Short, kAscii, '_', '_', "short table keeps '_'"},
      {Build::Short, kSort, 'A', 'A', "upper case unchanged"},
  };
  for (const auto& c : cases) {
    Xtable x = Make(c.build, c.type);
    EXPECT_EQ(x[c.code], c.want) << c.why << " (code " << c.code << ")";
  }
}

TEST(Xtable, RangesOfTheShortAndLongBuilds) {
  for (Build b : {Build::Short, Build::Long}) {
    Xtable sort = Make(b, kSort), ascii = Make(b, kAscii);
    // Stops at 20 because 21 is the first line-drawing code, which both forms translate.
    for (int c = 0; c <= 20; ++c) EXPECT_EQ(sort[c], c) << "sort form leaves control " << c;
    for (int c = 'a'; c <= 'z'; ++c) EXPECT_EQ(ascii[c], c) << "display form leaves " << char(c);
    // The two forms part here: 192 gives '@' in the sort form but a blank in the display form.
    for (int c = 192; c <= 199; ++c) EXPECT_EQ(ascii[c], ' ') << "Hebrew controls blank, not folded: " << c;
    // Ends at 154, since 155 to 158 depend on the build and 159 is a line-drawing code.
    for (int c = 128; c <= 154; ++c) {
      EXPECT_EQ(sort[c], c) << "Hebrew letter " << c;
      EXPECT_EQ(ascii[c], c) << "Hebrew letter " << c;
    }
    // Subtracting 128 lands on the ASCII character: 160 gives 32, the blank, and 177 gives 49, the
    // digit '1'.
    for (int c = 160; c <= 191; ++c) EXPECT_EQ(sort[c], c - 128) << "Hebrew-mode neutral " << c;
  }
  Xtable shortAscii = Make(Build::Short, kAscii);
  for (int c = 155; c <= 158; ++c) EXPECT_EQ(shortAscii[c], c - 128) << "155..158 -> 27..30";
  for (int c = 208; c <= 211; ++c) EXPECT_EQ(shortAscii[c], 'P' + (c - 208)) << "208..211 -> 'P'..'S'";
  // The long build differs from the short one in exactly its nine entries.
  for (TableType t : {kSort, kAscii}) {
    Xtable s = Make(Build::Short, t), l = Make(Build::Long, t);
    std::vector<int> diff;
    // Codes are visited upwards, so the expected list has to be in ascending order too; 95 is '_'.
    for (int c = 0; c < 256; ++c)
      if (s[c] != l[c]) diff.push_back(c);
    EXPECT_EQ(diff, (std::vector<int>{95, 155, 156, 157, 158, 208, 209, 210, 211}));
  }
}

// Decodes bytes with iconv from the given code page; one UTF-8 string a byte.
std::vector<std::string> Decode(const std::string& bytes, const char* codepage) {
  // A writable array, because mkdtemp replaces the X's in place with the name it picked.
  char dir[] = "/tmp/xtable_test.XXXXXX";
  // An empty result stands for failure; callers assert the count before they index the characters.
  if (!mkdtemp(dir)) return {};
  std::string in = std::string(dir) + "/in.bin";
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) return {};
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  std::string cmd = std::string("iconv -f ") + codepage + " -t UTF-8 '" + in + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  // The file goes first, as rmdir removes only an empty directory.
  unlink(in.c_str());
  rmdir(dir);
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < out.size();) {
    // Unsigned, since a plain char may be signed and a lead byte such as 0xE2 would then be
    // negative and pass the test for one byte.
    unsigned char b = static_cast<unsigned char>(out[i]);
    // The lead byte gives the length of the sequence: 0xD7 of a Hebrew letter is below 0xE0, so 2
    // bytes; 0xE2 of a box character is below 0xF0, so 3. This relies on i standing at the start
    // of a character, which holds while the input is valid UTF-8.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    chars.push_back(out.substr(i, n));
    i += n;
  }
  return chars;
}

TEST(Xtable, LineDrawingCodesBecomeBoxCharactersOfBothCodePages) {
  struct Case {
    int code;
    const char* box;
  } cases[] = {
      {21, "┘"},  {22, "┐"},  {23, "┌"},  {24, "└"},  {25, "┤"},  {26, "├"},  {27, "┴"},  {28, "┬"},
      {29, "┼"},  {30, "│"},  {31, "─"},  {159, "─"}, {213, "╝"}, {214, "╗"}, {215, "╔"}, {216, "╚"},
      {217, "╣"}, {218, "╠"}, {219, "╩"}, {220, "╦"}, {221, "╬"}, {222, "║"}, {223, "═"},
  };
  for (Build b : {Build::Short, Build::Long}) {
    for (TableType t : {kSort, kAscii}) {
      Xtable x = Make(b, t);
      std::string bytes;
      // Appended in the order of cases, so decoded character i belongs to cases[i].
      for (const auto& c : cases) bytes += static_cast<char>(x[c.code]);
      // Added last, so that got.back() finds it and the indexes of the cases do not shift.
      if (b == Build::Long) bytes += static_cast<char>(x['_']);
      for (const char* cp : {"CP437", "CP862"}) {
        std::vector<std::string> got = Decode(bytes, cp);
        ASSERT_EQ(got.size(), bytes.size()) << "iconv " << cp << " did not decode every byte";
        for (std::size_t i = 0; i < std::size(cases); ++i)
          EXPECT_EQ(got[i], cases[i].box) << cp << " code " << cases[i].code;
        if (b == Build::Long) {
          EXPECT_EQ(got.back(), "─") << cp << " long-table '_'";
        }
      }
    }
  }
}

TEST(Xtable, HebrewLettersKeepTheirCodePage862Letters) {
  Xtable x = Make(Build::Long, kAscii);
  std::string bytes;
  for (int c = 128; c <= 154; ++c) bytes += static_cast<char>(x[c]);
  std::vector<std::string> got = Decode(bytes, "CP862");
  // Codes 128 to 154 make 27 letters. The assertion also keeps front() and back() from being
  // called on an empty vector.
  ASSERT_EQ(got.size(), 27u);
  EXPECT_EQ(got.front(), "א");
  EXPECT_EQ(got.back(), "ת");
}

TEST(Xtable, XlateStrTranslatesOnlyTheCharactersOfTheString) {
  Xtable x = Make(Build::Short, kSort);
  PStr empty;
  docformat::XlateStr(empty, x);
  EXPECT_EQ(empty.Length(), 0);

  PStr s("ab\xC3");
  // The sort table upper-cases letters, so this byte would no longer be 'z' if the translation ran
  // past the length.
  s.s[3] = 'z';  // a byte beyond the length
  docformat::XlateStr(s, x);
  EXPECT_EQ(s.Str(), "ABC");
  EXPECT_EQ(s.s[3], 'z');

  // A table the caller owns (as the filing service loads its own).
  uint8_t own[256];
  for (int c = 0; c < 256; ++c) own[c] = static_cast<uint8_t>(255 - c);
  // The explicit count is needed because the text begins with a NUL, where a plain C string would
  // end. The table maps 0 to 255, 1 to 254 and 255 to 0.
  PStr t(std::string("\x00\x01\xFF", 3));
  docformat::XlateStr(t, own);
  EXPECT_EQ(t.Str(), std::string("\xFF\xFE\x00", 3));
  EXPECT_EQ(t.Length(), 3);
}

TEST(Xtable, ModulesStartWithTheSortTableAndNameTheirTable) {
  // A wrong name and the display table are put in place first, so the checks after Init can pass
  // only if it sets both again.
  zph_xt::State().Xname = "stale";
  zph_xt::InitXtable(kAscii);
  zph_xt::Init();
  EXPECT_EQ(zph_xt::State().Xtable, Make(Build::Short, kSort));
  EXPECT_EQ(zph_xt::State().Xname.Str(), "English & Hebrew");
  zph_xt::InitXtable(kAscii);
  EXPECT_EQ(zph_xt::State().Xtable, Make(Build::Short, kAscii));

  zph_xt1::Init();
  EXPECT_EQ(zph_xt1::State().Xtable, Make(Build::Long, kSort));
  EXPECT_EQ(zph_xt1::State().Xname.Str(), "English & Hebrew");
  zph_xt1::InitXtable(kAscii);
  // With the long display table 0x03 becomes a blank, 0x9B '[', 0xD1 (209) '{', 0xD3 (211) '}' and
  // 0x15 (21) the corner 0xD9, while 'a' and 'x' stay.
  PStr line("a\x03\x9B\xD1x\xD3\x15");
  zph_xt1::XlateStr(line);
  EXPECT_EQ(line.Str(), "a [{x}\xD9");
  zph_DD::Init();
}

}  // namespace
