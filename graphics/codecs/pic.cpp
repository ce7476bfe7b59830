// The Lotus PIC rasteriser: bands of 100 rows from the top of the picture
// down, the PIC file read and interpreted once per band in chunks of 1024
// bytes, lines clipped to the band, texts written in the first pass.
#include "graphics/pic.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/dosfile.h"
#include "graphics/graphfiles.h"
#include "graphics/prnout.h"
#include "platform/runner.h"

namespace graphics {

PicState Pic;

void PicInit() { Pic = PicState{}; }

void ClearBand() { std::memset(Pic.band, 0, sizeof Pic.band); }

// ---- Dots and lines ----

void put_bit(int32_t row, int32_t x) {
  int32_t r = row - Pic.bandBottom;
  if (r < 0 || r > kBandRows - 1) {
    GMsg(0, "WARNING! illegal position in function 'put_bit' !\n");
    r = 0;
  }
  if (x < 0 || x >= kBandDots) return;
  Pic.band[r][x / 8] = static_cast<uint8_t>(Pic.band[r][x / 8] | (0x80 >> (x % 8)));
}

void HorizontalRun(int32_t xFrom, int32_t xTo, int32_t row) {
  if (xFrom > xTo) std::swap(xFrom, xTo);
  // Dots outside the band row are not set: the run is cut to it first.
  if (xFrom < 0) xFrom = 0;
  if (xTo > kBandDots - 1) xTo = kBandDots - 1;
  for (int32_t x = xFrom; x <= xTo; ++x) put_bit(row, x);
}

void VerticalRun(int32_t x, int32_t rowFrom, int32_t rowTo) {
  if (rowFrom > rowTo) std::swap(rowFrom, rowTo);
  for (int32_t r = rowFrom; r <= rowTo; ++r) put_bit(r, x);
}

void DrawSlantedLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t dy = y1 - y0, dx = x1 - x0;
  if (std::abs(dy) > std::abs(dx)) {
    const float s = static_cast<float>(dx) / static_cast<float>(dy);
    for (int32_t r = y0; r <= y1; ++r) put_bit(r, static_cast<int32_t>(static_cast<double>(r - y0) * s + x0));
    return;
  }
  const float s = static_cast<float>(dy) / static_cast<float>(dx);
  // Only the columns of the band row can hold a dot; the others are passed
  // over without walking them.
  int32_t from = x0, to = x1;
  if (from > to) std::swap(from, to);
  if (from < 0) from = 0;
  if (to > kBandDots - 1) to = kBandDots - 1;
  for (int32_t c = from; c <= to; ++c) put_bit(static_cast<int32_t>(static_cast<double>(c - x0) * s + y0), c);
}

int32_t BandIntersectX(int32_t limit, int32_t hx, int32_t hy, int32_t lx, int32_t ly) {
  if (hx == lx) return lx;
  const float r = static_cast<float>(hx - lx) / static_cast<float>(hy - ly);
  return static_cast<int32_t>(static_cast<double>(limit - ly) * r + lx);
}

void DrawLine(int32_t x, int32_t y) {
  const int32_t cx = Pic.curX, cy = Pic.curY;
  const int32_t bottom = Pic.bandBottom, top = Pic.bandTop;
  Pic.curX = x;
  Pic.curY = y;
  if (cy == y) {
    if (bottom <= y && y <= top) HorizontalRun(cx, x, y);
    return;
  }
  int32_t hx = x, hy = y, lx = cx, ly = cy;
  if (cy > y) {
    hx = cx, hy = cy, lx = x, ly = y;
  }
  if (hy < bottom || ly > top) return;
  int32_t ux = hx, uy = hy, dx = lx, dy = ly;
  if (hy >= top) {
    ux = BandIntersectX(top, hx, hy, lx, ly);
    uy = top;
  }
  if (ly <= bottom) {
    dx = BandIntersectX(bottom, hx, hy, lx, ly);
    dy = bottom;
  }
  if (ux == dx)
    VerticalRun(ux, dy, uy);
  else if (uy == dy)
    HorizontalRun(dx, ux, uy);
  else
    DrawSlantedLine(dx, dy, ux, uy);
}

int32_t ScalePicCoordinate(const uint8_t* raw, float scale) {
  int16_t v = static_cast<int16_t>((raw[0] << 8) | raw[1]);
  return static_cast<int32_t>(static_cast<double>(v) * static_cast<double>(scale));
}

// ---- Instructions ----

namespace {

// True when the instruction's last byte, at place + length - 1, lies inside
// the chunk's data.
bool Inside(int place, int length) { return place + length - 1 < Pic.chunkLen; }

// The place of the zero byte that ends a text at `place`, or -1 when the
// chunk's data end before it.
int TextEnd(int place) {
  if (!Inside(place, 2)) return -1;
  const void* z = std::memchr(Pic.chunk + place + 2, 0, static_cast<std::size_t>(Pic.chunkLen - (place + 2)));
  return z == nullptr ? -1 : static_cast<int>(static_cast<const uint8_t*>(z) - Pic.chunk);
}

}  // namespace

int PicMoveTo(int place) {
  if (!Inside(place, 5)) return kPicCut;
  Pic.curX = ScalePicCoordinate(Pic.chunk + place + 1, Pic.raster.xScale);
  Pic.curY = ScalePicCoordinate(Pic.chunk + place + 3, Pic.raster.yScale);
  Pic.instrLen = 5;
  return kPicDone;
}

int PicLineTo(int place) {
  if (!Inside(place, 5)) return kPicCut;
  DrawLine(ScalePicCoordinate(Pic.chunk + place + 1, Pic.raster.xScale),
           ScalePicCoordinate(Pic.chunk + place + 3, Pic.raster.yScale));
  Pic.instrLen = 5;
  return kPicDone;
}

int PicFont(int place) {
  if (!Inside(place, 2)) return kPicCut;
  uint8_t font = Pic.chunk[place + 1];
  if (font != 0 && font != 1) GMsg(0, "ERROR in font spec. (ignored)\n");
  Pic.instrLen = 2;
  return kPicDone;
}

int PicSize(int place) {
  if (!Inside(place, 5)) return kPicCut;
  Pic.instrLen = 5;
  return kPicDone;
}

int PicColour(int /*place*/) {
  Pic.instrLen = 1;
  return kPicDone;
}

int PicPolygon(int place) {
  if (!Inside(place, 2)) return kPicCut;
  int length = 2 * Pic.chunk[place + 1] + 4;
  if (!Inside(place, length)) return kPicCut;
  Pic.instrLen = length;
  return kPicDone;
}

void ReverseText(char* text, int lengthWithZero) {
  for (int i = 0, j = lengthWithZero - 2; i < j; ++i, --j) std::swap(text[i], text[j]);
}

int WritePicText(int place, plat::File& text) {
  int end = TextEnd(place);
  if (end < 0) return kPicCut;
  const uint8_t param = Pic.chunk[place + 1];
  int n = end - (place + 2);
  if (n > kMaxTextLength - 1) {
    GMsg(kAlways, "ERROR- text string too long! (truncated)\n");
    n = kMaxTextLength - 1;
  }
  char chars[kMaxTextLength];
  std::memcpy(chars, Pic.chunk + place + 2, static_cast<std::size_t>(n));
  chars[n] = '\0';
  uint8_t direction = kTextHorizontal;
  switch (param >> 4) {
    case 0:
      direction = kTextHorizontal;
      break;
    case 1:
      direction = kTextVertical;
      break;
    case 2:
      direction = kTextHorizontal;
      ReverseText(chars, n + 1);
      break;
    case 3:
      direction = kTextVertical;
      break;
    default:
      GMsg(0, "ERROR in text orientation! (default=Left to Right)\n");
      direction = kTextHorizontal;
      break;
  }
  TextRecordHead h;
  h.length = static_cast<int16_t>(n + 1);
  h.x = DotsToMm(Pic.curX, Pic.raster.xres);
  h.y = DotsToMm(Pic.curY, Pic.raster.yres);
  h.direction = direction;
  h.alignment = static_cast<uint8_t>(param & 0x0F);
  uint8_t head[kTextHeadBytes];
  PutTextRecordHead(head, h);
  if (DosWrite(text, head, sizeof head) != static_cast<int>(sizeof head)) {
    GMsg(0, "ERROR in writing text parameters to text data file!\n");
    return kPicFailed;
  }
  if (DosWrite(text, chars, n + 1) != n + 1) {
    GMsg(0, "ERROR in writing text to text data file!\n");
    return kPicFailed;
  }
  Pic.instrLen = end - place + 1;
  return kPicDone;
}

int SkipPicText(int place) {
  int end = TextEnd(place);
  if (end < 0) return kPicCut;
  Pic.instrLen = end - place + 1;
  return kPicDone;
}

int PicDispatch(int opcode, int place, plat::File& text, char /*printer*/) {
  switch (opcode) {
    case 0x60:
      return kPicEnd;
    case 0xA0:
      return PicMoveTo(place);
    case 0xA2:
      return PicLineTo(place);
    case 0xA7:
      return PicFont(place);
    case 0xA8:
      return Pic.pass == 0 ? WritePicText(place, text) : SkipPicText(place);
    case 0xAC:
      return PicSize(place);
    case 0xB0:
      return PicColour(place);
    case 0x30:
    case 0xD0:
      return PicPolygon(place);
    default:
      GMsg(0, "unknown instruction !!! (ignored)\n");
      return kPicFailed;
  }
}

namespace {

int ReducedOpcode(uint8_t op) {
  if (op >= 0x60 && op <= 0x6F) return 0x60;
  if (op >= 0xB0 && op <= 0xBF) return 0xB0;
  return op;
}

// Reads exactly n bytes to the chunk at `at`; false at the end of the file
// or on a failed read.
bool ReadMissing(plat::File& pic, int at, int n) {
  if (n <= 0) return true;
  return DosRead(pic, Pic.chunk + at, n) == n;
}

}  // namespace

int PicRereadCutInstruction(plat::File& pic, int opcode, int place, plat::File& text, char printer) {
  int have = Pic.chunkLen - place;
  std::memmove(Pic.chunk, Pic.chunk + place, static_cast<std::size_t>(have));
  if (opcode == 0xA8) {
    // Byte by byte up to the zero byte; characters past the room are passed
    // over, the zero byte always kept.
    const int room = static_cast<int>(sizeof Pic.chunk);
    bool ended = have >= 2 && std::memchr(Pic.chunk + 2, 0, static_cast<std::size_t>(have - 2)) != nullptr;
    while (!ended) {
      uint8_t b;
      if (DosRead(pic, &b, 1) != 1) {
        GMsg(0, "error in read (EOF in the middle of string)\n");
        return kPicFailed;
      }
      if (have < 2 || b == 0 || have < room - 1) Pic.chunk[have++] = b;
      ended = have > 2 && b == 0;
    }
  } else {
    int length = 5;
    if (opcode == 0xA7) length = 2;
    if (opcode == 0x30 || opcode == 0xD0) {
      if (have < 2 && !ReadMissing(pic, have++, 1)) {
        GMsg(0, "error in read (EOF in the middle of instruction)\n");
        return kPicFailed;
      }
      length = 2 * Pic.chunk[1] + 4;
    }
    if (!ReadMissing(pic, have, length - have)) {
      GMsg(0, "error in read (EOF in the middle of instruction)\n");
      return kPicFailed;
    }
    have = length;
  }
  Pic.chunkLen = have;
  return PicDispatch(opcode, 0, text, printer) == kPicDone ? kPicDone : kPicFailed;
}

int PicInstructionLoop(plat::File& pic, plat::File& text, int len, char printer) {
  GMsg(1, ".");
  if (Pic.escStop != nullptr) Pic.escStop();
  Pic.chunkLen = len;
  int place = 0;
  while (place < Pic.chunkLen) {
    int opcode = ReducedOpcode(Pic.chunk[place]);
    int r = PicDispatch(opcode, place, text, printer);
    if (r == kPicDone) {
      place += Pic.instrLen;
    } else if (r == kPicEnd) {
      return kPicDone;
    } else if (r == kPicCut) {
      if (PicRereadCutInstruction(pic, opcode, place, text, printer) == kPicFailed) {
        GMsg(0, "error or unknown instruction\n");
        return kPicFailed;
      }
      return kPicDone;
    } else {
      GMsg(kAlways, "error or unknown instruction\n");
      return kPicFailed;
    }
  }
  return kPicDone;
}

void PicReadFile(plat::File& pic, plat::File& text, char printer) {
  uint8_t header[kPicHeaderBytes];
  if (DosRead(pic, header, kPicHeaderBytes) != kPicHeaderBytes) {
    GMsg(kAlways, "ERROR while reading graphic file header\n");
    plat::Halt(255);
  }
  for (;;) {
    int got = DosRead(pic, Pic.chunk, kPicChunk);
    if (got > 0) PicInstructionLoop(pic, text, got, printer);
    if (got < kPicChunk) break;
  }
}

void WriteBandRows(plat::File& work, int rows) {
  const int n = Pic.raster.bytesPerRow;
  for (int k = rows - 1; k >= 0; --k) {
    if (DosWrite(work, Pic.band[k], n) != n) {
      GMsg(kAlways, "ERROR in writing data to output file\n");
      plat::Halt(255);
    }
  }
}

void PicBandPass(plat::File& pic, plat::File& work, plat::File& text, int rows, char printer) {
  Pic.bandTop = Pic.raster.heightDots - 100 * Pic.pass;
  Pic.bandBottom = Pic.bandTop - 100 < 0 ? 0 : Pic.bandTop - 100;
  PicReadFile(pic, text, printer);
  WriteBandRows(work, rows);
}

void ConvertPic(plat::File& pic, plat::File& work, plat::File& text, const PicRaster& raster, char printer,
                void (*escStop)()) {
  Pic.raster = raster;
  Pic.escStop = escStop;
  GMsg(0, "<<lotus graph>> \nsegment no.");
  const int h = Pic.raster.heightDots;
  const int passes = h / 100;
  static_assert(kBandRowBytes * 8 >= 3543, "the band row holds the widest picture");
  for (int p = 0; p < passes; ++p) {
    GMsgf(0, " %2d", p);
    PicBandPass(pic, work, text, 100, printer);
    ClearBand();
    ++Pic.pass;
    if (DosSeek(pic, 0, 0) != 0) {
      GMsg(kAlways, "ERROR in rewinding file\n");
      plat::Halt(255);
    }
  }
  if (h % 100 != 0) {
    GMsgf(0, " %2d", passes);
    PicBandPass(pic, work, text, h % 100, printer);
  }
}

}  // namespace graphics
