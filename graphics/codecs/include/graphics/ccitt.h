// The CCITT Group 3 one-dimensional decoder of the TIFF reader: the modified
// Huffman run-length code of T.4 as TIFF compression 2 stores it (one row per
// code sequence, every row beginning on a byte boundary, no end-of-line
// codes).
//
// The code words are data: two tables of (run length, code string) pairs,
// one for white runs and one for black runs, each turned once per run into a
// binary decoding tree, and each tree into a lookup table of the next 13 bits
// (most significant bit of each byte first): a row is decoded a code at a
// time, every code's run length handed on. The walk of a tree bit by bit
// stays for trees whose codes are longer than the table looks ahead.
//
//   tables      terminating codes 0..63, make-up codes 64..1728 in steps of
//               64, the extended make-up codes 1792..2560 (the same words in
//               both tables) and the end-of-line code 000000000001 (32767);
//               105 pairs each, ended by a run length of -1
//   run list    one decoded row: (run length, colour) entries, colour 1
//               white, 0 black, ended by (32767, white); a make-up code and
//               the terminating code after it are two entries of one colour
//   packing     PhotometricInterpretation 0: white runs give 0 bits, black 1;
//               any other value: white 1, black 0. Rows end on a byte
//               boundary, filled with white bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace graphics {

// ---- Code tables ----
struct CodeEntry {
  int16_t run;       // run length; -1 ends the table
  const char* code;  // the code word as '0' and '1', first bit first
};
struct CodeTable {
  const CodeEntry* entries;
  int colour;  // 1 white, 0 black
};
extern const CodeTable kWhiteCodeTable;
extern const CodeTable kBlackCodeTable;

constexpr int kWhite = 1;
constexpr int kBlack = 0;
constexpr int kEolRun = 32767;  // the end-of-line code; also ends a run list

// ---- Decoding trees ----
constexpr int16_t kNodeFresh = -2;
constexpr int16_t kNodeInner = -1;
constexpr int32_t kNoNode = -1;

// One node; children are indices into the node pool, so they stay valid when
// the pool grows and moves.
struct CodeTreeNode {
  int32_t child[2] = {kNoNode, kNoNode};  // for a 0 bit, for a 1 bit
  int16_t value = kNodeFresh;             // >= 0: a leaf, its run length
};
struct CodeTree {
  int colour = kWhite;
  int32_t root = kNoNode;
};

// ---- Run list ----
struct RunEntry {
  int16_t length;
  int16_t colour;
};
// One entry per run of the widest row the reader hands out (16384 dots),
// make-up entries and zero-length runs included, and the ending entry; a row
// that would need more is a decoding failure.
constexpr int kMaxRuns = 2 * 16384 + 2;

// ---- Results ----
constexpr int kG3NoTree = -200;      // a decoding tree could not be built
constexpr int kG3BadRow = -201;      // a row of the wrong length
constexpr int kG3NoData = -202;      // no more compressed data
constexpr int kG3BadCode = -203;     // a bit sequence that is no code
constexpr int kG3BufferSize = 2048;  // compressed bytes read at a time

// ---- Decoding tables ----
// The decoder looks the next kG3TableBits bits up at once: the entry gives
// the code they begin with and its length, or the number of bits after which
// they leave the tree (no code begins so).
constexpr int kG3TableBits = 13;  // the longest code word
struct G3TableEntry {
  int16_t value = 0;   // the run length of a code
  uint8_t length = 0;  // bits of the code, or up to the bit that is no code
  uint8_t bad = 0;     // 1: no code begins with these bits
};

// ---- Decoder state (kept between rows) ----
struct G3State {
  // Input buffer.
  uint8_t in[kG3BufferSize] = {};
  int bytesLeft = 0;  // 0: refill before the next byte
  int index = 0;      // next byte of `in`
  // Runs.
  int colour = kWhite;  // colour of the next run
  int runIndex = 0;     // next free entry of `runs`
  RunEntry runs[kMaxRuns] = {};
  // Packing.
  uint8_t partial = 0;  // output bits collected for the byte being built
  int bits = 0;         // 0..7
  // The node pool and the two trees, built on the first compressed strip.
  std::vector<CodeTreeNode> pool;
  int32_t used = 0;  // nodes of the pool in use
  bool haveWhite = false, haveBlack = false;
  CodeTree white, black;
  // The lookup tables of the two trees (2^13 entries each), made on the
  // first row decoded with these trees; empty when a tree has codes longer
  // than the table looks ahead (then the trees are walked bit by bit).
  std::vector<G3TableEntry> whiteTable, blackTable;
  int32_t tableWhiteRoot = kNoNode, tableBlackRoot = kNoNode, tableUsed = -1;
  bool tablesUsable = false;
  // Where the last strip call stopped, so that the next row of the same strip
  // goes on from there instead of decoding the strip again from its start.
  const plat::File* resumeFile = nullptr;
  int64_t resumeStrip = -1;  // file position of the strip's first byte
  int32_t resumeRow = -1;    // the strip's row that comes next
  int64_t resumePos = -1;    // the file position after the last refill
};

extern G3State G3;
// Resets the decoder, the trees and the node pool (program start).
void G3Init();

// Index of a fresh node (no children, value -2), or kNoNode with "error in
// memory allocation\n" (always) when no memory can be had. The pool starts
// with room for 100 nodes and grows by 100.
int32_t NewTreeNode();
// Builds the tree of a table; false (the nodes made stay in the pool) when a
// code string holds anything but '0' and '1', or a code extends, begins or
// repeats another code.
bool BuildCodeTree(const CodeTable& table, CodeTree* tree);

// Adds a run to `runs` and gives the colour of the next run. 32767 writes the
// ending entry (32767, white) and makes the next row start white at entry 0.
// false from the bounded form when the list is full.
int AddRun(int length, RunEntry* runs);
// Appends `length` bits of the run's colour to `dest` at *outPos (advanced).
int PutRunBits(int length, int colour, uint8_t* dest, int* outPos, int photometric);
// Packs a run list into `dest` at *outPos (advanced), filling the last byte
// with white bits; the sum of the run lengths.
int PackRuns(const RunEntry* runs, uint8_t* dest, int* outPos, int photometric);

// Decodes one row into the run list from the compressed bytes of `f`. With
// startColour -1 it only resets the input (no bytes left, index 0). Gives the
// sum of the run lengths, or kG3BadRow (the row runs past its width, meets an
// end-of-line code or fills the run list), kG3NoData or kG3BadCode ("Parsing
// Error\n", always).
int DecodeG3Row(plat::File& f, int width, int startColour);
// The same by walking the trees a bit at a time (codes of any length); the
// tables give the same results, state and file position.
int DecodeG3RowByTree(plat::File& f, int width, int startColour);

// Decodes `skip` rows and drops them, then `count` rows into `dest` (each
// ceil(width / 8) bytes, destSize bytes in all). The file must stand at the
// strip's first byte, stripPos; with `resume` (G3CanResume said so) the
// decoder goes on where the last call stopped, at row `skip`. 0 or one of
// the negative results above.
int DecodeG3Strip(plat::File& f, int64_t stripPos, bool resume, uint8_t* dest, std::size_t destSize, int count,
                  int skip, int width, int photometric);
// True when the last strip call decoded the rows of this strip up to `row`
// and the file still stands where it left it.
bool G3CanResume(plat::File& f, int64_t stripPos, int32_t row);

}  // namespace graphics
