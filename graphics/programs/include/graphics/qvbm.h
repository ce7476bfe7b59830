// QVBM, the graphics converter: one graph file per run into the files that
// the printer QVTG prints (graphfiles.h).
//
//   QVBM graph-file [printer-letter [verbosity-digit]]
//
//   extension "tif" or none   TIFF, uncompressed or CCITT Group 3 1-D: the
//                             graph bitmap file name.btm (gray images of 4
//                             or 8 bits per sample halftoned in 4 x 4 cells)
//   "pic"                     Lotus PIC: name.btm and the text file name.txt,
//                             after three questions (resolution, width and
//                             height in millimetres)
//   "hpg"                     HP-GL: a converted print file name.btm; the
//                             graph file is kept
//   anything else             a captured PCL print file, replaced by its
//                             converted copy under its own name
//
// Printer letters: H (the default), C, or A (accepted and taken as H).
// Verbosity: 0 silent but for failures and the Esc stop, 1 errors and
// banners, 2 warnings and progress dots, 3 traces. Exit code 0 for a finished
// run (also after a TIFF or PIC conversion that failed part way, and after
// the Esc stop), 255 for the failures that end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/prnout.h"
#include "graphics/tifread.h"
#include "platform/files.h"
#include "platform/runner.h"

namespace graphics {

constexpr char kQvbmUsage[] = "USAGE: QVBM <file name.{TIF/BIN/PIC/HPG}> [{H/C}]";
constexpr int kRowBufferSize = 2048;  // one TIFF row, and each halftone output row

// What the exit chain undoes when a stop signal ends the run early.
struct QvbmRunFiles {
  std::string work, text;    // work files made and not yet finished
  std::string graph, aside;  // a captured print file set aside for its copy
  bool replaced = false;     // the copy has the graph file's name
};

struct QvbmState {
  char printer = 'H';  // 'A', 'C' or 'H'
  int graphType = 0;   // GetGraphType
  // Lotus PIC: the answers and the picture they give.
  int16_t xres = 300, yres = 300;  // dots per inch, the snapped answer
  int16_t widthMm = 100, heightMm = 100;
  int16_t widthDots = 0, heightDots = 0;
  float xScale = 0, yScale = 0;  // dots per PIC unit: width / 3200, height / 2311
  int16_t bytesPerRow = 0;       // ceil(widthDots / 8)
  // TIFF conversion.
  TifImage img;
  uint32_t stripOffsets[kStripTableSize] = {};
  uint32_t stripByteCounts[kStripTableSize] = {};
  uint8_t inRow[kRowBufferSize] = {};
  uint8_t outRows[4][kRowBufferSize] = {};
  QvbmRunFiles run;
};

extern QvbmState Qvbm;
// Resets the converter and every module it links (program start).
void QvbmInit();

int QvbmMain(const plat::Args& args);

// 0 when the file name (after the last '/' or '\') has no '.' within the
// path's first 64 characters; otherwise GraphTypeOf the up to three
// characters after the file name's first '.'.
int GetGraphType(const char* name);
// 75 up to 90, 100 up to 120, 150 up to 200, 300 above; any answer other than
// exactly 75, 100, 150 or 300 warns (> 0).
int SnapResolution(long answer);
// 10..300 kept; anything else 100 with a message (> 0).
int CheckSizeMm(long answer);
// The Esc stop, polled between rows and chunks: Esc at level 0 ends the run
// ("terminated by user", exit code 0); above 0 it asks "(Y/N)" first. Any
// other key is dropped.
void CheckEscStop();

// ---- TIFF conversion ----
// 1, or -1 (the work file then holds the header and the rows written so far).
int ConvertTiff(plat::File& in, plat::File& work);
// Halftones one row and writes its four output rows; 1 or -1.
int WriteHalftoneRows(uint8_t* inRow, int inBytes, int outBytes, int bits, plat::File& work);
// The cells of one row of 4- or 8-bit samples into the four output rows; the
// number of cells, or -1 for other bits. The input bytes are cleared.
int HalftoneRow(uint8_t* inRow, int inBytes, int bits);
// Cell `cell` of the output rows at gray level 0..15.
void PutHalftoneCell(int level, int cell);

}  // namespace graphics
