// Dispatch of the printer operations on the printer letter: 'C' the ISO 6429
// driver, 'H' the PCL driver; the printing program maps its other letters to
// these two before.
#include "graphics/iso6429.h"
#include "graphics/pcl.h"
#include "graphics/prnout.h"

namespace graphics {

namespace {

int Unknown() {
  GMsg(0, "ERROR! unknown printer type!\n");
  return -1;
}

int MoveFailed() {
  GMsg(kAlways, "ERROR setting cursor position!\n");
  return -1;
}

}  // namespace

int PrinterInit(char prn) {
  if (prn == 'C') return 1;
  if (prn == 'H') return PclInit();
  return Unknown();
}

int PrinterSaveCursor(char prn) {
  if (prn == 'C') return IsoSaveCursor();
  if (prn == 'H') return PclPushCursor();
  return Unknown();
}

int PrinterRestoreCursor(char prn) {
  if (prn == 'C') return IsoRestoreCursor();
  if (prn == 'H') return PclPopCursor();
  return Unknown();
}

int PrinterMoveAfterGraph(char prn) {
  int r;
  if (prn == 'C')
    r = IsoMoveAfterGraph();
  else if (prn == 'H')
    r = PclMoveAfterGraph();
  else
    return Unknown();
  return r == -1 ? -1 : 2;
}

int PrinterSetFont(char font, char prn) {
  if (prn == 'C') return 1;
  if (prn == 'H') return PclFont(font);
  return Unknown();
}

int PrinterMoveAbsolute(char prn) {
  if (prn == 'C') return IsoMoveAbsolute(PrnOut.x_pos, PrnOut.y_pos);
  if (prn == 'H') return PclMoveAbsolute(PrnOut.x_pos, PrnOut.y_pos);
  return Unknown();
}

int PrinterMoveRelative(char prn, int16_t x, int16_t y) {
  int r;
  if (prn == 'C')
    r = IsoMoveRelative(x, y);
  else if (prn == 'H')
    r = PclMoveRelative(x, y);
  else
    return Unknown();
  return r == -1 ? MoveFailed() : r;
}

int PrinterMoveColumns(int code, int n, char prn) {
  int r;
  if (prn == 'C')
    r = IsoMoveColumns(n, code);
  else if (prn == 'H')
    r = PclMoveColumns(n, code);
  else
    return Unknown();
  return r == -1 ? MoveFailed() : r;
}

int PrinterMoveRows(int code, int n, char prn) {
  int r;
  if (prn == 'C')
    r = IsoMoveRows(n, code);
  else if (prn == 'H')
    r = PclMoveRows(n, code);
  else
    return Unknown();
  return r == -1 ? MoveFailed() : r;
}

}  // namespace graphics
