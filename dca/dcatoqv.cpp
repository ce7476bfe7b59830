// dcatoqv: the conversion driver, the document prefix and the format changes
// between text units.
//
// Grammar of the DCA file as this reader takes it:
//
//   E1 03  E2 05                      document parameters
//   E1 03  E2 01 [margin texts]       primary format unit (slot 0)
//   [E1 03  E2 02 [margin texts]]     alternate format unit (slot 1)
//   { E1 04                           text unit, length 11
//     [E3 01 | E3 02 | E3 03 | E2 04 [margin texts]]   format change
//     E8 07 { E8 07 }                 body text; the last piece ends with PE
//   }
//   E1 06                             end of document; nothing after it is read
//
//   margin texts:  E5 01 | E5 04, then E8 01..E8 06 fields; a second group
//                  may follow under the other of E5 01 / E5 04.
#include "dca/dcatoqv.h"

#include <algorithm>
#include <cstring>

#include "dcatoqv_state.h"

namespace dca::rd {

ReaderState R;

uint8_t ParMark() { return Hebrew() ? 0xC3 : 0x03; }
uint8_t TabFillByte() { return Hebrew() ? 0xC1 : 0x01; }

void PutHexByte(int value, uint8_t* rec, int col) {
  unsigned v = static_cast<unsigned>(value) & 0xFF;
  rec[col] = static_cast<uint8_t>(HexDigitOf(v >> 4));
  rec[col + 1] = static_cast<uint8_t>(HexDigitOf(v & 15));
}

void PutHexWord(int value, uint8_t* rec, int col) {
  unsigned v = static_cast<unsigned>(value) & 0xFFFF;
  PutHexByte(static_cast<int>(v & 0xFF), rec, col);
  PutHexByte(static_cast<int>(v >> 8), rec, col + 2);
}

namespace {
int DigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // not a digit: read as 0
}
}  // namespace

int HexPairValue(uint8_t high, uint8_t low) { return DigitValue(high) * 16 + DigitValue(low); }

int GetHexField(int col, int digits, const uint8_t* rec) {
  if (digits == 1) return DigitValue(rec[col]);
  if (digits == 2) return HexPairValue(rec[col], rec[col + 1]);
  return HexPairValue(rec[col], rec[col + 1]) | (HexPairValue(rec[col + 2], rec[col + 3]) << 8);
}

int TwipsToMm(int twips) { return (twips / 50) * 127 / 144 + 1; }

int CharsToMm(int k, int pitch) { return (k * pitch * 127 + 3600) / 7200; }

// ---- Reading the DCA file ----

namespace {

bool ReadExact(uint8_t* dst, std::size_t n) {
  std::size_t got = 0;
  if (n == 0) return true;
  return plat::FileRead(*R.in, dst, n, &got) == 0 && got == n;
}

bool SkipBytes(long n) {
  uint8_t scratch[512];
  while (n > 0) {
    std::size_t k = static_cast<std::size_t>(std::min<long>(n, sizeof scratch));
    if (!ReadExact(scratch, k)) return false;
    n -= static_cast<long>(k);
  }
  return true;
}

}  // namespace

int LookupFieldCode(uint8_t cls, uint8_t type) {
  int code = FieldCodeOf(cls, type);
  if (code == fld::kUnknown) ReportMessage(-5);
  return code;
}

int ReadFieldIntroducer() {
  if (!ReadExact(R.fb, kIntroducerLen)) {
    R.fieldCode = -1;
    R.fieldLen = 0;
    return ReportMessage(-1);
  }
  Introducer in = ParseIntroducer(R.fb);
  R.fieldLen = in.length;
  R.fieldCode = LookupFieldCode(in.cls, in.type);
  return R.fieldCode;
}

int ReadFieldData() {
  long want = std::max(0, R.fieldLen - kIntroducerLen);
  long keep = std::min<long>(want, kWindow);
  if (!ReadExact(R.fb + kIntroducerLen, static_cast<std::size_t>(keep))) {
    ReportMessage(-1);
    return -1;
  }
  std::memset(R.fb + kIntroducerLen + keep, 0, static_cast<std::size_t>(kFieldBuf - kIntroducerLen - keep));
  if (want > keep) {
    // The buffer takes 1024 data bytes: the rest is passed over.
    ReportMessage(7);
    if (!SkipBytes(want - keep)) {
      ReportMessage(-1);
      return -1;
    }
  }
  R.dataLen = static_cast<int>(keep);
  return R.dataLen;
}

// ---- Output name ----

namespace {

// 0, or -3 after logging error -3. Takes the language from the extension and
// keeps the file name without its drive and directory.
int CheckOutputName(const std::string& name) {
  std::size_t n = name.size();
  std::string ext = n >= 4 ? name.substr(n - 4) : std::string();
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext == ".QHR") {
    R.language = 2;
  } else if (ext == ".QVR") {
    R.language = 1;
  } else {
    return ReportMessage(-3);
  }
  std::size_t cut = name.find_last_of("\\/:");
  R.outName = cut == std::string::npos ? name : name.substr(cut + 1);
  return 0;
}

void InitConversion(plat::File& input, plat::File& output) {
  R = ReaderState();
  R.in = &input;
  R.out = &output;
  for (FormatSlot& s : R.slot) s.spacing = 2;
}

// Reads the document parameters (E2 05) in the buffer.
void ReadDocumentParameters() {
  if (R.fieldLen < 9 || R.fieldLen > 36) ReportMessage(7);
  if (ReadFieldData() < 0) return;
  bool hebrewCapable = R.dataLen > 27 && R.fb[kIntroducerLen + 27] == 1;
  if (Hebrew() && !hebrewCapable) ReportMessage(11);
}

// Logs error -4 unless the field read is the one required; a failed read
// (already logged) gives its own number.
int Require(int code, int wanted) {
  if (code == wanted) return 0;
  if (code == -1) return -1;
  return ReportMessage(-4);
}

// E1 03 E2 05 E1 03 E2 01 [E1 03 E2 02], leaving the first E1 04 in the buffer.
int ReadDocumentPrefix() {
  int rc;
  if ((rc = Require(ReadFieldIntroducer(), fld::kUnitPrefix)) != 0) return rc;
  if ((rc = Require(ReadFieldIntroducer(), fld::kDocParams)) != 0) return rc;
  ReadDocumentParameters();
  if (LastIsError()) return LastMessage();
  if ((rc = Require(ReadFieldIntroducer(), fld::kUnitPrefix)) != 0) return rc;
  if ((rc = Require(ReadFieldIntroducer(), fld::kPrimaryFormat)) != 0) return rc;
  int code = ReadFormatUnit(0);
  if (LastIsError()) return LastMessage();
  if (code == fld::kUnitPrefix) {
    if ((rc = Require(ReadFieldIntroducer(), fld::kAlternateFormat)) != 0) return rc;
    code = ReadFormatUnit(1);
    if (LastIsError()) return LastMessage();
  }
  return Require(code, fld::kTextUnit);
}

}  // namespace

// ---- Format changes between text units ----

void SelectSlot(int s, bool evenWhenCurrent) {
  if (s == R.curSlot && !evenWhenCurrent) return;
  int target = s;
  R.prevSlot = R.curSlot;
  R.curSlot = R.useSlot = target;
  ReportMessage(9);
  ActivateFormat(target);
}

int ChangeFormat(int code) {
  // A line still waiting for its end belongs to the format before the change:
  // it ends here as a paragraph, before any record of the change.
  FlushWaitingLine();
  R.mtPending = true;
  if (code == fld::kSelectPrimary || code == fld::kSelectPrimary2) {
    SelectSlot(0, false);
    for (;;) {
      int next = ReadFieldIntroducer();
      if (next == fld::kBodyText) break;
      if (next == fld::kReturnFormat) continue;  // its five bytes are all of it
      if (next == fld::kFormatChange) {
        if (ReadFieldData() < 0) break;
        SelectSlot(2, false);
        continue;
      }
      if (next != -1) ReportMessage(-4);
      break;
    }
  } else if (code == fld::kReturnFormat) {
    SelectSlot(R.prevSlot, true);
    if (ReadFieldIntroducer() != -1) ReportMessage(1);
  } else if (code == fld::kFormatChange) {
    ReadFormatUnit(2);
  } else {
    ReportMessage(1);
  }
  if (R.blockOpen) {
    PutCommandRecord('E');
    R.blockOpen = false;
  }
  R.inlineActive = false;
  R.tabCounter = 0;
  return 0;
}

// ---- The driver ----

namespace {

int Fail(int number) { return ReportMessage(number); }

int Convert(const std::string& outputName) {
  if (CheckOutputName(outputName) != 0) return -3;
  ReadDocumentPrefix();
  if (LastIsError()) return Fail(-6);
  if (R.fieldCode != fld::kTextUnit) return Fail(-4);

  while (R.fieldCode == fld::kTextUnit) {
    R.endOfTextUnit = false;
    if (R.fieldLen != 11) return Fail(-7);
    if (!ReadExact(R.fb + kIntroducerLen, 6)) return Fail(-1);

    int code = ReadFieldIntroducer();
    if (code != fld::kBodyText) ChangeFormat(code);
    if (LastIsError()) return Fail(-7);
    if (R.fieldCode != fld::kBodyText) return Fail(-4);

    if (!R.headerPending && R.mtPending) {
      WriteMarginTexts();
      if (LastIsError()) return Fail(-8);
    }

    R.linesOnPage = 0;
    while (!R.endOfTextUnit) {
      if (R.fieldCode != fld::kBodyText) {
        ReportMessage(1);
        break;
      }
      if (R.fieldLen < 6 || R.fieldLen > 32767) return Fail(-7);
      ReadBodyText(R.fieldLen - kIntroducerLen);
      if (LastIsError()) return Fail(-9);
      if (ReadFieldIntroducer() == -1) return -1;
    }
    R.mtPending = false;
  }

  if (R.fieldCode != fld::kDocEnd) return Fail(-4);
  WriteDocumentEnd();
  return LastIsError() ? LastMessage() : 0;
}

}  // namespace

}  // namespace dca::rd

namespace dca {

int ConvertDcaToQv(plat::File& input, plat::File& output, const std::string& outputName) {
  rd::InitConversion(input, output);
  int rc = rd::Convert(outputName);
  if (rc != 0) rd::FlushHeldRecord();
  rd::R.in = rd::R.out = nullptr;
  return rc;
}

}  // namespace dca

int DcatoqvMain(const plat::Args& args) {
  return dca::ConverterMain(dca::Converter::DcaToQv, args, dca::ConvertDcaToQv);
}
