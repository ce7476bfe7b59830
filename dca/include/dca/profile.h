// The DCA revisable-form text profile that both converters speak.
//
// ---------------------------------------------------------------------------
// Structured field: a 5-byte introducer, then its data.
//
//   offset width  meaning
//     0     2     length of the whole field, introducer included (big-endian)
//     2     1     class byte (0xE1..0xE9 here)
//     3     1     type byte
//     4     1     flag byte: written 0, never examined
//     5     n-5   data
//
// "fo" offsets count from the first introducer byte: data byte i is fo 5+i.
//
//   E1 03  unit prefix mark, length 5         E5 01  top margin-text position
//   E1 04  text unit start, length 11: six    E5 04  bottom margin-text position
//          EBCDIC digits ("000100" first)             (both length 8: flag byte,
//   E1 06  end of document, length 5                  position in twips)
//   E2 01  primary format unit                E5 07  page parameters (nested)
//   E2 02  alternate format unit              E5 08  page numbering start (nested)
//   E2 04  format change unit                 E6 01  line format (nested)
//   E2 05  document parameters: data byte     E6 02  tab stop list (nested)
//          27 = 1 marks a Hebrew-capable file  E8 01..E8 06  margin texts
//   E3 01, E3 02 select primary format        E8 07  body-text piece
//   E3 03  return to the previous format
//
// Format unit (E2 01/02/04) data: nested fields E5 07, E6 01, E6 02, E5 08;
// written length 73 + 3n for n tab stops.
//
// E5 07 page parameters (length 19): fo 5 four zero bytes, fo 9 page width,
// fo 11 page length, fo 13 text top again (not used), fo 15 top of the text
// area, fo 17 bottom of the text area (from the top of the page).
//
// E6 01 line format (length 32) data, also the 27 bytes after the count and
// type of the in-line control D4 05:
//    0 2  0                       13 2  right end + one character, twips
//    2 2  font number             15 2  line spacing, twips per line
//    4 2  pitch, twips per char   17 1  spacing in half lines 1..8
//    6 1  1   7 2  1   9 2  256   18..21  1 0 6 0
//   11 2  left end of the text     22 1  'R' value    23 1  layout code (4
//         from the page's left edge,      justified, 1 plain)  24 1 4  25 1 0
//         twips                    26 1  direction: 0 left to right, 1 right
//                                        to left
//
// E6 02 tab stop list (length 7 + 3n): data byte 0 = 0, byte 1 unit flag (0
// columns, else twips), then n entries: kind byte (4: stop 0xFC, else 0xFD)
// and a big-endian position. D2 01 carries the unit flag and entries after
// its type byte.
//
// E5 08 page numbering start (length 10): first page number, then 0, 1, 0.
//
// Body text (E8 07, and the margin texts E8 01..06): graphic characters
// (0x40 and up, and 0x00, but not 0x41, 0xCA, 0xE1, 0xFF), multi-byte
// controls 0x2B class count type parameters (count + 2 bytes in all; the
// count counts itself, the type and the parameters), and one-byte controls
// (every other byte).
//
// Remarks: a header remark is 2B D5 83 C1 26 + one 128-byte header record
// (133 bytes); an '&' remark is 2B D5 count C1 26 + up to count - 3 bytes of
// raw document text.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>

namespace dca {

constexpr int kIntroducerLen = 5;

// ---- Field codes: class and type to the code the reader dispatches on ----
namespace fld {
constexpr int kUnitPrefix = 1;                     // E1 03
constexpr int kTextUnit = 2;                       // E1 04
constexpr int kDocEnd = 3;                         // E1 06
constexpr int kBodyText = 4;                       // E8 07
constexpr int kSelectPrimary = 5;                  // E3 01
constexpr int kSelectPrimary2 = 6;                 // E3 02
constexpr int kReturnFormat = 7;                   // E3 03
constexpr int kPrimaryFormat = 8;                  // E2 01
constexpr int kAlternateFormat = 9;                // E2 02
constexpr int kDocParams = 10;                     // E2 05
constexpr int kFormatChange = 11;                  // E2 04
constexpr int kE402 = 12, kE403 = 13;              // inside a format unit, skipped
constexpr int kPageParams = 14;                    // E5 07
constexpr int kPageNumbering = 15;                 // E5 08
constexpr int kTopMtPos = 16;                      // E5 01
constexpr int kBottomMtPos = 17;                   // E5 04
constexpr int kHeaderAll = 18;                     // E8 01
constexpr int kFooterAll = 19;                     // E8 04
constexpr int kLineFormat = 20;                    // E6 01
constexpr int kTabStops = 21;                      // E6 02
constexpr int kE603 = 22, kE604 = 23;              // inside a format unit, skipped
constexpr int kE901 = 24, kE902 = 25;              // not handled
constexpr int kHeaderOdd = 26;                     // E8 02
constexpr int kHeaderEven = 27;                    // E8 03
constexpr int kFooterOdd = 28;                     // E8 05
constexpr int kFooterEven = 29;                    // E8 06
constexpr int kE904 = 30, kE903 = 31, kE905 = 32;  // inside a format unit, skipped
constexpr int kE906 = 33;                          // not handled
constexpr int kUnknown = -5;                       // class or type outside the profile's range
}  // namespace fld

// 100 codes indexed by (class & 15) * 10 + (type & 15); 0 where no field is
// defined.
extern const int8_t FieldCodeTable[100];
// The field code of a class and type: fld::kUnknown (-5) unless the class is
// 0xE0..0xE9 and the type 0x00..0x09, else the table's entry (0: unexpected).
// Logs nothing (the reader's LookupFieldCode adds the message).
int FieldCodeOf(uint8_t cls, uint8_t type);

// The introducer at p (5 bytes).
struct Introducer {
  uint16_t length = 0;
  uint8_t cls = 0, type = 0, flag = 0;
};
Introducer ParseIntroducer(const uint8_t* p);

// The writer's introducer template: the length as a little-endian word,
// class, type, flag 0, one spare byte (six bytes).
struct FieldTemplate {
  uint16_t length;
  uint8_t cls, type, flag, spare;
};
// Five bytes to write: the length big-endian, class, type, flag.
void IntroducerBytes(const FieldTemplate& t, uint8_t out[kIntroducerLen]);
// Templates with their fixed lengths (0 where the writer fills it in).
constexpr FieldTemplate kTplUnitPrefix{5, 0xE1, 0x03, 0, 0};
constexpr FieldTemplate kTplDocEnd{5, 0xE1, 0x06, 0, 0};
constexpr FieldTemplate kTplTextUnit{11, 0xE1, 0x04, 0, 0};
constexpr FieldTemplate kTplDocParams{33, 0xE2, 0x05, 0, 0};
constexpr FieldTemplate kTplPrimaryFormat{0, 0xE2, 0x01, 0, 0};
constexpr FieldTemplate kTplFormatChange{0, 0xE2, 0x04, 0, 0};
constexpr FieldTemplate kTplPageParams{19, 0xE5, 0x07, 0, 0};
constexpr FieldTemplate kTplLineFormat{32, 0xE6, 0x01, 0, 0};
constexpr FieldTemplate kTplTabStops{0, 0xE6, 0x02, 0, 0};
constexpr FieldTemplate kTplPageNumbering{10, 0xE5, 0x08, 0, 0};
constexpr FieldTemplate kTplMarginPosition{8, 0xE5, 0x00, 0, 0};  // type 01 top, 04 bottom
constexpr FieldTemplate kTplMarginText{0, 0xE8, 0x00, 0, 0};      // type 02, 03, 05, 06
constexpr FieldTemplate kTplBodyText{0, 0xE8, 0x07, 0, 0};

// ---- Big-endian words ----
// Puts v big-endian at buf[off], buf[off+1]; returns 2.
int PutBigEndianWord(uint8_t* buf, std::size_t off, uint16_t v);
uint16_t BigEndianWordAt(const uint8_t* buf, std::size_t off);
inline uint16_t SwapBytes(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// ---- Body-text bytes ----
constexpr uint8_t kControlIntro = 0x2B;  // a multi-byte control follows
// One-byte controls.
namespace bc {
constexpr uint8_t kHT = 0x05;     // horizontal tab
constexpr uint8_t kRNL = 0x06;    // paragraph end
constexpr uint8_t kSuper = 0x09;  // superscript step
constexpr uint8_t kPE = 0x0C;     // page end: last byte of a text unit
constexpr uint8_t kCR = 0x0D;     // carriage return
constexpr uint8_t kNL = 0x15;     // line end
constexpr uint8_t kBS = 0x16;     // backspace
constexpr uint8_t kUnsupported1A = 0x1A;
constexpr uint8_t kWordUnderline = 0x23;
constexpr uint8_t kLF = 0x25;         // line end (with a warning)
constexpr uint8_t kRNL2 = 0x33;       // paragraph end
constexpr uint8_t kBS2 = 0x36;        // backspace
constexpr uint8_t kSub = 0x38;        // subscript step
constexpr uint8_t kIT = 0x39;         // indent tab
constexpr uint8_t kPageEnd = 0x3A;    // command record 'P'
constexpr uint8_t kShade = 0x3F;      // document byte 0xDB
constexpr uint8_t kBlank = 0x40;      // EBCDIC blank (a graphic character)
constexpr uint8_t kReqSpace = 0x41;   // required space
constexpr uint8_t kSylHyphen = 0xCA;  // syllable hyphen
constexpr uint8_t kNumSpace = 0xE1;   // a blank
constexpr uint8_t kEO = 0xFF;         // a blank; written for bytes without an equivalent
}  // namespace bc

// A graphic character: 0x40 and above, or 0x00, except 0x41, 0xCA, 0xE1 and
// 0xFF.
bool IsGraphicByte(uint8_t b);

// ---- Multi-byte controls: class and type to the control code ----
namespace ctl {
constexpr int kATF = 1;      // D4 0B align text field
constexpr int kJustify = 2;  // D4 0F
constexpr int kD96A = 3;
constexpr int kD862 = 4;           // closes an open block
constexpr int kD866 = 5;           // closes an open block
constexpr int kEmphasisBegin = 6;  // D1 8A
constexpr int kEmphasisEnd = 7;    // D1 8E
constexpr int kD86A = 8, kD86E = 9;
constexpr int kBlockBegin = 10;   // D4 62
constexpr int kBlockEnd = 11;     // D4 66
constexpr int kInlineBegin = 12;  // D4 02
constexpr int kInlineEnd = 13;    // D4 06
constexpr int kD47A = 14, kD47E = 15, kD472 = 16, kD476 = 17;
constexpr int kReverseBegin = 18;  // D8 72
constexpr int kReverseEnd = 19;    // D8 76
constexpr int kD89A = 20, kD89E = 21;
constexpr int kUnderlineBegin = 22;  // D4 0A
constexpr int kUnderlineEnd = 23;    // D4 0E
constexpr int kD893 = 24, kD894 = 25, kD987 = 26, kD490 = 27, kD981 = 28;
constexpr int kIndexEntry = 29;  // D9 6D
constexpr int kD982 = 30, kD115 = 31, kD96C = 32, kD896 = 33, kD96B = 34, kD895 = 35;
constexpr int kD985 = 36, kD986 = 37, kD899 = 38, kD988 = 39, kD892 = 40;
constexpr int kPageNumber = 41;  // D4 47
constexpr int kD463 = 42, kD989 = 43, kD20B = 44;
constexpr int kFormatFont = 45;    // D4 13 return to the format's font
constexpr int kReturnFormat = 46;  // D4 04
constexpr int kFontChange = 47;    // D1 05
constexpr int kD101 = 48;
constexpr int kInlineLineFormat = 49;  // D4 05
constexpr int kD882 = 50;
constexpr int kInlineTabs = 51;  // D2 01
constexpr int kD175 = 52, kD235 = 53;
constexpr int kBlankLines = 54;  // D8 97
constexpr int kRemark = 100;     // D5 C1
constexpr int kUnknown = -5;     // not in the profile: passed over silently
}  // namespace ctl

// The control code of a class and type; ctl::kUnknown for a pair outside the
// profile.
int ControlCodeOf(uint8_t cls, uint8_t type);

// ---- Control byte forms that the writer emits ----
constexpr uint8_t kEmphasisBeginCtl[] = {0x2B, 0xD1, 0x03, 0x8A, 0x00};
constexpr uint8_t kEmphasisEndCtl[] = {0x2B, 0xD1, 0x02, 0x8E};
constexpr uint8_t kUnderlineBeginCtl[] = {0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x00};
constexpr uint8_t kUnderlineEndCtl[] = {0x2B, 0xD4, 0x02, 0x0E};
constexpr uint8_t kInlineBeginCtl[] = {0x2B, 0xD4, 0x02, 0x02};
constexpr uint8_t kInlineEndCtl[] = {0x2B, 0xD4, 0x02, 0x06};
constexpr uint8_t kPageNumberCtl[] = {0x2B, 0xD4, 0x02, 0x47};
constexpr uint8_t kBlockBeginCtl[] = {0x2B, 0xD4, 0x02, 0x62};
constexpr uint8_t kBlockEndCtl[] = {0x2B, 0xD4, 0x02, 0x66};
constexpr uint8_t kReverseBeginCtl[] = {0x2B, 0xD8, 0x02, 0x72};
constexpr uint8_t kReverseEndCtl[] = {0x2B, 0xD8, 0x02, 0x76};
constexpr uint8_t kHeaderRemarkPrefix[] = {0x2B, 0xD5, 0x83, 0xC1, 0x26};
constexpr int kHeaderRemarkLen = 133;  // the prefix and one 128-byte header record
constexpr uint8_t kRemarkMark = 0x26;  // '&', first parameter of a data remark

// Builders: each writes the control at out and returns its byte count.
// 2B D1 07 05, font (2 bytes), character width in twips (2 bytes), 01: 9 bytes.
int BuildFontControl(uint8_t* out, uint16_t font, uint16_t widthTwips);
// 2B D4 05 0B kind position (7 bytes), or 2B D4 03 0B kind (5) when
// withPosition is false.
int BuildAtfControl(uint8_t* out, uint8_t kind, bool withPosition, uint16_t position);
// 2B D4 03 0F parameter (0 justified, 1 centred, 2 flush far).
int BuildJustifyControl(uint8_t* out, uint8_t parameter);
// 2B D5 (n+3) C1 26 + n text bytes; n is cut to 252 (the count is one byte).
int BuildRemarkControl(uint8_t* out, const uint8_t* text, std::size_t n);

// The 27 bytes of a line format (E6 01 data, D4 05 parameters).
struct LineFormatValues {
  uint16_t font = 1;
  uint16_t pitch = 144;    // twips per character
  uint16_t left = 0;       // left end of the text, twips from the page's left edge
  uint16_t right = 0;      // right end + one character width, twips
  uint16_t spacing = 240;  // twips per line
  uint8_t halfLines = 2;   // spacing in half lines
  uint8_t rValue = 99;
  uint8_t layoutCode = 1;  // 4 justified, 1 plain
  uint8_t direction = 0;   // 0 left to right, 1 right to left
};
constexpr int kLineFormatDataLen = 27;
void PutLineFormatData(uint8_t out[kLineFormatDataLen], const LineFormatValues& v);
// 2B D4 1D 05 + the 27 bytes: 31 bytes.
int BuildInlineLineFormat(uint8_t* out, const LineFormatValues& v);

// ---- Character tables ----
// Indexed by the byte itself.
extern const uint8_t EbcdicToPcEnglish[256];     // EBCDIC to document byte, Latin run
extern const uint8_t EbcdicToPcHebrew[256];      // EBCDIC to document byte, Hebrew run
extern const uint8_t EbcdicDirectionClass[256];  // 0 neutral, 1 Latin, 2 Hebrew
extern const uint8_t PcToEbcdic[256];            // document byte to EBCDIC; 0xFF: none
extern const uint8_t PcDirectionClass[256];      // 0 for 0x00, 1 for 0x01..0x7F, 2 above
// Character width in twips written into D1 05, by characters per inch 0..16.
constexpr int kPitchWidthEntries = 17;
extern const uint16_t PitchWidthTable[kPitchWidthEntries];

constexpr int kDirNeutral = 0;
constexpr int kDirLatin = 1;   // left to right
constexpr int kDirHebrew = 2;  // right to left

// ---- Small helpers ----
// The high (which = 1) or low (which = 0) four bits of a byte.
inline uint8_t Nibble(int which, uint8_t v) { return which ? (v >> 4) : (v & 0x0F); }
// '0'..'9', 'A'..'F' for 0..15; 0 for a value above 15.
char HexDigitOf(unsigned v);

}  // namespace dca
