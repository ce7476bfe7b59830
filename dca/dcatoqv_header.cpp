// dcatoqv: the five header records of the document, built from the primary
// format unit or restored from the header remarks that the writer hides at
// the start of the first body-text piece.
//
// Header remark: 2B D5 83 C1 26 + one 128-byte header record (133 bytes);
// records 1 to 5 stand in order. Record 1's name columns (0 to 15) are always
// rebuilt from the output name.
#include <algorithm>
#include <cstring>

#include "dcatoqv_state.h"

namespace dca::rd {

namespace {

constexpr int kRemarkLen = kHeaderRemarkLen;  // 133

// The byte at p + 2 is left out of the test. The caller checks it for 0x83, so a remark that
// differs just there ends in error -7 and is not taken for body text.
bool IsAmpRemarkAt(int p, int n) {
  const uint8_t* w = R.win;
  return p + 5 <= n && w[p] == 0x2B && w[p + 1] == 0xD5 && w[p + 3] == 0xC1 && w[p + 4] == 0x26;
}

// Fills state and consumes the remarks; false after an error.
bool RestoreHeaderRemarks(int n) {
  if (!IsAmpRemarkAt(0, n)) return true;  // state 0
  // The loop does not test the length for record 1, so this test covers it. Records 2 to 4 are
  // tested one by one, so fewer than four whole remarks (532 bytes) still end in -10.
  if (n < 3 * kRemarkLen) {
    ReportMessage(-10);
    return false;
  }
  int p = 0;
  for (int r = 0; r < 4; ++r) {
    if (r > 0 && (!IsAmpRemarkAt(p, n) || p + kRemarkLen > n)) {
      ReportMessage(-10);
      return false;
    }
    if (R.win[p + 2] != 0x83) {
      ReportMessage(-7);
      return false;
    }
    const uint8_t* payload = R.win + p + 5;
    if (r == 0)
      std::memcpy(R.hdr[0] + 16, payload + 16, 128 - 16);
    else
      std::memcpy(R.hdr[r], payload, 128);
    p += kRemarkLen;
  }
  R.headerState = 4;
  // Record 5 is optional, and its presence is what tells state 5 from state 4.
  if (IsAmpRemarkAt(p, n) && p + kRemarkLen <= n) {
    if (R.win[p + 2] != 0x83) {
      ReportMessage(-7);
      return false;
    }
    std::memcpy(R.hdr[4], R.win + p + 5, 128);
    p += kRemarkLen;
    R.headerState = 5;
  }
  int w = GetHexField(32, 4, R.hdr[0]);
  if (w < 10 || w > 252) {
    ReportMessage(6);
    w = 80;
  }
  R.lineWidth = w;
  R.pos = p;
  return true;
}

// The fields of an older record 1 (version 4) that the rebuild needs.
struct OlderRecord1 {
  int a, b, c, f, g, h, k, m, w, o;
  const uint8_t* keep;  // the record as restored
};

// Two-digit columns set to 1 in a built record 1. For a version-4 record, RebuildOlderHeader puts
// the restored digits back in the same columns.
constexpr int kOneColumns[] = {16, 18, 20, 22, 36, 38, 60, 62, 96, 98, 100, 102, 104, 106};

// Reads the copy that BuildHeaderRecord1 saves in state 4, so it must run after it. The keep
// pointer refers to that copy in R and does not own it.
OlderRecord1 ReadOlderRecord1() {
  const uint8_t* r = R.oldRec1;
  OlderRecord1 older;
  older.a = GetHexField(108, 2, r);
  older.b = GetHexField(66, 2, r);
  older.c = GetHexField(114, 4, r);
  older.f = GetHexField(70, 2, r);
  older.g = GetHexField(88, 2, r);
  older.h = GetHexField(90, 2, r);
  older.k = GetHexField(86, 2, r);
  older.m = GetHexField(68, 2, r);
  older.w = GetHexField(32, 4, r);
  older.o = GetHexField(78, 2, r);
  older.keep = r;
  return older;
}

void BuildHeaderRecord1() {
  uint8_t* r = R.hdr[0];
  if (R.headerState == 4) std::memcpy(R.oldRec1, r, 128);
  // Columns 124 and 125 hold the ruler types of columns 1 and 2. State 4 keeps the restored ones,
  // because BuildRulerRecord runs in state 0 only.
  std::memset(r, '0', R.headerState == 4 ? 124 : 126);
  PutHexByte(R.language, r, 24);
  PutHexWord(R.lineWidth, r, 32);
  PutHexWord(R.fmt.near + 1, r, 44);
  PutHexWord(R.fmt.far, r, 48);
  PutHexByte(3, r, 52);
  PutHexByte(0, r, 56);
  PutHexByte(0x2E, r, 58);
  PutHexByte(R.topMarginMm, r, 66);
  // The near-side page margin is the left one in English, the right one in
  // Hebrew.
  PutHexByte(Hebrew() ? R.rightMarginMm : R.leftMarginMm, r, 68);
  PutHexByte(Hebrew() ? R.leftMarginMm : R.rightMarginMm, r, 86);
  for (int c : kOneColumns) PutHexByte(1, r, c);
  PutHexByte(1, r, 72);
  int rv = R.fmt.rValue;
  if (rv == 0 || rv == 100) rv = 99;
  PutHexByte(rv, r, 78);
  int spacing = R.fmt.spacing;
  if (spacing == 0 || spacing > 6) spacing = 2;
  // The high digit becomes 2 * lpi - 1 and the low digit the spacing: 6 lines per inch with
  // spacing 2 gives 192 + 2 - 16 = 178, written B2.
  PutHexByte(R.lpi * 32 + spacing - 16, r, 90);
  PutHexByte(2, r, 94);
  PutHexByte(R.slot[0].layoutCode == 4 ? 1 : 0, r, 92);
  PutHexWord(R.pageLengthMm, r, 114);
  PutHexWord(R.pageWidthMm, r, 118);
  PutHexByte(R.cpi, r, 122);
}

int FooterDistanceMm() {
  int spacing = R.fmt.spacing == 0 ? 2 : R.fmt.spacing;
  int d = TwipsToMm((R.spacingTw * spacing) & ~1) - R.textBottomMm + R.bottomMtPosMm;
  return d < 0 || d > 100 ? 26 : d;
}

// Also writes columns 88 and 108 of record 1, so it must follow BuildHeaderRecord1, which would
// overwrite them with zeros.
void BuildHeaderRecord5() {
  uint8_t* r5 = R.hdr[4];
  uint8_t* r1 = R.hdr[0];
  std::memset(r5, '0', 128);
  std::memcpy(r5, "5135", 4);
  PutHexByte(99, r5, 40);
  PutHexByte(100, r5, 42);
  PutHexWord(R.textWidthMm, r5, 46);
  int headerDist = 0, footerDist = 0;
  if (R.slot[0].headerPresent) {
    headerDist = R.textTopMm - R.topMtPosMm;
    if (headerDist < 0 || headerDist > 100) headerDist = 26;
  }
  if (R.slot[0].footerPresent) footerDist = FooterDistanceMm();
  PutHexByte(headerDist, r5, 50);
  PutHexByte(footerDist, r5, 52);
  int bottom = std::max(0, R.pageLengthMm - R.textBottomMm - footerDist);
  PutHexByte(bottom, r1, 88);
  if (R.headerState == 0) {
    // 127 / 5 is the 25.4 mm of an inch, so 254 mm at 6 lines per inch gives 254 * 30 / 127 = 60
    // lines. In state 4 the count comes from the older record instead.
    int lines = (R.pageLengthMm - bottom - R.topMarginMm - footerDist - headerDist) * R.lpi * 5 / 127;
    PutHexByte(lines, r1, 108);
  }
}

// The fields of a version-4 record 1 turned into the current layout.
void RebuildOlderHeader() {
  uint8_t* r1 = R.hdr[0];
  uint8_t* r5 = R.hdr[4];
  const OlderRecord1 o = ReadOlderRecord1();
  for (int c : kOneColumns) std::memcpy(r1 + c, o.keep + c, 2);
  for (int c : {80, 82, 84}) std::memcpy(r1 + c, o.keep + c, 2);
  std::memcpy(r1 + 110, o.keep + 110, 4);
  PutHexByte(o.h * 32 + o.g - 16, r1, 90);
  // Spacing counts half lines, so 254 * lines / e is a height in millimetres. With 6 lines per
  // inch and spacing 2, e is 60, and 6 lines make 254 * 6 / 60 + 1 = 26 mm.
  int e = o.h * o.g * 5;
  if (e <= 0) {
    // No lines per inch or no spacing: read as 6 lines per inch, single spacing.
    ReportMessage(6);
    e = 6 * 2 * 5;
  }
  bool header = o.f == 1 || o.f == 3;
  int top = header ? 254 * o.b / e + 1 : 254 * (o.b + o.k) / e + 1;
  // A result of 1 means the division gave 0, so there is no margin to round up.
  if (top == 1) top = 0;
  PutHexByte(top, r1, 66);
  int pageLength = o.a * 127 / 10;
  PutHexWord(pageLength, r1, 114);
  PutHexByte(o.c & 0xFF, r1, 108);
  PutHexWord(o.w, r1, 32);
  PutHexWord(216, r1, 118);
  int cpi5 = R.cpi * 5;
  int nearSide = o.m * 127 / cpi5;
  // Rounds up so that converting back does not lose a column. At 10 characters per inch, 10
  // columns give 25 mm, which reads back as 9, so 26 is stored.
  if (nearSide * cpi5 / 127 < o.m) ++nearSide;
  int textWidth = R.textWidthMm;
  int farSide = 216 - nearSide - textWidth;
  if (o.o < 99) {
    textWidth = o.o * textWidth / 100;
    // The far side keeps its width and the near side takes what the text gives up. With near 26,
    // text 150 and far 40, a value of 80 gives text 120 and near 56.
    nearSide = 216 - farSide - textWidth;
    PutHexByte(o.o, r5, 40);
  } else {
    PutHexByte(99, r5, 40);
  }
  PutHexWord(textWidth, r5, 46);
  PutHexByte(nearSide, r1, 68);
  PutHexByte(farSide, r1, 86);
  int col50 = header ? (3 + o.k) * 254 / e + 1 : 0;
  PutHexByte(col50, r5, 50);
  // What is left of the page below the text. It goes to the footer distance when the older record
  // has a footer (2 or 3), otherwise to the bottom margin, and the other field becomes 0.
  int t = pageLength - top - col50 - 254 * o.c / e;
  if (o.f == 2 || o.f == 3) {
    PutHexByte(t, r5, 52);
    PutHexByte(0, r1, 88);
  } else {
    PutHexByte(0, r5, 52);
    PutHexByte(t, r1, 88);
  }
}

// Takes up to eight characters before the first dot, in upper case, as hexadecimal pairs padded
// with blanks: "ab.txt" gives 41 42 and six times 20.
void WriteDocumentName() {
  uint8_t* r = R.hdr[0];
  int i = 0;
  for (; i < 8 && i < static_cast<int>(R.outName.size()); ++i) {
    uint8_t c = static_cast<uint8_t>(R.outName[static_cast<std::size_t>(i)]);
    if (c == '.') break;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    PutHexByte(c, r, 2 * i);
  }
  for (; i < 8; ++i) PutHexByte(0x20, r, 2 * i);
}

// Ruler type of a column: columns 1 and 2 as digits in record 1, columns 3
// to 254 as nibbles of record 2.
void SetRulerColumn(int col, int type) {
  if (col == 1 || col == 2) {
    R.hdr[0][123 + col] = static_cast<uint8_t>('0' + type);
  } else if (col >= 3 && col <= 254) {
    // Two columns share a byte, the odd one in the high nibble. Columns 3 and 4 use byte 0 and
    // column 254 uses byte 125, which leaves the last two bytes for the line end.
    uint8_t& b = R.hdr[1][(col - 3) / 2];
    if (col & 1)
      b = static_cast<uint8_t>((b & 0x0F) | (type << 4));
    else
      b = static_cast<uint8_t>((b & 0xF0) | type);
  }
}

void BuildRulerRecord() {
  const FormatSlot& s0 = R.slot[0];
  int nearType = Hebrew() ? 4 : 3, farType = Hebrew() ? 3 : 4;
  int near = R.fmt.near, far = R.fmt.far;
  uint8_t* r1 = R.hdr[0];
  bool firstAt125 = false;
  if (near == 0) {
    r1[124] = static_cast<uint8_t>('0' + nearType);
    // With a near margin of 0, a tab at position 2 falls on column 2, which belongs to record 1.
    // It is placed here and the loop below then starts at the second tab.
    if (s0.tabCount > 0 && s0.tabs[0].pos == 2) {
      r1[125] = s0.tabs[0].type == 0xFC ? '6' : '5';
      firstAt125 = true;
    } else {
      r1[125] = '2';
    }
  } else if (near == 1) {
    r1[124] = '2';
    r1[125] = static_cast<uint8_t>('0' + nearType);
  } else {
    r1[124] = r1[125] = '2';
  }
  std::memset(R.hdr[1], 0x22, 126);
  if (near > 1) SetRulerColumn(near + 1, nearType);
  if (far < 2) ReportMessage(2);
  SetRulerColumn(far, farType);
  for (int i = firstAt125 ? 1 : 0; i < s0.tabCount; ++i) {
    int col = s0.tabs[i].pos + near;
    if (col > far) {
      ReportMessage(8);
      break;
    }
    // A tab on the far margin itself is passed over, so the margin's mark stays.
    if (col >= 3 && col <= far - 1) SetRulerColumn(col, s0.tabs[i].type == 0xFC ? 6 : 5);
  }
  for (int c = R.lineWidth + 1; c <= 80; ++c) SetRulerColumn(c, 9);
}

}  // namespace

void BuildQvHeader(int n) {
  for (auto& rec : R.hdr) std::memset(rec, 0, 128);
  if (!RestoreHeaderRemarks(n)) return;

  // The builders below read R.fmt, so the primary slot must be copied into it first.
  const FormatSlot& s0 = R.slot[0];
  R.fmt.near = s0.near;
  R.fmt.far = s0.far;
  R.fmt.spacing = s0.spacing == 0 ? 2 : s0.spacing;
  R.fmt.rValue = s0.rValue;
  R.fmt.direction = s0.direction;
  R.fmt.fontEng = R.fmt.fontHeb = FontNumberOf(s0.font);
  R.cs.fontEng = R.cs.fontHeb = FontNumberOf(s0.font);
  R.fmt.pitch = s0.pitch;
  R.fmt.tabCount = s0.tabCount;
  R.curSlot = R.prevSlot = R.useSlot = 0;
  R.fmt.layoutDigit = LayoutDigitOf(s0.layoutCode, false);

  if (R.headerState != 5) {
    BuildHeaderRecord1();
    BuildHeaderRecord5();
    // Must come last, as it replaces values that both builders have just written.
    if (R.headerState == 4) RebuildOlderHeader();
  }
  WriteDocumentName();
  if (R.headerState == 0) BuildRulerRecord();

  for (int r = 0; r < 5; ++r) {
    uint8_t rec[128];
    // The line end goes into a copy. R.hdr must stay filled after this, because PutLineHeader
    // consults column 65 of record 1 for page ends.
    std::memcpy(rec, R.hdr[r], 126);
    rec[126] = '\r';
    rec[127] = '\n';
    if (!WriteRecordDelayed(rec, 128, ReaderState::Held::Header)) {
      ReportMessage(-2);
      return;
    }
  }
  R.headerPending = false;
  WriteMarginTexts();
}

}  // namespace dca::rd
