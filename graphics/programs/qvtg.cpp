// QVTG: the command line, the document and its companion, the output, and
// the end of the program.
#include "graphics/qvtg.h"

#include <string_view>

#include "docformat/format.h"
#include "graphics/conin.h"
#include "graphics/prnout.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace graphics {

QvtgState Qvtg;

void QvtgInit() {
  plat::FileClose(Qvtg.doc);
  Qvtg = QvtgState{};
}

int CheckDocumentName(const std::string& name) {
  Qvtg.language = 'H';
  // The extension is the file name's: a directory may hold a '.' of its own.
  std::size_t dot = name.find('.', static_cast<std::size_t>(FileNameStart(name.c_str())));
  if (dot == std::string::npos || dot >= 61) {
    GMsgf(kAlways, " ERROR in Scribant file name! ('%s')\n", name.c_str());
    return -1;
  }
  char lang = dot + 2 < name.size() ? name[dot + 2] : '\0';
  if (lang == 'H' || lang == 'h') {
    Qvtg.language = 'H';
    return 0;
  }
  if (lang == 'V' || lang == 'v') {
    Qvtg.language = 'E';
    return 0;
  }
  GMsgf(kAlways, " ERROR in file name ('%s') ! ", name.c_str());
  GMsg(kAlways, " '.qvs' or '.qhs' expected !\n");
  return -1;
}

void WaitKeyAndExit(int code) {
  ConDropWaitingKeys();
  GMsg(kAlways, "            press any key to exit -->   \n");
  try {
    plat::ReadKeyCode();
  } catch (const plat::HaltSignal& h) {
    // No key can come any more (standard input ended): the program still
    // ends with its own code.
    if (h.code != plat::kEndOfKeysExit) throw;
  }
  GMsg(kAlways, "            good by!!!   \n");
  plat::Halt(code & 0xFF);
}

namespace {

// The graphics indicator character from header record 5 of the companion:
// two hexadecimal digits at column 66 (byte 578 of the file), low 7 bits.
uint8_t ReadGraphicsIndicator(plat::File& f) {
  char digits[2] = {'0', '0'};
  std::size_t got = 0;
  constexpr long kAt = 4 * docformat::kRecordBytes + docformat::rec5::kGraphicsChr.col;
  if (plat::FileSeek(f, kAt) == 0) plat::FileRead(f, digits, 2, &got);
  for (std::size_t i = got; i < 2; ++i) digits[i] = '0';  // a short companion reads as "00"
  return docformat::HexByteAt(std::string_view(digits, 2), 0) & 0x7F;
}

}  // namespace

}  // namespace graphics

int QvtgMain(const plat::Args& args) {
  using namespace graphics;
  PrnOutInit();
  QvtgInit();
  if (args.empty()) {
    GMsgf(kAlways, "            %s  \n", "USAGE: QVTG [{H/C} {P/E} {LPTx/COMx}]");
    return 255;
  }
  QvtgState& q = Qvtg;
  q.docName = args[0];
  CheckDocumentName(q.docName);
  auto first = [](const std::string& s, std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (args.size() > 1) {
    q.printer = first(args[1], 0);
    CheckDocumentName(q.docName);
  }
  if (args.size() > 2) q.output = first(args[2], 0);
  if (args.size() > 3) {
    char letter = first(args[3], 0), digit = first(args[3], 3);
    PrnOut.portLetter = (letter == 'L' || letter == 'C' || letter == 'l' || letter == 'c') ? letter : 'L';
    PrnOut.portDigit = (digit == '1' || digit == '2' || digit == '3') ? digit : '1';
  }
  if (args.size() > 4) PrnOut.level = static_cast<int16_t>(first(args[4], 0) - '0');

  if (plat::FileOpen(q.doc, q.docName, plat::Access::Read, plat::Share::DenyWrite) != 0) {
    GMsgf(kAlways, "            ERROR-cant open input file (%s)  \n", q.docName.c_str());
    WaitKeyAndExit(255);
  }
  std::string companion = q.docName;
  if (!companion.empty()) companion.back() = 'R';
  {
    plat::File comp;
    if (plat::FileOpen(comp, companion, plat::Access::Read, plat::Share::DenyWrite) != 0) {
      GMsgf(kAlways, " Unable to open Document: '%s'.\n Program Aborted.\n", companion.c_str());
      return 255;
    }
    q.gfi = ReadGraphicsIndicator(comp);
    plat::FileClose(comp);
  }
  if (NormalizePrinterLetter(q.printer) == 0) {
    GMsgf(kAlways, "            ERROR-unknown printer type (%c)  \n", q.printer);
    WaitKeyAndExit(255);
  }
  if (q.output != 'P' && q.output != 'F' && q.output != 'p' && q.output != 'f') {
    GMsg(0, "             WARNING-illegal output spec` (default=P)  \n");
    q.output = 'P';
  }
  if (CheckDocumentName(q.docName) == -1) WaitKeyAndExit(255);
  PrnOut.rasterMode = '1';

  if (q.output == 'F' || q.output == 'f') {
    std::string blanks(44, ' ');
    GMsg(kAlways, (blanks + "\n").c_str());
    GMsg(kAlways, "            enter output file name -->      \n");
    GMsg(kAlways, blanks.c_str());
    char fileName[64];
    ConReadWord(fileName, 63);
    if (plat::FileCreate(PrnOut.outFile, fileName) != 0) {
      GMsgf(kAlways, "            ERROR-cant open file (%s) \n", fileName);
      WaitKeyAndExit(255);
    }
    PrnOut.outputKind = kOutputFile;
  } else {
    PrnOut.outputKind = kOutputPort;
  }
  GMsg(1, " program 'QVTG'; in main\n");

  char prn = q.printer;
  char driver = (prn == 'C' || prn == 'c') ? 'C' : 'H';
  if (PRINT_ALL(q.gfi, driver, 'I') == -1) {
    GMsg(0, " ERROR encountered while printing file!\n");
    WaitKeyAndExit(255);
  }
  if (PrnOut.level > 0) {
    GMsg(kAlways, "            program terminated sucessefully !!!   \n");
    WaitKeyAndExit(1);
  }
  plat::FileClose(q.doc);
  plat::FileClose(PrnOut.outFile);
  return 0;
}
