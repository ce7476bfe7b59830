// The graph files that the converter QVBM writes and the printer QVTG reads:
// the one definition of their layouts, for writers and readers alike.
//
// The work files lie beside the graph file and take its name with the
// extension replaced (MakeTempName, prnout.h): QVBM names them "btm" and
// "txt", QVTG "BTM" and "TXT"; DOS names are not case-sensitive, so both
// name the same files; the name is the graph's file name (after the last '/'
// or '\') up to its first '.', so a '.' of a directory does not count. A
// captured print file's copy is made as name.$$W and takes the print file's
// own name once complete. Every binary number in them is a 16-bit signed
// integer, little-endian.
//
// ---------------------------------------------------------------------------
// Graph bitmap file (name.btm)
//
//   offset  width  field
//        0      2  X resolution, horizontal dots per inch
//        2      2  Y resolution, vertical dots per inch
//        4      2  width: dots in a row
//        6      2  rows that follow
//        8  rows*B the picture, top row first
//
//   B = ceil(width / 8), the bytes of one row, computed from the width field
//   by writer and reader alike; rows follow one another without gaps and the
//   file ends after the last row. The leftmost dot of a row is the most
//   significant bit of its first byte; 1 is a black (printed) dot, 0 white.
//   Bits of the last byte beyond the width mean nothing.
//
//   What the writers put in the header:
//     TIFF, 1 bit per sample   X = the image's horizontal resolution after the
//                              converter's checks (60..600, else 300), Y = X,
//                              width 8 * ceil(image width / 8), rows = length
//     TIFF, 4 or 8 bits        300, 300, width 8 * ceil(4 * image width / 8),
//       (halftoned)            rows 4 * image length
//     Lotus PIC                the snapped resolution 75, 100, 150 or 300 for
//                              X and Y, the picture's width and height in dots
//
//   Reading: fewer than 8 header bytes, or a row shorter than B bytes, is a
//   failure. An X resolution outside 60..600 prints as 300; a Y resolution
//   different from X is accepted (only X is used).
//
// ---------------------------------------------------------------------------
// Graph text file (name.txt): the text labels of a Lotus PIC graph, records
// in the order of the PIC file's text instructions, no file header; an empty
// file is a graph without texts. One record:
//
//   offset  width   field
//        0      2   length: bytes of the text with its terminating zero, 1..256
//        2      2   x: millimetres from the left edge of the graph
//        4      2   y: millimetres from the bottom edge of the graph
//        6      1   direction: 1 horizontal, 2 vertical
//        7      1   alignment 0..15: how the text stands to its position
//                   (printing acts on 0..8)
//        8 length   the characters and one zero byte (at most 255 characters)
//
//   x and y are the PIC drawing point in dots of the output picture turned
//   into millimetres: dots / resolution * 25.4, truncated toward zero.
//
//   Reading: records until the end of the file. A head read that gives no
//   byte ends the texts normally; a read error or 1..7 head bytes end them
//   with a message; a text shorter than its length ends them with a message.
//   A length above 256 is not printed: its text bytes are passed over unkept
//   and the next record is read; a length of 0 passes over none. A negative
//   length gives no extent to pass over: it is reported and ends the texts.
//
// ---------------------------------------------------------------------------
// Converted print file: a byte stream for a PCL printer behind a marker
// header that carries the size of the picture.
//
//   offset  width  content
//        0      4  "*%$#" (2A 25 24 23), the marker
//        4      4  width in dots, four decimal digits, zero-filled on the left
//        8      1  ","
//        9      4  height in dots, four decimal digits, zero-filled
//       13      4  "#$%*" (23 24 25 2A)
//       17      5  ESC * r 0 F (1B 2A 72 30 46)
//       22      5  ESC & f 0 S (1B 26 66 30 53), cursor push
//       27      n  the filtered print data
//   27 + n      5  ESC & f 1 S (1B 26 66 31 53), cursor pop
//
//   The header is written first as the template "*%$#0000,0000#$%*"; once
//   the file is complete the two numbers are written over the digits, each
//   right-aligned in its four places with the template's zeros in front
//   (640 gives 0640). Dots are 1/300 inch. A field holds at most 9999: a
//   larger value is written as 9999, a negative one as 0.
//
//   Reading: fewer than 17 bytes is a failure. When the first four bytes are
//   the marker, bytes 4..7 and 9..12 are read as decimal numbers up to their
//   first non-digit; the size in millimetres is number / 300 * 25.4,
//   truncated; the data sent to the printer are the bytes from offset 17 on.
//   Any other file is a plain printer file, sent whole, without a size. The
//   comma and the closing "#$%*" are not checked.
//
//   Which files a graph gives: a TIFF graph (extension "tif" or none)
//   name.btm; a Lotus PIC graph (".pic") name.btm and name.txt; an HP-GL
//   graph (".hpg") a converted print file name.btm beside the kept graph
//   file (QVTG prints the .hpg itself); any other extension a converted
//   print file in place of the graph file, under its own name. QVBM refuses a
//   file that already begins with the marker.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>

namespace graphics {

// Little-endian 16-bit fields.
inline int16_t GetInt16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline void PutInt16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// ---- Graph bitmap file ----
constexpr std::size_t kBitmapHeaderBytes = 8;

struct BitmapHeader {
  int16_t xres = 0;  // dots per inch
  int16_t yres = 0;
  int16_t width = 0;  // dots in a row
  int16_t rows = 0;
};

void PutBitmapHeader(uint8_t out[kBitmapHeaderBytes], const BitmapHeader& h);
BitmapHeader GetBitmapHeader(const uint8_t in[kBitmapHeaderBytes]);
// B: ceil(width / 8); 0 for a width of 0 or below.
int BitmapRowBytes(int width);

// ---- Graph text file ----
constexpr std::size_t kTextHeadBytes = 8;
constexpr int kMaxTextLength = 256;  // the text with its terminating zero
constexpr uint8_t kTextHorizontal = 1;
constexpr uint8_t kTextVertical = 2;

struct TextRecordHead {
  int16_t length = 0;  // text bytes with the zero
  int16_t x = 0;       // mm from the left edge
  int16_t y = 0;       // mm from the bottom edge
  uint8_t direction = 0;
  uint8_t alignment = 0;
};

void PutTextRecordHead(uint8_t out[kTextHeadBytes], const TextRecordHead& h);
TextRecordHead GetTextRecordHead(const uint8_t in[kTextHeadBytes]);
// A position in dots of the picture as millimetres: dots / res * 25.4,
// truncated toward zero (0 for a resolution of 0 or below).
int16_t DotsToMm(int dots, int res);

// ---- Converted print file ----
constexpr std::size_t kPrintHeaderBytes = 17;
constexpr char kPrintMarker[] = "*%$#";     // bytes 0..3
constexpr char kPrintMarkerEnd[] = "#$%*";  // bytes 13..16
constexpr char kPrintHeaderTemplate[] = "*%$#0000,0000#$%*";
constexpr int kPrintWidthAt = 4;   // four digits
constexpr int kPrintHeightAt = 9;  // four digits
constexpr int kPrintFieldMax = 9999;
// What follows the header: raster start at the cursor, cursor push; and what
// closes the file: cursor pop.
constexpr uint8_t kPrintPrologue[10] = {0x1B, '*', 'r', '0', 'F', 0x1B, '&', 'f', '0', 'S'};
constexpr uint8_t kPrintEpilogue[5] = {0x1B, '&', 'f', '1', 'S'};

// The 17-byte template "*%$#0000,0000#$%*".
void PutPrintHeaderTemplate(uint8_t out[kPrintHeaderBytes]);
// Writes width and height over the digit places of a header (values clamped
// to 0..9999, right-aligned, the template's zeros kept in front).
void PutPrintSize(uint8_t hdr[kPrintHeaderBytes], int width, int height);
// True when the first four of n bytes are the marker "*%$#".
bool IsConvertedPrintFile(const uint8_t* bytes, std::size_t n);
// The width and height of a marked header: each a decimal number read from
// its four places up to the first non-digit (no digit: 0).
void GetPrintSize(const uint8_t hdr[kPrintHeaderBytes], int* width, int* height);
// Dots of 1/300 inch as millimetres: dots * (1/300) * 25.4, truncated.
int16_t PrintDotsToMm(int dots);

}  // namespace graphics
