// The Lotus PIC conversion of QVBM: the drawing instructions of a 1-2-3
// graph file drawn into the graph bitmap file, band by band, and its text
// labels into the graph text file (graphfiles.h).
//
// A PIC file is a 17-byte header (not looked at) and a stream of
// instructions in a space of 3200 x 2311 units, y pointing up; coordinates
// are 16-bit signed, most significant byte first.
//
//   opcode      bytes   contents                  action
//   60..6F      1                                 ends the current chunk
//   A0          5       x, y                      move to the scaled point
//   A2          5       x, y                      line to the scaled point
//   A7          2       font number               0 or 1; others reported
//   A8          3 + n   parameter, n chars, 0     text (first pass only):
//                                                 direction in the high four
//                                                 bits (0 left to right, 1
//                                                 vertical, 2 right to left,
//                                                 3 vertical), alignment in
//                                                 the low four
//   AC          5       four parameter bytes      size: skipped
//   B0..BF      1                                 colour: skipped (all black)
//   30, D0      2c + 4  count c, then the points  polygon: skipped
//   other                                         reported; the rest of the
//                                                 chunk is dropped
//
// The picture is drawn in bands of 100 rows from its top down; the whole
// file is read and interpreted once per band, in chunks of 1024 bytes. An
// instruction cut by the end of a chunk is completed from the file.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace graphics {

constexpr int kBandRows = 101;  // band row 0 is the band's lowest row
// Room for the widest picture the questions allow (300 mm at 300 dots per
// inch: 3543 dots); the PIC space itself is 3200 dots at scale 1.
constexpr int kBandRowBytes = 448;
constexpr int kBandDots = 8 * kBandRowBytes;
constexpr int kPicHeaderBytes = 17;
constexpr int kPicChunk = 1024;
// After the chunk: room to complete a cut instruction; a cut text longer
// than that keeps its first characters (more than the 255 a text record
// holds) and passes over the rest.
constexpr int kPicChunkRoom = 512;

// Results of the instruction handlers.
constexpr int kPicDone = 1;
constexpr int kPicEnd = 0x60;
constexpr int kPicFailed = -1;
constexpr int kPicCut = -2;

// The raster a picture is drawn into: the answers of the size questions and
// the scale of PIC units to dots they give.
struct PicRaster {
  int16_t xres = 300, yres = 300;  // dots per inch
  int16_t heightDots = 0;
  int16_t bytesPerRow = 0;       // ceil(width in dots / 8)
  float xScale = 0, yScale = 0;  // dots per PIC unit
};

struct PicState {
  PicRaster raster;             // the picture being drawn
  void (*escStop)() = nullptr;  // the program's Esc stop, once per chunk read

  uint8_t band[kBandRows][kBandRowBytes] = {};
  int32_t bandBottom = 0;  // picture row (from the bottom) of band row 0
  int32_t bandTop = 0;     // picture row of band row 100
  int pass = 0;            // 0 for the topmost band
  uint8_t chunk[kPicChunk + kPicChunkRoom] = {};
  int chunkLen = 0;            // bytes of the chunk's data
  int32_t curX = 0, curY = 0;  // the current point in dots, y from the bottom
  int instrLen = 0;            // bytes the last instruction took
};

extern PicState Pic;
void PicInit();

// Draws the picture into a raster of the given sizes, band by band into the
// work file, and writes the texts; `escStop` (when set) is called before each
// chunk is interpreted. Fatal failures end the program (255).
void ConvertPic(plat::File& pic, plat::File& work, plat::File& text, const PicRaster& raster, char printer,
                void (*escStop)());
void PicBandPass(plat::File& pic, plat::File& work, plat::File& text, int rows, char printer);
void ClearBand();
void PicReadFile(plat::File& pic, plat::File& text, char printer);
void WriteBandRows(plat::File& work, int rows);
int PicInstructionLoop(plat::File& pic, plat::File& text, int len, char printer);
int PicRereadCutInstruction(plat::File& pic, int opcode, int place, plat::File& text, char printer);
int PicDispatch(int opcode, int place, plat::File& text, char printer);

int PicMoveTo(int place);
int PicLineTo(int place);
int PicFont(int place);
int PicSize(int place);
int PicColour(int place);
int PicPolygon(int place);
int WritePicText(int place, plat::File& text);
int SkipPicText(int place);

// The two bytes (most significant first) as dots: trunc(v * scale).
int32_t ScalePicCoordinate(const uint8_t* raw, float scale);
// A line from the current point to (x, y) in the current band; (x, y)
// becomes the current point.
void DrawLine(int32_t x, int32_t y);
void HorizontalRun(int32_t xFrom, int32_t xTo, int32_t row);
void VerticalRun(int32_t x, int32_t rowFrom, int32_t rowTo);
void DrawSlantedLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// x where the line through the higher and the lower end crosses row `limit`.
int32_t BandIntersectX(int32_t limit, int32_t hx, int32_t hy, int32_t lx, int32_t ly);
// Sets the dot at x of a picture row: a row outside the band goes to band
// row 0 with a warning (> 0); a dot outside the band row is not set.
void put_bit(int32_t row, int32_t x);
// The characters in reverse order; the zero byte stays at the end.
void ReverseText(char* text, int lengthWithZero);

}  // namespace graphics
