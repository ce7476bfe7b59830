// The document format: a DOS text file of line records.
//
// Every program that reads or writes a document goes through these
// definitions: the line reader and writer, the DCA converters, the filing
// service (summary records), the graphic printer (header record 5) and the
// old-release converter (records 1 and 2 in place).
//
// ---------------------------------------------------------------------------
// File layout
//
//   offset   0  record 1   126 characters + CR LF   hexadecimal fields
//   offset 128  record 2   126 characters + CR LF   ruler nibbles
//   offset 256  record 3   126 characters + CR LF   summary, plain text
//   offset 384  record 4   126 characters + CR LF   summary, plain text
//   offset 512  record 5   126 characters + CR LF   hexadecimal fields
//   offset 640  body: line records of at most 255 characters, each + CR LF,
//               up to an empty record (CR LF alone) that ends the document;
//               bytes after it are not part of the document.
//
// A version-4 document has no record 5: its body begins at offset 512. The
// fifth record is record 5 exactly when its first two characters are "51",
// the first two of the signature "5135".
//
// Hexadecimal text: a byte is two upper-case hexadecimal digits, high digit
// first ("2E" is 46); a 16-bit value is four digits, low byte first (297 =
// 0x0129 is "2901"). Bytes of records 1 and 5 that hold no field are "00".
// Reading: lower-case digits are accepted; a field whose characters are not
// all hexadecimal digits reads as 0; characters missing at the end of a short
// record read as the digit '0'.
//
// Record 1 (columns 0-based; "=" is the value of a field no program
// interprets, which every program carries unchanged and a new header gets;
// values in parentheses replace an out-of-range value where a reader checks):
//
//   col  chars  field
//     0  16     name: base name up to its first '.', upper-cased, blank-padded
//               to 8, each character as two hexadecimal digits
//    16  2x4    = "01" "01" "01" "01"
//    24  2      language: 1 English, 2 Hebrew (3 Spanish in the collation tables)
//    26  2x3    = "00" "00" "00"
//    32  4      line width in columns, 16-bit: 10..252 (80); the line reader
//               takes the low byte (columns 32-33)
//    36  2x2    = "01" "01"
//    40  2x2    = "00" "00"
//    44  4      near margin column of the main format, 16-bit, 1-based
//    48  4      far margin column of the main format, 16-bit, at least 2
//    52  2      = "03"
//    54  2      = "00"
//    56  2      leader character of contents lines ("2E" in a default header)
//    58  2      = "00"
//    60  2x2    = "01" "01"
//    64  2      page-end marking: 1 last text line of a page is type '5'
//    66  2      top page margin, mm: 0..100 (20)
//    68  2      near-side page margin, mm (left English, right Hebrew): (20)
//    70  2      = "00"
//    72  2      = "01"
//    74  2x2    = "00" "00"
//    78  2      'R' value: 1..99; 0 and 100 stored as 99
//    80  2      page-number line: 0 none, 1..250 header line n, 251..255
//               footer line n - 250
//    82  2      page-number alignment: 1 centre 2 outside 3 inside 4 left 5 right
//    84  2      page-number first-page switch: 0 or 1
//    86  2      far-side page margin, mm: 0..100 (20)
//    88  2      bottom page margin, mm: 0..100 (10)
//    90  2      line spacing: high digit 2 x lines per inch - 1 ('B' 6, 'F' 8,
//               any other digit read as 6); low digit half lines 1..8 (2)
//    92  2      1 when the main format is justified, else 0
//    94  2      = "02"
//    96  2x6    = "01" x 6 (columns 96 to 106)
//   108  2      lines per page: 10..100 (50)
//   110  4      first page number, 16-bit
//   114  4      page length, mm, 16-bit: 127..508 (280)
//   118  4      page width, mm, 16-bit: 127..508 (216)
//   122  2      characters per inch: 1..144 (10)
//   124  1      ruler type of column 1, one digit '0'..'9'
//   125  1      ruler type of column 2, one digit
//
// Record 1 of a version-4 document keeps the name, language, width, leader,
// page-number fields (80-84), first page number and the "01" columns; these
// columns differ:
//    66 top margin in lines     68 near margin in columns   70 margin texts:
//    1 header 2 footer 3 both   78 text width percentage    86 lines kept for
//    the header                 88 line spacing, half lines 90 lines per inch
//   108 page length, half inches   114 lines per page, 16-bit
//
// Record 2: 126 raw bytes (not hexadecimal text) holding the ruler types of
// columns 3 to 254, two a byte: byte k (0-based) holds column 2k+3 in its high
// nibble and column 2k+4 in its low nibble. Types: 2 ordinary (a default byte
// is 0x22), 3 left margin, 4 right margin, 5 and 6 tab stops (shown 0xFD and
// 0xFC in ruler lines), 9 beyond the line width (the first 9 ends the ruler);
// older releases had 7 and 8 for tab stops.
//
// Records 3 and 4: the summary, plain text in the document's character set,
// 126 characters each, carried unchanged.
//
// Record 5:
//     0  4      signature "5135"
//     4  2x18   = "00" (columns 4 to 38)
//    40  2      text width percentage: 99 full width, or 1..98
//    42  2      = "64"
//    44  2      = "00"
//    46  4      text width, mm, 16-bit: page width less both page margins
//    50  2      header distance, mm: 0..100 (26)
//    52  2      footer distance, mm: 0..100 (26)
//    54  2x5    = "00" (columns 54 to 62)
//    64  2      index mark: an attribute value (low four bits, 1..15; 0 and 16
//               mark nothing)
//    66  2      graphics indicator character (its low 7 bits count)
//    68  2x29   = "00" (columns 68 to 124)
//
// Line record:
//   char 1    line type: '0' attribute '1' text '2' margin text '3' ruler
//             '5' text line that ends a page ('9' and '=' are read as 1 and 5)
//   char 2    flag digit '0'..'7': bit 0 end of paragraph, bits 1-2 layout
//             (0 flush near, 1 justified, 2 flush far, 3 centred)
//   char 3-4  near margin, two hexadecimal digits
//   char 5-6  far margin, two hexadecimal digits
//   char 7..  text, one byte per column from the near margin on
// An attribute line (type '0') precedes the line it describes, with the same
// flag and margins, and holds one attribute byte per text character. A
// command record is a text line whose character 7 is 0xC0 and character 8 a
// command letter. A margin-text line begins its text with a 4-character tag.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "docformat/pstring.h"

namespace docformat {

// ---- File layout ----
constexpr int kRecordLen = 126;      // characters of a header record
constexpr int kRecordBytes = 128;    // with its CR LF
constexpr int kHeaderRecords = 5;    // records of a current document
constexpr long kBodyOffset = 640;    // body of a version-5 document
constexpr long kBodyOffsetV4 = 512;  // body of a version-4 document
constexpr const char* kSignature5 = "5135";

// True when a fifth record opens with "51": the document is version 5 and
// the record is header record 5; otherwise it is version 4 and the record is
// already the first body record.
bool IsRecord5(std::string_view rec);
inline int VersionOf(std::string_view fifthRecord) { return IsRecord5(fifthRecord) ? 5 : 4; }

// ---- Hexadecimal text ----
// The value of one hexadecimal digit ('0'-'9', 'A'-'F', 'a'-'f'), or -1.
int HexDigitValue(unsigned char c);
// The byte at s[off], s[off+1]. Missing characters read as '0'; any other
// character that is not a hexadecimal digit makes the value 0.
uint8_t HexByteAt(std::string_view s, std::size_t off);
// The 16-bit value at s[off..off+3], low byte first ("2901" is 297). Same rules.
uint16_t HexWordAt(std::string_view s, std::size_t off);
// "2E" for 46; "2901" for 297.
std::string HexByteText(uint8_t v);
std::string HexWordText(uint16_t v);
// Writes the digits into rec at the 0-based column; a record shorter than the
// field is first padded with '0' (a byte that holds no field is "00"). Nothing
// is written beyond 255 characters.
void PutHexByte(PStr& rec, int col, uint8_t v);
void PutHexWord(PStr& rec, int col, uint16_t v);
// The same reads on a record by its 0-based column.
inline uint8_t GetHexByte(const PStr& rec, int col) {
  return col < 0 ? 0 : HexByteAt(rec.View(), static_cast<std::size_t>(col));
}
inline uint16_t GetHexWord(const PStr& rec, int col) {
  return col < 0 ? 0 : HexWordAt(rec.View(), static_cast<std::size_t>(col));
}

// ---- Header fields by column ----
// A hexadecimal field: its 0-based column and its width in digits (2 or 4).
struct HexField {
  int col;
  int digits;
};
// The field's value (a 4-digit field low byte first).
unsigned GetField(const PStr& rec, HexField f);
// Writes v (cut to the field's width) into the field.
void SetField(PStr& rec, HexField f, unsigned v);

namespace rec1 {
constexpr int kNameCol = 0;
constexpr int kNameChars = 16;
constexpr HexField kLanguage{24, 2};
constexpr HexField kWidth{32, 4};
constexpr HexField kNearMargin{44, 4};
constexpr HexField kFarMargin{48, 4};
constexpr HexField kLeaderChr{56, 2};
constexpr HexField kPageEndMarking{64, 2};
constexpr HexField kTopMargin{66, 2};
constexpr HexField kNearPageMargin{68, 2};
constexpr HexField kRValue{78, 2};
constexpr HexField kPageNumLine{80, 2};
constexpr HexField kPageNumAlign{82, 2};
constexpr HexField kPageNumFirstPage{84, 2};
constexpr HexField kFarPageMargin{86, 2};
constexpr HexField kBottomMargin{88, 2};
constexpr HexField kLineSpacing{90, 2};
constexpr HexField kJustified{92, 2};
constexpr HexField kLinesPerPage{108, 2};
constexpr HexField kFirstPage{110, 4};
constexpr HexField kPageLength{114, 4};
constexpr HexField kPageWidth{118, 4};
constexpr HexField kCharsPerInch{122, 2};
constexpr int kRulerCol1 = 124;  // one digit character each
constexpr int kRulerCol2 = 125;

// The fields of a version-4 record 1 that differ from the current layout.
namespace v4 {
constexpr HexField kTopMarginLines{66, 2};
constexpr HexField kNearMarginCols{68, 2};
constexpr HexField kMarginTexts{70, 2};  // 1 header, 2 footer, 3 both, 0 none
constexpr HexField kTextWidthPct{78, 2};
constexpr HexField kHeaderLines{86, 2};
constexpr HexField kSpacingHalfLines{88, 2};
constexpr HexField kLinesPerInch{90, 2};
constexpr HexField kPageLengthHalfInches{108, 2};
constexpr HexField kLinesPerPage{114, 4};
}  // namespace v4
}  // namespace rec1

namespace rec5 {
constexpr int kSignatureCol = 0;  // "5135", four characters
constexpr HexField kTextWidthPct{40, 2};
constexpr HexField kTextWidthMm{46, 4};
constexpr HexField kHeaderDistance{50, 2};
constexpr HexField kFooterDistance{52, 2};
constexpr HexField kIndexMark{64, 2};
constexpr HexField kGraphicsChr{66, 2};
}  // namespace rec5

// Line spacing of record 1 column 90: lines per inch (8 for high digit 'F',
// 6 for any other) and the spacing in half lines (the low digit).
int LinesPerInch(const PStr& rec1);
int SpacingHalfLines(const PStr& rec1);
// The byte for lpi (6 or 8) and half lines: 6 lpi single spacing is 0xB2.
inline uint8_t LineSpacingByte(int lpi, int halfLines) {
  return static_cast<uint8_t>(((2 * lpi - 1) << 4) | (halfLines & 0x0F));
}

// ---- Name field (record 1, columns 0 to 15) ----
// The 16 hexadecimal digits for a file name: the part before its first '.',
// followed by eight blanks and cut to 8 characters, 'a'..'z' upper-cased.
// "abc.qvr" gives "4142432020202020".
PStr NameField(const PStr& fileName);
// Replaces columns 0 to 15 of rec1 by the name field of fileName.
void SetNameField(PStr& rec1, const PStr& fileName);
// The 8 characters the name field holds, trailing blanks dropped.
std::string NameOfField(const PStr& rec1);

// ---- Ruler types (records 1 and 2) ----
namespace ruler {
constexpr int kOrdinary = 2;
constexpr int kLeftMargin = 3;
constexpr int kRightMargin = 4;
constexpr int kTabFD = 5;  // shown as 0xFD in ruler lines
constexpr int kTabFC = 6;  // shown as 0xFC in ruler lines
constexpr int kOldTab7 = 7;
constexpr int kOldTab8 = 8;
constexpr int kBeyondWidth = 9;
constexpr int kFirstColumn = 1;
constexpr int kLastColumn = 254;
constexpr uint8_t kDefaultByte = 0x22;
}  // namespace ruler
// The ruler type of column 1..254: columns 1 and 2 from the digits at record 1
// columns 124 and 125, columns 3..254 from the nibbles of record 2. A column
// outside 1..254, a byte missing from a short record or a non-digit at 124/125
// gives 0 (no valid ruler type).
int RulerType(const PStr& rec1, const PStr& rec2, int column);
// Sets the type (0..9; 0..15 for columns 3..254) of one column; a short record
// is padded first (record 1 with '0', record 2 with 0x22).
void SetRulerType(PStr& rec1, PStr& rec2, int column, int type);

// ---- Line header ----
constexpr int kLineHeaderLen = 6;
constexpr int kTextStart = 7;  // 1-based position of the first text character

namespace line {
constexpr unsigned char kAttribute = '0';
constexpr unsigned char kText = '1';
constexpr unsigned char kMarginText = '2';
constexpr unsigned char kRuler = '3';
constexpr unsigned char kPageEnd = '5';
constexpr unsigned char kOldText = '9';     // read as '1'
constexpr unsigned char kOldPageEnd = '=';  // read as '5'
}  // namespace line

// Flag digit bits.
constexpr unsigned kFlagEndOfParagraph = 0x01;
enum class Layout : uint8_t { FlushNear = 0, Justified = 1, FlushFar = 2, Centred = 3 };
inline Layout LayoutOf(unsigned flag) { return static_cast<Layout>((flag >> 1) & 3); }
inline unsigned FlagDigit(bool endOfParagraph, Layout layout) {
  return (endOfParagraph ? 1u : 0u) | (static_cast<unsigned>(layout) << 1);
}

// The six characters that open a line record. `type` and `flag` are the
// character codes less 48 ('1' gives 1, '=' gives 13), as 8-bit values.
struct LineHeader {
  uint8_t type = 0;
  uint8_t flag = 0;
  int16_t near = 0;
  int16_t far = 0;
};
// Reads the header of a record; characters missing from a record shorter than
// six read as '0', margins that are not hexadecimal text read as 0.
LineHeader ReadLineHeader(std::string_view rec);
inline LineHeader ReadLineHeader(const PStr& rec) { return ReadLineHeader(rec.View()); }
// Six characters: type character, flag digit, near and far as two digits each
// (their low bytes).
PStr MakeLineHeader(unsigned char typeChar, unsigned flag, int near, int far);

// Attribute bits.
namespace attr {
constexpr uint8_t kUnderline = 0x01;
constexpr uint8_t kEmphasis = 0x02;
constexpr uint8_t kSubscript = 0x04;
constexpr uint8_t kContentsMark = 0x04;  // on a paragraph mark
constexpr uint8_t kSuperscript = 0x08;
constexpr uint8_t kFontMask = 0xF0;
inline int FontOf(uint8_t a) { return a >> 4; }
}  // namespace attr

// ---- Character codes ----
namespace ch {
// English documents.
constexpr uint8_t kIndent = 0x00;  // indentation column, only after the header
constexpr uint8_t kTabFill = 0x01;
constexpr uint8_t kLeaderFlag = 0x02;
constexpr uint8_t kParMark = 0x03;
constexpr uint8_t kSylHyphen = 0x04;
constexpr uint8_t kReqSpace = 0x07;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kPageNumSign = '#';
constexpr uint8_t kIndexLevelSep = '!';
// Hebrew documents: the controls with bits 6 and 7 set, neutral characters of
// right-to-left runs with bit 7 set.
constexpr uint8_t kHebTabFill = 0xC1;
constexpr uint8_t kHebLeaderFlag = 0xC2;
constexpr uint8_t kHebParMark = 0xC3;
constexpr uint8_t kHebSylHyphen = 0xC4;
constexpr uint8_t kHebReqSpace = 0xC7;
constexpr uint8_t kHebBlank = 0xA0;
constexpr uint8_t kHebPageNumSign = 0xA3;
constexpr uint8_t kHebIndexLevelSep = 0xA1;
constexpr uint8_t kHebDigit0 = 0xB0;  // Hebrew-mode digits 0xB0..0xB9
constexpr uint8_t kHebDigit9 = 0xB9;
constexpr uint8_t kHebLetterFirst = 0x80;  // code page 862 letters
constexpr uint8_t kHebLetterLast = 0x9A;
// Both languages.
constexpr uint8_t kCommand = 0xC0;          // character 7 of a command record
constexpr uint8_t kSingleLineFirst = 0x15;  // line drawing, single lines
constexpr uint8_t kSingleLineLast = 0x1F;
constexpr uint8_t kDoubleLineFirst = 0xD5;  // line drawing, double lines
constexpr uint8_t kDoubleLineLast = 0xDF;
// Ruler-line bytes of tab stops.
constexpr uint8_t kRulerTabFD = 0xFD;
constexpr uint8_t kRulerTabFC = 0xFC;
}  // namespace ch

// The form a neutral character takes in a right-to-left run of a Hebrew
// document: 0x20..0x3F become 0xA0..0xBF, '@' 0xD0, '[' 0x9B, '\' 0x9C,
// ']' 0x9D, '^' 0x9E, '_' 0x9F, '`' 0xA7, '{' 0xD1, '|' 0xD2, '}' 0xD3,
// '~' 0xD4; every other code is returned unchanged.
uint8_t HebrewModeOf(uint8_t c);

// The characters that differ between the two languages. Language 1 is
// English; every other language number takes the Hebrew set (as the line
// reader does).
struct LangChars {
  uint8_t tabFill, leaderFlag, parMark, sylHyphen, reqSpace, blank, pageNumSign, indexLevelSep, digit0;
};
constexpr LangChars kEnglishChars{
    ch::kTabFill, ch::kLeaderFlag,    ch::kParMark, ch::kSylHyphen, ch::kReqSpace, ch::kBlank,
    '#',          ch::kIndexLevelSep, '0'};
constexpr LangChars kHebrewChars{ch::kHebTabFill,     ch::kHebLeaderFlag,    ch::kHebParMark,
                                 ch::kHebSylHyphen,   ch::kHebReqSpace,      ch::kHebBlank,
                                 ch::kHebPageNumSign, ch::kHebIndexLevelSep, ch::kHebDigit0};
constexpr int kEnglish = 1;
constexpr int kHebrew = 2;
constexpr int kSpanish = 3;
inline const LangChars& CharsFor(int language) { return language == kEnglish ? kEnglishChars : kHebrewChars; }

// Command letters (character 8 of a command record).
namespace cmd {
constexpr unsigned char kSpacing0 = '0';  // '0'..'6': spacing in half lines
constexpr unsigned char kSpacing6 = '6';
constexpr unsigned char kSpacingReset = 'S';
constexpr unsigned char kBlockBegin = 'B';
constexpr unsigned char kBlockEnd = 'E';
constexpr unsigned char kPageEnd = 'P';
constexpr unsigned char kRValue = 'R';
constexpr unsigned char kIndexEntry = 'I';
constexpr unsigned char kIndexEntryNoPage = 'J';
}  // namespace cmd

// ---- Margin-text tags ----
// The four characters that open the text of a margin-text line: pages, header
// or footer, line number 1..3, alignment. Inside is the binding edge: the left
// edge of odd pages in English, the right edge of odd pages in Hebrew.
enum class MtPages : uint8_t { All, Even, Odd };
enum class MtPosition : uint8_t { Header, Footer };
enum class MtAlign : uint8_t { Centre, Left, Right, Justified, Inside, Outside };
struct MarginTag {
  MtPages pages = MtPages::All;
  MtPosition position = MtPosition::Header;
  int line = 1;
  MtAlign align = MtAlign::Centre;
};
constexpr int kMarginTagLen = 4;
// The tag characters of one language.
struct TagChars {
  uint8_t all, even, odd;
  uint8_t header, footer;
  uint8_t digit0;  // line n is digit0 + n
  uint8_t centre, left, right, justified, inside, outside;
};
constexpr TagChars kEnglishTags{'A', 'L', 'R', 'H', 'F', '0', 'C', 'L', 'R', 'J', 'I', 'O'};
constexpr TagChars kHebrewTags{0x8B, 0x89, 0x99, 0x92, 0x9A, 0xB0, 0x8E, 0x99, 0x89, 0x80, 0x94, 0x87};
inline const TagChars& TagCharsFor(int language) { return language == kEnglish ? kEnglishTags : kHebrewTags; }
// Reads the first four characters of tag4 in the given language; false (out
// unchanged) when a character is not one of that language's tag characters,
// the line is not 1..3, or fewer than four characters are given.
bool ParseMarginTag(std::string_view tag4, int language, MarginTag& out);
// The four tag characters (line cut to 1..3).
PStr MakeMarginTag(const MarginTag& tag, int language);

// ---- Document file names ----
// A base name of 1 to 8 characters, then ".Q", the language letter (V
// English, H Hebrew) and the kind letter (R line-record document, S
// print-ready document, B and L older kinds). Compared without regard to case.
constexpr char kLangLetterEnglish = 'V';
constexpr char kLangLetterHebrew = 'H';
constexpr char kKindLineRecord = 'R';
constexpr char kKindPrintReady = 'S';
constexpr char kKindB = 'B';
constexpr char kKindL = 'L';
struct DocName {
  std::string base;   // as written
  char language = 0;  // 'V' or 'H', upper case
  char kind = 0;      // 'R', 'S', 'B' or 'L', upper case
};
// Splits the last component of a DOS name (after any drive or directory) into
// its parts; false when it is not a document file name.
bool ParseDocName(std::string_view name, DocName& out);
// "base.QVR" and the like; the base name is cut to 8 characters.
std::string MakeDocName(std::string_view base, char language, char kind);
// 'V' for language 1, 'H' for 2, 0 for any other.
char LanguageLetter(int language);
// 1 for 'V'/'v', 2 for 'H'/'h', 0 for any other.
int LanguageOfLetter(char letter);
// The line-record companion of a print-ready document: the same name with its
// last character replaced by 'R' ("chap1.qvs" gives "chap1.qvR"; the file
// layer matches names without regard to case). An empty name stays empty.
std::string CompanionName(std::string_view printReadyName);

// ---- A new header ----
// The five records of a new document (126 characters each, without CR LF).
struct DocHeader {
  PStr rec[kHeaderRecords];
};
// Record 1: the name field of fileName, the language, the fixed values of the
// fields no program interprets and these defaults: width 80, main format from
// column 1 to column 80, leader '.', page ends not marked, page margins 20 mm
// (top, near, far) and 10 mm (bottom), 'R' value 99, no page-number line,
// alignment centre, first-page switch 0, 6 lines per inch single spacing,
// not justified, 50 lines per page, first page 1, page 280 x 216 mm, 10
// characters per inch. Ruler (record 1 columns 124-125 and record 2): ordinary
// columns, the left and right margin at the main format's margins (the near
// margin is the left one in English, the right one in Hebrew), 9 beyond the
// width. Records 3 and 4: blanks. Record 5: the signature, text width 99 %,
// text width 176 mm, header and footer distances 26 mm, no index mark,
// graphics indicator 0.
DocHeader DefaultHeader(const PStr& fileName, int language);

}  // namespace docformat
