/*
 * Checks how numbers, names, rulers and margin tags are laid out as text in the 126-character
 * header records and at the start of body lines. Numbers go in as hexadecimal digits, words with
 * the low byte first, and the tests run tables of cases through a reader, a writer or both. Rec
 * supplies the filled records that the header tests write into and compare whole. The last test
 * joins the pieces by taking apart the header DefaultHeader builds for English and for Hebrew. The
 * tests build their own records and pass nothing on to one another.
 */
#include "docformat/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace docformat;

// A record of 126 '0' characters with `text` written at the 0-based column.
PStr Rec(std::initializer_list<std::pair<int, const char*>> fields, char fill = '0') {
  // Replacing as many characters as the text has keeps the length at kRecordLen. A text that ran
  // past the end would lengthen the record, because replace clamps its count, and a column beyond
  // the length would throw std::out_of_range. The text is a C string, so it stops at its first
  // NUL.
  std::string r(kRecordLen, fill);
  for (const auto& [col, text] : fields) r.replace(static_cast<std::size_t>(col), std::string(text).size(), text);
  return PStr(r);
}

// 297 is 0x0129, so its low byte 29 is written before 01. 280 is 0x0118 and gives "1801" in the
// same way.
TEST(HexText, BytesAndWordsLowByteFirst) {
  EXPECT_EQ(HexByteText(46), "2E");
  EXPECT_EQ(HexByteText(0), "00");
  EXPECT_EQ(HexByteText(255), "FF");
  EXPECT_EQ(HexWordText(297), "2901");
  EXPECT_EQ(HexWordText(0xFFFF), "FFFF");
  EXPECT_EQ(HexWordText(280), "1801");

  // The same text is read as a byte and as a word from a 0-based offset. One bad digit voids the
  // whole field being read but not a narrower one: "29 1" is 0 as a word, while its first two
  // digits still give 0x29. Missing digits are filled with '0' on the right, so "2" becomes "20"
  // as a byte and "2000" as a word, and both are 0x20.
  struct Case {
    const char* text;
    std::size_t off;
    int byte;
    int word;
    const char* why;
  } cases[] = {
      {"2E", 0, 46, 46, "two digits; word with missing high byte"},
      {"2901", 0, 0x29, 297, "297 is written low byte first"},
      {"2e01", 0, 46, 302, "lower-case digits read"},
      {"xx2901", 2, 0x29, 297, "field at an offset"},
      {"2G01", 0, 0, 0, "a non-hexadecimal digit makes the field 0"},
      {" 901", 0, 0, 0, "a blank is not a digit"},
      {"29 1", 0, 0x29, 0, "the word is 0, its first byte still reads"},
      {"2", 0, 0x20, 0x20, "a missing digit reads as '0'"},
      {"", 0, 0, 0, "nothing reads as 0"},
      {"12", 5, 0, 0, "offset past the end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexByteAt(c.text, c.off), c.byte) << c.why;
    EXPECT_EQ(HexWordAt(c.text, c.off), c.word) << c.why;
  }
}

// Columns given to the writers are 0-based, while At counts from 1, and a PStr holds at most 255
// characters.
TEST(HexText, WritingIntoARecordPadsWithZerosAndStopsAt255) {
  PStr r("ABCD");
  // Overwrites B and C in place; the string does not grow.
  PutHexByte(r, 1, 0x2E);
  EXPECT_EQ(r.Str(), "A2ED");
  PStr s;
  // The empty string is first filled with '0' up to column 4, then takes "2901".
  PutHexWord(s, 4, 297);
  EXPECT_EQ(s.Str(), "00002901");
  PStr full(std::string(254, 'x'));
  // Column 254 is the 255th and last character, so only the first digit of "AB" finds room.
  PutHexByte(full, 254, 0xAB);
  EXPECT_EQ(full.Length(), 255);
  EXPECT_EQ(full.At(255), 'A');
  PutHexByte(full, 300, 0xAB);  // beyond 255: nothing written
  EXPECT_EQ(full.Length(), 255);
}

// Every interpreted field of record 1 and record 5 at its column and width.
TEST(HeaderFields, ColumnsOfRecord1And5) {
  // The expected column and width are repeated here as plain numbers, so that a changed constant
  // fails the test instead of moving the expectation with it. Several rec1::v4 fields share a
  // column with a version 5 field but hold another quantity: column 108 has the lines per page in
  // one and the page length in half inches in the other. Code must therefore know the version
  // before it picks a field.
  struct Case {
    HexField field;
    int col;
    int digits;
    unsigned value;
    const char* text;
  } cases[] = {
      {rec1::kLanguage, 24, 2, 2, "02"},
      {rec1::kWidth, 32, 4, 80, "5000"},
      {rec1::kNearMargin, 44, 4, 1, "0100"},
      {rec1::kFarMargin, 48, 4, 297, "2901"},
      {rec1::kLeaderChr, 56, 2, '.', "2E"},
      {rec1::kPageEndMarking, 64, 2, 1, "01"},
      {rec1::kTopMargin, 66, 2, 20, "14"},
      {rec1::kNearPageMargin, 68, 2, 20, "14"},
      {rec1::kRValue, 78, 2, 99, "63"},
      {rec1::kPageNumLine, 80, 2, 251, "FB"},
      {rec1::kPageNumAlign, 82, 2, 5, "05"},
      {rec1::kPageNumFirstPage, 84, 2, 1, "01"},
      {rec1::kFarPageMargin, 86, 2, 20, "14"},
      {rec1::kBottomMargin, 88, 2, 10, "0A"},
      {rec1::kLineSpacing, 90, 2, 0xB2, "B2"},
      {rec1::kJustified, 92, 2, 1, "01"},
      {rec1::kLinesPerPage, 108, 2, 50, "32"},
      {rec1::kFirstPage, 110, 4, 12, "0C00"},
      {rec1::kPageLength, 114, 4, 280, "1801"},
      {rec1::kPageWidth, 118, 4, 216, "D800"},
      {rec1::kCharsPerInch, 122, 2, 144, "90"},
      {rec1::v4::kTopMarginLines, 66, 2, 3, "03"},
      {rec1::v4::kNearMarginCols, 68, 2, 10, "0A"},
      {rec1::v4::kMarginTexts, 70, 2, 3, "03"},
      {rec1::v4::kTextWidthPct, 78, 2, 99, "63"},
      {rec1::v4::kHeaderLines, 86, 2, 2, "02"},
      {rec1::v4::kSpacingHalfLines, 88, 2, 2, "02"},
      {rec1::v4::kLinesPerInch, 90, 2, 6, "06"},
      {rec1::v4::kPageLengthHalfInches, 108, 2, 22, "16"},
      {rec1::v4::kLinesPerPage, 114, 4, 66, "4200"},
      {rec5::kTextWidthPct, 40, 2, 99, "63"},
      {rec5::kTextWidthMm, 46, 4, 176, "B000"},
      {rec5::kHeaderDistance, 50, 2, 26, "1A"},
      {rec5::kFooterDistance, 52, 2, 26, "1A"},
      {rec5::kIndexMark, 64, 2, 15, "0F"},
      {rec5::kGraphicsChr, 66, 2, 0x7E, "7E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.field.col, c.col);
    EXPECT_EQ(c.field.digits, c.digits) << "column " << c.col;
    PStr r = Rec({});
    // Writing into an all-zero record and comparing the whole of it also catches a write that
    // spills into a neighbouring field.
    SetField(r, c.field, c.value);
    EXPECT_EQ(r, Rec({{c.col, c.text}})) << "written at column " << c.col;
    EXPECT_EQ(GetField(Rec({{c.col, c.text}}), c.field), c.value) << "read at column " << c.col;
  }
  // A value too wide for a two-digit field keeps its low byte.
  PStr r = Rec({});
  // 0x1234 leaves "34" in the field; the high byte must not reach the columns after it.
  SetField(r, rec1::kCharsPerInch, 0x1234);
  EXPECT_EQ(GetField(r, rec1::kCharsPerInch), 0x34u);
}

// The first digit of the byte selects lines per inch and the second counts half lines. In these
// cases only 'F' gives 8 and the other first digits fall back to 6, so an old "02" reads as 6
// lines per inch with 2 half lines. "ZZ" reads as 0 and so gives 6 and 0.
TEST(HeaderFields, LineSpacingDigits) {
  struct Case {
    const char* text;
    int lpi, halfLines;
  } cases[] = {{"B2", 6, 2}, {"F2", 8, 2}, {"F4", 8, 4}, {"C1", 6, 1}, {"02", 6, 2}, {"ZZ", 6, 0}};
  for (const auto& c : cases) {
    PStr r = Rec({{90, c.text}});
    EXPECT_EQ(LinesPerInch(r), c.lpi) << c.text;
    EXPECT_EQ(SpacingHalfLines(r), c.halfLines) << c.text;
  }
  // The writer produces the same high digits that the reader tells apart, B for 6 and F for 8.
  EXPECT_EQ(LineSpacingByte(6, 2), 0xB2);
  EXPECT_EQ(LineSpacingByte(8, 2), 0xF2);
}

TEST(Layout, BodyOffsetsAndTheRecord5Signature) {
  // The body starts right after the header records, and version 4 has four of them, so its body
  // starts earlier than that of version 5.
  EXPECT_EQ(kHeaderRecords * kRecordBytes, kBodyOffset);
  EXPECT_EQ(4 * kRecordBytes, kBodyOffsetV4);
  // A fifth record is a header record only if it begins with "51"; two characters are enough, one
  // is not. "5035" is refused although it also begins with '5', since in version 4 the fifth
  // record is already a body line and may be of type 5.
  struct Case {
    const char* fifth;
    int version;
  } cases[] = {
      {"5135000000", 5}, {"5100", 5}, {"51", 5}, {"5035", 4}, {"5", 4}, {"", 4}, {"110A50Text", 4}, {"1513", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionOf(c.fifth), c.version) << '"' << c.fifth << '"';
}

// The field holds eight characters as sixteen hexadecimal digits, padded with blanks: "abc"
// becomes 41 42 43 and five times 20.
TEST(NameField, FromTheFileName) {
  struct Case {
    const char* file;
    const char* field;
    const char* name;
  } cases[] = {
      {"abc.qvr", "4142432020202020", "ABC"},
      {"abc", "4142432020202020", "ABC"},                  // no '.': taken whole
      {"abcdefghij.qvr", "4142434445464748", "ABCDEFGH"},  // cut to 8
      {"Ch-1_x.q.r", "43482D315F582020", "CH-1_X"},        // first '.' ends it
      {"\x80\x81z.qhr", "80815A2020202020", "\x80\x81Z"},  // only a..z upper-cased
      {".qvr", "2020202020202020", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameField(PStr(c.file)).Str(), c.field) << c.file;
    // The non-zero digits at column 16, directly behind the name, would show a field written too
    // long.
    PStr rec = Rec({{16, "01"}});
    SetNameField(rec, PStr(c.file));
    EXPECT_EQ(rec.Str().substr(0, 16), c.field);
    EXPECT_EQ(rec.Str().substr(16), Rec({{16, "01"}}).Str().substr(16)) << "only the name columns change";
    // Reading the name back drops the padding blanks, so ".qvr", stored as eight blanks, comes
    // back empty.
    EXPECT_EQ(NameOfField(rec), c.name);
  }
}

// Columns 1 and 2 are digit characters at the end of record 1. Columns 3 to 254 are packed two to
// a byte in record 2, the odd column in the high half: column c lies in the 0-based byte (c - 3) /
// 2, so column 23 is the high half of byte 10 and column 24 the low half. The 126 bytes thus end
// exactly at column 254, and columns outside 1 to 254 read as 0.
TEST(Ruler, TypesOfColumns1To254) {
  PStr r1 = Rec({{124, "35"}});
  // 0x22 gives type 2 to both columns of a byte, so the bytes set below stand out from their
  // neighbours.
  std::string b(kRecordLen, '\x22');
  b[0] = '\x35';               // columns 3 and 4
  b[10] = '\x26';              // columns 23 and 24
  b[38] = '\x99';              // columns 79 and 80
  b[kRecordLen - 1] = '\x49';  // columns 253 and 254
  PStr r2(b);
  struct Case {
    int column, type;
  } cases[] = {
      {1, 3},  {2, 5},  {3, 3},  {4, 5},   {5, 2},   {23, 2}, {24, 6},
      {79, 9}, {80, 9}, {81, 2}, {253, 4}, {254, 9}, {0, 0},  {255, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RulerType(r1, r2, c.column), c.type) << "column " << c.column;

  // Missing bytes of a short record and non-digits in record 1 give 0.
  EXPECT_EQ(RulerType(PStr("00"), PStr(""), 1), 0);
  EXPECT_EQ(RulerType(Rec({{124, "x9"}}), PStr("\x35"), 1), 0);
  // Column 2 is still read although the digit for column 1 beside it is invalid.
  EXPECT_EQ(RulerType(Rec({{124, "x9"}}), PStr("\x35"), 2), 9);
  // Column 5 needs the second byte of record 2, and this one has only the first.
  EXPECT_EQ(RulerType(r1, PStr("\x35"), 5), 0);

  // Setting a column changes only its nibble or digit.
  SetRulerType(r1, r2, 4, 6);
  // The byte was 0x35; column 4 is its low half, so the 3 of column 3 stays.
  EXPECT_EQ(r2.At(1), 0x36);
  SetRulerType(r1, r2, 3, 9);
  EXPECT_EQ(r2.At(1), 0x96);
  SetRulerType(r1, r2, 2, 4);
  EXPECT_EQ(r1.At(126), '4');
  EXPECT_EQ(r1.At(125), '3');
  // Column 6 is the low half of the second byte. Record 2 is padded with 0x22, the default type
  // for two columns, and only then does the 5 go in, which gives 0x22 0x25.
  PStr s1, s2;
  SetRulerType(s1, s2, 6, 5);  // short records are padded first
  EXPECT_EQ(s2.Str(), "\x22\x25");
  SetRulerType(s1, s2, 1, 3);
  // Padding goes only as far as the digit being set, so the record ends at column 1 and has no
  // digit for column 2.
  EXPECT_EQ(s1.Length(), 125);
  EXPECT_EQ(s1.At(125), '3');
}

TEST(LineHeader, ReadAndMake) {
  // A line header is six characters: type, flag, then the near and far margins as two hexadecimal
  // digits each. Type and flag are taken as the character code less that of '0', which is why '='
  // gives 13 and a blank gives -16, kept as 0xF0 in a byte. The margins are parsed as hexadecimal,
  // so "5" with its last digit missing is 0x50.
  struct Case {
    const char* rec;
    int type, flag, near, far;
    const char* why;
  } cases[] = {
      {"110A50Text\x03", 1, 1, 10, 80, "text line ending a paragraph"},
      {"070A50", 0, 7, 10, 80, "attribute line, centred, end of paragraph"},
      {"300150\x00\x00", 3, 0, 1, 80, "ruler line"},
      {"5206FF", 5, 2, 6, 255, "page-ending line"},
      {"=0a0b0", 13, 0, 0xA0, 0xB0, "'=' reads as 13; lower-case margins"},
      {"9", 9, 0, 0, 0, "short record: missing digits read as 0"},
      {"21", 2, 1, 0, 0, "short record"},
      {"200A5", 2, 0, 10, 0x50, "far margin's last digit missing"},
      {"", 0, 0, 0, 0, "empty record"},
      {"1 0AZ0", 1, 0xF0, 10, 0, "a blank flag wraps; non-hex margin reads 0"},
  };
  for (const auto& c : cases) {
    // The view is made from a C string and ends at the first NUL, so the ruler case is read as its
    // six header characters alone.
    LineHeader h = ReadLineHeader(std::string_view(c.rec));
    EXPECT_EQ(h.type, c.type) << c.why;
    EXPECT_EQ(h.flag, c.flag) << c.why;
    EXPECT_EQ(h.near, c.near) << c.why;
    EXPECT_EQ(h.far, c.far) << c.why;
  }
  // The flag digit joins the end of paragraph to the layout: justified text that ends a paragraph
  // gives 3. The margins 10 and 80 become 0A and 50.
  EXPECT_EQ(MakeLineHeader(line::kText, FlagDigit(true, Layout::Justified), 10, 80).Str(), "130A50");
  EXPECT_EQ(MakeLineHeader(line::kRuler, 0, 1, 252).Str(), "3001FC");
  EXPECT_EQ(LayoutOf(7), Layout::Centred);
  EXPECT_EQ(LayoutOf(4), Layout::FlushFar);
  EXPECT_EQ(LayoutOf(3), Layout::Justified);
}

// The two sets are not one fixed distance apart. The control codes differ by 0xC0, as 0x03 and
// 0xC3 do, but the blank, '#', '!' and the digits differ by 0x80.
TEST(Characters, CodesOfBothLanguages) {
  struct Case {
    int got, want;
    const char* what;
  } cases[] = {
      {CharsFor(1).parMark, 0x03, "English paragraph mark"},
      {CharsFor(2).parMark, 0xC3, "Hebrew paragraph mark"},
      {CharsFor(3).parMark, 0xC3, "any language but 1 takes the Hebrew set"},
      {CharsFor(1).tabFill, 0x01, "tab fill"},
      {CharsFor(2).tabFill, 0xC1, "Hebrew tab fill"},
      {CharsFor(1).leaderFlag, 0x02, "leader flag"},
      {CharsFor(2).leaderFlag, 0xC2, "Hebrew leader flag"},
      {CharsFor(1).sylHyphen, 0x04, "syllable hyphen"},
      {CharsFor(2).sylHyphen, 0xC4, "Hebrew syllable hyphen"},
      {CharsFor(1).reqSpace, 0x07, "required space"},
      {CharsFor(2).reqSpace, 0xC7, "Hebrew required space"},
      {CharsFor(1).blank, 0x20, "blank"},
      {CharsFor(2).blank, 0xA0, "Hebrew blank"},
      {CharsFor(2).pageNumSign, 0xA3, "Hebrew '#'"},
      {CharsFor(2).indexLevelSep, 0xA1, "Hebrew '!'"},
      {CharsFor(2).digit0 + 1, 0xB1, "Hebrew-mode '1'"},
      {CharsFor(2).digit0 + 2, 0xB2, "Hebrew-mode '2'"},
      {ch::kCommand, 0xC0, "command byte"},
      {ch::kSingleLineFirst, 0x15, "first single-line code"},
      {ch::kDoubleLineLast, 0xDF, "last double-line code"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // A Hebrew contents line of page 12 ends 0xC2, leaders, 0xB2 0xB1, 0xC3.
  const LangChars& h = CharsFor(kHebrew);
  // Page 12 is stored with its units digit first, so the 2 comes before the 1.
  std::string tail = {char(h.leaderFlag), '.', '.', char(h.digit0 + 2), char(h.digit0 + 1), char(h.parMark)};
  EXPECT_EQ(tail, "\xC2..\xB2\xB1\xC3");
}

// No single offset covers the table: blank, digits, '#' and '?' move up by 0x80, '[' by 0x40, and
// '@', '`' and '{' go elsewhere. Letters, control codes and codes already in the upper half stay
// as they are.
TEST(Characters, HebrewModeOfNeutralCharacters) {
  struct Case {
    int c, want;
  } cases[] = {
      {' ', 0xA0},  {'0', 0xB0}, {'9', 0xB9}, {'#', 0xA3}, {'?', 0xBF},  {'@', 0xD0},  {'[', 0x9B},
      {'\\', 0x9C}, {']', 0x9D}, {'^', 0x9E}, {'_', 0x9F}, {'`', 0xA7},  {'{', 0xD1},  {'|', 0xD2},
      {'}', 0xD3},  {'~', 0xD4}, {'A', 'A'},  {'z', 'z'},  {0x80, 0x80}, {0x03, 0x03},
  };
  for (const auto& c : cases) EXPECT_EQ(HebrewModeOf(static_cast<uint8_t>(c.c)), c.want) << "code " << c.c;
}

TEST(MarginTag, BothLanguages) {
  struct Case {
    const char* tag;
    int language;
    bool ok;
    MtPages pages;
    MtPosition pos;
    int line;
    MtAlign align;
  } cases[] = {
      {"AH1C", 1, true, MtPages::All, MtPosition::Header, 1, MtAlign::Centre},
      {"LF3R", 1, true, MtPages::Even, MtPosition::Footer, 3, MtAlign::Right},
      {"RH2L", 1, true, MtPages::Odd, MtPosition::Header, 2, MtAlign::Left},
      {"AF1J", 1, true, MtPages::All, MtPosition::Footer, 1, MtAlign::Justified},
      {"AF1I", 1, true, MtPages::All, MtPosition::Footer, 1, MtAlign::Inside},
      {"AF1O", 1, true, MtPages::All, MtPosition::Footer, 1, MtAlign::Outside},
      {"\x8B\x92\xB1\x8E", 2, true, MtPages::All, MtPosition::Header, 1, MtAlign::Centre},
      {"\x99\x9A\xB2\x89", 2, true, MtPages::Odd, MtPosition::Footer, 2, MtAlign::Right},
      {"\x89\x92\xB3\x99", 2, true, MtPages::Even, MtPosition::Header, 3, MtAlign::Left},
      {"\x8B\x92\xB1\x80", 2, true, MtPages::All, MtPosition::Header, 1, MtAlign::Justified},
      {"\x8B\x92\xB1\x94", 2, true, MtPages::All, MtPosition::Header, 1, MtAlign::Inside},
      {"\x8B\x92\xB1\x87", 2, true, MtPages::All, MtPosition::Header, 1, MtAlign::Outside},
      {"AH4C", 1, false, {}, {}, 0, {}},
      {"AH0C", 1, false, {}, {}, 0, {}},
      {"XH1C", 1, false, {}, {}, 0, {}},
      {"AX1C", 1, false, {}, {}, 0, {}},
      {"AH1X", 1, false, {}, {}, 0, {}},
      {"AH1", 1, false, {}, {}, 0, {}},
      {"AH1C", 2, false, {}, {}, 0, {}},  // English tag read as Hebrew
  };
  for (const auto& c : cases) {
    MarginTag t;
    // No tag can give -7, so finding it afterwards shows that a refused tag left the result alone.
    t.line = -7;
    bool ok = ParseMarginTag(c.tag, c.language, t);
    EXPECT_EQ(ok, c.ok) << c.tag;
    if (!ok) {
      EXPECT_EQ(t.line, -7) << "unchanged on failure";
      // The expected values of a refused tag are only fillers and must not be compared.
      continue;
    }
    EXPECT_EQ(t.pages, c.pages) << c.tag;
    EXPECT_EQ(t.position, c.pos) << c.tag;
    EXPECT_EQ(t.line, c.line) << c.tag;
    EXPECT_EQ(t.align, c.align) << c.tag;
    // Making the tag again must give the same four characters, which ties the reader's letters to
    // the writer's.
    EXPECT_EQ(MakeMarginTag(t, c.language).Str(), c.tag);
  }
}

TEST(DocNames, KindsAndLanguages) {
  // A valid name has a base of 1 to 8 characters, one '.', and an extension of q, a language
  // letter and a kind letter, in either case. A path or drive in front is dropped. The base keeps
  // its case, and the two letters come back in upper case.
  struct Case {
    const char* name;
    bool ok;
    const char* base;
    char lang, kind;
  } cases[] = {
      {"abc.qvr", true, "abc", 'V', 'R'},
      {"CHAP1.QHS", true, "CHAP1", 'H', 'S'},
      {"C:\\DOCS\\chap1.qvs", true, "chap1", 'V', 'S'},
      {"a/b/x.qhb", true, "x", 'H', 'B'},
      {"A:x.QVL", true, "x", 'V', 'L'},
      {"abcdefgh.qvr", true, "abcdefgh", 'V', 'R'},
      {"abcdefghi.qvr", false, "", 0, 0},
      {".qvr", false, "", 0, 0},
      {"abc.qxr", false, "", 0, 0},
      {"abc.qvx", false, "", 0, 0},
      {"abc.xvr", false, "", 0, 0},
      {"abc.qv", false, "", 0, 0},
      {"abc.qvrr", false, "", 0, 0},
      {"a.b.qvr", false, "", 0, 0},
      {"abc", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    DocName d;
    EXPECT_EQ(ParseDocName(c.name, d), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(d.base, c.base);
    EXPECT_EQ(d.language, c.lang);
    EXPECT_EQ(d.kind, c.kind);
  }
  // The writer cuts a long base to 8 characters, where the reader refuses it.
  EXPECT_EQ(MakeDocName("chap1", 'v', 'r'), "chap1.QVR");
  EXPECT_EQ(MakeDocName("abcdefghij", 'H', 'S'), "abcdefgh.QHS");
  // Only the last letter changes, so the case of the rest of the name is kept.
  EXPECT_EQ(CompanionName("chap1.qvs"), "chap1.qvR");
  EXPECT_EQ(CompanionName(""), "");
  EXPECT_EQ(LanguageLetter(1), 'V');
  EXPECT_EQ(LanguageLetter(2), 'H');
  EXPECT_EQ(LanguageLetter(3), 0);
  EXPECT_EQ(LanguageOfLetter('h'), 2);
  EXPECT_EQ(LanguageOfLetter('V'), 1);
  EXPECT_EQ(LanguageOfLetter('S'), 0);
}

TEST(DefaultHeaderTest, FixedAndDefaultValues) {
  DocHeader h = DefaultHeader(PStr("abc.qvr"), kEnglish);
  for (const PStr& r : h.rec) EXPECT_EQ(r.Length(), kRecordLen);
  const std::string r1 = h.rec[0].Str();
  // Words again have their low byte first: "5000" is 80, "1801" is 280 and "D800" is 216. The "32"
  // at column 124 is not a number but the ruler types of columns 1 and 2.
  struct Case {
    int col;
    const char* text;
  } rec1Cases[] = {
      {0, "4142432020202020"},
      {16, "01010101"},
      {24, "01"},
      {26, "000000"},
      {32, "5000"},
      {36, "0101"},
      {40, "0000"},
      {44, "0100"},
      {48, "5000"},
      {52, "03"},
      {54, "00"},
      {56, "2E"},
      {58, "00"},
      {60, "0101"},
      {64, "00"},
      {66, "14"},
      {68, "14"},
      {70, "00"},
      {72, "01"},
      {74, "0000"},
      {78, "63"},
      {80, "00"},
      {82, "01"},
      {84, "00"},
      {86, "14"},
      {88, "0A"},
      {90, "B2"},
      {92, "00"},
      {94, "02"},
      {96, "010101010101"},
      {108, "32"},
      {110, "0100"},
      {114, "1801"},
      {118, "D800"},
      {122, "0A"},
      {124, "32"},
  };
  for (const auto& c : rec1Cases)
    EXPECT_EQ(r1.substr(c.col, std::string(c.text).size()), c.text) << "record 1 column " << c.col;

  const std::string r5 = h.rec[4].Str();
  struct Case5 {
    int col;
    const char* text;
  } rec5Cases[] = {
      {0, "5135"},        {4, "000000000000000000000000000000000000"},
      {40, "63"},         {42, "64"},
      {44, "00"},         {46, "B000"},
      {50, "1A"},         {52, "1A"},
      {54, "0000000000"}, {64, "00"},
      {66, "00"},
  };
  for (const auto& c : rec5Cases)
    EXPECT_EQ(r5.substr(c.col, std::string(c.text).size()), c.text) << "record 5 column " << c.col;
  // The fields listed end at column 68, and the remaining 126 - 68 = 58 characters must be zeros.
  EXPECT_EQ(r5.substr(68), std::string(58, '0'));
  EXPECT_TRUE(IsRecord5(r5));
  EXPECT_EQ(h.rec[2].Str(), std::string(kRecordLen, ' '));
  EXPECT_EQ(h.rec[3].Str(), std::string(kRecordLen, ' '));

  // Ruler: left margin at column 1, right margin at 80, 9 beyond the width.
  for (int c = 1; c <= 254; ++c) {
    // The right margin stands at 80 because that is the default width in record 1.
    int want = c == 1 ? 3 : c == 80 ? 4 : c > 80 ? 9 : 2;
    EXPECT_EQ(RulerType(h.rec[0], h.rec[1], c), want) << "column " << c;
  }
  EXPECT_EQ(h.rec[1].At(2), 0x22);  // columns 5 and 6: a default ruler byte

  // A Hebrew header: language 2, the near margin (column 1) is the right one.
  DocHeader he = DefaultHeader(PStr("x.qhr"), kHebrew);
  // In Hebrew types 3 and 4 change places at columns 1 and 80, since the near margin is then on
  // the right.
  EXPECT_EQ(GetField(he.rec[0], rec1::kLanguage), 2u);
  EXPECT_EQ(RulerType(he.rec[0], he.rec[1], 1), 4);
  EXPECT_EQ(RulerType(he.rec[0], he.rec[1], 80), 3);
  EXPECT_EQ(NameOfField(he.rec[0]), "X");
}

}  // namespace
