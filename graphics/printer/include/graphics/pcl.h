// The PCL printer driver (printer letter 'H'). Positions are in decipoints
// (1/720 inch): mm * 720 / 25.4, truncated. The factor is held twice:
// absolute positions use the single-precision value, relative moves the
// double-precision one; they differ for multiples of 127 mm (127 mm is 3599
// decipoints absolute, 3600 relative).
//
//   PclInit          ESC e                 PclPushCursor    ESC & f 0 S
//   PclPopCursor     ESC & f 1 S           PclAxisPosition  ESC & a n H|V
//   relative moves   ESC & a sign n H|V    columns / rows   ESC & a sign n C|R
//   raster           ESC * t res R, ESC * r mode A, rows ESC * b n W data,
//                    ESC * r B
//
// Every operation returns -1 for failure, 1 for success. The sign is '+' or
// '-', the axis 'H' or 'V'.
#pragma once

#include <cstdint>

namespace graphics {

int PclInit();
int PclPushCursor();
int PclPopCursor();
int PclAxisPosition(int32_t decipoints, char axis);
int PclMoveAbsolute(int16_t x, int16_t y);
int PclMoveToGraphPos();
int PclMoveRelativeMm(int16_t mm, char sign, char axis);
int PclMoveRelative(int16_t x, int16_t y);
// mm is a magnitude; the direction is the sign.
int PclMoveHorizontal(int16_t mm, char sign);
int PclMoveAfterGraph();
int PclMoveColumns(int n, int code);
int PclMoveRows(int n, int code);
int PclFont(char font);
int PclRasterResolution(const char* res);
int PclRasterStart();
// The row's length text must be in PrnOut.numText (NumberToText of nom),
// made once before the first row of a bitmap.
int PclRasterRow(int nom, const uint8_t* row);
int PclRasterEnd();

// Millimetres as decipoints: absolute (single-precision factor) and relative
// (double-precision factor), truncated.
int MmToDecipointsAbs(int mm);
int MmToDecipointsRel(int mm);

}  // namespace graphics
