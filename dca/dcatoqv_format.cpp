// dcatoqv: format units into format slots, margin-text fields into
// margin-text sets, and the activation of a format for the lines that follow.
//
// Format unit (E2 01, E2 02, E2 04) data, nested fields in this order:
//   E5 07 page parameters (length >= 19): fo 9 page width, fo 11 page length,
//         fo 13 (kept, not used), fo 15 text top, fo 17 text bottom (twips)
//   E6 01 line format (length >= 30): the 27 line-format bytes from fo 5
//   E6 02 tab stop list (length >= 5): fo 6 unit flag, entries from fo 7
//   then E5 08, E4 02/03, E6 03/04, E9 03/04/05 (passed over) or others
//   (warning 1, passed over).
#include <algorithm>
#include <cstring>

#include "dcatoqv_state.h"

namespace dca::rd {

namespace {

int SWord(const uint8_t* p, int off) { return static_cast<int16_t>(BigEndianWordAt(p, static_cast<std::size_t>(off))); }
int UWord(const uint8_t* p, int off) { return BigEndianWordAt(p, static_cast<std::size_t>(off)); }

// A nested field inside a format unit's data.
struct Nested {
  int off = 0;  // offset in the buffer
  int len = 0;
  int code = 0;
  bool present = false;
};

Nested NestedAt(int off, int dataEnd) {
  Nested n;
  n.off = off;
  if (off + kIntroducerLen > dataEnd) return n;
  n.present = true;
  n.len = UWord(R.fb, off);
  n.code = FieldCodeOf(R.fb[off + 2], R.fb[off + 3]);
  return n;
}

void ReadPageParameters(const uint8_t* f) {
  R.pageWidthTw = UWord(f, 9);
  R.pageLengthTw = UWord(f, 11);
  R.textTopTwRaw = UWord(f, 13);
  R.pageWidthMm = TwipsToMm(R.pageWidthTw);
  R.pageLengthMm = TwipsToMm(R.pageLengthTw);
  R.textTopMm = TwipsToMm(UWord(f, 15));
  R.textBottomMm = TwipsToMm(UWord(f, 17));
}

}  // namespace

uint8_t LayoutDigitOf(uint8_t layoutCode, bool marginRule) {
  switch (layoutCode) {
    case 1:
      return marginRule && R.justifiedMain ? '2' : '0';
    case 2:
      return '4';
    case 3:
      return '6';
    default:
      return '0';
  }
}

// data: the line-format bytes from data byte 0 (at least 27 readable bytes);
// n: the data length less 2.
void ReadLineFormat(const uint8_t* data, int n, int s) {
  FormatSlot& sl = R.slot[s];
  if (n < 23 || n > 28) ReportMessage(7);
  sl.font = UWord(data, 2);
  sl.pitch = SWord(data, 4);
  int pitch = sl.pitch;
  if (pitch <= 12 || pitch > 719) {
    ReportMessage(6);
    pitch = 144;
  }
  int far = SWord(data, 13) / pitch;
  if (far < 5 || far > 253) {
    ReportMessage(6);
    far = 5;
  }
  int near = SWord(data, 11) / pitch;
  if (near < 0 || near >= far) {
    ReportMessage(2);
    near = 1;
  }
  const bool rtl = n >= 25 && data[26] == 1;
  int width;
  if (s == 0) {
    R.pageWidthCols = R.pageWidthTw / pitch;
    if (R.pageWidthCols < 10 || R.pageWidthCols > 254) {
      ReportMessage(6);
      R.pageWidthCols = 80;
    }
    if (far > R.pageWidthCols) {
      ReportMessage(2);
      far = R.pageWidthCols;
    }
    // A near margin beyond the page's far edge: a line could hold nothing.
    if (near >= far) {
      ReportMessage(2);
      near = 1;
    }
    R.lineWidth = far - near;
    if (R.lineWidth & 1) ++R.lineWidth;
    R.primaryNear = near;
    R.primaryFar = far;
    R.spacingTw = SWord(data, 15);
    if (R.spacingTw < 180 || R.spacingTw > 1440) R.spacingTw = 240;
    R.lpi = 1440 / R.spacingTw == 8 ? 8 : 6;
    int oneLine = TwipsToMm(R.spacingTw);
    if (R.textTopMm < oneLine) {
      ReportMessage(6);
      R.textTopMm = oneLine;
    }
    R.topMarginMm = R.textTopMm - oneLine;
    R.rightMarginMm = CharsToMm(R.pageWidthCols - far, pitch);
    R.leftMarginMm = CharsToMm(near, pitch);
    R.textWidthMm = CharsToMm(R.lineWidth, pitch);
    R.cpi = 1440 / pitch;
    width = R.lineWidth;
  } else {
    if (far > R.pageWidthCols) {
      ReportMessage(2);
      far = R.pageWidthCols;
    }
    width = far - near + 1;
    if (width > R.lineWidth + 1) {
      // Wider than the main format: cut to the line width on the far side
      // (the left end of a right-to-left format).
      ReportMessage(6);
      width = R.lineWidth;
      if (rtl)
        near = far - width + 1;
      else
        far = near + width - 1;
    }
  }
  int l;
  if (rtl) {
    sl.direction = kDirHebrew;
    l = R.primaryFar - far;
  } else {
    sl.direction = kDirLatin;
    l = near - R.primaryNear;
  }
  if (l < 0) {
    ReportMessage(2);
    l = 0;
  }
  sl.near = l;
  sl.far = l + width;
  int spacing = data[17];
  if (spacing == 0) spacing = 2;
  if (spacing > 6) spacing = 6;
  sl.spacing = spacing;
  sl.rValue = data[22];
  sl.layoutCode = data[23];
  R.justifiedMain = s == 0 && sl.layoutCode == 4;
}

// d: the unit flag, entries after it; n: the bytes from d on.
void ReadTabStops(const uint8_t* d, int n, int s) {
  FormatSlot& sl = R.slot[s];
  int entries = n > 1 ? (n - 1) / 3 : 0;
  entries = std::min(entries, kMaxTabs);
  bool twips = d[0] != 0;
  int pitch = sl.pitch;
  if (twips && pitch <= 0) {
    ReportMessage(13);
    pitch = 144;
  }
  for (int i = 0; i < entries; ++i) {
    const uint8_t* e = d + 1 + 3 * i;
    sl.tabs[i].type = e[0] == 4 ? 0xFC : 0xFD;
    int p = SWord(e, 1);
    sl.tabs[i].pos = twips ? p / pitch : p;
  }
  sl.tabCount = entries;
  R.fmt.tabCount = entries;
}

int ReadFormatUnit(int s) {
  if (R.fieldLen < 59) ReportMessage(7);
  if (ReadFieldData() < 0) return -1;
  R.prevSlot = R.curSlot;
  R.curSlot = R.useSlot = s;
  const int dataEnd = kIntroducerLen + R.dataLen;

  Nested page = NestedAt(kIntroducerLen, dataEnd);
  if (!page.present || page.code != fld::kPageParams) return ReportMessage(-4);
  if (page.len < 19) ReportMessage(7);
  if (s == 0) ReadPageParameters(R.fb + page.off);

  Nested line = NestedAt(page.off + page.len, dataEnd);
  if (!line.present || line.code != fld::kLineFormat) return ReportMessage(-4);
  if (line.len < 30) ReportMessage(7);
  {
    // The 27 line-format bytes, zero past the end of the unit's data.
    uint8_t lf[kLineFormatDataLen + 2] = {};
    int have = std::clamp(dataEnd - (line.off + kIntroducerLen), 0, kLineFormatDataLen);
    std::memcpy(lf, R.fb + line.off + kIntroducerLen, static_cast<std::size_t>(have));
    ReadLineFormat(lf, line.len - kIntroducerLen - 2, s);
  }

  Nested tabs = NestedAt(line.off + line.len, dataEnd);
  if (!tabs.present || tabs.code != fld::kTabStops) return ReportMessage(-4);
  if (tabs.len < 5) ReportMessage(7);
  {
    int from = tabs.off + 6;  // the unit flag
    int n = tabs.len - 6;
    int have = dataEnd - from;
    if (n > have) {
      ReportMessage(7);
      n = have;
    }
    if (n > 0)
      ReadTabStops(R.fb + from, n, s);
    else
      R.slot[s].tabCount = R.fmt.tabCount = 0;
  }

  int off = tabs.off + std::max(tabs.len, 0);
  while (off < dataEnd) {
    Nested f = NestedAt(off, dataEnd);
    if (!f.present || f.len < kIntroducerLen || off + f.len > dataEnd) {
      ReportMessage(7);
      break;
    }
    switch (f.code) {
      case fld::kE402:
      case fld::kE403:
      case fld::kE603:
      case fld::kE604:
      case fld::kE903:
      case fld::kE904:
      case fld::kE905:
      case fld::kPageNumbering:
        break;
      default:
        ReportMessage(1);
        break;
    }
    off += f.len;
  }
  return ReadMarginTexts(s);
}

// ---- Margin texts ----

namespace {

struct SavedFormat {
  CurrentFormat fmt;
  CharState cs;
  LineState ln;
  int useSlot, tabCounter;
  bool forced;
};

// One group: the E5 field in the buffer, then its E8 fields. Returns the
// code of the field that ends it.
int ReadMarginGroup(int s, bool top) {
  if (ReadFieldData() < 0) return -1;
  if (s == 0) {
    int oneLine = TwipsToMm(R.spacingTw);
    int mm = TwipsToMm(UWord(R.fb, kIntroducerLen + 1));
    if (top) {
      R.topMtPosMm = mm;
      if (R.topMtPosMm < oneLine) {
        R.topMtPosMm = oneLine;
        ReportMessage(18);
      }
      R.topMarginMm = R.topMtPosMm - oneLine;
    } else {
      R.bottomMtPosMm = mm;
      if (R.bottomMtPosMm < oneLine + R.textBottomMm || R.bottomMtPosMm > R.pageLengthMm) {
        R.bottomMtPosMm = oneLine + R.textBottomMm;
        ReportMessage(18);
      }
    }
  }

  // The margin texts are built in the format being read.
  SavedFormat saved;
  saved.fmt = R.fmt;
  saved.cs = R.cs;
  saved.ln = R.ln;
  saved.useSlot = R.useSlot;
  saved.tabCounter = R.tabCounter;
  saved.forced = R.forced;
  const FormatSlot& sl = R.slot[s];
  R.fmt.layoutDigit = LayoutDigitOf(sl.layoutCode, true);
  R.fmt.near = sl.near;
  R.fmt.far = sl.far;
  R.fmt.direction = sl.direction;
  R.fmt.tabCount = sl.tabCount;
  R.useSlot = s;
  R.tabCounter = 0;

  MarginSet& set = R.mt[s];
  int code;
  for (;;) {
    code = ReadFieldIntroducer();
    bool header;
    int targets[2];
    int nt = 1;
    switch (code) {
      case fld::kHeaderAll:
        header = true;
        targets[0] = kHeaderEven;
        targets[1] = kHeaderOdd;
        nt = 2;
        break;
      case fld::kHeaderOdd:
        header = true;
        targets[0] = kHeaderOdd;
        break;
      case fld::kHeaderEven:
        header = true;
        targets[0] = kHeaderEven;
        break;
      case fld::kFooterAll:
        header = false;
        targets[0] = kFooterEven;
        targets[1] = kFooterOdd;
        nt = 2;
        break;
      case fld::kFooterOdd:
        header = false;
        targets[0] = kFooterOdd;
        break;
      case fld::kFooterEven:
        header = false;
        targets[0] = kFooterEven;
        break;
      default:
        header = false;
        nt = 0;
        break;
    }
    if (nt == 0) break;
    if (ReadFieldData() < 0) {
      code = -1;
      break;
    }
    // Each text starts from the format's own character state.
    CharState start;
    start.fontEng = start.fontHeb = FontNumberOf(sl.font);
    for (int t = 0; t < nt; ++t) {
      R.cs = start;
      bool even = targets[t] == kHeaderEven || targets[t] == kFooterEven;
      set.len[targets[t]] = BuildMarginTextLine(R.fb + kIntroducerLen, R.dataLen, set.text[targets[t]],
                                                header ? 'H' : 'F', even ? 'L' : 'R');
    }
    if (header)
      R.slot[s].headerPresent = true;
    else
      R.slot[s].footerPresent = true;
  }

  R.fmt = saved.fmt;
  R.cs = saved.cs;
  R.ln = saved.ln;
  R.useSlot = saved.useSlot;
  R.tabCounter = saved.tabCounter;
  R.forced = saved.forced;
  return code;
}

}  // namespace

int ReadMarginTexts(int s) {
  int code = ReadFieldIntroducer();
  if (code != fld::kTopMtPos && code != fld::kBottomMtPos) return code;
  for (int k = 0; k < 4; ++k) R.mt[s].len[k] = 0;
  for (MarginSet& m : R.mt)
    for (bool& w : m.written) w = false;
  int first = code;
  code = ReadMarginGroup(s, first == fld::kTopMtPos);
  int other = first == fld::kTopMtPos ? fld::kBottomMtPos : fld::kTopMtPos;
  if (code == other) code = ReadMarginGroup(s, other == fld::kTopMtPos);
  return code;
}

// ---- Activating a format ----

void ActivateFormat(int s) {
  FormatSlot& sl = R.slot[s];
  R.useSlot = s;
  R.fmt.direction = sl.direction;
  R.tabCounter = 0;
  int curFont = sl.direction == kDirLatin ? R.cs.fontEng : R.cs.fontHeb;
  if (FontNumberOf(sl.font) != curFont) R.pendingFont = FontNumberOf(sl.font);
  R.fmt.near = sl.near;
  R.fmt.far = sl.far;
  R.ln.nextCol = sl.near + 1;

  // Ruler line: "3001", the far margin, then one byte per column from 1 to
  // far - 1: the tab stops, the two margin markers, 0 elsewhere.
  uint8_t rec[kMaxRecord + 8] = {};
  int cols = std::clamp(sl.far - 1, 0, kMaxRecord - 8);
  rec[0] = '3';
  rec[1] = '0';
  rec[2] = '0';
  rec[3] = '1';
  PutHexByte(sl.far, rec, 4);
  int draw = sl.tabCount;
  bool writeRuler = true;
  if (sl.tabCount >= 3) {
    const TabStop* t = sl.tabs + sl.tabCount - 3;
    if (t[1].pos == t[0].pos + 1 && t[2].pos == t[1].pos + 1) {
      --sl.tabCount;
      draw = sl.tabCount - 1;
      writeRuler = false;
    }
  }
  for (int i = 0; i < draw; ++i) {
    int col = sl.near + sl.tabs[i].pos;
    if (sl.tabs[i].pos < 2 || col > sl.far) break;
    if (col >= 1 && col <= cols) rec[5 + col] = sl.tabs[i].type;
  }
  int nearCol = sl.near + 1, farCol = sl.far - 1;
  if (nearCol >= 1 && nearCol <= cols) rec[5 + nearCol] = Hebrew() ? ']' : '[';
  if (farCol >= 1 && farCol <= cols) rec[5 + farCol] = Hebrew() ? '[' : ']';
  if (writeRuler) {
    int len = 6 + cols;
    rec[len++] = '\r';
    rec[len++] = '\n';
    WriteQvRecord(rec, len, ReaderState::Held::Other);
  }

  int spacing = sl.spacing == 0 ? 2 : sl.spacing;
  if (spacing != R.fmt.spacing) {
    R.fmt.spacing = spacing;
    PutCommandRecord(static_cast<uint8_t>('0' + std::clamp(spacing, 0, 9)));
  }
  if (sl.rValue != R.fmt.rValue) {
    bool silent = (sl.rValue == 99 && R.fmt.rValue == 100) || (sl.rValue == 100 && R.fmt.rValue == 99);
    R.fmt.rValue = sl.rValue;
    if (!silent) PutCommandRecord('R');
  }
  R.fmt.layoutDigit = LayoutDigitOf(sl.layoutCode, true);
  R.fmt.tabCount = sl.tabCount;
}

}  // namespace dca::rd
