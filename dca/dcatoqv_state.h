// dcatoqv's state for one conversion and the routines its parts share.
//
// The structure side (driver, document prefix, format units, margin-text
// fields, the header records) and the body side (body text to line records,
// the record writer) work on the one state below; InitConversion resets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dca/messages.h"
#include "dca/profile.h"
#include "platform/files.h"

namespace dca::rd {

// ---- Sizes ----
constexpr int kWindow = 1024;                             // body-text window, field data read whole
constexpr int kFieldBuf = kIntroducerLen + kWindow + 64;  // introducer, data, zeroed slack
constexpr int kMaxRecord = 262;                           // a record as written, CR LF included
constexpr int kLineCap = 1000;                            // the line under construction, markers included
constexpr int kMaxTabs = 48;
constexpr int kSlots = 4;        // 0 primary, 1 alternate, 2 format change, 3 in-line
constexpr int kMtSets = 3;       // margin-text sets of slots 0 to 2
constexpr int kMtTextCap = 256;  // one stored margin text
constexpr int kHeldCap = 600;    // the held record (a margin-text block is one record)

// Line-end causes.
namespace cause {
constexpr int kNone = 0;
constexpr int kLineEnd = 2;
constexpr int kParEnd = 3;
constexpr int kCarriageReturn = 5;
constexpr int kTextUnitEnd = 6;  // PE
constexpr int kPageEnd = 7;
constexpr int kMarginAtf = 8;  // an ATF inside a margin text
constexpr int kWait = -1;      // the text read ends inside the line
}  // namespace cause

struct TabStop {
  int pos = 0;       // columns, counted like the margins
  uint8_t type = 0;  // 0xFC or 0xFD
};

struct FormatSlot {
  int near = 0, far = 0;
  uint8_t layoutCode = 0;
  uint8_t direction = kDirLatin;
  int font = 0;
  int pitch = 0;
  int spacing = 2;
  int rValue = 0;
  bool headerPresent = false, footerPresent = false;
  TabStop tabs[kMaxTabs];
  int tabCount = 0;
};

// Margin texts of one slot: header even, header odd, footer even, footer odd.
enum MtIndex { kHeaderEven = 0, kHeaderOdd = 1, kFooterEven = 2, kFooterOdd = 3 };
struct MarginSet {
  uint8_t text[4][kMtTextCap];
  int len[4] = {0, 0, 0, 0};
  bool written[4] = {false, false, false, false};
};

// The current format: what the lines being made take.
struct CurrentFormat {
  int near = 0, far = 0;
  uint8_t layoutDigit = '0';
  int spacing = 2;
  int rValue = 0;
  uint8_t direction = kDirLatin;
  int fontEng = 0, fontHeb = 0;
  int pitch = 144;
  int tabCount = 0;
};

// Attributes and fonts of the text being read.
struct CharState {
  uint8_t attr = 0;
  bool emphasis = false, wordUnderline = false, underline = false;
  bool superscript = false, subscript = false, fontChanged = false, attrChanged = false;
  int fontEng = 0, fontHeb = 0;
  int lastFont = 0;  // the last font number met in a font control
};

// The line under construction.
struct LineState {
  uint8_t rec[kLineCap + 8];
  uint8_t attr[kLineCap + 8];
  int len = 6;
  int nextCol = 1;
  int cause = 0;
  int lineDir = kDirLatin, curDir = kDirLatin;
  bool revOpen = false, revMet = false;
  int revMarkers = 0;
  int tabIndex = 0;
  int indentLen = 6;  // length after the indentation fill: more is text
  uint8_t layoutDigit = '0';
  bool margin = false;        // a margin-text line (tag at columns 7 to 10)
  bool alignPending = false;  // margin text: its alignment not yet given
  bool contentsMark = false;  // the paragraph mark carries the contents mark
  uint8_t alignLetter = 0;
};

struct ReaderState {
  plat::File* in = nullptr;
  plat::File* out = nullptr;
  std::string outName;  // the name as cut for the name field
  int language = 1;     // 1 English, 2 Hebrew: by the output name

  // Field buffer: introducers and whole fields from its start; the body-text
  // window in it.
  uint8_t fb[kFieldBuf];
  int fieldCode = 0;
  int fieldLen = 0;
  int dataLen = 0;  // data bytes of the last field read whole

  FormatSlot slot[kSlots];
  MarginSet mt[kMtSets];
  CurrentFormat fmt;
  int curSlot = 0, prevSlot = 0, useSlot = 0;
  int pendingFont = -1;  // font of a format change, applied at the next line

  // Document-wide values (from the primary format unit).
  int pageWidthTw = 0, pageLengthTw = 0, pageWidthMm = 0, pageLengthMm = 0;
  int textTopTwRaw = 0;  // E5 07 fo 13, kept, not used
  int textTopMm = 0, textBottomMm = 0;
  int spacingTw = 240, lpi = 6;
  int lineWidth = 80, pageWidthCols = 80;
  int primaryNear = 0, primaryFar = 80;
  int leftMarginMm = 0, rightMarginMm = 0, topMarginMm = 0, textWidthMm = 0;
  int cpi = 10;
  int topMtPosMm = 0, bottomMtPosMm = 0;
  bool justifiedMain = false;

  // Header.
  uint8_t hdr[5][128];
  uint8_t oldRec1[128];  // a version-4 record 1 as restored
  int headerState = 0;   // 0 built, 4 records 1-4 restored, 5 records 1-5 restored
  bool headerPending = true;
  bool mtPending = true;
  bool endOfTextUnit = false;

  // Body text: the window holds the text read so far of the current line
  // and what follows it (a field's introducer never overwrites it).
  uint8_t win[kWindow + 64];
  uint8_t lastByte = 0;          // the last byte of the body text read
  const uint8_t* src = nullptr;  // the text being read: the window or a field's data
  int pos = 0;
  int carry = 0;
  bool forced = false;  // no more text can come: what is there is all there is
  int actDone = 0;      // controls of the carried line before this offset have acted
  int lineStart = 0;
  LineState ln;
  CharState cs;
  int tabCounter = 0;
  bool blockOpen = false, inlineActive = false;
  int linesOnPage = 0;
  bool pageEndPending = false, type5Pending = false, lastRecord = false;

  // The held record.
  uint8_t held[kHeldCap];
  int heldLen = 0;
  enum class Held { None, Header, Line, Other } heldKind = Held::None;
};

extern ReaderState R;

// ---- Helpers of both sides ----
inline bool Hebrew() { return R.language == 2; }
uint8_t ParMark();
uint8_t TabFillByte();
// Two upper-case hexadecimal digits of the low byte at rec[col].
void PutHexByte(int value, uint8_t* rec, int col);
// Four digits, low byte first.
void PutHexWord(int value, uint8_t* rec, int col);
// 1 digit, 2 digits (a byte) or 4 digits (low byte first).
int GetHexField(int col, int digits, const uint8_t* rec);
int HexPairValue(uint8_t high, uint8_t low);
// mm = floor(floor(twips / 50) * 127 / 144) + 1.
int TwipsToMm(int twips);
// The millimetres of k characters at the primary pitch.
int CharsToMm(int k, int pitch);

// ---- Structure side ----
int LookupFieldCode(uint8_t cls, uint8_t type);
int ReadFieldIntroducer();
// Reads the data of the field in the buffer (length - 5 bytes) into the
// buffer after the introducer; more than the window holds is read and passed
// over with warning 7. Returns the data bytes kept, or -1 after error -1.
int ReadFieldData();
int ReadFormatUnit(int s);
void ReadLineFormat(const uint8_t* data, int n, int s);
void ReadTabStops(const uint8_t* d, int n, int s);
int ReadMarginTexts(int s);
int ChangeFormat(int code);
void ActivateFormat(int s);
void SelectSlot(int s, bool evenWhenCurrent);
uint8_t LayoutDigitOf(uint8_t layoutCode, bool marginRule);

// ---- Header ----
void BuildQvHeader(int n);

// ---- Body side ----
void ReadBodyText(long n);
int BuildQvLine(int end);
void HandleLineEnd(int end);
void FlushWaitingLine();
void ProcessRemainder();
void WriteDocumentEnd();
void ApplyFont(int number);
// A font code as DCA gives it (+10 for a Hebrew font) to the font number.
inline int FontNumberOf(int code) {
  code &= 0xFF;
  return code > 9 ? code - 10 : code;
}
uint8_t TranslateEbcdicChar(uint8_t b);

// ---- Records ----
void EmitQvLine(uint8_t type);
void PutCommandRecord(uint8_t letter);
bool WriteQvRecord(const uint8_t* rec, int len, ReaderState::Held kind);
bool WriteRecordDelayed(const uint8_t* rec, int len, ReaderState::Held kind);
// After a conversion that stopped on an error: the held record goes out as
// it stands, so that everything converted stays in the document.
void FlushHeldRecord();
void WriteMarginTexts();
// Builds the margin-text lines of one field's data into a stored text.
int BuildMarginTextLine(const uint8_t* data, int n, uint8_t* out, uint8_t position, uint8_t pages);
void ClearLine();
// The six characters of a line header.
void PutLineHeader(uint8_t* rec, uint8_t type, bool textLine, bool parEnd, uint8_t layoutDigit);

}  // namespace dca::rd
