// The print-file filter of QVBM: a captured HP PCL printer file rewritten
// into a converted print file (graphfiles.h) that prints inside a document.
//
// A byte-by-byte state machine over the escape sequences below; every other
// byte passes unchanged, and the data bytes of a raster row are never
// scanned at all (ESC 1B, FF 0C, n decimal):
//
//   ESC & l 0 E, ESC & l 1 E      top margin 0 or 1: dropped
//   FF ESC E                      form feed and reset: dropped, with the
//                                 pending vertical move
//   ESC * p|b n Y  (unsigned,     absolute vertical move: dropped
//     two or three digits)
//   ESC * p|b n X  (the same)     absolute horizontal move: ESC * p + 1 Y,
//                                 a cursor push ESC & f 0 S, then the move
//                                 made relative (ESC * p + n X)
//   ESC * p|b +-n Y               relative vertical move: added to the
//                                 pending move, written before the next
//                                 horizontal move, raster row or sequence
//   ESC * p|b +-n X               relative horizontal move: passed through
//   ESC * b n W (also p)          raster row: passed through, and the n
//                                 data bytes after it copied unscanned
//                                 (across block boundaries), unmeasured
//   ESC * r ... A                 raster start: a cursor push before it
//                                 unless an absolute move left one waiting
//   ESC * r ... B                 raster end: followed by a cursor pop
//
// A sequence holds at most six bytes before its terminator; a sequence that
// is not recognised is handed back: its first byte is written and the rest
// scanned again. The horizontal extent (dots, raster rows counting 8 a byte)
// and the vertical extent are measured for the marker header.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace graphics {

constexpr int kPclBlock = 2048;
constexpr int kPclOutSize = 8192;
constexpr int kPclSeqRoom = 10;

struct PclFilterState {
  int state = 1;
  uint8_t seq[kPclSeqRoom] = {};
  int seqLen = 0;
  uint8_t stack[kPclSeqRoom] = {};  // hand-back stack; the top is the last byte
  int stackLen = 0;
  uint8_t out[kPclOutSize] = {};
  int outLen = 0;
  int relFlag = 0;       // 0 after a sign, 1 otherwise
  int pushInserted = 0;  // a converted absolute move left a push waiting
  int64_t rowWidth = 0;  // dots since the last converted absolute move
  int64_t maxWidth = 0;
  int64_t height = 0;
  int64_t pendingY = 0;    // relative vertical moves not yet written
  int64_t rasterLeft = 0;  // data bytes of the last raster row still to copy
  // The work file, for the rare block whose output outgrows the buffer.
  plat::File* work = nullptr;
  bool writeFailed = false;
};

extern PclFilterState PclF;
void PclFilterInit();

// 1, or -1 (printer 'C', an input already converted, a failed read or write).
int ConvertPrintFile(plat::File& in, plat::File& work, char printer);
// Scans one input block (after the bytes handed back) into the output buffer.
void FilterPrintData(const uint8_t* block, int len);
void EmitPendingYMove();
// The sequence's number (after its third byte, an optional sign, digits up
// to the first non-digit) times the multiplier.
int64_t PendingNumber(int multiplier);
// Writes the sequence's first byte and puts the others on the hand-back
// stack, to be scanned again in their order.
void HandBack(int length);

}  // namespace graphics
