// QVBM's TIFF conversion: the rows of a TIFF image into the graph bitmap
// file, bilevel rows as they are (inverted when black is 0) and gray rows of
// 4 or 8 bits per sample as halftone cells of 4 x 4 dots.
#include <cstring>

#include "graphics/graphfiles.h"
#include "graphics/qvbm.h"

namespace graphics {

namespace {

// The halftone cells: level n has n black dots; each cell row is four dots,
// the leftmost in the most significant of the four bits. Level 15 leaves one
// dot white.
constexpr uint8_t kCells[16][4] = {
    {0x0, 0x0, 0x0, 0x0}, {0x0, 0x2, 0x0, 0x0}, {0x0, 0x2, 0x4, 0x0}, {0x0, 0x6, 0x4, 0x0},
    {0x0, 0x6, 0x6, 0x0}, {0x1, 0x6, 0x6, 0x0}, {0x1, 0x6, 0x6, 0x8}, {0x9, 0x6, 0x6, 0x8},
    {0x9, 0x6, 0x6, 0x9}, {0xB, 0x6, 0x6, 0x9}, {0xB, 0x6, 0x6, 0xD}, {0xB, 0xE, 0x6, 0xD},
    {0xB, 0xE, 0x7, 0xD}, {0xF, 0xD, 0xB, 0xD}, {0xF, 0xD, 0xB, 0xF}, {0xF, 0xD, 0xF, 0xF},
};

constexpr int kMaxHeaderValue = 32767;  // the bitmap header's fields are 16-bit

}  // namespace

void PutHalftoneCell(int level, int cell) {
  for (int i = 0; i < 4; ++i) {
    uint8_t pattern = kCells[level & 0x0F][i];
    uint8_t& b = Qvbm.outRows[i][cell / 2];
    if (cell % 2 == 0)
      b = static_cast<uint8_t>(pattern << 4);
    else
      b = static_cast<uint8_t>(b | pattern);
  }
}

int HalftoneRow(uint8_t* inRow, int inBytes, int bits) {
  if (bits != 4 && bits != 8) return -1;
  int cells = 0;
  for (int i = 0; i < inBytes; ++i) {
    uint8_t b = inRow[i];
    inRow[i] = 0;
    if (bits == 4) {
      PutHalftoneCell(b >> 4, cells++);
      PutHalftoneCell(b & 0x0F, cells++);
    } else {
      PutHalftoneCell(b / 16, cells++);
    }
  }
  return cells;
}

int WriteHalftoneRows(uint8_t* inRow, int inBytes, int outBytes, int bits, plat::File& work) {
  HalftoneRow(inRow, inBytes, bits);
  for (int i = 0; i < 4; ++i) {
    if (DosWrite(work, Qvbm.outRows[i], outBytes) != outBytes) {
      GMsg(kAlways, "ERROR in writing row of data to bit map file !\n");
      return -1;
    }
  }
  return 1;
}

int ConvertTiff(plat::File& in, plat::File& work) {
  TifImage& img = Qvbm.img;
  GMsg(0, "<<TIFF file>> \n");
  // The rows are read out of large blocks of the file and the bitmap is
  // written in large blocks: no host call per row either way.
  plat::SetReadAhead(in, true);
  plat::SetWriteBehind(work, true, /*smallWrites=*/true);
  img.StripOffsets = Qvbm.stripOffsets;
  img.StripByteCounts = Qvbm.stripByteCounts;
  int hr = ReadTifHeader(in, img);
  GMsgf(2, "after reading TIFF header !!! returned val=%d\n", hr);
  // A directory that could not be read whole gives no strips and rows to
  // trust: nothing is converted.
  if (hr < 0) {
    GMsgf(kAlways, "ERROR in reading TIFF header! (returned val=%d)\n", hr);
    return -1;
  }

  int x = img.XResolution, y = img.YResolution;
  if (x < 60 || x > 600) {
    GMsg(0, "WARNING! illegal resolution in X axis (use default)\n");
    x = 300;
  }
  if (y != x) {
    GMsgf(1, "WARNING! X resolution (%d) != Y resolution (%d) !", x, y);
    y = x;
  }
  int bits = img.BitsPerSample;
  if (bits != 1 && bits != 4 && bits != 8) {
    GMsg(0, "ERROR! unsupported gray-scale value! (defualt=1)\n");
    bits = 1;
  }

  const int width = img.ImageWidth, length = img.ImageLength;
  int inBytes, outBytes, outRows, widthDots;
  if (bits == 1) {
    inBytes = outBytes = (width + 7) / 8;
    outRows = length;
    widthDots = width;
  } else {
    GMsgf(1, "---GRAY-SCALE IMAGE !!! (bits per pixel=%d)\n", bits);
    inBytes = (width * bits + 7) / 8;
    widthDots = 4 * width;
    outBytes = (widthDots + 7) / 8;
    outRows = 4 * length;
    if (x != 75) GMsg(0, "WARNING! bad resolution for gray-scale image. output image will have different size.\n");
    x = y = 300;
  }
  // The rows must fit the row buffers (2048 bytes: 16384 dots at 1 bit,
  // 4096 samples at 4 bits, 2048 at 8 bits), as the reader hands them out,
  // and the sizes the 16-bit fields of the bitmap header.
  if (width < 0 || length < 0 || outRows > kMaxHeaderValue) {
    GMsgf(kAlways, "ERROR! unsupported image size! (width=%d, length=%d)\n", width, length);
    return -1;
  }
  if (inBytes > kRowBufferSize || outBytes > kRowBufferSize || img.bytesPerRow > kRowBufferSize ||
      (width + 7) / 8 > kRowBufferSize) {
    GMsgf(kAlways, "ERROR! image too wide! (width=%d)\n", width);
    return -1;
  }

  uint8_t hdr[kBitmapHeaderBytes];
  PutBitmapHeader(hdr, {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(8 * outBytes),
                        static_cast<int16_t>(outRows)});
  if (DosWrite(work, hdr, sizeof hdr) != static_cast<int>(sizeof hdr)) {
    GMsg(kAlways, "ERROR in writing header to bit-map file !\n");
    return -1;
  }
  GMsgf(2, "no. of columns=%d, no. of rows=%d,", widthDots, length);
  GMsgf(2, " bytes in row=%d\n", inBytes);
  GMsgf(2, "image_width (mm)=%d, resolution in X axis = %d", static_cast<int>(widthDots * 25.4 / x + 1), x);
  GMsgf(2, ", white value=%d\n", img.PhotometricInterpretation);
  char resText[4];
  ResolutionText(resText, x);

  const bool invert = (img.PhotometricInterpretation & 1) != 0;
  if (invert) GMsg(1, "-------reversed image bit map!!!\n");
  GMsg(1, "processing tiff file ");
  for (int row = 0; row < length; ++row) {
    if ((length - row) % 2 == 1) GMsg(1, ".");
    CheckEscStop();
    if (ReadTifData(in, img, row, 1, Qvbm.inRow, sizeof Qvbm.inRow) != 1) {
      GMsg(0, "ERROR in 'ReadTifData'\n");
      return -1;
    }
    if (invert) InvertBytes(Qvbm.inRow, inBytes);
    if (bits == 1) {
      if (DosWrite(work, Qvbm.inRow, outBytes) != outBytes) {
        GMsg(kAlways, "ERROR in writing row of data to bit map file !\n");
        return -1;
      }
    } else if (WriteHalftoneRows(Qvbm.inRow, inBytes, outBytes, bits, work) == -1) {
      return -1;
    }
  }
  GMsg(1, "\n processing tiff file complete!\n");
  return 1;
}

}  // namespace graphics
