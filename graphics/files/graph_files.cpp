// Graph files: the byte layouts of graphfiles.h, encoded and decoded.
#include <cstring>

#include "graphics/graphfiles.h"

namespace graphics {

// Moves header values between structs and fixed byte offsets one field at a time, so struct
// padding and host byte order do not matter. The bitmap and text functions come in mirrored pairs:
// an offset changed in one must change in the other. A print header takes two steps, the whole
// template first and then the digits of its size.
void PutBitmapHeader(uint8_t out[kBitmapHeaderBytes], const BitmapHeader& h) {
  PutInt16(out + 0, h.xres);
  PutInt16(out + 2, h.yres);
  PutInt16(out + 4, h.width);
  PutInt16(out + 6, h.rows);
}

BitmapHeader GetBitmapHeader(const uint8_t in[kBitmapHeaderBytes]) {
  BitmapHeader h;
  h.xres = GetInt16(in + 0);
  h.yres = GetInt16(in + 2);
  h.width = GetInt16(in + 4);
  h.rows = GetInt16(in + 6);
  return h;
}

int BitmapRowBytes(int width) { return width <= 0 ? 0 : (width + 7) / 8; }

void PutTextRecordHead(uint8_t out[kTextHeadBytes], const TextRecordHead& h) {
  PutInt16(out + 0, h.length);
  PutInt16(out + 2, h.x);
  PutInt16(out + 4, h.y);
  out[6] = h.direction;
  out[7] = h.alignment;
}

TextRecordHead GetTextRecordHead(const uint8_t in[kTextHeadBytes]) {
  TextRecordHead h;
  h.length = GetInt16(in + 0);
  h.x = GetInt16(in + 2);
  h.y = GetInt16(in + 4);
  h.direction = in[6];
  h.alignment = in[7];
  return h;
}

namespace {

// The range is tested before the cast because converting a double that does not fit is undefined
// in C++.
int16_t ClampToInt16(double v) {
  if (!(v > -32768.0)) return -32768;  // also NaN
  if (v > 32767.0) return 32767;
  return static_cast<int16_t>(v);  // truncates toward zero
}

}  // namespace

// Dividing as double keeps the fraction: 100 dots at 300 give 8.47 and so 8 mm, where integer
// division would give 0.
int16_t DotsToMm(int dots, int res) {
  if (res <= 0) return 0;
  return ClampToInt16(static_cast<double>(dots) / res * 25.4);
}

void PutPrintHeaderTemplate(uint8_t out[kPrintHeaderBytes]) {
  std::memcpy(out, kPrintHeaderTemplate, kPrintHeaderBytes);
}

namespace {

// The decimal text of v (0..9999) over the four places at `at`, right-aligned;
// the places in front keep what they hold.
void PutField(uint8_t* hdr, int at, int v) {
  if (v < 0) v = 0;
  if (v > kPrintFieldMax) v = kPrintFieldMax;
  // Digits go in from the last place backwards: 640 writes 0, 4, 6 and leaves the first place
  // alone. The places must therefore still hold zeros, since 7 written over 1234 would read 1237.
  int pos = at + 3;
  do {
    hdr[pos--] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  } while (v > 0 && pos >= at);
}

int GetField(const uint8_t* hdr, int at) {
  int v = 0;
  for (int i = at; i < at + 4 && hdr[i] >= '0' && hdr[i] <= '9'; ++i) v = v * 10 + (hdr[i] - '0');
  return v;
}

}  // namespace

void PutPrintSize(uint8_t hdr[kPrintHeaderBytes], int width, int height) {
  PutField(hdr, kPrintWidthAt, width);
  PutField(hdr, kPrintHeightAt, height);
}

// The length test comes first so that a shorter buffer is not read past its end.
bool IsConvertedPrintFile(const uint8_t* bytes, std::size_t n) {
  return n >= 4 && std::memcmp(bytes, kPrintMarker, 4) == 0;
}

void GetPrintSize(const uint8_t hdr[kPrintHeaderBytes], int* width, int* height) {
  *width = GetField(hdr, kPrintWidthAt);
  *height = GetField(hdr, kPrintHeightAt);
}

int16_t PrintDotsToMm(int dots) { return ClampToInt16(static_cast<double>(dots) * (1.0 / 300.0) * 25.4); }

}  // namespace graphics
