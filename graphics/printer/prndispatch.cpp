// Dispatch of the printer operations on the printer letter: 'C' the ISO 6429
// driver, 'H' the PCL driver; the printing program maps its other letters to
// these two before. The letter picks the table of its driver's operations in
// one place, PrinterDriverOf; the dispatched operations call through it.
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

// The ISO 6429 printer needs no start and has no font change.
const PrinterDriver kIso6429 = {
    [] { return 1; }, IsoSaveCursor,   IsoRestoreCursor, IsoMoveAfterGraph, [](char) { return 1; },
    IsoMoveAbsolute,  IsoMoveRelative, IsoMoveColumns,   IsoMoveRows,
};

const PrinterDriver kPcl = {
    PclInit,         PclPushCursor,   PclPopCursor,   PclMoveAfterGraph, PclFont,
    PclMoveAbsolute, PclMoveRelative, PclMoveColumns, PclMoveRows,
};

}  // namespace

const PrinterDriver* PrinterDriverOf(char prn) {
  if (prn == 'C') return &kIso6429;
  if (prn == 'H') return &kPcl;
  return nullptr;
}

int PrinterInit(char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  return d == nullptr ? Unknown() : d->init();
}

int PrinterSaveCursor(char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  return d == nullptr ? Unknown() : d->saveCursor();
}

int PrinterRestoreCursor(char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  return d == nullptr ? Unknown() : d->restoreCursor();
}

int PrinterMoveAfterGraph(char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  if (d == nullptr) return Unknown();
  return d->moveAfterGraph() == -1 ? -1 : 2;
}

int PrinterSetFont(char font, char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  return d == nullptr ? Unknown() : d->setFont(font);
}

int PrinterMoveAbsolute(char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  return d == nullptr ? Unknown() : d->moveAbsolute(PrnOut.x_pos, PrnOut.y_pos);
}

int PrinterMoveRelative(char prn, int16_t x, int16_t y) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  if (d == nullptr) return Unknown();
  int r = d->moveRelative(x, y);
  return r == -1 ? MoveFailed() : r;
}

int PrinterMoveColumns(int code, int n, char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  if (d == nullptr) return Unknown();
  int r = d->moveColumns(n, code);
  return r == -1 ? MoveFailed() : r;
}

int PrinterMoveRows(int code, int n, char prn) {
  const PrinterDriver* d = PrinterDriverOf(prn);
  if (d == nullptr) return Unknown();
  int r = d->moveRows(n, code);
  return r == -1 ? MoveFailed() : r;
}

}  // namespace graphics
