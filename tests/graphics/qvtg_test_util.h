// QVTG test fixtures: a print-ready document with its companion, graph files
// written as bytes, and a run of the program with a key script.
#pragma once

#include <string>
#include <vector>

#include "graphics/conin.h"
#include "graphics/qvtg.h"
#include "graphics_test_util.h"
#include "platform/runner.h"
#include "platform/screen.h"

namespace qvtg_test {

// The companion line-record document: five header records of 126 characters
// and CR LF, record 5 with the graphics indicator character at column 66 as
// two hexadecimal digits, then one text line and the closing empty line.
inline std::string Companion(const std::string& gfiHex) {
  std::string out;
  for (int r = 1; r <= 5; ++r) {
    std::string rec(126, '0');
    if (r == 3 || r == 4) rec = std::string(126, ' ');
    if (r == 5) {
      rec.replace(0, 4, "5135");
      rec.replace(66, 2, gfiHex);
    }
    out += rec + "\r\n";
  }
  return out + "100000text\r\n\r\n";
}

// The document and its companion (its name with the last letter 'R').
inline void WriteDocument(const gtest_util::ScratchDir& dir, const std::string& name, const std::string& bytes,
                          const std::string& gfiHex = "40") {
  gtest_util::WriteBytes(dir / name, bytes);
  std::string comp = name;
  comp.back() = 'R';
  gtest_util::WriteBytes(dir / comp, Companion(gfiHex));
}

inline std::string Le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// A graph bitmap file: header and `rows` rows, row r filled with byte (r + 1).
inline std::string Bitmap(int xres, int yres, int width, int rows, int writtenRows = -1) {
  std::string b = Le16(xres) + Le16(yres) + Le16(width) + Le16(rows);
  int bytes = (width + 7) / 8;
  if (writtenRows < 0) writtenRows = rows;
  for (int r = 0; r < writtenRows; ++r) b += std::string(static_cast<size_t>(bytes), static_cast<char>(r + 1));
  return b;
}

// The rows of Bitmap() as the printer gets them, each behind `rowPrefix`.
inline std::string Rows(int width, int rows, const std::string& rowPrefix, bool inverted = false) {
  std::string s;
  int bytes = (width + 7) / 8;
  for (int r = 0; r < rows; ++r) {
    char c = static_cast<char>(r + 1);
    if (inverted) c = static_cast<char>(~c);
    s += rowPrefix + std::string(static_cast<size_t>(bytes), c);
  }
  return s;
}

// A graph text record: head and text with its zero.
inline std::string TextRecord(const std::string& text, int x, int y, int direction, int alignment) {
  return Le16(static_cast<int>(text.size()) + 1) + Le16(x) + Le16(y) + std::string(1, static_cast<char>(direction)) +
         std::string(1, static_cast<char>(alignment)) + text + std::string(1, '\0');
}

// Keys typed after each drop of the waiting keys: the first script after the
// first drop (the start of printing), the second after the next, and so on.
inline std::vector<std::string> gTyped;
inline size_t gDrops = 0;
inline void TypeAfterDrop() {
  if (gDrops < gTyped.size()) plat::AddHeadlessKeys(gTyped[gDrops]);
  ++gDrops;
}

struct Result {
  int code = 0;
  std::string out;      // console text
  std::string printed;  // what reached LPT1 (or the port / file given)
  size_t keysLeft = 0;
};

// Runs QVTG headless with the key script; `printedFile` names the file in the
// scratch directory whose bytes are the printout.
inline Result RunQvtg(const gtest_util::ScratchDir& dir, const plat::Args& args, const std::string& keys = "",
                      const std::string& printedFile = "LPT1.PRN", std::vector<std::string> typed = {}) {
  Result r;
  plat::UseHeadlessConsole(keys);
  gTyped = std::move(typed);
  gDrops = 0;
  graphics::ConDropProbe = gTyped.empty() ? nullptr : TypeAfterDrop;
  {
    plat::ConsoleCapture cap;
    r.code = plat::RunProgram(QvtgMain, args);
    r.out = cap.out;
  }
  graphics::ConDropProbe = nullptr;
  r.keysLeft = plat::HeadlessKeysLeft();
  r.printed = gtest_util::ReadBytes(dir / printedFile);
  return r;
}

}  // namespace qvtg_test
