// The TIFF reader: the header and first directory, and rows from the strips,
// as stored or CCITT-decoded.
#include <cstring>

#include "graphics/ccitt.h"
#include "graphics/tifread.h"

namespace graphics {

// ---- Values ----

namespace {

// The header and directory are read value by value at their own positions;
// the bytes come through one small block of the file kept here, so that a
// directory of many entries or long big-endian arrays costs no more than a
// read per block. The file is only read while the directory is.
struct ByteCache {
  const plat::File* file = nullptr;
  int64_t start = -1;
  int len = 0;
  uint8_t bytes[512];
};
ByteCache Cache;

}  // namespace

void TifReaderInit() { Cache = ByteCache{}; }

namespace {

// The byte at pos, false when it cannot be read.
bool ByteAt(plat::File& f, int64_t pos, uint8_t* b) {
  if (pos < 0) return false;
  if (Cache.file != &f || pos < Cache.start || pos >= Cache.start + Cache.len) {
    Cache.file = nullptr;
    int64_t start = pos - pos % static_cast<int64_t>(sizeof Cache.bytes);
    if (DosSeek(f, start, 0) != 0) return false;
    int got = DosRead(f, Cache.bytes, static_cast<int>(sizeof Cache.bytes));
    if (got <= 0) return false;
    Cache.file = &f;
    Cache.start = start;
    Cache.len = got;
    if (pos >= start + got) return false;
  }
  *b = Cache.bytes[pos - Cache.start];
  return true;
}

// n bytes (2 or 4) at *pos as an unsigned value in the byte order; false,
// with *pos advanced by the bytes read, when one cannot be read.
bool ReadValue(plat::File& f, uint16_t order, int64_t* pos, int n, uint32_t* v) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t b;
    if (!ByteAt(f, *pos, &b)) return false;
    ++*pos;
    if (order == kOrderMM)
      r = (r << 8) | b;
    else
      r |= static_cast<uint32_t>(b) << (8 * i);
  }
  *v = r;
  return true;
}

}  // namespace

int16_t ReadTifWord(plat::File& f, uint16_t order, int64_t* pos) {
  uint32_t v;
  if (!ReadValue(f, order, pos, 2, &v)) return -1;
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

int32_t ReadTifLong(plat::File& f, uint16_t order, int64_t* pos) {
  uint32_t v;
  if (!ReadValue(f, order, pos, 4, &v)) return -1;
  return static_cast<int32_t>(v);
}

// ---- Image description ----

void InitTifImage(TifImage& img) {
  uint32_t* offsets = img.StripOffsets;
  uint32_t* counts = img.StripByteCounts;
  img = TifImage{};
  img.StripOffsets = offsets;
  img.StripByteCounts = counts;
  if (counts != nullptr) counts[0] = 1;
}

int ReadTifLongArray(plat::File& f, uint32_t* table, int room, int64_t* pos, uint32_t count, uint16_t order,
                     int32_t* kept) {
  // A table holds `room` entries: the values beyond are not read.
  uint32_t n = count < static_cast<uint32_t>(room) ? count : static_cast<uint32_t>(room);
  *kept = 0;
  if (order == kOrderII) {
    // The whole array in one read; a short read keeps the entries read whole.
    if (n == 0) return 0;
    if (DosSeek(f, *pos, 0) != 0) return -1;
    uint8_t raw[kStripTableSize * 4];
    int got = DosRead(f, raw, static_cast<int>(n * 4));
    if (got < 0) return -1;
    *pos += got;
    int whole = got / 4;
    for (int i = 0; i < whole; ++i)
      table[i] = static_cast<uint32_t>(raw[4 * i]) | static_cast<uint32_t>(raw[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(raw[4 * i + 2]) << 16 | static_cast<uint32_t>(raw[4 * i + 3]) << 24;
    *kept = whole;
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = ReadTifLong(f, order, pos);
    if (v < 0) return -1;  // a failed read, or a value with its top bit set
    table[i] = static_cast<uint32_t>(v);
    *kept = static_cast<int32_t>(i + 1);
  }
  return 0;
}

namespace {

constexpr uint16_t kByte = 1, kShort = 3, kLong = 4, kRational = 5;

// The 16-bit field of a SHORT tag of count 1, or null for a tag of another kind.
int16_t* ShortField(TifImage& img, uint16_t tag) {
  switch (tag) {
    case 255:
      return &img.SubfileType;
    case 256:
      return &img.ImageWidth;
    case 257:
      return &img.ImageLength;
    case 258:
      return &img.BitsPerSample;
    case 259:
      return &img.Compression;
    case 262:
      return &img.PhotometricInterpretation;
    case 263:
      return &img.Threshholding;
    case 266:
      return &img.FillOrder;
    case 274:
      return &img.Orientation;
    case 277:
      return &img.SamplesPerPixel;
    case 280:
      return &img.MinSampleValue;
    case 281:
      return &img.MaxSampleValue;
    case 284:
      return &img.PlanarConfiguration;
    case 290:
      return &img.GrayResponseUnit;
    case 32840:
      return &img.private32840[0];
    case 32841:
      return &img.private32840[1];
    case 32842:
      return &img.private32840[2];
    case 32843:
      return &img.private32840[3];
    case 32847:
      return &img.private32847;
    default:
      return nullptr;
  }
}

}  // namespace

int ReadTifEntry(plat::File& f, uint16_t order, TifImage& img, int64_t* pos) {
  const int64_t start = *pos;
  int64_t p = start;
  uint32_t tag, type, count;
  // A directory cut short by the end of the file is a read failure, not a
  // tag of all one bits.
  if (!ReadValue(f, order, &p, 2, &tag) || !ReadValue(f, order, &p, 2, &type) || !ReadValue(f, order, &p, 4, &count))
    return kTifReadFailed;
  int64_t field = start + 8;
  *pos = start + 12;
  uint32_t value;
  if (!ReadValue(f, order, &field, 4, &value)) return kTifReadFailed;
  // The value field read as the tag's type: a SHORT sits in its first two bytes.
  int64_t at = start + 8;
  if (int16_t* s = ShortField(img, static_cast<uint16_t>(tag))) {
    if (type != kShort || count != 1) return kTifBadEntry;
    *s = ReadTifWord(f, order, &at);
    return 0;
  }
  switch (tag) {
    case 273:
    case 279: {
      if (type != kLong) return kTifBadEntry;
      uint32_t* table = tag == 273 ? img.StripOffsets : img.StripByteCounts;
      int32_t* kept = tag == 273 ? &img.stripCount : &img.byteCountCount;
      if (table == nullptr) return kTifReadFailed;
      if (count == 1) {
        table[0] = value;
        *kept = 1;
        return 0;
      }
      int64_t arr = value;
      return ReadTifLongArray(f, table, kStripTableSize, &arr, count, order, kept) < 0 ? kTifReadFailed : 0;
    }
    case 278:
      if (type != kLong || count != 1) return kTifBadEntry;
      img.RowsPerStrip = static_cast<int32_t>(value);
      return 0;
    case 282:
    case 283: {
      if (type != kRational || count != 1) return kTifBadEntry;
      int64_t r = value;
      int32_t num = ReadTifLong(f, order, &r);
      int32_t den = ReadTifLong(f, order, &r);
      // A zero denominator (or a quotient that overflows) keeps the default.
      if (den == 0 || (den == -1 && num == INT32_MIN)) return 0;
      int16_t res = static_cast<int16_t>(num / den);
      (tag == 282 ? img.XResolution : img.YResolution) = res;
      return 0;
    }
    case 291:
      return type == kShort ? 0 : kTifBadEntry;
    case 32844:
      return type == kLong ? 0 : kTifBadEntry;
    case 32845:
      img.private32845 = static_cast<int32_t>(value);
      return 0;
    case 32846:
      if (type != kByte) return kTifBadEntry;
      img.private32846Count = static_cast<int16_t>(count);
      return 0;
    default:
      return 0;
  }
}

int ReadTifHeader(plat::File& f, TifImage& img) {
  InitTifImage(img);
  Cache.file = nullptr;
  uint8_t b0, b1;
  if (!ByteAt(f, 0, &b0) || !ByteAt(f, 1, &b1)) return kTifReadFailed;
  uint16_t order = static_cast<uint16_t>(b0 | (b1 << 8));
  if (order != kOrderII && order != kOrderMM) return kTifNotTiff;
  img.byteOrder = order;
  int64_t pos = 2;
  int16_t version = ReadTifWord(f, order, &pos);
  if (version < 0) return version;
  int32_t dir = ReadTifLong(f, order, &pos);
  if (dir < 0) return dir;
  pos = dir;
  int16_t entries = ReadTifWord(f, order, &pos);
  if (entries < 0) return entries;
  for (int i = 0; i < entries; ++i) {
    int r = ReadTifEntry(f, order, img, &pos);
    if (r != 0) return r;
  }
  img.bytesPerRow = (static_cast<int32_t>(img.ImageWidth) * img.BitsPerSample + 7) / 8;
  // Absent (all bits set) or of no use (0 or negative): the whole image is
  // one strip.
  if (img.RowsPerStrip <= 0) img.RowsPerStrip = img.ImageLength;
  return 0;
}

// ---- Rows ----

int ReadStripRows(plat::File& f, TifImage& img, int32_t s, int32_t r, int32_t c, uint8_t** dest,
                  std::size_t* destLeft) {
  if (img.Compression != 1 && img.Compression != 2) return kTifBadCompression;
  // Only the strips that the directory gave can be read, and only into the
  // room the caller has.
  if (s < 0 || s >= img.stripCount || img.StripOffsets == nullptr || img.bytesPerRow < 0) return kTifReadFailed;
  int64_t bytes = static_cast<int64_t>(img.bytesPerRow) * c;
  if (bytes > static_cast<int64_t>(*destLeft)) return kTifReadFailed;
  int64_t stripPos = img.StripOffsets[s];
  if (img.Compression == 1) {
    if (DosSeek(f, stripPos + static_cast<int64_t>(img.bytesPerRow) * r, 0) != 0) return kTifReadFailed;
    if (DosRead(f, *dest, static_cast<int>(bytes)) != bytes) return kTifReadFailed;
  } else {
    bool resume = G3CanResume(f, stripPos, r);
    if (!resume && DosSeek(f, stripPos, 0) != 0) return kTifReadFailed;
    if (DecodeG3Strip(f, stripPos, resume, *dest, *destLeft, c, r, img.ImageWidth, img.PhotometricInterpretation) != 0)
      return kTifBadCode;
  }
  *dest += bytes;
  *destLeft -= static_cast<std::size_t>(bytes);
  return c;
}

int ReadTifData(plat::File& f, TifImage& img, int first, int n, uint8_t* dest, std::size_t destSize) {
  if (first + n >= img.ImageLength) n = img.ImageLength - first;
  int32_t row = first;
  int read = 0;
  while (n > 0) {
    if (img.RowsPerStrip <= 0) return kTifReadFailed;
    int32_t strip = row / img.RowsPerStrip;
    int32_t r = row - strip * img.RowsPerStrip;
    int32_t c = img.RowsPerStrip - r < n ? img.RowsPerStrip - r : n;
    int got = ReadStripRows(f, img, strip, r, c, &dest, &destSize);
    if (got < 0) return got;
    row += c;
    n -= c;
    read += c;
  }
  return read;
}

}  // namespace graphics
