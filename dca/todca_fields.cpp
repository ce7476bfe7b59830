// qvtodca: the structured fields of the DCA file (prefix, format units, text
// units, body-text pieces with the header remarks, end of the document).
//
// Every introducer written counts 5 bytes towards the current text unit, and
// so do the unit number digits, the header remarks and the body text; the
// data of the other fields does not.
#include <algorithm>
#include <cstring>

#include "dca/messages.h"
#include "dca/profile.h"
#include "dca/todca.h"

namespace dca {

int WriteOutput(const uint8_t* p, std::size_t n) {
  if (n == 0) return 0;
  if (!ChargeOutput(n)) return -2;
  return plat::FileWrite(*Q.out, p, n) == 0 ? 0 : -2;
}

namespace {

int Put(const uint8_t* p, std::size_t n) { return WriteOutput(p, n); }

int PutWords(std::initializer_list<int> words) {
  uint8_t buf[32];
  std::size_t n = 0;
  for (int w : words) n += PutBigEndianWord(buf, n, static_cast<uint16_t>(w));
  return Put(buf, n);
}

// E5 07, page parameters: four zero bytes, page width, page length, text top
// (twice), text bottom.
int WritePageParameters() {
  if (WriteIntroducer(0xE5, 0x07, kTplPageParams.length) != 0) return -2;
  const HeaderValues& h = Q.h;
  return PutWords({0, 0, h.pageWidthValue, h.pageLengthValue, h.textTop, h.textTop, h.textBottom});
}

// E6 01, line format: the 27 bytes of the current line-format values.
int WriteLineFormat() {
  if (WriteIntroducer(0xE6, 0x01, kTplLineFormat.length) != 0) return -2;
  uint8_t data[kLineFormatDataLen];
  PutLineFormatData(data, CurrentLineFormat());
  return Put(data, sizeof data);
}

// E6 02, tab stop list: 00, unit flag 00 (columns), kind and position of each
// stop.
int WriteTabStopList() {
  if (WriteIntroducer(0xE6, 0x02, 7 + 3 * Q.tabCount) != 0) return -2;
  uint8_t data[2 + 3 * kMaxTabs] = {0, 0};
  std::size_t n = 2;
  for (int i = 0; i < Q.tabCount; ++i) {
    data[n++] = Q.tabs[i].kind;
    n += PutBigEndianWord(data, n, static_cast<uint16_t>(Q.tabs[i].position));
  }
  return Put(data, n);
}

// E5 08, page numbering start: the first page number, 00 01 00.
int WritePageNumbering(int firstPage) {
  if (WriteIntroducer(0xE5, 0x08, kTplPageNumbering.length) != 0) return -2;
  uint8_t data[5] = {0, 0, 0, 1, 0};
  PutBigEndianWord(data, 0, static_cast<uint16_t>(firstPage));
  return Put(data, sizeof data);
}

// A format unit (E2 01) or format change (E2 04) with its four nested fields.
int WriteFormatBody(uint8_t type, int firstPage) {
  if (WriteIntroducer(0xE2, type, 73 + 3 * Q.tabCount) != 0) return -2;
  if (WritePageParameters() != 0 || WriteLineFormat() != 0 || WriteTabStopList() != 0 ||
      WritePageNumbering(firstPage) != 0)
    return -2;
  return 0;
}

// The header records (five, four in a version-4 document), each as a remark
// 2B D5 83 C1 26 + 128 bytes.
int WriteHeaderRemarks() {
  uint8_t buf[kRecords * kHeaderRemarkLen];
  std::size_t n = 0;
  for (int r = 0; r < Q.headerRecords; ++r) {
    std::memcpy(buf + n, kHeaderRemarkPrefix, sizeof kHeaderRemarkPrefix);
    n += sizeof kHeaderRemarkPrefix;
    std::memcpy(buf + n, Q.records[r], kRecordBytes);
    n += kRecordBytes;
  }
  if (Put(buf, n) != 0) return -2;
  Q.unitBytes += static_cast<long>(n);
  return 0;
}

}  // namespace

int WriteIntroducer(uint8_t cls, uint8_t type, int length) {
  FieldTemplate t{static_cast<uint16_t>(length), cls, type, 0, 0};
  uint8_t b[kIntroducerLen];
  IntroducerBytes(t, b);
  if (Put(b, sizeof b) != 0) return -2;
  Q.unitBytes += kIntroducerLen;
  return 0;
}

// E1 03, then E2 05 (document parameters): 00 01, 01 00, 23 zero bytes, 01.
int WriteDocumentPrefix() {
  if (WriteIntroducer(0xE1, 0x03, kTplUnitPrefix.length) != 0) return -2;
  if (WriteIntroducer(0xE2, 0x05, kTplDocParams.length) != 0) return -2;
  uint8_t data[28] = {0x00, 0x01, 0x01, 0x00};
  data[27] = 1;
  return Put(data, sizeof data);
}

int WriteFormatUnit() {
  if (WriteIntroducer(0xE1, 0x03, kTplUnitPrefix.length) != 0) return -2;
  return WriteFormatBody(0x01, Q.h.firstPage);
}

int WriteFormatChange() { return WriteFormatBody(0x04, 0); }

// E1 04 and the six EBCDIC digits of the unit number.
int WriteTextUnitPrefix() {
  if (WriteIntroducer(0xE1, 0x04, kTplTextUnit.length) != 0) return -2;
  if (Put(Q.unitNumber, sizeof Q.unitNumber) != 0) return -2;
  Q.unitBytes += sizeof Q.unitNumber;
  Q.unitOpen = true;
  return 0;
}

// The first four digits count up in decimal; when they wrap from 9999 the
// fifth digit becomes 1.
void NextTextUnitNumber() {
  for (int i = 3; i >= 0; --i) {
    if (Q.unitNumber[i] < 0xF9) {
      ++Q.unitNumber[i];
      return;
    }
    Q.unitNumber[i] = 0xF0;
  }
  Q.unitNumber[4] = 0xF1;
}

// The buffered body text as an E8 07 piece (more than one when the buffer
// holds more than one field can carry). The first piece of the file opens
// with the header remarks.
int WriteTextUnit() {
  std::size_t done = 0;
  do {
    std::size_t n = std::min(Q.body.size() - done, static_cast<std::size_t>(kMaxPieceData));
    int extra = Q.firstPiece ? Q.headerRecords * kHeaderRemarkLen : 0;
    if (WriteIntroducer(0xE8, 0x07, static_cast<int>(n) + kIntroducerLen + extra) != 0) return -2;
    if (Q.firstPiece) {
      if (WriteHeaderRemarks() != 0) return -2;
      Q.firstPiece = false;
    }
    if (Put(Q.body.data() + done, n) != 0) return -2;
    Q.unitBytes += static_cast<long>(n);
    ++Q.unitPieces;
    done += n;
  } while (done < Q.body.size());
  Q.body.clear();
  return 0;
}

int EndTextUnit() {
  Q.body.push_back(bc::kPE);
  if (WriteTextUnit() != 0) return -2;
  Q.unitOpen = false;
  NextTextUnitNumber();
  return 0;
}

// Closes an open unit (an empty one gets one blank), then E1 06 and a last
// E8 07 holding PE. A document whose body made no text unit (an empty body,
// or margin texts only) still gets one, holding only the header remarks and
// PE: the header records travel in no other place.
int EndDcaDocument() {
  if (Q.unitOpen) {
    if (Q.body.empty()) Q.body.push_back(0x20);
    if (EndTextUnit() != 0) return -2;
  } else if (Q.firstPiece) {
    if (WriteTextUnitPrefix() != 0) return -2;
    Q.body.clear();
    if (EndTextUnit() != 0) return -2;
  }
  if (WriteIntroducer(0xE1, 0x06, kTplDocEnd.length) != 0) return -2;
  if (WriteIntroducer(0xE8, 0x07, kIntroducerLen + 1) != 0) return -2;
  const uint8_t pe = bc::kPE;
  return Put(&pe, 1);
}

}  // namespace dca
