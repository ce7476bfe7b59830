// The TIFF reader of the graphics converter: the header and the first image
// file directory into a TifImage, then image rows on request, as stored
// (compression 1) or decoded from CCITT Group 3 one-dimensional modified
// Huffman code (compression 2, ccitt.h). Both byte orders.
//
//   header      offset 0: "II" (first byte least significant) or "MM" (first
//               byte most significant); offset 2: the version (not compared
//               with 42); offset 4: the 32-bit offset of the first directory
//   directory   a 16-bit entry count, then 12-byte entries: tag (16), type
//               (16: 1 BYTE, 3 SHORT, 4 LONG, 5 RATIONAL), count (32), a
//               4-byte value field (the value itself, or the offset of the
//               values); the offset of a next directory is not looked at
//
// Tags read (anything else is passed over):
//   SHORT, count 1     255 SubfileType, 256 ImageWidth, 257 ImageLength,
//                      258 BitsPerSample, 259 Compression, 262 Photometric-
//                      Interpretation, 263 Threshholding, 266 FillOrder, 274
//                      Orientation, 277 SamplesPerPixel, 280 MinSampleValue,
//                      281 MaxSampleValue, 284 PlanarConfiguration, 290
//                      GrayResponseUnit, 32840..32843, 32847
//   LONG, any count    273 StripOffsets, 279 StripByteCounts (count 1: the
//                      value field is the entry; else the offset of the
//                      values); 32844 (the value field only)
//   LONG, count 1      278 RowsPerStrip
//   RATIONAL, count 1  282 XResolution, 283 YResolution: numerator div
//                      denominator, kept in 16 bits
//   SHORT, any count   291 GrayResponseCurve (the value field only)
//   any                32845 (the value field as a 32-bit value)
//   BYTE, any count    32846 (its count)
// A listed tag with another type or count refuses the file (-5): ImageWidth
// and ImageLength stored as LONG, or RowsPerStrip as SHORT, are refused.
// ResolutionUnit is not read (always dots per inch); FillOrder is not applied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/dosfile.h"
#include "platform/files.h"

namespace graphics {

// ---- The image ----
constexpr int kStripTableSize = 640;
constexpr uint16_t kOrderII = 0x4949;
constexpr uint16_t kOrderMM = 0x4D4D;

// Results of ReadTifHeader and the row reading.
constexpr int kTifReadFailed = -1;
constexpr int kTifNotTiff = -2;
constexpr int kTifBadCompression = -3;
constexpr int kTifBadCode = -4;
constexpr int kTifBadEntry = -5;

struct TifImage {
  uint16_t byteOrder = kOrderII;
  int16_t SubfileType = 1;
  int16_t ImageWidth = 0;
  int16_t ImageLength = 0;
  int16_t BitsPerSample = 1;
  int16_t Compression = 1;
  uint32_t* StripOffsets = nullptr;     // lent by the caller: kStripTableSize entries
  int32_t RowsPerStrip = -1;            // -1: absent (one strip)
  uint32_t* StripByteCounts = nullptr;  // lent by the caller; entry 0 starts at 1
  int16_t PhotometricInterpretation = 0;
  int16_t MinSampleValue = 0;
  int16_t MaxSampleValue = 1;
  int16_t Threshholding = 1;
  int16_t FillOrder = 1;
  int16_t XResolution = 300;
  int16_t YResolution = 300;
  int16_t Orientation = 1;
  int16_t SamplesPerPixel = 1;
  int16_t PlanarConfiguration = 1;
  int16_t private32840[4] = {2, 1, 2, 1};  // tags 32840..32843
  int32_t private32845 = 0;
  int16_t private32846Count = 0;
  int16_t private32847 = 1;
  int16_t GrayResponseUnit = 2;
  int32_t bytesPerRow = 1;  // (ImageWidth * BitsPerSample + 7) div 8
  // Entries of the strip tables that the directory set (at most 640); rows
  // in a strip beyond them cannot be read.
  int32_t stripCount = 0;
  int32_t byteCountCount = 0;
};

// Resets the reader's state (program start).
void TifReaderInit();

// Sets the defaults (the two tables stay lent; entry 0 of the byte counts
// becomes 1).
void InitTifImage(TifImage& img);

// Reads the header and the first directory. 0, or -1 (read failure), -2 (not
// a TIFF byte order), -5 (a tag with a type or count it does not accept); a
// version, directory offset or entry count that reads as negative is passed
// on as the result.
int ReadTifHeader(plat::File& f, TifImage& img);

// The 16-bit value at *pos in the byte order (*pos advanced by the bytes
// read); -1 for a failed seek or read (the same as a stored 0xFFFF).
int16_t ReadTifWord(plat::File& f, uint16_t order, int64_t* pos);
// The 32-bit value at *pos (advanced); -1 for a failure.
int32_t ReadTifLong(plat::File& f, uint16_t order, int64_t* pos);
// One directory entry at *pos (advanced by 12); 0 or a negative code.
int ReadTifEntry(plat::File& f, uint16_t order, TifImage& img, int64_t* pos);
// `count` LONG values at *pos into `table` (at most `room` of them are kept;
// *kept tells how many were read whole); 0 or -1.
int ReadTifLongArray(plat::File& f, uint32_t* table, int room, int64_t* pos, uint32_t count, uint16_t order,
                     int32_t* kept);

// Reads n rows from row `first` into dest (destSize bytes); the number of
// rows read, or a negative code (-1 a failed seek or read or a strip the
// directory did not give, -3 a compression other than 1 and 2, -4 a CCITT
// decoding failure).
int ReadTifData(plat::File& f, TifImage& img, int first, int n, uint8_t* dest, std::size_t destSize);
// c rows of strip s from its row r into *dest (advanced); c, or a negative code.
int ReadStripRows(plat::File& f, TifImage& img, int32_t s, int32_t r, int32_t c, uint8_t** dest, std::size_t* destLeft);

}  // namespace graphics
