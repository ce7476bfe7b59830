// dcatoqv: finishing and writing the document's records.
//
// Every record of the output goes through one writer that holds the last
// record back: the record before a page end can still become a page-ending
// line (type '5'), and the last line of the document a plain one.
#include <algorithm>
#include <cstring>

#include "dcatoqv_state.h"

namespace dca::rd {

namespace {

bool PageEndMarking() { return R.hdr[0][65] == '1'; }

// A text line of type '1' (not a command record) that may become '5'.
bool HeldIsTextLine() {
  return R.heldKind == ReaderState::Held::Line && R.heldLen > 6 && R.held[0] == '1' && R.held[6] != 0xC0;
}

bool WriteOut(const uint8_t* p, int n) {
  std::size_t k = static_cast<std::size_t>(n);
  return ChargeOutput(k) && plat::FileWrite(*R.out, p, k) == 0;
}

}  // namespace

bool WriteRecordDelayed(const uint8_t* rec, int n, ReaderState::Held kind) {
  n = std::min(n, kHeldCap);
  if (R.type5Pending) {
    if (HeldIsTextLine()) R.held[0] = '5';
    R.type5Pending = false;
  }
  if (R.lastRecord && R.heldKind == ReaderState::Held::Line && R.held[0] == '5') R.held[0] = '1';
  if (R.heldKind != ReaderState::Held::None && !WriteOut(R.held, R.heldLen)) return false;
  std::memcpy(R.held, rec, static_cast<std::size_t>(n));
  R.heldLen = n;
  R.heldKind = kind;
  if (R.lastRecord) {
    R.heldKind = ReaderState::Held::None;
    if (!WriteOut(R.held, R.heldLen)) return false;
  }
  return true;
}

void FlushHeldRecord() {
  if (R.heldKind == ReaderState::Held::None) return;
  R.heldKind = ReaderState::Held::None;
  if (!WriteOut(R.held, R.heldLen)) ReportMessage(-2);
}

bool WriteQvRecord(const uint8_t* rec, int len, ReaderState::Held kind) {
  uint8_t cut[kMaxRecord];
  if (len > kMaxRecord) {
    // The record keeps its line end.
    ReportMessage(4);
    std::memcpy(cut, rec, kMaxRecord - 2);
    cut[kMaxRecord - 2] = '\r';
    cut[kMaxRecord - 1] = '\n';
    rec = cut;
    len = kMaxRecord;
  }
  if (!WriteRecordDelayed(rec, len, kind)) {
    ReportMessage(-2);
    return false;
  }
  return true;
}

void PutLineHeader(uint8_t* rec, uint8_t type, bool textLine, bool parEnd, uint8_t layoutDigit) {
  uint8_t t = type;
  if (textLine && R.pageEndPending) {
    t = PageEndMarking() ? '5' : type;
    R.pageEndPending = false;
  }
  rec[0] = t;
  if (layoutDigit < '0') {
    ReportMessage(6);
    layoutDigit = '0';
  }
  rec[1] = static_cast<uint8_t>(layoutDigit + (parEnd ? 1 : 0));
  int near = R.fmt.near;
  int nearValue = near + 1;
  if (near == 0xFF || near + 1 >= R.lineWidth) {
    ReportMessage(2);
    nearValue = 1;
  }
  PutHexByte(nearValue, rec, 2);
  int far = R.fmt.far;
  if (far < near || far > R.lineWidth) {
    ReportMessage(2);
    far = R.lineWidth;
  }
  PutHexByte(far, rec, 4);
}

void ClearLine() {
  LineState& L = R.ln;
  std::memset(L.attr, 0, sizeof L.attr);
  L.len = 6;
  L.indentLen = 6;
  L.cause = cause::kNone;
  L.contentsMark = false;
}

namespace {

// Line flags that ask for an attribute line.
bool NeedsAttributeLine() {
  const CharState& c = R.cs;
  return c.emphasis || c.wordUnderline || c.underline || c.superscript || c.subscript || c.fontChanged ||
         c.attrChanged || c.lastFont > 1;
}

// The paragraph mark on a finished line: fits while the record is no longer
// than the format's width (a full line still takes it).
bool MarkFits(int len, int textStart) { return len <= R.fmt.far - R.fmt.near + textStart; }

}  // namespace

void EmitQvLine(uint8_t type) {
  LineState& L = R.ln;
  uint8_t text[kLineCap + 16], at[kLineCap + 16];
  int len = std::min(L.len, R.lineWidth + 6);
  std::memcpy(text, L.rec, static_cast<std::size_t>(len));
  std::memcpy(at, L.attr, static_cast<std::size_t>(len));

  bool parEnd = L.cause == cause::kParEnd;
  bool marked = false;
  if (parEnd) {
    if (MarkFits(len, 6)) {
      text[len] = ParMark();
      at[len] = L.contentsMark ? 0x04 : 0;
      ++len;
      marked = true;
    } else {
      parEnd = false;
      L.cause = cause::kLineEnd;
    }
  }
  // Centred and flush-far lines: leading blanks go, NUL columns of
  // indentation come in front.
  if (L.layoutDigit == '6' || L.layoutDigit == '4') {
    int k = 6, last = len - (marked ? 1 : 0);
    while (k < last && (text[k] == 0x20 || text[k] == 0xA0)) ++k;
    int removed = k - 6;
    if (removed > 0) {
      std::memmove(text + 6, text + k, static_cast<std::size_t>(len - k));
      std::memmove(at + 6, at + k, static_cast<std::size_t>(len - k));
      len -= removed;
    }
    int textLen = len - 6 - (marked ? 1 : 0);
    int width = R.fmt.far - R.fmt.near;
    int nul = L.layoutDigit == '4' ? width - textLen : (width - textLen + 1) / 2;
    nul = std::min(nul, kLineCap - len);
    if (nul > 0) {
      std::memmove(text + 6 + nul, text + 6, static_cast<std::size_t>(len - 6));
      std::memmove(at + 6 + nul, at + 6, static_cast<std::size_t>(len - 6));
      std::memset(text + 6, 0, static_cast<std::size_t>(nul));
      std::memset(at + 6, 0, static_cast<std::size_t>(nul));
      len += nul;
    }
  }
  if (len + 2 < 9) {
    ClearLine();
    return;
  }
  // A line whose direction differs from the document's is stored reversed;
  // the leading NUL columns and the paragraph mark keep their places, and
  // the attribute line is turned with it.
  if (R.fmt.direction != R.language) {
    int from = 6, to = len - (marked ? 1 : 0);
    while (from < to && text[from] == 0) ++from;
    std::reverse(text + from, text + to);
    std::reverse(at + from, at + to);
  }
  text[len] = '\r';
  text[len + 1] = '\n';
  PutLineHeader(text, type, true, parEnd, L.layoutDigit);
  if (NeedsAttributeLine()) {
    std::memcpy(at, text, 6);
    at[0] = '0';
    at[len] = '\r';
    at[len + 1] = '\n';
    if (!WriteQvRecord(at, len + 2, ReaderState::Held::Other)) return;
  }
  bool ok = WriteQvRecord(text, len + 2, ReaderState::Held::Line);
  if (ok && (text[0] == '1' || text[0] == '5')) ++R.linesOnPage;
  ClearLine();
}

void PutCommandRecord(uint8_t letter) {
  uint8_t rec[32];
  int len = 6;
  rec[len++] = 0xC0;
  rec[len++] = letter;
  if (letter == 'R') {
    int v = R.fmt.rValue;
    if (v < 1 || v > 100) {
      ReportMessage(13);
      v = 100;
    }
    if (v == 100) {
      rec[len++] = '1';
      rec[len++] = '0';
      rec[len++] = '0';
    } else {
      if (v >= 10) rec[len++] = static_cast<uint8_t>('0' + v / 10);
      rec[len++] = static_cast<uint8_t>('0' + v % 10);
    }
  }
  bool parEnd = MarkFits(len, 6);
  if (parEnd) rec[len++] = ParMark();
  PutLineHeader(rec, '1', false, parEnd, R.ln.layoutDigit);
  PutHexByte(1, rec, 2);  // near margin 0
  rec[len++] = '\r';
  rec[len++] = '\n';
  WriteQvRecord(rec, len, ReaderState::Held::Other);
}

void WriteMarginTexts() {
  int s = R.curSlot;
  if (s < 0 || s >= kMtSets) return;
  const FormatSlot& sl = R.slot[s];
  if (!sl.headerPresent && !sl.footerPresent) return;
  MarginSet& m = R.mt[s];
  for (int k : {kHeaderOdd, kHeaderEven, kFooterOdd, kFooterEven}) {
    if (m.len[k] <= 0 || m.written[k]) continue;
    if (!WriteRecordDelayed(m.text[k], m.len[k], ReaderState::Held::Other)) {
      ReportMessage(-2);
      return;
    }
    m.written[k] = true;
  }
}

}  // namespace dca::rd
