// qvtodca: the conversion driver. Reads the header records and the body lines
// of a document and writes the DCA file's prefix, format unit, text units (one
// per page) and end; each body line goes to the line converter.
//
// Input layout read here (a current document):
//   offset   0, 128, 256, 384, 512   header records 1..5, 128 bytes each
//   offset 640                       body lines, each ended by CR LF, up to
//                                    an empty line
// A body line is taken from one read of up to 512 bytes: the bytes before the
// first CR; the two bytes after them are passed over as CR LF.
#include <algorithm>
#include <cstring>

#include "dca/messages.h"
#include "dca/profile.h"
#include "dca/todca.h"

namespace dca {

ToDcaState Q;

namespace {

namespace rec1 = docformat::rec1;
namespace rec5 = docformat::rec5;

int InRange(int v, int lo, int hi, int otherwise) { return (v >= lo && v <= hi) ? v : otherwise; }

int Fail(int number) {
  ReportMessage(number);
  return number;
}

// ---- Header records ----

// Records 1 to 4, then record 5 when the document has one: a record at
// offset 512 that does not open with "51" is the first body line of a
// version-4 document, whose body starts there.
int ReadQvHeader(plat::File& in) {
  for (int r = 0; r < kRecords; ++r) {
    std::size_t got = 0;
    if (plat::FileSeek(in, static_cast<int64_t>(r) * kRecordBytes) != 0 ||
        plat::FileRead(in, Q.records[r], kRecordBytes, &got) != 0)
      return -4;
    if (r == kRecords - 1 && !(got >= 2 && Q.records[r][0] == '5' && Q.records[r][1] == '1')) {
      Q.headerRecords = kRecords - 1;
      std::memset(Q.records[r], '0', kRecordBytes);
      Q.bodyPos = (kRecords - 1) * kRecordBytes;
      return 0;
    }
    if (got < kRecordBytes) return -4;
  }
  return 0;
}

void ParseHeaderRecord1() {
  const uint8_t* r1 = Q.records[0];
  HeaderValues& h = Q.h;
  h.cpi = InRange(ReadHexField(r1, rec1::kCharsPerInch), 1, 144, 10);
  h.lineWidth = InRange(ReadHexField(r1, rec1::kWidth), 10, 252, 80);
  h.topMargin = InRange(ReadHexField(r1, rec1::kTopMargin), 0, 100, 20);
  h.bottomMargin = InRange(ReadHexField(r1, rec1::kBottomMargin), 0, 100, 10);
  h.nearPageMargin = InRange(ReadHexField(r1, rec1::kNearPageMargin), 0, 100, 20);
  h.farPageMargin = InRange(ReadHexField(r1, rec1::kFarPageMargin), 0, 100, 20);
  h.pageLength = InRange(ReadHexField(r1, rec1::kPageLength), 127, 508, 280);
  h.pageWidth = InRange(ReadHexField(r1, rec1::kPageWidth), 127, 508, 216);
  int sp = ReadHexField(r1, rec1::kLineSpacing);
  h.spacing = InRange(sp & 0x0F, 1, 8, 2);
  int lpi = (((sp >> 4) & 0x0F) + 1) / 2;
  h.lpi = (lpi == 6 || lpi == 8) ? lpi : 6;
  h.english = ReadHexField(r1, rec1::kLanguage) == 1;
  h.layoutCode = ReadHexField(r1, rec1::kJustified) != 0 ? 4 : 1;
  h.rValue = InRange(ReadHexField(r1, rec1::kRValue), 0, 100, 100);
  h.linesPerPage = InRange(ReadHexField(r1, rec1::kLinesPerPage), 10, 100, 50);
  h.nearMargin = ReadHexField(r1, rec1::kNearMargin);
  h.farMargin = ReadHexField(r1, rec1::kFarMargin);
  h.firstPage = ReadHexField(r1, rec1::kFirstPage);
  h.pageNumLine = ReadHexField(r1, rec1::kPageNumLine);
  h.pageNumAlign = ReadHexField(r1, rec1::kPageNumAlign);
  h.firstPageFlag = ReadHexField(r1, rec1::kPageNumFirstPage) & 0xFF;
}

// A version-4 record 1 keeps some values in other columns and units
// (rec1::v4): top margin in lines, near margin in character columns, spacing
// in half lines, lines per inch, page length in half inches, lines per page.
// They are taken into the current values; the other page margins keep their
// defaults.
void ParseOlderRecord1() {
  const uint8_t* r1 = Q.records[0];
  HeaderValues& h = Q.h;
  int lpi = ReadHexField(r1, rec1::v4::kLinesPerInch);
  h.lpi = lpi == 8 ? 8 : 6;
  h.spacing = InRange(ReadHexField(r1, rec1::v4::kSpacingHalfLines), 1, 8, 2);
  h.linesPerPage = InRange(ReadHexField(r1, rec1::v4::kLinesPerPage), 10, 100, 50);
  h.pageLength = InRange(ReadHexField(r1, rec1::v4::kPageLengthHalfInches) * 127 / 10, 127, 508, 280);
  h.topMargin = InRange(ReadHexField(r1, rec1::v4::kTopMarginLines) * 254 / (h.lpi * 10), 0, 100, 20);
  h.nearPageMargin = InRange(ReadHexField(r1, rec1::v4::kNearMarginCols) * 254 / (h.cpi * 10), 0, 100, 20);
  h.farPageMargin = 20;
  h.bottomMargin = 10;
  h.pageWidth = 216;
}

// Applies the ruler type of one column; false for a type that no ruler holds
// (warning 2 logged).
bool ApplyRulerType(int column, int type) {
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 9:
      return true;
    case 5:
      AddTabStop(column, 0);
      return true;
    case 6:
      AddTabStop(column, 4);
      return true;
    default:
      ReportMessage(2);
      return false;
  }
}

// Tab stops of the ruler: columns 1 and 2 from record 1, columns 3..254 from
// the nibbles of record 2 (byte k: column 2k+3 high nibble, 2k+4 low nibble).
void ParseRulerRecord() {
  Q.tabCount = 0;
  ApplyRulerType(1, Q.records[0][rec1::kRulerCol1] - '0');
  ApplyRulerType(2, Q.records[0][rec1::kRulerCol2] - '0');
  const uint8_t* r2 = Q.records[1];
  for (int k = 0; k < 126; ++k) {
    int hi = r2[k] >> 4, lo = r2[k] & 0x0F;
    if (hi == 9 || lo == 9) break;
    bool ok = ApplyRulerType(2 * k + 3, hi);
    ok = ApplyRulerType(2 * k + 4, lo) && ok;
    if (!ok) break;
  }
}

// A version-4 document has no record 5: no index mark, the default header
// and footer distances.
void ParseHeaderRecord5() {
  const uint8_t* r5 = Q.records[4];
  HeaderValues& h = Q.h;
  bool v5 = Q.headerRecords == kRecords;
  h.indexMark = v5 ? InRange(ReadHexField(r5, rec5::kIndexMark), 0, 16, 0) : 0;
  h.headerDistance = v5 ? InRange(ReadHexField(r5, rec5::kHeaderDistance), 0, 100, 26) : 26;
  h.footerDistance = v5 ? InRange(ReadHexField(r5, rec5::kFooterDistance), 0, 100, 26) : 26;
  if (h.pageNumLine != 0 && (h.pageNumAlign < 1 || h.pageNumAlign > 5)) ReportMessage(3);
}

// Twips, page size and text area from the header values (records 1 and 5).
void DeriveValues() {
  HeaderValues& h = Q.h;
  h.P = 1440 / h.cpi;
  h.L = 1440 / h.lpi;
  int leftMargin = h.english ? h.nearPageMargin : h.farPageMargin;
  int rightMargin = h.english ? h.farPageMargin : h.nearPageMargin;
  h.leftEdge = HorizontalTwips(leftMargin);
  h.rightEdge = HorizontalTwips(h.pageWidth - rightMargin);
  h.pageWidthValue = HorizontalTwips(h.pageWidth) + h.P;
  h.pageLengthValue = VerticalTwips(h.pageLength);
  h.textTop = VerticalTwips(h.topMargin + h.headerDistance) + (h.spacing * h.L) / 2;
  h.textBottom = VerticalTwips(h.pageLength - h.footerDistance - h.bottomMargin);
  if (h.textBottom <= h.textTop) h.textBottom = 200;
  if (h.pageLengthValue / 2 < h.textTop) h.textTop = 50;

  Q.leftPos = h.leftEdge;
  Q.rightPos = h.rightEdge + h.P;
  Q.spacing = h.spacing;
  Q.nearMargin = h.nearMargin;
  Q.farMargin = h.farMargin;
  Q.tabBase = 1;
  Q.lineWidth = h.lineWidth;
}

// ---- Body lines ----

// Reads the next body line into `line` (its bytes before the CR). Returns the
// line length (bytes + 2), or -1 for a failed or empty read. A line longer
// than the work lines take (no CR among 510 bytes) is cut with warning 1 and
// the input goes on after its CR LF.
int ReadQvLine(plat::File& in, Bytes& line) {
  uint8_t buf[kReadChunk];
  std::size_t got = 0;
  if (plat::FileSeek(in, Q.bodyPos) != 0 || plat::FileRead(in, buf, sizeof buf, &got) != 0 || got == 0) return -1;
  const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(buf, '\r', got));
  std::size_t n = cr ? static_cast<std::size_t>(cr - buf) : got;
  int length = static_cast<int>(n) + 2;
  constexpr std::size_t kLineMax = kWorkLine - 2;
  line.assign(buf, buf + std::min(n, kLineMax));
  if (n <= kLineMax) {
    Q.bodyPos += length;
    return length;
  }
  ReportMessage(1);
  if (cr || got < sizeof buf) {
    Q.bodyPos += length;
    return length;
  }
  // Pass over the rest of the over-long line, up to its CR LF.
  int64_t pos = Q.bodyPos + static_cast<int64_t>(got);
  for (;;) {
    std::size_t more = 0;
    if (plat::FileSeek(in, pos) != 0 || plat::FileRead(in, buf, sizeof buf, &more) != 0) return -1;
    if (more == 0) break;
    const uint8_t* c2 = static_cast<const uint8_t*>(std::memchr(buf, '\r', more));
    if (c2) {
      pos += (c2 - buf) + 2;
      break;
    }
    pos += static_cast<int64_t>(more);
  }
  Q.bodyPos = pos;
  return length;
}

// The margin-text and attribute lines at the start of a unit go to the line
// converter. `line` is the current line and becomes the line that ended the
// collection; *atEnd tells that the body ended first. Then the margin texts
// seen since the last unit start are written (with a format change for every
// unit but the first).
int CollectMarginText(plat::File& in, Bytes& line, bool* atEnd) {
  *atEnd = false;
  while (!line.empty() && (line[0] == '2' || line[0] == '0')) {
    int r = DispatchQvLine(line);
    if (r < 0 || r > 2) return Fail(-3);
    int len = ReadQvLine(in, line);
    if (len < 0) return Fail(-1);
    if (len < 8) {
      *atEnd = true;
      break;
    }
  }
  if (Q.marginTextSeen) {
    if (Q.unitsWritten > 0 && WriteFormatChange() != 0) return Fail(-2);
    if (WriteMarginTextFields() != 0) return Fail(-2);
  }
  return 0;
}

bool IsPageEndRecord(const Bytes& line) {
  return line.size() >= 8 && line[0] == '1' && line[6] == 0xC0 && line[7] == 'P';
}

}  // namespace

int ReadHexField(const uint8_t* rec, int col, int digits) {
  auto digit = [](uint8_t c) { return c >= 'A' ? c - 0x37 : c - 0x30; };
  int b0 = digit(rec[col]) * 16 + digit(rec[col + 1]);
  if (digits == 2) return b0;
  int b1 = digit(rec[col + 2]) * 16 + digit(rec[col + 3]);
  return b0 + 256 * b1;
}

int HorizontalTwips(int mm) {
  int t = static_cast<int>(static_cast<long>(mm) * 7200 / 127);
  return t - t % Q.h.P;
}

int VerticalTwips(int mm) {
  int t = static_cast<int>(static_cast<long>(mm) * 7200 / 127);
  int rem = t % Q.h.L;
  return rem > 0 ? t + (Q.h.L - rem) : t - rem;
}

void AddTabStop(int column, uint8_t kind) {
  if (Q.tabCount >= kMaxTabs || column < Q.tabBase) return;
  Q.tabs[Q.tabCount].position = column - Q.tabBase + 1;
  Q.tabs[Q.tabCount].kind = kind;
  ++Q.tabCount;
}

void InitExport() {
  Q = ToDcaState();
  static const uint8_t kFirstUnit[6] = {0xF0, 0xF0, 0xF0, 0xF1, 0xF0, 0xF0};
  std::memcpy(Q.unitNumber, kFirstUnit, sizeof kFirstUnit);
  Q.bodyPos = kRecords * kRecordBytes;
  ClearMarginStore();
}

int ConvertQvToDca(plat::File& input, plat::File& output) {
  InitExport();
  Q.out = &output;
  if (ReadQvHeader(input) != 0) return Fail(-4);
  ParseHeaderRecord1();
  if (Q.headerRecords < kRecords) ParseOlderRecord1();
  ParseRulerRecord();
  ParseHeaderRecord5();
  // The text area takes the header and footer distances of record 5.
  DeriveValues();
  if (WriteDocumentPrefix() != 0 || WriteFormatUnit() != 0) return Fail(-2);
  if (Q.h.pageNumLine != 0) {
    BuildPageNumberText();
    Q.marginTextSeen = true;
  }

  Bytes line;
  for (;;) {
    if (Q.pendingValid) {
      line.swap(Q.pendingLine);
      Q.pendingValid = false;
    } else {
      int len = ReadQvLine(input, line);
      if (len < 0) return Fail(-1);
      if (len < 8) break;
    }

    if (Q.unitToOpen) {
      bool atEnd = false;
      if (Q.unitsWritten == 0) {
        if (int r = CollectMarginText(input, line, &atEnd); r != 0) return r;
        if (!atEnd && WriteTextUnitPrefix() != 0) return Fail(-2);
      } else {
        if (WriteTextUnitPrefix() != 0) return Fail(-2);
        if (int r = CollectMarginText(input, line, &atEnd); r != 0) return r;
      }
      Q.marginTextSeen = false;
      Q.unitToOpen = false;
      if (atEnd) break;
    }

    int r = DispatchQvLine(line);
    if (r == 1) {
      ++Q.unitTextLines;
    } else if (r == 2) {
      if (Q.unitTextLines == 0) Q.pageEndRequested = false;
    } else if (r != 0) {
      return Fail(-3);
    }

    bool full = Q.pageEndRequested || Q.unitBytes + static_cast<long>(Q.body.size()) > kUnitLimit ||
                Q.unitTextLines >= Q.h.linesPerPage;
    if (full && !Q.body.empty()) {
      bool endAfter = false;
      int len = ReadQvLine(input, Q.pendingLine);
      if (len < 0) return Fail(-1);
      if (len < 8) {
        endAfter = true;
      } else if (IsPageEndRecord(Q.pendingLine)) {
        Q.body.push_back(bc::kPageEnd);
      } else {
        Q.pendingValid = true;
        if (!Q.pageEndRequested && Q.unitTextLines < Q.h.linesPerPage) ReportMessage(6);
      }
      if (EndTextUnit() != 0) return Fail(-2);
      ++Q.unitsWritten;
      Q.body.clear();
      Q.pageEndRequested = false;
      Q.unitTextLines = 0;
      Q.unitBytes = 0;
      Q.unitPieces = 0;
      Q.unitToOpen = true;
      if (endAfter) break;
    } else if (Q.body.size() > static_cast<std::size_t>(kPieceFlush)) {
      if (WriteTextUnit() != 0) return Fail(-2);
    }
  }
  if (EndDcaDocument() != 0) return Fail(-2);
  return 0;
}

namespace {
int ConvertProcOf(plat::File& input, plat::File& output, const std::string&) { return ConvertQvToDca(input, output); }
}  // namespace

int QvtodcaMain(const plat::Args& args) { return ConverterMain(Converter::QvToDca, args, ConvertProcOf); }

}  // namespace dca
