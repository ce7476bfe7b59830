// The ISO 6429 printer driver (printer letter 'C'): control sequences with
// the printer's raster extension. Positions are in dots of 1/300 inch (size
// unit 7 with the positioning-unit mode set): dots = trunc(mm * 11.811024).
// Every dot-based move sends the size unit and the unit mode again before its
// position; every column or row move resets the unit mode first, so the
// printer is never left in a mode the next move does not set itself.
//
//   IsoSaveCursor      ESC [ 1 x            IsoRestoreCursor  ESC [ 0 x
//   IsoSelectSizeUnit  ESC [ 7 SP I         IsoSetUnitMode    ESC [ 1 1 h
//   IsoResetUnitMode   ESC [ 1 1 l          IsoSendNumber     ESC [ n f
//   IsoSetMode('I')    ESC ;                IsoSetMode('D')   ESC :
//   IsoRasterHeader    ESC [ total ; bytes-per-row ; resolution . r
//   final characters: ` HPA, d VPA, a HPR, j HPB, e VPR, k VPB
//
// Every operation returns -1 for failure, 1 for success.
#pragma once

#include <cstdint>

namespace graphics {

int IsoSaveCursor();
int IsoRestoreCursor();
int IsoSelectSizeUnit();
int IsoSetUnitMode();
int IsoResetUnitMode();
int IsoSendNumber(int32_t n, char final);
int IsoMoveAbsolute(int16_t x, int16_t y);
// mm 0 or below sends nothing and succeeds (below 0 with a warning, > 1).
int IsoMoveRelativeDots(int16_t mm, char final);
int IsoMoveRelative(int16_t x, int16_t y);
int IsoMoveToGraphPos();
int IsoMoveAfterGraph();
int IsoMoveColumns(int n, int code);
int IsoMoveRows(int n, int code);
int IsoRasterHeader(int32_t total, int bytesPerRow, const char* res);
int IsoRasterRow(int nom, const uint8_t* row);
int IsoSetMode(char mode);

// Millimetres as dots of 1/300 inch, truncated.
int MmToIsoDots(int mm);

}  // namespace graphics
