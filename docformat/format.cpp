// Fields of the document format; the byte layout is in format.h.
#include "docformat/format.h"

#include <algorithm>
#include <iterator>

namespace docformat {

namespace {

// Written digits are upper case; HexDigitValue also reads lower case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The digit at s[i]: a missing character reads as '0'.
int DigitAt(std::string_view s, std::size_t i) { return i < s.size() ? HexDigitValue(s[i]) : 0; }

// Pads rec with `fill` up to `n` characters (at most 255).
void PadTo(PStr& rec, int n, unsigned char fill) {
  // The cap keeps the loop finite: a record cannot grow past kMax, so a larger n would never be
  // reached.
  n = std::min(n, PStr::kMax);
  while (rec.Length() < n) rec.Add(fill);
}

// Writes text at the 0-based column, padding with '0' before it; nothing
// beyond 255 characters.
void PutText(PStr& rec, int col, std::string_view text) {
  // A negative column writes nothing and leaves the record's length alone.
  if (col < 0) return;
  // Padding comes first so that every position written below exists: text of 2 at column 6 of a
  // 4-character record grows it to 8 with '0', then positions 7 and 8 are overwritten.
  PadTo(rec, col + static_cast<int>(text.size()), '0');
  for (std::size_t i = 0; i < text.size(); ++i) rec.Set(col + 1 + static_cast<int>(i), text[i]);
}

}  // namespace

// Only the first two signature characters are compared, although DefaultHeader writes four.
bool IsRecord5(std::string_view rec) { return rec.size() >= 2 && rec[0] == kSignature5[0] && rec[1] == kSignature5[1]; }

// Returns -1 for anything that is not a hex digit, which callers must tell apart from the digit 0.
int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One bad digit makes the whole byte 0, while a missing digit counts as '0': a text ending after
// "7" gives 0x70.
uint8_t HexByteAt(std::string_view s, std::size_t off) {
  int hi = DigitAt(s, off), lo = DigitAt(s, off + 1);
  if (hi < 0 || lo < 0) return 0;
  return static_cast<uint8_t>(hi << 4 | lo);
}

uint16_t HexWordAt(std::string_view s, std::size_t off) {
  // All four digits are checked first; otherwise a bad digit in one half would zero that byte only
  // and leave a mixed value.
  for (std::size_t i = 0; i < 4; ++i)
    if (DigitAt(s, off + i) < 0) return 0;
  // The low byte comes first in the text: "1801" is 0x18 + 0x01 * 256 = 280.
  return static_cast<uint16_t>(HexByteAt(s, off) | HexByteAt(s, off + 2) << 8);
}

std::string HexByteText(uint8_t v) { return {kHexDigits[v >> 4], kHexDigits[v & 0x0F]}; }

// The inverse of HexWordAt, low byte first: 280 (0x0118) becomes "1801".
std::string HexWordText(uint16_t v) {
  return HexByteText(static_cast<uint8_t>(v & 0xFF)) + HexByteText(static_cast<uint8_t>(v >> 8));
}

void PutHexByte(PStr& rec, int col, uint8_t v) { PutText(rec, col, HexByteText(v)); }
void PutHexWord(PStr& rec, int col, uint16_t v) { PutText(rec, col, HexWordText(v)); }

unsigned GetField(const PStr& rec, HexField f) {
  return f.digits == 4 ? GetHexWord(rec, f.col) : GetHexByte(rec, f.col);
}

// The value is cut to the field's size without notice: 300 put into a two-digit field is stored as
// 44, "2C". A digit count other than 4 is handled as one byte, as in GetField.
void SetField(PStr& rec, HexField f, unsigned v) {
  if (f.digits == 4)
    PutHexWord(rec, f.col, static_cast<uint16_t>(v));
  else
    PutHexByte(rec, f.col, static_cast<uint8_t>(v));
}

// The line-spacing byte holds two values: the high half selects the lines per inch, the low half
// is the spacing in half lines. The default 0xB2 gives 6 lines per inch and 2 half lines; 0xF3
// would give 8 and 3.
int LinesPerInch(const PStr& rec1) { return (GetField(rec1, rec1::kLineSpacing) >> 4) == 0x0F ? 8 : 6; }
int SpacingHalfLines(const PStr& rec1) { return static_cast<int>(GetField(rec1, rec1::kLineSpacing) & 0x0F); }

// ---- Name field ----

PStr NameField(const PStr& fileName) {
  int dot = Pos('.', fileName);
  // The base ends at the first dot; Pos gives 0 when there is none, and then the whole name is
  // used. A path is not removed here.
  PStr base = dot ? Copy(fileName, 1, dot - 1) : fileName;
  base.Add(std::string_view("        "));
  // Adding eight blanks and then cutting to eight gives exactly eight characters for short, empty
  // and long names alike, so the field has 16 digits: "letter" becomes "4C45545445522020".
  base = Copy(base, 1, 8);
  PStr out;
  for (int i = 1; i <= base.Length(); ++i) {
    unsigned char c = base.At(i);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    out.Add(std::string_view(HexByteText(c)));
  }
  return out;
}

// The field is always 16 digits long, so a shorter name leaves nothing of the previous one behind.
void SetNameField(PStr& rec1, const PStr& fileName) { PutText(rec1, rec1::kNameCol, NameField(fileName).View()); }

// Gives back the upper-case base without its extension; the blanks that NameField added at the end
// are removed.
std::string NameOfField(const PStr& rec1) {
  std::string name;
  for (int i = 0; i < 8; ++i) name += static_cast<char>(GetHexByte(rec1, rec1::kNameCol + 2 * i));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// ---- Ruler types ----

int RulerType(const PStr& rec1, const PStr& rec2, int column) {
  // Type 0 is also the answer for a column off the ruler, a non-digit in record 1 and a column
  // past the end of record 2.
  if (column < ruler::kFirstColumn || column > ruler::kLastColumn) return 0;
  if (column <= 2) {
    unsigned char c = rec1.At(rec1::kRulerCol1 + column);  // 1-based: column 124 is At(125)
    return (c >= '0' && c <= '9') ? c - '0' : 0;
  }
  // From column 3 on, record 2 packs two columns into a byte, odd columns in the high half. Column
  // 80: k = 77 / 2 = 38, so byte At(39), and the remainder 1 selects the low half.
  int k = (column - 3) / 2;
  if (k >= rec2.Length()) return 0;
  unsigned char b = rec2.At(k + 1);
  return (column - 3) % 2 == 0 ? b >> 4 : b & 0x0F;
}

void SetRulerType(PStr& rec1, PStr& rec2, int column, int type) {
  if (column < ruler::kFirstColumn || column > ruler::kLastColumn) return;
  if (column <= 2) {
    PadTo(rec1, rec1::kRulerCol1 + column, '0');
    // Columns 1 and 2 are single decimal digits, so the type is clamped to 0..9; the packed
    // columns below keep the low four bits instead, and 17 becomes 1 there.
    rec1.Set(rec1::kRulerCol1 + column, static_cast<unsigned char>('0' + std::clamp(type, 0, 9)));
    return;
  }
  int k = (column - 3) / 2;
  // Columns between the old end of the record and this one get the default type, not 0.
  PadTo(rec2, k + 1, ruler::kDefaultByte);
  unsigned char b = rec2.At(k + 1);
  unsigned t = static_cast<unsigned>(type) & 0x0F;
  // Only this column's half changes: type 5 turns 0x21 into 0x51 for column 3 and into 0x25 for
  // column 4.
  b = (column - 3) % 2 == 0 ? static_cast<unsigned char>((b & 0x0F) | t << 4)
                            : static_cast<unsigned char>((b & 0xF0) | t);
  rec2.Set(k + 1, b);
}

// ---- Line header ----

LineHeader ReadLineHeader(std::string_view rec) {
  // Plain subtraction, not a hex digit: the flag character ':' reads as 10, which matches what
  // MakeLineHeader writes. A missing character gives 0.
  auto digit = [&](std::size_t i) {
    return static_cast<uint8_t>((i < rec.size() ? static_cast<unsigned char>(rec[i]) : '0') - 48);
  };
  LineHeader h;
  h.type = digit(0);
  h.flag = digit(1);
  h.near = HexByteAt(rec, 2);
  h.far = HexByteAt(rec, 4);
  return h;
}

// Builds six characters: type '1', flag 0, near 1 and far 80 give "100150". The flag keeps its low
// four bits, and values above 9 run on into the characters after '9'; near and far keep their low
// eight bits.
PStr MakeLineHeader(unsigned char typeChar, unsigned flag, int near, int far) {
  PStr h;
  h.Add(typeChar);
  h.Add(static_cast<unsigned char>('0' + (flag & 0x0F)));
  h.Add(std::string_view(HexByteText(static_cast<uint8_t>(near))));
  h.Add(std::string_view(HexByteText(static_cast<uint8_t>(far))));
  return h;
}

// ---- Character codes ----

uint8_t HebrewModeOf(uint8_t c) {
  // Blank, punctuation and digits move up by 0x80, so '1' (0x31) becomes 0xB1. Letters and codes
  // from 0x80 on come back unchanged.
  if (c >= 0x20 && c <= 0x3F) return static_cast<uint8_t>(c + 0x80);
  switch (c) {
    case '@':
      return 0xD0;
    case '[':
      return 0x9B;
    case '\\':
      return 0x9C;
    case ']':
      return 0x9D;
    case '^':
      return 0x9E;
    case '_':
      return 0x9F;
    case '`':
      // The apostrophe (0x27) also ends up at 0xA7 through the range above, so the mapping cannot
      // be reversed.
      return 0xA7;
    case '{':
      return 0xD1;
    case '|':
      return 0xD2;
    case '}':
      return 0xD3;
    case '~':
      return 0xD4;
    default:
      return c;
  }
}

// ---- Margin-text tags ----

bool ParseMarginTag(std::string_view tag4, int language, MarginTag& out) {
  // Characters after the tag are ignored. The comparison is exact, with no case folding, and out
  // is written only when all four characters are valid.
  if (tag4.size() < kMarginTagLen) return false;
  const TagChars& t = TagCharsFor(language);
  auto b = [&](int i) { return static_cast<uint8_t>(tag4[static_cast<std::size_t>(i)]); };
  MarginTag m;
  if (b(0) == t.all)
    m.pages = MtPages::All;
  else if (b(0) == t.even)
    m.pages = MtPages::Even;
  else if (b(0) == t.odd)
    m.pages = MtPages::Odd;
  else
    return false;
  if (b(1) == t.header)
    m.position = MtPosition::Header;
  else if (b(1) == t.footer)
    m.position = MtPosition::Footer;
  else
    return false;
  m.line = b(2) - t.digit0;
  if (m.line < 1 || m.line > 3) return false;
  // The position in this table becomes the MtAlign value, so the order must agree with that enum
  // and with the same table in MakeMarginTag.
  const uint8_t aligns[] = {t.centre, t.left, t.right, t.justified, t.inside, t.outside};
  const uint8_t* a = std::find(std::begin(aligns), std::end(aligns), b(3));
  if (a == std::end(aligns)) return false;
  m.align = static_cast<MtAlign>(a - aligns);
  out = m;
  return true;
}

PStr MakeMarginTag(const MarginTag& tag, int language) {
  const TagChars& t = TagCharsFor(language);
  const uint8_t pages[] = {t.all, t.even, t.odd};
  const uint8_t aligns[] = {t.centre, t.left, t.right, t.justified, t.inside, t.outside};
  PStr r;
  // The remainder keeps the index inside the table; the table order must agree with the values of
  // MtPages.
  r.Add(pages[static_cast<int>(tag.pages) % 3]);
  r.Add(tag.position == MtPosition::Header ? t.header : t.footer);
  // A line outside 1..3 is moved to the nearest end, so 7 is written as 3 and the digit stays one
  // that ParseMarginTag accepts.
  r.Add(static_cast<uint8_t>(t.digit0 + std::clamp(tag.line, 1, 3)));
  r.Add(aligns[static_cast<int>(tag.align) % 6]);
  return r;
}

// ---- Document file names ----

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool ParseDocName(std::string_view name, DocName& out) {
  // Both slashes and the colon end a path, so a drive prefix without a directory is removed too.
  std::size_t cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::size_t dot = name.find('.');
  // Demands a base of 1 to 8 characters and exactly three after the first dot, which also makes
  // ext[0] to ext[2] valid. "A.B.QEL" fails: the dot is at 1, but the size is 7, not 5.
  if (dot == std::string_view::npos || dot < 1 || dot > 8 || name.size() != dot + 4) return false;
  std::string_view ext = name.substr(dot + 1);
  char q = Upper(ext[0]), lang = Upper(ext[1]), kind = Upper(ext[2]);
  if (q != 'Q' || (lang != kLangLetterEnglish && lang != kLangLetterHebrew)) return false;
  if (kind != kKindLineRecord && kind != kKindPrintReady && kind != kKindB && kind != kKindL) return false;
  // The base keeps its case, while language and kind are stored in upper case. On failure out is
  // untouched.
  out.base = std::string(name.substr(0, dot));
  out.language = lang;
  out.kind = kind;
  return true;
}

std::string MakeDocName(std::string_view base, char language, char kind) {
  // Only the length of the base is limited; a dot or path in it would be kept.
  std::string r(base.substr(0, 8));
  r += ".Q";
  r += Upper(language);
  r += Upper(kind);
  return r;
}

// Gives 0 for an unknown language, as LanguageOfLetter does for an unknown letter.
char LanguageLetter(int language) {
  return language == kEnglish ? kLangLetterEnglish : language == kHebrew ? kLangLetterHebrew : 0;
}

int LanguageOfLetter(char letter) {
  char c = Upper(letter);
  return c == kLangLetterEnglish ? kEnglish : c == kLangLetterHebrew ? kHebrew : 0;
}

std::string CompanionName(std::string_view printReadyName) {
  std::string r(printReadyName);
  // Replaces the last character whatever it is; path and base stay, and an empty name stays empty.
  if (!r.empty()) r.back() = kKindLineRecord;
  return r;
}

// ---- A new header ----

namespace {

// Values of the record-1 bytes that no program interprets, as a new header
// gets them (every other such byte is "00").
struct FixedByte {
  // A 0-based column, as PutHexByte expects: {52, 3} puts "03" into columns 52 and 53.
  int col;
  uint8_t value;
};
constexpr FixedByte kRec1Fixed[] = {
    {16, 1}, {18, 1}, {20, 1}, {22, 1}, {36, 1},  {38, 1},  {52, 3},  {60, 1},  {62, 1},
    {72, 1}, {94, 2}, {96, 1}, {98, 1}, {100, 1}, {102, 1}, {104, 1}, {106, 1},
};

struct DefaultValue {
  HexField f;
  unsigned value;
};
// Shared by the width, the far margin and the ruler loop in DefaultHeader, which keeps the three
// in agreement.
constexpr int kDefaultWidth = 80;
constexpr unsigned kDefaultPageWidth = 216, kDefaultNearPageMargin = 20, kDefaultFarPageMargin = 20;
constexpr DefaultValue kRec1Defaults[] = {
    {rec1::kWidth, kDefaultWidth},
    {rec1::kNearMargin, 1},
    {rec1::kFarMargin, kDefaultWidth},
    {rec1::kLeaderChr, '.'},
    {rec1::kPageEndMarking, 0},
    {rec1::kTopMargin, 20},
    {rec1::kNearPageMargin, kDefaultNearPageMargin},
    {rec1::kRValue, 99},
    {rec1::kPageNumLine, 0},
    {rec1::kPageNumAlign, 1},
    {rec1::kPageNumFirstPage, 0},
    {rec1::kFarPageMargin, kDefaultFarPageMargin},
    {rec1::kBottomMargin, 10},
    {rec1::kLineSpacing, 0xB2},
    {rec1::kJustified, 0},
    {rec1::kLinesPerPage, 50},
    {rec1::kFirstPage, 1},
    {rec1::kPageLength, 280},
    {rec1::kPageWidth, kDefaultPageWidth},
    {rec1::kCharsPerInch, 10},
};
constexpr DefaultValue kRec5Defaults[] = {
    {rec5::kTextWidthPct, 99},
    {{42, 2}, 100},
    {rec5::kTextWidthMm, kDefaultPageWidth - kDefaultNearPageMargin - kDefaultFarPageMargin},
    {rec5::kHeaderDistance, 26},
    {rec5::kFooterDistance, 26},
    {rec5::kIndexMark, 0},
    {rec5::kGraphicsChr, 0},
};

}  // namespace

DocHeader DefaultHeader(const PStr& fileName, int language) {
  DocHeader h;
  PStr& r1 = h.rec[0];
  // The record gets its full length of '0' first, so a field not set below reads as 0.
  r1.Assign(std::string(kRecordLen, '0'));
  SetNameField(r1, fileName);
  SetField(r1, rec1::kLanguage, static_cast<unsigned>(language));
  for (const FixedByte& b : kRec1Fixed) PutHexByte(r1, b.col, b.value);
  for (const DefaultValue& d : kRec1Defaults) SetField(r1, d.f, d.value);

  PStr& r2 = h.rec[1];
  r2.Assign(std::string(kRecordLen, static_cast<char>(ruler::kDefaultByte)));
  // The margin types swap sides with the language: for English column 1 is the left margin and
  // column 80 the right one, for any other language the reverse.
  int nearType = language == kEnglish ? ruler::kLeftMargin : ruler::kRightMargin;
  int farType = language == kEnglish ? ruler::kRightMargin : ruler::kLeftMargin;
  for (int c = ruler::kFirstColumn; c <= ruler::kLastColumn; ++c) {
    int type = c > kDefaultWidth    ? ruler::kBeyondWidth
               : c == 1             ? nearType
               : c == kDefaultWidth ? farType
                                    : ruler::kOrdinary;
    SetRulerType(r1, r2, c, type);
  }

  h.rec[2].Assign(std::string(kRecordLen, ' '));
  h.rec[3].Assign(std::string(kRecordLen, ' '));

  PStr& r5 = h.rec[4];
  r5.Assign(std::string(kRecordLen, '0'));
  // The signature must follow the fill, which would overwrite it.
  for (int i = 0; i < 4; ++i) r5.Set(rec5::kSignatureCol + 1 + i, static_cast<unsigned char>(kSignature5[i]));
  for (const DefaultValue& d : kRec5Defaults) SetField(r5, d.f, d.value);
  return h;
}

}  // namespace docformat
