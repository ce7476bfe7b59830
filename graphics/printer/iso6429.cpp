// The ISO 6429 printer driver (printer letter 'C').
#include "graphics/iso6429.h"

#include <cstdlib>

#include "graphics/prnout.h"

namespace graphics {

namespace {

// Builds each control sequence from short pieces and hands them to the shared output functions,
// passing a failure up as -1. Moves in millimetres are converted to dots and sent after the size
// unit and unit mode; column and row moves switch the unit mode off first. Numbers pass through
// the shared PrnOut.numText, so one must be sent before the next is formatted.
const char kCsi[] = "\x1b[";

int Send(const char* text) { return SendString(text); }
int SendChar(char c) { return SendBytes(&c, 1); }

}  // namespace

// 10 mm is 118.11 dots and becomes 118.
int MmToIsoDots(int mm) { return static_cast<int>(mm * static_cast<double>(11.811024f)); }

int IsoSaveCursor() { return Send("\x1b[1x"); }
int IsoRestoreCursor() { return Send("\x1b[0x"); }
int IsoSelectSizeUnit() { return Send("\x1b[7 I"); }
int IsoSetUnitMode() { return Send("\x1b[11h"); }
int IsoResetUnitMode() { return Send("\x1b[11l"); }

// With n = 118 and final 'a' the printer receives ESC [ 118 a. A negative n goes out as 0, the
// text NumberToText leaves for it.
int IsoSendNumber(int32_t n, char final) {
  NumberToText(n, PrnOut.numText);
  if (Send(kCsi) == -1) return -1;
  if (Send(PrnOut.numText) == -1) return -1;
  return SendChar(final);
}

namespace {

// Size unit and dot mode before a move in dots; a failure is reported.
int IsoDotUnits() {
  if (IsoSelectSizeUnit() == -1) {
    GMsg(0, "ERROR in stting unit size!\n");
    return -1;
  }
  if (IsoSetUnitMode() == -1) {
    GMsg(0, "ERROR in stting dot mode!\n");
    return -1;
  }
  return 1;
}

}  // namespace

// The column is sent before the row, so a failure on the row can leave the cursor already moved
// sideways.
int IsoMoveAbsolute(int16_t x, int16_t y) {
  if (IsoDotUnits() == -1) return -1;
  if (IsoSendNumber(MmToIsoDots(x), '`') == -1 || IsoSendNumber(MmToIsoDots(y), 'd') == -1) {
    GMsg(0, "ERROR in stting cursor position!\n");
    return -1;
  }
  return 1;
}

int IsoMoveRelativeDots(int16_t mm, char final) {
  // Both early returns come before the unit sequences, so an ignored move leaves the printer's
  // modes untouched.
  if (mm == 0) return 1;
  if (mm < 0) {
    GMsg(1, "WARNING! negative cursor movement spec! (ignored)\n");
    return 1;
  }
  if (IsoDotUnits() == -1) return -1;
  int dots = MmToIsoDots(mm);
  GMsg(2, "move cursor to relative position Horizontaly\n");
  GMsgf(2, "move in mm: %d ; move in 1/300 inch: %d\n", mm, dots);
  return IsoSendNumber(dots, final);
}

// The final characters are fixed to right and down. A negative x is skipped with success, and y is
// still carried out.
int IsoMoveRelative(int16_t x, int16_t y) {
  if (IsoMoveRelativeDots(x, 'a') == -1) return -1;
  return IsoMoveRelativeDots(y, 'e');
}

int IsoMoveToGraphPos() {
  if (!PrnOut.absPos) return 1;
  if (IsoMoveAbsolute(PrnOut.x_pos, PrnOut.y_pos) == -1) {
    GMsg(0, "ERROR while setting cursor position!!!\n");
    return -1;
  }
  GMsgf(2, "-moving to absolute position (x=%d, y=%d)\n", PrnOut.x_pos, PrnOut.y_pos);
  return 1;
}

int IsoMoveAfterGraph() {
  int move = PrnOut.moveAfter;
  // IsoMoveRelativeDots ignores negative distances, so the sign is turned into the final character
  // and the magnitude is passed on: -10 becomes 118 dots with 'j'.
  int16_t pos = static_cast<int16_t>(std::abs(move));
  char direction = move < 0 ? 'j' : 'a';
  GMsgf(2, "move cursor after graph image (pos=%d mm", pos);
  GMsgf(2, ", direction = %c)\n", direction);
  if (IsoMoveRelativeDots(pos, direction) == -1) {
    GMsg(0, "ERROR in changing cursor relative position\n");
    return -1;
  }
  return 1;
}

int IsoMoveColumns(int n, int code) {
  // With the unit mode still set, the count would be taken as dots instead of character columns.
  if (IsoResetUnitMode() == -1) {
    GMsg(0, "ERROR in restting mode!\n");
    return -1;
  }
  return IsoSendNumber(n, code == 4 ? 'a' : 'j');
}

int IsoMoveRows(int n, int code) {
  if (IsoResetUnitMode() == -1) {
    GMsg(0, "ERROR in restting mode!\n");
    return -1;
  }
  return IsoSendNumber(n, code == 6 ? 'k' : 'e');
}

int IsoRasterHeader(int32_t total, int bytesPerRow, const char* res) {
  int ok = 1;
  NumberToText(total, PrnOut.numText);
  if (ok != -1) ok = Send(kCsi);
  if (ok != -1) ok = Send(PrnOut.numText);
  if (ok != -1) ok = SendChar(';');
  // numText is reused here, which is why the total has to be sent before this line. Once ok is -1
  // the remaining sends are skipped and the single report below covers them all.
  NumberToText(bytesPerRow, PrnOut.numText);
  if (ok != -1) ok = Send(PrnOut.numText);
  if (ok != -1) ok = SendChar(';');
  if (ok != -1) ok = Send(res);
  if (ok != -1) ok = Send(".r");
  if (ok == -1) {
    GMsg(0, "ERROR in writing graphic data!\n");
    return -1;
  }
  return 1;
}

int IsoRasterRow(int nom, const uint8_t* row) {
  int res = SendBytes(row, nom);
  if (res == -1) {
    GMsgf(0, "ERROR in writing graphic data! (nom=%d, res=%d)\n", nom, res);
    return -1;
  }
  return 1;
}

// The match is case-sensitive; NormalizeModeLetter yields the capitals expected here.
int IsoSetMode(char mode) {
  if (mode == 'I') return Send("\x1b;");
  if (mode == 'D') return Send("\x1b:");
  GMsg(0, "ERROR! unknown mode!\n");
  return -1;
}

}  // namespace graphics
