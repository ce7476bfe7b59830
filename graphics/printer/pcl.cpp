// The PCL printer driver (printer letter 'H').
#include "graphics/pcl.h"

#include <cstdlib>
#include <cstring>

#include "graphics/prnout.h"

namespace graphics {

namespace {

// Decipoints per millimetre (720 / 25.4), held in both precisions.
constexpr double kDeciPerMmDouble = 28.34645669291339;
constexpr float kDeciPerMmSingle = 28.346456527710f;

int Send(const char* text) { return SendString(text); }
int SendChar(char c) { return SendBytes(&c, 1); }

// ESC & a, the sign, the number text and the letter as one buffer.
int SendRelative(char sign, int32_t n, char letter) {
  // Prefix, sign, at most ten digits and the letter come to 15 bytes, well inside the buffer. The
  // terminating zero is not copied, so k is the exact count to send.
  char buf[32] = "\x1b&a";
  std::size_t k = std::strlen(buf);
  buf[k++] = sign;
  NumberToText(n, PrnOut.numText);
  std::memcpy(buf + k, PrnOut.numText, std::strlen(PrnOut.numText));
  k += std::strlen(PrnOut.numText);
  buf[k++] = letter;
  return SendBytes(buf, static_cast<int>(k));
}

}  // namespace

// The product is formed in double on purpose: 127 mm gives 3599.99998 and truncates to 3599,
// whereas a product rounded to float would already be 3600.
int MmToDecipointsAbs(int mm) { return static_cast<int>(mm * static_cast<double>(kDeciPerMmSingle)); }
int MmToDecipointsRel(int mm) { return static_cast<int>(mm * kDeciPerMmDouble); }

// The literal is split because 'e' is a hex digit and would otherwise be read as part of the \x1b
// escape.
int PclInit() {
  return Send(
      "\x1b"
      "e");
}
int PclPushCursor() { return Send("\x1b&f0S"); }
int PclPopCursor() { return Send("\x1b&f1S"); }

// The number goes out without a sign, which PCL takes as an absolute position; a '+' or '-' in
// front would make it a relative move. A negative value is sent as 0.
int PclAxisPosition(int32_t decipoints, char axis) {
  NumberToText(decipoints, PrnOut.numText);
  if (Send("\x1b&a") == -1) return -1;
  if (Send(PrnOut.numText) == -1) return -1;
  return SendChar(axis);
}

// Horizontal goes first, so a vertical failure can leave the cursor moved along one axis. 25 mm is
// 708.66 decipoints and is sent as 708.
int PclMoveAbsolute(int16_t x, int16_t y) {
  if (PclAxisPosition(MmToDecipointsAbs(x), 'H') == -1) {
    GMsg(0, "ERROR stting cursor position! (Horizontal,absolute)\n");
    return -1;
  }
  if (PclAxisPosition(MmToDecipointsAbs(y), 'V') == -1) {
    GMsg(0, "ERROR stting cursor position! (Vertical,absolute)\n");
    return -1;
  }
  return 1;
}

int PclMoveToGraphPos() {
  if (!PrnOut.absPos) return 1;
  if (PclMoveAbsolute(PrnOut.x_pos, PrnOut.y_pos) == -1) {
    GMsg(0, "ERROR while setting cursor position!!!\n");
    return -1;
  }
  GMsgf(1, "-moving to absolute position (x=%d, y=%d)\n", PrnOut.x_pos, PrnOut.y_pos);
  return 1;
}

// Direction comes from the sign character alone, and a negative mm is skipped as success. 10 mm
// with '+' and 'H' sends ESC & a +283H.
int PclMoveRelativeMm(int16_t mm, char sign, char axis) {
  if (mm == 0) return 1;
  if (mm < 0) {
    GMsg(1, "WARNING! negative cursor movement spec! (ignored)\n");
    return 1;
  }
  int deci = MmToDecipointsRel(mm);
  GMsgf(1, "move cursor to relative position in the %c direction\n", axis);
  GMsgf(1, "move in mm: %d ; move in 1/720 inch: %d\n", mm, deci);
  if (SendRelative(sign, deci, axis) == -1) {
    GMsg(0, "ERROR in moving cursor position! (relative)\n");
    return -1;
  }
  return 1;
}

// Both axes use '+', so this moves right and down; a negative x is ignored without stopping y.
int PclMoveRelative(int16_t x, int16_t y) {
  if (PclMoveRelativeMm(x, '+', 'H') == -1) return -1;
  return PclMoveRelativeMm(y, '+', 'V');
}

// Unlike PclMoveRelativeMm, this has no check for a negative mm, so callers must pass a magnitude.
int PclMoveHorizontal(int16_t mm, char sign) {
  if (mm == 0) return 1;
  int deci = MmToDecipointsRel(mm);
  GMsg(1, "move cursor to relative position Horizontaly\n");
  GMsgf(1, "move in mm: %d ; move in 1/720 inch: %d\n", mm, deci);
  NumberToText(deci, PrnOut.numText);
  if (Send("\x1b&a") == -1 || SendChar(sign) == -1 || Send(PrnOut.numText) == -1 || SendChar('H') == -1) {
    GMsg(0, "ERROR in moving cursor position! (X, relative)\n");
    return -1;
  }
  return 1;
}

int PclMoveAfterGraph() {
  int move = PrnOut.moveAfter;
  // The sign is split off because PCL wants it as a character ahead of the digits: a moveAfter of
  // -10 becomes 10 with '-', sent as -283H.
  int16_t pos = static_cast<int16_t>(std::abs(move));
  char sign = move < 0 ? '-' : '+';
  GMsgf(1, "move cursor after graph image (pos=%d mm", pos);
  GMsgf(1, ", direction = %c)\n", sign);
  if (PclMoveHorizontal(pos, sign) == -1) {
    GMsg(0, "ERROR in changing cursor relative position\n");
    return -1;
  }
  return 1;
}

int PclMoveColumns(int n, int code) {
  if (SendRelative(code == 4 ? '+' : '-', n, 'C') == -1) {
    GMsg(0, "ERROR in moving cursor position! (relative)\n");
    return -1;
  }
  return 1;
}

int PclMoveRows(int n, int code) {
  // PCL rows count downward, so up (code 6) is the minus sign, the reverse of the column case
  // where code 4 is plus.
  if (SendRelative(code == 6 ? '-' : '+', n, 'R') == -1) {
    GMsg(0, "ERROR in moving cursor position! (relative)\n");
    return -1;
  }
  return 1;
}

int PclFont(char) { return 1; }

// The resolution has to reach the printer before raster graphics start, since PCL fixes it for the
// whole raster block.
int PclRasterResolution(const char* res) {
  if (Send("\x1b*t") == -1 || Send(res) == -1 || SendChar('R') == -1) {
    GMsg(0, "ERROR in writing graphic data! set resolution\n");
    return -1;
  }
  return 1;
}

int PclRasterStart() {
  if (Send("\x1b*r") == -1 || SendChar(PrnOut.rasterMode) == -1 || SendChar('A') == -1) {
    GMsg(0, "ERROR in writing graphic data! (start graphics)\n");
    return -1;
  }
  return 1;
}

// For nom 80 the row is ESC * b 80W and then 80 data bytes. Other calls that format a number
// overwrite numText, so none may run between rows: the printer would take the wrong number of
// bytes as data and print the rest as text or commands.
int PclRasterRow(int nom, const uint8_t* row) {
  // Starting at 0 lets a failed prefix share the error path below; the message then shows res=0,
  // against -1 when the data bytes failed.
  int res = 0;
  if (Send("\x1b*b") != -1 && Send(PrnOut.numText) != -1 && SendChar('W') != -1) res = SendBytes(row, nom);
  if (res == 0 || res == -1) {
    GMsgf(0, "ERROR in sending row of data! (nom=%d, res=%d\n", nom, res);
    return -1;
  }
  return 1;
}

int PclRasterEnd() {
  if (Send("\x1b*rB") == -1) {
    GMsg(0, "ERROR in writing graphic data! (end graphics)\n");
    return -1;
  }
  return 1;
}

}  // namespace graphics
