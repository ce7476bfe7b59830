// qvview: pages through one document as plain text (program module QVascii).
//
//   qvview document [FT BT FS BS]
//
// The whole document is converted first: every text line becomes one line of
// display text in the scratch file "temp.asc" in the current directory, and
// the offset of every 23rd line is noted so that the pager can seek to any
// screen page. The pager then shows 23 lines at a time on rows 2 to 24, the
// document name on row 1 and the key line on row 25, and moves by a line, a
// page or a column until Esc; "temp.asc" is erased at the end.
//
// Colours: FT 7, BT 0, FS 0, BS 7; in video mode 3 FT 1, BT 7, FS 7, BS 4,
// where exactly four colour arguments after the document replace them (each
// a decimal number whose low byte is taken; one that is no number keeps the
// mode-3 value).
//
// Scratch file "temp.asc": one display line per shown line record, each ended
// by CR LF, then one empty line (CR LF). A display line holds at most 255
// characters.
#pragma once

#include <cstdint>
#include <vector>

#include "docformat/pstring.h"
#include "docformat/qvl.h"
#include "docformat/xtable.h"
#include "platform/files.h"
#include "platform/runner.h"

int QvviewMain(const plat::Args& args);

namespace qvview {

constexpr int kPageLines = 23;     // display lines on the screen
constexpr int kBlockSize = 10000;  // bytes of "temp.asc" read at a time
constexpr const char* kAsciiFile = "temp.asc";

// The program's whole state; ResetState puts it back to its start values.
struct ViewState {
  PStr qvfile;                // the document name, taken whole from the command line
  docformat::Xtable table{};  // the long display table
  plat::TextFile acf;         // writes "temp.asc"
  bool scratchMade = false;   // this run wrote "temp.asc" and has not erased it
  QVLine Line;
  bool EoWf = false;
  int32_t lineIn = 0;    // display lines written so far
  int32_t maxlines = 0;  // the same count, the pager's limit
  int32_t offset = 0;    // byte offset in "temp.asc" after the lines written
  // pointPage[p] (p from 1) is the offset of display line 23 (p - 1) + 1;
  // pointPage[0] is not used. PageIn is the number of page starts noted.
  std::vector<int32_t> pointPage;
  int32_t PageIn = 0;
  int maxoffset = 0, Xoffset = 0;  // horizontal scroll: largest and current
  uint8_t FT = 7, BT = 0, FS = 0, BS = 7;

  // Pager.
  plat::File atext;                // "temp.asc" read in blocks
  std::vector<unsigned char> buf;  // kBlockSize bytes, buf[0] is position 1
  int nCount = 0;                  // bytes placed in buf by the last block read
  int bufPos = 1;                  // next position to take from buf (1-based)
  bool eoaf = false;               // the last block read was short: the file is exhausted
  PStr Page[kPageLines + 1];       // Page[1..23]: the lines on rows 2 to 24
  int32_t lindex = 0;              // display line on the bottom row
  int32_t pindex = 0;              // lindex div 23
  int32_t LastRead = 0;            // display line read last
  bool exit = false;
  uint8_t oldatt = 7;
};

ViewState& State();
void ResetState();

// Colours from the video mode found at start and the command line.
void TakeColours(const plat::Args& args);

// One line record into its display text, in place (text, near and len).
void QV2Ascii(QVLine& s, bool inverse);

// The conversion: builds the display table, writes "temp.asc" with the page
// index from the document State().qvfile, sets maxoffset and Xoffset.
void ConvertDocument();

// The pager over "temp.asc", up to Esc; erases "temp.asc" and clears the
// screen at the end.
void RunPager();

// The moves of the pager (each ends with a repaint).
void Up();
void Down();
void PageUp();
void PageDown();
void Left();
void Right();

}  // namespace qvview
