// QVTG's printing loop: the document byte by byte to the printer, the held
// 0x1A, the Esc stop, and the graph commands between graphics indicator
// characters.
#include <string>

#include "graphics/conin.h"
#include "graphics/iso6429.h"
#include "graphics/prnout.h"
#include "graphics/qvtg.h"
#include "platform/keyboard.h"

namespace graphics {

namespace {

constexpr int kEnd = -1;        // the document has ended
constexpr int kReadError = -2;  // the document could not be read
constexpr uint8_t kEndOfText = 0x1A;

// The next byte of the document, kEnd or kReadError.
int DocByte() {
  QvtgState& q = Qvtg;
  if (q.docPos == q.docEnd) {
    std::size_t got = 0;
    if (plat::FileRead(q.doc, q.docBuf, sizeof q.docBuf, &got) != 0) return kReadError;
    if (got == 0) return kEnd;
    q.docPos = 0;
    q.docEnd = got;
  }
  return q.docBuf[q.docPos++];
}

int SendByte(uint8_t c) { return SendBytes(&c, 1); }

// Esc between document bytes.
void StopProtocol() { AskStop("          do you want to exit ? (Y/N)  ", "          terminated by user  \n"); }

}  // namespace

void AskStop(const char* question, const char* stopped) {
  if (PrnOut.level <= 0) {
    GMsg(kAlways, "          terminated by user   \n");
    plat::Halt(0);
  }
  ConDropWaitingKeys();
  GMsg(kAlways, question);
  char answer[64];
  ConReadWord(answer, 63);
  if (answer[0] == 'Y' || answer[0] == 'y') {
    GMsg(kAlways, stopped);
    plat::Halt(0);
  }
  GMsg(kAlways, "          continue...   \n");
}

int ReadGraphCommand(uint8_t gfi) {
  QvtgState& q = Qvtg;
  std::size_t n = 0;
  int c;
  // As many bytes as fit, up to the closing GFI; the byte read when 64 are
  // stored is consumed and dropped.
  while ((c = DocByte()) != gfi && c >= 0 && n < kCommandMax) q.cmd[n++] = static_cast<char>(c);
  // An empty read leaves the text of the previous command in place.
  if (n > 0) q.cmd[n] = '\0';
  if (n < 1 || n > 62) return -1;
  if (c < 0) {
    GMsg(0, "ERROR! EOF encountered while reading graphic file name\n");
    return -1;
  }
  if (DocByte() == gfi) return static_cast<int>(n) + 4;
  GMsgf(1, "WARNING- graphic file name followed only by 1 '%c'\n", gfi);
  return static_cast<int>(n) + 3;
}

int PRINT_ALL(uint8_t gfi_ch, char prn_ch, char mode) {
  QvtgState& q = Qvtg;
  GMsgf(1, "begin of 'PRINT_ALL'.gfi_ch=%c, prn_ch=%c\n", gfi_ch, prn_ch);
  std::string blanks(50, ' ');
  GMsg(0, (blanks + "\n").c_str());
  GMsg(0, "          printing file... press 'ESC' to stop    \n");
  GMsg(0, (blanks + "\n").c_str());
  if (PrinterInit(prn_ch) == -1) {
    GMsg(0, "ERROR while setting printer!");
    return -1;
  }
  ConDropWaitingKeys();
  bool held1A = false;
  (void)mode;  // always 'I': the ISO printer is switched to its ISO mode for every graph
  for (;;) {
    int c = DocByte();
    if (c == kEnd) return 1;
    if (c == kReadError) {
      GMsg(0, " ERROR in reading Scribant file !!!\n");
      return -1;
    }
    if (c == kEndOfText) {
      if (held1A) return 1;
      held1A = true;
      continue;
    }
    if (held1A) {
      held1A = false;
      if (SendByte(kEndOfText) == -1) return -1;
    }
    if (plat::KeyPressed() && plat::ReadKeyCode() == plat::key::kEsc) StopProtocol();
    if (c != gfi_ch) {
      if (SendByte(static_cast<uint8_t>(c)) == -1) return -1;
      continue;
    }
    int c2 = DocByte();
    if (c2 != gfi_ch && c2 >= 0) {
      if (SendByte(gfi_ch) == -1 || SendByte(static_cast<uint8_t>(c2)) == -1) return -1;
      continue;
    }
    if (ReadGraphCommand(gfi_ch) == -1) {
      GMsg(0, "\nERROR in graphic file specifications!");
      GMsgf(0, " '%s'  (file ignored)\n", q.cmd);
      continue;
    }
    if (ParseGraphCommand(q.name, q.ext) == -1) {
      GMsgf(0, "\nERROR in command string '%s'", q.cmd);
      GMsg(0, " (file ignored)\n");
      continue;
    }
    if (prn_ch == 'C' && IsoSetMode('I') == -1) {
      GMsg(0, "ERROR changing printer mode (I)\n");
      return -1;
    }
    if (PrinterSaveCursor(prn_ch) == -1) {
      GMsg(0, "ERROR in saving cursor position\n");
      return -1;
    }
    char kind;
    const char* failed;
    switch (GraphTypeOf(q.ext)) {
      case kGraphTiff:
        kind = 'T';
        failed = " ERROR in printing tiff file ";
        break;
      case kGraphPic:
        kind = 'P';
        failed = " ERROR in printing pic file ";
        break;
      case kGraphHpgl:
        kind = 'H';
        failed = " ERROR in printing hpgl file ";
        break;
      default:
        kind = 'O';
        failed = " ERROR in printing file ";
        break;
    }
    if (PrintGraph(prn_ch, kind, q.ext) == -1) {
      GMsg(0, failed);
      GMsgf(0, "'%s' (file ignored)\n", q.name);
    }
    // A graph of the fourth kind keeps its saved position and has no move.
    if (kind == 'O') continue;
    if (PrinterRestoreCursor(prn_ch) == -1) {
      GMsg(0, "ERROR in restoring cursor position\n");
      return -1;
    }
    if (PrinterMoveAfterGraph(prn_ch) == -1) {
      GMsg(0, "ERROR in moving cursor after graph!\n");
      return -1;
    }
  }
}

}  // namespace graphics
