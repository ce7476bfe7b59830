// The print-file filter: a captured PCL file scanned byte by byte into the
// converted print file, with its width and height measured for the marker
// header.
#include "graphics/pclfilter.h"

#include <cstring>

#include "graphics/dosfile.h"
#include "graphics/graphfiles.h"
#include "graphics/prnout.h"

namespace graphics {

PclFilterState PclF;

void PclFilterInit() { PclF = PclFilterState{}; }

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFF = 0x0C;

void Put(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    if (PclF.outLen == kPclOutSize) {
      // Never reached by the growth a block can have; should it be, the
      // bytes go to the file now rather than anywhere else.
      if (PclF.work == nullptr || DosWrite(*PclF.work, PclF.out, PclF.outLen) != PclF.outLen) PclF.writeFailed = true;
      PclF.outLen = 0;
    }
    PclF.out[PclF.outLen++] = bytes[i];
  }
}
void Put(uint8_t b) { Put(&b, 1); }
void Put(const char* s) { Put(reinterpret_cast<const uint8_t*>(s), static_cast<int>(std::strlen(s))); }

void Add(uint8_t b) {
  if (PclF.seqLen < kPclSeqRoom) PclF.seq[PclF.seqLen++] = b;
}
void WriteSequence() {
  Put(PclF.seq, PclF.seqLen);
  PclF.seqLen = 0;
}
void DropSequence() { PclF.seqLen = 0; }

// The sequence is not one the filter knows: its first byte is written and
// the rest scanned again.
void Unknown() {
  HandBack(PclF.seqLen);
  PclF.state = 1;
}

void Terminator(uint8_t t) {
  const int len = PclF.seqLen;
  const int64_t number = PendingNumber(1);
  if (PclF.relFlag == 1 && len >= 5 && t == 'X') {
    // An absolute horizontal move becomes a relative one behind a push.
    EmitPendingYMove();
    PclF.height += 1;
    PclF.rowWidth += number;
    Put("\x1b*p+1Y");
    Put("\x1b&f0S");
    PclF.pushInserted = 1;
    Put(PclF.seq, 3);
    Put('+');
    Put(PclF.seq + 3, len - 3);
    Put(t);
    if (PclF.rowWidth > PclF.maxWidth) PclF.maxWidth = PclF.rowWidth;
    PclF.rowWidth = 0;
    DropSequence();
  } else if (PclF.relFlag == 1 && len >= 5 && t == 'Y') {
    DropSequence();  // an absolute vertical move
  } else if (t == 'Y' && len >= 5) {
    PclF.pendingY += number;
    DropSequence();
  } else {
    if (t == 'X' && len >= 5) {
      EmitPendingYMove();
      PclF.rowWidth += number;
    } else if (t == 'W' && len >= 4) {
      EmitPendingYMove();
      PclF.rowWidth += 8 * number;
      // The row's n data bytes follow: they are picture, not commands.
      PclF.rasterLeft = number > 0 ? number : 0;
    }
    Add(t);
    WriteSequence();
  }
  PclF.relFlag = 0;
  PclF.state = 1;
}

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

void Scan(uint8_t b) {
  switch (PclF.state) {
    case 1:
      if (b == kEsc) {
        Add(b);
        PclF.state = 2;
      } else if (b == kFF) {
        Add(b);
        PclF.state = 5;
      } else {
        Put(b);
      }
      return;
    case 2:
      if (b == '&') {
        Add(b);
        PclF.state = 3;
      } else if (b == '*') {
        Add(b);
        PclF.state = 4;
      } else {
        EmitPendingYMove();
        Add(b);
        Unknown();
      }
      return;
    case 3:
      Add(b);
      if (b == 'l')
        PclF.state = 31;
      else
        Unknown();
      return;
    case 31:
      Add(b);
      if (b == '0' || b == '1')
        PclF.state = 32;
      else
        Unknown();
      return;
    case 32:
      if (b == 'E') {
        DropSequence();
        PclF.state = 1;
      } else {
        Add(b);
        Unknown();
      }
      return;
    case 4:
      if (b == 'p' || b == 'b') {
        Add(b);
        PclF.state = 41;
      } else if (b == 'r') {
        EmitPendingYMove();
        Add(b);
        PclF.state = 6;
      } else {
        EmitPendingYMove();
        Add(b);
        Unknown();
      }
      return;
    case 41:
      Add(b);
      PclF.relFlag = (b == '+' || b == '-') ? 0 : 1;
      PclF.state = 42;
      return;
    case 42:
      if (b == 'X' || b == 'Y' || b == 'W') {
        Terminator(b);
      } else if (IsDigit(b) && PclF.seqLen + 1 < 7) {
        Add(b);
      } else {
        EmitPendingYMove();
        Add(b);
        Unknown();
      }
      return;
    case 6:
      if (b == '0' || b == '1') {
        Add(b);
        // A run of digits longer than the sequence's room (one place kept
        // for the terminator) is not a raster start the filter knows.
        if (PclF.seqLen >= kPclSeqRoom - 1) Unknown();
      } else if (b == 'A') {
        if (PclF.pushInserted == 0)
          Put("\x1b&f0S");
        else
          PclF.pushInserted = 0;
        Add(b);
        WriteSequence();
        PclF.state = 1;
      } else {
        PclF.pushInserted = 0;
        Add(b);
        WriteSequence();
        if (b == 'B') Put("\x1b&f1S");
        PclF.state = 1;
      }
      return;
    case 5:
      Add(b);
      if (b == kEsc)
        PclF.state = 51;
      else
        Unknown();
      return;
    case 51:
      if (b == 'E') {
        DropSequence();
        PclF.pendingY = 0;
        PclF.state = 1;
      } else {
        Add(b);
        Unknown();
      }
      return;
    default:
      PclF.state = 1;
      return;
  }
}

}  // namespace

void HandBack(int length) {
  if (length <= 0) return;
  Put(PclF.seq[0]);
  for (int i = length - 1; i >= 1; --i) {
    if (PclF.stackLen < kPclSeqRoom)
      PclF.stack[PclF.stackLen++] = PclF.seq[i];
    else
      Put(PclF.seq[i]);  // no room to scan it again: it passes as it is
  }
  PclF.seqLen = 0;
}

int64_t PendingNumber(int multiplier) {
  int i = 3;
  bool negative = false;
  if (i < PclF.seqLen && (PclF.seq[i] == '+' || PclF.seq[i] == '-')) negative = PclF.seq[i++] == '-';
  int64_t v = 0;
  for (; i < PclF.seqLen && IsDigit(PclF.seq[i]); ++i) v = v * 10 + (PclF.seq[i] - '0');
  return (negative ? -v : v) * multiplier;
}

void EmitPendingYMove() {
  if (PclF.pendingY == 0) return;
  int64_t magnitude = PclF.pendingY < 0 ? -PclF.pendingY : PclF.pendingY;
  if (magnitude > INT32_MAX) magnitude = INT32_MAX;
  char text[kNumberTextSize];
  NumberToText(static_cast<int32_t>(magnitude), text);
  Put("\x1b*p");
  Put(PclF.pendingY < 0 ? '-' : '+');
  Put(text);
  Put('Y');
  PclF.height += PclF.pendingY;
  PclF.pendingY = 0;
}

void FilterPrintData(const uint8_t* block, int len) {
  int i = 0;
  for (;;) {
    if (PclF.rasterLeft > 0 && PclF.stackLen == 0 && i < len) {
      // The data bytes of a raster row are copied as they stand, unscanned
      // and unmeasured, as many as the row's count says (also on into the
      // next blocks).
      int n = len - i;
      if (PclF.rasterLeft < n) n = static_cast<int>(PclF.rasterLeft);
      Put(block + i, n);
      i += n;
      PclF.rasterLeft -= n;
      continue;
    }
    uint8_t b;
    if (PclF.stackLen > 0)
      b = PclF.stack[--PclF.stackLen];
    else if (i < len)
      b = block[i++];
    else
      break;
    if (PclF.rasterLeft > 0) {
      Put(b);
      --PclF.rasterLeft;
    } else {
      Scan(b);
    }
  }
}

namespace {

bool WriteOut(plat::File& work) {
  bool ok = !PclF.writeFailed && DosWrite(work, PclF.out, PclF.outLen) == PclF.outLen;
  PclF.outLen = 0;
  if (!ok) GMsg(kAlways, "ERROR in writing data to output file\n");
  return ok;
}

int Clamp(int64_t v) { return v < 0 ? 0 : v > kPrintFieldMax ? kPrintFieldMax : static_cast<int>(v); }

}  // namespace

int ConvertPrintFile(plat::File& in, plat::File& work, char printer) {
  if (printer == 'C') return -1;
  PclF.state = 1;
  PclF.seqLen = PclF.stackLen = PclF.outLen = 0;
  PclF.rasterLeft = 0;
  PclF.work = &work;
  PclF.writeFailed = false;
  uint8_t hdr[kPrintHeaderBytes];
  PutPrintHeaderTemplate(hdr);
  Put(hdr, kPrintHeaderBytes);
  Put(kPrintPrologue, sizeof kPrintPrologue);

  uint8_t block[kPclBlock];
  int got = DosRead(in, block, kPclBlock);
  if (got > 0 && IsConvertedPrintFile(block, static_cast<std::size_t>(got))) {
    GMsg(kAlways, "ERROR this file has already been converted\n");
    return -1;
  }
  while (got > 0) {
    FilterPrintData(block, got);
    if (PclF.outLen > 0 && !WriteOut(work)) return -1;
    got = DosRead(in, block, kPclBlock);
  }
  // A failed read is no end of the data: a copy of part of the file must not
  // take the file's place.
  if (got < 0) {
    GMsg(kAlways, "ERROR in reading input file\n");
    return -1;
  }
  Put(kPrintEpilogue, sizeof kPrintEpilogue);
  if (!WriteOut(work)) return -1;

  PutPrintSize(hdr, Clamp(PclF.maxWidth), Clamp(PclF.height));
  if (DosSeek(work, kPrintWidthAt, 0) != 0 || DosWrite(work, hdr + kPrintWidthAt, 4) != 4 ||
      DosSeek(work, kPrintHeightAt, 0) != 0 || DosWrite(work, hdr + kPrintHeightAt, 4) != 4) {
    GMsg(kAlways, "ERROR in writing data to output file\n");
    return -1;
  }
  PclF.maxWidth = PclF.height = PclF.rowWidth = 0;
  PclF.work = nullptr;
  return 1;
}

}  // namespace graphics
