// Shared by the converter's tests: TIFF files written byte by byte, runs of
// QVBM with a key script, the outside tools (libtiff and netpbm) as
// independent readers, and small bitmaps.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/qvbm.h"
#include "graphics_test_util.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace qvbm_test {

// ---- TIFF files ----
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  // The values (SHORT, LONG, BYTE) or numerator and denominator pairs
  // (RATIONAL). Empty for StripOffsets / StripByteCounts: filled in from the
  // strips. With `raw`, the value field is these four bytes as they stand.
  std::vector<uint32_t> values;
  bool raw = false;
};

// A TIFF file: header, the strips, the values that do not fit a field, then
// the directory (entries in the order given, which is how tags are met).
inline std::string BuildTiff(bool mm, std::vector<Entry> entries, const std::vector<std::string>& strips) {
  std::string f;
  auto put16 = [&](std::string& s, uint32_t v) {
    if (mm) {
      s += static_cast<char>(v >> 8);
      s += static_cast<char>(v);
    } else {
      s += static_cast<char>(v);
      s += static_cast<char>(v >> 8);
    }
  };
  auto put32 = [&](std::string& s, uint32_t v) {
    if (mm) {
      put16(s, v >> 16);
      put16(s, v & 0xFFFF);
    } else {
      put16(s, v & 0xFFFF);
      put16(s, v >> 16);
    }
  };
  f += mm ? "MM" : "II";
  put16(f, 42);
  put32(f, 0);  // directory offset, patched below
  std::vector<uint32_t> offsets, counts;
  for (const std::string& s : strips) {
    offsets.push_back(static_cast<uint32_t>(f.size()));
    counts.push_back(static_cast<uint32_t>(s.size()));
    f += s;
  }
  for (Entry& e : entries) {
    if ((e.tag == 273 || e.tag == 279) && e.values.empty()) {
      e.values = e.tag == 273 ? offsets : counts;
      e.count = static_cast<uint32_t>(e.values.size());
    }
  }
  // Values that do not fit the 4-byte field go before the directory.
  std::vector<std::string> fields;
  for (const Entry& e : entries) {
    std::string data;
    for (uint32_t v : e.values) {
      if (e.type == kShort)
        put16(data, v);
      else if (e.type == kByte || e.type == kAscii)
        data += static_cast<char>(v);
      else
        put32(data, v);
    }
    std::string field;
    if (e.raw) {
      for (uint32_t v : e.values) field += static_cast<char>(v);
    } else if (data.size() <= 4) {
      field = data;
    } else {
      if (f.size() % 2) f += '\0';
      put32(field, static_cast<uint32_t>(f.size()));
      f += data;
    }
    field.resize(4, '\0');
    fields.push_back(field);
  }
  if (f.size() % 2) f += '\0';
  uint32_t dir = static_cast<uint32_t>(f.size());
  put16(f, static_cast<uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put16(f, entries[i].tag);
    put16(f, entries[i].type);
    put32(f, entries[i].count);
    f += fields[i];
  }
  put32(f, 0);
  std::string d;
  put32(d, dir);
  f.replace(4, 4, d);
  return f;
}

inline Entry Short(uint16_t tag, uint32_t v) { return {tag, kShort, 1, {v}}; }
inline Entry Long(uint16_t tag, uint32_t v) { return {tag, kLong, 1, {v}}; }
inline Entry Rational(uint16_t tag, uint32_t num, uint32_t den) { return {tag, kRational, 1, {num, den}}; }

// The usual directory of an image: width, length, bits, compression,
// photometric, strips, rows per strip, resolutions.
inline std::vector<Entry> ImageEntries(int width, int length, int bits, int compression, int photometric,
                                       int rowsPerStrip, int xres = 300, int yres = 300) {
  return {Short(256, width),       Short(257, length),    Short(258, bits),        Short(259, compression),
          Short(262, photometric), {273, kLong, 0, {}},   Long(278, rowsPerStrip), {279, kLong, 0, {}},
          Rational(282, xres, 1),  Rational(283, yres, 1)};
}

// ---- Bitmaps ----
// A bilevel picture, one bool a dot (true black), as rows of packed bytes.
using Dots = std::vector<std::vector<bool>>;

inline std::string PackRow(const std::vector<bool>& row, bool blackIsOne) {
  std::string r((row.size() + 7) / 8, '\0');
  for (std::size_t x = 0; x < row.size(); ++x)
    if (row[x] == blackIsOne) r[x / 8] = static_cast<char>(r[x / 8] | (0x80 >> (x % 8)));
  return r;
}

// The dots of a packed row, `width` of them, 1 = black.
inline std::vector<bool> UnpackRow(const std::string& bytes, std::size_t at, int width) {
  std::vector<bool> r(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) r[x] = (static_cast<uint8_t>(bytes[at + x / 8]) & (0x80 >> (x % 8))) != 0;
  return r;
}

// A graph bitmap file: header and the rows as dots.
struct Bitmap {
  int xres = 0, yres = 0, width = 0, rows = 0;
  Dots dots;
  bool ok = false;  // the file holds exactly the rows its header gives
};

inline Bitmap ReadBitmap(const std::string& bytes) {
  Bitmap b;
  if (bytes.size() < 8) return b;
  auto g = [&](int at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  b.xres = g(0), b.yres = g(2), b.width = g(4), b.rows = g(6);
  std::size_t rowBytes = static_cast<std::size_t>((b.width + 7) / 8);
  b.ok = bytes.size() == 8 + rowBytes * static_cast<std::size_t>(b.rows);
  for (int r = 0; r < b.rows && 8 + rowBytes * (r + 1) <= bytes.size(); ++r)
    b.dots.push_back(UnpackRow(bytes, 8 + rowBytes * r, b.width));
  return b;
}

// The first `width` dots of every row.
inline Dots Crop(const Dots& d, int width) {
  Dots r;
  for (const auto& row : d) r.emplace_back(row.begin(), row.begin() + std::min<std::size_t>(row.size(), width));
  return r;
}

// ---- Runs ----
struct Outcome {
  int code = -1;
  std::string out;
};

// One run of QVBM with a headless key script.
inline Outcome RunQvbm(const plat::Args& args, const std::string& keys = "") {
  plat::UseHeadlessConsole(keys);
  plat::ConsoleCapture cap;
  Outcome r;
  r.code = plat::RunProgram(graphics::QvbmMain, args);
  r.out = cap.out;
  return r;
}

// ---- Outside tools ----
inline bool HaveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a shell command in the current directory; its exit status.
inline int Shell(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A raw PBM (P4) file: its dots, 1 = black; empty on anything else.
inline Dots ReadPbm(const std::string& bytes, int* width = nullptr) {
  Dots d;
  std::size_t p = 0;
  auto token = [&]() {
    while (p < bytes.size()) {
      if (bytes[p] == '#') {
        while (p < bytes.size() && bytes[p] != '\n') ++p;
      } else if (isspace(static_cast<unsigned char>(bytes[p]))) {
        ++p;
      } else {
        break;
      }
    }
    std::string t;
    while (p < bytes.size() && !isspace(static_cast<unsigned char>(bytes[p]))) t += bytes[p++];
    return t;
  };
  if (token() != "P4") return d;
  int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  ++p;  // the one white-space byte after the height
  std::size_t rowBytes = static_cast<std::size_t>((w + 7) / 8);
  for (int r = 0; r < h && p + rowBytes * (r + 1) <= bytes.size(); ++r)
    d.push_back(UnpackRow(bytes, p + rowBytes * r, w));
  if (width) *width = w;
  return d;
}

inline std::string WritePbm(const Dots& d) {
  std::string s = "P4\n" + std::to_string(d.empty() ? 0 : d[0].size()) + " " + std::to_string(d.size()) + "\n";
  for (const auto& row : d) s += PackRow(row, true);
  return s;
}

}  // namespace qvbm_test
