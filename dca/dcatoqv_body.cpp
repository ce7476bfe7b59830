// dcatoqv: body text (E8 07) and margin text (E8 01 to E8 06) to document
// lines.
//
// Body-text bytes: graphic characters (0x40 and up, and 0x00, except 0x41,
// 0xCA, 0xE1, 0xFF) are translated through the EBCDIC tables; 0x2B opens a
// control "2B class count type parameters" of count + 2 bytes; every other
// byte is a one-byte control. A line may run on from one piece of text into
// the next: the unfinished part is carried to the start of the window and
// the line is built again when more text has come.
#include <algorithm>
#include <cstring>

#include "dcatoqv_state.h"
#include "docformat/format.h"

namespace dca::rd {

namespace {

LineState& L() { return R.ln; }

int SWord(const uint8_t* p, int off) { return static_cast<int16_t>(BigEndianWordAt(p, static_cast<std::size_t>(off))); }

bool HasText() { return R.ln.len > R.ln.indentLen; }

uint8_t PageSign() { return Hebrew() ? 0xA3 : '#'; }

void PutChar(uint8_t c, uint8_t attr) {
  LineState& l = L();
  if (l.len >= kLineCap) return;
  l.rec[l.len] = c;
  l.attr[l.len] = attr;
  ++l.len;
  ++l.nextCol;
}

void PutMarker(uint8_t kind) {
  LineState& l = L();
  if (l.len + 2 > kLineCap) return;
  l.rec[l.len] = 0xFF;
  l.rec[l.len + 1] = kind;
  l.attr[l.len] = l.attr[l.len + 1] = 0;
  l.len += 2;
  ++l.revMarkers;
}

bool EndsWithMarker() {
  const LineState& l = L();
  return l.len >= l.indentLen + 2 && l.rec[l.len - 2] == 0xFF && (l.rec[l.len - 1] == 'B' || l.rec[l.len - 1] == 'E');
}

int Opposite(int dir) { return dir == kDirLatin ? kDirHebrew : kDirLatin; }

void CloseReverseRun() {
  LineState& l = L();
  if (!l.revOpen) return;
  PutMarker('E');
  l.revOpen = false;
  l.lineDir = l.curDir = R.fmt.direction;
}

void OpenReverseRun() {
  LineState& l = L();
  if (l.revOpen) PutMarker('E');
  l.revOpen = true;
  l.revMet = true;
  l.lineDir = l.curDir = Opposite(R.fmt.direction);
  PutMarker('B');
}

// The characters between a begin and an end marker are put in reverse order
// (with their attributes) and the markers dropped.
void ReverseMarkedRuns() {
  LineState& l = L();
  uint8_t t[kLineCap + 8], a[kLineCap + 8];
  int start = l.margin ? 10 : 6;
  int o = start;
  bool in = false;
  int runStart = 0;
  for (int i = start; i < l.len;) {
    if (l.rec[i] == 0xFF && i + 1 < l.len && (l.rec[i + 1] == 'B' || l.rec[i + 1] == 'E')) {
      if (l.rec[i + 1] == 'B') {
        if (in) {
          ReportMessage(14);
        } else {
          in = true;
          runStart = o;
        }
      } else if (in) {
        std::reverse(t + runStart, t + o);
        std::reverse(a + runStart, a + o);
        in = false;
      }
      i += 2;
      continue;
    }
    t[o] = l.rec[i];
    a[o] = l.attr[i];
    ++o;
    ++i;
  }
  if (in) {
    ReportMessage(14);
    o = runStart;
  }
  std::memcpy(l.rec + start, t + start, static_cast<std::size_t>(o - start));
  std::memcpy(l.attr + start, a + start, static_cast<std::size_t>(o - start));
  std::memset(l.attr + o, 0, static_cast<std::size_t>(std::max(0, l.len - o)));
  l.len = o;
  l.revMarkers = 0;
  l.revMet = false;
}

// ---- Attributes and fonts ----

void SetAttrBit(uint8_t bit, bool on) {
  if (on)
    R.cs.attr |= bit;
  else
    R.cs.attr = static_cast<uint8_t>(R.cs.attr & ~bit);
  R.cs.attrChanged = true;
}

// A script step towards one side: it ends the other side's script when that
// is on, warns when this side's is on already, else turns this side's on.
void ScriptStep(bool& mine, uint8_t mineBit, bool& other, uint8_t otherBit) {
  if (other) {
    other = false;
    SetAttrBit(otherBit, false);
  } else if (mine) {
    ReportMessage(12);
  } else {
    mine = true;
    SetAttrBit(mineBit, true);
  }
}

void SuperscriptStep() { ScriptStep(R.cs.superscript, 0x08, R.cs.subscript, 0x04); }

void SubscriptStep() { ScriptStep(R.cs.subscript, 0x04, R.cs.superscript, 0x08); }

void WordUnderline() {
  CharState& c = R.cs;
  if (!c.wordUnderline) {
    c.wordUnderline = true;
    c.attrChanged = true;
  } else {
    c.wordUnderline = false;
    c.underline = false;
    SetAttrBit(0x01, false);
  }
}

}  // namespace

void ApplyFont(int number) {
  CharState& c = R.cs;
  int& cur = L().lineDir == kDirLatin ? c.fontEng : c.fontHeb;
  if (number != cur) c.fontChanged = true;
  cur = number;
  int nibble = number == 1 ? 0 : (number & 0x0F);
  c.attr = static_cast<uint8_t>((c.attr & 0x0F) | (nibble << 4));
  c.lastFont = number;
}

uint8_t TranslateEbcdicChar(uint8_t b) {
  LineState& l = L();
  if (R.headerState == 0) {
    int cls = EbcdicDirectionClass[b];
    if (cls != kDirNeutral) l.curDir = cls;
  }
  return l.curDir == kDirLatin ? EbcdicToPcEnglish[b] : EbcdicToPcHebrew[b];
}

namespace {

// ---- Text fields (after a tab or an ATF) ----

bool EndsTextFieldByte(uint8_t b) {
  switch (b) {
    case 0x05:
    case 0x06:
    case 0x0C:
    case 0x0D:
    case 0x15:
    case 0x25:
    case 0x33:
    case 0x39:
    case 0x3A:
      return true;
    default:
      return false;
  }
}

bool EndsTextFieldControl(int code) {
  switch (code) {
    case ctl::kATF:
    case ctl::kJustify:
    case ctl::kD96A:
    case ctl::kInlineBegin:
    case ctl::kInlineEnd:
    case ctl::kD89A:
    case ctl::kD89E:
    case ctl::kD893:
    case ctl::kD96C:
    case ctl::kReturnFormat:
    case ctl::kBlankLines:
      return true;
    default:
      return false;
  }
}

// Characters of the text field from `from` on; -1 when it runs past the text
// read (unless no more text can come).
int TextFieldCount(int from, int end) {
  const uint8_t* s = R.src;
  int n = 0;
  int i = from;
  while (i < end) {
    uint8_t b = s[i];
    if (EndsTextFieldByte(b)) return n;
    if (b == kControlIntro) {
      if (end - i < 4) break;
      int clen = s[i + 2] + 2;
      if (EndsTextFieldControl(ControlCodeOf(s[i + 1], s[i + 3]))) return n;
      if (end - i < clen) break;
      i += clen;
      continue;
    }
    if (b >= 0x40) ++n;
    ++i;
  }
  return R.forced ? n : -1;
}

// HT and IT: fill with the tab-fill byte to the next tab stop. 0 or -1.
int FillTab(int end) {
  LineState& l = L();
  const CurrentFormat& f = R.fmt;
  if (l.nextCol > f.far) return 0;
  const FormatSlot& us = R.slot[R.useSlot];
  int count = std::min(f.tabCount, kMaxTabs);
  if (l.tabIndex >= count) {
    ReportMessage(5);
    return 0;
  }
  int i = l.tabIndex;
  int col = 0;
  uint8_t type = 0xFC;
  bool found = false;
  for (; i < count; ++i) {
    int c = us.tabs[i].pos + f.near;
    if (c <= f.near) {
      ReportMessage(5);
      return 0;
    }
    if (c > f.far) break;
    if (c >= l.nextCol) {
      col = c;
      type = us.tabs[i].type;
      found = true;
      break;
    }
  }
  if (!found) {
    ReportMessage(5);
    col = f.far;
    type = 0xFC;
  }
  uint8_t fill = TabFillByte();
  if (type == 0xFD) {
    while (l.nextCol < col && l.len < kLineCap) PutChar(fill, 0);
  } else {
    int n = TextFieldCount(R.pos + 1, end);
    if (n < 0) return -1;
    int start = col - n + 1;
    if (start >= l.nextCol) {
      while (l.nextCol < start && l.len < kLineCap) PutChar(fill, 0);
    } else {
      int over = l.nextCol - start;
      while (over > 0 && l.len > l.indentLen && l.rec[l.len - 1] == fill) {
        --l.len;
        l.attr[l.len] = 0;
        --l.nextCol;
        --over;
      }
      if (over > 0) ReportMessage(15);
    }
  }
  if (found) l.tabIndex = i + 1;
  return 0;
}

// ATF: blanks so that the following text field stands at the target
// column. p: the control's first byte, clen its length. Returns the bytes to
// pass over (the control and the blanks after it), or -1.
int AlignTextField(int p, int clen, int end) {
  LineState& l = L();
  const uint8_t* s = R.src;
  int position = clen == 7 ? SWord(s, p + 5) : 0;
  int target = clen == 7 && position > 0 ? R.fmt.near + position - 1 : l.nextCol;
  if (clen != 5 && clen != 7) ReportMessage(7);
  if (target < l.nextCol || target > R.lineWidth) ReportMessage(16);
  int q = p + clen;
  while (q < end && s[q] == bc::kBlank) ++q;
  int n = TextFieldCount(q, end);
  if (n < 0) return -1;
  int kind = clen >= 5 ? s[p + 4] : 0;
  int lw = R.lineWidth;
  int blanks = 0;
  if (kind == 0) {
    blanks = target + n - 1 > lw ? lw - n - l.nextCol : target - l.nextCol;
  } else if (kind == 4) {
    blanks = target == l.nextCol ? 0 : target - l.nextCol - n;
  } else if (kind <= 5) {
    int m = (n & 1) ? n / 2 : n / 2 - 1;
    blanks = target + m > lw ? lw - l.nextCol - n : target - l.nextCol - n / 2 - 1;
  } else {
    ReportMessage(6);
    return q - p;
  }
  if (blanks < 0) {
    ReportMessage(16);
    blanks = 0;
  }
  for (int i = 0; i < blanks && l.len < kLineCap; ++i) PutChar(0x20, 0);
  return q - p;
}

// ---- Controls that write records of their own ----

// D4 02 D4 05 D2 01 D4 06 read as one in-line format change into slot 3.
// Returns the bytes of the whole sequence, -1 when it is not all in the
// text read, or -4 after error -4.
int ReadInlineFormat(int p, int end) {
  const uint8_t* s = R.src;
  if (s[p + 2] != 2) ReportMessage(7);
  int q = p + s[p + 2] + 2;
  struct Part {
    uint8_t cls, type;
    int at = 0, count = 0;
  } parts[3] = {{0xD4, 0x05}, {0xD2, 0x01}, {0xD4, 0x06}};
  for (Part& part : parts) {
    if (end - q < 4 || end - q < s[q + 2] + 2) {
      if (!R.forced) return -1;
      ReportMessage(-4);
      return -4;
    }
    if (s[q] != kControlIntro || s[q + 1] != part.cls || s[q + 3] != part.type) {
      ReportMessage(-4);
      return -4;
    }
    part.at = q;
    part.count = s[q + 2];
    q += part.count + 2;
  }
  if (parts[2].count != 2) ReportMessage(7);
  R.useSlot = 3;
  uint8_t lf[kLineFormatDataLen + 2] = {};
  int params = std::clamp(parts[0].count - 2, 0, kLineFormatDataLen);
  std::memcpy(lf, s + parts[0].at + 4, static_cast<std::size_t>(params));
  ReadLineFormat(lf, parts[0].count - 4, 3);
  if (parts[1].count - 2 > 0) {
    ReadTabStops(s + parts[1].at + 4, parts[1].count - 2, 3);
  } else {
    R.slot[3].tabCount = R.fmt.tabCount = 0;
  }
  ActivateFormat(3);
  return q - p;
}

void WriteBlankLines(int p) {
  const uint8_t* s = R.src;
  int count = s[p + 2];
  int lines = 0;
  if (count == 2) {
    lines = 1;
  } else if (count == 4) {
    lines = SWord(s, p + 4);
    if (lines > 100 - R.linesOnPage) {
      ReportMessage(6);
      lines = 0;
    }
  } else {
    ReportMessage(7);
  }
  for (int i = 0; i < lines; ++i) {
    uint8_t rec[10];
    PutLineHeader(rec, '1', true, true, L().layoutDigit);
    rec[6] = ParMark();
    rec[7] = '\r';
    rec[8] = '\n';
    if (!WriteQvRecord(rec, 9, ReaderState::Held::Line)) return;
    ++R.linesOnPage;
  }
}

void BuildIndexEntryLine(int p, int clen) {
  const uint8_t* s = R.src;
  LineState& l = L();
  constexpr int kMaxLevel = 48;
  uint8_t text[6][kMaxLevel];
  int tl[6] = {0, 0, 0, 0, 0, 0};
  bool have[6] = {false, false, false, false, false, false};
  bool pageless = false;  // the id-5 text is the single byte 0x2E
  int savedDir = l.curDir;
  int q = 7;
  while (q < clen) {
    int len = s[p + q];
    if (len <= 2 || q + len > clen) {
      ReportMessage(6);
      l.curDir = savedDir;
      return;
    }
    int id = s[p + q + 1];
    if (id >= 2 && id <= 5) {
      have[id] = true;
      tl[id] = std::min(len - 2, kMaxLevel);
      for (int i = 0; i < tl[id]; ++i) text[id][i] = TranslateEbcdicChar(s[p + q + 2 + i]);
      if (id == 5) pageless = len == 3 && s[p + q + 2] == 0x2E;
    }
    q += len;
  }
  l.curDir = savedDir;
  if (have[2] && tl[2] == 0) {
    ReportMessage(6);
    have[2] = false;
  }
  if (q != clen || !have[2]) {
    ReportMessage(7);
    return;
  }
  bool j = clen > 5 && s[p + 5] == 2;
  uint8_t rec[2 * kMaxLevel * 4 + 32];
  int len = 6;
  rec[len++] = 0xC0;
  rec[len++] = j ? 'J' : 'I';
  std::memcpy(rec + len, text[2], static_cast<std::size_t>(tl[2]));
  len += tl[2];
  uint8_t sep = Hebrew() ? 0xA1 : '!';
  for (int id : {3, 4}) {
    if (!have[id]) continue;
    if (tl[id] == 0) {
      ReportMessage(6);
      continue;
    }
    rec[len++] = sep;
    std::memcpy(rec + len, text[id], static_cast<std::size_t>(tl[id]));
    len += tl[id];
  }
  // qvtodca marks every entry without page number with the id-5 text 0x2E,
  // which stands for no text of the entry: the record ends with the entry's
  // own text, and a second round trip gives the same record.
  if (j && !pageless) {
    if (have[5] && tl[5] > 0) {
      std::memcpy(rec + len, text[5], static_cast<std::size_t>(tl[5]));
      len += tl[5];
    } else {
      ReportMessage(6);
    }
  }
  PutLineHeader(rec, '1', false, true, l.layoutDigit);
  rec[len++] = ParMark();
  rec[len++] = '\r';
  rec[len++] = '\n';
  WriteQvRecord(rec, len, ReaderState::Held::Other);
}

// A '&' remark: its text, to the first line end, written as a raw record.
void WriteRemarkRecord(int p, int clen) {
  const uint8_t* s = R.src;
  uint8_t rec[140];
  int n = 0;
  for (int i = p + 5; i < p + clen && n < 128; ++i) {
    if (s[i] == '\r' || s[i] == '\n') break;
    rec[n++] = s[i];
  }
  // An empty record would end the document.
  if (n == 0) return;
  rec[n++] = '\r';
  rec[n++] = '\n';
  WriteQvRecord(rec, n, ReaderState::Held::Other);
}

// Margin text: the letter of the tag's alignment from a leading control.
uint8_t AlignLetter(int which) {  // 0 near side, 1 centre, 2 far side, 3 justified
  static const uint8_t kEnglish[] = {'L', 'C', 'R', 'J'};
  static const uint8_t kHebrew[] = {0x89, 0x8E, 0x99, 0x80};
  return Hebrew() ? kHebrew[which] : kEnglish[which];
}

uint8_t DefaultAlignLetter() { return AlignLetter(R.slot[R.useSlot].layoutCode == 4 ? 3 : 0); }

// ---- Multi-byte controls ----

int WaitOrForce(int end) {
  if (!R.forced) return cause::kWait;
  if (L().margin) R.pos = end;  // the margin text's data ends here
  return cause::kLineEnd;
}

// Acts on the control at the read position. Returns the line-end cause
// (0 to go on), or -1 when the control is not all in the text read.
int HandleControl(int end, int* codeOut, bool* ampRemark) {
  LineState& l = L();
  const uint8_t* s = R.src;
  int p = R.pos;
  *codeOut = ctl::kUnknown;
  *ampRemark = false;
  if (end - p < 4) return WaitOrForce(end);
  int count = s[p + 2];
  int clen = count + 2;
  if (end - p < clen) return WaitOrForce(end);
  int code = ControlCodeOf(s[p + 1], s[p + 3]);
  *codeOut = code;
  auto param = [&](int i) -> uint8_t { return 4 + i < clen ? s[p + 4 + i] : 0; };
  const bool acted = p - R.lineStart < R.actDone;
  auto markActed = [&] { R.actDone = p - R.lineStart + 1; };
  const bool text = HasText();
  const bool margin = l.margin;
  int adv = clen;
  int result = cause::kNone;

  // Margin text: a leading ATF or justification gives the tag's alignment.
  if (margin && l.alignPending && (code == ctl::kATF || code == ctl::kJustify)) {
    l.alignPending = false;
    if (code == ctl::kATF) {
      int q = R.lineWidth / 4;
      if (clen < 7) {
        l.alignLetter = AlignLetter(0);
      } else {
        int pos = SWord(s, p + 5);
        l.alignLetter = AlignLetter(pos < q ? 0 : pos > 3 * q ? 2 : 1);
      }
    } else {
      int par = clen >= 5 ? s[p + 4] : -1;
      if (par < 0 || par > 2) ReportMessage(6);
      l.alignLetter = AlignLetter(par == 1 ? 1 : par == 2 ? 2 : 0);
    }
    R.pos = p + clen;
    return cause::kNone;
  }

  switch (code) {
    case ctl::kATF:
      if (margin) return cause::kMarginAtf;  // the next piece of the line
      CloseReverseRun();
      adv = AlignTextField(p, clen, end);
      if (adv < 0) return cause::kWait;
      break;
    case ctl::kJustify: {
      CloseReverseRun();
      int par = count >= 3 ? param(0) : -1;
      l.layoutDigit = par == 0 ? '2' : par == 1 ? '6' : par == 2 ? '4' : '0';
      int q = p + clen;
      while (q < end && s[q] == bc::kBlank) ++q;
      adv = q - p;
      break;
    }
    case ctl::kEmphasisBegin:
      if (count != 2 && count != 3) ReportMessage(7);
      R.cs.emphasis = !R.cs.emphasis;
      SetAttrBit(0x02, R.cs.emphasis);
      break;
    case ctl::kEmphasisEnd:
      if (R.cs.emphasis) {
        R.cs.emphasis = false;
        SetAttrBit(0x02, false);
      }
      break;
    case ctl::kUnderlineBegin:
      if (count != 4) {
        ReportMessage(7);
        adv = 6;
        if (end - p < 6) return WaitOrForce(end);
      }
      R.cs.underline = !R.cs.underline;
      SetAttrBit(0x01, R.cs.underline);
      break;
    case ctl::kUnderlineEnd:
      if (R.cs.underline) {
        R.cs.underline = false;
        SetAttrBit(0x01, false);
      }
      break;
    case ctl::kBlockBegin:
      if (margin || acted) break;
      markActed();
      PutCommandRecord(R.blockOpen ? 'E' : 'B');
      R.blockOpen = !R.blockOpen;
      break;
    case ctl::kD96B:
      if (text) return cause::kParEnd;
      ReportMessage(9);
      [[fallthrough]];  // then it ends the block as a block end does
    case ctl::kBlockEnd:
    case ctl::kD862:
    case ctl::kD866:
      if (margin || acted) break;
      markActed();
      if (R.blockOpen) {
        PutCommandRecord('E');
        R.blockOpen = false;
      }
      break;
    case ctl::kReverseBegin:
      OpenReverseRun();
      break;
    case ctl::kReverseEnd:
      CloseReverseRun();
      break;
    case ctl::kInlineBegin: {
      if (text) return cause::kParEnd;
      if (margin) break;
      int n = ReadInlineFormat(p, end);
      if (n == -1) return cause::kWait;
      if (n < 0) return cause::kParEnd;  // error -4 ends the conversion
      adv = n;
      R.inlineActive = true;
      R.tabCounter = 0;
      break;
    }
    case ctl::kInlineEnd:
      if (text) return cause::kParEnd;
      if (margin) break;
      if (R.inlineActive && !acted) {
        markActed();
        ActivateFormat(R.curSlot);
      }
      R.inlineActive = false;
      R.tabCounter = 0;
      break;
    case ctl::kReturnFormat:
      if (text) return cause::kParEnd;
      if (margin) break;
      if (!acted) {
        markActed();
        ActivateFormat(R.curSlot);
      }
      R.inlineActive = false;
      R.tabCounter = 0;
      break;
    case ctl::kBlankLines:
      if (text) return cause::kParEnd;
      if (margin || acted) break;
      markActed();
      WriteBlankLines(p);
      break;
    case ctl::kIndexEntry:
      if (margin || acted) break;
      markActed();
      BuildIndexEntryLine(p, clen);
      break;
    case ctl::kRemark:
      if (param(0) != kRemarkMark) break;
      *ampRemark = true;
      if (margin || acted) break;
      markActed();
      WriteRemarkRecord(p, clen);
      break;
    case ctl::kPageNumber:
      PutChar(PageSign(), R.cs.attr);
      break;
    case ctl::kFontChange:
      ApplyFont(FontNumberOf(param(1)));
      break;
    case ctl::kFormatFont:
      ApplyFont(FontNumberOf(R.slot[R.useSlot].font) & 0x0F);
      break;
    case ctl::kD89A:
    case ctl::kD89E:
    case ctl::kD893:
    case ctl::kD96C:
      if (text) return cause::kParEnd;
      ReportMessage(9);
      break;
    case ctl::kInlineLineFormat:
    case ctl::kInlineTabs:
    case ctl::kD490:
    case ctl::kD86A:
    case ctl::kD86E:
    case ctl::kD899:
    case ctl::kUnknown:
      break;
    default:
      ReportMessage(9);
      break;
  }
  R.pos = p + adv;
  return result;
}

// ---- One-byte controls ----

int HandleByteControl(uint8_t b, int end) {
  LineState& l = L();
  if (R.cs.wordUnderline && HasText()) {
    switch (b) {
      case 0x05:
      case 0x06:
      case 0x0C:
      case 0x0D:
      case 0x15:
      case 0x16:
      case 0x25:
      case 0x33:
      case 0x39:
      case 0x3A:
      case 0xE1:
        R.cs.attrChanged = true;
        break;
      default:
        break;
    }
  }
  switch (b) {
    case bc::kHT:
      CloseReverseRun();
      return FillTab(end);
    case bc::kRNL:
    case bc::kRNL2:
      // A paragraph end between a subscript step and its closing step is a
      // contents entry's: the mark takes the contents mark, and the closing
      // step is taken with it.
      if (b == bc::kRNL && !l.margin && R.cs.subscript && R.pos > R.lineStart && R.src[R.pos - 1] == bc::kSub) {
        if (R.pos + 1 >= end && !R.forced) return cause::kWait;
        if (R.pos + 1 < end && R.src[R.pos + 1] == bc::kSuper) {
          l.contentsMark = true;
          R.cs.subscript = false;
          SetAttrBit(0x04, false);
          ++R.pos;
        }
      }
      R.tabCounter = 0;
      return cause::kParEnd;
    case bc::kSuper:
      SuperscriptStep();
      return 0;
    case bc::kPE:
      if (!l.margin) R.endOfTextUnit = true;
      return cause::kTextUnitEnd;
    case bc::kCR:
      return cause::kCarriageReturn;
    case bc::kNL:
      return cause::kLineEnd;
    case bc::kBS:
    case bc::kBS2:
      if (l.len > l.indentLen && !EndsWithMarker()) {
        --l.len;
        l.attr[l.len] = 0;
        --l.nextCol;
      }
      return 0;
    case bc::kUnsupported1A:
      ReportMessage(9);
      return 0;
    case bc::kWordUnderline:
      WordUnderline();
      return 0;
    case bc::kLF:
      CloseReverseRun();
      R.tabCounter = 0;
      ReportMessage(9);
      return cause::kLineEnd;
    case bc::kSub:
      SubscriptStep();
      return 0;
    case bc::kIT: {
      CloseReverseRun();
      ++R.tabCounter;
      return FillTab(end);
    }
    case bc::kPageEnd:
      R.tabCounter = 0;
      if (R.blockOpen && !l.margin) {
        PutCommandRecord('E');
        R.blockOpen = false;
      }
      return cause::kPageEnd;
    case bc::kShade:
      PutChar(0xDB, 0);
      return 0;
    case bc::kReqSpace:
      PutChar(Hebrew() ? 0xC7 : 0x07, 0);
      return 0;
    case bc::kSylHyphen:
      PutChar(Hebrew() ? 0xC4 : 0x04, 0);
      return 0;
    case bc::kNumSpace:
    case bc::kEO:
      PutChar(0x20, 0);
      return 0;
    default:
      return 0;
  }
}

bool StartsLineAfter(int code, bool ampRemark) {
  switch (code) {
    case ctl::kInlineBegin:
    case ctl::kInlineEnd:
    case ctl::kD89A:
    case ctl::kD89E:
    case ctl::kD893:
    case ctl::kIndexEntry:
    case ctl::kBlankLines:
      return true;
    case ctl::kRemark:
      return !ampRemark;
    default:
      return false;
  }
}

struct LineSnapshot {
  CharState cs;
  int tabCounter;
};

int Wait(const LineSnapshot& snap) {
  R.cs = snap.cs;
  R.tabCounter = snap.tabCounter;
  L().cause = cause::kWait;
  return cause::kWait;
}

}  // namespace

// ---- Building a line ----

int BuildQvLine(int end) {
  LineState& l = L();
  const int textStart = l.margin ? 10 : 6;
  R.lineStart = R.pos;
  std::memset(l.attr, 0, sizeof l.attr);
  l.len = textStart;
  l.tabIndex = 0;
  l.nextCol = R.fmt.near + 1;
  l.cause = cause::kNone;
  l.lineDir = l.curDir = R.fmt.direction;
  l.revOpen = l.revMet = false;
  l.revMarkers = 0;
  l.contentsMark = false;
  l.layoutDigit = R.fmt.layoutDigit;
  if (l.margin) {
    l.alignPending = true;
    l.alignLetter = 0;
  }

  int base;
  if (l.margin) {
    base = 259;
  } else {
    base = R.lineWidth + 6;
    if (base < 10) {
      ReportMessage(2);
      base = 10;
    }
  }
  if (R.pendingFont >= 0) {
    ApplyFont(R.pendingFont);
    R.pendingFont = -1;
  }
  const LineSnapshot snap{R.cs, R.tabCounter};

  // Indentation of a paragraph's later lines: tab fill up to the tab stop of
  // the indent tabs met so far.
  if (R.tabCounter > 0 && !l.margin) {
    const FormatSlot& us = R.slot[R.useSlot];
    int count = std::min(R.fmt.tabCount, kMaxTabs);
    int k = R.tabCounter;
    int p = 0;
    if (k <= count) {
      p = us.tabs[k - 1].pos;
    } else {
      ReportMessage(5);
      p = count > 0 ? us.tabs[count - 1].pos : 0;
    }
    // No further than the far margin, and one character must still fit.
    if (p >= R.fmt.far || textStart + p - 1 >= base) {
      ReportMessage(3);
      p = 0;
    }
    for (int i = 0; i < p - 1; ++i) PutChar(TabFillByte(), 0);
  }
  l.indentLen = l.len;

  int c = cause::kNone;
  while (R.pos < end) {
    int limit = base + 2 * l.revMarkers;
    if (l.len > limit || l.len >= kLineCap) {
      c = cause::kLineEnd;
      break;
    }
    uint8_t b = R.src[R.pos];
    if (IsGraphicByte(b)) {
      if (l.margin && l.alignPending) {
        l.alignPending = false;
        l.alignLetter = DefaultAlignLetter();
      }
      if (l.len == limit) {
        ReportMessage(l.margin ? 17 : 4);
        c = cause::kLineEnd;
        break;
      }
      PutChar(TranslateEbcdicChar(b), R.cs.attr);
      ++R.pos;
    } else if (b == kControlIntro) {
      bool empty = !HasText();
      int code;
      bool amp;
      c = HandleControl(end, &code, &amp);
      if (c == cause::kWait) return Wait(snap);
      if (c == cause::kNone && empty && !l.margin && StartsLineAfter(code, amp)) {
        R.actDone = 0;
        return cause::kNone;
      }
    } else {
      if (l.margin && l.alignPending) {
        l.alignPending = false;
        l.alignLetter = DefaultAlignLetter();
      }
      c = HandleByteControl(b, end);
      if (c == cause::kWait) return Wait(snap);
      ++R.pos;
    }
    if (c != cause::kNone) break;
  }
  if (c == cause::kNone) {
    if (!R.forced) return Wait(snap);
    c = cause::kLineEnd;  // no more text can come
  }
  l.cause = c;
  CloseReverseRun();
  if (c == cause::kParEnd && R.cs.attr > 15) R.cs.fontEng = R.cs.fontHeb = R.cs.attr >> 4;
  if (l.revMet) ReverseMarkedRuns();
  R.actDone = 0;
  return c;
}

// ---- Line ends ----

namespace {

bool PageEndMarking() { return R.hdr[0][65] == '1'; }

bool LoneByteIsPE(int end) { return end - R.pos == 1 && R.src[R.pos] == bc::kPE; }

// The end of the line just built from what follows it: 2 line end, 3
// paragraph end, 6 end of the text unit, -1 not yet known.
int LookAhead(int end) {
  const uint8_t* s = R.src;
  if (R.pos >= end) return cause::kWait;
  uint8_t b = s[R.pos];
  if (b == bc::kNumSpace) return cause::kParEnd;  // a blank opens the next line
  if (b > 0x41) return cause::kLineEnd;
  if (b == kControlIntro) {
    if (end - R.pos < 4) return cause::kWait;
    switch (ControlCodeOf(s[R.pos + 1], s[R.pos + 3])) {
      case ctl::kATF:
      case ctl::kD96A:
      case ctl::kD20B:
      case ctl::kReturnFormat:
        return cause::kParEnd;
      case ctl::kJustify:
      case ctl::kInlineBegin:
        return R.headerState == 0 ? cause::kParEnd : cause::kLineEnd;
      case ctl::kD86A:
        if (s[R.pos + 2] < 3) return cause::kLineEnd;
        if (end - R.pos < 5) return cause::kWait;
        return s[R.pos + 4] != 0 ? cause::kParEnd : cause::kLineEnd;
      default:
        return cause::kLineEnd;
    }
  }
  switch (b) {
    case 0x05:
    case 0x0D:
    case 0x15:
    case 0x16:
    case 0x1A:
    case 0x25:
    case 0x36:
    case 0x39:
    case 0x40:
    case 0x41:
    case 0x06:
    case 0x33:
    case 0x3A:
      return cause::kParEnd;
    case bc::kPE:
      R.endOfTextUnit = true;
      ++R.pos;
      if (R.pos >= end) return cause::kTextUnitEnd;
      ReportMessage(10);
      return cause::kParEnd;
    default:
      return cause::kLineEnd;
  }
}

void PageEnd(int end) {
  LineState& l = L();
  l.cause = cause::kParEnd;
  if (HasText()) EmitQvLine('1');
  if (PageEndMarking()) R.type5Pending = true;
  PutCommandRecord('P');
  if (LoneByteIsPE(end)) ++R.pos;
  ClearLine();
}

}  // namespace

void HandleLineEnd(int end) {
  LineState& l = L();
  switch (l.cause) {
    case cause::kLineEnd: {
      if (LoneByteIsPE(end)) {
        ++R.pos;
        if (HasText()) {
          R.pageEndPending = true;
          return;  // the line waits for what the next text unit begins with
        }
        // An empty line: the page ends after the last line written.
        if (PageEndMarking()) R.type5Pending = true;
        ClearLine();
        return;
      }
      int d = LookAhead(end);
      if (d == cause::kWait) return;
      l.cause = d;
      if (HasText()) EmitQvLine('1');
      ClearLine();
      break;
    }
    case cause::kParEnd:
      if (LoneByteIsPE(end)) {
        R.pageEndPending = true;
        ++R.pos;
      }
      EmitQvLine('1');
      ClearLine();
      break;
    case cause::kCarriageReturn:
      if (!HasText()) {
        ClearLine();
        break;
      }
      PutCommandRecord('0');
      EmitQvLine('1');
      PutCommandRecord(static_cast<uint8_t>('0' + std::clamp(R.fmt.spacing, 0, 9)));
      PageEnd(end);
      break;
    case cause::kTextUnitEnd: {
      if (!HasText()) {
        if (PageEndMarking()) R.type5Pending = true;
        ClearLine();
        break;
      }
      int d = LookAhead(end);
      if (d == cause::kWait) return;
      l.cause = d;
      EmitQvLine(PageEndMarking() ? '5' : '1');
      ClearLine();
      break;
    }
    case cause::kPageEnd:
      PageEnd(end);
      break;
    default:
      break;
  }
}

void FlushWaitingLine() {
  LineState& l = L();
  if (l.cause > 0 && HasText()) {
    bool pe = l.cause == cause::kTextUnitEnd;
    // In a file whose header came from remarks (a file from qvtodca) a
    // format change is no paragraph end, as for D4 02 and D4 0F: a line
    // ended by a line end stays one.
    if (!(l.cause == cause::kLineEnd && R.headerState != 0)) l.cause = cause::kParEnd;
    EmitQvLine(pe && R.hdr[0][65] == '1' ? '5' : '1');
  }
  ClearLine();
}

// ---- Reading body text ----

namespace {

// Keeps the bytes from `from` to the end of the text read for the next piece.
void CarryFrom(int from, int end) {
  std::memmove(R.win, R.win + from, static_cast<std::size_t>(end - from));
  R.carry = end - from;
}

// A line built and ended, still waiting for the bytes after it to decide how
// it ends.
bool LineWaits() { return L().cause > 0 && HasText(); }

void ProcessLines(int end) {
  int still = 0;  // passes in a row that did not move on
  while (R.pos < end) {
    int noted = R.pos;
    int c = BuildQvLine(end);
    if (c == cause::kWait) {
      CarryFrom(noted, end);
      return;
    }
    HandleLineEnd(end);
    if (LastIsError()) return;
    if (LineWaits()) {
      // The look-ahead needs bytes the window does not hold yet: the rest of
      // the window goes to the next piece, where the decision is taken
      // before any new line is built.
      CarryFrom(R.pos, end);
      return;
    }
    // A control that ends a line with text is read again at the next line's
    // start, so one pass may stand still; two in a row never do.
    if (R.pos == noted) {
      if (++still >= 2) {
        ReportMessage(-7);
        return;
      }
    } else {
      still = 0;
    }
  }
}

// The window is full and holds one unfinished line: it ends where the
// window ends, and the rest is read on.
void ForceFullWindow() {
  ReportMessage(4);
  int end = R.carry;
  R.carry = 0;
  R.pos = 0;
  R.forced = true;
  int c = BuildQvLine(end);
  R.forced = false;
  if (c != cause::kWait) HandleLineEnd(end);
  if (!LastIsError()) ProcessLines(end);
}

}  // namespace

void ReadBodyText(long n) {
  R.src = R.win;
  while (n > 0) {
    if (R.carry >= kWindow) {
      int before = R.carry;
      ForceFullWindow();
      if (LastIsError()) return;
      if (R.carry >= before) {
        // Nothing of the full window could be taken as a line.
        ReportMessage(-7);
        return;
      }
      continue;
    }
    int k = static_cast<int>(std::min<long>(kWindow - R.carry, n));
    std::size_t got = 0;
    if (plat::FileRead(*R.in, R.win + R.carry, static_cast<std::size_t>(k), &got) != 0 ||
        got != static_cast<std::size_t>(k)) {
      ReportMessage(-1);
      return;
    }
    n -= k;
    int end = R.carry + k;
    R.lastByte = R.win[end - 1];
    R.pos = 0;
    if (R.headerPending) {
      BuildQvHeader(end);
      if (LastIsError()) return;
    }
    R.carry = 0;
    if (LineWaits()) {
      HandleLineEnd(end);
      if (LastIsError()) return;
      if (LineWaits()) {
        // Still undecided: every byte read so far is needed to decide.
        CarryFrom(R.pos, end);
        continue;
      }
    }
    ProcessLines(end);
    if (LastIsError()) return;
  }
  // The text unit ends with the piece whose last byte is PE.
  R.endOfTextUnit = R.lastByte == bc::kPE;
}

void ProcessRemainder() {
  if (R.carry == 0) return;
  int end = R.carry;
  R.carry = 0;
  R.pos = 0;
  R.src = R.win;
  R.forced = true;
  if (LineWaits()) {
    HandleLineEnd(end);
    if (LineWaits()) FlushWaitingLine();
  }
  while (R.pos < end && !LastIsError()) {
    int before = R.pos;
    int c = BuildQvLine(end);
    if (c == cause::kWait) break;
    HandleLineEnd(end);
    if (R.pos == before) break;
  }
  R.forced = false;
}

void WriteDocumentEnd() {
  ProcessRemainder();
  if (HasText()) {
    L().cause = cause::kParEnd;
    EmitQvLine('1');
  }
  ClearLine();
  R.lastRecord = true;
  const uint8_t end[2] = {'\r', '\n'};
  WriteQvRecord(end, 2, ReaderState::Held::Other);
}

// ---- Margin-text lines ----

int BuildMarginTextLine(const uint8_t* data, int n, uint8_t* out, uint8_t position, uint8_t pages) {
  const uint8_t* savedSrc = R.src;
  int savedPos = R.pos, savedStart = R.lineStart, savedDone = R.actDone;
  bool savedForced = R.forced;
  int savedPending = R.pendingFont;
  R.src = data;
  R.pos = 0;
  R.forced = true;
  R.pendingFont = -1;
  LineState& l = L();
  l.margin = true;

  const docformat::TagChars& tc = docformat::TagCharsFor(R.language);
  uint8_t pagesChar = pages == 'L' ? tc.even : tc.odd;
  uint8_t posChar = position == 'H' ? tc.header : tc.footer;
  int stored = 0;
  bool full = false;
  int digit = 1;
  while (R.pos < n && digit <= 3) {
    int before = R.pos;
    int c = BuildQvLine(n);
    if (l.alignPending) l.alignLetter = DefaultAlignLetter();
    l.rec[6] = pagesChar;
    l.rec[7] = posChar;
    l.rec[8] = static_cast<uint8_t>(tc.digit0 + digit);
    l.rec[9] = l.alignLetter;
    bool onlyPageSign = l.len == 11 && (l.rec[10] == '#' || l.rec[10] == 0xA3);
    if (l.len > 10 && !onlyPageSign && !full) {
      uint8_t text[kLineCap + 8], at[kLineCap + 8];
      int len = l.len;
      std::memcpy(text, l.rec, static_cast<std::size_t>(len));
      std::memcpy(at, l.attr, static_cast<std::size_t>(len));
      bool parEnd = len <= R.fmt.far - R.fmt.near + 10;
      if (parEnd) {
        text[len] = ParMark();
        at[len] = 0;
        ++len;
      }
      text[len] = at[len] = '\r';
      text[len + 1] = at[len + 1] = '\n';
      PutLineHeader(text, '2', false, parEnd, l.layoutDigit);
      bool attrs = R.cs.emphasis || R.cs.wordUnderline || R.cs.underline || R.cs.superscript || R.cs.subscript ||
                   R.cs.fontChanged || R.cs.attrChanged || R.cs.lastFont > 1;
      int total = (len + 2) * (attrs ? 2 : 1);
      if (stored + total >= kMtTextCap) {
        ReportMessage(17);
        full = true;
      } else {
        if (attrs) {
          std::memcpy(at, text, 6);
          at[0] = '0';
          std::memset(at + 6, 0, 4);
          std::memcpy(out + stored, at, static_cast<std::size_t>(len + 2));
          stored += len + 2;
        }
        std::memcpy(out + stored, text, static_cast<std::size_t>(len + 2));
        stored += len + 2;
      }
    }
    if (c != cause::kMarginAtf) ++digit;
    if (R.pos == before) break;
  }
  if (R.pos < n && digit > 3) {
    // Only line ends may follow the third line.
    for (int i = R.pos; i < n; ++i) {
      if (IsGraphicByte(data[i])) {
        ReportMessage(17);
        break;
      }
    }
  }

  ClearLine();
  l.margin = false;
  R.src = savedSrc;
  R.pos = savedPos;
  R.lineStart = savedStart;
  R.actDone = savedDone;
  R.forced = savedForced;
  R.pendingFont = savedPending;
  return stored;
}

}  // namespace dca::rd
