// QVTG, the graphic document printer: copies a print-ready document (.qvs
// English, .qhs Hebrew) byte by byte to a printer port or an output file and
// prints, where the document holds a graph command between graphics
// indicator characters, the named graph through the PCL or ISO 6429 driver.
//
//   QVTG document [printer [output [port [level]]]]
//     printer  H (default) PCL, C ISO 6429, A as H
//     output   P (default) port, F output file (its name is asked for)
//     port     LPTn or COMn (first and fourth characters; default LPT1)
//     level    verbosity digit 0..3 (default 0)
//
// A graph command stands in the document as GFI GFI command GFI GFI, where
// GFI is the graphics indicator character of the companion line-record
// document (the document's name with its last letter 'R'), and the command is
//
//   [ '$' x ',' y ',' ] name [ ',' ( 'N' | 'P' ) [ ',' [ '+' | '-' ] mm ] ]
//
// x, y and mm are millimetres of at most three digits: '$' places the graph
// at x, y; N prints it negative, P positive; mm moves the cursor after the
// graph to the right ('+', the default) or the left ('-').
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/graphfiles.h"
#include "platform/files.h"
#include "platform/runner.h"

int QvtgMain(const plat::Args& args);

namespace graphics {

constexpr std::size_t kCommandMax = 64;    // characters stored of a command
constexpr std::size_t kGraphNameMax = 63;  // characters of a graph name
constexpr std::size_t kBlockBytes = 2048;  // a bitmap row or a block of a raw copy
constexpr std::size_t kDocBufferBytes = 4096;

struct QvtgState {
  // Program settings.
  std::string docName;
  char printer = 'H';  // first character of the second argument
  char output = 'P';   // 'P' port, 'F' file
  char mode = 'I';
  uint8_t gfi = 0;      // graphics indicator character
  char language = 'H';  // 'H' Hebrew, 'E' English
  // The document, read through a buffer one byte at a time.
  plat::File doc;
  uint8_t docBuf[kDocBufferBytes] = {};
  std::size_t docPos = 0, docEnd = 0;
  // Per graph, rewritten by the parser.
  int16_t image_attr = 0;  // 1 negative, 0 positive
  char cmd[kCommandMax + 1] = {};
  std::size_t ri = 0;  // the parser's read index in cmd
  char name[kGraphNameMax + 2] = {};
  char base[kGraphNameMax + 2] = {};
  char ext[4] = {};
  // The graph being printed.
  int16_t xres = 0, yres = 0, width = 0, rows = 0;
  int rowBytes = 0;
  int16_t widthMm = 0, heightMm = 0;
  TextRecordHead rec;
  uint8_t block[kBlockBytes] = {};
  uint8_t text[kMaxTextLength] = {};
};

extern QvtgState Qvtg;
void QvtgInit();

// 0, or -1 after its messages (at every level); sets the language.
int CheckDocumentName(const std::string& name);
[[noreturn]] void WaitKeyAndExit(int code);
// 1 at the end of the document, -1 on failure.
int PRINT_ALL(uint8_t gfi_ch, char prn_ch, char mode);
// The Esc stop: at verbosity 0 or below the program ends at once; above it
// the waiting keys are dropped, `question` is shown and a word is read: 'Y'
// or 'y' ends the program after `stopped`, anything else goes on.
void AskStop(const char* question, const char* stopped);
// -1, or the command's characters plus 4 (plus 3 when one GFI closed it).
int ReadGraphCommand(uint8_t gfi);
// The command in Qvtg.cmd: placement, image_attr, name, base and extension.
int ParseGraphCommand(char* name, char* ext);
int GET_ABSPOS();
int ParseMoveAfter();
int ParseNumber(int n);

// Printing one graph; kind 'T' TIFF, 'P' Lotus PIC, 'H' HP-GL, 'O' other.
int PrintGraph(char prn_ch, char kind, const char* ext);
int PrintBitmap(char prn_ch, plat::File& f, int rows, int rowBytes, int xres, int yres);
int PrintGraphTexts(char prn_ch, plat::File& f);
int PrintGraphText(char prn_ch);
int ReadGraphText(plat::File& f);
int PrintHpgl(char prn_ch, plat::File& f);
int CopyRaw(char prn_ch, plat::File& f);
// The graph's size in millimetres from a bitmap header: trunc(dots / res *
// 25.4 + 1.0) in extended precision.
int16_t BitmapMm(int dots, int res);

}  // namespace graphics
